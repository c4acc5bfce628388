// The map loader: the line forms and what they tolerate, the start's real numbers, the
// derived fields, the texture blocks, maps from FIFOs, the shared text records, and every
// refused map leaving the world empty with nothing large allocated.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "render/camera.h"
#include "span/span.h"
#include "support/fifo_feed.h"
#include "support/world_fixtures.h"
#include "world/map.h"
#include "world/map_text.h"

// The largest block asked of the non-throwing array allocator, the way the loader allocates.
static size_t LargestNothrowBlock = 0;

// Replaces the global non-throwing array new for the whole test program, so a nothrow array
// allocation in the loader passes through here and leaves its size in LargestNothrowBlock. The
// mark only rises by itself; a test that measures one load must set it to 0 first.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // The size is noted before the allocation is tried, so a huge request counts even when it
    // fails.
    if (size > LargestNothrowBlock)
        LargestNothrowBlock = size;
    // The function is noexcept, so an exception leaving it would end the program. The throwing
    // form does the allocation, and its failure becomes the null pointer that nothrow callers test
    // for.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace
{

// Gives each test its own stay in a map folder holding a valid texture file 1, the one
// SquareMapText names. A test can therefore load the square map at once, and a refusal comes from
// what the test changed.
class MapLoad : public ::testing::Test
{
  protected:
    // The folder must be entered before the texture is written, since files are named relative to
    // it. If the ASSERT fails, the test body is skipped but TearDown still runs, so folder is set
    // first.
    void SetUp() override
    {
        folder = EnterMapFolder();
        ASSERT_EQ(WriteTexture(1, 256, 128), 1);
    }
    // Runs even when an ASSERT has left the body early, so the global world does not reach the
    // next test. Tests may also free the map themselves; releasing it again here is allowed.
    void TearDown() override
    {
        FreeMap();
        LeaveMapFolder(folder);
    }
    // Passes text through a real file and returns LoadMap's result, 1 for loaded and 0 for
    // refused. The text is a std::string because some cases hold NUL bytes. A loaded world stays
    // in WorldMap until FreeMap or the next load.
    int Load(const std::string& text)
    {
        WriteMapText("test.map", text);
        return LoadMap("test.map");
    }
    // Checks pointers as well as counts: a zero count beside a stale pointer would still be a
    // world half released. EXPECT rather than ASSERT lets one run report each field left behind.
    static void ExpectEmpty()
    {
        EXPECT_EQ(WorldMap.vertexCount, 0);
        EXPECT_EQ(WorldMap.lineDefCount, 0);
        EXPECT_EQ(WorldMap.sectorCount, 0);
        EXPECT_EQ(WorldMap.textureCount, 0);
        EXPECT_EQ(WorldMap.vertices, nullptr);
        EXPECT_EQ(WorldMap.lineDefs, nullptr);
        EXPECT_EQ(WorldMap.sectors, nullptr);
        EXPECT_EQ(WorldMap.textures, nullptr);
    }
    // What EnterMapFolder returned, kept so that TearDown can hand it back to LeaveMapFolder.
    MapFolder folder;
};

TEST_F(MapLoad, OneSquareSectorLoadsWithItsDerivedFields)
{
    ASSERT_EQ(Load(SquareMapText()), 1);
    EXPECT_EQ(WorldMap.vertexCount, 4);
    EXPECT_EQ(WorldMap.lineDefCount, 4);
    EXPECT_EQ(WorldMap.sectorCount, 1);
    EXPECT_EQ(WorldMap.textureCount, 1);
    EXPECT_EQ(WorldMap.vertices[2].x, 100);
    EXPECT_EQ(WorldMap.vertices[2].y, 100);
    // A linedef's text gives its two vertices, partner and texture; flags, sector, partnerSector
    // and length are worked out by the loader. With partner -1 there is no portal, so flags is 0
    // and partnerSector is -1. Each side runs along an axis for 100 units, so the length is exact
    // and can be compared with ==.
    for (int i = 0; i < 4; i++) {
        const LineDef& l = WorldMap.lineDefs[i];
        EXPECT_EQ(l.flags, 0);
        EXPECT_EQ(l.sector, 0);
        EXPECT_EQ(l.partner, -1);
        EXPECT_EQ(l.partnerSector, -1);
        EXPECT_EQ(l.length, 100.0f);
    }
    EXPECT_EQ(WorldMap.lineDefs[1].startVertex, 1);
    EXPECT_EQ(WorldMap.lineDefs[1].endVertex, 2);
    const Sector& s = WorldMap.sectors[0];
    // A sector's run is inclusive at both ends: 0 to 3 is four linedefs.
    EXPECT_EQ(s.firstLine, 0);
    EXPECT_EQ(s.lastLine, 3);
    EXPECT_EQ(s.floorHeight, 0);
    EXPECT_EQ(s.ceilingHeight, 128);
    EXPECT_EQ(ViewState.x, 50.0f);
    EXPECT_EQ(ViewState.y, 50.0f);
    EXPECT_EQ(ViewState.yaw, 90);
}

TEST_F(MapLoad, TextureBlockHasRowZeroAgainBelowTheLastRow)
{
    // 130 rows: the file's row 128 differs from row 0, and must not be the extra row.
    ASSERT_EQ(WriteTexture(3, 256, 130), 1);
    // Only the file number changes, from 1 to 3; the slot stays 0, so the result is read from
    // textures[0].
    ASSERT_EQ(Load(ReplaceOnce(SquareMapText(), "texture 0 1", "texture 0 3")), 1);
    const TextureSlot& t = WorldMap.textures[0];
    // The slot keeps the height of the file, 130, although the block holds just the first
    // TextureRows rows and the repeated one.
    EXPECT_EQ(t.width, 256);
    EXPECT_EQ(t.height, 130);
    ASSERT_NE(t.image, nullptr);
    // Pixels lie row by row, TextureRowBytes to a row, so (x, y) is at y * TextureRowBytes + x.
    // ASSERT stops at the first wrong pixel instead of reporting thousands.
    for (int y = 0; y < TextureRows; y++)
        for (int x = 0; x < TextureRowBytes; x++)
            ASSERT_EQ(t.image[y * TextureRowBytes + x], TexturePixel(x, y)) << x << "," << y;
    // The extra row starts right after the last regular one, so the block must hold TextureRows +
    // 1 rows.
    for (int x = 0; x < TextureRowBytes; x++)
        ASSERT_EQ(t.image[TextureRows * TextureRowBytes + x], TexturePixel(x, 0)) << x;
    // Checks the test itself: if the pattern came round again at row 128, a loader that copied
    // that row of the file would pass too.
    ASSERT_NE(TexturePixel(0, 128), TexturePixel(0, 0));
}

// Texts that must give exactly the world of the plain square map.
TEST_F(MapLoad, TolerantFormsGiveTheSameWorld)
{
    ASSERT_EQ(Load(SquareMapText()), 1);
    // Taken as text while the map is loaded, because the world it describes is gone after FreeMap.
    const std::string expected = DescribeWorld();
    FreeMap();

    // Drops the final newline, so the last texture line ends with the file.
    std::string unterminated = SquareMapText();
    unterminated.pop_back();
    const std::string longestLine = "//" + std::string(252, 'x') + "\n"; // 254 characters
    // CR LF throughout, with empty lines (a lone CR must count as empty) and a line of 254
    // characters before its CR.
    std::string crlf;
    // Each newline becomes CR LF. The two newlines in front and the one put before vertex 2 give
    // lines that hold nothing but a CR, at the start and between entries.
    for (char c : "\n\n" + longestLine + ReplaceOnce(SquareMapText(), "vertex 2", "\nvertex 2"))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"blank, white and comment lines anywhere",
         "\n  \t\n// header\n" + ReplaceOnce(ReplaceOnce(SquareMapText(), "vertex 1",
                                                         "\n\t\n// between entries\nvertex 1"),
                                             "texture 0", "   \n//x\ntexture 0")},
        {"leading blanks and trailing text",
         ReplaceOnce(
             ReplaceOnce(SquareMapText(), "vertex 2 100 100\n", "\t  vertex 2 100 100 // corner\n"),
             "sector 0 0 3 0 128 0 0\n", "  sector 0 0 3 0 128 0 0 the room 7 8\n")},
        {"no blank before the first number, signs, tabs between numbers",
         ReplaceOnce(ReplaceOnce(SquareMapText(), "max_vertices 4", "max_vertices4"),
                     "vertex 3 100 0", "vertex3\t+100\t\t0")},
        {"index numbers are not used",
         ReplaceOnce(ReplaceOnce(SquareMapText(), "vertex 0 0 0", "vertex 7 0 0"), "linedef 3 ",
                     "linedef -12 ")},
        {"a comment of 254 characters", longestLine + SquareMapText()},
        {"text after the last texture line", SquareMapText() + "garbage\nmax_vertices x\n" +
                                                 std::string(1000, 'z') + std::string(1, '\0')},
        {"CR LF line ends", crlf},
        {"unterminated last line", unterminated},
    };
    // Freeing after each case means a match comes from that case's own load and not from a world
    // left by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.text), 1);
        EXPECT_EQ(DescribeWorld(), expected);
        FreeMap();
    }
}

TEST_F(MapLoad, ScaleFactorScalesPositionsButNotHeights)
{
    // Positions are multiplied by the scale: 100 becomes 200, 50.25 becomes 100.5 and -3 becomes
    // -6. The length is 200 because it is measured between scaled vertices, while the ceiling
    // stays at 128. These values are exact in a float, so == is fair.
    ASSERT_EQ(Load(ReplaceOnce(ReplaceOnce(SquareMapText(), "scale_factor 1", "scale_factor 2"),
                               "player_pos 50 50 90", "player_pos 50.25 -3 90")),
              1);
    EXPECT_EQ(WorldMap.vertices[2].x, 200);
    EXPECT_EQ(WorldMap.vertices[2].y, 200);
    EXPECT_EQ(WorldMap.lineDefs[0].length, 200.0f);
    EXPECT_EQ(WorldMap.sectors[0].ceilingHeight, 128);
    EXPECT_EQ(ViewState.x, 100.5f);
    EXPECT_EQ(ViewState.y, -6.0f);
}

TEST_F(MapLoad, StartYawIsTakenModulo360)
{
    // The result must lie in 0..359. The negative cases matter because % in C++ keeps the sign:
    // -90 % 360 is -90 and needs 360 added to give 270, while -720 must give 0 and not 360.
    const struct {
        int written;
        int yaw;
    } cases[] = {{0, 0}, {359, 359}, {360, 0}, {725, 5}, {-90, 270}, {-720, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        ASSERT_EQ(Load(ReplaceOnce(SquareMapText(), "player_pos 50 50 90",
                                   "player_pos 50 50 " + std::to_string(c.written))),
                  1);
        EXPECT_EQ(ViewState.yaw, c.yaw);
        FreeMap();
    }
}

// A start coordinate is a real rounded to single precision as strtof rounds it: one below
// the smallest normal float loads as its subnormal (or zero); one beyond the largest float
// would put the view at infinity and refuses the map.
TEST_F(MapLoad, StartRealsRoundToSinglePrecisionAndOverflowFails)
{
    // The two values near 3.402823e38 stand on either side of the rounding limit: 3.40282347e38
    // rounds to FLT_MAX, while 3.40282357e38 lies just past the midpoint to the next power of two
    // and so overflows. For refused cases y is not looked at.
    const struct {
        const char* written;
        int loads;
        float y;
    } cases[] = {
        {"1e-40", 1, 9.99995e-41f},        // subnormal
        {"-1.4e-45", 1, -1.40129846e-45f}, // the smallest subnormal
        {"1e-50", 1, 0.0f},                // below every subnormal: zero
        {"1.17549435e-38", 1, FLT_MIN},    // the smallest normal
        {"3.40282347e38", 1, FLT_MAX},     // the largest float
        {"3.40282357e38", 0, 0.0f},        // rounds past it
        {"1e39", 0, 0.0f},
        {"-1e39", 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // The number goes in as the y coordinate with a scale of 1, so ViewState.y shows the
        // conversion alone, and x at 50 shows that its neighbour was not disturbed.
        int loaded = Load(ReplaceOnce(SquareMapText(), "player_pos 50 50 90",
                                      std::string("player_pos 50 ") + c.written + " 90"));
        // The branch below follows the actual result, so a wrong outcome is still checked for
        // consistency and the remaining cases still run.
        EXPECT_EQ(loaded, c.loads);
        if (loaded) {
            EXPECT_EQ(ViewState.x, 50.0f);
            EXPECT_EQ(ViewState.y, c.y);
            // Compared separately because == takes -0 and 0 as equal.
            EXPECT_EQ(std::signbit(ViewState.y), c.written[0] == '-');
        } else {
            ExpectEmpty();
        }
        FreeMap();
    }
}

// A map named by a FIFO is read as a stream, to its end, without seeking: it loads the
// same world as the file, and a stream is read up to MaxMapFileBytes and no further.
TEST_F(MapLoad, FifoLoadsLikeAFileUpToTheSizeLimit)
{
    // The same text loaded from a regular file is the reference for both streamed loads.
    ASSERT_EQ(Load(SquareMapText()), 1);
    const std::string expected = DescribeWorld();
    FreeMap();
    {
        const std::string text = SquareMapText();
        FifoFeed feed("square.fifo", std::vector<uint8_t>(text.begin(), text.end()));
        // Without the FIFO the load would fail for a reason that has nothing to do with streaming,
        // so the test stops here.
        ASSERT_TRUE(feed.made);
        ASSERT_EQ(LoadMap("square.fifo"), 1);
        EXPECT_EQ(DescribeWorld(), expected);
        FreeMap();
    }
    // Padding after the last texture line is never parsed, so only the size decides.
    for (size_t extra : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(extra);
        std::string text = SquareMapText();
        std::vector<uint8_t> bytes(text.begin(), text.end());
        // The map stays at the front and z fills the rest, giving a stream of exactly
        // MaxMapFileBytes, which must load, and then one a single byte longer, which must be
        // refused.
        bytes.resize(MaxMapFileBytes + extra, 'z');
        FifoFeed feed("large.fifo", std::move(bytes));
        ASSERT_TRUE(feed.made);
        EXPECT_EQ(LoadMap("large.fifo"), extra == 0 ? 1 : 0);
        if (extra == 0) {
            EXPECT_EQ(DescribeWorld(), expected);
        } else {
            ExpectEmpty();
        }
        FreeMap();
    }
}

// The records every reader of the format shares: each entry with its line, coordinates
// and start scaled, heights as written, each linedef's sector derived; and a fault with
// the line it lies on.
TEST(MapText, RecordsHoldTheEntriesWithTheirLines)
{
    // The edits make line numbers and raw values tell: a comment in front and a blank line before
    // the sector shift the entries, heights of 70000 do not fit 16 bits, and yaw 400 is more than
    // a full turn.
    const std::string text =
        "// two rooms\n" +
        ReplaceOnce(ReplaceOnce(ReplaceOnce(SquareMapText(), "scale_factor 1", "scale_factor 3"),
                                "player_pos 50 50 90", "player_pos 0.1 -2 400"),
                    "sector 0 0 3 0 128 0 0", "\nsector 0 0 3 -70000 70000 0 0");
    MapTextRecord map = {};
    ASSERT_EQ(ReadMapText(text.data(), text.size(), &map), 1);
    EXPECT_EQ(map.faultLine, 0);
    EXPECT_EQ(map.vertexCount, 4);
    EXPECT_EQ(map.scaleFactor, 3);
    EXPECT_EQ(map.scaleLine, 6);
    EXPECT_EQ(map.startLine, 7);
    // The written number is first rounded to a float, then multiplied in double and rounded again;
    // the expected value repeats those steps so that == holds.
    EXPECT_EQ(map.startX, static_cast<float>(static_cast<double>(0.1f) * 3));
    EXPECT_EQ(map.startY, -6.0f);
    // The record keeps the yaw as written; bringing it into 0..359 happens later, when a map is
    // loaded.
    EXPECT_EQ(map.startYaw, 400);
    EXPECT_EQ(map.vertices[2].line, 10);
    EXPECT_EQ(map.vertices[2].x, 300);
    EXPECT_EQ(map.lineDefs[3].line, 15);
    EXPECT_EQ(map.lineDefs[3].startVertex, 3);
    EXPECT_EQ(map.lineDefs[3].sector, 0);
    EXPECT_EQ(map.sectors[0].line, 17);
    EXPECT_EQ(map.sectors[0].floorHeight, -70000);
    EXPECT_EQ(map.sectors[0].ceilingHeight, 70000);
    EXPECT_EQ(map.textures[0].line, 18);
    EXPECT_EQ(map.textures[0].fileNumber, 1);

    const std::string broken = ReplaceOnce(text, "linedef 2 2 3", "linedef 2 2 9");
    ASSERT_EQ(ReadMapText(broken.data(), broken.size(), &map), 0);
    EXPECT_EQ(map.faultLine, 14);
    EXPECT_STREQ(map.fault, "linedef 2 ends at vertex 9, outside 0..3");
    // A refused text leaves no arrays in the record, only the fault and its line; FreeMapText then
    // clears the line too.
    EXPECT_EQ(map.vertices, nullptr);
    EXPECT_EQ(map.lineDefs, nullptr);
    FreeMapText(&map);
    EXPECT_EQ(map.faultLine, 0);
}

TEST_F(MapLoad, TextureFileIsNamedByItsNumber)
{
    ASSERT_EQ(WriteTexture(12, 256, 128), 1);
    // Once file 1 is gone, the first load can succeed only by opening the file numbered 12, not by
    // falling back on the slot number or an earlier file.
    ASSERT_EQ(std::remove("1.pcx"), 0);
    EXPECT_EQ(Load(ReplaceOnce(SquareMapText(), "texture 0 1", "texture 0 12")), 1);
    FreeMap();
    EXPECT_EQ(Load(SquareMapText()), 0); // 1.pcx is gone
    ExpectEmpty();
}

TEST_F(MapLoad, LinedefInTwoRunsBelongsToTheLaterSector)
{
    // Sectors 0 and 1 are one square 0..100, sector 1's run 2..5 going round it again from
    // linedef 2, so 2 and 3 are claimed by both; sector 2, east of it, has 6, the other
    // face of the east side 2.
    const std::string text =
        "max_vertices 6\nmax_linedefs 10\nmax_sectors 3\nmax_textures 1\nscale_factor 1\n"
        "player_pos 50 50 0\n"
        "vertex 0 0 0\nvertex 1 0 100\nvertex 2 100 100\nvertex 3 100 0\nvertex 4 200 100\n"
        "vertex 5 200 0\n"
        "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 3 6 0\nlinedef 3 3 0 -1 0\n"
        "linedef 4 0 1 -1 0\nlinedef 5 1 2 -1 0\n"
        "linedef 6 3 2 2 0\nlinedef 7 2 4 -1 0\nlinedef 8 4 5 -1 0\nlinedef 9 5 3 -1 0\n"
        "sector 0 0 3 0 128 0 0\nsector 1 2 5 10 128 0 0\nsector 2 6 9 10 128 0 0\n"
        "texture 0 1\n";
    ASSERT_EQ(Load(text), 1);
    const LineDef* l = WorldMap.lineDefs;
    // Runs are applied in file order, so sector 1 takes 2 and 3 from sector 0, which keeps 0 and
    // 1.
    EXPECT_EQ(l[1].sector, 0);
    EXPECT_EQ(l[2].sector, 1);
    EXPECT_EQ(l[3].sector, 1);
    EXPECT_EQ(l[4].sector, 1);
    EXPECT_EQ(l[2].flags, 1);
    // The partner's sector has to be looked up after all the runs are applied; taken after sector
    // 0 alone, it would be 0 here.
    EXPECT_EQ(l[6].partnerSector, 1); // its partner, line 2, went to the later sector
    EXPECT_EQ(l[2].partnerSector, 2);
    EXPECT_EQ(l[0].partnerSector, -1);
}

TEST_F(MapLoad, SectorOfSixtyFourLinedefsIsTheLargest)
{
    // A run of exactly MaxSectorLines is accepted, and its last linedef, index 63, still gets its
    // sector. One more linedef must refuse the whole map.
    ASSERT_EQ(Load(PolygonMapText(MaxSectorLines)), 1);
    EXPECT_EQ(WorldMap.lineDefs[63].sector, 0);
    FreeMap();
    EXPECT_EQ(Load(PolygonMapText(MaxSectorLines + 1)), 0);
    ExpectEmpty();
}

TEST_F(MapLoad, CountsStopAtTheInt16Limit)
{
    // Real files of 32767 and 32768 vertex lines: only the first fits int16 indices.
    for (int n : {32767, 32768}) {
        SCOPED_TRACE(n);
        std::string text = "max_vertices " + std::to_string(n) +
                           "\nmax_linedefs 4\nmax_sectors 1\nmax_textures 1\nscale_factor 1\n"
                           "player_pos 50 50 90\nvertex 0 0 0\nvertex 1 0 100\nvertex 2 100 100\n"
                           "vertex 3 100 0\n";
        // Fills up the promised count with copies of vertex 3. They can all carry the number 9
        // because a vertex takes its index from its place among the vertex lines.
        for (int i = 4; i < n; i++)
            text += "vertex 9 100 0\n";
        // The square closes through the last vertex, a copy of vertex 3.
        const std::string last = std::to_string(n - 1);
        // Linedefs 2 and 3 meet at the last vertex, so the highest index is really used: with
        // 32767 vertices it is 32766, which must come back unchanged from startVertex.
        text += "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 " + last +
                " -1 0\nlinedef 3 " + last + " 0 -1 0\nsector 0 0 3 0 128 0 0\ntexture 0 1\n";
        EXPECT_EQ(Load(text), n == 32767 ? 1 : 0);
        if (n == 32767) {
            EXPECT_EQ(WorldMap.lineDefs[3].startVertex, 32766);
        }
        FreeMap();
    }
}

TEST_F(MapLoad, CountBeyondTheFileIsRefusedBeforeAllocating)
{
    // Earlier loads may have raised the mark, so it is cleared right before the one being
    // measured.
    LargestNothrowBlock = 0;
    EXPECT_EQ(Load(ReplaceOnce(SquareMapText(), "max_vertices 4", "max_vertices 30000")), 0);
    ExpectEmpty();
    // The file has 4 vertex lines but claims 30000. A request for an array of 30000 vertices would
    // reach this bound, so staying below it shows the count was refused first. Only nothrow array
    // allocations are seen by this check.
    EXPECT_LT(LargestNothrowBlock, 30000 * sizeof(Vertex));
}

TEST_F(MapLoad, BadMapsFailAndLeaveNothing)
{
    // These files exist and are readable, so their cases are refused for their size, unlike
    // texture 77, which has no file.
    ASSERT_EQ(WriteTexture(2, 255, 128), 1);
    ASSERT_EQ(WriteTexture(4, 256, 100), 1);
    const std::string sq = SquareMapText();
    std::string withoutTexture = sq.substr(0, sq.find("texture"));
    // Several cases sit just past a limit. Index 65538 would become the valid 2 if cut to 16 bits,
    // so it must be checked before it is narrowed. 2000000000 fits int32 and 3e38 fits a float,
    // but neither does once doubled by the scale. A comment of 2 + 253 characters is one over the
    // 254 that load.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"keys out of order",
         ReplaceOnce(ReplaceOnce(sq, "max_linedefs 4", "max_sectors 1"),
                     "max_sectors 1\nmax_textures", "max_linedefs 4\nmax_textures")},
        {"misspelt key", ReplaceOnce(sq, "max_vertices", "max_vertexes")},
        {"upper-case key", ReplaceOnce(sq, "linedef 1", "Linedef 1")},
        {"one vertex line fewer", ReplaceOnce(sq, "vertex 3 100 0\n", "")},
        {"one vertex line more",
         ReplaceOnce(sq, "vertex 3 100 0\n", "vertex 3 100 0\nvertex 4 1 1\n")},
        {"a number missing", ReplaceOnce(sq, "linedef 2 2 3 -1 0", "linedef 2 2 3 -1")},
        {"a stray word", ReplaceOnce(sq, "vertex 1", "hello\nvertex 1")},
        {"a number with only a sign", ReplaceOnce(sq, "vertex 1 0 100", "vertex 1 - 100")},
        {"player position not a decimal real",
         ReplaceOnce(sq, "player_pos 50 50", "player_pos nan 50")},
        {"vertex count 0", ReplaceOnce(sq, "max_vertices 4", "max_vertices 0")},
        {"linedef count -1", ReplaceOnce(sq, "max_linedefs 4", "max_linedefs -1")},
        {"sector count 2147483647", ReplaceOnce(sq, "max_sectors 1", "max_sectors 2147483647")},
        {"texture count 0", ReplaceOnce(sq, "max_textures 1", "max_textures 0")},
        {"count above what the file holds", ReplaceOnce(sq, "max_linedefs 4", "max_linedefs 200")},
        {"count beyond int32", ReplaceOnce(sq, "max_vertices 4", "max_vertices 2147483648")},
        {"coordinate beyond int32", ReplaceOnce(sq, "vertex 1 0 100", "vertex 1 0 99999999999")},
        {"scaled coordinate beyond int32",
         ReplaceOnce(ReplaceOnce(sq, "scale_factor 1", "scale_factor 2"), "vertex 1 0 100",
                     "vertex 1 0 2000000000")},
        {"start position beyond a float", ReplaceOnce(sq, "player_pos 50", "player_pos 1e39")},
        {"scaled start position beyond a float",
         ReplaceOnce(ReplaceOnce(sq, "scale_factor 1", "scale_factor 2"), "player_pos 50",
                     "player_pos 3e38")},
        {"vertex index past the end", ReplaceOnce(sq, "linedef 2 2 3", "linedef 2 2 4")},
        {"negative vertex index", ReplaceOnce(sq, "linedef 2 2 3", "linedef 2 -1 3")},
        {"vertex index that wraps in 16 bits",
         ReplaceOnce(sq, "linedef 2 2 3", "linedef 2 65538 3")},
        {"partner past the end", ReplaceOnce(sq, "linedef 2 2 3 -1", "linedef 2 2 3 4")},
        {"partner below -1", ReplaceOnce(sq, "linedef 2 2 3 -1", "linedef 2 2 3 -2")},
        {"wall texture past the slots",
         ReplaceOnce(sq, "linedef 3 3 0 -1 0", "linedef 3 3 0 -1 1")},
        {"floor texture past the slots", ReplaceOnce(sq, "128 0 0", "128 1 0")},
        {"ceiling texture negative", ReplaceOnce(sq, "128 0 0", "128 0 -1")},
        {"run past the linedefs", ReplaceOnce(sq, "sector 0 0 3", "sector 0 0 4")},
        {"run backwards", ReplaceOnce(sq, "sector 0 0 3", "sector 0 3 0")},
        {"linedef in no run", ReplaceOnce(sq, "sector 0 0 3", "sector 0 0 2")},
        {"line of 255 characters", "//" + std::string(253, 'x') + "\n" + sq},
        {"line of 10000 characters",
         ReplaceOnce(sq, "vertex 1 0 100", "vertex 1 0 100" + std::string(9986, ' '))},
        {"NUL byte in a line",
         ReplaceOnce(sq, "vertex 1 0 100", std::string("vertex 1 0 100 ") + '\0' + "x")},
        {"texture 255 wide", ReplaceOnce(sq, "texture 0 1", "texture 0 2")},
        {"texture of 100 rows", ReplaceOnce(sq, "texture 0 1", "texture 0 4")},
        {"missing texture file", ReplaceOnce(sq, "texture 0 1", "texture 0 77")},
        {"end before the last texture", withoutTexture},
        {"empty file", ""},
    };
    // There is no FreeMap between cases: each refused load has to leave the world empty by itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.text), 0);
        ExpectEmpty();
    }
    EXPECT_EQ(LoadMap("no-such.map"), 0);
    ExpectEmpty();
}

TEST_F(MapLoad, FailedLoadReplacesAnEarlierMapWithNothing)
{
    ASSERT_EQ(Load(SquareMapText()), 1);
    // The missing texture is named on the last line, so the refusal comes after the other entries
    // have proved good. Even then neither the new map nor the earlier one may remain.
    EXPECT_EQ(Load(ReplaceOnce(SquareMapText(), "texture 0 1", "texture 0 77")), 0);
    ExpectEmpty();
    FreeMap(); // a second release of an empty world is harmless
    ExpectEmpty();
}

} // namespace
