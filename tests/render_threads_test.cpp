// The view drawn in bands by several threads against the one-thread frame: every byte of
// the Screen, the filtered mapper's carried accumulators, the jitter index and the bench's
// counters, for the golden views, many random views, the demo world and a grid of open rooms,
// plain and filtered, in every mode and subdivision step, with 2, 3 and 8 threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "platform/video.h"
#include "render/bands.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "span/span.h"
#include "support/render_fixtures.h"
#include "world/map.h"
#include "world/movement.h"

namespace
{

const char* const DataDir = VORN_BINARY_DIR "/data";

struct View {
    std::string name;
    float x, y;
    int yaw, pitch;
};

// What a frame leaves behind that the next one or the bench reads.
struct Outcome {
    uint64_t screen; // FNV-1a of the whole Screen
    uint8_t corner, pair;
    uint16_t accU, accV;
    int32_t jitter;
    uint32_t sectors;
    uint64_t pixels;
    bool operator==(const Outcome&) const = default;
};

uint64_t HashScreen()
{
    uint64_t h = 14695981039346656037ull;
    const int64_t bytes = LargestModeBytes();
    for (int64_t i = 0; i < bytes; i++) {
        h ^= Screen[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Every rule's code, the triangle ones included, so the carried accumulators are exercised.
void GiveTexturesEveryCode()
{
    for (int t = 0; t < WorldMap.textureCount; t++) {
        uint8_t* block = WorldMap.textures[t].image;
        for (int row = 0; row < TextureRows; row++)
            for (int col = 0; col < 128; col++) {
                const int code = (col / 3 * 5 + row / 2 * 3 + t) % 14;
                block[row * TextureRowBytes + 128 + col] =
                    EdgeSafeCode(col, row, static_cast<uint8_t>(code));
            }
        std::memcpy(block + TextureRows * TextureRowBytes, block, TextureRowBytes);
    }
}

// Views spread over the world's box, kept where a sector holds the eye.
std::vector<View> RandomViews(int count, float x0, float y0, float x1, float y1)
{
    std::vector<View> views;
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    static const int Pitches[] = {0, 0, 10, 30, 60, 300, 330, 350};
    for (int tries = 0; static_cast<int>(views.size()) < count && tries < count * 50; tries++) {
        const float x = x0 + (x1 - x0) * static_cast<float>(next(10000)) / 10000.0f;
        const float y = y0 + (y1 - y0) * static_cast<float>(next(10000)) / 10000.0f;
        const int yaw = static_cast<int>(next(360));
        const int pitch = Pitches[next(8)];
        if (LocateSector(x, y) < 0)
            continue;
        views.push_back({"random-" + std::to_string(views.size()), x, y, yaw, pitch});
    }
    return views;
}

// Every view in every mode, subdivision and filtering, drawn by 1 thread and then by 2, 3
// and 8; each frame starts from the same accumulators and must end as the one thread's.
void ExpectBandsMatchOneThread(const std::vector<View>& views,
                               const std::vector<int>& modes = {0, 1, 2})
{
    ASSERT_FALSE(views.empty());
    ASSERT_TRUE(SetupRenderScreen(0));
    struct Case {
        std::string name;
        Outcome one;
    };
    std::vector<Case> cases;
    SetDrawSpanHook(nullptr);
    SetUseReferencePaths(0);
    const uint32_t fallbacksBefore = BandFallbacks;
    for (int threads : {1, 2, 3, 8}) {
        ASSERT_TRUE(StartDrawThreads(threads));
        ASSERT_EQ(DrawThreadCount(), threads);
        size_t k = 0;
        for (int mode : modes) {
            ASSERT_TRUE(SetViewportMode(mode));
            for (int filtering = 0; filtering <= 1; filtering++)
                for (int subDiv = 0; subDiv <= 2; subDiv++)
                    for (const View& view : views) {
                        Filtering = filtering;
                        SubDiv = subDiv;
                        ASSERT_TRUE(PlaceViewer(view.x, view.y, view.yaw, view.pitch)) << view.name;
                        std::memset(Screen, 0, static_cast<size_t>(LargestModeBytes()));
                        // Accumulators left anywhere: the frame must carry them on as one
                        // thread does.
                        CornerAcc = 77;
                        PairAcc = 201;
                        DitherAccU = 1234;
                        DitherAccV = 4321;
                        JitterIndex = 6;
                        SectorsVisited = 0;
                        SpanPixels = 0;
                        DrawView();
                        ASSERT_EQ(SectorStack.depth, 1);
                        const Outcome got = {HashScreen(), CornerAcc,   PairAcc,        DitherAccU,
                                             DitherAccV,   JitterIndex, SectorsVisited, SpanPixels};
                        if (threads == 1) {
                            cases.push_back({view.name + " mode " + std::to_string(mode) +
                                                 (filtering ? " filtered" : " plain") + " subdiv " +
                                                 std::to_string(subDiv),
                                             got});
                            continue;
                        }
                        ASSERT_LT(k, cases.size());
                        const Case& c = cases[k++];
                        EXPECT_EQ(got.screen, c.one.screen) << c.name << ", " << threads;
                        EXPECT_TRUE(got == c.one) << c.name << ", " << threads << " threads";
                    }
        }
    }
    StopDrawThreads();
    EXPECT_EQ(DrawThreadCount(), 1);
    // Every banded frame was drawn by the bands, not again by one thread.
    EXPECT_EQ(BandFallbacks, fallbacksBefore);
}

class RenderThreads : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        StopDrawThreads();
        FreeRenderFixtures();
    }
};

TEST_F(RenderThreads, FixtureWorldsMatchOneThread)
{
    struct World {
        int (*build)();
        std::vector<View> fixed;
        float x0, y0, x1, y1; // the box random views are drawn from
    };
    const World worlds[] = {
        {BuildRoomsWorld,
         {{"rooms-hall-east", 100, 150, 0, 0},
          {"rooms-hall-north", 200, 150, 90, 9},
          {"rooms-north-back", 160, 560, 250, 351},
          {"rooms-east-corner", 690.5f, 240, 200, 20}},
         0,
         0,
         900,
         800},
        {BuildStepWorld, {{"step-through", -390, 100, 0, 0}}, -400, 0, 400, 200},
        {BuildSingleRoomWorld, {{"single-down", 130.5f, 7.25f, 37, 60}}, -128, -128, 256, 256},
    };
    for (const World& world : worlds) {
        ASSERT_TRUE(world.build());
        GiveTexturesEveryCode();
        std::vector<View> views = world.fixed;
        for (const View& v : RandomViews(12, world.x0, world.y0, world.x1, world.y1))
            views.push_back(v);
        ExpectBandsMatchOneThread(views);
        if (HasFatalFailure())
            return;
        FreeFixtureWorld();
    }
}

TEST_F(RenderThreads, GridOfOpenRoomsMatchesOneThread)
{
    // Many portals in every direction: deep paths, many sectors per band.
    ASSERT_TRUE(BuildGridWorld(12));
    GiveTexturesEveryCode();
    std::vector<View> views = {{"grid-diagonal", 10, 10, 45, 0}, {"grid-down", 300, 300, 10, 40}};
    for (const View& v : RandomViews(10, 0, 0, 12 * 64, 12 * 64))
        views.push_back(v);
    ExpectBandsMatchOneThread(views);
}

TEST_F(RenderThreads, DemoWorldMatchesOneThread)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    if (chdir(DataDir) != 0)
        GTEST_SKIP() << "no data folder at " << DataDir;
    const int loaded = LoadMap("map.map");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(loaded) << "the demo world did not load";
    std::vector<View> views = {{"start", 256, 85, 90, 0},
                               {"hall-looking-up", 256, 700, 90, 330},
                               {"corridor", -50, 256, 180, 0},
                               {"courtyard-pool", 544, 1420, 90, 20}};
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < WorldMap.vertexCount; i++) {
        x0 = std::min(x0, static_cast<float>(WorldMap.vertices[i].x));
        y0 = std::min(y0, static_cast<float>(WorldMap.vertices[i].y));
        x1 = std::max(x1, static_cast<float>(WorldMap.vertices[i].x));
        y1 = std::max(y1, static_cast<float>(WorldMap.vertices[i].y));
    }
    for (const View& v : RandomViews(12, x0, y0, x1, y1))
        views.push_back(v);
    ExpectBandsMatchOneThread(views);
    FreeMap();
}

TEST_F(RenderThreads, ExtraModesMatchOneThread)
{
    // The wide and tall modes, with the workers' areas sized for the largest of them.
    const ExtraModeSize sizes[] = {{1280, 960}, {1920, 1080}, {3840, 2160}};
    ASSERT_TRUE(SetExtraModes(sizes, 3));
    Screen = new uint8_t[static_cast<size_t>(LargestModeBytes())];
    ASSERT_TRUE(AllocBoundaries());
    ASSERT_TRUE(BuildRoomsWorld());
    GiveTexturesEveryCode();
    const std::vector<View> views = {{"rooms-hall-east", 100, 150, 0, 0},
                                     {"rooms-east-corner", 690.5f, 240, 200, 20},
                                     {"rooms-random", 300, 60, 120, 330}};
    ExpectBandsMatchOneThread(views, {3, 4, 5});
    StopDrawThreads();
    FreeBoundaries();
    FreeRenderScreen();
    SetExtraModes(nullptr, 0);
}

TEST_F(RenderThreads, AutomaticCountBandsOnlyLargeViews)
{
    // The automatic thread count leaves the original modes on one thread and bands the view
    // of 1280 x 960 and larger; a count asked for (no threshold) bands every view.
    const ExtraModeSize sizes[] = {{1280, 960}, {1024, 768}};
    ASSERT_TRUE(SetExtraModes(sizes, 2));
    Screen = new uint8_t[static_cast<size_t>(LargestModeBytes())];
    ASSERT_TRUE(AllocBoundaries());
    ASSERT_TRUE(BuildRoomsWorld());
    ASSERT_TRUE(SetupRenderScreen(0));
    ASSERT_TRUE(StartDrawThreads(4));
    struct Case {
        int mode;
        int64_t threshold;
        uint32_t banded;
    } cases[] = {{0, BandingPixelsAuto, 0},
                 {2, BandingPixelsAuto, 0},
                 {4, BandingPixelsAuto, 0},
                 {3, BandingPixelsAuto, 1},
                 {0, 0, 1},
                 {2, 0, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SetViewportMode(c.mode));
        ASSERT_TRUE(PlaceViewer(100, 150, 0, 0));
        SetBandingPixels(c.threshold);
        const uint32_t before = BandedFrames;
        std::memset(Screen, 0, static_cast<size_t>(LargestModeBytes()));
        DrawView();
        EXPECT_EQ(BandedFrames - before, c.banded) << c.mode << " " << c.threshold;
    }
    SetBandingPixels(0);
    StopDrawThreads();
    FreeBoundaries();
    FreeRenderScreen();
    SetExtraModes(nullptr, 0);
}

TEST_F(RenderThreads, PixelsDrawnTwiceKeepTheOneThreadOrder)
{
    // A room with a notch in its north wall is not convex: from its south side the notch's
    // walls and the walls behind them cover the same pixels, the later one drawn over the
    // earlier. Filtered pixels are mapped after the others, so such a frame must be found
    // and drawn again by one thread.
    FixtureBegin();
    FixtureSector({{0, 0}, {0, 400}, {200, 150}, {400, 400}, {400, 0}}, {0, 128, 0, 1, 2});
    ASSERT_TRUE(FixtureFinish());
    GiveTexturesEveryCode();
    ASSERT_TRUE(SetupRenderScreen(2));
    Filtering = 1;
    // Point location assumes convex rooms: the eye is placed in the room by hand.
    SetViewer(60, 40, 60, 0, 0);
    StartRecording();
    DrawSector(ViewState.sector);
    int twice = 0;
    for (int i = 0; i < Viewport.width * Viewport.viewHeight; i++)
        twice += PixelWrites[i] > 1;
    StopRecording();
    ASSERT_GT(twice, 0) << "the fixture no longer draws a pixel twice";

    std::memset(Screen, 0, ScreenBytes);
    CornerAcc = 5;
    PairAcc = 9;
    DrawView();
    const uint64_t one = HashScreen();
    ASSERT_TRUE(StartDrawThreads(4));
    const uint32_t fallbacks = BandFallbacks;
    std::memset(Screen, 0, ScreenBytes);
    CornerAcc = 5;
    PairAcc = 9;
    DrawView();
    EXPECT_EQ(HashScreen(), one);
    EXPECT_EQ(BandFallbacks, fallbacks + 1);
}

TEST_F(RenderThreads, FramesAtTheWorkBudgetMatchOneThread)
{
    // A budget that runs out part of the way through the grid's view: the one thread stops
    // at a portal, which the bands, each with a share of the pixels, would pass.
    ASSERT_TRUE(BuildGridWorld(12));
    ASSERT_TRUE(SetupRenderScreen(2));
    ASSERT_TRUE(PlaceViewer(10, 10, 45, 0));
    for (uint64_t budget : {2000u, 20000u, 60000u, 150000u}) {
        SetWorkBudget(budget);
        ASSERT_TRUE(StartDrawThreads(1));
        std::memset(Screen, 0, ScreenBytes);
        DrawView();
        const uint64_t one = HashScreen();
        ASSERT_TRUE(StartDrawThreads(4));
        std::memset(Screen, 0, ScreenBytes);
        DrawView();
        EXPECT_EQ(HashScreen(), one) << budget;
    }
    SetWorkBudget(0);
}

TEST_F(RenderThreads, HookAndReferencePathsDrawOnOneThread)
{
    // The recorder expects every run in draw order on the calling thread.
    ASSERT_TRUE(BuildRoomsWorld());
    ASSERT_TRUE(SetupRenderScreen(2));
    ASSERT_TRUE(StartDrawThreads(4));
    ASSERT_TRUE(PlaceViewer(100, 150, 0, 0));
    StartRecording();
    DrawView();
    std::vector<int32_t> banded;
    for (int i = 0; i < RecordedCount; i++)
        banded.push_back(RecordedRuns[i].offset);
    StopRecording();
    EXPECT_FALSE(banded.empty());
    StartRecording();
    DrawSector(ViewState.sector);
    std::vector<int32_t> one;
    for (int i = 0; i < RecordedCount; i++)
        one.push_back(RecordedRuns[i].offset);
    StopRecording();
    EXPECT_EQ(banded, one);
}

} // namespace
