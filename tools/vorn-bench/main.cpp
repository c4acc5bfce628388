// Measures the whole frame of the engine on the headless back end, unpaced, over a fixed
// camera path through the demo world, for every display mode, subdivision and filtering,
// against two references taken on the same frames: the frame without the 3D view, and a
// straightforward affine texel loop over the view area. Then the scaling worlds and the
// paced CPU run; the table goes to stdout, the same numbers to JSON, and a chart on --plot.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "command_line.h"
#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "resources/font.h"
#include "resources/statusbar.h"
#include "shell/demo.h"
#include "shell/driver.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "span/span.h"
#include "world/map.h"
#include "world/movement.h"
#include "world_source.h"

namespace
{

struct Options {
    std::string data = ".";
    std::string out = "bench";
    int plot = 0;
    int passes = 3;         // timed passes over the path
    double cpuSeconds = 20; // 0 skips the paced run
    int scaling = 1;
    std::string demo; // --demo FILE: time this demo instead of the camera path
    int frames = 0;   // --frames N: draw the path N times untimed in one setting, then stop
    int setting[3] = {2, 1, 0}; // --setting: mode, subdivision and filtering for --frames
    int threads = 0;            // --threads N for the banded rows; 0 takes the engine's default
};

double NowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

uint64_t HashView(uint64_t h)
{
    const int bytes = Viewport.width * Viewport.viewHeight;
    for (int i = 0; i < bytes; i++) {
        h ^= Screen[i];
        h *= 1099511628211ull;
    }
    return h;
}
constexpr uint64_t HashStart = 14695981039346656037ull;

// The inner-loop reference: one affine 16.16 walk per view row, one texel load and one
// store per pixel, the loop a span mapper is measured against. Each row starts elsewhere in
// the texture so the rows do not replay one cache line.
__attribute__((noinline)) void AffineReference(uint8_t* screen, int width, int rows,
                                               const uint8_t* texture)
{
    for (int row = 0; row < rows; row++) {
        uint32_t u = 0x123456u + static_cast<uint32_t>(row) * 0x3000u;
        uint32_t v = 0x0ABCDEu + static_cast<uint32_t>(row) * 0x10000u;
        uint8_t* d = screen + static_cast<intptr_t>(row) * width;
        // Per pixel: two masks, an or, one texel load, one store, two additions.
        for (int x = 0; x < width; x++) {
            d[x] = texture[((v >> 8) & 0x7F00u) | ((u >> 16) & 0x7Fu)];
            u += 0xCCCDu;
            v += 0x0520u;
        }
    }
}

// The frame without the 3D view: what DrawFrame does besides DrawSector.
void DrawFloorFrame()
{
    ClearScreen(0);
    DrawStatusBar();
    DrawHud();
    PresentScreen();
}

int Place(const Viewpoint& p)
{
    return PlaceViewer(p.x, p.y, p.yaw, p.pitch);
}

// The demo path: four diagonal headings from a point inside every sector, so every room is
// seen, and the start position turned in place through a full circle and looking up and down.
std::vector<Viewpoint> DemoPath()
{
    std::vector<Viewpoint> path;
    for (int s = 0; s < WorldMap.sectorCount; s++) {
        const Sector& sector = WorldMap.sectors[s];
        double x = 0, y = 0;
        int n = 0;
        for (int l = sector.firstLine; l <= sector.lastLine; l++, n++) {
            const Vertex& v = WorldMap.vertices[WorldMap.lineDefs[l].startVertex];
            x += v.x;
            y += v.y;
        }
        // The corner average lies inside a convex room; nudged off any shared edge.
        Viewpoint p = {static_cast<float>(x / n) + 0.375f, static_cast<float>(y / n) + 0.625f, 0,
                       0};
        if (LocateSector(p.x, p.y) != s)
            continue;
        for (int yaw = 45; yaw < 360; yaw += 90)
            path.push_back({p.x, p.y, yaw, 0});
    }
    const float sx = ViewState.x, sy = ViewState.y;
    for (int yaw = 0; yaw < 360; yaw += 15)
        path.push_back({sx, sy, yaw, 0});
    const int pitches[4] = {20, 45, 340, 300};
    for (int pitch : pitches)
        path.push_back({sx, sy, 90, pitch});
    return path;
}

// Draws the path once untimed from a fixed accumulator state and returns the hash of every
// frame; the filtered mapper's accumulators carry from run to run, so both passes start
// them at 0.
std::vector<uint64_t> HashPath(const std::vector<Viewpoint>& path)
{
    std::vector<uint64_t> hashes;
    CornerAcc = 0;
    PairAcc = 0;
    for (const Viewpoint& p : path) {
        if (!Place(p))
            continue;
        DrawFrame();
        hashes.push_back(HashView(HashStart));
    }
    return hashes;
}

struct PathTiming {
    double frameMs;         // median whole frame
    double floorMs;         // median frame without the 3D view (0 when not timed)
    double referenceMs;     // median inner-loop reference over the same view area
    double perReference;    // median of each frame over the reference timed right after it
    double sectorsPerFrame; // sectors drawn, all paths counted
    double pixelsPerFrame;  // pixels handed to the mappers
    FrameSpread spread;     // over the viewpoints, each the median of its passes
};

// Times every viewpoint of the path `passes` times: the frame, then (with floor) the frame
// without the 3D view, then the inner-loop reference, each right after the other so the
// ratios see the same state of a shared host.
PathTiming TimePath(const std::vector<Viewpoint>& path, int passes, int floor)
{
    std::vector<double> frame, floorMs, ref, ratio;
    // Per viewpoint that could be placed: its frame time in every pass, and its sectors.
    std::vector<std::vector<double>> byViewpoint(path.size());
    std::vector<uint32_t> sectorsAt(path.size(), 0);
    double sectors = 0, pixels = 0;
    int frames = 0;
    const uint8_t* texture = WorldMap.textures[0].image;
    for (int pass = 0; pass < passes; pass++)
        for (size_t i = 0; i < path.size(); i++) {
            if (!Place(path[i]))
                continue;
            SectorsVisited = 0;
            SpanPixels = 0;
            double t0 = NowMs();
            DrawFrame();
            double t1 = NowMs();
            sectors += SectorsVisited;
            sectorsAt[i] = SectorsVisited;
            pixels += static_cast<double>(SpanPixels);
            frames += 1;
            if (floor)
                DrawFloorFrame();
            double t2 = NowMs();
            AffineReference(Screen, Viewport.width, Viewport.viewHeight, texture);
            double t3 = NowMs();
            frame.push_back(t1 - t0);
            byViewpoint[i].push_back(t1 - t0);
            if (floor)
                floorMs.push_back(t2 - t1);
            ref.push_back(t3 - t2);
            ratio.push_back((t1 - t0) / (t3 - t2));
        }
    std::vector<double> times;
    std::vector<Viewpoint> placed;
    std::vector<uint32_t> placedSectors;
    for (size_t i = 0; i < path.size(); i++)
        if (!byViewpoint[i].empty()) {
            times.push_back(Median(byViewpoint[i]));
            placed.push_back(path[i]);
            placedSectors.push_back(sectorsAt[i]);
        }
    PathTiming t;
    t.spread = SpreadOf(times, placed, placedSectors);
    t.frameMs = Median(frame);
    t.floorMs = floor ? Median(floorMs) : 0;
    t.referenceMs = Median(ref);
    t.perReference = Median(ratio);
    t.sectorsPerFrame = frames ? sectors / frames : 0;
    t.pixelsPerFrame = frames ? pixels / frames : 0;
    return t;
}

// "(x, y) yaw Y pitch P" of a viewpoint, for the tables.
std::string Where(const Viewpoint& p)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%.3f, %.3f) yaw %d pitch %d", p.x, p.y, p.yaw, p.pitch);
    return text;
}

// Draws the path with the fast paths and again with every straightforward twin (mappers,
// walls, traversal); 1 when every frame is the same. The fast frames' hashes go to fast.
int SameAsStraightforward(const std::vector<Viewpoint>& path, std::vector<uint64_t>* fast)
{
    SetUseReferencePaths(0);
    SetTraversalReference(0);
    *fast = HashPath(path);
    SetUseReferencePaths(1);
    SetTraversalReference(1);
    std::vector<uint64_t> reference = HashPath(path);
    SetUseReferencePaths(0);
    SetTraversalReference(0);
    return *fast == reference;
}

SettingRow MeasureSetting(const std::vector<Viewpoint>& path, int passes)
{
    SettingRow row = {};
    row.mode = Viewport.modeIndex;
    row.subDiv = SubDiv;
    row.filtering = Filtering;

    std::vector<uint64_t> fast;
    row.identical = SameAsStraightforward(path, &fast);
    row.hash = HashStart;
    for (uint64_t h : fast) {
        row.hash ^= h;
        row.hash *= 1099511628211ull;
    }

    PathTiming t = TimePath(path, passes, 1);
    row.frameMs = t.frameMs;
    row.floorMs = t.floorMs;
    row.referenceMs = t.referenceMs;
    row.perReference = t.perReference;
    row.nsPerPixel = row.frameMs * 1e6 / (Viewport.width * Viewport.viewHeight);
    row.sectorsPerFrame = t.sectorsPerFrame;
    row.pixelsPerFrame = t.pixelsPerFrame;
    row.spread = t.spread;
    return row;
}

// A row drawn in bands: the setting's medians, and the slowest single frame of the path.
struct ThreadRow {
    SettingRow row;
    double slowestMs;
    double ratio; // over the one-thread row, each frame over its own reference
};

ThreadRow MeasureThreads(const std::vector<Viewpoint>& path, int passes)
{
    ThreadRow t = {MeasureSetting(path, passes), 0, 0};
    for (int pass = 0; pass < passes; pass++)
        for (const Viewpoint& p : path) {
            if (!Place(p))
                continue;
            const double t0 = NowMs();
            DrawFrame();
            t.slowestMs = std::max(t.slowestMs, NowMs() - t0);
        }
    return t;
}

const ExtraModeSize BenchExtraModes[] = {{1280, 960}, {1920, 1080}, {3840, 2160}};

std::string ModeLabel(int mode)
{
    if (mode < OriginalModeCount)
        return ModeLabels[mode];
    for (const ExtraModeSize& m : BenchExtraModes)
        if (ExtraModeIndex(m.width, m.height) == mode)
            return std::to_string(m.width) + "x" + std::to_string(m.height);
    return "extra";
}

const char* const Usage =
    "usage: vorn-bench [--data DIR] [--out DIR] [--plot] [--passes N]\n"
    "                  [--cpu-seconds S] [--no-scaling] [--demo FILE]\n"
    "                  [--frames N [--setting MODE,SUBDIV,FILTER]]\n"
    "                  [--threads N]\n"
    "Times the whole frame over the demo path in every mode, subdivision and filtering, then\n"
    "the scaling worlds and a paced run; the table on stdout, JSON (and a chart) in --out.\n"
    "Exit 0; 1 when the data did not load or a frame differed from the straightforward paths.\n"
    "  --data DIR         the data folder to run in (default: .)\n"
    "  --out DIR          where vorn-bench.json, the chart and the worlds go (default: bench)\n"
    "  --plot             also draw vorn-bench.svg\n"
    "  --passes N         timed passes over the path (default 3, at least 1)\n"
    "  --cpu-seconds S    length of the paced run in seconds; 0 skips it (default 20)\n"
    "  --no-scaling       skip the scaling worlds\n"
    "  --demo FILE        time the demo FILE, replayed unpaced, with the same references\n"
    "                     (exit 1 when it does not play on the data)\n"
    "  --frames N         only draw the demo path N times in one setting, untimed, for an\n"
    "                     instruction count: two counts of different N differ by the path's\n"
    "                     frames alone (the path's frames and view pixels go to stdout);\n"
    "                     the AVX2 mappers where the processor has them, not the timed ones\n"
    "  --setting M,S,F    the setting --frames draws: mode 0..2, subdivision 0..2 (8, 16,\n"
    "                     32 pixels), filtering 0 or 1 (default 2,1,0: 640x480 plain 16-pxl)\n"
    "  --threads N        threads for the rows drawn in bands, 1..64 (default: the cores,\n"
    "                     at most 8); the main table is always drawn by one thread\n"
    "  -h, --help         print this help and exit\n";

// "M,S,F" into setting[0..2]: 1 when all three are whole numbers in range.
int ParseSetting(const char* text, int setting[3])
{
    const long limits[3] = {2, 2, 1};
    std::string rest = text;
    for (int i = 0; i < 3; i++) {
        const size_t comma = rest.find(',');
        if ((i < 2) != (comma != std::string::npos))
            return 0;
        long value = 0;
        if (!ParseWholeNumber(rest.substr(0, comma).c_str(), 0, limits[i], &value))
            return 0;
        setting[i] = static_cast<int>(value);
        rest = i < 2 ? rest.substr(comma + 1) : "";
    }
    return 1;
}

// 1 with the options filled in; 0 after a usage error. --help is answered by main.
int ParseOptions(int argc, char** argv, Options& o, int* help)
{
    enum { Data = 1, Out, Plot, Passes, CpuSeconds, NoScaling, Demo, Frames, Setting, Threads };
    const option options[] = {{"data", required_argument, nullptr, Data},
                              {"out", required_argument, nullptr, Out},
                              {"plot", no_argument, nullptr, Plot},
                              {"passes", required_argument, nullptr, Passes},
                              {"cpu-seconds", required_argument, nullptr, CpuSeconds},
                              {"no-scaling", no_argument, nullptr, NoScaling},
                              {"demo", required_argument, nullptr, Demo},
                              {"frames", required_argument, nullptr, Frames},
                              {"setting", required_argument, nullptr, Setting},
                              {"threads", required_argument, nullptr, Threads},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    *help = 0;
    long passes = 0;
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (c) {
        case 'h':
            *help = 1;
            return 1;
        case Data:
            o.data = optarg;
            break;
        case Out:
            o.out = optarg;
            break;
        case Plot:
            o.plot = 1;
            break;
        case Passes:
            if (!ParseWholeNumber(optarg, LONG_MIN, LONG_MAX, &passes)) {
                std::fprintf(stderr, "vorn-bench: --passes needs a whole number\n");
                return 0;
            }
            o.passes = static_cast<int>(std::clamp(passes, 1L, static_cast<long>(INT_MAX)));
            break;
        case CpuSeconds:
            if (!ParseRealNumber(optarg, -HUGE_VAL, HUGE_VAL, &o.cpuSeconds)) {
                std::fprintf(stderr, "vorn-bench: --cpu-seconds needs a number\n");
                return 0;
            }
            break;
        case NoScaling:
            o.scaling = 0;
            break;
        case Demo:
            o.demo = optarg;
            break;
        case Frames:
            if (!ParseWholeNumber(optarg, 1, INT_MAX, &passes)) {
                std::fprintf(stderr, "vorn-bench: --frames needs a whole number of at least 1\n");
                return 0;
            }
            o.frames = static_cast<int>(passes);
            break;
        case Setting:
            if (!ParseSetting(optarg, o.setting)) {
                std::fprintf(stderr, "vorn-bench: --setting needs MODE,SUBDIV,FILTER, each a "
                                     "whole number (0..2, 0..2, 0..1)\n");
                return 0;
            }
            break;
        case Threads: {
            long threads = 0;
            if (!ParseWholeNumber(optarg, 1, MaxDrawThreads, &threads)) {
                std::fprintf(stderr, "vorn-bench: --threads takes 1..%d\n", MaxDrawThreads);
                return 0;
            }
            o.threads = static_cast<int>(threads);
            break;
        }
        default:
            return 0;
        }
    }
    return optind == argc;
}

std::string Absolute(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

int WriteWholeFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const int written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

// Compiles the k x k world with the world compiler vorn-mapbuild uses, leaving the source
// in base.world to look at and the map in base.map for LoadMap. 1 when the map was written;
// the compiler's messages go to stderr.
int BuildGridWorld(const std::string& base, const char* layout, int k, std::vector<Viewpoint>& walk)
{
    std::string source, mapText;
    GridWorldSource(layout, k, &source, walk);
    const std::string sourceName = base + ".world";
    WriteWholeFile(sourceName, source); // for a person to read: the compiler takes the text
    WorldSource world;
    std::vector<std::string> errors;
    if (!ParseWorldSource(source, sourceName, &world, &errors) ||
        !BuildWorldMap(world, sourceName, &mapText, &errors)) {
        for (const std::string& e : errors)
            std::fprintf(stderr, "%s\n", e.c_str());
        return 0;
    }
    return WriteWholeFile(base + ".map", mapText);
}

long PeakKb()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const char* Verdict(int met)
{
    return met ? "met" : "NOT MET";
}

// --demo: the references of every frame of a timed replay, taken right after the frame
// (the replay's hash is taken before them, so they change nothing it shows).
struct DemoFrames {
    std::vector<double> frame, floor, ref, ratio;
};
DemoFrames DemoTimes;

void TimeDemoReferences(uint64_t drawNs)
{
    const double frameMs = static_cast<double>(drawNs) / 1e6;
    double t0 = NowMs();
    DrawFloorFrame();
    double t1 = NowMs();
    AffineReference(Screen, Viewport.width, Viewport.viewHeight, WorldMap.textures[0].image);
    double t2 = NowMs();
    DemoTimes.frame.push_back(frameMs);
    DemoTimes.floor.push_back(t1 - t0);
    DemoTimes.ref.push_back(t2 - t1);
    DemoTimes.ratio.push_back(frameMs / (t2 - t1));
}

// The demo replayed by the program itself, headless and unpaced, from the data folder
// already entered; its report and timed line first, then the table.
int TimeDemo(const std::string& demo)
{
    UseHeadlessBackend();
    Headless.closeAtFrame = 0;
    DemoFrameHook = TimeDemoReferences;
    std::string a0 = "vorn", a1 = "--timedemo", a2 = demo;
    char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const int status = RunProgram(3, args, nullptr);
    DemoFrameHook = nullptr;
    if (status != 0)
        return status;
    const DemoFrames& d = DemoTimes;
    const double frameMs = Median(d.frame), floorMs = Median(d.floor), refMs = Median(d.ref);
    std::printf("\nvorn-bench: demo %s, %u frames, headless, unpaced\n", demo.c_str(),
                DemoTiming.frames);
    std::printf("ms/frame     fps  floor ms  ref ms  x floor  x ref  hash\n");
    std::printf("%8.3f %7.0f %9.3f %7.3f %8.2f %6.2f  %016llx\n", frameMs,
                frameMs > 0 ? 1000.0 / frameMs : 0, floorMs, refMs,
                floorMs > 0 ? frameMs / floorMs : 0, Median(d.ratio),
                static_cast<unsigned long long>(DemoTiming.hash));
    return 0;
}

// --frames: the path drawn o.frames times in one setting with nothing timed or hashed, so
// that an instruction counter run twice with different N sees only the frames change.
int DrawPathOnly(const std::vector<Viewpoint>& path, const Options& o)
{
    int status = 0;
    if (!SetViewportMode(o.setting[0])) {
        std::fprintf(stderr, "vorn-bench: mode %d is not available\n", o.setting[0]);
        status = 1;
    } else {
        SubDiv = o.setting[1];
        Filtering = o.setting[2];
        // The forms timed at start-up could come out differently in two runs under an
        // instruction counter, and their counts would then not differ by frames alone:
        // the AVX2 forms (where this processor has them) are fixed instead.
        SetSpanUseAvx2(1);
        long frames = 0;
        for (int pass = 0; pass < o.frames; pass++)
            for (const Viewpoint& p : path)
                if (Place(p)) {
                    DrawFrame();
                    frames += 1;
                }
        std::printf("frames %ld\nview pixels per frame %d\n", frames,
                    Viewport.width * Viewport.viewHeight);
    }
    FreeMap();
    FreeStatusBar();
    FreeFont();
    FreeScreen();
    FreeBoundaries();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int help = 0;
    if (!ParseOptions(argc, argv, o, &help))
        return UsageError(Usage);
    if (help)
        return PrintHelp(Usage);
    // The demo is named from where the bench was started.
    if (!o.demo.empty() && o.demo[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here))
            o.demo = std::string(here) + "/" + o.demo;
    }
    if (o.demo.empty()) {
        mkdir(o.out.c_str(), 0777);
        o.out = Absolute(o.out);
    }
    if (chdir(o.data.c_str()) != 0) {
        std::fprintf(stderr, "vorn-bench: no data folder %s\n", o.data.c_str());
        return 1;
    }
    if (!o.demo.empty())
        return TimeDemo(o.demo);
    const Machine machine = DescribeMachine();

    // The paced run first, in a child, before this process holds any of the engine's state.
    CpuRun cpu = {};
    if (o.cpuSeconds > 0 && o.frames == 0) {
        std::printf("paced run: 320x200, plain, 16-pxl, real clock, %.0f s ...\n", o.cpuSeconds);
        cpu = RunPacedOnRealClock(o.cpuSeconds);
    }

    UseHeadlessBackend();
    InstallModeSwitchHook();
    // The extra modes the threads rows are measured in; the buffers are sized for them.
    SetExtraModes(BenchExtraModes, 3);
    BuildTrigTables();
    FillJitterTable();
    ResetDisplayOptions();
    if (!AllocBoundaries() || !AllocScreen() || !LoadFont("8x8rus.fnt") ||
        !LoadStatusBar("stbar.pcx") || !LoadMap("map.map")) {
        std::fprintf(stderr, "vorn-bench: the data in %s did not load\n", o.data.c_str());
        return 1;
    }
    std::strcpy(FpsText, "36");
    const std::vector<Viewpoint> path = DemoPath();
    if (o.frames > 0)
        return DrawPathOnly(path, o);

    std::printf("vorn-bench: demo world, %zu viewpoints (%d sectors), %d timed passes, headless, "
                "unpaced\n",
                path.size(), WorldMap.sectorCount, o.passes);
    std::printf("machine: %s, %d cores, GCC %s, -O2, baseline x86-64\n\n", machine.cpu.c_str(),
                machine.cores, machine.compiler.c_str());
    std::printf("mode    subdiv filter   ms/frame     fps  ns/px  floor ms  ref ms  x floor  "
                "x ref  sectors  identical  p50 ms  p95 ms  max ms  slowest at\n");

    std::vector<SettingRow> rows;
    int threadRowsIdentical = 1;
    for (int mode = 0; mode <= 2; mode++) {
        if (!SetViewportMode(mode))
            continue;
        for (int filtering = 0; filtering <= 1; filtering++)
            for (int subDiv = 0; subDiv <= 2; subDiv++) {
                SubDiv = subDiv;
                Filtering = filtering;
                // One untimed pass brings the textures and tables into the caches.
                for (const Viewpoint& p : path)
                    if (Place(p))
                        DrawFrame();
                SettingRow r = MeasureSetting(path, o.passes);
                rows.push_back(r);
                std::printf("%-7s %-6s %-8s %8.3f %7.0f %6.2f %9.3f %7.3f %8.2f %6.2f %8.1f  %-9s"
                            "  %6.3f  %6.3f  %6.3f  %s\n",
                            ModeLabels[mode], SubDivLabels[subDiv],
                            filtering ? "filtered" : "plain", r.frameMs, 1000.0 / r.frameMs,
                            r.nsPerPixel, r.floorMs, r.referenceMs, r.frameMs / r.floorMs,
                            r.perReference, r.sectorsPerFrame, r.identical ? "yes" : "NO",
                            r.spread.p50Ms, r.spread.p95Ms, r.spread.maxMs,
                            Where(r.spread.worst).c_str());
                std::fflush(stdout);
            }
    }
    // The same path drawn in bands, 16-pxl: the three modes by N threads beside their rows
    // above, and the extra modes by one thread, by 4 and by N. The identical column compares
    // the banded frames with the one-thread reference paths.
    const int threads = o.threads > 0 ? o.threads : DefaultDrawThreads();
    std::printf("\nthreads: the view in bands, 16-pxl, demo path\n");
    std::printf(
        "mode      filter   threads  ms/frame     fps  slowest ms  x 1 thread  identical\n");
    ThreadRow found1080[2] = {}, found2160 = {};
    for (int mode = 0; mode < DisplayModeCount(); mode++)
        for (int filtering = 0; filtering <= 1; filtering++) {
            const SettingRow* one = nullptr;
            for (const SettingRow& q : rows)
                if (q.mode == mode && q.subDiv == 1 && q.filtering == filtering)
                    one = &q;
            std::vector<int> counts = {threads};
            if (!one)
                counts = threads == 4 ? std::vector<int>{1, 4} : std::vector<int>{1, 4, threads};
            double onePerReference = one ? one->perReference : 0;
            for (int n : counts) {
                if (!StartDrawThreads(n) || !SetViewportMode(mode))
                    continue;
                SubDiv = 1;
                Filtering = filtering;
                for (const Viewpoint& p : path)
                    if (Place(p))
                        DrawFrame();
                const ThreadRow t = MeasureThreads(path, o.passes);
                if (n == 1)
                    onePerReference = t.row.perReference;
                // Each frame over its own reference, as between settings above.
                const double ratio = onePerReference > 0 ? t.row.perReference / onePerReference : 0;
                std::printf("%-9s %-8s %7d %9.3f %7.0f %11.3f %11.2f  %s\n",
                            ModeLabel(mode).c_str(), filtering ? "filtered" : "plain", n,
                            t.row.frameMs, 1000.0 / t.row.frameMs, t.slowestMs, ratio,
                            t.row.identical ? "yes" : "NO");
                std::fflush(stdout);
                threadRowsIdentical &= t.row.identical;
                if (mode == ExtraModeIndex(1920, 1080) && n == 4) {
                    found1080[filtering] = t;
                    found1080[filtering].ratio = ratio;
                }
                if (mode == ExtraModeIndex(3840, 2160) && filtering && n == DefaultDrawThreads())
                    found2160 = t;
            }
        }
    StopDrawThreads();
    SubDiv = 1;
    Filtering = 0;
    const long peakKb = PeakKb();
    std::printf("\npeak memory: %ld KB (resident, whole process)\n", peakKb);

    // Scaling: k x k worlds walked on the same corner path, 640x480, plain, 16-pxl.
    std::vector<ScalingRow> scaling;
    if (o.scaling) {
        std::printf("\nscaling: k x k rooms, 640x480, plain, 16-pxl, path in the south-west 2 x 2 "
                    "rooms\n");
        std::printf("layout  k   sectors  ms/frame  ref ms  x ref  sectors/frame  pixels/frame  "
                    "identical  p50 ms  p95 ms  max ms  sectors  slowest at\n");
        const std::string dir = o.out + "/worlds";
        mkdir(dir.c_str(), 0777);
        SetViewportMode(2);
        const char* layouts[2] = {"closed", "open"};
        for (const char* layout : layouts)
            for (int k : {2, 4, 8, 16, 32, 64, 90}) {
                // The open grid up to the largest the 16-bit indices hold (90 x 90 rooms),
                // whose diagonal views are the widest any valid map shows.
                if (layout[0] == 'c' && k > 32)
                    continue;
                std::vector<Viewpoint> walk;
                const std::string base = dir + "/" + layout + "-" + std::to_string(k);
                FreeMap();
                if (!BuildGridWorld(base, layout, k, walk) || !LoadMap((base + ".map").c_str())) {
                    std::printf("%-7s %-3d  (world did not build or load)\n", layout, k);
                    continue;
                }
                std::vector<uint64_t> hashes;
                const int identical = SameAsStraightforward(walk, &hashes);
                for (const Viewpoint& p : walk)
                    if (Place(p))
                        DrawFrame();
                PathTiming t = TimePath(walk, o.passes + 2, 0);
                ScalingRow s = {layout,
                                k,
                                WorldMap.sectorCount,
                                t.frameMs,
                                t.sectorsPerFrame,
                                t.pixelsPerFrame,
                                t.referenceMs,
                                t.perReference,
                                t.spread,
                                identical};
                scaling.push_back(s);
                std::printf("%-7s %-3d %8d %9.3f %7.3f %6.2f %14.1f %13.0f  %-9s  %6.3f  %6.3f  "
                            "%6.3f  %7u  %s\n",
                            layout, k, s.sectors, s.frameMs, s.referenceMs, s.perReference,
                            s.sectorsPerFrame, s.pixelsPerFrame, s.identical ? "yes" : "NO",
                            s.spread.p50Ms, s.spread.p95Ms, s.spread.maxMs, s.spread.worstSectors,
                            Where(s.spread.worst).c_str());
                std::fflush(stdout);
            }
    }

    if (cpu.done)
        std::printf("\npaced 320x200 on the real clock: %.3f CPU s over %.2f s wall, %u frames "
                    "(%.1f fps): %.2f %% of one core\n",
                    cpu.cpuSeconds, cpu.wallSeconds, cpu.frames, cpu.frames / cpu.wallSeconds,
                    100.0 * cpu.cpuSeconds / cpu.wallSeconds);
    else if (o.cpuSeconds > 0)
        std::printf("\npaced run: did not complete\n");

    // The targets, measured in this run.
    const std::vector<TargetRow> targets = EvaluateTargets(rows, scaling, cpu);
    std::printf("\ntargets (same machine, same run; between settings, each frame time over its "
                "own reference;\na frame's time is the median of its passes):\n");
    for (const TargetRow& t : targets)
        std::printf("  %-55s %8.2f %-2s (<= %g): %s\n", t.name.c_str(), t.measured, t.unit, t.limit,
                    Verdict(t.met));
    for (int filtering = 0; filtering <= 1; filtering++)
        if (found1080[filtering].row.frameMs > 0)
            std::printf("  1920x1080 %s 16-pxl, 4 threads / 1 thread = %.2f (<= 0.4): %s\n",
                        filtering ? "filtered" : "plain", found1080[filtering].ratio,
                        Verdict(found1080[filtering].ratio <= 0.4));
    if (found2160.row.frameMs > 0)
        std::printf("  3840x2160 filtered 16-pxl, %d threads, slowest frame of the path = %.1f ms "
                    "(<= 25): %s\n",
                    DefaultDrawThreads(), found2160.slowestMs, Verdict(found2160.slowestMs <= 25));
    int allIdentical = threadRowsIdentical;
    for (const SettingRow& r : rows)
        allIdentical &= r.identical;
    for (const ScalingRow& s : scaling)
        allIdentical &= s.identical;
    std::printf("  every frame identical to the straightforward paths: %s\n",
                allIdentical ? "yes" : "NO");

    const std::string json = o.out + "/vorn-bench.json";
    WriteJson(json, machine, rows, scaling, cpu, peakKb, targets);
    std::printf("\nwrote %s\n", json.c_str());
    if (o.plot) {
        const std::string svg = o.out + "/vorn-bench.svg";
        WriteSvg(svg, machine, rows);
        std::printf("wrote %s\n", svg.c_str());
    }
    FreeMap();
    FreeStatusBar();
    FreeFont();
    FreeScreen();
    FreeBoundaries();
    return allIdentical ? 0 : 1;
}
