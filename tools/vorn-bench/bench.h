// What the parts of the frame benchmark share: the measured rows, the generated worlds and
// the paced run on the real clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One camera position of a path.
struct Viewpoint {
    float x, y; // map units
    int yaw;    // whole degrees
    int pitch;  // whole degrees, 0 level
};

// One setting of the demo path: medians over every frame of the path.
struct SettingRow {
    int mode, subDiv, filtering;
    double frameMs;      // whole frame
    double floorMs;      // the frame without the 3D view
    double referenceMs;  // the affine texel loop over the view area
    double nsPerPixel;   // frameMs over the view's pixels
    double perReference; // median over the frames of frame time / that frame's reference time
    double sectorsPerFrame, pixelsPerFrame;
    uint64_t hash; // FNV-1a over every frame's view area, in path order
    int identical; // 1 when every frame matched the straightforward paths
};

// One generated world of the scaling test.
struct ScalingRow {
    const char* layout; // "closed" or "open"
    int k;              // k x k rooms
    int sectors;        // in the built map
    double frameMs, sectorsPerFrame, pixelsPerFrame;
    double referenceMs;  // the affine texel loop over the view, on the same frames
    double perReference; // median over the frames of frame time / that frame's reference time
};

struct CpuRun {
    int done; // 0 when it did not run
    double wallSeconds, cpuSeconds;
    uint32_t frames;
};

// The k x k world source of the layout into source; the camera path, in the same map, into
// path.
void GridWorldSource(const char* layout, int k, std::string* source, std::vector<Viewpoint>& path);

// Runs the engine paced on the real clock for `seconds` in a child process from the current
// folder (which must hold the data); the child's CPU time comes from wait4.
CpuRun RunPacedOnRealClock(double seconds);

struct Machine {
    std::string cpu, compiler;
    int cores;
};
Machine DescribeMachine();

void WriteJson(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows,
               const std::vector<ScalingRow>& scaling, const CpuRun& cpu, long peakKb);
void WriteSvg(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows);

extern const char* const ModeLabels[3];
extern const char* const SubDivLabels[3];
