// Portal traversal over small worlds: the path stack, step walls, closed doors, paths deeper
// than the stacks, watertight views (every view pixel written exactly once), and no
// allocation while frames are drawn.
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc_count.h" // every allocation of this test program is counted
#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "span/span.h"
#include "support/render_fixtures.h"
#include "support/world_fixtures.h"
#include "world/map.h"
#include "world/map_text.h"

namespace
{

class TraversalTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetupRenderScreen(0));
        StartRecording();
    }
    void TearDown() override { FreeRenderFixtures(); }
    static const uint8_t* Texture(int t) { return WorldMap.textures[t].image; }
    static int RunsWith(const uint8_t* texture)
    {
        int n = 0;
        for (int i = 0; i < RecordedCount; i++)
            n += RecordedRuns[i].texture == texture;
        return n;
    }
    static int DeepestRun()
    {
        int deepest = 0;
        for (int i = 0; i < RecordedCount; i++)
            deepest = std::max(deepest, RecordedRuns[i].depth);
        return deepest;
    }
    static void Frame()
    {
        StartRecording();
        DrawSector(ViewState.sector);
    }
};

TEST_F(TraversalTest, ClosedSectorLeavesTheStackAlone)
{
    ASSERT_TRUE(BuildSingleRoomWorld());
    ASSERT_TRUE(PlaceViewer(60, 60, 200, 20)); // some wall, the floor and, tilted up, more
    Frame();
    EXPECT_GT(RunsWith(Texture(2)), 0);
    EXPECT_GT(RunsWith(Texture(0)), 0);
    EXPECT_EQ(DeepestRun(), 1);
    ViewState.pitch = 340;
    Frame();
    EXPECT_GT(RunsWith(Texture(1)), 0);
    EXPECT_EQ(DeepestRun(), 1);
    EXPECT_EQ(SectorStack.depth, 1);
    EXPECT_EQ(SectorStack.entries[0], -1);
}

TEST_F(TraversalTest, PortalsLeadOnAndTheStackIsBalanced)
{
    ASSERT_TRUE(BuildRoomsWorld());
    // From the hall through the east room into the far-east room: three levels.
    ASSERT_TRUE(PlaceViewer(100, 150, 0, 0));
    Frame();
    EXPECT_EQ(DeepestRun(), 3);
    EXPECT_GT(RunsWith(Texture(4)), 0);
    EXPECT_EQ(SectorStack.depth, 1);
    EXPECT_EQ(SectorStack.entries[0], -1);
}

TEST_F(TraversalTest, ClosedDoorHidesWhatIsBehindIt)
{
    ASSERT_TRUE(BuildRoomsWorld());
    ASSERT_TRUE(PlaceViewer(200, 150, 90, 0)); // the hall, facing the north room and its door
    Frame();
    // The north room's lower step wall into the door fills its whole height, 188.
    int doorStep = 0;
    for (int i = 0; i < RecordedCount; i++) {
        const RecordedRun& r = RecordedRuns[i];
        if (r.texture == Texture(2) && r.depth == 2 && r.wallHeight == 188.0f)
            doorStep++;
    }
    EXPECT_GT(doorStep, 0);
    EXPECT_EQ(RunsWith(Texture(5)), 0); // the room behind the door
    EXPECT_EQ(DeepestRun(), 2);
    EXPECT_EQ(SectorStack.depth, 1);
}

TEST_F(TraversalTest, SectorOnThePathIsNotEnteredAgain)
{
    ASSERT_TRUE(BuildRoomsWorld());
    ASSERT_TRUE(PlaceViewer(100, 150, 0, 0));
    Frame();
    ASSERT_GT(RunsWith(Texture(4)), 0); // the east room's floor shows from here

    // As if the hall had been entered from the east room: that portal is the way back.
    SectorStackPush(1);
    CopyBoundaryLevel(1, 0);
    Frame();
    EXPECT_GT(RunsWith(Texture(2)), 0);
    EXPECT_EQ(RunsWith(Texture(4)), 0);
    EXPECT_EQ(SectorStack.depth, 2);
    SectorStackPop();
}

// The path test answers from counts kept by push, pop and reset; a walk down the entries is
// what it must agree with, for sectors pushed more than once, the root marker, and values
// no sector index can take.
TEST(SectorStackTest, ContainsAgreesWithAWalkDownThePath)
{
    std::mt19937 random(3);
    const int probes[] = {-1, 0, 1, 2, 3, 4, 5, 7, SectorIndexCapacity - 1, SectorIndexCapacity,
                          -5};
    const auto walk = [](int sector) {
        for (int i = 0; i < SectorStack.depth; i++)
            if (SectorStack.entries[i] == sector)
                return 1;
        return 0;
    };
    for (int round = 0; round < 40; round++) {
        SectorStackReset();
        SectorStackPush(-1);
        for (int step = 0; step < 400; step++) {
            const int choice = static_cast<int>(random() % 10);
            if (choice < 5 && SectorStack.depth < StackCapacity)
                SectorStackPush(probes[random() % 11]);
            else if (choice < 9 && SectorStack.depth > 1)
                SectorStackPop();
            else if (choice == 9 && round % 2)
                ResetBoundaries(); // back to the root marker, when the buffer exists
            for (int p : probes)
                ASSERT_EQ(SectorStackContains(p), walk(p))
                    << "round " << round << " step " << step << " sector " << p;
        }
    }
    // A reset forgets every sector, however often it was pushed.
    SectorStackReset();
    EXPECT_EQ(SectorStackContains(3), 0);
    EXPECT_EQ(SectorStackContains(SectorIndexCapacity - 1), 0);
    SectorStackPush(-1);
}

TEST_F(TraversalTest, StepWallsUseThePortalTexture)
{
    ASSERT_TRUE(BuildStepWorld()); // neighbour's ceiling 20 lower, floor 10 higher
    ASSERT_TRUE(PlaceViewer(-390, 100, 0, 0));
    Frame();
    std::set<float> heights;
    for (int i = 0; i < RecordedCount; i++) {
        const RecordedRun& r = RecordedRuns[i];
        if (r.texture == Texture(3)) {
            EXPECT_EQ(r.depth, 1);
            EXPECT_EQ(r.wallLength, 200.0f);
            heights.insert(r.wallHeight);
        }
    }
    EXPECT_EQ(heights, (std::set<float>{10.0f, 20.0f}));
    EXPECT_GT(DeepestRun(), 1);
}

TEST_F(TraversalTest, PathDeeperThanTheStacksStops)
{
    ASSERT_TRUE(BuildChainWorld(200));
    ASSERT_TRUE(PlaceViewer(2, 50, 0, 0));
    for (int level = 1; level < StackCapacity; level++)
        Boundaries[level].top = -7; // not built yet
    Frame();
    // Every portal up to the 127th is followed and its level built; the portal out of the
    // sector at depth 128 is not, so no entry or level past the 128th is touched (the
    // sanitizer build would see a write past Boundaries).
    EXPECT_NE(Boundaries[StackCapacity - 1].top, -7);
    EXPECT_EQ(SectorStack.entries[StackCapacity - 1], StackCapacity - 2);
    EXPECT_GT(DeepestRun(), 100); // far sectors are thinner than a pixel row
    EXPECT_LE(DeepestRun(), StackCapacity);
    EXPECT_EQ(SectorStack.depth, 1);
    EXPECT_EQ(SectorStack.entries[0], -1);
}

// A world straight into WorldMap with one blank texture in slot 0.
int FillWithBlankTexture(const GenWorld& world)
{
    if (!FillWorldMap(world))
        return 0;
    WorldMap.textureCount = 1;
    WorldMap.textures = new (std::nothrow) TextureSlot[1]();
    if (!WorldMap.textures)
        return 0;
    WorldMap.textures[0].width = 256;
    WorldMap.textures[0].height = 128;
    WorldMap.textures[0].image = new (std::nothrow) uint8_t[TextureBlockBytes]();
    return WorldMap.textures[0].image != nullptr;
}

// k copies of the square 0..100 whose runs close but cross their north edge 2k - 1 times,
// eastward and back: each eastward copy but the last a portal into the westward copy of
// another square, so every square leads to every other through one opening. The reader
// accepts it (runs close, partners pair on reversed edges in other sectors); only convexity,
// which vorn-mapcheck looks at, is broken. Followed without a bound, the paths from one
// square number about (k - 1)! e.
GenWorld CrossingSquares(int k)
{
    GenWorld world = GenOverlappingSquares(k, 100, {0, 128, 0, 0, 0});
    world.textureFiles = {1};
    return world;
}

// The crossing squares, read as the loader reads them and put into WorldMap.
void UseCrossingSquares(int k)
{
    const GenWorld world = CrossingSquares(k);
    const std::string text = GenMapText(world);
    MapTextRecord read = {};
    ASSERT_EQ(ReadMapText(text.data(), text.size(), &read), 1) << read.fault;
    FreeMapText(&read);
    FreeMap();
    ASSERT_TRUE(FillWithBlankTexture(world));
}

// Seen from far off, so each square costs little to draw; with the work budget lifted every
// mode stops at its sector budget.
TEST_F(TraversalTest, AFrameDrawsNoMoreSectorsThanItsBudget)
{
    UseCrossingSquares(12);
    SetWorkBudget(UINT64_MAX);
    for (int mode = 0; mode <= 2; mode++) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(SetupRenderScreen(mode));
        const uint32_t budget = SectorBudget();
        EXPECT_EQ(budget, static_cast<uint32_t>(2 * Viewport.width * Viewport.viewHeight));
        for (int frame = 0; frame < (mode == 0 ? 2 : 1); frame++) { // it starts again each frame
            SetViewer(50, -3000, 90, 0, 0);
            SectorsVisited = 0;
            Frame();
            EXPECT_EQ(SectorsVisited, budget);
            EXPECT_EQ(SectorStack.depth, 1);
        }
    }
    // A budget set lower stops the frame there, close up too; the view's own comes back.
    for (uint32_t budget : {1u, 2u, 50u, 2000u}) {
        SetSectorBudget(budget);
        SetViewer(50, 50, 90, 0, 0);
        SectorsVisited = 0;
        Frame();
        EXPECT_EQ(SectorsVisited, budget);
        EXPECT_EQ(SectorStack.depth, 1);
    }
    SetSectorBudget(0);
    SetWorkBudget(0);
    EXPECT_EQ(SectorBudget(), static_cast<uint32_t>(2 * Viewport.width * Viewport.viewHeight));
}

// Close up, every square fills the view and every portal path draws it again over the same
// opening: followed to the sector budget that was 44 billion pixels at 640 x 480 (half a
// minute a frame). The work budget ends the frame after some 128 views' worth: the work
// counted, never the time. Once spent, no further sector and no step wall is drawn, so the
// frame goes past it by at most the sector being drawn (its three walls, floor and ceiling,
// a view each, its lines and its opening's rows).
TEST_F(TraversalTest, SectorsThatOverdrawEachOtherEndTheirFrameAtTheWorkBudget)
{
    for (int k : {12, 31}) {
        UseCrossingSquares(k);
        for (int mode = 0; mode <= 2; mode++) {
            SCOPED_TRACE(testing::Message() << "k " << k << " mode " << mode);
            ASSERT_TRUE(SetupRenderScreen(mode));
            const uint64_t view = static_cast<uint64_t>(Viewport.width) * Viewport.viewHeight;
            EXPECT_EQ(WorkBudget(), 128 * view);
            for (float y : {50.0f, -100.0f, -3000.0f}) {
                SetViewer(50, y, 90, 0, 0);
                SectorsVisited = 0;
                SpanPixels = 0;
                Frame();
                EXPECT_GE(FrameWork(), WorkBudget()) << y;
                EXPECT_LE(FrameWork(), WorkBudget() + 6 * view) << y;
                EXPECT_LE(SpanPixels, WorkBudget() + 6 * view) << y;
                EXPECT_EQ(SectorStack.depth, 1);
            }
        }
    }
    // A budget set lower stops the frame sooner; from the root's own drawing on, nothing.
    ASSERT_TRUE(SetupRenderScreen(0));
    const uint64_t view = static_cast<uint64_t>(Viewport.width) * Viewport.viewHeight;
    uint32_t before = 0;
    for (uint64_t budget : {1ull, 100000ull, 1000000ull, 4000000ull}) {
        SetWorkBudget(budget);
        SetViewer(50, 50, 90, 0, 0);
        SectorsVisited = 0;
        Frame();
        EXPECT_LE(FrameWork(), budget + 6 * view) << budget;
        if (budget == 1) {
            EXPECT_EQ(SectorsVisited, 1u);
        }
        EXPECT_GE(SectorsVisited, before) << budget;
        before = SectorsVisited;
    }
    SetWorkBudget(0);
    EXPECT_EQ(WorkBudget(), 128 * view);
}

// The largest extra mode has 27 times the pixels of 640 x 480 but sees hardly more sectors,
// and a sector costs as much at every size: its budgets stop at what 640 x 480 may draw in
// sectors, and at six times the most work its widest valid views do. The crossing squares,
// close (overdrawing) and far (one pixel a square), stay inside both.
TEST(TraversalExtraMode, BudgetsStopAtTheirCapsInTheLargestMode)
{
    const ExtraModeSize largest = {ExtraModeMaxWidth, ExtraModeMaxHeight};
    FreeRenderFixtures();
    BuildTrigTables();
    FillJitterTable();
    UseHeadlessBackend();
    InstallModeSwitchHook();
    ASSERT_TRUE(SetExtraModes(&largest, 1));
    std::vector<uint8_t> screen(static_cast<size_t>(LargestModeBytes()));
    Screen = screen.data();
    ASSERT_TRUE(AllocBoundaries());
    UseCrossingSquares(12);
    ASSERT_TRUE(SetViewportMode(ExtraModeIndex(largest.width, largest.height)));
    EXPECT_EQ(SectorBudget(), 2u * 640 * 412);
    EXPECT_EQ(WorkBudget(), uint64_t{1} << 27);
    const uint64_t view = static_cast<uint64_t>(Viewport.width) * Viewport.viewHeight;
    for (float y : {50.0f, -60000.0f}) {
        SetViewer(50, y, 90, 0, 0);
        SectorsVisited = 0;
        SpanPixels = 0;
        DrawSector(ViewState.sector);
        EXPECT_LE(SectorsVisited, SectorBudget()) << y;
        EXPECT_LE(FrameWork(), WorkBudget() + 6 * view) << y;
        EXPECT_EQ(SectorStack.depth, 1);
    }
    FreeBoundaries();
    Screen = nullptr;
    SetExtraModes(nullptr, 0);
    FreeMap();
    ResetDisplayOptions();
}

// The largest grid of open rooms a map holds, seen along its diagonal (the widest views
// found), stays inside a third of the sector budget and a quarter of the work budget:
// nothing of a valid view is cut.
TEST_F(TraversalTest, ValidWideViewsStayInsideTheBudget)
{
    FreeMap();
    ASSERT_TRUE(FillWithBlankTexture(GenGridWorld(90, 256, 0, 0, {0, 256, 0, 0, 0})));
    uint32_t widest = 0;
    for (int mode = 0; mode <= 2; mode++) {
        ASSERT_TRUE(SetupRenderScreen(mode));
        for (int yaw = 0; yaw <= 90; yaw += 15)
            for (int pitch : {0, 20, 340}) {
                ASSERT_TRUE(PlaceViewer(10, 10, yaw, pitch));
                SectorsVisited = 0;
                Frame();
                widest = std::max(widest, SectorsVisited);
                EXPECT_LT(SectorsVisited * 3, SectorBudget())
                    << "mode " << mode << " yaw " << yaw << " pitch " << pitch;
                EXPECT_LT(FrameWork() * 4, WorkBudget())
                    << "mode " << mode << " yaw " << yaw << " pitch " << pitch;
            }
    }
    EXPECT_GT(widest, 30000u); // the views are wide indeed
}

// From many viewpoints in a closed world, every view pixel is written exactly once. Level,
// this holds to the pixel: a vertical edge projects to one exact column whatever the heights
// of its ends. Tilted, pieces of wall that meet along one vertical line but end at different
// heights (a wall beside a step wall, or the opening beside the neighbour's own wall) walk
// that line from different ends, each by repeated float additions of its own slope; where
// a pixel centre lies within that drift of the line it can fall to both or to neither. Such
// slips are isolated pixels, a few in about one tilted frame in a hundred, never a crack.
TEST_F(TraversalTest, ViewsAreWatertight)
{
    ASSERT_TRUE(BuildRoomsWorld());
    struct Spot {
        float x, y;
    };
    const Spot spots[] = {{200, 150}, {37.5f, 21.25f}, {350, 330}, {520, 140},
                          {800, 150}, {200, 470},      {160, 560}, {690.5f, 240}};
    const int pitches[] = {0, 9, 30, 351, 300};
    int tiltedFrames = 0, tiltedSlips = 0;
    for (int mode = 0; mode <= 2; mode++) {
        ASSERT_TRUE(SetupRenderScreen(mode));
        const int width = Viewport.width, height = Viewport.viewHeight;
        for (const Spot& s : spots)
            for (int yaw = 0; yaw < 360; yaw += 17)
                for (int pitch : pitches) {
                    ASSERT_TRUE(PlaceViewer(s.x, s.y, yaw, pitch)) << s.x << ", " << s.y;
                    Frame();
                    ASSERT_FALSE(RecordOverflow);
                    ASSERT_EQ(SectorStack.depth, 1);
                    for (int i = width * height; i < ScreenBytes; i++)
                        ASSERT_EQ(PixelWrites[i], 0) << "below the view";
                    int bad = 0, firstBad = -1;
                    for (int i = 0; i < width * height; i++) {
                        if (PixelWrites[i] == 1)
                            continue;
                        bad++;
                        if (firstBad < 0)
                            firstBad = i;
                        // A slip stands alone: its four neighbours are written once.
                        int col = i % width, row = i / width;
                        if (pitch != 0 && col > 0 && col < width - 1 && row > 0 &&
                            row < height - 1) {
                            ASSERT_EQ(PixelWrites[i - 1], 1);
                            ASSERT_EQ(PixelWrites[i + 1], 1);
                            ASSERT_EQ(PixelWrites[i - width], 1);
                            ASSERT_EQ(PixelWrites[i + width], 1);
                        }
                    }
                    if (pitch != 0) {
                        tiltedFrames++;
                        tiltedSlips += bad > 0;
                        ASSERT_LE(bad, 8);
                        continue;
                    }
                    ASSERT_EQ(bad, 0)
                        << "mode " << mode << " at " << s.x << ", " << s.y << " yaw " << yaw
                        << ": first at column " << firstBad % width << " row " << firstBad / width;
                }
    }
    EXPECT_LE(tiltedSlips * 50, tiltedFrames) << tiltedSlips << " of " << tiltedFrames;
}

TEST_F(TraversalTest, DrawingAllocatesNothing)
{
    ASSERT_TRUE(BuildRoomsWorld());
    StopRecording(); // the real mappers
    long during = 0;
    for (int mode = 0; mode <= 2; mode++) {
        ASSERT_TRUE(SetupRenderScreen(mode));
        for (int filtering = 0; filtering <= 1; filtering++)
            for (int subDiv = 0; subDiv <= 2; subDiv++)
                for (int yaw = 0; yaw < 360; yaw += 30) {
                    ASSERT_TRUE(PlaceViewer(200, 150, yaw, 10));
                    Filtering = filtering;
                    SubDiv = subDiv;
                    long before = Allocations.load();
                    DrawSector(ViewState.sector);
                    during += Allocations.load() - before;
                }
    }
    EXPECT_EQ(during, 0);
    // The counter does count: the fixture's own allocations went through it.
    long before = Allocations.load();
    ASSERT_TRUE(BuildSingleRoomWorld());
    EXPECT_GT(Allocations.load(), before);
}

} // namespace
