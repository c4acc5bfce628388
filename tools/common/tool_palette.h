// The one 256-colour palette every generated texture, the status bar and every imported
// image carry, and the colour matching that maps computed RGB onto it.
#pragma once

#include <cstdint>

constexpr int PaletteColours = 256;
constexpr int StandardColours = 16; // entries 0..15: the 16-colour text-mode set
constexpr int RampShades = 16;      // each material ramp runs dark to light in 16 entries

// Material ramps, in palette order after the standard colours: ramp k occupies entries
// StandardColours + RampShades * k .. + 15.
enum MaterialRamp {
    RampBrick,
    RampStone,
    RampWood,
    RampMetal,
    RampTile,
    RampSlate,
    RampMarble,
    RampGrass,
    RampDirt,
    RampPlaster,
    RampWater,
    RampDoorWood,
    RampSandstone,
    RampMoss,
    RampLamp,
    RampCount
};

// Red, green, blue per entry, 8 bits each, every value a multiple of 4 so that the engine's
// shift to 6 bits loses nothing. Filled by BuildToolPalette.
extern uint8_t ToolPalette[PaletteColours * 3];

// Fills ToolPalette; the same bytes on every call and every machine.
void BuildToolPalette();

// Perceptually weighted squared distance between two colours given as 0..255 components
// (red weighted by the mean red level, green most, blue least).
double ColourDistanceSquared(double r1, double g1, double b1, double r2, double g2, double b2);

// The same distance between two entries of an 8-bit palette, not squared.
double PaletteDistance(const uint8_t* palette, int first, int second);

// Entry of ToolPalette nearest to the colour (components 0..255, clamped); the lowest
// index wins a tie so the choice is reproducible.
int NearestColour(double red, double green, double blue);

// Maps a width x height image of RGB doubles (0..255, row by row) to ToolPalette indices
// written with the given row stride. ditherAmplitude (component units) spreads a 4x4 ordered
// dither over the image; 0 gives plain nearest colours. The 4x4 pattern tiles 128 texels,
// so a seamless picture stays seamless.
void QuantizeImage(const double* rgb, int width, int height, uint8_t* indices, int stride,
                   double ditherAmplitude);

// Maps the same kind of image to ToolPalette indices by Floyd-Steinberg error diffusion:
// each texel takes the entry nearest to its colour plus the error its neighbours passed on
// (clamped to 0..255), and hands its own error on, 7/16 to the next texel of its row and
// 3/16, 5/16, 1/16 to the three below. Rows run in alternate directions (serpentine), so
// the error does not drift one way and line the dots up into diagonal streaks. An image
// that repeats along an axis passes its error across that edge as across any other pair of
// texels, so where two copies meet the dots are as dense as inside and no line of plainly
// nearest colours marks the seam. With wrapX the shares below leave one side and enter the
// other, and the first texel of a row gets the share of the row's last, estimated by
// running the error along the row's end first; with wrapY a first pass over the rows, whose
// choices are dropped, carries the error of the last row into the first. Beyond an edge
// that does not wrap, a share is dropped.
void DiffuseImage(const double* rgb, int width, int height, uint8_t* indices, int stride, int wrapX,
                  int wrapY);
