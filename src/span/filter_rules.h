// The filtered mapper's rules as the table-driven forms apply them: the rule of each
// NeighbourCode, the branch-free masks of the rectangular rules at each pair of half tests,
// and the triangle rules with CornerAcc and PairAcc. Private to span/; shared by the forms
// that read the texture block and those that read the cell words built from it.
#pragma once

#include <array>
#include <cstdint>

#include "span/span.h"

// nearest(num / den), halves rounded up; den > 0.
constexpr uint8_t NearestRatio(int num, int den)
{
    return static_cast<uint8_t>((2 * num + den) / (2 * den));
}

// Share of B in {R, B} in 256ths at cell position (fu, fv) quantised to 4 bits each (r from
// fv, k from fu, 15 standing for 1): b / (a + b) in T's triangle, (1 - a) / ((1 - a) + (1 - b))
// in the far one.
constexpr uint8_t RightBelowEntry(int r, int k)
{
    if (r + k <= 15)
        return r + k == 0 ? 0 : NearestRatio(255 * r, r + k);
    const int p = 15 - k;
    const int q = 15 - r;
    return p + q == 0 ? 0 : NearestRatio(255 * p, p + q);
}

// The other diagonal's pair {S, D} is the same triangle split mirrored in u.
constexpr uint8_t SelfDiagonalEntry(int r, int k)
{
    return RightBelowEntry(r, 15 - k);
}

// The distinct rules; every NeighbourCode maps to one of them.
enum FilterRule : uint8_t {
    RuleBilinear,    // 0 and 14..252
    RuleBlendU,      // 1
    RuleBlendV,      // 2
    RuleNearest,     // 3
    RuleSharpRowsBD, // 4
    RuleSharpColsSB, // 5
    RuleSharpRowsSR, // 6
    RuleSharpColsRD, // 7
    RuleTriangle8,
    RuleTriangle9,
    RuleTriangle10,
    RuleTriangle11,
    RuleTriangle12,
    RuleTriangle13,
    RuleRowOnly, // 253: never the lower row, so safe on row 127
    RuleColOnly, // 254: never the right column, so safe on column 127
    RuleSelf,    // 255: T itself, safe anywhere
};

constexpr std::array<uint8_t, 256> MakeRuleOfCode()
{
    std::array<uint8_t, 256> rules{};
    for (int code = 0; code < 256; ++code)
        rules[code] = RuleBilinear;
    for (int code = 1; code <= 13; ++code)
        rules[code] = static_cast<uint8_t>(RuleBilinear + code);
    rules[253] = RuleRowOnly;
    rules[254] = RuleColOnly;
    rules[255] = RuleSelf;
    return rules;
}

inline constexpr std::array<uint8_t, 256> RuleOfCode = MakeRuleOfCode();

// Offsets of the cell texels from T inside a block whose rows are 256 bytes apart.
inline constexpr uint32_t OffsetS = 0;
inline constexpr uint32_t OffsetR = 1;
inline constexpr uint32_t OffsetB = 256;
inline constexpr uint32_t OffsetD = 257;

// Adds x to a 16-bit accumulator held widened; returns 1 when the sum did not fit 16 bits.
inline uint32_t Step16(uint32_t& acc, uint32_t x)
{
    acc += x;
    const uint32_t carry = acc >> 16;
    acc &= 0xFFFFu;
    return carry;
}

// Adds x (0..255) to an 8-bit accumulator held widened; returns 1 on overflow.
inline uint32_t Step8(uint32_t& acc, uint32_t x)
{
    acc += x;
    const uint32_t carry = acc >> 8;
    acc &= 0xFFu;
    return carry;
}

inline uint32_t PairIndex(uint32_t fu, uint32_t fv)
{
    return ((fv >> 8) & 0xF0u) | (fu >> 12);
}

// The pair on the R-B cut: B when PairAcc overflows, else R.
inline uint32_t PairRightBelow(uint32_t& pair, uint32_t fu, uint32_t fv)
{
    return Step8(pair, RightBelowTable[PairIndex(fu, fv)]) ? OffsetB : OffsetR;
}

// The pair on the S-D cut: D when PairAcc overflows, else S.
inline uint32_t PairSelfDiagonal(uint32_t& pair, uint32_t fu, uint32_t fv)
{
    return Step8(pair, SelfDiagonalTable[PairIndex(fu, fv)]) ? OffsetD : OffsetS;
}

// The triangle codes are their rules' numbers, so the fast forms pass the code itself.
static_assert(RuleTriangle8 == 8 && RuleTriangle13 == 13, "triangle rules are codes 8..13");

// The offset a triangle rule chooses, stepping only CornerAcc and PairAcc (corner, pair):
// the one statement of these rules, for every form of the mapper. a = fu >> 8 and
// b = fv >> 8 (0..255) place the sample in the cell; a rejected corner hands over to the
// pair, chosen by PairAcc and the pair table at 16 x (fv >> 12) + (fu >> 12).
inline uint32_t TriangleRuleOffset(uint32_t rule, uint32_t fu, uint32_t fv, uint32_t& corner,
                                   uint32_t& pair)
{
    const uint32_t a = fu >> 8;
    const uint32_t b = fv >> 8;
    switch (rule) {
    case RuleTriangle8: { // cut R-B; corner S blended, D sharp
        const uint32_t s = a + b;
        if (s < 256)
            return Step8(corner, s) ? PairRightBelow(pair, fu, fv) : OffsetS;
        return s - 256 >= 128 ? OffsetD : PairRightBelow(pair, fu, fv);
    }
    case RuleTriangle10: { // cut R-B; corner S sharp, D blended
        const uint32_t s = a + b;
        if (s < 256)
            return s < 128 ? OffsetS : PairRightBelow(pair, fu, fv);
        return Step8(corner, s - 256) ? OffsetD : PairRightBelow(pair, fu, fv);
    }
    case RuleTriangle12: { // cut R-B; both corners sharp
        const uint32_t s = a + b;
        if (s < 256)
            return s < 128 ? OffsetS : PairRightBelow(pair, fu, fv);
        return s - 256 >= 128 ? OffsetD : PairRightBelow(pair, fu, fv);
    }
    case RuleTriangle9: // cut S-D; a = b on B's side; corner B sharp, R blended
        if (b >= a)
            return b - a >= 128 ? OffsetB : PairSelfDiagonal(pair, fu, fv);
        return Step8(corner, 256 - (a - b)) ? PairSelfDiagonal(pair, fu, fv) : OffsetR;
    case RuleTriangle11: // cut S-D; a = b on R's side; corner R sharp, B blended
        if (a >= b)
            return a - b >= 128 ? OffsetR : PairSelfDiagonal(pair, fu, fv);
        return Step8(corner, 256 - (b - a)) ? PairSelfDiagonal(pair, fu, fv) : OffsetB;
    default: // RuleTriangle13: cut S-D; both corners sharp; a - b of exactly 128 keeps the pair
        if (b >= a)
            return b - a >= 128 ? OffsetB : PairSelfDiagonal(pair, fu, fv);
        return a - b > 128 ? OffsetR : PairSelfDiagonal(pair, fu, fv);
    }
}

// What a rectangular rule does at one combination of the two half tests, as masks, so that
// the rule is applied without a branch: the fraction is added to an accumulator through
// stepU / stepV (0 leaves it unchanged and cannot carry), the carries (right column in bit 0,
// lower row in bit 8) are kept where `select` has a bit, and `fixed` adds the sharp choices.
struct RectRule {
    uint16_t stepU;  // FFFFh: fu is added to DitherAccU; 0: not stepped
    uint16_t stepV;  // FFFFh: fv is added to DitherAccV
    uint16_t select; // which carries choose: 001h the U carry, 100h the V carry
    uint16_t fixed;  // offset from T chosen by the half tests alone: 0, 1, 256 or 257
};

constexpr RectRule MakeRectRule(int code, uint32_t upperU, uint32_t upperV)
{
    constexpr uint16_t On = 0xFFFFu;
    const uint16_t halfU = static_cast<uint16_t>(upperU);
    const uint16_t halfV = static_cast<uint16_t>(upperV << 8);
    switch (RuleOfCode[code]) {
    case RuleBilinear:
        return {On, On, 0x101u, 0};
    case RuleBlendU:
        return {On, 0, 0x001u, halfV};
    case RuleBlendV:
        return {0, On, 0x100u, halfU};
    case RuleNearest:
        return {0, 0, 0, static_cast<uint16_t>(halfU | halfV)};
    case RuleSharpRowsBD:
        return upperV ? RectRule{On, 0, 0x001u, 0x100u} : RectRule{0, 0, 0, halfU};
    case RuleSharpColsSB:
        return upperU ? RectRule{0, 0, 0, static_cast<uint16_t>(1u | halfV)}
                      : RectRule{0, On, 0x100u, 0};
    case RuleSharpRowsSR:
        return upperV ? RectRule{0, 0, 0, static_cast<uint16_t>(0x100u | halfU)}
                      : RectRule{On, 0, 0x001u, 0};
    case RuleSharpColsRD:
        return upperU ? RectRule{0, On, 0x100u, 1u} : RectRule{0, 0, 0, halfV};
    case RuleRowOnly:
        return {On, 0, 0x001u, 0};
    case RuleColOnly:
        return {0, On, 0x100u, 0};
    case RuleSelf:
        return {On, On, 0, 0};
    default: // triangle rules take their own path and touch neither DitherAcc
        return {0, 0, 0, 0};
    }
}

// Indexed by code x 4 + upper-u-half x 2 + upper-v-half. Only the codes a texture uses are
// ever touched, so in practice a handful of cache lines.
constexpr std::array<RectRule, 1024> MakeRectRules()
{
    std::array<RectRule, 1024> rules{};
    for (int code = 0; code < 256; ++code)
        for (uint32_t half = 0; half < 4; ++half)
            rules[code * 4 + half] = MakeRectRule(code, half >> 1, half & 1);
    return rules;
}

inline constexpr std::array<RectRule, 1024> RectRules = MakeRectRules();

// One triangle-rule pixel against the accumulators where they live between calls. One call
// out of the fast forms' loops, with the rules inlined into it: the loops then keep no
// state for the rare path, and the call passes three values in registers.
[[gnu::noinline, gnu::flatten]] inline uint32_t TriangleOffset(uint32_t code, uint32_t fu,
                                                               uint32_t fv)
{
    // Kept in the globals rather than in registers: the triangle rules are the rare path,
    // and the registers are worth more to the common one.
    uint32_t corner = CornerAcc;
    uint32_t pair = PairAcc;
    const uint32_t offset = TriangleRuleOffset(code, fu, fv, corner, pair);
    CornerAcc = static_cast<uint8_t>(corner);
    PairAcc = static_cast<uint8_t>(pair);
    return offset;
}
