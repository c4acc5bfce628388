// The map checker against a table of maps broken in one way each: every fault must be
// reported on the line that holds it, and sound maps, the demo world included, pass; the
// walk from the start warns where the engine's own walk stops dead on a portal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fifo_feed.h"
#include "support/program_fixtures.h"
#include "support/tool_run.h"
#include "support/world_fixtures.h"
#include "world/map.h"
#include "world/map_text.h"
#include "world/movement.h"
#include "world/view.h"

namespace
{

const std::string MapCheck = VORN_BINARY_DIR "/tools/vorn-mapcheck/vorn-mapcheck";
const std::string MapBuild = VORN_BINARY_DIR "/tools/vorn-mapbuild/vorn-mapbuild";

// Two rooms joined by a portal: A the square 0..100, B east of it, lower ceiling, higher
// floor. Line numbers are those of the file; each case below names the line it breaks.
const char* const GoodMap = "max_vertices 6\n"          // 1
                            "max_linedefs 8\n"          // 2
                            "max_sectors 2\n"           // 3
                            "max_textures 2\n"          // 4
                            "scale_factor 1\n"          // 5
                            "player_pos 50 50 90\n"     // 6
                            "vertex 0 0 0\n"            // 7
                            "vertex 1 0 100\n"          // 8
                            "vertex 2 100 100\n"        // 9
                            "vertex 3 100 0\n"          // 10
                            "vertex 4 200 100\n"        // 11
                            "vertex 5 200 0\n"          // 12
                            "linedef 0 0 1 -1 0\n"      // 13 A west
                            "linedef 1 1 2 -1 0\n"      // 14 A north
                            "linedef 2 2 3 4 0\n"       // 15 A east, the portal into B
                            "linedef 3 3 0 -1 0\n"      // 16 A south
                            "linedef 4 3 2 2 1\n"       // 17 B west, the portal back
                            "linedef 5 2 4 -1 1\n"      // 18
                            "linedef 6 4 5 -1 1\n"      // 19
                            "linedef 7 5 3 -1 1\n"      // 20
                            "sector 0 0 3 0 128 0 0\n"  // 21
                            "sector 1 4 7 16 120 1 1\n" // 22
                            "texture 0 1\n"             // 23
                            "texture 1 2\n";            // 24

struct BrokenMap {
    const char* what;
    std::string text;
    int line;             // the line the fault must be reported on
    const char* fragment; // part of its message
    int width2 = 256;     // size of 2.pcx; 0 leaves it out
    int height2 = 128;
};

std::string Swap(const std::string& from, const std::string& to)
{
    return ReplaceOnce(GoodMap, from, to);
}

class MapCheckTest : public ::testing::Test
{
  protected:
    void SetUp() override { folder = EnterMapFolder(); }
    void TearDown() override { LeaveMapFolder(folder); }
    MapFolder folder;
};

TEST_F(MapCheckTest, SoundMapPasses)
{
    WriteTextFile("map.map", GoodMap);
    ASSERT_EQ(WriteTexture(1, 256, 128), 1);
    ASSERT_EQ(WriteTexture(2, 256, 256), 1);
    ToolRun run = RunTool(MapCheck, "map.map");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "ok\n");
}

TEST_F(MapCheckTest, ReportsEachFaultOnItsLine)
{
    // Room A turned round, its portal made solid on both sides: turned, the portal would run
    // the same way as its partner, which the reader refuses before any loop is looked at.
    std::string ccw = ReplaceOnce(
        ReplaceOnce(
            GoodMap,
            "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 3 4 0\nlinedef 3 3 0 -1 0\n",
            "linedef 0 1 0 -1 0\nlinedef 1 0 3 -1 0\nlinedef 2 3 2 -1 0\nlinedef 3 2 1 -1 0\n"),
        "linedef 4 3 2 2 1", "linedef 4 3 2 -1 1");
    std::string polygon = PolygonMapText(65);
    int polygonSectorLine =
        1 + int(std::count(polygon.begin(), polygon.begin() + polygon.find("sector "), '\n'));
    std::vector<BrokenMap> cases = {
        {"open loop", Swap("linedef 1 1 2 -1 0", "linedef 1 1 4 -1 0"), 14, "open"},
        {"counter-clockwise loop", ccw, 21, "counter-clockwise"},
        {"non-convex", Swap("vertex 1 0 100", "vertex 1 60 40"), 13, "not convex"},
        {"asymmetric partner", Swap("linedef 4 3 2 2 1", "linedef 4 3 2 -1 1"), 15,
         "whose partner is -1"},
        {"partner on another edge",
         ReplaceOnce(Swap("linedef 2 2 3 4 0", "linedef 2 2 3 5 0"), "linedef 5 2 4 -1 1",
                     "linedef 5 2 4 2 1"),
         15, "not the same edge"},
        {"partner in the same sector", Swap("linedef 2 2 3 4 0", "linedef 2 2 3 0 0"), 15,
         "both lie in sector 0"},
        {"vertex index out of range", Swap("linedef 1 1 2 -1 0", "linedef 1 1 9 -1 0"), 14,
         "vertex 9"},
        {"partner index out of range", Swap("linedef 2 2 3 4 0", "linedef 2 2 3 8 0"), 15,
         "partner 8"},
        {"wall texture out of range", Swap("linedef 6 4 5 -1 1", "linedef 6 4 5 -1 2"), 19,
         "texture slot 2"},
        {"ceiling texture out of range", Swap("sector 1 4 7 16 120 1 1", "sector 1 4 7 16 120 1 2"),
         22, "ceiling texture slot 2"},
        {"run out of range", Swap("sector 1 4 7 16 120 1 1", "sector 1 4 8 16 120 1 1"), 22,
         "outside 0..7"},
        {"65 linedefs", polygon, polygonSectorLine, "65 linedefs"},
        {"linedef in no run", Swap("sector 0 0 3 0 128 0 0", "sector 0 0 2 0 128 0 0"), 16,
         "no sector's run"},
        {"start outside", Swap("player_pos 50 50 90", "player_pos 500 50 90"), 6,
         "inside no sector"},
        {"start on the portal line", Swap("player_pos 50 50 90", "player_pos 100 50 90"), 6,
         "inside no sector"},
        {"start yaw", Swap("player_pos 50 50 90", "player_pos 50 50 360"), 6, "0..359"},
        {"zero-length linedef", Swap("vertex 4 200 100", "vertex 4 100 100"), 18, "no length"},
        {"ceiling below floor", Swap("sector 1 4 7 16 120 1 1", "sector 1 4 7 130 120 1 1"), 22,
         "below its floor"},
        {"missing texture file", GoodMap, 24, "is missing", 0, 0},
        {"texture 255 wide", GoodMap, 24, "255 pixels wide", 255, 128},
        {"texture of 100 rows", GoodMap, 24, "100 rows", 256, 100},
        {"keys out of order",
         Swap("max_vertices 6\nmax_linedefs 8\n", "max_linedefs 8\nmax_vertices 6\n"), 1,
         "expected 'max_vertices'"},
        {"one vertex line too many", Swap("vertex 5 200 0\n", "vertex 5 200 0\nvertex 6 300 0\n"),
         13, "one vertex line more"},
        {"a sector line short", Swap("sector 1 4 7 16 120 1 1\n", ""), 22,
         "after 1 of 2 sector lines"},
        {"missing number", Swap("vertex 3 100 0", "vertex 3 100"), 10, "needs 3 numbers"},
        {"misspelt key", Swap("texture 1 2", "Texture 1 2"), 24, "found 'Texture'"},
        {"zero textures", Swap("max_textures 2", "max_textures 0"), 4, "fewer than 1"},
        {"comment lines count", "// a note\n\n" + Swap("linedef 1 1 2 -1 0", "linedef 1 1 4 -1 0"),
         16, "open"},
        {"line over 254 characters",
         Swap("vertex 2 100 100", "vertex 2 100 100 //" + std::string(250, 'x')), 9, "at most 254"},
    };
    for (const BrokenMap& c : cases) {
        std::remove("2.pcx");
        WriteTextFile("map.map", c.text);
        ASSERT_EQ(WriteTexture(1, 256, 128), 1);
        if (c.width2 > 0) {
            ASSERT_EQ(WriteTexture(2, c.width2, c.height2), 1);
        }
        ToolRun run = RunTool(MapCheck, "map.map");
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
        // The fault's own line: "LINE: message" with the fragment in the message.
        std::istringstream lines(run.output);
        std::string line;
        int found = 0;
        std::string prefix = std::to_string(c.line) + ": ";
        while (std::getline(lines, line))
            found |= line.compare(0, prefix.size(), prefix) == 0 &&
                     line.find(c.fragment) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": expected \"" << prefix << "...\" with \"" << c.fragment
                           << "\" in\n"
                           << run.output;
    }
}

TEST_F(MapCheckTest, ReadsTexturesFromTheMapsFolderOrTheDataFolder)
{
    std::filesystem::create_directory("maps");
    std::filesystem::create_directory("textures");
    WriteTextFile("maps/map.map", GoodMap);
    ToolRun run = RunTool(MapCheck, "maps/map.map");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("23: texture file maps/1.pcx is missing"), std::string::npos)
        << run.output;
    ASSERT_EQ(WriteTexture(1, 256, 128), 1);
    ASSERT_EQ(WriteTexture(2, 256, 128), 1);
    std::filesystem::rename("1.pcx", "textures/1.pcx");
    std::filesystem::rename("2.pcx", "textures/2.pcx");
    run = RunTool(MapCheck, "maps/map.map --data textures");
    EXPECT_EQ(run.status, 0) << run.output;
}

// One sector whose corners lie near the corners of the int32 plane: its edges span 2^32, so
// its cross products and its area need 66 bits and more. Wrapped in 64 bits they turn the
// sound square counter-clockwise and lose its start; each loop must get its true verdict.
std::string HugeSectorMap(const std::vector<std::pair<long long, long long>>& corners)
{
    std::string text = "max_vertices " + std::to_string(corners.size()) + "\nmax_linedefs " +
                       std::to_string(corners.size()) +
                       "\nmax_sectors 1\nmax_textures 1\nscale_factor 1\nplayer_pos 0 -1000 90\n";
    for (size_t v = 0; v < corners.size(); ++v)
        text += "vertex " + std::to_string(v) + " " + std::to_string(corners[v].first) + " " +
                std::to_string(corners[v].second) + "\n";
    for (size_t l = 0; l < corners.size(); ++l)
        text += "linedef " + std::to_string(l) + " " + std::to_string(l) + " " +
                std::to_string((l + 1) % corners.size()) + " -1 0\n";
    text += "sector 0 0 " + std::to_string(corners.size() - 1) + " 0 128 0 0\ntexture 0 1\n";
    return text;
}

TEST_F(MapCheckTest, JudgesLoopsNearTheInt32LimitsExactly)
{
    const long long m = 2147483647;
    const long long n = -2147483648LL;
    struct HugeCase {
        const char* what;
        std::vector<std::pair<long long, long long>> corners;
        const char* output; // all the checker prints
    };
    const std::vector<HugeCase> cases = {
        {"sound square", {{-m, -m}, {-m, m}, {m, m}, {m, -m}}, "ok\n"},
        {"sound square to the int32 minimum", {{n, n}, {n, m}, {m, m}, {m, n}}, "ok\n"},
        {"sound triangle", {{n, n}, {0, m}, {m, n}}, "ok\n"},
        {"counter-clockwise square",
         {{-m, -m}, {m, -m}, {m, m}, {-m, m}},
         "6: start (0, -1000) lies strictly inside no sector\n"
         "15: sector 0 runs counter-clockwise: its inside lies on the left of its linedefs\n"},
        {"dented pentagon",
         {{-m, -m}, {-m, m}, {0, 1000}, {m, m}, {m, -m}},
         "6: start (0, -1000) lies strictly inside no sector\n"
         "13: sector 0 is not convex: vertex 3 (2147483647, 2147483647) lies outside linedef 1\n"},
    };
    ASSERT_EQ(WriteTexture(1, 256, 128), 1);
    for (const HugeCase& c : cases) {
        WriteTextFile("map.map", HugeSectorMap(c.corners));
        ToolRun run = RunTool(MapCheck, "map.map");
        EXPECT_EQ(run.output, c.output) << c.what;
        EXPECT_EQ(run.status, std::string(c.output) == "ok\n" ? 0 : 1) << c.what;
    }
}

// Holding Up from a start 8 x 9 units before the portal between the two rooms lands the
// eighth step exactly on its line, in neither room: the engine refuses that step and every
// one after it. The checker says so in a warning, which leaves the verdict as it was.
struct WalkCase {
    const char* what;
    std::string text;
    std::string output; // all the checker prints
    int status;
    int texture2 = 1; // 0 leaves 2.pcx out
};

TEST_F(MapCheckTest, WarnsWhenTheWalkFromTheStartStopsOnAPortal)
{
    const std::string start = "player_pos 50 50 90";
    const std::string eastward =
        "warning: walking straight ahead from the start (28, 50) stops at (100, 50) on the "
        "portal between sectors 0 and 1 (linedef 2)\n";
    const std::vector<WalkCase> cases = {
        {"eastward, 72 before the portal", Swap(start, "player_pos 28 50 0"), eastward + "ok\n", 0},
        {"eastward, 73 before: the steps pass the line", Swap(start, "player_pos 27 50 0"), "ok\n",
         0},
        {"westward from the second room", Swap(start, "player_pos 172 50 180"),
         "warning: walking straight ahead from the start (172, 50) stops at (100, 50) on the "
         "portal between sectors 1 and 0 (linedef 4)\n"
         "ok\n",
         0},
        {"north into a solid wall", GoodMap, "ok\n", 0},
        {"scaled: the start and the stop in map units",
         ReplaceOnce(Swap(start, "player_pos 64 25 0"), "scale_factor 1", "scale_factor 2"),
         "warning: walking straight ahead from the start (128, 50) stops at (200, 50) on the "
         "portal between sectors 0 and 1 (linedef 2)\n"
         "ok\n",
         0},
        {"a texture fault: the warning follows the faults", Swap(start, "player_pos 28 50 0"),
         "24: texture file ./2.pcx is missing\n" + eastward, 1, 0},
        {"a broken loop: no walk over it",
         ReplaceOnce(Swap(start, "player_pos 28 50 0"), "linedef 1 1 2 -1 0", "linedef 1 1 4 -1 0"),
         "", 1},
    };
    for (const WalkCase& c : cases) {
        std::remove("2.pcx");
        WriteTextFile("map.map", c.text);
        ASSERT_EQ(WriteTexture(1, 256, 128), 1);
        if (c.texture2) {
            ASSERT_EQ(WriteTexture(2, 256, 128), 1);
        }
        ToolRun run = RunTool(MapCheck, "map.map");
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output;
        if (c.output.empty()) {
            EXPECT_EQ(run.output.find("warning"), std::string::npos) << c.what << "\n"
                                                                     << run.output;
        } else {
            EXPECT_EQ(run.output, c.output) << c.what;
        }
    }
}

// The warning's point is where the engine itself, loading the map and walking from its
// start, is refused: one step beyond where its walk stops, and in no sector.
TEST_F(MapCheckTest, TheWarnedStopIsWhereTheEnginesWalkStops)
{
    for (const char* position : {"player_pos 28 50 0", "player_pos 172 50 180"}) {
        SCOPED_TRACE(position);
        WriteTextFile("map.map", Swap("player_pos 50 50 90", position));
        ASSERT_EQ(WriteTexture(1, 256, 128), 1);
        ASSERT_EQ(WriteTexture(2, 256, 128), 1);
        ToolRun run = RunTool(MapCheck, "map.map");
        float x = 0, y = 0;
        ASSERT_EQ(std::sscanf(run.output.c_str(),
                              "warning: walking straight ahead from the start "
                              "(%*f, %*f) stops at (%f, %f)",
                              &x, &y),
                  2)
            << run.output;
        ASSERT_EQ(LoadMap("map.map"), 1);
        BuildTrigTables();
        ASSERT_EQ(PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0), 1);
        int steps = 0;
        for (float before = ViewState.x + 1; before != ViewState.x && steps < 100; ++steps) {
            before = ViewState.x;
            MovePlayer(9, ViewState.yaw);
        }
        EXPECT_EQ(steps, 8); // seven steps, then the refused eighth
        EXPECT_EQ(std::hypot(x - ViewState.x, y - ViewState.y), 9.0f);
        EXPECT_EQ(LocateSector(x, y), -1);
        FreeMap();
    }
}

// A map that cannot be opened is no fault on a line: it is named on stderr, status 1.
TEST_F(MapCheckTest, NamesAMapItCannotOpen)
{
    ToolStreams run = RunToolStreams(MapCheck, "absent.map");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vorn-mapcheck: cannot open absent.map\n");
}

// The map is read as the engine reads it: a FIFO whole, up to the same size limit.
TEST_F(MapCheckTest, ReadsAStreamUpToTheEnginesLimit)
{
    ASSERT_EQ(WriteTexture(1, 256, 128), 1);
    ASSERT_EQ(WriteTexture(2, 256, 128), 1);
    const std::string text = GoodMap;
    for (size_t size : {text.size(), MaxMapFileBytes + 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.resize(size, 'z'); // after the last texture line: never parsed
        FifoFeed feed("stream.map", std::move(bytes));
        ASSERT_TRUE(feed.made);
        ToolRun run = RunTool(MapCheck, "stream.map");
        if (size <= MaxMapFileBytes) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, "ok\n");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "0: larger than 64 MiB, the most a map file may hold\n");
        }
    }
}

// The demo world as the build compiles it, with stand-in textures of the right size.
TEST_F(MapCheckTest, DemoWorldPasses)
{
    ToolRun built = RunTool(MapBuild, VORN_SOURCE_DIR "/assets/demo.world -o map.map");
    ASSERT_EQ(built.status, 0) << built.output;
    for (int number = 1; number <= 14; ++number)
        ASSERT_EQ(WriteTexture(number, 256, 128), 1);
    ToolRun run = RunTool(MapCheck, "map.map");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "ok\n");
}

// The data folder of this build, with the textures vorn-assets made for it.
TEST_F(MapCheckTest, BuiltDataFolderPasses)
{
    std::string map = VORN_BINARY_DIR "/data/map.map";
    if (!std::filesystem::exists(map) || !std::filesystem::exists(VORN_BINARY_DIR "/data/1.pcx"))
        GTEST_SKIP() << "the data folder is not built yet";
    ToolRun run = RunTool(MapCheck, map);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "ok\n");
}

} // namespace
