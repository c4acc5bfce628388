// Text drawing with the bitmap font, the font and status-bar loaders, and the conversion of
// the console font into the engine's code-page-866 font file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/palette.h"
#include "platform/video.h"
#include "resources/font.h"
#include "resources/statusbar.h"
#include "support/fifo_feed.h"
#include "support/pcx_fixtures.h"

namespace
{

constexpr uint8_t Background = 1;
constexpr int Ink = 9;

// Points the Screen at a frame of the test's own at the given stride, with a font in which
// glyph c is given by the test, and puts both back afterwards.
class TextDrawing : public testing::Test
{
  protected:
    void SetUp() override
    {
        savedScreen = Screen;
        savedWidth = Viewport.width;
        savedMode = Viewport.modeIndex;
        frame.assign(ScreenBytes, Background);
        Screen = frame.data();
        Viewport.width = 320;
        Viewport.modeIndex = 0;
        glyphs.assign(FontBytes, 0);
    }
    void TearDown() override
    {
        FreeFont();
        Screen = savedScreen;
        Viewport.width = savedWidth;
        Viewport.modeIndex = savedMode;
    }
    void LoadGlyphs()
    {
        std::string path = TestFilePath("test.fnt");
        ASSERT_TRUE(WriteFileBytes(path, glyphs));
        ASSERT_EQ(LoadFont(path.c_str()), 1);
    }
    void SetGlyph(int code, std::vector<uint8_t> rows)
    {
        for (int r = 0; r < 8; r++)
            glyphs[8 * code + r] = rows[r];
    }
    uint8_t At(int x, int y) const { return frame[static_cast<size_t>(y) * Viewport.width + x]; }
    // Pixels that differ from the background, as (x, y) pairs in memory order.
    std::vector<std::pair<int, int>> Inked() const
    {
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i < frame.size(); i++)
            if (frame[i] != Background) {
                EXPECT_EQ(frame[i], Ink);
                out.emplace_back(static_cast<int>(i % Viewport.width),
                                 static_cast<int>(i / Viewport.width));
            }
        return out;
    }

    std::vector<uint8_t> frame;
    std::vector<uint8_t> glyphs;
    uint8_t* savedScreen = nullptr;
    int32_t savedWidth = 0;
    int32_t savedMode = -1;
};

TEST_F(TextDrawing, BitSevenIsTheLeftmostPixelAndZeroBitsAreTransparent)
{
    SetGlyph('A', {0, 0, 0, 0x81, 0, 0, 0, 0});
    LoadGlyphs();
    DrawChar(10, 5, 'A', Ink);
    EXPECT_EQ(Inked(), (std::vector<std::pair<int, int>>{{10, 8}, {17, 8}}));
}

TEST_F(TextDrawing, CodeSelectsItsOwnEightBytes)
{
    // Glyph 200 is a diagonal (bit 7 - r in row r); its neighbours are solid, so reading
    // the bytes of the wrong glyph shows up. The text byte is taken as unsigned.
    SetGlyph(199, std::vector<uint8_t>(8, 0xFF));
    SetGlyph(200, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
    SetGlyph(201, std::vector<uint8_t>(8, 0xFF));
    LoadGlyphs();
    const char text[] = {static_cast<char>(200), 0};
    DrawText(40, 20, text, Ink);
    std::vector<std::pair<int, int>> expected;
    for (int r = 0; r < 8; r++)
        expected.emplace_back(40 + r, 20 + r);
    EXPECT_EQ(Inked(), expected);
}

TEST_F(TextDrawing, TextAdvancesEightColumnsPerCharacter)
{
    SetGlyph('X', std::vector<uint8_t>(8, 0xFF));
    LoadGlyphs();
    DrawText(0, 0, "XXX", Ink);
    std::vector<std::pair<int, int>> inked = Inked();
    ASSERT_EQ(inked.size(), 24u * 8u);
    for (auto [x, y] : inked) {
        EXPECT_LT(x, 24);
        EXPECT_LT(y, 8);
    }

    frame.assign(frame.size(), Background);
    DrawText(0, 0, "", Ink);
    EXPECT_TRUE(Inked().empty());
}

TEST_F(TextDrawing, RowsLieOneModeWidthApart)
{
    SetGlyph('I', std::vector<uint8_t>(8, 0x80));
    LoadGlyphs();
    for (int32_t stride : {320, 640}) {
        SCOPED_TRACE(stride);
        Viewport.width = stride;
        frame.assign(frame.size(), Background);
        DrawChar(3, 2, 'I', Ink);
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(frame[static_cast<size_t>(2 + r) * stride + 3], Ink) << "row " << r;
        EXPECT_EQ(Inked().size(), 8u);
    }
}

TEST_F(TextDrawing, UnsetBitsKeepWhatLiesBeneathAtEveryPlace)
{
    // A glyph of every kind of row over a background that differs from pixel to pixel: a
    // draw that writes a glyph row as a whole must put back exactly the bytes beneath its
    // unset bits, and nothing outside the glyph's eight columns may change. The places
    // include the frame's last columns and rows, and glyphs across the right edge, which
    // wrap into the next row as the row arithmetic gives.
    SetGlyph('g', {0xFF, 0x00, 0x81, 0x7E, 0x55, 0xAA, 0x01, 0x80});
    LoadGlyphs();
    struct Place {
        int32_t width, x, y;
    };
    const Place places[] = {{320, 0, 0},     {320, 312, 192}, {320, 100, 50},  {320, 315, 20},
                            {640, 632, 392}, {640, 0, 392},   {640, 637, 100}, {320, 1, 1}};
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.width << " " << p.x << "," << p.y);
        Viewport.width = p.width;
        Viewport.modeIndex = p.width == 320 ? 0 : 1;
        for (size_t i = 0; i < frame.size(); i++)
            frame[i] = static_cast<uint8_t>(i * 7 % 251 == Ink ? 0 : i * 7 % 251);
        std::vector<uint8_t> expected = frame;
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                if (glyphs[8 * 'g' + r] & (0x80 >> k))
                    expected[static_cast<size_t>(p.y + r) * p.width + p.x + k] = Ink;
        DrawChar(p.x, p.y, 'g', Ink);
        EXPECT_TRUE(frame == expected);
    }
}

TEST(FontLoad, ShortFileLeavesTheRestBlankAndMissingFileFails)
{
    std::vector<uint8_t> bytes(100);
    for (int i = 0; i < 100; i++)
        bytes[i] = static_cast<uint8_t>(i + 1);
    std::string path = TestFilePath("short.fnt");
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    ASSERT_EQ(LoadFont(path.c_str()), 1);
    ASSERT_NE(Font, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(Font, Font + 100), bytes);
    EXPECT_EQ(std::vector<uint8_t>(Font + 100, Font + FontBytes),
              std::vector<uint8_t>(FontBytes - 100, 0));

    EXPECT_EQ(LoadFont(TestFilePath("absent.fnt").c_str()), 0);
    EXPECT_EQ(Font, nullptr);
    FreeFont();
    EXPECT_EQ(Font, nullptr);
}

// From memory, a file or a FIFO the font is the first 2048 bytes of what is given; a
// stream is read only as far as the font goes.
TEST(FontLoad, MemoryFilesAndFifosGiveTheSameFont)
{
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + FontBytes);
    ASSERT_EQ(LoadFontFromMemory(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(std::vector<uint8_t>(Font, Font + FontBytes), expected);
    ASSERT_EQ(LoadFontFromMemory(bytes.data(), 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(Font, Font + FontBytes), std::vector<uint8_t>(FontBytes, 0));

    const std::string file = TestFilePath("long.fnt");
    ASSERT_TRUE(WriteFileBytes(file, bytes));
    const std::string fifo = TestFilePath("stream.fnt");
    FifoFeed feed(fifo, bytes);
    ASSERT_TRUE(feed.made);
    for (const std::string& path : {file, fifo}) {
        SCOPED_TRACE(path);
        FreeFont();
        ASSERT_EQ(LoadFont(path.c_str()), 1);
        EXPECT_EQ(std::vector<uint8_t>(Font, Font + FontBytes), expected);
    }
    FreeFont();
}

TEST(StatusBarLoad, KeepsTheImageItsSizeAndItsPalette)
{
    std::vector<uint8_t> pixels(StatusBarWidth * StatusBarRows);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(i % 251);
    uint8_t palette[768];
    for (int i = 0; i < 768; i++)
        palette[i] = static_cast<uint8_t>(255 - i % 256);
    std::string path = TestFilePath("stbar.pcx");
    const std::vector<uint8_t> bytes =
        MakePcxBytes(StatusBarWidth, StatusBarRows, pixels.data(), palette, StatusBarWidth);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    // The same image and palette from the file and from its bytes in memory.
    for (int fromMemory = 0; fromMemory < 2; fromMemory++) {
        SCOPED_TRACE(fromMemory ? "memory" : "file");
        std::fill(Palette, Palette + 768, 0);
        ASSERT_EQ(fromMemory ? LoadStatusBarFromMemory(bytes.data(), bytes.size())
                             : LoadStatusBar(path.c_str()),
                  1);
        ASSERT_NE(StatusBar, nullptr);
        EXPECT_EQ(StatusBarBytes, StatusBarWidth * StatusBarRows);
        EXPECT_EQ(std::vector<uint8_t>(StatusBar, StatusBar + pixels.size()), pixels);
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(Palette[i], palette[i] >> 2) << "palette byte " << i;
    }
    EXPECT_EQ(LoadStatusBarFromMemory(bytes.data(), 500), 0); // cut short
    EXPECT_EQ(StatusBar, nullptr);

    // A smaller image reports its own size, so the copy below the view stops inside it.
    ASSERT_TRUE(WriteFileBytes(path, MakePcxBytes(100, 10, nullptr, nullptr, 100)));
    ASSERT_EQ(LoadStatusBar(path.c_str()), 1);
    EXPECT_EQ(StatusBarBytes, 1000);

    EXPECT_EQ(LoadStatusBar(TestFilePath("absent.pcx").c_str()), 0);
    EXPECT_EQ(StatusBar, nullptr);
    EXPECT_EQ(StatusBarBytes, 0);
    FreeStatusBar();
    EXPECT_EQ(StatusBar, nullptr);
}

// The console font as the converter's input, parsed here on its own: PSF1 header, 256 or 512
// glyphs of 8 rows, then per glyph 16-bit code points up to FFFFh (sequences after FFFEh).
struct Psf1 {
    std::vector<uint8_t> glyphs;
    std::vector<std::vector<uint16_t>> codePoints;
};

const char* const ConsoleFont = "/usr/share/consolefonts/CyrSlav-VGA8.psf.gz";
const std::string Converter = VORN_BINARY_DIR "/tools/vorn-fontconv/vorn-fontconv";

int ParseConsoleFont(Psf1* font)
{
    std::string command = std::string("gzip -dc ") + ConsoleFont;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(pipe)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    pclose(pipe);
    if (bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04 || bytes[3] != 8)
        return 0;
    int count = (bytes[2] & 1) ? 512 : 256;
    size_t at = 4 + 8 * static_cast<size_t>(count);
    if (bytes.size() < at)
        return 0;
    font->glyphs.assign(bytes.begin() + 4, bytes.begin() + at);
    font->codePoints.resize(count);
    for (int g = 0; g < count; g++) {
        bool sequence = false;
        for (;;) {
            if (at + 2 > bytes.size())
                return 0;
            uint16_t v = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
            at += 2;
            if (v == 0xFFFF)
                break;
            if (v == 0xFFFE)
                sequence = true;
            else if (!sequence)
                font->codePoints[g].push_back(v);
        }
    }
    return 1;
}

std::vector<uint8_t> GlyphFor(const Psf1& font, uint16_t codePoint)
{
    for (size_t g = 0; g < font.codePoints.size(); g++)
        for (uint16_t v : font.codePoints[g])
            if (v == codePoint)
                return std::vector<uint8_t>(font.glyphs.begin() + 8 * g,
                                            font.glyphs.begin() + 8 * g + 8);
    return {};
}

int RunConverter(const std::string& in, const std::string& out)
{
    std::string command = Converter + " " + in + " " + out + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FontConversion, ConsoleFontGlyphsLandAtTheirCodePage866Bytes)
{
    if (!std::filesystem::exists(ConsoleFont))
        GTEST_SKIP() << ConsoleFont << " not installed";
    Psf1 font;
    ASSERT_TRUE(ParseConsoleFont(&font));
    std::string out = TestFilePath("8x8rus.fnt");
    ASSERT_EQ(RunConverter(ConsoleFont, out), 0);
    std::vector<uint8_t> converted = ReadFileBytes(out);
    ASSERT_EQ(converted.size(), 2048u);

    struct Case {
        uint8_t byte;
        uint16_t codePoint;
    };
    const Case cases[] = {
        {0x41, 0x0041}, // A
        {0x7A, 0x007A}, // z
        {0x80, 0x0410}, // А
        {0x86, 0x0416}, // Ж
        {0xE0, 0x0440}, // р: the lower Cyrillic block resumes after the box drawing
        {0xEF, 0x044F}, // я
        {0xC4, 0x2500}, // ─
        {0xF0, 0x0401}, // Ё
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
        std::vector<uint8_t> expected = GlyphFor(font, c.codePoint);
        ASSERT_EQ(expected.size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(converted.begin() + 8 * c.byte,
                                       converted.begin() + 8 * c.byte + 8),
                  expected);
    }
    EXPECT_EQ(std::vector<uint8_t>(converted.begin(), converted.begin() + 8),
              std::vector<uint8_t>(8, 0));
}

TEST(FontConversion, RejectsWhatIsNotAnEightByEightPsf)
{
    std::string notFont = TestFilePath("not-a-font.psf");
    ASSERT_TRUE(WriteFileBytes(notFont, std::vector<uint8_t>(3000, 0x55)));
    // A PSF1 header of 16-row glyphs.
    std::vector<uint8_t> tall = {0x36, 0x04, 0x02, 16};
    tall.resize(4 + 256 * 16 + 512, 0xFF);
    std::string tallFont = TestFilePath("tall.psf");
    ASSERT_TRUE(WriteFileBytes(tallFont, tall));
    std::string out = TestFilePath("rejected.fnt");
    EXPECT_EQ(RunConverter(notFont, out), 1);
    EXPECT_EQ(RunConverter(tallFont, out), 1);
    EXPECT_EQ(RunConverter(TestFilePath("absent.psf.gz"), out), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
