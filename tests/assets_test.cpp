// The generated data set and the texture importer: reproducible bytes, the shared palette,
// the NeighbourCode rules at the block's edges, the cell-code choice on small cells, and the
// importer's fits and error diffusion.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "neighbour_codes.h"
#include "resources/pcx.h"
#include "support/pcx_fixtures.h"
#include "support/tool_run.h"
#include "texture_file.h"
#include "tool_palette.h"

namespace
{

const std::string AssetsTool = VORN_BINARY_DIR "/tools/vorn-assets/vorn-assets";
const std::string TextureTool = VORN_BINARY_DIR "/tools/vorn-texture/vorn-texture";

// The text-mode colours at 6 bits: what the HUD (10) and the automap (7, 10, 15) draw with.
const uint8_t Standard6[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

std::string AllTextureNames(int index)
{
    return index <= 14 ? std::to_string(index) + ".pcx" : std::string("stbar.pcx");
}

// Checks the codes every texture block must carry where the mapper's fixed neighbour
// offsets would leave the picture.
void ExpectBoundaryCodes(const uint8_t* block, const std::string& what)
{
    for (int r = 0; r < 128; r++) {
        int code = block[r * 256 + 128 + 127];
        if (r < 127) {
            EXPECT_TRUE(code == 254 || code == 255)
                << what << " column 127 row " << r << ": " << code;
        }
    }
    for (int c = 0; c < 127; c++) {
        int code = block[127 * 256 + 128 + c];
        EXPECT_TRUE(code == 253 || code == 255) << what << " row 127 column " << c << ": " << code;
    }
    EXPECT_EQ(block[127 * 256 + 255], 255) << what;
}

class GeneratedAssets : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        First = MakeTempFolder("vorn-assets");
        Second = MakeTempFolder("vorn-assets");
        ASSERT_FALSE(First.empty());
        for (const std::string& folder : {First, Second}) {
            ToolRun run = RunTool(AssetsTool, folder);
            ASSERT_EQ(run.status, 0) << run.output;
        }
    }
    static void TearDownTestSuite()
    {
        RemoveTempFolder(First);
        RemoveTempFolder(Second);
    }
    static std::string First, Second;
};
std::string GeneratedAssets::First, GeneratedAssets::Second;

TEST_F(GeneratedAssets, TwoRunsWriteIdenticalBytes)
{
    for (int i = 1; i <= 15; i++) {
        std::vector<uint8_t> a = ReadFileBytes(First + "/" + AllTextureNames(i));
        std::vector<uint8_t> b = ReadFileBytes(Second + "/" + AllTextureNames(i));
        ASSERT_GT(a.size(), 897u) << AllTextureNames(i);
        EXPECT_EQ(a, b) << AllTextureNames(i);
    }
}

TEST_F(GeneratedAssets, EveryImageReadsBackWithTheSharedPalette)
{
    std::vector<uint8_t> firstPalette;
    for (int i = 1; i <= 15; i++) {
        std::string name = AllTextureNames(i);
        std::string path = First + "/" + name;
        int32_t width = 0, height = 0;
        uint8_t palette[768];
        uint8_t* block = ReadPcx(path.c_str(), &width, &height, palette);
        ASSERT_NE(block, nullptr) << name;
        if (i <= 14) {
            EXPECT_EQ(width, 256) << name;
            EXPECT_EQ(height, 128) << name;
            ExpectBoundaryCodes(block, name);
            // Inside the picture only the codes the derivation chooses appear.
            for (int r = 0; r < 127; r++)
                for (int c = 0; c < 127; c++)
                    EXPECT_LE(block[r * 256 + 128 + c], 13) << name << " " << c << "," << r;
        } else {
            EXPECT_EQ(width, 320) << name;
            EXPECT_EQ(height, 34) << name;
        }
        FreePixels(block);
        for (int e = 0; e < 16; e++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(palette[e * 3 + c], Standard6[e][c]) << name << " entry " << e;
        // Every stored 8-bit value is exactly four times its 6-bit value.
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        for (size_t k = bytes.size() - 768; k < bytes.size(); k++)
            EXPECT_EQ(bytes[k] % 4, 0) << name << " palette byte " << k;
        std::vector<uint8_t> thisPalette(palette, palette + 768);
        if (firstPalette.empty())
            firstPalette = thisPalette;
        EXPECT_EQ(thisPalette, firstPalette) << name;
    }
}

// Every texture uses more than a handful of colours and blends in most cells: a recipe
// that painted nothing, or a derivation that marked every cell sharp, shows up here.
TEST_F(GeneratedAssets, TexturesHaveDetailAndMostlySmoothCells)
{
    for (int n = 1; n <= 14; n++) {
        std::string path = First + "/" + std::to_string(n) + ".pcx";
        int32_t width = 0, height = 0;
        uint8_t palette[768];
        uint8_t* block = ReadPcx(path.c_str(), &width, &height, palette);
        ASSERT_NE(block, nullptr);
        bool used[256] = {};
        int colours = 0, blended = 0;
        for (int r = 0; r < 128; r++)
            for (int c = 0; c < 128; c++) {
                if (!used[block[r * 256 + c]]) {
                    used[block[r * 256 + c]] = true;
                    colours++;
                }
                blended += block[r * 256 + 128 + c] == 0;
            }
        FreePixels(block);
        EXPECT_GE(colours, 12) << n;
        EXPECT_GT(blended, 128 * 128 / 2) << n;
    }
}

// A palette of a few exact colours, so each cell below has known distances: Near is 30 from
// Dark (no edge), Mid 90 (an edge, but not a strong one), Light and Red far from everything.
enum TestColour { Dark, Near, Mid, Light, Red, Green };

struct TestPalette {
    uint8_t rgb[768];
    TestPalette()
    {
        std::memset(rgb, 0, sizeof rgb);
        const uint8_t colours[6][3] = {{0, 0, 0},       {10, 10, 10}, {30, 30, 30},
                                       {252, 252, 252}, {252, 0, 0},  {0, 252, 0}};
        std::memcpy(rgb, colours, sizeof colours);
    }
};

struct CellCase {
    const char* name;
    int s, r, b, d;
    int code;
};

TEST(NeighbourCodes, CellCodeFollowsTheEdgesOfTheCell)
{
    TestPalette p;
    ASSERT_LT(PaletteDistance(p.rgb, Dark, Near), EdgeDistance);
    ASSERT_GE(PaletteDistance(p.rgb, Dark, Mid), EdgeDistance);
    ASSERT_LT(PaletteDistance(p.rgb, Dark, Mid), StrongEdgeDistance);
    const CellCase cases[] = {
        {"flat", Dark, Dark, Dark, Dark, 0},
        {"gentle gradient", Dark, Near, Near, Mid, 0},
        {"horizontal edge", Dark, Dark, Light, Light, 1},
        {"vertical edge", Dark, Light, Dark, Light, 2},
        {"only the top side", Dark, Mid, Near, Near, 2},
        {"only the left side", Mid, Near, Dark, Dark, 1},
        {"strong corner S", Light, Dark, Dark, Dark, 10},
        {"strong corner D", Dark, Dark, Dark, Light, 8},
        {"strong corner R", Dark, Light, Dark, Dark, 11},
        {"strong corner B", Dark, Dark, Light, Dark, 9},
        {"moderate corner S", Mid, Dark, Dark, Dark, 8},
        {"moderate corner D", Dark, Dark, Dark, Mid, 10},
        {"moderate corner R", Dark, Mid, Dark, Dark, 9},
        {"moderate corner B", Dark, Dark, Mid, Dark, 11},
        {"lower row alike", Light, Red, Dark, Dark, 4},
        {"left column alike", Light, Red, Light, Dark, 5},
        {"upper row alike", Dark, Dark, Light, Red, 6},
        {"right column alike", Red, Dark, Light, Dark, 7},
        {"S and D differ across alike R, B", Light, Dark, Dark, Red, 12},
        {"R and B differ across alike S, D", Dark, Light, Red, Dark, 13},
        {"checkerboard", Dark, Light, Light, Dark, 3},
        {"four different colours", Dark, Light, Red, Green, 3},
    };
    for (const CellCase& c : cases)
        EXPECT_EQ(ChooseCellCode(p.rgb, c.s, c.r, c.b, c.d), c.code) << c.name;
}

TEST(NeighbourCodes, BlockEdgesCarryOnlyTheSafeCodes)
{
    TestPalette p;
    static uint8_t block[256 * 128];
    // Flat picture: blend everywhere, and along the only axis allowed at the edges.
    std::memset(block, Dark, sizeof block);
    DeriveNeighbourCodes(block, p.rgb);
    EXPECT_EQ(block[5 * 256 + 128 + 5], 0);
    EXPECT_EQ(block[5 * 256 + 128 + 127], 254);
    EXPECT_EQ(block[127 * 256 + 128 + 5], 253);
    EXPECT_EQ(block[127 * 256 + 255], 255);
    // Lines along row 64 and column 64: the texels beside them keep sharp codes.
    for (int r = 0; r < 128; r++)
        for (int c = 0; c < 128; c++)
            block[r * 256 + c] = (r == 64 || c == 64) ? Light : Dark;
    DeriveNeighbourCodes(block, p.rgb);
    EXPECT_EQ(block[63 * 256 + 128 + 127], 255); // S|B is an edge in column 127
    EXPECT_EQ(block[62 * 256 + 128 + 127], 254);
    EXPECT_EQ(block[127 * 256 + 128 + 63], 255); // S|R is an edge in row 127
    EXPECT_EQ(block[127 * 256 + 128 + 62], 253);
    EXPECT_EQ(block[10 * 256 + 128 + 63], 2);  // the vertical line's left neighbour
    EXPECT_EQ(block[63 * 256 + 128 + 10], 1);  // the horizontal line's upper neighbour
    EXPECT_EQ(block[63 * 256 + 128 + 63], 10); // S alone is off the lines: a corner
    ExpectBoundaryCodes(block, "grid");
}

TEST(TexturePalette, StandardColoursComeFirstAndMatchExactly)
{
    BuildToolPalette();
    for (int e = 0; e < 16; e++) {
        const uint8_t* c = ToolPalette + e * 3;
        EXPECT_EQ(NearestColour(c[0], c[1], c[2]), e);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(c[k] >> 2, Standard6[e][k]) << e;
    }
    for (int k = 0; k < 768; k++)
        EXPECT_EQ(ToolPalette[k] % 4, 0) << k;
}

// The importer on pictures made here: sizes that shrink, keep and grow. The tests of scaling
// alone ask for the fit (stretch) or the colour mapping (nearest) that leaves it in view.
class TextureImport : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = MakeTempFolder("vorn-assets");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveTempFolder(folder); }
    // Writes a PNG of width x height whose pixel (x, y) is colour(x * 128 / width, ...).
    template <typename F> std::string WritePng(const char* name, int width, int height, F colour)
    {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint8_t* c = colour(x * 128 / width, y * 128 / height);
                std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], c, 3);
            }
        std::string path = folder + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3), 0);
        return path;
    }
    static ToolRun Import(const std::string& in, const std::string& out,
                          const std::string& options = "")
    {
        return RunTool(TextureTool, "import '" + in + "' '" + out + "' " + options);
    }
    // Writes a PNG whose pixel (x, y) is ToolPalette entry index(x, y).
    template <typename F>
    std::string WriteIndexedPng(const char* name, int width, int height, F index)
    {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3],
                            ToolPalette + index(x, y) * 3, 3);
        std::string path = folder + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3), 0);
        return path;
    }
    // The 128 x 128 texels of a texture file, row by row; empty when it does not read.
    static std::vector<uint8_t> Texels(const std::string& path)
    {
        int32_t width = 0, height = 0;
        uint8_t palette[768];
        uint8_t* block = ReadPcx(path.c_str(), &width, &height, palette);
        std::vector<uint8_t> texels;
        if (block != nullptr && width == 256 && height == 128)
            for (int y = 0; y < 128; y++)
                texels.insert(texels.end(), block + y * 256, block + y * 256 + 128);
        FreePixels(block);
        return texels;
    }
    // Import's exit status, keeping what it printed for ErrorText.
    int ImportStatus(const std::string& in, const std::string& out, const std::string& options = "")
    {
        ToolRun run = Import(in, out, options);
        lastOutput = run.output;
        return run.status;
    }
    const std::string& ErrorText() const { return lastOutput; }
    std::string folder;
    std::string lastOutput;
};

TEST_F(TextureImport, WritesATextureBlockInTheSharedPalette)
{
    BuildToolPalette();
    const uint8_t* black = ToolPalette + 0 * 3;
    const uint8_t* yellow = ToolPalette + 14 * 3;
    // Black on the left half, yellow on the right: every size must keep the split at 64.
    auto split = [&](int x, int) { return x < 64 ? black : yellow; };
    const int sizes[][2] = {{128, 128}, {256, 512}, {64, 32}, {512, 64}};
    for (const auto& size : sizes) {
        std::string tag = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        std::string in = WritePng(("split" + tag + ".png").c_str(), size[0], size[1], split);
        std::string out = folder + "/split" + tag + ".pcx";
        ASSERT_EQ(ImportStatus(in, out, "--fit stretch"), 0) << tag << ": " << ErrorText();
        int32_t width = 0, height = 0;
        uint8_t palette[768];
        uint8_t* block = ReadPcx(out.c_str(), &width, &height, palette);
        ASSERT_NE(block, nullptr) << tag;
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 128);
        ExpectBoundaryCodes(block, tag);
        for (int e = 0; e < 16; e++)
            EXPECT_EQ(palette[e * 3 + 1], Standard6[e][1]) << tag;
        // Away from the blended texels at the split (growing interpolates across it) the
        // colours come through exactly.
        for (int r = 0; r < 128; r++) {
            EXPECT_EQ(block[r * 256 + 10], 0) << tag;
            EXPECT_EQ(block[r * 256 + 100], 14) << tag;
        }
        if (size[0] >= 128) { // no interpolation across the split: a sharp vertical edge
            EXPECT_EQ(block[40 * 256 + 63], 0) << tag;
            EXPECT_EQ(block[40 * 256 + 64], 14) << tag;
            EXPECT_EQ(block[40 * 256 + 128 + 63], 2) << tag;
            EXPECT_EQ(block[40 * 256 + 128 + 127], 254) << tag; // yellow over yellow
        }
        FreePixels(block);
    }
}

// Textures repeat, so the scaling filters reach across a picture's edge into its opposite
// side: a picture turned round by part of its width and height gives the same texture
// turned round by the same share of 128. Component values are multiples of 64, so every
// scaled value is a whole number and no rounding tie can tell two texels apart.
TEST_F(TextureImport, ScalingWrapsAtThePictureEdges)
{
    struct {
        int width, height;  // the picture
        int shiftX, shiftY; // source texels to turn it round by
    } cases[] = {
        {64, 64, 32, 16},   // growing two times: the bilinear taps of the edge texels wrap
        {96, 96, 48, 24},   // growing by 4/3
        {256, 256, 128, 64} // shrinking by two: the box never reaches past an edge
    };
    std::mt19937 random(20261222);
    for (const auto& c : cases) {
        const std::string tag = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<uint8_t> picture(static_cast<size_t>(c.width) * c.height * 3);
        for (uint8_t& component : picture)
            component = static_cast<uint8_t>((random() % 4) * 64);
        std::vector<uint8_t> turned(picture.size());
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                std::memcpy(&turned[(static_cast<size_t>(y) * c.width + x) * 3],
                            &picture[(static_cast<size_t>((y + c.shiftY) % c.height) * c.width +
                                      (x + c.shiftX) % c.width) *
                                     3],
                            3);
        const std::string in = folder + "/plain" + tag + ".png";
        const std::string turnedIn = folder + "/turned" + tag + ".png";
        ASSERT_NE(stbi_write_png(in.c_str(), c.width, c.height, 3, picture.data(), c.width * 3), 0);
        ASSERT_NE(
            stbi_write_png(turnedIn.c_str(), c.width, c.height, 3, turned.data(), c.width * 3), 0);
        ASSERT_EQ(ImportStatus(in, folder + "/plain.pcx", "--dither none"), 0)
            << tag << ": " << ErrorText();
        ASSERT_EQ(ImportStatus(turnedIn, folder + "/turned.pcx", "--dither none"), 0)
            << tag << ": " << ErrorText();
        int32_t width = 0, height = 0;
        uint8_t palette[768];
        uint8_t* plain = ReadPcx((folder + "/plain.pcx").c_str(), &width, &height, palette);
        uint8_t* moved = ReadPcx((folder + "/turned.pcx").c_str(), &width, &height, palette);
        ASSERT_TRUE(plain != nullptr && moved != nullptr) << tag;
        const int dx = c.shiftX * 128 / c.width, dy = c.shiftY * 128 / c.height;
        int differing = 0, shown = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const int expected = plain[((y + dy) % 128) * 256 + (x + dx) % 128];
                if (moved[y * 256 + x] != expected) {
                    differing++;
                    if (shown++ < 5)
                        ADD_FAILURE() << tag << " texel (" << x << ", " << y << ") is "
                                      << int(moved[y * 256 + x]) << ", turned round " << expected;
                }
            }
        EXPECT_EQ(differing, 0) << tag;
        FreePixels(plain);
        FreePixels(moved);
    }
}

// A picture of 200 x 100, and the same turned to 100 x 200: across its long side four
// stripes of 50 texels, P, L, R and Q, between an edge of 10 rows alternating black and
// light grey texel by texel and an edge of 10 rows of white. Nearest colours, so that every
// texel clear of a blend between two areas is known exactly. Crop keeps the middle half (L
// and R) at the picture's proportions; pad keeps all four stripes in a band of 64 between a
// band in the colour nearest to the mean of the black and grey edge, dark grey, which no
// texel of the picture has, and one of white; stretch keeps everything, 32 texels a stripe.
TEST_F(TextureImport, FitModesCropPadOrStretchALongPicture)
{
    BuildToolPalette();
    enum { Black = 0, Blue = 1, Green = 2, Red = 4, Grey = 7, Yellow = 14, White = 15 };
    const int stripes[4] = {Green, Red, Blue, Yellow};
    auto picture = [&](int along, int across) -> int {
        if (across < 10)
            return along % 2 ? Grey : Black;
        return across >= 90 ? White : stripes[along / 50];
    };
    const int before = NearestColour(84, 84, 84);
    ASSERT_TRUE(before != Black && before != Grey);
    // The texel expected at (along, across) of the texture, or -1 where areas blend.
    auto quarter = [&](int along) -> int {
        return along % 32 >= 2 && along % 32 <= 29 ? stripes[along / 32] : -1;
    };
    auto expected = [&](const std::string& fit, int along, int across) -> int {
        if (fit == "pad") {
            if (across < 32)
                return before;
            if (across >= 91)
                return White;
            return across >= 40 && across <= 88 ? quarter(along) : -1;
        }
        // 1.28 texels a row of the picture; across the wrapping edge at 127 white meets black.
        if (across >= 117 && across <= 125)
            return White;
        if (across < 14 || across > 113)
            return -1;
        if (fit == "stretch")
            return quarter(along);
        return along >= 2 && along <= 61 ? Red : (along >= 66 && along <= 125 ? Blue : -1);
    };
    for (int wide : {1, 0}) {
        const std::string in = wide ? WriteIndexedPng("wide.png", 200, 100,
                                                      [&](int x, int y) { return picture(x, y); })
                                    : WriteIndexedPng("tall.png", 100, 200,
                                                      [&](int x, int y) { return picture(y, x); });
        for (const std::string fit : {"crop", "pad", "stretch"}) {
            const std::string tag = std::string(wide ? "200x100 " : "100x200 ") + fit;
            const std::string out = folder + "/" + fit + ".pcx";
            ASSERT_EQ(ImportStatus(in, out, "--fit " + fit + " --dither none"), 0)
                << tag << ": " << ErrorText();
            const std::vector<uint8_t> texels = Texels(out);
            ASSERT_EQ(texels.size(), 128u * 128u) << tag;
            int checked = 0, wrong = 0;
            for (int along = 0; along < 128; along++)
                for (int across = 0; across < 128; across++) {
                    const int want = expected(fit, along, across);
                    if (want < 0)
                        continue;
                    checked++;
                    const int got =
                        wide ? texels[across * 128 + along] : texels[along * 128 + across];
                    if (got != want && wrong++ < 5)
                        ADD_FAILURE() << tag << ": texel " << along << " along, " << across
                                      << " across is " << got << ", expected " << want;
                }
            EXPECT_GT(checked, 128 * 80) << tag;
            EXPECT_EQ(wrong, 0) << tag;
        }
    }
}

// A smooth gradient between two neighbouring shades of the tile ramp, from the darker
// towards the lighter but short of halfway: every texel's nearest colour is the darker, so
// nearest colours darken the picture by a fifth of the step between them, while error
// diffusion mixes in as much of the lighter shade as the picture holds.
TEST_F(TextureImport, DitheringKeepsTheMeanColourOfAGradient)
{
    BuildToolPalette();
    const int dark = StandardColours + RampTile * RampShades + 6;
    const uint8_t* from = ToolPalette + dark * 3;
    const uint8_t* to = ToolPalette + (dark + 1) * 3;
    std::vector<uint8_t> rgb(128 * 128 * 3);
    double mean[3] = {0, 0, 0};
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            for (int c = 0; c < 3; c++) {
                const double t = 0.45 * x / 127.0;
                const uint8_t v =
                    static_cast<uint8_t>(std::lround(from[c] + (to[c] - from[c]) * t));
                rgb[(y * 128 + x) * 3 + c] = v;
                mean[c] += v / (128.0 * 128.0);
            }
    const std::string in = folder + "/gradient.png";
    ASSERT_NE(stbi_write_png(in.c_str(), 128, 128, 3, rgb.data(), 128 * 3), 0);
    double error[2] = {0, 0};
    for (int fs : {0, 1}) {
        const std::string out = folder + (fs ? "/fs.pcx" : "/none.pcx");
        ASSERT_EQ(ImportStatus(in, out, fs ? "--dither fs" : "--dither none"), 0) << ErrorText();
        const std::vector<uint8_t> texels = Texels(out);
        ASSERT_EQ(texels.size(), 128u * 128u);
        double got[3] = {0, 0, 0};
        for (uint8_t t : texels)
            for (int c = 0; c < 3; c++)
                got[c] += ToolPalette[t * 3 + c] / (128.0 * 128.0);
        error[fs] = std::sqrt(std::pow(got[0] - mean[0], 2) + std::pow(got[1] - mean[1], 2) +
                              std::pow(got[2] - mean[2], 2));
        if (!fs) {
            for (uint8_t t : texels)
                ASSERT_EQ(t, dark) << "the gradient must lie nearer the darker shade throughout";
        }
    }
    EXPECT_LT(error[1], error[0] / 4) << "diffused " << error[1] << ", nearest " << error[0];
}

// With nearest colours the importer writes what it wrote before it could keep proportions
// or diffuse errors: for any picture stretched, and for a square one in every fit, which all
// scale it alike. The hashes, 64-bit FNV-1a of the whole file, were taken from that earlier
// importer on the same pictures. The defaults are crop and error diffusion.
TEST_F(TextureImport, NearestColoursWriteWhatTheImporterAlwaysWrote)
{
    auto busy = [](int width, int height) {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                p[0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
                p[1] = static_cast<uint8_t>((x * x + 5 * y) & 255);
                p[2] = static_cast<uint8_t>((((x / 8) ^ (y / 8)) * 29) & 255);
            }
        return rgb;
    };
    auto hash = [](const std::vector<uint8_t>& bytes) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint8_t b : bytes)
            h = (h ^ b) * 0x100000001b3ull;
        return h;
    };
    const struct {
        int width, height;
        const char* options;
        uint64_t hash;
    } cases[] = {
        {200, 100, "--fit stretch --dither none", 0xb27321cf3f2a922aull},
        {160, 160, "--dither none", 0xcd111f1f471922ceull},
        {90, 90, "--fit pad --dither none", 0xb6f38fe90be1b4f1ull},
    };
    for (const auto& c : cases) {
        const std::string tag = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string in = folder + "/busy" + tag + ".png";
        std::vector<uint8_t> rgb = busy(c.width, c.height);
        ASSERT_NE(stbi_write_png(in.c_str(), c.width, c.height, 3, rgb.data(), c.width * 3), 0);
        ASSERT_EQ(ImportStatus(in, folder + "/out.pcx", c.options), 0)
            << tag << ": " << ErrorText();
        EXPECT_EQ(hash(ReadFileBytes(folder + "/out.pcx")), c.hash) << tag << " " << c.options;
    }
    const std::string in = folder + "/busy200x100.png";
    ASSERT_EQ(ImportStatus(in, folder + "/default.pcx"), 0) << ErrorText();
    ASSERT_EQ(ImportStatus(in, folder + "/chosen.pcx", "--fit crop --dither fs"), 0) << ErrorText();
    ASSERT_EQ(ImportStatus(in, folder + "/nearest.pcx", "--fit crop --dither none"), 0)
        << ErrorText();
    EXPECT_EQ(ReadFileBytes(folder + "/default.pcx"), ReadFileBytes(folder + "/chosen.pcx"));
    EXPECT_NE(ReadFileBytes(folder + "/default.pcx"), ReadFileBytes(folder + "/nearest.pcx"));
}

TEST_F(TextureImport, FailsCleanlyOnBadInput)
{
    std::string out = folder + "/out.pcx";
    // Not an image at all.
    std::string text = folder + "/notes.png";
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a picture\n", f);
    std::fclose(f);
    // A PNG header that claims 20000 x 20000: refused before any pixel is decoded.
    std::string huge = folder + "/huge.png";
    const uint8_t header[] = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0,
                              13,   'I',  'H', 'D', 'R',  0,    0,    0x4E, 0x20, 0, 0,
                              0x4E, 0x20, 8,   2,   0,    0,    0,    0,    0,    0, 0};
    f = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);
    // A file that fails gets one line and status 1; a command line that cannot be acted
    // on gets the usage and status 2.
    struct {
        const char* name;
        std::string arguments;
        int status;
    } cases[] = {
        {"missing file", "import '" + folder + "/absent.png' '" + out + "'", 1},
        {"not an image", "import '" + text + "' '" + out + "'", 1},
        {"oversized image", "import '" + huge + "' '" + out + "'", 1},
        {"no arguments", "", 2},
        {"unknown command", "export '" + text + "' '" + out + "'", 2},
        {"unknown fit", "import '" + text + "' '" + out + "' --fit square", 2},
        {"unknown dither", "import '" + text + "' '" + out + "' --dither bayer", 2},
    };
    for (const auto& c : cases) {
        ToolRun run = RunTool(TextureTool, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name;
        const std::string& message = run.output;
        EXPECT_FALSE(message.empty()) << c.name;
        if (c.status == 1) {
            EXPECT_EQ(message.find('\n'), message.size() - 1) << c.name << ": " << message;
        } else {
            EXPECT_EQ(message.rfind("usage: vorn-texture import", 0), 0)
                << c.name << ": " << message;
        }
        EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name << " left an output file";
    }
}

// Textures repeat, so the diffusion carries its error across the picture's edges: the two
// rows and the two columns where copies meet keep the mean colour nearly as well as two
// inside do, which a diffusion that starts afresh at the edges does not (there they are
// three to six times worse). Flat colours three tenths of the way between neighbouring
// shades of every ramp.
TEST(TextureDither, ErrorCrossesTheEdgesOfARepeatingPicture)
{
    BuildToolPalette();
    constexpr int N = 128;
    for (int wrap : {1, 0}) {
        double edgeRows = 0, edgeColumns = 0, inside = 0;
        for (int ramp = 0; ramp < RampCount; ramp++) {
            const int a = StandardColours + ramp * RampShades + 11;
            double colour[3];
            for (int c = 0; c < 3; c++)
                colour[c] = ToolPalette[a * 3 + c] * 0.7 + ToolPalette[(a + 1) * 3 + c] * 0.3;
            std::vector<double> rgb(N * N * 3);
            for (int i = 0; i < N * N; i++)
                for (int c = 0; c < 3; c++)
                    rgb[i * 3 + c] = colour[c];
            std::vector<uint8_t> out(N * N);
            DiffuseImage(rgb.data(), N, N, out.data(), N, wrap, wrap);
            // The mean colour's error over a w x h area, averaged over the components.
            auto error = [&](int x0, int y0, int w, int h) {
                double sum[3] = {0, 0, 0};
                for (int y = y0; y < y0 + h; y++)
                    for (int x = x0; x < x0 + w; x++)
                        for (int c = 0; c < 3; c++)
                            sum[c] += ToolPalette[out[y * N + x] * 3 + c] - colour[c];
                return (std::fabs(sum[0]) + std::fabs(sum[1]) + std::fabs(sum[2])) / (3.0 * w * h);
            };
            edgeRows += error(0, 0, N, 2);
            edgeColumns += error(0, 0, 2, N);
            double pairs = 0;
            for (int k = 16; k < 112; k += 2)
                pairs += error(0, k, N, 2) + error(k, 0, 2, N);
            inside += pairs / 96;
        }
        SCOPED_TRACE(wrap ? "wrapping" : "not wrapping");
        if (wrap) {
            EXPECT_LT(edgeRows, 2 * inside) << edgeRows << " " << inside;
            EXPECT_LT(edgeColumns, 2 * inside) << edgeColumns << " " << inside;
        } else {
            EXPECT_GT(edgeRows, 2 * inside) << edgeRows << " " << inside;
            EXPECT_GT(edgeColumns, 2 * inside) << edgeColumns << " " << inside;
        }
    }
}

} // namespace
