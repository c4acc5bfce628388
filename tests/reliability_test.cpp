// Bad input through the whole program: every malformed map, image and font put where the
// real start-up reads it, on the headless back end. Each must end in its start-up line's
// ERROR (or, for the forms that are accepted, a normal run) and the exit banner; never a
// crash, a hang or an access outside a buffer (the sanitizer build runs this too).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "support/pcx_fixtures.h"
#include "support/program_fixtures.h"
#include "support/world_fixtures.h"

namespace
{

// The position of a label is its step number, and the text has to match the program's output to
// the last space of padding. Both Check and the folder test walk this array from 0 to 5 to build
// the expected start-up lines, so a new, removed or reordered step must be changed here and in
// Step together.
const char* const StepLabels[6] = {
    "Allocating Boundaries: ", "Allocating Screen    : ", "Allocating Z-Buffer  : ",
    "Loading    Font      : ", "Loading    StatusBar : ", "Loading    Map       : ",
};
// The values index StepLabels. NoStep is -1 because the loops count from 0, so it matches no step
// and every line is expected to read OK. The first three steps have no name as no case here makes
// them fail.
enum Step { NoStep = -1, FontStep = 3, StatusBarStep = 4, MapStep = 5 };

// The banner's first and last lines: enough to see that the banner closed the output.
const std::string BannerTop = "\u250C";
// The newline is part of the match, so anything printed after the banner makes the test fail.
const std::string BannerBottomEnd = "\u2518\n";

// Copies by iterator rather than as a C string, so a NUL inside the text is kept; the "NUL byte"
// map case depends on this.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An 8-bit PCX with the header fields given and the encoded data as written, then the
// marker and a grey palette: the shared builder's file with its fields bent.
std::vector<uint8_t> Pcx(int xmin, int ymin, int xmax, int ymax, int bytesPerLine,
                         const std::vector<uint8_t>& data, int bitsPerPixel = 8, int planes = 1)
{
    // The 1 x 1 size is only a placeholder, since the four window fields are overwritten next. The
    // bounds are inclusive: a picture 320 wide from 0 has xmax 319. Nothing is checked against the
    // data, which lets a case contradict its own header.
    std::vector<uint8_t> b = MakePcxWithData(1, 1, bytesPerLine, data, nullptr);
    PutPcxInt16(b, 4, xmin);
    PutPcxInt16(b, 6, ymin);
    PutPcxInt16(b, 8, xmax);
    PutPcxInt16(b, 10, ymax);
    b[3] = static_cast<uint8_t>(bitsPerPixel);
    b[65] = static_cast<uint8_t>(planes);
    return b;
}

// Rows of `width` pixels of value 20 in runs of at most 63.
std::vector<uint8_t> Rows(int width, int rows)
{
    std::vector<uint8_t> d;
    for (int r = 0; r < rows; r++)
        for (int left = width; left > 0; left -= 63) {
            // A count byte is 192 plus the run length, so 63 gives 255, the largest a byte holds.
            // A row of 320 becomes five runs of 63 and one of 5 (byte 197), 12 bytes in all. Runs
            // restart with each row, so none crosses a row's end.
            d.push_back(static_cast<uint8_t>(192 + (left < 63 ? left : 63)));
            d.push_back(20);
        }
    return d;
}

std::vector<uint8_t> Image(int width, int height)
{
    // A well-formed picture: bytes per line equals the width and the data holds exactly the rows
    // the header promises. Cases built with it are refused, if at all, for their size or for a
    // later cut.
    return Pcx(0, 0, width - 1, height - 1, width, Rows(width, height));
}

struct BadInput {
    const char* name;
    const char* file; // written into the data folder in place of the good one
    std::vector<uint8_t> bytes;
    // This does not settle the outcome alone: with NoStep the program may still stop after
    // start-up, as the map with scale factor 0 does, so runs is given separately.
    int errorStep; // the step that reports ERROR; NoStep when all are OK
    int runs;      // 1: the start completes and the run ends with Esc
};

class Reliability : public ::testing::Test
{
  protected:
    // Runs the whole program once with a single file of a fresh data folder replaced, then
    // compares its output, exit status and frame count with the case. A failed ASSERT leaves only
    // this function, so the caller's loop goes on to the next case.
    void Check(const BadInput& c)
    {
        SCOPED_TRACE(c.name);
        ProgramData data = MakeProgramData();
        {
            FILE* f = std::fopen((data.dir + "/" + c.file).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Opening with "wb" has already emptied the file, so an empty case needs no write, and
            // data() of an empty vector may be null.
            if (!c.bytes.empty())
                std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
        UseHeadlessBackend();
        Headless.closeAtFrame = 200; // a run that does not end on Esc must still end
        // The tap comes long before frame 200, so an accepted input ends through the normal Esc
        // path and the frame limit is only a backstop.
        ASSERT_TRUE(HeadlessScriptTap(2, 3, ScanEsc, 0));
        std::string out;
        int status = RunWholeProgram(data, {"vorn"}, &out);
        RemoveProgramData(data);

        std::string lines;
        // All six lines are expected even after a failure. With StatusBarStep the fifth line reads
        // ERROR and the map line after it still reads OK, so start-up must carry on to the last
        // step before giving up.
        for (int step = 0; step < 6; step++)
            lines += std::string(StepLabels[step]) + (step == c.errorStep ? "ERROR" : "OK") + "\n";
        // Only the beginning is compared because more output follows. If the output is too short,
        // substr returns what there is and the comparison fails.
        EXPECT_EQ(out.substr(0, lines.size()), lines);
        EXPECT_EQ(status, c.runs ? 0 : 1);
        EXPECT_EQ(out.find("\nVertices: ") != std::string::npos, c.runs == 1);
        EXPECT_EQ(Headless.framesShown > 0, c.runs == 1);
        // The banner closes every path.
        size_t banner = out.find(BannerTop);
        ASSERT_NE(banner, std::string::npos);
        EXPECT_NE(out.find("The Vorn Engine v1.0", banner), std::string::npos);
        // Without this check a shorter output would make the unsigned subtraction below wrap
        // round, and substr would throw.
        ASSERT_GE(out.size(), BannerBottomEnd.size());
        EXPECT_EQ(out.substr(out.size() - BannerBottomEnd.size()), BannerBottomEnd);
    }
};

TEST_F(Reliability, BadMapsReportErrorOrLoadTheAcceptedForms)
{
    // The good map that the cases alter, usually in one place. It has vertices 0 to 5, linedefs 0
    // to 7 and two sectors, the second owning linedefs 4 to 7 inclusive. A linedef line gives its
    // number, start vertex, end vertex, partner (-1 for none) and texture; linedefs 2 and 4 are
    // the portal pair naming each other.
    const std::string m = TwoRoomMap(128, 128, 0);
    auto R = [&](const std::string& from, const std::string& to) {
        return Bytes(ReplaceOnce(m, from, to));
    };
    std::string crlf;
    for (char c : m)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string withNul = ReplaceOnce(m, "vertex 5 512 0", "vertex 5 512 0");
    // "vertex 5" is 8 characters long, so offset 8 is the space after it, and the NUL lands in the
    // middle of a line.
    withNul[withNul.find("vertex 5 512 0") + 8] = '\0';

    // Many values sit just past a limit: vertex 6 and partner 8 are the first invalid numbers, and
    // 65 linedefs is one above the accepted 64. Scale factor 2147483647 takes a coordinate such as
    // 256 out of int32, while 0 collapses the map to a point, so it loads but no sector holds the
    // player. 1e39 exceeds the largest float, about 3.4e38. Yaw 2147483647 becomes 127 modulo 360.
    const BadInput cases[] = {
        {"count 0", "map.map", R("max_vertices 6", "max_vertices 0"), MapStep, 0},
        {"count -1", "map.map", R("max_linedefs 8", "max_linedefs -1"), MapStep, 0},
        {"count 2147483647", "map.map", R("max_sectors 2", "max_sectors 2147483647"), MapStep, 0},
        {"count 2147483648 (outside int32)", "map.map",
         R("max_vertices 6", "max_vertices 2147483648"), MapStep, 0},
        {"count above what the file holds", "map.map", R("max_sectors 2", "max_sectors 20000"),
         MapStep, 0},
        {"coordinate outside int32", "map.map", R("vertex 1 0 256", "vertex 1 0 99999999999"),
         MapStep, 0},
        {"missing vertex line", "map.map", R("vertex 5 512 0\n", ""), MapStep, 0},
        {"extra linedef line", "map.map",
         R("linedef 7 5 3 -1 0\n", "linedef 7 5 3 -1 0\nlinedef 8 5 3 -1 0\n"), MapStep, 0},
        {"end vertex out of range", "map.map", R("linedef 0 0 1 -1 0", "linedef 0 0 6 -1 0"),
         MapStep, 0},
        {"start vertex -1", "map.map", R("linedef 0 0 1 -1 0", "linedef 0 -1 1 -1 0"), MapStep, 0},
        {"partner out of range", "map.map", R("linedef 2 2 3 4 0", "linedef 2 2 3 8 0"), MapStep,
         0},
        {"partner -2", "map.map", R("linedef 2 2 3 4 0", "linedef 2 2 3 -2 0"), MapStep, 0},
        {"wall texture out of range", "map.map", R("linedef 3 3 0 -1 0", "linedef 3 3 0 -1 1"),
         MapStep, 0},
        {"floor texture out of range", "map.map",
         R("sector 1 4 7 16 160 0 0", "sector 1 4 7 16 160 1 0"), MapStep, 0},
        {"sector run past the linedefs", "map.map",
         R("sector 1 4 7 16 160 0 0", "sector 1 4 8 16 160 0 0"), MapStep, 0},
        {"sector run backwards", "map.map", R("sector 1 4 7 16 160 0 0", "sector 1 7 4 16 160 0 0"),
         MapStep, 0},
        {"linedef in no sector's run", "map.map",
         R("sector 1 4 7 16 160 0 0", "sector 1 5 7 16 160 0 0"), MapStep, 0},
        {"sector run that does not close", "map.map", R("linedef 1 1 2 -1 0", "linedef 1 1 4 -1 0"),
         MapStep, 0},
        {"partner that does not name the portal back", "map.map",
         R("linedef 4 3 2 2 0", "linedef 4 3 2 6 0"), MapStep, 0},
        {"portal that is its own partner", "map.map", R("linedef 2 2 3 4 0", "linedef 2 2 3 2 0"),
         MapStep, 0},
        {"sector of 65 linedefs", "map.map", Bytes(PolygonMapText(65)), MapStep, 0},
        {"sector of 64 linedefs (the largest)", "map.map", Bytes(PolygonMapText(64)), NoStep, 1},
        {"line of 255 characters", "map.map", Bytes("//" + std::string(253, 'x') + "\n" + m),
         MapStep, 0},
        {"line of 10000 characters", "map.map", Bytes("//" + std::string(9998, 'x') + "\n" + m),
         MapStep, 0},
        {"NUL byte", "map.map", Bytes(withNul), MapStep, 0},
        {"CR LF line ends (accepted)", "map.map", Bytes(crlf), NoStep, 1},
        {"no final line end (accepted)", "map.map", Bytes(m.substr(0, m.size() - 1)), NoStep, 1},
        {"end before the last texture line", "map.map", R("texture 0 1\n", ""), MapStep, 0},
        {"empty file", "map.map", {}, MapStep, 0},
        {"scale factor overflowing a coordinate", "map.map",
         R("scale_factor 1", "scale_factor 2147483647"), MapStep, 0},
        {"scale factor 0: start in no sector", "map.map", R("scale_factor 1", "scale_factor 0"),
         NoStep, 0},
        {"start beyond single precision", "map.map",
         R("player_pos 128 128 0", "player_pos 1e39 128 0"), MapStep, 0},
        {"yaw 2147483647 (taken modulo 360)", "map.map",
         R("player_pos 128 128 0", "player_pos 128 128 2147483647"), NoStep, 1},
        {"texture file number -1", "map.map", R("texture 0 1", "texture 0 -1"), MapStep, 0},
    };
    for (const BadInput& c : cases)
        Check(c);
}

TEST_F(Reliability, BadImagesAndFontsReportErrorOrAreUsedSafely)
{
    std::vector<uint8_t> shortFile = Image(320, 34);
    // A PCX of this kind needs at least a 128-byte header and 769 bytes of marker and palette, 897
    // together; 500 cuts into that.
    shortFile.resize(500);
    std::vector<uint8_t> cutRun = Rows(256, 128);
    // A row of 256 takes 10 bytes, the last pair being count 196 and its value. Without that
    // value, a decoder that ignored the end of the data would take the palette marker as the
    // pixel.
    cutRun.pop_back(); // the last count byte has no value
    std::vector<uint8_t> missingRow = Rows(256, 127);

    // The file replaced decides the step: a bad 1.pcx is reported on the map line, because
    // textures are loaded as part of that step. The 0xFFFE is -2 as a signed 16-bit number, and
    // -32768 to 32766 inclusive is 65535 pixels, whose square does not fit int32. No font length
    // is an error.
    const BadInput cases[] = {
        {"PCX shorter than 897 bytes", "stbar.pcx", shortFile, StatusBarStep, 0},
        {"Xmax < Xmin", "stbar.pcx", Pcx(10, 0, 5, 33, 320, Rows(320, 34)), StatusBarStep, 0},
        {"Ymax < Ymin", "stbar.pcx", Pcx(0, 40, 319, 0, 320, Rows(320, 34)), StatusBarStep, 0},
        {"bytes per line 0", "stbar.pcx", Pcx(0, 0, 319, 33, 0, Rows(320, 34)), StatusBarStep, 0},
        {"bytes per line negative", "stbar.pcx", Pcx(0, 0, 319, 33, 0xFFFE, Rows(320, 34)),
         StatusBarStep, 0},
        {"bytes per line below the width", "stbar.pcx", Pcx(0, 0, 319, 33, 318, Rows(320, 34)),
         StatusBarStep, 0},
        {"4 bits per pixel", "stbar.pcx", Pcx(0, 0, 319, 33, 320, Rows(320, 34), 4), StatusBarStep,
         0},
        {"three planes", "stbar.pcx", Pcx(0, 0, 319, 33, 320, Rows(320, 34), 8, 3), StatusBarStep,
         0},
        {"65535 x 65535 header in a tiny file", "stbar.pcx",
         Pcx(-32768, -32768, 32766, 32766, 0x7FFF, Rows(8, 1)), StatusBarStep, 0},
        {"status bar of 10 x 10 (copied as far as it goes)", "stbar.pcx", Image(10, 10), NoStep, 1},
        {"run crossing the end of the data", "1.pcx", Pcx(0, 0, 255, 127, 256, cutRun), MapStep, 0},
        {"data ending a row early", "1.pcx", Pcx(0, 0, 255, 127, 256, missingRow), MapStep, 0},
        {"texture 255 wide", "1.pcx", Image(255, 128), MapStep, 0},
        {"texture 100 rows high", "1.pcx", Image(256, 100), MapStep, 0},
        {"texture 200 rows high (rows past 128 unused)", "1.pcx", Image(256, 200), NoStep, 1},
        {"font file of 100 bytes (missing glyphs blank)", "8x8rus.fnt",
         std::vector<uint8_t>(100, 0xFF), NoStep, 1},
        {"font file of 0 bytes", "8x8rus.fnt", {}, NoStep, 1},
        {"font file of 5000 bytes (read to 2048)", "8x8rus.fnt", std::vector<uint8_t>(5000, 0x81),
         NoStep, 1},
    };
    for (const BadInput& c : cases)
        Check(c);
}

// A folder where a resource file should be opens like a file but cannot be read: every
// resource read checks for that and reports ERROR (the font used to load as "OK", blank).
TEST_F(Reliability, AFolderInPlaceOfAResourceIsAnError)
{
    const struct {
        const char* file;
        int errorStep;
    } cases[] = {{"8x8rus.fnt", FontStep},
                 {"stbar.pcx", StatusBarStep},
                 {"map.map", MapStep},
                 {"1.pcx", MapStep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramData data = MakeProgramData();
        const std::string path = data.dir + "/" + c.file;
        // The good file must go first, since mkdir fails on a path that exists.
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        UseHeadlessBackend();
        // No Esc is scripted because every case should stop before the first frame; the limit ends
        // the run if one starts after all.
        Headless.closeAtFrame = 200;
        std::string out;
        EXPECT_EQ(RunWholeProgram(data, {"vorn"}, &out), 1);
        std::string lines;
        for (int step = 0; step < 6; step++)
            lines += std::string(StepLabels[step]) + (step == c.errorStep ? "ERROR" : "OK") + "\n";
        EXPECT_EQ(out.substr(0, lines.size()), lines);
        // The folder put in place of the file is taken away here, before the helper clears the
        // data folder; rmdir suffices as it is empty.
        rmdir(path.c_str());
        RemoveProgramData(data);
    }
}

} // namespace
