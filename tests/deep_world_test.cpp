// Deep and wide worlds at the limits of the fixed tables: a chain of 200 sectors seen down
// its length (a path longer than the 128 clip levels) and rooms of exactly 64 linedefs
// joined by a portal (the largest floor polygon), drawn with the real mappers in every mode,
// subdivision and mapper. The Screen and the clip levels sit between guard bytes that must
// stay as they were; the sanitizer build also watches every fixed table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/options.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "support/render_fixtures.h"
#include "world/map.h"

namespace
{

constexpr int GuardBytes = 4096;
constexpr uint8_t GuardByte = 0x5A;
constexpr uint8_t BelowViewByte = 0xA5;

class DeepWorld : public ::testing::Test
{
  protected:
    std::vector<uint8_t> screenBlock; // guard, Screen, guard
    std::vector<uint8_t> levelBlock;  // guard, the 128 levels with their rows, guard
    const size_t levelBytes = BoundaryBlockBytes(MaxScreenRows);

    void SetUp() override
    {
        screenBlock.assign(2 * GuardBytes + ScreenBytes, GuardByte);
        levelBlock.assign(2 * GuardBytes + levelBytes, GuardByte);
        Screen = screenBlock.data() + GuardBytes;
        PlaceBoundaryLevels(levelBlock.data() + GuardBytes, MaxScreenRows);
        ASSERT_TRUE(SetupRenderScreen(0)); // keeps the blocks given to it
    }

    void TearDown() override
    {
        Screen = nullptr;
        Boundaries = nullptr;
        FreeFixtureWorld();
        ResetDisplayOptions();
    }

    int GuardsIntact() const
    {
        for (int i = 0; i < GuardBytes; i++)
            if (screenBlock[i] != GuardByte ||
                screenBlock[GuardBytes + ScreenBytes + i] != GuardByte)
                return 0;
        for (int i = 0; i < GuardBytes; i++)
            if (levelBlock[i] != GuardByte || levelBlock[GuardBytes + levelBytes + i] != GuardByte)
                return 0;
        return 1;
    }

    // Draws the view in every mode, subdivision and mapper; returns the number of view
    // pixels written in the last mode-2 frame, so a caller can see that something showed.
    int DrawEveryWay(float x, float y, int yaw, int pitch)
    {
        int written = 0;
        for (int mode = 0; mode <= 2; mode++) {
            EXPECT_TRUE(SetupRenderScreen(mode));
            const int view = Viewport.width * Viewport.viewHeight;
            for (int subDiv = 0; subDiv <= 2; subDiv++)
                for (int filtering = 0; filtering <= 1; filtering++) {
                    SubDiv = subDiv;
                    Filtering = filtering;
                    EXPECT_TRUE(PlaceViewer(x, y, yaw, pitch));
                    std::memset(Screen, BelowViewByte, ScreenBytes);
                    DrawSector(ViewState.sector);
                    EXPECT_EQ(SectorStack.depth, 1);
                    EXPECT_EQ(SectorStack.entries[0], -1);
                    EXPECT_TRUE(GuardsIntact()) << "mode " << mode;
                    int below = 0;
                    for (int i = view; i < ScreenBytes; i++)
                        below += Screen[i] != BelowViewByte;
                    EXPECT_EQ(below, 0) << "mode " << mode << " wrote below the view";
                    written = 0;
                    for (int i = 0; i < view; i++)
                        written += Screen[i] != BelowViewByte;
                }
        }
        return written;
    }
};

TEST_F(DeepWorld, ChainOfTwoHundredSectorsSeenDownItsLength)
{
    ASSERT_TRUE(BuildChainWorld(200));
    // Straight down the chain, a little off its axis, and tilted both ways.
    const int views[][2] = {{0, 0}, {4, 0}, {356, 0}, {0, 30}, {0, 330}, {1, 90}};
    for (const auto& v : views) {
        SCOPED_TRACE(testing::Message() << "yaw " << v[0] << " pitch " << v[1]);
        EXPECT_GT(DrawEveryWay(2, 50, v[0], v[1]), 0);
    }
}

TEST_F(DeepWorld, RoomsOfSixtyFourLinedefsJoinedByAPortal)
{
    // A regular 64-gon whose east side is vertical, and its mirror image across that side:
    // both rooms have exactly 64 linedefs, one of them the portal between them.
    constexpr int Sides = MaxSectorLines;
    const std::vector<GenPoint> west = GenRegularPolygon(Sides, 1500, 0.5, GenRoundNearest);
    ASSERT_EQ(west[0].x, west[Sides - 1].x); // the vertical side
    const int mirror = 2 * west[0].x;
    // Mirrored the loop runs the other way, so it is listed backwards.
    std::vector<GenPoint> east;
    for (int k = 0; k < Sides; k++)
        east.push_back({mirror - west[(Sides - k) % Sides].x, west[(Sides - k) % Sides].y});
    FixtureBegin();
    ASSERT_EQ(FixtureSector(west, {0, 200, 0, 1, 2}), 0);
    ASSERT_EQ(FixtureSector(east, {24, 160, 3, 4, 5}), 1);
    ASSERT_TRUE(FixtureFinish());
    ASSERT_EQ(WorldMap.sectors[0].lastLine - WorldMap.sectors[0].firstLine + 1, Sides);
    ASSERT_EQ(WorldMap.sectors[1].lastLine - WorldMap.sectors[1].firstLine + 1, Sides);
    int portals = 0;
    for (int l = 0; l < WorldMap.lineDefCount; l++)
        portals += IsPortal(WorldMap.lineDefs[l]);
    ASSERT_EQ(portals, 2);

    // From the middle, from near the far wall looking through the portal, and from close
    // to the portal looking along it; level and tilted.
    const float spots[][3] = {{0, 0, 0}, {-1300, 10, 0}, {1400, -300, 80}, {2500, 0, 180}};
    for (const auto& s : spots)
        for (int pitch : {0, 45, 315}) {
            SCOPED_TRACE(testing::Message() << s[0] << ", " << s[1] << " pitch " << pitch);
            EXPECT_GT(DrawEveryWay(s[0], s[1], static_cast<int>(s[2]), pitch), 0);
        }
}

} // namespace
