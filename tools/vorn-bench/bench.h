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

// How the frames of a path spread: each viewpoint's time is the median of its passes, so
// one preemption of a shared host is not taken for a frame that stalls; the quantiles and
// the worst are over those per-viewpoint times.
struct FrameSpread {
    double p50Ms, p95Ms, maxMs;
    Viewpoint worst;       // the viewpoint of maxMs
    uint32_t worstSectors; // sectors drawn in that frame, all paths counted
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
    FrameSpread spread;
};

// One generated world of the scaling test.
struct ScalingRow {
    const char* layout; // "closed" or "open"
    int k;              // k x k rooms
    int sectors;        // in the built map
    double frameMs, sectorsPerFrame, pixelsPerFrame;
    double referenceMs;  // the affine texel loop over the view, on the same frames
    double perReference; // median over the frames of frame time / that frame's reference time
    FrameSpread spread;
    int identical; // 1 when every frame of the walk matched the straightforward paths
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

// The nearest-rank quantile q (0 < q <= 1) of the values: the least value that at least a
// fraction q of them do not exceed; 0 for no values.
double Quantile(std::vector<double> values, double q);
// The spread of per-viewpoint frame times (times[i] belongs to path[i]) and the sectors each
// frame drew.
FrameSpread SpreadOf(const std::vector<double>& times, const std::vector<Viewpoint>& path,
                     const std::vector<uint32_t>& sectors);

// One target of the performance work, as measured in this run.
struct TargetRow {
    std::string name; // what is compared, and where
    double measured;  // the value found
    double limit;     // the most it may be
    const char* unit; // "x" for a ratio, "ms"
    int met;          // measured <= limit
};

// Every target the run can judge, from the rows it measured: 640x480 plain 16-pxl against the
// inner-loop reference; filtered against plain per mode and subdivision; 8-pxl against 32-pxl
// per mode and filtering; the slowest frame of every world at 640x480 plain 16-pxl; the
// closed grid's k = 32 against k = 4; the paced run's share of a core. A target whose rows
// were not measured is left out.
std::vector<TargetRow> EvaluateTargets(const std::vector<SettingRow>& rows,
                                       const std::vector<ScalingRow>& scaling, const CpuRun& cpu);

struct Machine {
    std::string cpu, compiler;
    int cores;
};
Machine DescribeMachine();

void WriteJson(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows,
               const std::vector<ScalingRow>& scaling, const CpuRun& cpu, long peakKb,
               const std::vector<TargetRow>& targets);
void WriteSvg(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows);

extern const char* const ModeLabels[3];
extern const char* const SubDivLabels[3];
