// Sector location, movement with wall clearance and sliding, portal crossing, and the key
// step, on a two-room world held in memory.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/options.h"
#include "platform/keyboard.h"
#include "render/camera.h"
#include "support/world_fixtures.h"
#include "world/movement.h"

namespace
{

class Movement : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        BuildTrigTables();
        BuildTwoRoomWorld();
        ReleaseKeys();
        QuitRequested = 0;
        Place(100, 100, 0);
    }
    void TearDown() override
    {
        ReleaseKeys();
        FreeMap();
    }
    static void ReleaseKeys()
    {
        for (int i = 0; i < 256; i++)
            KeyState[i] = 0;
    }
    static void Place(float x, float y, int yaw) { ASSERT_EQ(PlaceViewer(x, y, yaw, 0), 1); }
    static void Frame(std::initializer_list<uint8_t> keys)
    {
        ReleaseKeys();
        for (uint8_t k : keys)
            KeyState[k] = 1;
        HandleMovementKeys();
    }
};

TEST_F(Movement, LocateSectorNeedsThePointStrictlyInside)
{
    const struct {
        float x, y;
        int sector;
    } cases[] = {
        {100, 100, 0}, {300, 300, 1},  {1, 199, 0},
        {201, 399, 1}, {200, 100, -1}, // on the shared portal line: in neither room
        {0, 100, -1},                  // on a solid wall
        {-1, 100, -1}, {500, 100, -1}, {100, 300, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocateSector(c.x, c.y), c.sector) << c.x << "," << c.y;
}

TEST_F(Movement, SideOfLineSigns)
{
    const Vertex a{0, 0}, b{0, 200};
    EXPECT_EQ(SideOfLine(a, b, 5.0f, 10.0f), -1);
    EXPECT_EQ(SideOfLine(a, b, -5.0f, 10.0f), 1);
    EXPECT_EQ(SideOfLine(a, b, 0.0f, 300.0f), 0);
    EXPECT_EQ(SideOfLine(a, b, Vertex{5, 10}), -1);
    EXPECT_EQ(SideOfLine(a, b, Vertex{-5, 10}), 1);
    EXPECT_EQ(SideOfLine(a, b, Vertex{0, -7}), 0);
    // Far apart int32 coordinates: the integer form stays exact.
    const Vertex far1{-2000000000, -2000000000}, far2{2000000000, 2000000000};
    EXPECT_EQ(SideOfLine(far1, far2, Vertex{2000000000, 1999999999}), -1);
    EXPECT_EQ(SideOfLine(far1, far2, Vertex{1999999999, 2000000000}), 1);
}

TEST_F(Movement, WalkingAtAWallStopsAtExactlySixteen)
{
    Place(100, 180, 90); // 20 below the north wall at y = 200
    for (int step = 0; step < 3; step++) {
        Frame({ScanUp});
        EXPECT_EQ(ViewState.y, 184.0f) << step;
        EXPECT_EQ(ViewState.x, 100.0f) << step;
        EXPECT_EQ(ViewState.sector, 0);
    }
}

TEST_F(Movement, MovingAlongAWallAtSixteenIsNotCorrected)
{
    Place(100, 184, 0);
    Frame({ScanUp});
    EXPECT_EQ(ViewState.x, 109.0f);
    EXPECT_EQ(ViewState.y, 184.0f);
}

// Room A's north wall ends at the corner (200, 200), where the portal meets it. Past the
// corner, within 16 units along the wall, it is still the nearest candidate and pushes the
// player back into room B's lower part; further along it no longer counts.
TEST_F(Movement, AWallReachesSixteenUnitsPastItsEnd)
{
    const struct {
        int distance;
        float x, y; // where the move ends
    } cases[] = {
        {20, 206.0f, 184.0f},     // t = 1.03 < 1 + 16/200: pushed to y = 184
        {50, 221.0f, 233.30127f}, // t = 1.105: out of reach, and of the portal's too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Place(196, 190, 0);
        MovePlayer(c.distance, 60);
        EXPECT_NEAR(ViewState.x, c.x, 1e-3);
        EXPECT_NEAR(ViewState.y, c.y, 1e-3);
        EXPECT_EQ(ViewState.sector, 1);
        EXPECT_EQ(ViewState.eyeZ, 150.0f);
    }
}

TEST_F(Movement, CornerMoveBeyondTheSecondWallIsRefused)
{
    // Ends at (-5.07, 209.88): north wall nearer (d = -9.88), slid to y = 184, but still
    // beyond the west wall.
    Place(20, 180, 0);
    MovePlayer(39, 130);
    EXPECT_EQ(ViewState.x, 20.0f);
    EXPECT_EQ(ViewState.y, 180.0f);
    EXPECT_EQ(ViewState.sector, 0);
    // The same slide with the end point still inside is taken: y held at 184.
    MovePlayer(30, 120);
    EXPECT_NEAR(ViewState.x, 5.0f, 1e-3);
    EXPECT_EQ(ViewState.y, 184.0f);
}

TEST_F(Movement, CrossingAPortalLiftsTheEyeAtOnce)
{
    Place(195, 100, 0);
    EXPECT_EQ(ViewState.eyeZ, 50.0f);
    Frame({ScanUp});
    EXPECT_EQ(ViewState.x, 204.0f);
    EXPECT_EQ(ViewState.sector, 1);
    EXPECT_EQ(ViewState.eyeZ, 150.0f);
    // A move ending on the portal line lies in no sector and is dropped.
    Place(191, 100, 0);
    Frame({ScanUp});
    EXPECT_EQ(ViewState.x, 191.0f);
    EXPECT_EQ(ViewState.sector, 0);
}

TEST_F(Movement, StrafingMovesAtRightAnglesWithoutTurning)
{
    const struct {
        int yaw;
        uint8_t key;
        int angle; // the direction the move must take
    } cases[] = {{30, ScanRight, 300}, {300, ScanLeft, 30}, {0, ScanLeft, 90}, {0, ScanRight, 270}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        Place(100, 100, c.yaw);
        Frame({ScanAlt, c.key});
        EXPECT_EQ(ViewState.yaw, c.yaw);
        EXPECT_EQ(ViewState.x,
                  static_cast<float>(100.0 + static_cast<float>(4.0 * CosTable[c.angle])));
        EXPECT_EQ(ViewState.y,
                  static_cast<float>(100.0 + static_cast<float>(4.0 * SinTable[c.angle])));
    }
}

TEST_F(Movement, StrafeThenWalkInOneFrame)
{
    Place(100, 100, 0);
    Frame({ScanAlt, ScanLeft, ScanUp});
    EXPECT_EQ(ViewState.x, 109.0f);
    EXPECT_EQ(ViewState.y, 104.0f);
}

TEST_F(Movement, TurningWrapsAndOppositeKeysCancel)
{
    const struct {
        int yaw;
        uint8_t key1, key2; // scan code 0 is no key
        int after;
    } cases[] = {
        {358, ScanLeft, 0, 1},
        {1, ScanRight, 0, 358},
        {100, ScanLeft, ScanRight, 100},
        {0, ScanRight, 0, 357},
    };
    for (const auto& c : cases) {
        Place(100, 100, c.yaw);
        Frame({c.key1, c.key2});
        EXPECT_EQ(ViewState.yaw, c.after) << c.yaw;
        EXPECT_EQ(ViewState.x, 100.0f);
    }
    Place(100, 100, 45);
    Frame({ScanAlt, ScanLeft, ScanRight});
    EXPECT_EQ(ViewState.yaw, 45);
    EXPECT_EQ(ViewState.x, 100.0f);
    EXPECT_EQ(ViewState.y, 100.0f);
}

TEST_F(Movement, WalkingUsesTheYawJustTurnedAndBackwardReverses)
{
    Place(100, 100, 87);
    Frame({ScanLeft, ScanUp});
    EXPECT_EQ(ViewState.yaw, 90);
    EXPECT_EQ(ViewState.y, 109.0f);
    Frame({ScanDown});
    EXPECT_EQ(ViewState.y, 100.0f);
}

TEST_F(Movement, PitchStopsAtItsLimitsAndEndLevelsIt)
{
    ViewState.pitch = 0;
    for (int i = 1; i <= 40; i++) {
        Frame({ScanZ});
        ASSERT_EQ(ViewState.pitch, i < 30 ? 3 * i : 90) << i;
    }
    Frame({ScanEnd});
    EXPECT_EQ(ViewState.pitch, 0);
    for (int i = 1; i <= 40; i++) {
        Frame({ScanA});
        ASSERT_EQ(ViewState.pitch, i < 30 ? 360 - 3 * i : 270) << i;
    }
    Frame({ScanZ});
    EXPECT_EQ(ViewState.pitch, 273);
    Frame({ScanEnd, ScanA}); // End comes last in the step
    EXPECT_EQ(ViewState.pitch, 0);
}

TEST_F(Movement, EscRequestsQuitAndTheMoveStillHappens)
{
    Place(100, 100, 0);
    Frame({ScanEsc, ScanUp});
    EXPECT_EQ(QuitRequested, 1);
    EXPECT_EQ(ViewState.x, 109.0f);
}

TEST_F(Movement, AnglesOutsideTheTablesAreTakenModulo360)
{
    const struct {
        int distance, angle, same;
    } cases[] = {{9, 1000, 280}, {9, -700, 20}, {-9, 719, 179},
                 {9, 719, 359},  {9, -360, 0},  {-9, 2147483647, 307}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        Place(100, 100, 0);
        MovePlayer(c.distance, c.angle);
        float x = ViewState.x, y = ViewState.y;
        Place(100, 100, 0);
        MovePlayer(9, c.same);
        EXPECT_EQ(x, ViewState.x);
        EXPECT_EQ(y, ViewState.y);
    }
}

TEST_F(Movement, ZeroLengthLinedefIsPassedOver)
{
    // Room A with a degenerate linedef at the corner (0, 200) in its run.
    BuildWorld({{0, 0}, {0, 200}, {200, 200}, {200, 0}, {400, 200}, {400, 0}},
               {{0, 1, -1},
                {1, 1, -1},
                {1, 2, -1},
                {2, 3, 5},
                {3, 0, -1},
                {3, 2, 3},
                {2, 4, -1},
                {4, 5, -1},
                {5, 3, -1}},
               {{0, 4, 0}, {5, 8, 100}});
    ViewState.x = 195;
    ViewState.y = 100;
    ViewState.sector = 0;
    MovePlayer(9, 0);
    EXPECT_EQ(ViewState.x, 204.0f);
    EXPECT_EQ(ViewState.sector, 1);
    // Back towards the degenerate room: nothing holds its points, so the move is dropped.
    MovePlayer(9, 180);
    EXPECT_EQ(ViewState.x, 204.0f);
}

TEST_F(Movement, EmptyWorldRefusesEveryMove)
{
    FreeMap();
    ViewState.x = 5;
    ViewState.sector = -1;
    EXPECT_EQ(LocateSector(5, 5), -1);
    MovePlayer(9, 0);
    EXPECT_EQ(ViewState.x, 5.0f);
}

} // namespace

// Mouse look: whole degrees with the fraction carried, the keys' pitch limits, inversion.
TEST(MouseLook, TurnsAndTiltsInWholeDegreesWithinTheLimits)
{
    struct Case {
        const char* name;
        int yaw, pitch, sensitivity, invert;
        std::vector<std::pair<int, int>> motion; // one (dx, dy) per frame
        int yawAfter, pitchAfter;
    };
    const Case cases[] = {
        {"right turns right", 90, 0, 100, 0, {{30, 0}}, 87, 0},
        {"left through north", 359, 0, 100, 0, {{-25, 0}}, 1, 0}, // 2.5 degrees, 0.5 carried
        {"fractions carry", 90, 0, 100, 0, {{5, 0}, {5, 0}, {5, 0}}, 89, 0},
        {"back and forth cancels", 90, 0, 100, 0, {{7, 0}, {-7, 0}}, 90, 0},
        {"down looks down", 0, 0, 100, 0, {{0, 40}}, 0, 4},
        {"up looks up", 0, 0, 100, 0, {{0, -40}}, 0, 356},
        {"held at straight down", 0, 80, 100, 0, {{0, 500}}, 0, 90},
        {"held at straight up", 0, 280, 100, 0, {{0, -500}}, 0, 270},
        {"a huge swing stops at the limit", 0, 0, 100000, 0, {{0, 2147483647}}, 0, 90},
        {"inverted", 0, 0, 100, 1, {{0, 40}}, 0, 356},
        {"sensitivity", 90, 0, 1000, 0, {{3, 0}}, 87, 0},
        {"a full turn and more", 90, 0, 100, 0, {{3600 + 450, 0}}, 45, 0},
    };
    BuildTrigTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMouseLook();
        ViewState.yaw = c.yaw;
        ViewState.pitch = c.pitch;
        MouseSensitivity = c.sensitivity;
        MouseInvert = c.invert;
        for (auto [dx, dy] : c.motion)
            ApplyMouseLook(dx, dy);
        EXPECT_EQ(ViewState.yaw, c.yawAfter);
        EXPECT_EQ(ViewState.pitch, c.pitchAfter);
    }
    ResetDisplayOptions();
}
