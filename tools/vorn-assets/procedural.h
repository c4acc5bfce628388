// Building blocks of the procedural art: a fixed-seed random sequence, value noise and fBm
// that wrap at the texture size, block layouts, relief lighting and the work canvas.
#pragma once

#include <cstdint>

// The canvas every recipe paints into: RGB (0..255) and a height field (texel units of
// relief, 0 = the deepest joint), both row by row. Large enough for the status bar.
constexpr int CanvasMaxWidth = 320;
constexpr int CanvasMaxHeight = 128;

struct Canvas {
    int width;  // texels per row
    int height; // rows
    double rgb[CanvasMaxWidth * CanvasMaxHeight * 3];
    double relief[CanvasMaxWidth * CanvasMaxHeight];
};

extern Canvas Art;

void ResetCanvas(int width, int height);
double* PixelAt(int x, int y);  // the three components of (x, y), wrapping
double& ReliefAt(int x, int y); // wrapping
void SetPixel(int x, int y, double r, double g, double b);
void ScalePixel(int x, int y, double factor);

// Splitmix64: the one random sequence of the tool, always started from a fixed seed.
struct RandomSequence {
    uint64_t state;
};
uint32_t NextRandom(RandomSequence& sequence);
double NextUnit(RandomSequence& sequence); // [0, 1)
double NextRange(RandomSequence& sequence, double low, double high);

// Integer hash of a lattice point, the source of every noise value.
uint32_t HashPoint(int x, int y, uint32_t seed);
double HashUnit(int x, int y, uint32_t seed); // [0, 1)

// Smooth value noise in [0, 1) over a lattice of cellsX x cellsY cells spread across
// period x period texels, so it repeats exactly every period texels.
double ValueNoise(double x, double y, int cellsX, int cellsY, int period, uint32_t seed);

// Sum of octaves of ValueNoise, each with twice the cells and gain times the weight of the
// one before, normalised back to [0, 1).
double Fbm(double x, double y, int cellsX, int cellsY, int octaves, double gain, int period,
           uint32_t seed);

// Worley distances for a jittered grid of cells x cells feature points across period texels:
// nearest and second nearest distance (texels) and the id of the nearest point.
struct CellPoint {
    double nearest;
    double second;
    int id;
};
CellPoint Worley(double x, double y, int cells, int period, uint32_t seed, double jitter);

double Clamp(double v, double low, double high);
double SmoothStep(double edge0, double edge1, double v);
double Mix(double a, double b, double t);

// Distance (texels) from the texel centre x to the nearest of the joints at positions
// cuts[0..count-1] within period, with wrap, and the index of the segment x lies in.
double JointDistance(double x, const double* cuts, int count, int period, int* segment);

// Lights the canvas from the upper left by the slope of the relief field: a flat texel keeps
// its colour, a slope facing the light brightens by up to about strength, one facing away
// darkens. wrap = 1 takes neighbours around the edges (textures), 0 clamps (the status bar).
void ApplyRelief(double strength, int wrap);
