// The filtered mapper: every NeighbourCode's choice among S, R, B and D and its exact effect
// on the four accumulators, the pair tables, continuity across calls, and the guarantee that
// edge codes keep the reads inside the texel half of the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "span/filter_cells.h"
#include "span/span.h"
#include "support/render_fixtures.h"

namespace
{

constexpr int32_t One = 65536; // one texel in 16.16

// Texel (col, row) holds 16 + (col mod 16) + 16 (row mod 8): the four texels of any cell
// differ, and every value lies in 16..143, away from the codes used here (0..13, 253..255)
// and from the spare-row poison, so a read of either shows.
uint8_t TexelValue(int col, int row)
{
    return static_cast<uint8_t>(16 + ((col & 15) | ((row & 7) << 4)));
}

bool IsTexelValue(uint8_t value)
{
    return value >= 16 && value <= 143;
}

constexpr uint8_t SpareRowPoison = 0xF0;

using CodeOf = std::function<uint8_t(int col, int row)>;

// The 129th row is poisoned instead of copying row 0, so reading it is visible.
std::vector<uint8_t> MakeBlock(const CodeOf& code)
{
    std::vector<uint8_t> block(TextureBlockBytes, SpareRowPoison);
    for (int row = 0; row < TextureRows; ++row)
        for (int col = 0; col < 128; ++col) {
            block[row * TextureRowBytes + col] = TexelValue(col, row);
            block[row * TextureRowBytes + 128 + col] = code(col, row);
        }
    return block;
}

std::vector<uint8_t> UniformBlock(uint8_t code)
{
    return MakeBlock([code](int, int) { return code; });
}

struct Accumulators {
    uint16_t u, v;
    uint8_t corner, pair;
    bool operator==(const Accumulators&) const = default;
};

void SetAccumulators(const Accumulators& a)
{
    DitherAccU = a.u;
    DitherAccV = a.v;
    CornerAcc = a.corner;
    PairAcc = a.pair;
}

Accumulators CurrentAccumulators()
{
    return {DitherAccU, DitherAccV, CornerAcc, PairAcc};
}

std::ostream& operator<<(std::ostream& os, const Accumulators& a)
{
    return os << "{u " << a.u << ", v " << a.v << ", corner " << int(a.corner) << ", pair "
              << int(a.pair) << "}";
}

enum Pick { S, R, B, D };

// Value of texel S, R, B or D of the cell whose T is (col, row).
uint8_t CellTexel(int col, int row, Pick pick)
{
    return TexelValue(col + (pick == R || pick == D), row + (pick == B || pick == D));
}

using Mapper = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

struct FilteredForm {
    const char* name;
    Mapper mapper;
    int available;
};

// Every form of the filtered mapper this processor runs; the cell-word forms read the cell
// words built for the block (RunFiltered builds them), the others the block itself.
const FilteredForm FilteredForms[] = {
    {"reference", MapSpanFilteredReference, 1},
    {"scalar", MapSpanFilteredScalar, 1},
    {"avx2", MapSpanFilteredAvx2, SpanAvx2Available()},
    {"cells scalar", MapSpanFilteredCellsScalar, 1},
    {"cells gather", MapSpanFilteredCellsGather, SpanAvx2Available()},
    {"cells loads", MapSpanFilteredCellsLoads, SpanAvx2Available()},
    {"cells loads avx512", MapSpanFilteredCellsAvx512, SpanAvx512Available()},
    {"cells deferred", MapSpanFilteredCellsDeferredAvx2, SpanAvx2Available()},
    {"cells deferred avx512", MapSpanFilteredCellsDeferred, SpanAvx512Available()},
    {"chosen", MapSpanFiltered, 1},
};

// The run through every form from the same accumulators: each must write the reference's
// bytes, nothing past the run, and leave all four accumulators as the reference does. The
// reference's pixels and accumulators are what the tests below then check.
std::vector<uint8_t> RunFiltered(const std::vector<uint8_t>& block, int32_t u, int32_t v,
                                 int32_t du, int32_t dv, int32_t count)
{
    EXPECT_TRUE(AddFilterCells(block.data()));
    const Accumulators start = CurrentAccumulators();
    std::vector<uint8_t> expected;
    Accumulators expectedAfter{};
    for (const FilteredForm& form : FilteredForms) {
        if (!form.available)
            continue;
        SetAccumulators(start);
        std::vector<uint8_t> out(count + 8, 0xEE);
        form.mapper(out.data(), block.data(), u, v, du, dv, count);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[count + i], 0xEE) << form.name << " wrote past the run";
        out.resize(count);
        if (expected.empty()) {
            expected = out;
            expectedAfter = CurrentAccumulators();
            continue;
        }
        EXPECT_EQ(out, expected) << form.name << " differs from the reference";
        EXPECT_EQ(CurrentAccumulators(), expectedAfter) << form.name << "'s accumulators";
    }
    RemoveFilterCells(block.data());
    EXPECT_EQ(FilterCellsOf(block.data()), nullptr);
    SetAccumulators(expectedAfter);
    return expected;
}

std::vector<uint8_t> RunPlain(const std::vector<uint8_t>& block, int32_t u, int32_t v, int32_t du,
                              int32_t dv, int32_t count)
{
    std::vector<uint8_t> out(count);
    MapSpanPlain(out.data(), block.data(), u, v, du, dv, count);
    return out;
}

// One pixel of T = (10, 20) at the given fractions, every accumulator given before and
// checked after: the exact rule of each code, one branch at a time.
struct RuleCase {
    uint8_t code;
    uint16_t fu, fv;
    Accumulators before;
    Pick pick;
    Accumulators after;
};

void CheckRuleCases(const std::vector<RuleCase>& cases)
{
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "code " << int(c.code) << " fu " << std::hex << c.fu << " fv " << c.fv);
        const std::vector<uint8_t> block = UniformBlock(c.code);
        SetAccumulators(c.before);
        const std::vector<uint8_t> out =
            RunFiltered(block, 10 * One + c.fu, 20 * One + c.fv, 0, 0, 1);
        EXPECT_EQ(out[0], CellTexel(10, 20, c.pick)) << "expected pick "
                                                     << "SRBD"[c.pick];
        EXPECT_EQ(CurrentAccumulators(), c.after);
    }
}

constexpr uint16_t Hi = 0xC000; // a fraction in the upper half
constexpr uint16_t Lo = 0x4000; // a fraction in the lower half

TEST(MapSpanFiltered, RectangularCodesFollowTheirRules)
{
    CheckRuleCases({
        // 0 and 14..252: both accumulators; exactly 65536 does not fit.
        {0, Hi, Lo, {0x5000, 0x1000, 9, 9}, R, {0x1000, 0x5000, 9, 9}},
        {0, Lo, Hi, {0, 0x4000, 9, 9}, B, {0x4000, 0, 9, 9}},
        {0, 0xFFFF, 0xFFFF, {1, 1, 9, 9}, D, {0, 0, 9, 9}},
        {0, 0xFFFF, 0, {0, 0x1234, 9, 9}, S, {0xFFFF, 0x1234, 9, 9}},
        {14, Hi, Lo, {0x5000, 0x1000, 9, 9}, R, {0x1000, 0x5000, 9, 9}},
        {252, 0xFFFF, 0xFFFF, {1, 1, 9, 9}, D, {0, 0, 9, 9}},
        // 1: blend along u, sharp between rows; V untouched.
        {1, Hi, Hi, {0x5000, 0x7777, 0, 0}, D, {0x1000, 0x7777, 0, 0}},
        {1, Hi, Lo, {0x1000, 0x7777, 0, 0}, S, {0xD000, 0x7777, 0, 0}},
        // 2: blend along v, sharp between columns; U untouched.
        {2, Hi, Hi, {0x7777, 0x5000, 0, 0}, D, {0x7777, 0x1000, 0, 0}},
        {2, Lo, Hi, {0x7777, 0x1000, 0, 0}, S, {0x7777, 0xD000, 0, 0}},
        // 3: nearest texel of the cell; 8000h counts as the upper half.
        {3, Hi, Lo, {0xFFFF, 0xFFFF, 0, 0}, R, {0xFFFF, 0xFFFF, 0, 0}},
        {3, 0x8000, 0x8000, {0, 0, 0, 0}, D, {0, 0, 0, 0}},
        {3, 0x7FFF, 0x7FFF, {0, 0, 0, 0}, S, {0, 0, 0, 0}},
        // 4: lower row blended between B and D; upper row sharp.
        {4, Hi, Hi, {0x5000, 0, 0, 0}, D, {0x1000, 0, 0, 0}},
        {4, Lo, Hi, {0x5000, 0, 0, 0}, B, {0x9000, 0, 0, 0}},
        {4, Hi, Lo, {0x5000, 0x3333, 0, 0}, R, {0x5000, 0x3333, 0, 0}},
        {4, Lo, Lo, {0xF000, 0, 0, 0}, S, {0xF000, 0, 0, 0}},
        // 5: left column blended between S and B; right column sharp.
        {5, Hi, Hi, {0x9999, 0x9999, 0, 0}, D, {0x9999, 0x9999, 0, 0}},
        {5, Hi, Lo, {0x9999, 0xF000, 0, 0}, R, {0x9999, 0xF000, 0, 0}},
        {5, Lo, Hi, {0x9999, 0x5000, 0, 0}, B, {0x9999, 0x1000, 0, 0}},
        {5, Lo, Lo, {0, 0x1000, 0, 0}, S, {0, 0x5000, 0, 0}},
        // 6: upper row blended between S and R; lower row sharp.
        {6, Hi, Hi, {0xF000, 0xF000, 0, 0}, D, {0xF000, 0xF000, 0, 0}},
        {6, Lo, Hi, {0xF000, 0xF000, 0, 0}, B, {0xF000, 0xF000, 0, 0}},
        {6, Hi, Lo, {0x5000, 0x2222, 0, 0}, R, {0x1000, 0x2222, 0, 0}},
        {6, Lo, Lo, {0x1000, 0x2222, 0, 0}, S, {0x5000, 0x2222, 0, 0}},
        // 7: right column blended between R and D; left column sharp.
        {7, Hi, Hi, {0x2222, 0x5000, 0, 0}, D, {0x2222, 0x1000, 0, 0}},
        {7, Hi, Lo, {0x2222, 0x1000, 0, 0}, R, {0x2222, 0x5000, 0, 0}},
        {7, Lo, Hi, {0xF000, 0xF000, 0, 0}, B, {0xF000, 0xF000, 0, 0}},
        {7, Lo, Lo, {0xF000, 0xF000, 0, 0}, S, {0xF000, 0xF000, 0, 0}},
        // 253: within T's row only; 254: within T's column only; 255: T, both still stepped.
        {253, Hi, Hi, {0x5000, 0xF000, 0, 0}, R, {0x1000, 0xF000, 0, 0}},
        {253, Lo, Hi, {0x1000, 0xF000, 0, 0}, S, {0x5000, 0xF000, 0, 0}},
        {254, Hi, Hi, {0xF000, 0x5000, 0, 0}, B, {0xF000, 0x1000, 0, 0}},
        {254, Hi, Lo, {0xF000, 0x1000, 0, 0}, S, {0xF000, 0x5000, 0, 0}},
        {255, Hi, Hi, {0x5000, 0x5000, 3, 4}, S, {0x1000, 0x1000, 3, 4}},
    });
}

// fu and fv from the high bytes a and b; the low byte must not matter.
constexpr uint16_t Frac(int highByte)
{
    return static_cast<uint16_t>((highByte << 8) | 0x5A);
}

TEST(MapSpanFiltered, TriangleCodesFollowTheirRules)
{
    // Pair-table entries used below: RightBelow (r, k) = (6, 6) 128, (6, 12) 64, (7, 8) 119,
    // (8, 8) 128, (4, 4) 128, (10, 12) 96, (0, 7) 0, (8, 15) 0; SelfDiagonal (6, 6) 102,
    // (8, 0) 0, (6, 9) 128, (9, 6) 128, (4, 12) 146, (12, 4) 146.
    const uint16_t u0 = 0x1234, v0 = 0x5678; // DitherAccU/V: no triangle rule touches them
    CheckRuleCases({
        // 8: cut R-B; S blended through CornerAcc, D sharp.
        {8, Frac(100), Frac(100), {u0, v0, 100, 0}, R, {u0, v0, 44, 128}},
        {8, Frac(100), Frac(100), {u0, v0, 100, 200}, B, {u0, v0, 44, 72}},
        {8, Frac(50), Frac(60), {u0, v0, 100, 7}, S, {u0, v0, 210, 7}},
        {8, Frac(200), Frac(190), {u0, v0, 9, 9}, D, {u0, v0, 9, 9}},
        {8, Frac(200), Frac(100), {u0, v0, 9, 200}, B, {u0, v0, 9, 8}},
        {8, Frac(128), Frac(127), {u0, v0, 1, 0}, R, {u0, v0, 0, 119}},
        {8, Frac(128), Frac(128), {u0, v0, 9, 128}, B, {u0, v0, 9, 0}},
        {8, Frac(192), Frac(192), {u0, v0, 9, 9}, D, {u0, v0, 9, 9}},
        // 10: cut R-B; S sharp, D blended through CornerAcc.
        {10, Frac(60), Frac(67), {u0, v0, 9, 9}, S, {u0, v0, 9, 9}},
        {10, Frac(64), Frac(64), {u0, v0, 9, 100}, R, {u0, v0, 9, 228}},
        {10, Frac(200), Frac(160), {u0, v0, 200, 9}, D, {u0, v0, 48, 9}},
        {10, Frac(200), Frac(160), {u0, v0, 100, 160}, B, {u0, v0, 204, 0}},
        // 12: cut R-B; both corners sharp.
        {12, Frac(0), Frac(127), {u0, v0, 9, 9}, S, {u0, v0, 9, 9}},
        {12, Frac(127), Frac(1), {u0, v0, 9, 255}, R, {u0, v0, 9, 255}},
        {12, Frac(255), Frac(129), {u0, v0, 9, 9}, D, {u0, v0, 9, 9}},
        {12, Frac(255), Frac(128), {u0, v0, 9, 3}, R, {u0, v0, 9, 3}},
        // 9: cut S-D; a = b on B's side; B sharp, R blended through CornerAcc.
        {9, Frac(100), Frac(100), {u0, v0, 77, 200}, D, {u0, v0, 77, 46}},
        {9, Frac(10), Frac(138), {u0, v0, 9, 9}, B, {u0, v0, 9, 9}},
        {9, Frac(10), Frac(137), {u0, v0, 9, 250}, S, {u0, v0, 9, 250}},
        {9, Frac(156), Frac(100), {u0, v0, 100, 0}, S, {u0, v0, 44, 128}},
        {9, Frac(156), Frac(100), {u0, v0, 50, 0}, R, {u0, v0, 250, 0}},
        // 11: cut S-D; a = b on R's side; R sharp, B blended through CornerAcc.
        {11, Frac(100), Frac(100), {u0, v0, 77, 0}, S, {u0, v0, 77, 102}},
        {11, Frac(200), Frac(72), {u0, v0, 9, 9}, R, {u0, v0, 9, 9}},
        {11, Frac(100), Frac(156), {u0, v0, 100, 128}, D, {u0, v0, 44, 0}},
        {11, Frac(100), Frac(156), {u0, v0, 55, 128}, B, {u0, v0, 255, 128}},
        // 13: cut S-D; both sharp, but a - b = 128 stays with the pair while b - a = 128 is B.
        {13, Frac(200), Frac(72), {u0, v0, 9, 0}, S, {u0, v0, 9, 146}},
        {13, Frac(200), Frac(71), {u0, v0, 9, 0}, R, {u0, v0, 9, 0}},
        {13, Frac(72), Frac(200), {u0, v0, 9, 9}, B, {u0, v0, 9, 9}},
        {13, Frac(72), Frac(199), {u0, v0, 9, 110}, D, {u0, v0, 9, 0}},
    });
}

TEST(MapSpanFiltered, PairTablesHoldTheBarycentricShares)
{
    const uint8_t row1[16] = {255, 128, 85, 64, 51, 43, 36, 32, 28, 26, 23, 21, 20, 18, 17, 0};
    const uint8_t row8[16] = {255, 227, 204, 185, 170, 157, 146, 136,
                              128, 118, 106, 93,  77,  57,  32,  0};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(RightBelowTable[0 * 16 + k], 0) << "row 0 col " << k;
        EXPECT_EQ(RightBelowTable[1 * 16 + k], row1[k]) << "row 1 col " << k;
        EXPECT_EQ(RightBelowTable[8 * 16 + k], row8[k]) << "row 8 col " << k;
        EXPECT_EQ(RightBelowTable[15 * 16 + k], k < 15 ? 255 : 0) << "row 15 col " << k;
    }
    for (int r = 1; r < 16; ++r)
        EXPECT_EQ(RightBelowTable[r * 16], 255) << "row " << r << " col 0";
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(SelfDiagonalTable[r * 16 + k], RightBelowTable[r * 16 + 15 - k])
                << "row " << r << " col " << k;
}

// Code 255 visits exactly the plain mapper's texels, and still feeds both accumulators with
// every pixel's fraction; code 0 with whole steps never overflows and so stays on S.
TEST(MapSpanFiltered, SelfCodeAndWholeStepsMatchThePlainMapper)
{
    const std::vector<uint8_t> self = UniformBlock(255);
    const std::vector<uint8_t> bilinear = UniformBlock(0);
    std::mt19937 random(777);
    for (int run = 0; run < 300; ++run) {
        const int32_t u = static_cast<int32_t>(random());
        const int32_t v = static_cast<int32_t>(random());
        const int32_t du = static_cast<int32_t>(random());
        const int32_t dv = static_cast<int32_t>(random());
        const int32_t count = 1 + static_cast<int32_t>(random() % 100);
        const Accumulators start = {static_cast<uint16_t>(random()),
                                    static_cast<uint16_t>(random()), static_cast<uint8_t>(random()),
                                    static_cast<uint8_t>(random())};

        SetAccumulators(start);
        EXPECT_EQ(RunFiltered(self, u, v, du, dv, count), RunPlain(self, u, v, du, dv, count))
            << "run " << run;
        uint32_t sumU = start.u, sumV = start.v;
        for (int32_t i = 0; i < count; ++i) {
            sumU +=
                (static_cast<uint32_t>(u) + static_cast<uint32_t>(i) * static_cast<uint32_t>(du)) &
                0xFFFF;
            sumV +=
                (static_cast<uint32_t>(v) + static_cast<uint32_t>(i) * static_cast<uint32_t>(dv)) &
                0xFFFF;
        }
        EXPECT_EQ(CurrentAccumulators(),
                  (Accumulators{static_cast<uint16_t>(sumU), static_cast<uint16_t>(sumV),
                                start.corner, start.pair}))
            << "run " << run;

        // Whole steps from a whole start: every fraction is 0.
        const int32_t wu = static_cast<int32_t>(static_cast<uint32_t>(u) & 0xFFFF0000u);
        const int32_t wv = static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFF0000u);
        const int32_t wdu = static_cast<int32_t>(static_cast<uint32_t>(du) & 0xFFFF0000u);
        const int32_t wdv = static_cast<int32_t>(static_cast<uint32_t>(dv) & 0xFFFF0000u);
        SetAccumulators(start);
        EXPECT_EQ(RunFiltered(bilinear, wu, wv, wdu, wdv, count),
                  RunPlain(bilinear, wu, wv, wdu, wdv, count))
            << "run " << run;
        EXPECT_EQ(CurrentAccumulators(), start) << "run " << run;
    }
}

TEST(MapSpanFiltered, HalfTexelFractionAlternatesSelfAndRight)
{
    const std::vector<uint8_t> block = UniformBlock(0);
    SetAccumulators({0, 0x1234, 0, 0});
    const std::vector<uint8_t> out = RunFiltered(block, 10 * One + 0x8000, 20 * One, 0, 0, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], CellTexel(10, 20, i % 2 ? R : S)) << "pixel " << i;
    EXPECT_EQ(DitherAccV, 0x1234); // fv = 0 never overflows
}

// The sharp decisions switch at the half texel where the plain mapper truncates.
TEST(MapSpanFiltered, NearestCodeRoundsWhereThePlainMapperTruncates)
{
    const std::vector<uint8_t> block = UniformBlock(3);
    const int32_t u = 10 * One + 3 * One / 4;
    EXPECT_EQ(RunFiltered(block, u, 20 * One, 0, 0, 1)[0], TexelValue(11, 20));
    EXPECT_EQ(RunPlain(block, u, 20 * One, 0, 0, 1)[0], TexelValue(10, 20));
}

TEST(MapSpanFiltered, CodesFourteenTo252BehaveAsCodeZero)
{
    const std::vector<uint8_t> reference = UniformBlock(0);
    const Accumulators start = {0x3001, 0x7FF3, 0, 0};
    for (uint8_t code : {14, 15, 100, 200, 252}) {
        const std::vector<uint8_t> block = UniformBlock(code);
        SetAccumulators(start);
        const std::vector<uint8_t> expected =
            RunFiltered(reference, 0x51234, 0x93321, 23456, -17777, 90);
        const Accumulators expectedAfter = CurrentAccumulators();
        SetAccumulators(start);
        EXPECT_EQ(RunFiltered(block, 0x51234, 0x93321, 23456, -17777, 90), expected) << int(code);
        EXPECT_EQ(CurrentAccumulators(), expectedAfter) << int(code);
    }
}

// Random edge-safe codes over the whole block: each pixel is one texel of the plain mapper's
// cell, never a code byte or the spare row; and one run split into several calls gives the
// same pixels and accumulators, so nothing is restarted at a call boundary.
TEST(MapSpanFiltered, StaysInThePlainCellAndCarriesAccumulatorsAcrossCalls)
{
    std::mt19937 random(4242);
    std::vector<uint8_t> codes(128 * 128);
    for (uint8_t& c : codes)
        c = static_cast<uint8_t>(random() % 14);
    const std::vector<uint8_t> block =
        MakeBlock([&](int col, int row) { return EdgeSafeCode(col, row, codes[row * 128 + col]); });

    for (int run = 0; run < 300; ++run) {
        const int32_t u = static_cast<int32_t>(random());
        const int32_t v = static_cast<int32_t>(random());
        const int32_t du = static_cast<int32_t>(random() % 40000) - 20000;
        const int32_t dv = static_cast<int32_t>(random() % 40000) - 20000;
        const int32_t count = 2 + static_cast<int32_t>(random() % 120);
        const Accumulators start = {static_cast<uint16_t>(random()),
                                    static_cast<uint16_t>(random()), static_cast<uint8_t>(random()),
                                    static_cast<uint8_t>(random())};

        SetAccumulators(start);
        const std::vector<uint8_t> whole = RunFiltered(block, u, v, du, dv, count);
        const Accumulators wholeAfter = CurrentAccumulators();

        for (int32_t i = 0; i < count; ++i) {
            const uint32_t ui =
                static_cast<uint32_t>(u) + static_cast<uint32_t>(i) * static_cast<uint32_t>(du);
            const uint32_t vi =
                static_cast<uint32_t>(v) + static_cast<uint32_t>(i) * static_cast<uint32_t>(dv);
            const int col = static_cast<int>((ui >> 16) & 127);
            const int row = static_cast<int>((vi >> 16) & 127);
            ASSERT_TRUE(IsTexelValue(whole[i])) << "run " << run << " pixel " << i;
            const uint8_t p = whole[i];
            const bool inCell = p == TexelValue(col, row) ||
                                (col < 127 && p == TexelValue(col + 1, row)) ||
                                (row < 127 && p == TexelValue(col, row + 1)) ||
                                (col < 127 && row < 127 && p == TexelValue(col + 1, row + 1));
            ASSERT_TRUE(inCell) << "run " << run << " pixel " << i << " cell " << col << "," << row;
        }

        // The same run in pieces; the u and v accumulators are left as the previous piece
        // left them, as they would be if nobody reloaded them.
        SetAccumulators(start);
        std::vector<uint8_t> pieces;
        int32_t done = 0;
        while (done < count) {
            const int32_t n =
                std::min<int32_t>(count - done, 1 + static_cast<int32_t>(random() % 17));
            const int32_t pu = static_cast<int32_t>(
                static_cast<uint32_t>(u) + static_cast<uint32_t>(done) * static_cast<uint32_t>(du));
            const int32_t pv = static_cast<int32_t>(
                static_cast<uint32_t>(v) + static_cast<uint32_t>(done) * static_cast<uint32_t>(dv));
            const std::vector<uint8_t> piece = RunFiltered(block, pu, pv, du, dv, n);
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            done += n;
        }
        ASSERT_EQ(pieces, whole) << "run " << run;
        ASSERT_EQ(CurrentAccumulators(), wholeAfter) << "run " << run;
    }
}

// The eight-pixel forms choose a run's triangle-rule pixels together, a hundred or more at a
// time and in several turns on longer runs: runs of triangle codes alone and mixed with the
// others, long enough to fill that more than once, must keep CornerAcc and PairAcc stepping
// in pixel order.
TEST(MapSpanFiltered, LongRunsOfTriangleCodesStepTheirAccumulatorsInOrder)
{
    std::mt19937 random(2718);
    const std::vector<uint8_t> triangles =
        MakeBlock([&](int col, int row) { return EdgeSafeCode(col, row, 8 + random() % 6); });
    const std::vector<uint8_t> mixed =
        MakeBlock([&](int col, int row) { return EdgeSafeCode(col, row, random() % 14); });
    for (const std::vector<uint8_t>* block : {&triangles, &mixed})
        for (const int32_t count : {129, 300, 1000}) {
            SCOPED_TRACE(testing::Message()
                         << (block == &triangles ? "triangle codes, " : "mixed codes, ") << count
                         << " pixels");
            SetAccumulators({static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                             static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
            RunFiltered(*block, static_cast<int32_t>(random()), static_cast<int32_t>(random()),
                        One / 5, One / 37, count);
        }
}

// Column 127 with 254 and row 127 with 253, at fractions that would pick the missing
// neighbour under any other code: only texels of the block come out.
TEST(MapSpanFiltered, EdgeCodesNeverReadPastTheTexels)
{
    const std::vector<uint8_t> block =
        MakeBlock([](int col, int row) { return EdgeSafeCode(col, row, 0); });
    SetAccumulators({0xFFFF, 0xFFFF, 0, 0});
    // Column 127, fu just below 1, v sweeping down the column: S or B only.
    std::vector<uint8_t> out =
        RunFiltered(block, 127 * One + 0xFFF0, 3 * One + 0x8000, 0, 0x4000, 40);
    for (int i = 0; i < 40; ++i) {
        const int row = (3 * One + 0x8000 + i * 0x4000) >> 16;
        EXPECT_TRUE(out[i] == TexelValue(127, row) || out[i] == TexelValue(127, row + 1))
            << "column 127 pixel " << i;
    }
    // Row 127, fv just below 1, u sweeping along the row: S or R only, never the spare row.
    out = RunFiltered(block, 5 * One + 0x8000, 127 * One + 0xFFF0, 0x4000, 0, 40);
    for (int i = 0; i < 40; ++i) {
        const int col = (5 * One + 0x8000 + i * 0x4000) >> 16;
        EXPECT_TRUE(out[i] == TexelValue(col, 127) || out[i] == TexelValue(col + 1, 127))
            << "row 127 pixel " << i;
    }
    // The corner texel.
    EXPECT_EQ(RunFiltered(block, 127 * One + 0xFFFF, 127 * One + 0xFFFF, 0, 0, 4),
              std::vector<uint8_t>(4, TexelValue(127, 127)));
}

} // namespace
