// Cost of the rasterizers per polygon and of the traversal per frame: a wall quad and a
// floor square in front of the eye at 640x480, and the demo world's first view.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "span/span.h"
#include "world/map.h"
#include "world/movement.h"

namespace
{

// Screen, clip levels and tables for mode 2; 1 when ready.
int SetupScreen()
{
    BuildTrigTables();
    FillJitterTable();
    UseHeadlessBackend();
    InstallModeSwitchHook();
    if (!AllocScreen() || !AllocBoundaries())
        return 0;
    std::memset(Screen, 0, ScreenBytes);
    return SetViewportMode(2);
}

std::vector<uint8_t> Block()
{
    std::vector<uint8_t> block(TextureBlockBytes);
    std::mt19937 random(7);
    for (int i = 0; i < TextureBlockBytes; i++)
        block[i] = static_cast<uint8_t>(random());
    // Codes in the right half: the bilinear rule, with the edge codes on the last column
    // and row that keep the filtered reads inside the block.
    for (int row = 0; row < TextureRows; row++)
        for (int col = 0; col < 128; col++)
            block[row * TextureRowBytes + 128 + col] = row == 127 && col == 127 ? 255
                                                       : col == 127             ? 254
                                                       : row == 127             ? 253
                                                                                : 0;
    return block;
}

// Subdivision and filtering by the benchmark's arguments.
void Settings(benchmark::State& state)
{
    SubDiv = static_cast<int>(state.range(0));
    Filtering = static_cast<int>(state.range(1));
}

// A wall 400 wide and 200 high, 300 to 400 units ahead and a little to the left: about
// 220 x 230 pixels on screen.
void WallBench(benchmark::State& state, void (*draw)(const uint8_t*))
{
    if (!SetupScreen()) {
        state.SkipWithError("no screen");
        return;
    }
    Settings(state);
    const std::vector<uint8_t> texture = Block();
    SpanPixels = 0;
    for (auto _ : state) {
        CameraPoints[0] = {-200, -100, 300};
        CameraPoints[1] = {200, -100, 400};
        CameraPoints[2] = {200, 100, 400};
        CameraPoints[3] = {-200, 100, 300};
        WallLength = 400;
        WallHeight = 200;
        draw(texture.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(SpanPixels) / state.iterations();
    state.counters["per_pixel"] = benchmark::Counter(
        static_cast<double>(SpanPixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SubDiv = 1;
    Filtering = 0;
}

void DrawWallBench(benchmark::State& state)
{
    WallBench(state, DrawWall);
}
// The straightforward twin, for the ratio.
void DrawWallReferenceBench(benchmark::State& state)
{
    WallBench(state, DrawWallReference);
}

// The floor of a 600 x 600 room around the eye, 50 below it, looking level: the lower half
// of the view.
void DrawFloorBench(benchmark::State& state)
{
    if (!SetupScreen()) {
        state.SkipWithError("no screen");
        return;
    }
    Settings(state);
    const std::vector<uint8_t> texture = Block();
    const float corners[5][2] = {{-300, -300}, {-300, 300}, {300, 300}, {300, -300}, {-300, -300}};
    const float viewX = 17.5f, viewY = -3.25f, h = 50;
    const int yaw = 30, pitch = 0;
    SpanPixels = 0;
    for (auto _ : state) {
        for (int i = 0; i < 5; i++)
            CameraPoints[i] = TransformMapPoint(viewX, viewY, TableAngle(yaw), pitch, corners[i][0],
                                                corners[i][1], h);
        DrawFloorOrCeiling(5, texture.data(), h, viewX, viewY, yaw, pitch);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(SpanPixels) / state.iterations();
    state.counters["per_pixel"] = benchmark::Counter(
        static_cast<double>(SpanPixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SubDiv = 1;
    Filtering = 0;
}

// The data folder the build makes beside this executable.
std::string DataFolder()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "data";
    self[n] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/')) + "/data";
}

// The demo world's start view, the whole traversal of one frame without the frame's clear.
void DrawSectorBench(benchmark::State& state)
{
    if (!SetupScreen()) {
        state.SkipWithError("no screen");
        return;
    }
    Settings(state);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd) || chdir(DataFolder().c_str()) != 0) {
        state.SkipWithError("no data folder beside the executable");
        return;
    }
    const int loaded = WorldMap.sectorCount > 0 || LoadMap("map.map");
    if (chdir(cwd) != 0 || !loaded) {
        state.SkipWithError("the demo map did not load");
        return;
    }
    // The start view of the demo, with the eye where the driver puts it.
    if (!PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0)) {
        state.SkipWithError("the start lies in no sector");
        return;
    }
    SpanPixels = 0;
    SectorsVisited = 0;
    for (auto _ : state) {
        DrawSector(ViewState.sector);
        benchmark::ClobberMemory();
    }
    state.counters["sectors"] = static_cast<double>(SectorsVisited) / state.iterations();
    state.counters["per_pixel"] = benchmark::Counter(
        static_cast<double>(SpanPixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SubDiv = 1;
    Filtering = 0;
}

// Arguments: subdivision index (8, 16, 32 pixels), filtering.
void Settings3x2(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"subdiv", "filter"});
    for (int filtering = 0; filtering <= 1; filtering++)
        for (int subDiv = 0; subDiv <= 2; subDiv++)
            b->Args({subDiv, filtering});
}

} // namespace

BENCHMARK(DrawWallBench)->Name("DrawWall")->Apply(Settings3x2);
BENCHMARK(DrawWallReferenceBench)->Name("DrawWallReference")->Apply(Settings3x2);
BENCHMARK(DrawFloorBench)
    ->Name("DrawFloorOrCeiling")
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"subdiv", "filter"});
BENCHMARK(DrawSectorBench)->Name("DrawSector")->Apply(Settings3x2);
