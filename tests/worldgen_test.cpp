// The world generator's worlds are sound maps: chains, grids and polygon rooms written as map
// text pass every check of vorn-mapcheck (closed clockwise convex loops, symmetric partners
// on the same edge, the start inside a sector), so the soak and the tests load what they mean.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_fixtures.h"
#include "support/tool_run.h"
#include "support/world_fixtures.h"
#include "worldgen.h"

namespace
{

const std::string MapCheck = VORN_BINARY_DIR "/tools/vorn-mapcheck/vorn-mapcheck";

// Two polygon rooms joined along one side, the second made of its corners by GenAddRoom and
// paired by GenLinkPortals, as the soak builds its 64-linedef room.
GenWorld TwoPolygonRooms(int sides, GenRounding rounding)
{
    GenWorld world;
    const std::vector<GenPoint> p = GenRegularPolygon(sides, 2000, 0, rounding);
    GenAddRoom(world, p, {0, 300, 0, 1, 2});
    GenAddRoom(world, {p[1], p[0], {p[0].x + 300, p[0].y + 300}, {p[1].x + 300, p[1].y + 300}},
               {40, 200, 2, 0, 1});
    GenLinkPortals(world);
    return world;
}

TEST(WorldGen, GeneratedWorldsPassTheMapChecker)
{
    struct Case {
        const char* name;
        GenWorld world;
        float x, y;  // a start inside
        int portals; // linedefs with a partner
    };
    const GenRoomStyle plain = {0, 128, 0, 1, 2};
    std::vector<Case> cases = {
        {"one-room chain", GenChainWorld(1, 24, 256, plain), 12, 128, 0},
        {"long thin chain", GenChainWorld(200, 4, 100, plain), 2, 50, 2 * 199},
        {"one-room grid", GenGridWorld(1, 256, 0, 0, plain), 128, 128, 0},
        {"grid off the origin", GenGridWorld(3, 256, -384, -384, plain), -256, -256, 2 * 12},
        {"7 x 7 grid", GenGridWorld(7, 256, 0, 0, plain), 128, 128, 2 * 84},
        {"64-gon, truncated", TwoPolygonRooms(64, GenRoundTowardZero), 0, 0, 2},
        {"64-gon, rounded", TwoPolygonRooms(64, GenRoundNearest), 0, 0, 2},
    };
    MapFolder folder = EnterMapFolder();
    for (int number = 1; number <= 3; number++)
        ASSERT_EQ(WriteTexture(number, 256, 128), 1);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        int portals = 0;
        for (const GenLine& line : c.world.lines)
            portals += line.partner != -1;
        EXPECT_EQ(portals, c.portals);
        c.world.textureFiles = {1, 2, 3};
        c.world.startX = c.x;
        c.world.startY = c.y;
        WriteTextFile("map.map", GenMapText(c.world));
        ToolRun run = RunTool(MapCheck, "map.map");
        // No fault; a start that walks into a portal line may be warned about, since these
        // worlds are made for drawing and soaking, not for the first walk.
        EXPECT_EQ(run.status, 0) << run.output;
        std::string rest = run.output;
        while (rest.rfind("warning: ", 0) == 0)
            rest.erase(0, rest.find('\n') + 1);
        EXPECT_EQ(rest, "ok\n") << run.output;
    }
    LeaveMapFolder(folder);
}

// The map text lists what the record holds, in the engine's order.
TEST(WorldGen, MapTextOfASquareRoom)
{
    GenWorld world;
    GenAddRoom(world, GenRectangle(0, 0, 100, 100), {0, 128, 0, 0, 0});
    world.textureFiles = {1};
    world.startX = 50;
    world.startY = 50.5f;
    world.startYaw = 90;
    EXPECT_EQ(GenMapText(world),
              ReplaceOnce(SquareMapText(), "player_pos 50 50 90", "player_pos 50 50.5 90"));
}

} // namespace
