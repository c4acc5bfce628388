// Smooths magnified textures without colour arithmetic: each pixel writes one texel of the
// 2 x 2 cell around its sample point, picked by error accumulators under the NeighbourCode
// stored beside the texel, so over a run each texel appears about as often as its weight.
#include "span/span.h"

#include "span/avx2_lanes.h"
#include "span/filter_rules.h"

#include <array>

#include <immintrin.h>

// The u and v fraction accumulators, 0..65535, of the thread mapping; loaded per call by
// DrawSpan.
thread_local constinit uint16_t DitherAccU = 0;
thread_local constinit uint16_t DitherAccV = 0;
uint8_t CornerAcc = 0; // triangle corner decision, 0..255; never reset after start-up
uint8_t PairAcc = 0;   // choice within a triangle's pair, 0..255; never reset either

// Both tables are fixed by their formula, so they are constant-initialised at compile time
// and read-only: no start-up order to get wrong, no build step to forget, and no way for
// anything to change a share after the fact.
#define VORN_PAIR_ROW(E, r)                                                                        \
    E(r, 0), E(r, 1), E(r, 2), E(r, 3), E(r, 4), E(r, 5), E(r, 6), E(r, 7), E(r, 8), E(r, 9),      \
        E(r, 10), E(r, 11), E(r, 12), E(r, 13), E(r, 14), E(r, 15)
#define VORN_PAIR_TABLE(E)                                                                         \
    VORN_PAIR_ROW(E, 0), VORN_PAIR_ROW(E, 1), VORN_PAIR_ROW(E, 2), VORN_PAIR_ROW(E, 3),            \
        VORN_PAIR_ROW(E, 4), VORN_PAIR_ROW(E, 5), VORN_PAIR_ROW(E, 6), VORN_PAIR_ROW(E, 7),        \
        VORN_PAIR_ROW(E, 8), VORN_PAIR_ROW(E, 9), VORN_PAIR_ROW(E, 10), VORN_PAIR_ROW(E, 11),      \
        VORN_PAIR_ROW(E, 12), VORN_PAIR_ROW(E, 13), VORN_PAIR_ROW(E, 14), VORN_PAIR_ROW(E, 15)

constinit const uint8_t RightBelowTable[256] = {VORN_PAIR_TABLE(RightBelowEntry)};
constinit const uint8_t SelfDiagonalTable[256] = {VORN_PAIR_TABLE(SelfDiagonalEntry)};

#undef VORN_PAIR_TABLE
#undef VORN_PAIR_ROW

void MapSpanFilteredReference(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                              int32_t du, int32_t dv, int32_t count)
{
    // Only bits 0..23 of u and v matter (16 fraction bits, 8 integer bits of which 7 pick
    // the texel), and a carry only runs upwards, so one 32-bit addition performs the
    // fraction step, its carry into the integer part and the wrap of both at once.
    uint32_t uu = static_cast<uint32_t>(u);
    uint32_t vv = static_cast<uint32_t>(v);
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);

    // Widened local copies; written back once, since nothing else runs during the call.
    uint32_t accU = DitherAccU;
    uint32_t accV = DitherAccV;
    uint32_t corner = CornerAcc;
    uint32_t pair = PairAcc;

    // Per pixel: one code load and one jump through the rule table, one to three tests or
    // accumulator additions, at most one pair-table load, one texel load and store, and two
    // additions. No multiplication or division.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t fu = uu & 0xFFFFu;
        const uint32_t fv = vv & 0xFFFFu;
        const uint8_t* cell = texture + (((vv >> 8) & 0x7F00u) | ((uu >> 16) & 0x7Fu));
        const uint32_t upperU = fu >> 15; // 1 when fu >= 8000h
        const uint32_t upperV = fv >> 15;

        uint32_t offset = OffsetS;
        const uint32_t rule = RuleOfCode[cell[128]];
        switch (rule) {
        case RuleBilinear: {
            const uint32_t right = Step16(accU, fu);
            const uint32_t below = Step16(accV, fv);
            offset = right | (below << 8);
            break;
        }
        case RuleBlendU:
            offset = Step16(accU, fu) | (upperV << 8);
            break;
        case RuleBlendV:
            offset = (Step16(accV, fv) << 8) | upperU;
            break;
        case RuleNearest:
            offset = upperU | (upperV << 8);
            break;
        case RuleSharpRowsBD:
            offset = upperV ? (OffsetB | Step16(accU, fu)) : upperU;
            break;
        case RuleSharpColsSB:
            offset = upperU ? (OffsetR | (upperV << 8)) : (Step16(accV, fv) << 8);
            break;
        case RuleSharpRowsSR:
            offset = upperV ? (OffsetB | upperU) : Step16(accU, fu);
            break;
        case RuleSharpColsRD:
            offset = upperU ? (OffsetR | (Step16(accV, fv) << 8)) : (upperV << 8);
            break;
        case RuleRowOnly:
            offset = Step16(accU, fu);
            break;
        case RuleColOnly:
            offset = Step16(accV, fv) << 8;
            break;
        case RuleSelf:
            Step16(accU, fu);
            Step16(accV, fv);
            break;
        case RuleTriangle8:
        case RuleTriangle9:
        case RuleTriangle10:
        case RuleTriangle11:
        case RuleTriangle12:
        case RuleTriangle13:
            offset = TriangleRuleOffset(rule, fu, fv, corner, pair);
            break;
        }

        destination[i] = cell[offset];
        uu += su;
        vv += sv;
    }

    DitherAccU = static_cast<uint16_t>(accU);
    DitherAccV = static_cast<uint16_t>(accV);
    CornerAcc = static_cast<uint8_t>(corner);
    PairAcc = static_cast<uint8_t>(pair);
}

thread_local constinit TrianglePixelSinkFunction TrianglePixelSink = nullptr;

void DrawTrianglePixels(uint8_t* base, const TrianglePixelRecord* pixels, uint32_t count)
{
    if (SpanAvx2Available()) {
        const uint32_t done = DrawTrianglePixelsAvx2(base, pixels, count);
        pixels += done;
        count -= done;
    }
    uint32_t corner = CornerAcc;
    uint32_t pair = PairAcc;
    // Per pixel: one rule's tests and accumulator steps, one table byte, one store.
    for (uint32_t i = 0; i < count; i++) {
        const TrianglePixelRecord& p = pixels[i];
        const uint32_t offset = TriangleRuleOffset(p.code, p.fu, p.fv, corner, pair);
        // Offsets 0, 1, 256, 257 are S, R, B, D.
        base[p.destination] = p.texels[(offset & 1u) | ((offset >> 7) & 2u)];
    }
    CornerAcc = static_cast<uint8_t>(corner);
    PairAcc = static_cast<uint8_t>(pair);
}

namespace
{

// One pixel of a rectangular or triangle rule; accU and accV hold the 16-bit accumulators in
// their top halves, so the processor's carry out of bit 31 is the overflow of the 16-bit sum.
inline void FilteredPixel(uint8_t* destination, const uint8_t* texture, uint32_t uu, uint32_t vv,
                          uint32_t& accU, uint32_t& accV)
{
    const uint8_t* cell = texture + (((vv >> 8) & 0x7F00u) | ((uu >> 16) & 0x7Fu));
    const uint32_t code = cell[128];
    uint32_t offset;
    if (code - 8u < 6u) [[unlikely]] {
        if (TrianglePixelSink) {
            TrianglePixelSink(destination,
                              cell[0] | (cell[1] << 8) | (cell[256] << 16) |
                                  (static_cast<uint32_t>(cell[257]) << 24),
                              code, uu & 0xFFFFu, vv & 0xFFFFu);
            return;
        }
        offset = TriangleOffset(code, uu & 0xFFFFu, vv & 0xFFFFu);
    } else {
        const RectRule& rule = RectRules[(code << 2) | ((uu >> 14) & 2u) | ((vv >> 15) & 1u)];
        const uint32_t carryU = __builtin_add_overflow(accU, (uu & rule.stepU) << 16, &accU);
        const uint32_t carryV = __builtin_add_overflow(accV, (vv & rule.stepV) << 16, &accV);
        offset = ((carryU | (carryV << 8)) & rule.select) | rule.fixed;
    }
    *destination = cell[offset];
}

// The rule table packed into one word per entry for the vector form: select in bits 0..8,
// fixed in bits 16..24, step V in bit 30 and step U in bit 31 (so an arithmetic shift
// spreads each into a whole-lane mask).
constexpr std::array<uint32_t, 1024> MakePackedRules()
{
    std::array<uint32_t, 1024> packed{};
    for (int i = 0; i < 1024; ++i) {
        const RectRule& r = RectRules[i];
        packed[i] = static_cast<uint32_t>(r.select) | (static_cast<uint32_t>(r.fixed) << 16) |
                    (r.stepV ? 1u << 30 : 0u) | (r.stepU ? 1u << 31 : 0u);
    }
    return packed;
}

constexpr std::array<uint32_t, 1024> PackedRules = MakePackedRules();

} // namespace

void MapSpanFilteredScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           int32_t du, int32_t dv, int32_t count)
{
    uint32_t uu = static_cast<uint32_t>(u);
    uint32_t vv = static_cast<uint32_t>(v);
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);
    uint32_t accU = static_cast<uint32_t>(DitherAccU) << 16;
    uint32_t accV = static_cast<uint32_t>(DitherAccV) << 16;

    // Per pixel: one code load, one rule-table load by code and half tests, two masked
    // accumulator additions whose carries are masked into the offset, one texel load and
    // store, two coordinate additions; the only branch is the rarely taken one to the
    // triangle rules. No multiplication or division.
    for (int32_t i = 0; i < count; ++i) {
        FilteredPixel(destination + i, texture, uu, vv, accU, accV);
        uu += su;
        vv += sv;
    }

    DitherAccU = static_cast<uint16_t>(accU >> 16);
    DitherAccV = static_cast<uint16_t>(accV >> 16);
}

namespace
{

// Inclusive prefix sums of eight 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i PrefixSum8(__m256i x)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i low = _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(3));
    return _mm256_add_epi32(x, _mm256_blend_epi32(_mm256_setzero_si256(), low, 0xF0));
}

} // namespace

// Eight pixels per pass. An accumulator's value after pixel i is its start plus the prefix
// sum of the fractions added up to i, and pixel i's carry is whether that sum crossed a
// multiple of 65536 at i; the masks that say which pixels add come from the codes, which do
// not depend on the accumulators, so all eight are formed at once. A pass that meets a
// triangle code runs its eight pixels one at a time instead, since CornerAcc and PairAcc
// are stepped in order. The code and texel gathers read 32-bit words ending at most at
// byte 7F7Fh + 257 + 3 of the 129-row block.
__attribute__((target("avx2"))) void MapSpanFilteredAvx2(uint8_t* destination,
                                                         const uint8_t* texture, int32_t u,
                                                         int32_t v, int32_t du, int32_t dv,
                                                         int32_t count)
{
    if (count < 8) {
        MapSpanFilteredScalar(destination, texture, u, v, du, dv, count);
        return;
    }
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);
    __m256i uu = Lanes(u, du);
    __m256i vv = Lanes(v, dv);
    const __m256i su8 = PassStep(du);
    const __m256i sv8 = PassStep(dv);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i low9 = _mm256_set1_epi32(0x1FF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i six = _mm256_set1_epi32(6);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i last = _mm256_set1_epi32(7);
    const __m256i pack =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int* base = reinterpret_cast<const int*>(texture);
    const int* codes = reinterpret_cast<const int*>(texture + 128);
    const int* rules = reinterpret_cast<const int*>(PackedRules.data());
    // Both accumulators' current values broadcast to every lane.
    __m256i accU = _mm256_set1_epi32(DitherAccU);
    __m256i accV = _mm256_set1_epi32(DitherAccV);

    // Per pixel: an eighth of three gathers (code, rule, texel), two prefix sums of seven
    // operations each and some thirty further lane operations, and one 8-byte store.
    const int32_t passes = count >> 3;
    for (int32_t pass = 0; pass < passes; ++pass) {
        const __m256i index = TexelIndex8(uu, vv);
        const __m256i code = _mm256_and_si256(_mm256_i32gather_epi32(codes, index, 1), low8);
        const __m256i fromEight = _mm256_sub_epi32(code, eight);
        const __m256i triangle = _mm256_and_si256(_mm256_cmpgt_epi32(fromEight, minusOne),
                                                  _mm256_cmpgt_epi32(six, fromEight));
        if (!_mm256_testz_si256(triangle, triangle)) [[unlikely]] {
            uint32_t scalarU = static_cast<uint32_t>(_mm256_cvtsi256_si32(accU)) << 16;
            uint32_t scalarV = static_cast<uint32_t>(_mm256_cvtsi256_si32(accV)) << 16;
            uint32_t pu = static_cast<uint32_t>(_mm256_cvtsi256_si32(uu));
            uint32_t pv = static_cast<uint32_t>(_mm256_cvtsi256_si32(vv));
            for (int i = 0; i < 8; ++i) {
                FilteredPixel(destination + i, texture, pu, pv, scalarU, scalarV);
                pu += su;
                pv += sv;
            }
            accU = _mm256_set1_epi32(static_cast<int32_t>(scalarU >> 16));
            accV = _mm256_set1_epi32(static_cast<int32_t>(scalarV >> 16));
        } else {
            const __m256i half = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(uu, 14), two),
                                                 _mm256_and_si256(_mm256_srli_epi32(vv, 15), one));
            const __m256i rule =
                _mm256_i32gather_epi32(rules, _mm256_or_si256(_mm256_slli_epi32(code, 2), half), 4);
            const __m256i addU =
                _mm256_and_si256(_mm256_and_si256(uu, low16), _mm256_srai_epi32(rule, 31));
            const __m256i addV = _mm256_and_si256(
                _mm256_and_si256(vv, low16), _mm256_srai_epi32(_mm256_slli_epi32(rule, 1), 31));
            const __m256i sumU = _mm256_add_epi32(accU, PrefixSum8(addU));
            const __m256i sumV = _mm256_add_epi32(accV, PrefixSum8(addV));
            // Sums stay below 9 x 65536, so the lanes' top bits are clear and the logical
            // shifts count whole multiples of 65536.
            const __m256i carryU = _mm256_sub_epi32(
                _mm256_srli_epi32(sumU, 16), _mm256_srli_epi32(_mm256_sub_epi32(sumU, addU), 16));
            const __m256i carryV = _mm256_sub_epi32(
                _mm256_srli_epi32(sumV, 16), _mm256_srli_epi32(_mm256_sub_epi32(sumV, addV), 16));
            const __m256i offset = _mm256_or_si256(
                _mm256_and_si256(_mm256_or_si256(carryU, _mm256_slli_epi32(carryV, 8)),
                                 _mm256_and_si256(rule, low9)),
                _mm256_and_si256(_mm256_srli_epi32(rule, 16), low9));
            const __m256i texels = _mm256_shuffle_epi8(
                _mm256_i32gather_epi32(base, _mm256_add_epi32(index, offset), 1), pack);
            const __m128i bytes = _mm_unpacklo_epi32(_mm256_castsi256_si128(texels),
                                                     _mm256_extracti128_si256(texels, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), bytes);
            accU = _mm256_and_si256(_mm256_permutevar8x32_epi32(sumU, last), low16);
            accV = _mm256_and_si256(_mm256_permutevar8x32_epi32(sumV, last), low16);
        }
        destination += 8;
        uu = _mm256_add_epi32(uu, su8);
        vv = _mm256_add_epi32(vv, sv8);
    }
    DitherAccU = static_cast<uint16_t>(_mm256_cvtsi256_si32(accU));
    DitherAccV = static_cast<uint16_t>(_mm256_cvtsi256_si32(accV));
    const int32_t done = passes * 8;
    if (count > done)
        MapSpanFilteredScalar(destination, texture, Advanced(u, done, du), Advanced(v, done, dv),
                              du, dv, count - done);
}

void MapSpanFiltered(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                     int32_t dv, int32_t count)
{
    if (SpanAvx2Available())
        MapSpanFilteredAvx2(destination, texture, u, v, du, dv, count);
    else
        MapSpanFilteredScalar(destination, texture, u, v, du, dv, count);
}
