// Collision as a whole: no move passes through a solid wall, whichever wall the slide
// corrected. A wedge whose narrow end pushes the player off one wall and through the other,
// and random wedges and stars walked with random keys, every change of sector checked to
// have gone through a portal.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "render/camera.h"
#include "support/tool_run.h"
#include "support/world_fixtures.h"
#include "world/movement.h"

namespace
{

const std::string MapCheck = VORN_BINARY_DIR "/tools/vorn-mapcheck/vorn-mapcheck";

const GenRoomStyle Style = {0, 128, 0, 0, 0};

// The wedge: apex at the origin, its upper wall running 20 degrees up to (940, 342), its
// lower wall along the x axis to (1000, 0). Beyond the upper wall, 1 unit away and parallel
// to it (340 y - 342 x = 1000 on its near side), a sealed room with no portal.
GenWorld WedgeWorld()
{
    GenWorld world;
    GenAddRoom(world, {{0, 0}, {940, 342}, {1000, 0}}, Style);
    GenAddRoom(world, {{1080, 394}, {-330, -119}, {-501, 351}, {909, 864}}, Style);
    GenLinkPortals(world);
    world.textureFiles = {1};
    world.startX = 600;
    world.startY = 100;
    world.startYaw = 90;
    return world;
}

void ReleaseKeys()
{
    for (int i = 0; i < 256; i++)
        KeyState[i] = 0;
}

class Collision : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        BuildTrigTables();
        ReleaseKeys();
    }
    void TearDown() override
    {
        ReleaseKeys();
        FreeMap();
    }
};

TEST_F(Collision, TheWedgeIsAValidMap)
{
    MapFolder folder = EnterMapFolder();
    WriteMapText("wedge.map", GenMapText(WedgeWorld()));
    ASSERT_EQ(WriteTexture(1, 256, 128), 1);
    ToolRun run = RunTool(MapCheck, "wedge.map");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(LoadMap("wedge.map"), 1);
    LeaveMapFolder(folder);
}

// Walking into the point slides along one wall until the other is the nearer; pushed off
// that one, the player ended beyond the upper wall, in the sealed room (from yaw 141, 150,
// 168, 171, 174, 180, 192 and 213 of these).
TEST_F(Collision, HoldingUpIntoTheWedgesPointNeverEntersTheSealedRoom)
{
    ASSERT_EQ(FillWorldMap(WedgeWorld()), 1);
    int reached = 0;
    for (int yaw = 0; yaw < 360; yaw += 3) {
        ASSERT_EQ(PlaceViewer(600, 100, yaw, 0), 1);
        KeyState[ScanUp] = 1;
        for (int frame = 0; frame < 300; frame++) {
            HandleMovementKeys();
            if (ViewState.sector != 0) {
                reached++;
                break;
            }
        }
    }
    EXPECT_EQ(reached, 0);
}

// A room behind the solid linedef a to b (its inside on the right), its near side the
// linedef moved out along its outer normal by about gap units, so it never overlaps the
// sector of the linedef; it has no portal. Its near side runs a quarter of the linedef
// beyond each end when the linedef's extent divides by 4.
void AddSealedRoomBeyond(GenWorld& world, GenPoint a, GenPoint b, int gap, int depth)
{
    const double ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
    GenPoint v{static_cast<int>(std::lround(-ey / len * gap)),
               static_cast<int>(std::lround(ex / len * gap))};
    if (ex * v.y - ey * v.x <= 0)
        v = {static_cast<int>(std::lround(-ey / len * (gap + 1))),
             static_cast<int>(std::lround(ex / len * (gap + 1)))};
    GenPoint w{static_cast<int>(std::lround(-ey / len * depth)),
               static_cast<int>(std::lround(ex / len * depth))};
    GenPoint reach{0, 0};
    if ((b.x - a.x) % 4 == 0 && (b.y - a.y) % 4 == 0)
        reach = {(b.x - a.x) / 4, (b.y - a.y) / 4};
    GenPoint a1{a.x + v.x - reach.x, a.y + v.y - reach.y};
    GenPoint b1{b.x + v.x + reach.x, b.y + v.y + reach.y};
    GenAddRoom(world, {b1, a1, {a1.x + w.x, a1.y + w.y}, {b1.x + w.x, b1.y + w.y}}, Style);
}

// A wedge of the given angle and length with its apex at the origin, and sealed rooms
// behind both of its long walls.
GenWorld RandomWedge(std::mt19937& random)
{
    GenWorld world;
    const double angle =
        std::uniform_real_distribution<double>(8, 60)(random) * 3.14159265358979 / 180;
    const int length = std::uniform_int_distribution<int>(100, 900)(random) * 4;
    GenPoint o{0, 0};
    GenPoint b{static_cast<int>(std::lround(length * std::cos(angle) / 4)) * 4,
               static_cast<int>(std::lround(length * std::sin(angle) / 4)) * 4};
    GenPoint c{length, 0};
    GenAddRoom(world, {o, b, c}, Style);
    const int gap = std::uniform_int_distribution<int>(1, 3)(random);
    AddSealedRoomBeyond(world, o, b, gap, 300);
    AddSealedRoomBeyond(world, c, o, gap, 300);
    GenLinkPortals(world);
    return world;
}

// A star of n narrow triangles round the origin, each joined to the next by a portal, with
// sealed rooms behind some of its outer walls; the first n sectors are the star's.
GenWorld RandomStar(std::mt19937& random, int* rooms)
{
    GenWorld world;
    const int n = std::uniform_int_distribution<int>(3, 24)(random);
    const int radius = std::uniform_int_distribution<int>(60, 3000)(random);
    const double phase = std::uniform_real_distribution<double>(0, 1)(random);
    std::vector<GenPoint> rim = GenRegularPolygon(n, radius, phase, GenRoundNearest);
    for (int k = 0; k < n; k++)
        GenAddRoom(world, {{0, 0}, rim[k], rim[(k + 1) % n]}, Style);
    for (int k = 0; k < n; k++)
        if (random() % 2)
            AddSealedRoomBeyond(world, rim[k], rim[(k + 1) % n], 1, 200);
    GenLinkPortals(world);
    *rooms = n;
    return world;
}

// Twice the signed area of abc, in long double: negative when c lies right of a to b.
long double Turn(long double ax, long double ay, long double bx, long double by, long double cx,
                 long double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether the step pq and the linedef meet, ends included; strict: they cross at an inner
// point of each.
int Meets(const LineDef& l, float px, float py, float qx, float qy, int strict)
{
    const Vertex& a = WorldMap.vertices[l.startVertex];
    const Vertex& b = WorldMap.vertices[l.endVertex];
    long double sp = Turn(a.x, a.y, b.x, b.y, px, py), sq = Turn(a.x, a.y, b.x, b.y, qx, qy);
    long double sa = Turn(px, py, qx, qy, a.x, a.y), sb = Turn(px, py, qx, qy, b.x, b.y);
    if (strict)
        return sp * sq < 0 && sa * sb < 0;
    return sp * sq <= 0 && sa * sb <= 0;
}

// The step from p to q left sector from through one of its portals, entered sector to
// through one of its own, and passed through no solid linedef anywhere.
::testing::AssertionResult CrossedByPortals(int from, int to, float px, float py, float qx,
                                            float qy)
{
    int left = 0, entered = 0;
    const Sector& f = WorldMap.sectors[from];
    for (int l = f.firstLine; l <= f.lastLine; l++)
        left += IsPortal(WorldMap.lineDefs[l]) && Meets(WorldMap.lineDefs[l], px, py, qx, qy, 0);
    const Sector& t = WorldMap.sectors[to];
    for (int l = t.firstLine; l <= t.lastLine; l++)
        entered += IsPortal(WorldMap.lineDefs[l]) && Meets(WorldMap.lineDefs[l], px, py, qx, qy, 0);
    for (int l = 0; l < WorldMap.lineDefCount; l++)
        if (!IsPortal(WorldMap.lineDefs[l]) && Meets(WorldMap.lineDefs[l], px, py, qx, qy, 1))
            return ::testing::AssertionFailure() << "through solid linedef " << l;
    if (!left || !entered)
        return ::testing::AssertionFailure() << "no portal of " << (left ? to : from) << " met";
    return ::testing::AssertionSuccess();
}

// Many players in random wedges and stars, each frame's keys one move at most (a turn and a
// walk, or a strafe), held for a few frames at a time.
TEST_F(Collision, EveryChangeOfSectorGoesThroughAPortal)
{
    std::mt19937 random(20261224);
    int changes = 0, moves = 0;
    for (int w = 0; w < 60; w++) {
        int rooms = 1;
        GenWorld world = w % 2 ? RandomStar(random, &rooms) : RandomWedge(random);
        FreeMap();
        ASSERT_EQ(FillWorldMap(world), 1);
        for (int player = 0; player < 12; player++) {
            const int start = static_cast<int>(random() % rooms);
            std::vector<GenPoint> corners = GenSectorCorners(world, start);
            double cx = 0, cy = 0;
            for (const GenPoint& c : corners) {
                cx += c.x;
                cy += c.y;
            }
            cx /= corners.size();
            cy /= corners.size();
            if (!PlaceViewer(static_cast<float>(cx), static_cast<float>(cy),
                             static_cast<int>(random() % 360), 0))
                continue;
            int held = 0;
            for (int frame = 0; frame < 400; frame++) {
                if (held-- <= 0) {
                    ReleaseKeys();
                    held = static_cast<int>(random() % 12);
                    if (random() % 3 == 0) {
                        KeyState[ScanAlt] = 1;
                        KeyState[random() % 2 ? ScanLeft : ScanRight] = 1;
                    } else {
                        const uint8_t turn[] = {0, ScanLeft, ScanRight};
                        const uint8_t walk[] = {0, ScanUp, ScanUp, ScanDown};
                        if (uint8_t k = turn[random() % 3])
                            KeyState[k] = 1;
                        if (uint8_t k = walk[random() % 4])
                            KeyState[k] = 1;
                    }
                }
                const float px = ViewState.x, py = ViewState.y;
                const int before = ViewState.sector;
                HandleMovementKeys();
                moves += px != ViewState.x || py != ViewState.y;
                ASSERT_LT(ViewState.sector, rooms) << "in a sealed room";
                if (ViewState.sector == before)
                    continue;
                changes++;
                ASSERT_TRUE(
                    CrossedByPortals(before, ViewState.sector, px, py, ViewState.x, ViewState.y))
                    << "world " << w << " player " << player << " frame " << frame;
            }
        }
    }
    // The walks did move, and crossed many portals.
    EXPECT_GT(moves, 100000);
    EXPECT_GT(changes, 1000);
}

} // namespace
