// The nearest-texel mapper: texel choice by floor and wrap of 16.16 coordinates, exactly
// count bytes written, and no byte of the code half or of the spare row ever shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "span/span.h"

namespace
{

constexpr int32_t One = 65536;  // one texel in 16.16
constexpr uint8_t Guard = 0xAA; // around the run; never a texel value of the block below

// Texel (col, row) holds (col + 3 row) mod 128, unique along every row and every column.
// The code half and the spare row hold values of 128 and above, so a leak of either
// cannot pass for a texel.
uint8_t TexelValue(int col, int row)
{
    return static_cast<uint8_t>((col + 3 * row) & 127);
}

std::vector<uint8_t> MakeBlock()
{
    std::vector<uint8_t> block(TextureBlockBytes);
    for (int row = 0; row < TextureRows; ++row)
        for (int col = 0; col < 128; ++col) {
            block[row * TextureRowBytes + col] = TexelValue(col, row);
            block[row * TextureRowBytes + 128 + col] = static_cast<uint8_t>(128 + col);
        }
    for (int col = 0; col < TextureRowBytes; ++col)
        block[TextureRows * TextureRowBytes + col] = 0xFF;
    return block;
}

using Mapper = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

struct NamedMapper {
    const char* name;
    Mapper run;
};
const NamedMapper Mappers[] = {{"unrolled", MapSpanPlain}, {"reference", MapSpanPlainReference}};

// Runs the mapper into a guarded buffer; fails the test if a byte outside the run changed.
std::vector<uint8_t> RunGuarded(Mapper mapper, const std::vector<uint8_t>& block, int32_t u,
                                int32_t v, int32_t du, int32_t dv, int32_t count)
{
    constexpr int Margin = 16;
    const int written = count > 0 ? count : 0;
    std::vector<uint8_t> buffer(written + 2 * Margin, Guard);
    mapper(buffer.data() + Margin, block.data(), u, v, du, dv, count);
    for (int i = 0; i < Margin; ++i) {
        EXPECT_EQ(buffer[i], Guard) << "written before the run at " << i - Margin;
        EXPECT_EQ(buffer[Margin + written + i], Guard) << "written past the run at " << i;
    }
    return std::vector<uint8_t>(buffer.begin() + Margin, buffer.begin() + Margin + written);
}

struct PlainCase {
    const char* what;
    int32_t u, v, du, dv, count;
    std::vector<std::pair<int, int>> texels; // expected (col, row) per pixel
};

TEST(MapSpanPlain, PicksTexelsByFloorAndWrap)
{
    const std::vector<uint8_t> block = MakeBlock();
    const PlainCase cases[] = {
        {"u = -1 is column 127", -1, 5 * One, 0, 0, 1, {{127, 5}}},
        {"last fraction of column 127", 127 * One + 65535, 0, 0, 0, 1, {{127, 0}}},
        {"u = 128 wraps to column 0", 128 * One, 0, 0, 0, 1, {{0, 0}}},
        {"v = -1 is row 127", 3 * One, -1, 0, 0, 1, {{3, 127}}},
        {"v = 128.99 wraps to row 0", 0, 128 * One + 65000, 0, 0, 1, {{0, 0}}},
        {"zero steps copy one texel",
         10 * One + 40000,
         20 * One + 1234,
         0,
         0,
         5,
         {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}}},
        {"200 texels per pixel",
         0,
         7 * One,
         200 * One,
         0,
         5,
         {{0, 7}, {72, 7}, {16, 7}, {88, 7}, {32, 7}}},
        {"count 1 writes one byte", 9 * One, 9 * One, One, One, 1, {{9, 9}}},
        {"half-texel steps backwards truncate towards lower u",
         One,
         0,
         -One / 2,
         0,
         6,
         {{1, 0}, {0, 0}, {0, 0}, {127, 0}, {127, 0}, {126, 0}}},
        {"rows wrap from 127 to 0",
         4 * One,
         126 * One,
         0,
         One,
         4,
         {{4, 126}, {4, 127}, {4, 0}, {4, 1}}},
        {"u overflowing int32 keeps stepping",
         INT32_MAX - One / 2,
         0,
         One,
         0,
         4,
         {{127, 0}, {0, 0}, {1, 0}, {2, 0}}},
        {"v underflowing int32 keeps stepping",
         0,
         INT32_MIN + One / 2,
         0,
         -One,
         3,
         {{0, 0}, {0, 127}, {0, 126}}},
    };
    for (const NamedMapper& m : Mappers)
        for (const PlainCase& c : cases) {
            SCOPED_TRACE(testing::Message() << m.name << ": " << c.what);
            const std::vector<uint8_t> out =
                RunGuarded(m.run, block, c.u, c.v, c.du, c.dv, c.count);
            ASSERT_EQ(out.size(), c.texels.size());
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(out[i], TexelValue(c.texels[i].first, c.texels[i].second))
                    << "pixel " << i;
        }
}

TEST(MapSpanPlain, EmptyOrNegativeCountWritesNothing)
{
    const std::vector<uint8_t> block = MakeBlock();
    for (const NamedMapper& m : Mappers) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(RunGuarded(m.run, block, 0, 0, One, One, 0).empty());
        EXPECT_TRUE(RunGuarded(m.run, block, 0, 0, One, One, -5).empty());
        EXPECT_TRUE(RunGuarded(m.run, block, 0, 0, One, One, INT32_MIN).empty());
    }
}

// Arbitrary 32-bit coordinates and steps against floor(u / 65536) mod 128 worked out in
// 64-bit arithmetic from the wrapped coordinate of every pixel.
TEST(MapSpanPlain, MatchesFloorModuloOverRandomRuns)
{
    const std::vector<uint8_t> block = MakeBlock();
    std::mt19937 random(12345);
    for (int run = 0; run < 500; ++run) {
        const int32_t u = static_cast<int32_t>(random());
        const int32_t v = static_cast<int32_t>(random());
        // Mix small steps (the usual case) with arbitrary ones.
        const int32_t du = run % 2 ? static_cast<int32_t>(random())
                                   : static_cast<int32_t>(random() % (8 * One)) - 4 * One;
        const int32_t dv = run % 3 ? static_cast<int32_t>(random())
                                   : static_cast<int32_t>(random() % (8 * One)) - 4 * One;
        const int32_t count = 1 + static_cast<int32_t>(random() % 200);
        const std::vector<uint8_t> out =
            RunGuarded(MapSpanPlainReference, block, u, v, du, dv, count);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t ui = static_cast<int32_t>(
                static_cast<uint32_t>(u) + static_cast<uint32_t>(i) * static_cast<uint32_t>(du));
            const int64_t vi = static_cast<int32_t>(
                static_cast<uint32_t>(v) + static_cast<uint32_t>(i) * static_cast<uint32_t>(dv));
            const int64_t col =
                ((static_cast<int64_t>(std::floor(ui / 65536.0)) % 128) + 128) % 128;
            const int64_t row =
                ((static_cast<int64_t>(std::floor(vi / 65536.0)) % 128) + 128) % 128;
            ASSERT_EQ(out[i], TexelValue(static_cast<int>(col), static_cast<int>(row)))
                << "run " << run << " pixel " << i;
        }
    }
}

// The unrolled loop against its one-pixel twin: random bytes everywhere in the block
// (code half and spare row included, so a stray read would show), every count from 1 to 11
// for the remainder path, longer runs, and arbitrary coordinates and steps.
TEST(MapSpanPlain, UnrolledLoopIsByteIdenticalToTheReference)
{
    std::mt19937 random(2024);
    std::vector<uint8_t> block(TextureBlockBytes);
    for (uint8_t& b : block)
        b = static_cast<uint8_t>(random());
    for (int run = 0; run < 4000; ++run) {
        const int32_t u = static_cast<int32_t>(random());
        const int32_t v = static_cast<int32_t>(random());
        const int32_t du = run % 2 ? static_cast<int32_t>(random())
                                   : static_cast<int32_t>(random() % (4 * One)) - 2 * One;
        const int32_t dv = run % 3 ? static_cast<int32_t>(random())
                                   : static_cast<int32_t>(random() % (4 * One)) - 2 * One;
        const int32_t count = run < 1100 ? 1 + run % 11 : 1 + static_cast<int32_t>(random() % 700);
        const std::vector<uint8_t> fast = RunGuarded(MapSpanPlain, block, u, v, du, dv, count);
        const std::vector<uint8_t> reference =
            RunGuarded(MapSpanPlainReference, block, u, v, du, dv, count);
        ASSERT_EQ(fast, reference) << "run " << run << " u " << u << " v " << v << " du " << du
                                   << " dv " << dv << " count " << count;
    }
}

} // namespace
