// The world source compiler end to end: sources built with the vorn-mapbuild executable,
// the results loaded with the engine's own loader, and the demo world's promised features
// found in the map the build ships.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/camera.h"
#include "support/pcx_fixtures.h"
#include "support/program_fixtures.h"
#include "support/tool_run.h"
#include "support/world_fixtures.h"
#include "world/map.h"
#include "world/movement.h"
#include "world_source.h"

namespace
{

const std::string MapBuild = VORN_BINARY_DIR "/tools/vorn-mapbuild/vorn-mapbuild";

// The file numbers of the texture slots, in slot order, read from the map text.
std::vector<int> TextureFileNumbers(const std::string& mapText)
{
    std::vector<int> numbers;
    std::istringstream lines(mapText);
    std::string line;
    while (std::getline(lines, line)) {
        int index, number;
        if (std::sscanf(line.c_str(), "texture %d %d", &index, &number) == 2)
            numbers.push_back(number);
    }
    return numbers;
}

// Builds the source into map.map in the current folder, writes each texture it names as
// a 256 x 128 image and loads it with the engine's loader.
void BuildAndLoad(const std::string& source)
{
    WriteTextFile("world.txt", source);
    ToolRun run = RunTool(MapBuild, "world.txt -o map.map");
    ASSERT_EQ(run.status, 0) << run.output;
    for (int number : TextureFileNumbers(ReadFileText("map.map")))
        ASSERT_EQ(WriteTexture(number, 256, 128), 1);
    ASSERT_EQ(LoadMap("map.map"), 1);
}

int64_t CrossAt(const LineDef& l, double px, double py)
{
    const Vertex& s = WorldMap.vertices[l.startVertex];
    const Vertex& e = WorldMap.vertices[l.endVertex];
    double c = double(e.x - s.x) * (py - s.y) - double(e.y - s.y) * (px - s.x);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The average of a sector's corners, strictly inside any convex area.
void SectorCentre(int s, double* x, double* y)
{
    const Sector& sector = WorldMap.sectors[s];
    *x = *y = 0;
    for (int l = sector.firstLine; l <= sector.lastLine; ++l) {
        *x += WorldMap.vertices[WorldMap.lineDefs[l].startVertex].x;
        *y += WorldMap.vertices[WorldMap.lineDefs[l].startVertex].y;
    }
    *x /= sector.lastLine - sector.firstLine + 1;
    *y /= sector.lastLine - sector.firstLine + 1;
}

void ExpectPartnersSymmetric()
{
    for (int l = 0; l < WorldMap.lineDefCount; ++l) {
        const LineDef& line = WorldMap.lineDefs[l];
        if (line.partner < 0)
            continue;
        const LineDef& other = WorldMap.lineDefs[line.partner];
        EXPECT_EQ(other.partner, l) << "linedef " << l;
        EXPECT_EQ(other.startVertex, line.endVertex) << "linedef " << l;
        EXPECT_EQ(other.endVertex, line.startVertex) << "linedef " << l;
        EXPECT_EQ(line.partnerSector, other.sector) << "linedef " << l;
        EXPECT_NE(line.sector, other.sector) << "linedef " << l;
    }
}

class MapBuildTest : public ::testing::Test
{
  protected:
    void SetUp() override { folder = EnterMapFolder(); }
    void TearDown() override
    {
        FreeMap();
        LeaveMapFolder(folder);
    }
    MapFolder folder;
};

// A big room whose west wall two small rooms share in part: one written clockwise, one
// counter-clockwise, with per-wall textures on both sides of the shared walls.
const char* const NeighbourSource =
    "start 150 150 0\n"
    "vertex a 0 0\n"
    "vertex b 0 300\n"
    "room big floor=0 ceil=200 floortex=5 ceiltex=9 walltex=1 : a/3 b 300,300 300,0\n"
    "# written counter-clockwise, its shared east wall in texture 4\n"
    "room low floor=16 ceil=180 floortex=5 ceiltex=9 walltex=2 : -100,0 0,0/4 0,100 -100,100\n"
    "room high floor=-8 ceil=190 floortex=7 ceiltex=9 walltex=2 : -100,200 -100,300 0,300 0,200\n";

TEST_F(MapBuildTest, NeighboursShareWholeLinedefsAsSymmetricPortals)
{
    BuildAndLoad(NeighbourSource);
    ASSERT_EQ(WorldMap.sectorCount, 3);
    // The big room's west wall is split at the small rooms' corners: 4 walls become 6.
    const Sector& big = WorldMap.sectors[0];
    EXPECT_EQ(big.lastLine - big.firstLine + 1, 6);
    EXPECT_EQ(WorldMap.lineDefCount, 6 + 4 + 4);
    ExpectPartnersSymmetric();

    // The three pieces of the west wall keep its texture (file 3): a portal to each small
    // room and the solid stretch between them.
    std::vector<int> files = TextureFileNumbers(ReadFileText("map.map"));
    int westPieces = 0, portals = 0;
    for (int l = big.firstLine; l <= big.lastLine; ++l) {
        const LineDef& line = WorldMap.lineDefs[l];
        const Vertex& s = WorldMap.vertices[line.startVertex];
        const Vertex& e = WorldMap.vertices[line.endVertex];
        if (s.x == 0 && e.x == 0) {
            ++westPieces;
            EXPECT_EQ(files[line.texture], 3);
            EXPECT_EQ(std::abs(e.y - s.y), 100);
            if (std::min(s.y, e.y) == 100) {
                EXPECT_EQ(line.partner, -1);
            }
        }
        portals += line.partner >= 0;
    }
    EXPECT_EQ(westPieces, 3);
    EXPECT_EQ(portals, 2);
    // The counter-clockwise room's wall texture followed its wall when it was turned round.
    const Sector& low = WorldMap.sectors[1];
    for (int l = low.firstLine; l <= low.lastLine; ++l) {
        const LineDef& line = WorldMap.lineDefs[l];
        EXPECT_EQ(files[line.texture], line.partner >= 0 ? 4 : 2) << "linedef " << l;
    }
}

TEST_F(MapBuildTest, EveryLoopRunsClockwiseAndHoldsItsStart)
{
    BuildAndLoad(NeighbourSource);
    for (int s = 0; s < WorldMap.sectorCount; ++s) {
        double x, y;
        SectorCentre(s, &x, &y);
        const Sector& sector = WorldMap.sectors[s];
        for (int l = sector.firstLine; l <= sector.lastLine; ++l) {
            EXPECT_EQ(CrossAt(WorldMap.lineDefs[l], x, y), -1)
                << "sector " << s << " linedef " << l;
            int next = l == sector.lastLine ? sector.firstLine : l + 1;
            EXPECT_EQ(WorldMap.lineDefs[l].endVertex, WorldMap.lineDefs[next].startVertex);
        }
        EXPECT_EQ(LocateSector(float(x), float(y)), s);
    }
    EXPECT_EQ(ViewState.x, 150.0f);
    EXPECT_EQ(ViewState.y, 150.0f);
    EXPECT_EQ(LocateSector(ViewState.x, ViewState.y), 0);
}

TEST_F(MapBuildTest, ScaleFactorIsWrittenForTheLoader)
{
    BuildAndLoad(std::string("scale 2\n") + NeighbourSource);
    EXPECT_EQ(WorldMap.vertices[WorldMap.lineDefs[0].startVertex].x, 0);
    EXPECT_EQ(ViewState.x, 300.0f);
    int maxX = 0;
    for (int v = 0; v < WorldMap.vertexCount; ++v)
        maxX = std::max(maxX, int(WorldMap.vertices[v].x));
    EXPECT_EQ(maxX, 600);
    EXPECT_EQ(WorldMap.sectors[0].ceilingHeight, 200); // heights are never scaled
}

// A room of the given number of corners on a circle of radius 4000 (large enough that
// rounding to whole units keeps it convex); half a circle when half is set, closed by
// the wall from (-4000, 0) to (4000, 0).
std::string Ring(const std::string& name, int corners, int half)
{
    std::vector<GenPoint> points;
    for (int i = 0; i < corners; ++i) {
        double a =
            half ? 3.14159265358979 * i / (corners - 1) : 2.0 * 3.14159265358979 * i / corners;
        points.push_back({static_cast<int>(std::lround(4000 * std::cos(a))),
                          static_cast<int>(std::lround(4000 * std::sin(a)))});
    }
    return GenSourceRoom(name, {0, 128, 1, 1, 1}, points);
}

struct RefusedSource {
    const char* what;
    std::string source;
    std::string expected; // every fragment must appear in the message, in this order
    std::vector<std::string> fragments;
};

TEST_F(MapBuildTest, RefusesBrokenRoomsNamingThemAndTheirLine)
{
    const std::string start = "start 50 50 90\n";
    const std::string box =
        "room box floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : 0,0 0,100 100,100 100,0\n";
    std::vector<RefusedSource> cases = {
        {"non-convex",
         start + box +
             "room notch floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : "
             "200,0 200,100 250,50 300,100 300,0\n",
         "",
         {"world.txt:3:", "room 'notch'", "not convex"}},
        {"65 linedefs",
         start + box + Ring("ring65", 65, 0),
         "",
         {"world.txt:3:", "room 'ring65'", "65 linedefs", "64"}},
        {"64 walls, 66 linedefs once split at a neighbour's corners",
         "start 0 100 90\n" + Ring("dome", 64, 1) +
             "room porch floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : -100,0 100,0 100,-200 "
             "-100,-200\n",
         "",
         {"world.txt:2:", "room 'dome'", "66 linedefs"}},
        {"collinear",
         start + box +
             "room flat floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : 200,0 300,0 400,0\n",
         "",
         {"world.txt:3:", "room 'flat'", "no area"}},
        {"repeated corner",
         start + box +
             "room twice floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : "
             "200,0 200,100 300,100 200,100 300,0\n",
         "",
         {"world.txt:3:", "room 'twice'", "twice"}},
        {"backtracking",
         start + box +
             "room spike floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : "
             "200,0 200,100 300,100 300,0 350,0 300,0\n",
         "",
         {"world.txt:3:", "room 'spike'"}},
        {"overlap",
         start + box +
             "room over floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : 50,50 50,150 150,150 "
             "150,50\n",
         "",
         {"world.txt:3:", "room 'over'", "overlaps room 'box'"}},
        {"start outside", "start 500 50 90\n" + box, "", {"world.txt:1:", "start", "no room"}},
        {"start on a shared wall",
         "start 100 50 90\n" + box +
             "room east floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : 100,0 100,100 200,100 "
             "200,0\n",
         "",
         {"world.txt:1:", "no room"}},
        {"unknown vertex",
         start + "room lost floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : a b c\n",
         "",
         {"world.txt:2:", "room 'lost'", "no vertex named 'a'"}},
        {"missing field",
         start + "room bare floor=0 ceil=128 floortex=1 ceiltex=1 : 0,0 0,100 100,0\n",
         "",
         {"world.txt:2:", "room 'bare'", "walltex"}},
        {"ceiling below floor",
         start + "room upside floor=100 ceil=50 floortex=1 ceiltex=1 walltex=1 : 0,0 0,100 100,0\n",
         "",
         {"world.txt:2:", "room 'upside'", "ceiling below"}},
        {"continued line",
         start + "room long floor=0 ceil=128 floortex=1 ceiltex=1 walltex=1 : \\\n"
                 "   0,0 0,100 \\\n   100,100 120,50 100,0 50,-10 0,-10 0,0\n",
         "",
         {"world.txt:2:", "room 'long'", "twice"}},
        {"no start", box, "", {"world.txt:1:", "no start"}},
    };
    for (const RefusedSource& c : cases) {
        WriteTextFile("world.txt", c.source);
        std::remove("map.map");
        ToolRun run = RunTool(MapBuild, "world.txt -o map.map");
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
        size_t at = 0;
        for (const std::string& fragment : c.fragments) {
            size_t found = run.output.find(fragment, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": no \"" << fragment << "\" in\n"
                                                << run.output;
            at = found == std::string::npos ? at : found;
        }
        EXPECT_EQ(ReadFileText("map.map"), "") << c.what << ": a refused source still wrote a map";
    }
}

// A w x h grid of cell-sized square rooms from (x0, y0); brick sets every odd row half a
// cell east, so each room's north and south walls meet a neighbour's corner midway.
std::string GridSource(int w, int h, int cell, int brick, int x0, int y0)
{
    std::string source = "start " + std::to_string(x0 + cell / 4 + 1) + " " +
                         std::to_string(y0 + cell / 4 + 1) + " 90\n";
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int x = x0 + i * cell + (brick && j % 2 ? cell / 2 : 0);
            int y = y0 + j * cell;
            source += GenSourceRoom("r" + std::to_string(i) + "_" + std::to_string(j),
                                    {0, 128, 1, 2, 3}, GenRectangle(x, y, x + cell, y + cell));
        }
    return source;
}

// The map's indices are 16 bits: a source with more rooms, or more walls as written, than
// that is refused at the room that passes the limit, before any geometry is looked at; one
// that passes only until its walls are split is refused after.
TEST_F(MapBuildTest, RefusesWorldsBeyondTheIndexLimits)
{
    struct LimitCase {
        const char* what;
        std::string source;
        std::string message; // the whole of what is printed
    };
    const std::vector<LimitCase> cases = {
        {"32768 triangles",
         [] {
             std::string source = "start 1 1 90\n";
             for (int i = 0; i < 32768; ++i)
                 source += GenSourceRoom("t" + std::to_string(i), {0, 128, 1, 1, 1},
                                         {{i % 256 * 8, i / 256 * 8},
                                          {i % 256 * 8, i / 256 * 8 + 8},
                                          {i % 256 * 8 + 8, i / 256 * 8}});
             return source;
         }(),
         "world.txt:32769: room 't32767' is room 32768 of 32768, each a sector; a map holds at "
         "most 32767 (its indices are 16 bits)\n"},
        {"8192 squares", GridSource(128, 64, 64, 0, 0, 0),
         "world.txt:8193: room 'r127_63' brings the walls as written to 32768, each at least one "
         "linedef; a map holds at most 32767 (its indices are 16 bits)\n"},
        {"8190 bricks", GridSource(126, 65, 64, 1, 0, 0),
         "world.txt:1: the world has 16510 vertices and 48888 linedefs once its walls are split "
         "where corners lie on them; a map holds at most 32767 of each (its indices are 16 "
         "bits)\n"},
    };
    for (const LimitCase& c : cases) {
        WriteTextFile("world.txt", c.source);
        std::remove("map.map");
        ToolRun run = RunTool(MapBuild, "world.txt -o map.map");
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, c.message) << c.what;
        EXPECT_EQ(ReadFileText("map.map"), "") << c.what;
    }
}

// The grid passes find the corners on each wall and the rooms near each room through
// buckets; their straightforward twins test every pair. Both must give the same map text,
// byte for byte, and the same refusals, for walls along the axes, shallow and steep
// diagonals, T-junctions, negative coordinates, and overlaps deep in a large world.
TEST_F(MapBuildTest, GridPassesMatchTheirStraightforwardTwins)
{
    auto room = [](const std::string& name, const std::vector<GenPoint>& corners) {
        return GenSourceRoom(name, {0, 128, 1, 2, 3}, corners);
    };
    // Each diagonal wall holds the corner where the two rooms across it meet.
    std::string diagonals = "start -980 -900 90\n";
    for (int steep = 0; steep < 2; ++steep) {
        int x = -1000 + 1000 * steep, y = -1000, w = 400, h = steep ? 1200 : 400;
        std::string k = std::to_string(steep);
        diagonals += room("a" + k, {{x, y}, {x, y + h}, {x + w, y}});
        diagonals += room("b" + k, {{x, y + h}, {x + w, y + h}, {x + w / 2, y + h / 2}});
        diagonals += room("c" + k, {{x + w / 2, y + h / 2}, {x + w, y + h}, {x + w, y}});
    }
    const std::vector<std::pair<const char*, std::string>> worlds = {
        {"demo world", ReadFileText(VORN_SOURCE_DIR "/assets/demo.world")},
        {"two rooms sharing part of a wall", "start 64 64 90\n" +
                                                 room("west", GenRectangle(0, 0, 256, 256)) +
                                                 room("east", GenRectangle(256, 64, 512, 192))},
        {"diagonal T-junctions", diagonals},
        {"grid", GridSource(40, 30, 256, 0, -5000, -3000)},
        {"brick grid", GridSource(40, 30, 128, 1, -2000, 100)},
        {"dome on a porch", "start 0 100 90\n" + Ring("dome", 64, 1) +
                                room("porch", GenRectangle(-100, -200, 100, 0))},
        {"overlap deep in a grid", GridSource(40, 30, 128, 1, 0, 0) +
                                       room("late", GenRectangle(2000, 1000, 2100, 1100)) +
                                       room("later", GenRectangle(100, 100, 200, 200))},
        {"overlap of a room inside a huge one",
         "start 10 10 90\n" + room("huge", GenRectangle(-8000, -8000, 8000, 8000)) +
             [] { // the grid without its own start line
                 std::string grid = GridSource(20, 20, 16, 0, 0, 0);
                 return grid.substr(grid.find('\n') + 1);
             }()},
    };
    for (const auto& [what, text] : worlds) {
        WorldSource world;
        std::vector<std::string> parseErrors;
        ASSERT_EQ(ParseWorldSource(text, "world.txt", &world, &parseErrors), 1) << what;
        std::string fast, plain;
        std::vector<std::string> fastErrors, plainErrors;
        int fastBuilt = BuildWorldMap(world, "world.txt", &fast, &fastErrors);
        int plainBuilt = BuildWorldMapPlain(world, "world.txt", &plain, &plainErrors);
        EXPECT_EQ(fastBuilt, plainBuilt) << what;
        EXPECT_EQ(fast, plain) << what;
        EXPECT_EQ(fastErrors, plainErrors) << what;
        EXPECT_TRUE(fastBuilt || !fastErrors.empty()) << what;
        std::string all;
        for (const std::string& e : fastErrors)
            all += e + "\n";
        // Only the worlds built to overlap, or to outgrow the room's 64, are refused.
        EXPECT_EQ(fastBuilt, std::string(what).find("overlap") == std::string::npos &&
                                 std::string(what).find("dome") == std::string::npos)
            << what << "\n"
            << all;
    }
}

// With --data every texture the world names is looked for there, by the engine loader's
// rule, and a bad one refuses the build, blamed once on the first room that uses it.
struct TextureFault {
    const char* what;
    int number;                        // the texture spoilt; 0 for none
    int width, height;                 // its size; 0 x 0: absent; -1 x -1: a text file, not a PCX
    std::string source;                // empty: TexturedSource
    std::vector<std::string> messages; // the whole of what is printed, line by line
};

TEST_F(MapBuildTest, DataFolderTexturesAreCheckedAgainstTheRoomsUsingThem)
{
    const std::string texturedSource =
        "start 50 50 90\n"
        "room west floor=0 ceil=128 floortex=5 ceiltex=9 walltex=1 : 0,0 0,100 100,100 100,0\n"
        "room east floor=0 ceil=128 floortex=7 ceiltex=9 walltex=1 : \\\n"
        "    100,0 100,100/11 200,100 200,0\n"
        "# every corner has its own wall texture, so walltex 3 names no file of the map\n"
        "room north floor=0 ceil=128 floortex=5 ceiltex=9 walltex=3 : \\\n"
        "    0,100/1 0,200/1 100,200/1 100,100/1\n";
    const std::vector<TextureFault> cases = {
        {"every file sound", 0, 0, 0, "", {}},
        {"a floor texture missing, in two rooms",
         5,
         0,
         0,
         "",
         {"world.txt:2: room 'west' uses texture 5 for its floor: texture file data/5.pcx is "
          "missing"}},
        {"a ceiling texture 255 wide",
         9,
         255,
         128,
         "",
         {"world.txt:2: room 'west' uses texture 9 for its ceiling: texture file data/9.pcx is "
          "255 pixels wide; textures are 256 (128 texels, 128 filter codes)"}},
        {"a wall texture of 100 rows and 200 wide",
         1,
         200,
         100,
         "",
         {"world.txt:2: room 'west' uses texture 1 for its walls: texture file data/1.pcx is 200 "
          "pixels wide; textures are 256 (128 texels, 128 filter codes)",
          "world.txt:2: room 'west' uses texture 1 for its walls: texture file data/1.pcx has 100 "
          "rows; textures need at least 128"}},
        {"a floor texture that is no PCX",
         7,
         -1,
         -1,
         "",
         {"world.txt:3: room 'east' uses texture 7 for its floor: texture file data/7.pcx is not "
          "an 8-bit single-plane PCX image"}},
        {"one corner's wall texture missing",
         11,
         0,
         0,
         "",
         {"world.txt:3: room 'east' uses texture 11 for its wall from (100, 100): texture file "
          "data/11.pcx is missing"}},
        {"taller textures are taken, as the engine takes them", 9, 256, 300, "", {}},
        {"a broken start and a missing texture: both said",
         5,
         0,
         0,
         ReplaceOnce(texturedSource, "start 50 50 90", "start 500 50 90"),
         {"world.txt:1: the start (500.000000, 50.000000) lies strictly inside no room",
          "world.txt:2: room 'west' uses texture 5 for its floor: texture file data/5.pcx is "
          "missing"}},
    };
    std::filesystem::create_directory("data");
    for (const TextureFault& c : cases) {
        SCOPED_TRACE(c.what);
        for (int number : {1, 5, 7, 9, 11}) {
            std::filesystem::remove("data/" + std::to_string(number) + ".pcx");
            if (number != c.number) {
                ASSERT_EQ(WriteTexture(number, 256, 128), 1);
            } else if (c.width > 0) {
                ASSERT_EQ(WriteTexture(number, c.width, c.height), 1);
            } else if (c.width < 0) {
                WriteTextFile(std::to_string(number) + ".pcx", "a note, not a picture\n");
            } else {
                continue;
            }
            std::filesystem::rename(std::to_string(number) + ".pcx",
                                    "data/" + std::to_string(number) + ".pcx");
        }
        WriteTextFile("world.txt", c.source.empty() ? texturedSource : c.source);
        std::remove("map.map");
        ToolRun run = RunTool(MapBuild, "world.txt -o map.map --data data");
        std::string expected;
        for (const std::string& m : c.messages)
            expected += m + "\n";
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.status, c.messages.empty() ? 0 : 1);
        EXPECT_EQ(ReadFileText("map.map").empty(), !c.messages.empty());
    }
    // Without --data nothing is looked for, and the map is the same.
    std::filesystem::remove_all("data");
    WriteTextFile("world.txt", texturedSource);
    ToolRun run = RunTool(MapBuild, "world.txt -o map.map");
    EXPECT_EQ(run.status, 0) << run.output;
    std::string withoutData = ReadFileText("map.map");
    EXPECT_NE(withoutData, "");
    for (int number : {1, 5, 7, 9, 11})
        ASSERT_EQ(WriteTexture(number, 256, 128), 1);
    run = RunTool(MapBuild, "world.txt -o checked.map --data .");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileText("checked.map"), withoutData);
    // --data needs its folder.
    EXPECT_EQ(RunTool(MapBuild, "world.txt -o map.map --data").status, 2);
}

// ---- The demo world as the build ships it.

class DemoWorldTest : public MapBuildTest
{
  protected:
    void SetUp() override
    {
        MapBuildTest::SetUp();
        BuildAndLoad(ReadFileText(VORN_SOURCE_DIR "/assets/demo.world"));
    }
    int Height(int s) const
    {
        return WorldMap.sectors[s].ceilingHeight - WorldMap.sectors[s].floorHeight;
    }
    // The height of the opening a portal leaves between its two sectors.
    int Opening(const LineDef& l) const
    {
        const Sector& a = WorldMap.sectors[l.sector];
        const Sector& b = WorldMap.sectors[l.partnerSector];
        return std::min(a.ceilingHeight, b.ceilingHeight) - std::max(a.floorHeight, b.floorHeight);
    }
};

TEST_F(DemoWorldTest, IsLargeAndUsesEveryTexture)
{
    EXPECT_GE(WorldMap.sectorCount, 40);
    std::vector<int> files = TextureFileNumbers(ReadFileText("map.map"));
    EXPECT_EQ(files, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    std::set<int> used;
    for (int l = 0; l < WorldMap.lineDefCount; ++l)
        used.insert(WorldMap.lineDefs[l].texture);
    for (int s = 0; s < WorldMap.sectorCount; ++s) {
        used.insert(WorldMap.sectors[s].floorTexture);
        used.insert(WorldMap.sectors[s].ceilingTexture);
    }
    EXPECT_EQ(used.size(), files.size());
    for (int v = 0; v < WorldMap.vertexCount; ++v) {
        EXPECT_LE(std::abs(WorldMap.vertices[v].x), 8000);
        EXPECT_LE(std::abs(WorldMap.vertices[v].y), 8000);
    }
    ExpectPartnersSymmetric();
}

// Every room is reached from the start through openings one can see through and that are
// wide enough to walk, and every room is tall enough to walk in.
TEST_F(DemoWorldTest, EveryRoomIsReachableFromTheStart)
{
    int start = LocateSector(ViewState.x, ViewState.y);
    ASSERT_GE(start, 0);
    EXPECT_GE(Height(start), 128);
    std::vector<int> reached(WorldMap.sectorCount, 0);
    std::vector<int> queue = {start};
    reached[start] = 1;
    for (size_t i = 0; i < queue.size(); ++i) {
        const Sector& s = WorldMap.sectors[queue[i]];
        for (int l = s.firstLine; l <= s.lastLine; ++l) {
            const LineDef& line = WorldMap.lineDefs[l];
            if (line.partner < 0 || reached[line.partnerSector] || Opening(line) <= 0)
                continue;
            EXPECT_GE(line.length, 128.0f) << "a passable portal of sector " << queue[i];
            reached[line.partnerSector] = 1;
            queue.push_back(line.partnerSector);
        }
    }
    for (int s = 0; s < WorldMap.sectorCount; ++s) {
        EXPECT_TRUE(reached[s]) << "sector " << s << " cannot be reached";
        EXPECT_GE(Height(s), 128) << "sector " << s;
    }
}

// Holding Up from the start walks straight through the arch, the pillar hall and the window
// into the courtyard: no step of 9 lands on a portal line, where the player would be in
// neither sector and stop.
TEST_F(DemoWorldTest, TheFirstWalkGoesStraightThroughTheArchAndTheHall)
{
    BuildTrigTables();
    ASSERT_EQ(PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0), 1);
    ASSERT_EQ(ViewState.yaw, 90);
    const int hall = LocateSector(256, 700);
    int reachedHall = 0;
    for (int step = 0; step < 150; ++step) {
        const float before = ViewState.y;
        MovePlayer(9, ViewState.yaw);
        ASSERT_GT(ViewState.y, before + 8.5f) << "the walk stopped at y " << before;
        reachedHall |= ViewState.sector == hall;
    }
    EXPECT_TRUE(reachedHall);
    EXPECT_GT(ViewState.y, 1376.0f); // through the window, in the courtyard
}

// A wall's texture restarts at its first vertex, so a round room whose sections are not a
// whole number of 128-texel repeats shows a seam at every corner.
TEST_F(DemoWorldTest, TheRotundaSectionsFitTheTexture)
{
    int round = -1;
    for (int s = 0; s < WorldMap.sectorCount; ++s)
        if (WorldMap.sectors[s].lastLine - WorldMap.sectors[s].firstLine + 1 == 24)
            round = s;
    ASSERT_GE(round, 0);
    const Sector& rotunda = WorldMap.sectors[round];
    for (int l = rotunda.firstLine; l <= rotunda.lastLine; ++l)
        EXPECT_NEAR(WorldMap.lineDefs[l].length, 128.0f, 0.25f) << "linedef " << l;
}

// The portals crossed one after another from the portal `first`: from each sector on through
// the first of its portals that next(portal entered by, candidate) accepts, until none does
// or as many as there are sectors were crossed.
template <typename Next> int PortalRun(const LineDef& first, Next next)
{
    const LineDef* line = &first;
    int crossed = 1;
    for (int more = 1; more;) {
        more = 0;
        const Sector& sector = WorldMap.sectors[line->partnerSector];
        for (int m = sector.firstLine; m <= sector.lastLine; ++m) {
            const LineDef& n = WorldMap.lineDefs[m];
            if (n.partner >= 0 && next(*line, n)) {
                line = &n;
                ++crossed;
                more = crossed < WorldMap.sectorCount;
                break;
            }
        }
    }
    return crossed;
}

TEST_F(DemoWorldTest, HasTheShowpieces)
{
    // Texture slots follow the distinct file numbers in order, and every one of 1..14 is
    // used (see above), so the wooden door, 11.pcx, is slot 10.
    constexpr int DoorSlot = 10;
    int window = 0, door = 0, roundRoom = 0, longestStair = 0, deepest = 0;
    for (int s = 0; s < WorldMap.sectorCount; ++s) {
        const Sector& sector = WorldMap.sectors[s];
        roundRoom = std::max(roundRoom, sector.lastLine - sector.firstLine + 1);
        for (int l = sector.firstLine; l <= sector.lastLine; ++l) {
            const LineDef& line = WorldMap.lineDefs[l];
            if (line.partner < 0) {
                door += line.texture == DoorSlot;
                continue;
            }
            const Sector& b = WorldMap.sectors[line.partnerSector];
            // A window: wall shows both below and above an opening one can see through.
            if (b.floorHeight > sector.floorHeight && b.ceilingHeight < sector.ceilingHeight &&
                Opening(line) > 0)
                ++window;
        }
    }
    // A staircase: sectors in a row through portals, each floor the same step above the last.
    for (int l = 0; l < WorldMap.lineDefCount; ++l) {
        const LineDef& first = WorldMap.lineDefs[l];
        if (first.partner < 0)
            continue;
        const int rise = WorldMap.sectors[first.partnerSector].floorHeight -
                         WorldMap.sectors[first.sector].floorHeight;
        if (rise <= 0)
            continue;
        auto sameRise = [&](const LineDef&, const LineDef& n) {
            return WorldMap.sectors[n.partnerSector].floorHeight -
                       WorldMap.sectors[n.sector].floorHeight ==
                   rise;
        };
        longestStair = std::max(longestStair, PortalRun(first, sameRise));
    }
    // Portal depth: straight on through parallel portals, one sector after another.
    for (int l = 0; l < WorldMap.lineDefCount; ++l) {
        const LineDef& first = WorldMap.lineDefs[l];
        if (first.partner < 0)
            continue;
        const Vertex& s0 = WorldMap.vertices[first.startVertex];
        const Vertex& e0 = WorldMap.vertices[first.endVertex];
        // Same direction as the first portal, and not the way back.
        auto straightOn = [&](const LineDef& entered, const LineDef& n) {
            const Vertex& s = WorldMap.vertices[n.startVertex];
            const Vertex& e = WorldMap.vertices[n.endVertex];
            const int64_t dx = e.x - s.x, dy = e.y - s.y;
            return &n != &WorldMap.lineDefs[entered.partner] && Opening(n) > 0 &&
                   dx * (e0.y - s0.y) - dy * (e0.x - s0.x) == 0 &&
                   dx * (e0.x - s0.x) + dy * (e0.y - s0.y) > 0;
        };
        deepest = std::max(deepest, PortalRun(first, straightOn));
    }
    EXPECT_GE(window, 1);
    EXPECT_GE(door, 2); // the closed door, a solid wall in door texture seen from both sides
    EXPECT_GE(roundRoom, 16);
    EXPECT_LE(roundRoom, MaxSectorLines);
    EXPECT_GE(longestStair, 6);
    EXPECT_GE(deepest, 10);
}

// Pillars are holes between sectors: points in no sector with floor all around them.
TEST_F(DemoWorldTest, HallHasPillars)
{
    int pillarFaces = 0;
    for (int l = 0; l < WorldMap.lineDefCount; ++l) {
        const LineDef& line = WorldMap.lineDefs[l];
        if (line.partner >= 0)
            continue;
        const Vertex& s = WorldMap.vertices[line.startVertex];
        const Vertex& e = WorldMap.vertices[line.endVertex];
        // 8 units behind the wall's middle, on its outer (left) side.
        float px = float((s.x + e.x) / 2.0 - 8.0 * (e.y - s.y) / line.length);
        float py = float((s.y + e.y) / 2.0 + 8.0 * (e.x - s.x) / line.length);
        if (LocateSector(px, py) >= 0)
            continue;
        if (LocateSector(px + 96, py) >= 0 && LocateSector(px - 96, py) >= 0 &&
            LocateSector(px, py + 96) >= 0 && LocateSector(px, py - 96) >= 0)
            ++pillarFaces;
    }
    EXPECT_GE(pillarFaces, 8); // two pillars or more, four faces each
}

} // namespace
