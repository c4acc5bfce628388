// The PCX reader and writer: exact encoded bytes, round trips through screenshots, hostile
// headers and data decoded from memory, files and FIFOs, and interchange with netpbm's converters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "resources/pcx.h"
#include "support/fifo_feed.h"
#include "support/pcx_fixtures.h"

// Records the largest block asked of the non-throwing array allocator, which is how the
// engine allocates, to prove that a hostile header is refused before its block is requested.
static size_t LargestNothrowBlock = 0;

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (size > LargestNothrowBlock)
        LargestNothrowBlock = size;
    if (size > (256u << 20))
        return nullptr; // never hand a test process gigabytes
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace
{

struct ReadResult {
    uint8_t* pixels = nullptr;
    int32_t width = -1;
    int32_t height = -1;
    uint8_t palette[768] = {};
};

ReadResult ReadBytesAsPcx(const std::vector<uint8_t>& bytes)
{
    ReadResult r;
    r.pixels = ReadPcxFromMemory(bytes.data(), bytes.size(), &r.width, &r.height, r.palette);
    return r;
}

// The bytes between the header and the marker of a file the writer made.
std::vector<uint8_t> EncodedData(const std::vector<uint8_t>& file)
{
    if (file.size() < 128 + 769)
        return {};
    return std::vector<uint8_t>(file.begin() + 128, file.end() - 769);
}

// Writes a width x height image held in rows of exactly width bytes; returns the file.
std::vector<uint8_t> WriteImage(const std::vector<uint8_t>& pixels, int width, int height,
                                const uint8_t* palette, const std::string& name)
{
    std::string path = TestFilePath(name);
    EXPECT_EQ(WritePcx(path.c_str(), pixels.data(), width, 0, 0, width, height, palette), 1);
    return ReadFileBytes(path);
}

uint32_t NextRandom(uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 24;
}

int HaveTool(const char* name)
{
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(PcxWrite, EncodesRunsLiteralsAndHighPixelsExactly)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        std::vector<uint8_t> encoded;
    };
    std::vector<uint8_t> alternating(320);
    std::vector<uint8_t> alternatingEncoded;
    for (int i = 0; i < 320; i++) {
        alternating[i] = static_cast<uint8_t>(200 + (i & 1));
        alternatingEncoded.push_back(193);
        alternatingEncoded.push_back(alternating[i]);
    }
    std::vector<Case> cases = {
        {"alternating 200/201", alternating, alternatingEncoded},
        {"100 pixels of 5", std::vector<uint8_t>(100, 5), {255, 5, 229, 5}},
        {"63 then 1 of 7", std::vector<uint8_t>(64, 7), {255, 7, 7}},
        {"literals", {0, 191, 12, 13}, {0, 191, 12, 13}},
        {"single 192 and 255", {192, 255}, {193, 192, 193, 255}},
        {"pair of 3 then 4, 4", {3, 3, 4, 4}, {194, 3, 194, 4}},
    };
    uint8_t palette[768] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int width = static_cast<int>(c.row.size());
        std::vector<uint8_t> file = WriteImage(c.row, width, 1, palette, "encode.pcx");
        EXPECT_EQ(EncodedData(file), c.encoded);
    }

    // Runs stop at the end of each row even when the next row continues them.
    std::vector<uint8_t> twoRows(8, 9);
    std::vector<uint8_t> file = WriteImage(twoRows, 4, 2, palette, "rows.pcx");
    EXPECT_EQ(EncodedData(file), (std::vector<uint8_t>{196, 9, 196, 9}));
}

TEST(PcxWrite, HeaderAndPaletteAreScaledToEightBits)
{
    uint8_t palette[768];
    for (int i = 0; i < 768; i++)
        palette[i] = static_cast<uint8_t>(i % 64);
    std::vector<uint8_t> pixels(320 * 2, 1);
    std::vector<uint8_t> file = WriteImage(pixels, 320, 2, palette, "header.pcx");
    ASSERT_GE(file.size(), 128u + 769u);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[8] | file[9] << 8, 319); // Xmax
    EXPECT_EQ(file[10] | file[11] << 8, 1); // Ymax
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(file[66] | file[67] << 8, 320); // bytes per line
    EXPECT_EQ(file[68] | file[69] << 8, 1);
    const uint8_t* trailer = file.data() + file.size() - 769;
    EXPECT_EQ(trailer[0], 12);
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(trailer[1 + i], static_cast<uint8_t>((i % 64) << 2)) << "entry byte " << i;
    EXPECT_EQ(trailer[1 + 63], 252);
    for (int i = 0; i < 768; i++) // the caller's palette stays 6-bit
        ASSERT_EQ(palette[i], i % 64);
}

TEST(PcxWrite, OddWidthGetsPaddingTheReaderDrops)
{
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    uint8_t palette[768] = {};
    std::vector<uint8_t> file = WriteImage(pixels, 3, 2, palette, "odd.pcx");
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file[66] | file[67] << 8, 4);
    EXPECT_EQ(EncodedData(file), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    ReadResult r = ReadBytesAsPcx(file);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(std::vector<uint8_t>(r.pixels, r.pixels + 6), pixels);
    FreePixels(r.pixels);
}

TEST(PcxWrite, RefusesWhatItCannotWrite)
{
    std::vector<uint8_t> screen(4000 * 2, 0);
    uint8_t palette[768] = {};
    std::string wide = TestFilePath("wide.pcx");
    // Wider than the widest extra mode, 3840.
    EXPECT_EQ(WritePcx(wide.c_str(), screen.data(), 4000, 0, 0, 3841, 1, palette), 0);
    EXPECT_EQ(WritePcx(wide.c_str(), screen.data(), 4000, 0, 0, 0, 1, palette), 0);
    std::string noDir = TestFilePath("missing-dir/shot.pcx");
    EXPECT_EQ(WritePcx(noDir.c_str(), screen.data(), 1280, 0, 0, 8, 1, palette), 0);
}

// A screenshot read back gives the rectangle's pixels and the same 6-bit palette, at every
// row stride and from an offset origin.
TEST(PcxRoundTrip, ScreenRectangleReadsBackExactly)
{
    struct Case {
        int32_t stride, x, y, width, height;
    };
    // The widest extra mode's view and an odd-width one (a padding byte per row) too.
    const Case cases[] = {{320, 0, 0, 320, 166},
                          {640, 0, 0, 640, 480},
                          {640, 7, 3, 500, 100},
                          {3840, 0, 0, 3840, 40},
                          {333, 0, 0, 333, 167}};
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stride << " " << c.x << "," << c.y);
        std::vector<uint8_t> screen(static_cast<size_t>(c.stride) * (c.y + c.height));
        // Runs of random length (some past 63) of random values, many of them >= 192.
        for (size_t i = 0; i < screen.size();) {
            uint8_t value = static_cast<uint8_t>(NextRandom(&seed));
            size_t length = 1 + (NextRandom(&seed) % 4 == 0 ? NextRandom(&seed) % 100 : 0);
            for (size_t k = 0; k < length && i < screen.size(); k++)
                screen[i++] = value;
        }
        uint8_t palette[768];
        for (uint8_t& p : palette)
            p = static_cast<uint8_t>(NextRandom(&seed) & 63);

        std::string path = TestFilePath("shot.pcx");
        ASSERT_EQ(
            WritePcx(path.c_str(), screen.data(), c.stride, c.x, c.y, c.width, c.height, palette),
            1);
        ReadResult r;
        r.pixels = ReadPcx(path.c_str(), &r.width, &r.height, r.palette);
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        for (int row = 0; row < c.height; row++)
            for (int col = 0; col < c.width; col++)
                ASSERT_EQ(r.pixels[row * c.width + col],
                          screen[static_cast<size_t>(c.y + row) * c.stride + c.x + col])
                    << "pixel " << col << "," << row;
        EXPECT_EQ(std::vector<uint8_t>(r.palette, r.palette + 768),
                  std::vector<uint8_t>(palette, palette + 768));
        FreePixels(r.pixels);
    }
}

TEST(PcxRead, DecodesRowsAndPalette)
{
    // A texture-sized image, row by row with no padding in memory.
    std::vector<uint8_t> texture(256 * 128);
    for (size_t i = 0; i < texture.size(); i++)
        texture[i] = static_cast<uint8_t>(i * 7 + i / 256);
    uint8_t palette[768] = {};
    palette[3 * 9 + 0] = 255;
    palette[3 * 9 + 1] = 128;
    palette[3 * 9 + 2] = 4;
    ReadResult r = ReadBytesAsPcx(MakePcxBytes(256, 128, texture.data(), palette, 256));
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.width, 256);
    EXPECT_EQ(r.height, 128);
    EXPECT_EQ(std::vector<uint8_t>(r.pixels, r.pixels + texture.size()), texture);
    EXPECT_EQ(r.palette[27], 63);
    EXPECT_EQ(r.palette[28], 32);
    EXPECT_EQ(r.palette[29], 1);
    FreePixels(r.pixels);

    // An origin away from 0 counts only through Xmax - Xmin and Ymax - Ymin.
    std::vector<uint8_t> shifted = MakePcxBytes(4, 2, nullptr, nullptr, 4);
    PutPcxInt16(shifted, 4, -10);
    PutPcxInt16(shifted, 8, -7);
    PutPcxInt16(shifted, 6, 100);
    PutPcxInt16(shifted, 10, 101);
    r = ReadBytesAsPcx(shifted);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    FreePixels(r.pixels);
}

// The file reader decodes what the memory reader decodes, from a regular file and from a
// FIFO alike: the file is read to its end, never sought in or sized beforehand.
TEST(PcxRead, FilesAndFifosReadLikeMemory)
{
    std::vector<uint8_t> image(256 * 256);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i * 13 + i / 256);
    std::vector<uint8_t> bytes = MakePcxBytes(256, 256, image.data(), nullptr, 256);
    ASSERT_GT(bytes.size(), 65536u); // more than a pipe holds at once
    ReadResult expected = ReadBytesAsPcx(bytes);
    ASSERT_NE(expected.pixels, nullptr);
    const std::string file = TestFilePath("plain.pcx");
    ASSERT_TRUE(WriteFileBytes(file, bytes));
    const std::string fifo = TestFilePath("stream.pcx");
    FifoFeed feed(fifo, bytes);
    ASSERT_TRUE(feed.made);
    for (const std::string& path : {file, fifo}) {
        SCOPED_TRACE(path);
        ReadResult r;
        r.pixels = ReadPcx(path.c_str(), &r.width, &r.height, r.palette);
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.width, 256);
        EXPECT_EQ(r.height, 256);
        EXPECT_EQ(std::vector<uint8_t>(r.pixels, r.pixels + image.size()), image);
        EXPECT_EQ(std::vector<uint8_t>(r.palette, r.palette + 768),
                  std::vector<uint8_t>(expected.palette, expected.palette + 768));
        FreePixels(r.pixels);
    }
    FreePixels(expected.pixels);
}

// Hand-encoded data: what each code yields, and where runs and padding stop.
TEST(PcxRead, CodesRunsAndPadding)
{
    struct Case {
        const char* what;
        int width, height, bytesPerLine;
        std::vector<uint8_t> encoded;
        std::vector<uint8_t> pixels;
    };
    const std::vector<Case> cases = {
        {"count 192 gives no pixel", 2, 1, 2, {192, 77, 1, 2}, {1, 2}},
        {"padding dropped", 3, 2, 4, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
        {"run over the row end is cut", 2, 2, 2, {195, 9, 4, 5}, {9, 9, 4, 5}},
        {"run over padding is cut", 3, 2, 4, {199, 7, 200, 8}, {7, 7, 7, 8, 8, 8}},
        {"run of 63 then rest",
         70,
         1,
         70,
         {255, 1, 199, 2},
         [] {
             std::vector<uint8_t> v(63, 1);
             v.insert(v.end(), 7, 2);
             return v;
         }()},
        {"last row may lack its padding", 3, 2, 4, {1, 2, 3, 0, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"bytes after the image ignored", 1, 1, 1, {5, 6, 7}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r =
            ReadBytesAsPcx(MakePcxWithData(c.width, c.height, c.bytesPerLine, c.encoded, nullptr));
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(std::vector<uint8_t>(r.pixels, r.pixels + c.pixels.size()), c.pixels);
        FreePixels(r.pixels);
    }
}

// Every malformed file gives null without touching memory outside its blocks (the sanitizer
// build runs this too) and without asking for a block its data could never fill.
TEST(PcxRead, RejectsMalformedFiles)
{
    std::vector<uint8_t> valid = MakePcxBytes(4, 2, nullptr, nullptr, 4);
    auto with = [&](size_t offset, int value) {
        std::vector<uint8_t> bytes = valid;
        PutPcxInt16(bytes, offset, value);
        return bytes;
    };
    auto withByte = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> hugeSigned = MakePcxWithData(4, 2, 4, {}, nullptr);
    PutPcxInt16(hugeSigned, 8, 32766);  // width 32767
    PutPcxInt16(hugeSigned, 6, -32768); // height 65535
    PutPcxInt16(hugeSigned, 10, 32766);
    PutPcxInt16(hugeSigned, 66, 32767);
    std::vector<uint8_t> hugeUnsigned = MakePcxWithData(4, 2, 4, {1, 2}, nullptr);
    PutPcxInt16(hugeUnsigned, 8, 0xFFFE);
    PutPcxInt16(hugeUnsigned, 10, 0xFFFE);
    PutPcxInt16(hugeUnsigned, 66, 0xFFFF);
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"short header", std::vector<uint8_t>(valid.begin(), valid.begin() + 60)},
        {"shorter than header, marker and palette",
         std::vector<uint8_t>(valid.begin(), valid.begin() + 896)},
        {"4 bits per pixel", withByte(3, 4)},
        {"2 planes", withByte(65, 2)},
        {"width zero", with(8, -1)},
        {"Xmax below Xmin", with(8, -5)},
        {"Ymax below Ymin", with(6, 5)},
        {"bytes per line 0", with(66, 0)},
        {"bytes per line negative", with(66, -4)},
        {"bytes per line below width", with(66, 3)},
        {"data ends a row early", MakePcxWithData(4, 2, 4, {1, 2, 3, 4, 5, 6, 7}, nullptr)},
        {"data ends rows early", MakePcxWithData(4, 3, 4, {196, 1, 196, 2}, nullptr)},
        {"run crosses the end of the data", MakePcxWithData(2, 2, 2, {1, 2, 197}, nullptr)},
        {"no data at all", MakePcxWithData(1, 1, 1, {}, nullptr)},
        {"32767 x 65535 in a tiny file", hugeSigned},
        {"65535 x 65535 unsigned in a tiny file", hugeUnsigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LargestNothrowBlock = 0;
        ReadResult r = ReadBytesAsPcx(c.file);
        EXPECT_EQ(r.pixels, nullptr);
        FreePixels(r.pixels);
        EXPECT_LT(LargestNothrowBlock, 4096u);
    }
    int32_t w, h;
    uint8_t palette[768];
    EXPECT_EQ(ReadPcx(TestFilePath("no-such.pcx").c_str(), &w, &h, palette), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    FreePixels(nullptr);
}

// A file made by netpbm reads back with its colours (odd width and bytes per line included).
TEST(PcxInterop, ReadsNetpbmFile)
{
    if (!HaveTool("ppmtopcx"))
        GTEST_SKIP() << "ppmtopcx not installed";
    const int width = 5, height = 3;
    std::string ppm = "P3\n5 3\n255\n";
    uint8_t rgb[width * height][3];
    for (int i = 0; i < width * height; i++) {
        // Multiples of 4 survive the shift to 6 bits and back unchanged.
        rgb[i][0] = static_cast<uint8_t>(4 * (i * 5 % 64));
        rgb[i][1] = static_cast<uint8_t>(4 * (i * 11 % 64));
        rgb[i][2] = static_cast<uint8_t>(i % 4 == 0 ? 252 : 4 * i);
        for (int k = 0; k < 3; k++)
            ppm += std::to_string(rgb[i][k]) + " ";
        ppm += "\n";
    }
    std::string ppmPath = TestFilePath("in.ppm");
    std::string pcxPath = TestFilePath("netpbm.pcx");
    ASSERT_TRUE(WriteFileBytes(ppmPath, std::vector<uint8_t>(ppm.begin(), ppm.end())));
    std::string command = "ppmtopcx -8bit " + ppmPath + " > " + pcxPath + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    ReadResult r;
    r.pixels = ReadPcx(pcxPath.c_str(), &r.width, &r.height, r.palette);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    for (int i = 0; i < width * height; i++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(r.palette[3 * r.pixels[i] + k] << 2, rgb[i][k]) << "pixel " << i;
    FreePixels(r.pixels);
}

// netpbm reads a screenshot we wrote and sees the palette's colours at 8 bits.
TEST(PcxInterop, NetpbmReadsOurFile)
{
    if (!HaveTool("pcxtoppm"))
        GTEST_SKIP() << "pcxtoppm not installed";
    const int width = 6, height = 4;
    std::vector<uint8_t> pixels(width * height);
    for (int i = 0; i < width * height; i++)
        pixels[i] = static_cast<uint8_t>(i < 8 ? 250 : i * 9); // a run, then literals
    uint8_t palette[768];
    for (int i = 0; i < 768; i++)
        palette[i] = static_cast<uint8_t>((i * 37) & 63);
    WriteImage(pixels, width, height, palette, "ours.pcx");
    std::string ppmPath = TestFilePath("out.ppm");
    std::string command = "pcxtoppm " + TestFilePath("ours.pcx") + " > " + ppmPath + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::vector<uint8_t> ppm = ReadFileBytes(ppmPath);
    const std::string header = "P6\n6 4\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 3u * width * height);
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
    for (int i = 0; i < width * height; i++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(ppm[header.size() + 3 * i + k], palette[3 * pixels[i] + k] << 2)
                << "pixel " << i;
}

} // namespace
