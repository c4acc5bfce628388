// The filtered mapper's cell words and the forms that read them. A rectangular rule's choice
// is the carries masked by the rule byte for the pixel's half tests; the triangle rules
// never touch DitherAccU or DitherAccV, so the eight-pixel form forms the rectangular lanes
// of a pass at once and then fills its triangle lanes in order, which keeps CornerAcc and
// PairAcc stepping exactly as one pixel at a time would.
#include "span/filter_cells.h"

#include "common/arith.h"
#include "span/avx2_lanes.h"
#include "span/filter_rules.h"
#include "span/span.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include <immintrin.h>

namespace
{

// Which side of a triangle rule's cut blends its corner.
uint32_t TriangleBlendBits(uint32_t code)
{
    switch (code) {
    case RuleTriangle8:  // S blended
    case RuleTriangle9:  // R blended
    case RuleTriangle11: // B blended
        return CellBlendOffCut;
    case RuleTriangle10: // D blended
        return CellBlendOnCut;
    default: // 12 and 13: both corners sharp
        return 0;
    }
}

uint8_t CellRuleByte(uint32_t code, uint32_t half)
{
    if (code - 8u < 6u)
        return static_cast<uint8_t>(CellTriangle | (code - 8u) | TriangleBlendBits(code));
    const RectRule& r = RectRules[(code << 2) | half];
    uint32_t bits = 0;
    bits |= r.stepU ? CellStepU : 0u;
    bits |= r.stepV ? CellStepV : 0u;
    bits |= (r.select & 0x001u) ? CellUseCarryU : 0u;
    bits |= (r.select & 0x100u) ? CellUseCarryV : 0u;
    bits |= (r.fixed & 0x001u) ? CellFixedRight : 0u;
    bits |= (r.fixed & 0x100u) ? CellFixedBelow : 0u;
    return static_cast<uint8_t>(bits);
}

} // namespace

void BuildFilterCells(const uint8_t* block, uint64_t* cells)
{
    for (int row = 0; row < TextureRows; ++row)
        for (int col = 0; col < 128; ++col) {
            const uint8_t* t = block + row * TextureRowBytes + col;
            uint64_t word = static_cast<uint64_t>(t[OffsetS]) |
                            (static_cast<uint64_t>(t[OffsetR]) << 8) |
                            (static_cast<uint64_t>(t[OffsetB]) << 16) |
                            (static_cast<uint64_t>(t[OffsetD]) << 24);
            for (uint32_t half = 0; half < 4; ++half)
                word |= static_cast<uint64_t>(CellRuleByte(t[128], half)) << (8 * (7 - half));
            cells[row * 128 + col] = word;
        }
}

namespace
{

// The blocks that have cell words, by address: an open-addressed table (linear probing,
// a power of two of slots, at most half full), and the last block asked for, since the runs
// of one wall or floor come one after another with the same texture.
struct FilterCellsEntry {
    const uint8_t* block; // null: an empty slot
    uint64_t* cells;
};
FilterCellsEntry* Entries = nullptr;
uint32_t Slots = 0;
uint32_t Used = 0;
// The last block looked up, per thread (several threads map the bands of one view), valid
// while Generation is what it was then: an add or a removal on any thread moves it on.
uint32_t Generation = 1;
thread_local constinit const uint8_t* LastBlock = nullptr;
thread_local constinit const uint64_t* LastCells = nullptr;
thread_local constinit uint32_t LastGeneration = 0;

uint32_t HomeSlot(const uint8_t* block, uint32_t slots)
{
    const uint64_t h =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32) & (slots - 1);
}

uint32_t FindSlot(const uint8_t* block)
{
    uint32_t i = HomeSlot(block, Slots);
    while (Entries[i].block && Entries[i].block != block)
        i = (i + 1) & (Slots - 1);
    return i;
}

int GrowEntries()
{
    const uint32_t slots = Slots ? Slots * 2 : 16;
    FilterCellsEntry* entries = new (std::nothrow) FilterCellsEntry[slots]();
    if (!entries)
        return 0;
    for (uint32_t i = 0; i < Slots; ++i)
        if (Entries[i].block) {
            uint32_t j = HomeSlot(Entries[i].block, slots);
            while (entries[j].block)
                j = (j + 1) & (slots - 1);
            entries[j] = Entries[i];
        }
    delete[] Entries;
    Entries = entries;
    Slots = slots;
    return 1;
}

} // namespace

int AddFilterCells(const uint8_t* block)
{
    if (2 * (Used + 1) > Slots && !GrowEntries())
        return 0;
    FilterCellsEntry& entry = Entries[FindSlot(block)];
    if (!entry.block) {
        uint64_t* cells = new (std::nothrow) uint64_t[FilterCellCount];
        if (!cells)
            return 0;
        entry = {block, cells};
        Used++;
        Generation += 1;
    }
    BuildFilterCells(block, entry.cells);
    return 1;
}

void RemoveFilterCells(const uint8_t* block)
{
    if (!Used || !block)
        return;
    uint32_t i = FindSlot(block);
    if (!Entries[i].block)
        return;
    delete[] Entries[i].cells;
    Entries[i] = {};
    Used--;
    Generation += 1;
    if (LastBlock == block) {
        LastBlock = nullptr;
        LastCells = nullptr;
    }
    // Close the gap: move back every later entry of the probe chain that may not stay
    // behind an empty slot, so that lookups never stop short of it.
    for (uint32_t j = (i + 1) & (Slots - 1); Entries[j].block; j = (j + 1) & (Slots - 1)) {
        const uint32_t home = HomeSlot(Entries[j].block, Slots);
        const uint32_t fromHome = (j - home) & (Slots - 1);
        const uint32_t fromGap = (j - i) & (Slots - 1);
        if (fromHome >= fromGap) {
            Entries[i] = Entries[j];
            Entries[j] = {};
            i = j;
        }
    }
}

const uint64_t* FilterCellsOf(const uint8_t* block)
{
    if (block == LastBlock && LastGeneration == Generation)
        return LastCells;
    if (!Used)
        return nullptr;
    const FilterCellsEntry& entry = Entries[FindSlot(block)];
    if (!entry.block)
        return nullptr;
    LastBlock = block;
    LastCells = entry.cells;
    LastGeneration = Generation;
    return entry.cells;
}

namespace
{

// The rule byte for the pixel's half tests, moved to bits 24..31.
inline uint32_t RuleOnTop(uint64_t word, uint32_t uu, uint32_t vv)
{
    const uint32_t half8 = ((uu >> 11) & 16u) | ((vv >> 12) & 8u);
    return static_cast<uint32_t>(word >> 32) << half8;
}

// The texel's byte in the cell word (0, 8, 16 or 24) from the two carries (0 or 1) and the
// rule byte on top: the carry each axis uses, or the side the half tests fixed.
inline uint32_t TexelShift(uint32_t carryU, uint32_t carryV, uint32_t rule)
{
    const uint32_t carries = (carryU << 27) | (carryV << 28);
    return ((carries & rule) | ((rule << 2) & (3u << 27))) >> 24;
}

// A triangle rule's texel byte (0, 8, 16 or 24) in the cell word, stepping CornerAcc and
// PairAcc.
inline uint32_t TriangleShift(uint32_t rule, uint32_t uu, uint32_t vv)
{
    const uint32_t offset = TriangleOffset(((rule >> 24) & 7u) + 8u, uu & 0xFFFFu, vv & 0xFFFFu);
    return ((offset & 1u) | (offset >> 7)) << 3;
}

void FilteredCellsScalar(uint8_t* destination, const uint64_t* cells, uint32_t uu, uint32_t vv,
                         uint32_t su, uint32_t sv, int32_t count)
{
    // The accumulators in the top halves of their registers, so that the processor's carry
    // out of bit 31 is the overflow of the 16-bit sum.
    uint32_t accU = static_cast<uint32_t>(DitherAccU) << 16;
    uint32_t accV = static_cast<uint32_t>(DitherAccV) << 16;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t word = cells[((vv >> 9) & 0x3F80u) | ((uu >> 16) & 0x7Fu)];
        const uint32_t rule = RuleOnTop(word, uu, vv);
        uint32_t shift;
        if (rule & (CellTriangle << 24)) [[unlikely]] {
            if (TrianglePixelSink) {
                TrianglePixelSink(destination + i, static_cast<uint32_t>(word),
                                  ((rule >> 24) & 7u) + 8u, uu & 0xFFFFu, vv & 0xFFFFu);
                shift = 0;
            } else {
                shift = TriangleShift(rule, uu, vv);
            }
        } else {
            const uint32_t maskU = static_cast<uint32_t>(static_cast<int32_t>(rule) >> 31);
            const uint32_t maskV = static_cast<uint32_t>(static_cast<int32_t>(rule << 1) >> 31);
            const uint32_t carryU = __builtin_add_overflow(accU, (uu << 16) & maskU, &accU);
            const uint32_t carryV = __builtin_add_overflow(accV, (vv << 16) & maskV, &accV);
            shift = TexelShift(carryU, carryV, rule);
        }
        destination[i] = static_cast<uint8_t>(word >> shift);
        uu += su;
        vv += sv;
    }
    DitherAccU = static_cast<uint16_t>(accU >> 16);
    DitherAccV = static_cast<uint16_t>(accV >> 16);
}

// The cell words of the eight lanes' indices, as the words of lanes 0, 1, 4, 5 (first) and
// 2, 3, 6, 7 (second), the order in which one shuffle of the two parts puts every lane's
// texels, or its rules, back in lane order.
struct CellPair {
    __m256i first, second;
};

__attribute__((target("avx2"))) inline CellPair GatherCells(const uint64_t* cells, __m256i index)
{
    const __m256i order =
        _mm256_permutevar8x32_epi32(index, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const long long* base = reinterpret_cast<const long long*>(cells);
    return {_mm256_i32gather_epi64(base, _mm256_castsi256_si128(order), 8),
            _mm256_i32gather_epi64(base, _mm256_extracti128_si256(order, 1), 8)};
}

__attribute__((target("avx2"))) inline CellPair LoadCells(const uint64_t* cells, __m256i index)
{
    const IndexPairs p = SplitIndex8(index);
    const auto at = [cells](uint64_t i) { return static_cast<long long>(cells[i]); };
    return {_mm256_setr_epi64x(at(static_cast<uint32_t>(p.word[0])), at(p.word[0] >> 32),
                               at(static_cast<uint32_t>(p.word[2])), at(p.word[2] >> 32)),
            _mm256_setr_epi64x(at(static_cast<uint32_t>(p.word[1])), at(p.word[1] >> 32),
                               at(static_cast<uint32_t>(p.word[3])), at(p.word[3] >> 32))};
}

// Both pair tables widened to 32 bits, RightBelowTable's shares first, for one gather per
// pass: built from the same formula at compile time.
constexpr std::array<int32_t, 512> MakePairShares()
{
    std::array<int32_t, 512> shares{};
    for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 16; ++k) {
            shares[16 * r + k] = RightBelowEntry(r, k);
            shares[256 + 16 * r + k] = SelfDiagonalEntry(r, k);
        }
    return shares;
}

constexpr std::array<int32_t, 512> PairShares = MakePairShares();

// Every triangle rule measures the sample's signed distance t from its cut, in 256ths of a
// texel: t = a + b - 256 across R-B (codes 8, 10, 12), b - a across S-D (the odd codes), and
// a - b for code 11, so that for every rule the side t >= 0 is the one that holds the points
// on the cut. The corner on either side is blended on CornerAcc (the rule byte says which
// side, if either) or sharp: taken when t >= 128 or t < -128, so that the pair takes every t
// from -128 to 127. The lanes' constants, read from memory through Hidden.
struct alignas(32) TriangleLanesRecord {
    int32_t secondByte[8];   // vpshufb: byte 1 of each lane to byte 0, the others cleared
    int32_t selfDiagonal[8]; // the code's bit 0, on top: cut S-D
    int32_t codeBits[8];     // the code - 8, on top
    int32_t code11[8];       // code 11 - 8, on top
    int32_t blendOffCut[8], blendOnCut[8]; // CellBlendOffCut and CellBlendOnCut, on top
    int32_t minus256[8];
    int32_t half[8];      // 128
    int32_t low8[8];      // 0FFh
    int32_t rowNibble[8]; // 0F0h: fv's top four bits beside fu >> 12
    int32_t shares[8];    // 256: the S-D shares in PairShares
    int32_t r[8];         // 8: R's byte shift in the cell word
    int32_t d[8];         // 24: D's; xor 24 also turns R into B and S into D
    int32_t lane3[8];     // vpermd: lane 3 into every lane
};

constexpr TriangleLanesRecord MakeTriangleLanes()
{
    TriangleLanesRecord k{};
    for (int i = 0; i < 8; i++) {
        k.secondByte[i] = static_cast<int32_t>(0x80808001u + 4u * (i & 3));
        k.selfDiagonal[i] = 1 << 24;
        k.codeBits[i] = 7 << 24;
        k.code11[i] = (RuleTriangle11 - 8) << 24;
        k.blendOffCut[i] = static_cast<int32_t>(CellBlendOffCut << 24);
        k.blendOnCut[i] = static_cast<int32_t>(CellBlendOnCut << 24);
        k.minus256[i] = -256;
        k.half[i] = 128;
        k.low8[i] = 0xFF;
        k.rowNibble[i] = 0xF0;
        k.shares[i] = 256;
        k.r[i] = 8;
        k.d[i] = 24;
        k.lane3[i] = 3;
    }
    return k;
}

constexpr TriangleLanesRecord TriangleLanes = MakeTriangleLanes();

// A record of lane constants by a pointer whose origin the empty asm hides: the compiler can
// then neither fold the lanes back into constants that it builds in registers (again per
// segment or per triangle pass, spilling them) nor see that two reads give the same; the
// passes read them as memory operands.
template <typename Record> inline const Record* Hidden(const Record& record)
{
    const Record* hidden = &record;
    asm("" : "+r"(hidden));
    return hidden;
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadLanes(const int32_t* values)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(values));
}

// All ones where a lane has every bit of `bits`.
__attribute__((target("avx2"), always_inline)) inline __m256i HasBits(__m256i x, __m256i bits)
{
    return _mm256_cmpeq_epi32(_mm256_and_si256(x, bits), bits);
}

// Inclusive prefix sums of eight 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i
PrefixSum8(__m256i x, const TriangleLanesRecord& k)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i low = _mm256_permutevar8x32_epi32(x, LoadLanes(k.lane3));
    return _mm256_add_epi32(x, _mm256_blend_epi32(_mm256_setzero_si256(), low, 0xF0));
}

// Adds the eight lanes' x (0..255, 0 where the lane does not step) to an 8-bit accumulator
// in lane order; returns each lane's overflow as a whole-lane mask and leaves `acc` as the
// last lane left it. Since neither the accumulator nor x reaches 256, a lane overflowed
// exactly when its sum's low byte came out below its x.
__attribute__((target("avx2"), always_inline)) inline __m256i
Overflows8(__m256i x, uint8_t& acc, const TriangleLanesRecord& k)
{
    const __m256i start = _mm256_zextsi128_si256(_mm_cvtsi32_si128(acc));
    const __m256i sum = PrefixSum8(_mm256_add_epi32(x, start), k);
    acc = static_cast<uint8_t>(_mm256_extract_epi32(sum, 7));
    return _mm256_cmpgt_epi32(x, _mm256_and_si256(sum, LoadLanes(k.low8)));
}

// The triangle lanes of a pass handed to TrianglePixelSink in lane order, for a view drawn in
// bands; their pixels are written with whatever texel the pass chose and are set later.
[[gnu::noinline]] __attribute__((target("avx2"))) void
SetTriangleLanesAside(uint8_t* destination, __m256i rule, __m256i uu, __m256i vv, __m256i texels)
{
    alignas(32) uint32_t r[8], u[8], v[8], t[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(r), rule);
    _mm256_store_si256(reinterpret_cast<__m256i*>(u), uu);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), vv);
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), texels);
    for (int lane = 0; lane < 8; lane++)
        if (r[lane] & (CellTriangle << 24))
            TrianglePixelSink(destination + lane, t[lane], ((r[lane] >> 24) & 7u) + 8u,
                              u[lane] & 0xFFFFu, v[lane] & 0xFFFFu);
}

// The triangle rules of a pass at once, CornerAcc and PairAcc stepped in lane order: the
// lanes that add to CornerAcc and what they add do not depend on either accumulator, and
// which lanes then add to PairAcc depends only on the corner's overflows, so each is a
// prefix sum. Returns `shift` with the triangle lanes' texel bytes (0, 8, 16 or 24) put in.
// Each lane's rule is bit tests of its rule byte: no compare per code and no table.
__attribute__((target("avx2"), always_inline)) inline __m256i
TriangleShifts(__m256i rule, __m256i uu, __m256i vv, __m256i shift)
{
    const TriangleLanesRecord& k = *Hidden(TriangleLanes);
    const __m256i triangle = _mm256_srai_epi32(_mm256_slli_epi32(rule, 2), 31);
    const __m256i selfDiagonal = HasBits(rule, LoadLanes(k.selfDiagonal));
    const __m256i code11 =
        _mm256_cmpeq_epi32(_mm256_and_si256(rule, LoadLanes(k.codeBits)), LoadLanes(k.code11));
    const __m256i a = _mm256_shuffle_epi8(uu, LoadLanes(k.secondByte));
    const __m256i b = _mm256_shuffle_epi8(vv, LoadLanes(k.secondByte));
    const __m256i across =
        _mm256_blendv_epi8(_mm256_add_epi32(_mm256_add_epi32(a, b), LoadLanes(k.minus256)),
                           _mm256_sub_epi32(b, a), selfDiagonal);
    const __m256i t = _mm256_sub_epi32(_mm256_xor_si256(across, code11), code11);
    const __m256i offCut = _mm256_cmpgt_epi32(_mm256_setzero_si256(), t);

    // The corner: a blended lane adds t + 256 off the cut's side, t on it: both t's low byte.
    const __m256i blended =
        _mm256_and_si256(HasBits(rule, _mm256_blendv_epi8(LoadLanes(k.blendOnCut),
                                                          LoadLanes(k.blendOffCut), offCut)),
                         triangle);
    uint8_t corner = CornerAcc;
    const __m256i cornerOverflow =
        Overflows8(_mm256_and_si256(_mm256_and_si256(t, LoadLanes(k.low8)), blended), corner, k);
    CornerAcc = corner;
    // The lanes that go on to the pair: a blended corner not taken (off the cut's side an
    // overflow hands over, on it the absence of one), a sharp one within 128 of the cut.
    const __m256i fromCut = _mm256_add_epi32(t, LoadLanes(k.half));
    const __m256i nearCut =
        _mm256_cmpeq_epi32(_mm256_and_si256(fromCut, LoadLanes(k.low8)), fromCut);
    const __m256i toPair =
        _mm256_blendv_epi8(nearCut, _mm256_cmpeq_epi32(cornerOverflow, offCut), blended);

    // The pair, on PairAcc.
    const __m256i shareIndex = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(b, LoadLanes(k.rowNibble)), _mm256_srli_epi32(a, 4)),
        _mm256_and_si256(selfDiagonal, LoadLanes(k.shares)));
    const __m256i pairAdd = _mm256_and_si256(
        _mm256_and_si256(_mm256_i32gather_epi32(PairShares.data(), shareIndex, 4), toPair),
        triangle);
    uint8_t pair = PairAcc;
    const __m256i pairOverflow = Overflows8(pairAdd, pair, k);
    PairAcc = pair;

    // The corner's texel: S or D across R-B, R or B across S-D; R's side is off the cut but
    // for code 11. The pair's: R, or B on an overflow, across R-B; S, or D, across S-D.
    const __m256i onSOrR = _mm256_xor_si256(offCut, code11);
    const __m256i cornerShift = _mm256_xor_si256(_mm256_andnot_si256(onSOrR, LoadLanes(k.d)),
                                                 _mm256_and_si256(selfDiagonal, LoadLanes(k.r)));
    const __m256i pairShift = _mm256_xor_si256(_mm256_andnot_si256(selfDiagonal, LoadLanes(k.r)),
                                               _mm256_and_si256(pairOverflow, LoadLanes(k.d)));
    return _mm256_blendv_epi8(shift, _mm256_blendv_epi8(cornerShift, pairShift, toPair), triangle);
}

// The triangle-rule pixels of a run, set aside as its passes meet them and chosen together
// when the run ends: a pass that holds a triangle code holds two or three, so choosing them
// in the pass ran the whole vector rule for a third of its lanes, where here all eight lanes
// of a turn are triangle pixels. CornerAcc and PairAcc step in the same order, and no other
// rule reads them, so the choices are the same; each pixel is written once its choice is
// known, inside the run the pass wrote it in.
constexpr uint32_t TriangleBatchCapacity = 128;

struct TriangleBatch {
    uint8_t* base; // where the run starts: `at` counts from here
    uint32_t count;
    alignas(32) uint32_t rule[TriangleBatchCapacity + 8];
    alignas(32) uint32_t u[TriangleBatchCapacity + 8];
    alignas(32) uint32_t v[TriangleBatchCapacity + 8];
    alignas(32) uint32_t texels[TriangleBatchCapacity + 8];
    alignas(32) uint32_t at[TriangleBatchCapacity + 8];
    // The deferring forms' passes since the last look at them: each pass's lanes as a key
    // (the rule byte on top, b in bits 16..23 and a in bits 8..15, what the triangle rules
    // read of rule, u and v) and texels, its offset from `base`, and a bit per pass that
    // holds a triangle lane.
    uint32_t passes = 0;
    uint64_t pendingBits = 0;
    uint32_t pendingAt[64];
    alignas(32) uint32_t pendingKey[64][8];
    alignas(32) uint32_t pendingTexels[64][8];
};

// For each mask of eight lanes, the lanes that are set, first to last: the permutation that
// packs them to the front.
constexpr std::array<uint64_t, 256> MakeLanePacking()
{
    std::array<uint64_t, 256> packing{};
    for (uint32_t mask = 0; mask < 256; mask++) {
        uint64_t lanes = 0;
        int n = 0;
        for (int lane = 0; lane < 8; lane++)
            if (mask & (1u << lane))
                lanes |= static_cast<uint64_t>(lane) << (8 * n++);
        packing[mask] = lanes;
    }
    return packing;
}

constexpr std::array<uint64_t, 256> LanePacking = MakeLanePacking();

// Chooses and writes the batch's pixels in order, eight a turn; the last turn's lanes past
// the batch carry no rule, so they step neither accumulator.
[[gnu::noinline]] __attribute__((target("avx2"))) void DrawTriangleBatch(TriangleBatch& b)
{
    const __m256i laneNumber = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t first = 0; first < b.count; first += 8) {
        const __m256i live = _mm256_cmpgt_epi32(
            _mm256_set1_epi32(static_cast<int32_t>(b.count - first)), laneNumber);
        const __m256i rule = _mm256_and_si256(
            live, _mm256_load_si256(reinterpret_cast<const __m256i*>(b.rule + first)));
        const __m256i shift =
            TriangleShifts(rule, _mm256_load_si256(reinterpret_cast<const __m256i*>(b.u + first)),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(b.v + first)),
                           _mm256_setzero_si256());
        alignas(32) uint32_t chosen[8];
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(chosen),
            _mm256_srlv_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(b.texels + first)),
                              shift));
        const uint32_t n = b.count - first < 8 ? b.count - first : 8;
        for (uint32_t k = 0; k < n; k++)
            b.base[b.at[first + k]] = static_cast<uint8_t>(chosen[k]);
    }
    b.count = 0;
}

// The lanes `pack` names, stored from `to` on in that order (all eight are stored).
__attribute__((target("avx2"), always_inline)) inline void PackedStore(uint32_t* to, __m256i x,
                                                                       __m256i pack)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permutevar8x32_epi32(x, pack));
}

// Sets aside the lanes of `triangles` (a movemask of the pass) in lane order: each of the
// five values packed to the front by one permute and stored whole, the count moved on by
// the lanes kept; a full batch is drawn first.
__attribute__((target("avx2"), always_inline)) inline void
SetTrianglesAside(TriangleBatch& b, uint32_t triangles, uint32_t at, __m256i rule, __m256i uu,
                  __m256i vv, __m256i texels)
{
    if (b.count > TriangleBatchCapacity - 8)
        DrawTriangleBatch(b);
    const __m256i pack =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(LanePacking[triangles])));
    const uint32_t n = b.count;
    PackedStore(b.rule + n, rule, pack);
    PackedStore(b.u + n, uu, pack);
    PackedStore(b.v + n, vv, pack);
    PackedStore(b.texels + n, texels, pack);
    PackedStore(b.at + n,
                _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(at)),
                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                pack);
    b.count = n + static_cast<uint32_t>(__builtin_popcount(triangles));
}

// The kept passes that hold triangle lanes, set aside in order; the kept passes are then
// forgotten.
[[gnu::noinline]] __attribute__((target("avx2"))) void FlushPendingPasses(TriangleBatch& b)
{
    for (uint64_t bits = b.pendingBits; bits; bits &= bits - 1) {
        const uint32_t p = static_cast<uint32_t>(__builtin_ctzll(bits));
        const __m256i key = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.pendingKey[p]));
        const __m256i texels =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(b.pendingTexels[p]));
        const uint32_t triangles = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(key, 2))));
        // The key serves as rule and u as it is, and as v moved down a byte.
        SetTrianglesAside(b, triangles, b.pendingAt[p], key, key, _mm256_srli_epi32(key, 8),
                          texels);
    }
    b.pendingBits = 0;
    b.passes = 0;
}

// Keeps a pass aside without a branch on its triangle lanes: two stores of its lanes and a
// bit if any is a triangle lane; every 64 passes the kept ones are looked at.
__attribute__((target("avx2"), always_inline)) inline void KeepPass(TriangleBatch& b,
                                                                    uint32_t triangles, uint32_t at,
                                                                    __m256i rule, __m256i uu,
                                                                    __m256i vv, __m256i texels)
{
    const uint32_t p = b.passes;
    const __m256i key =
        _mm256_blendv_epi8(_mm256_blend_epi16(_mm256_slli_epi32(vv, 8), uu, 0x55), rule,
                           _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.pendingKey[p]), key);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.pendingTexels[p]), texels);
    b.pendingAt[p] = at;
    b.pendingBits |= static_cast<uint64_t>(triangles != 0) << p;
    b.passes = p + 1;
    if (p + 1 == 64) [[unlikely]]
        FlushPendingPasses(b);
}

// A segment's lane constants, read from memory: a wall run at 8 pixels a segment is one
// pass per segment, and built in registers they were formed again and spilled for every
// segment.
struct alignas(32) SegmentConstantsRecord {
    int32_t low16[8];
    int32_t rowMask[8];
    int32_t colMask[8];
    int32_t halfU[8];
    int32_t halfV[8];
    int32_t fixedMask[8];
    int32_t useCarryU[8];
    int32_t useCarryV[8];
    int32_t laneNumber[8];
    int32_t pack[8];
    int32_t lastSum[8];
};

constexpr int32_t PackWord = 0x0C080400; // bytes 0, 4, 8 and 12 of a 128-bit lane
constexpr int32_t LastWord = 0x0F0E0F0E; // 16-bit lane 7 of a 128-bit lane, twice
constexpr SegmentConstantsRecord SegmentConstants = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80, 0x3F80},
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
    {16, 16, 16, 16, 16, 16, 16, 16},
    {8, 8, 8, 8, 8, 8, 8, 8},
    {3 << 27, 3 << 27, 3 << 27, 3 << 27, 3 << 27, 3 << 27, 3 << 27, 3 << 27},
    {1 << 27, 1 << 27, 1 << 27, 1 << 27, 1 << 27, 1 << 27, 1 << 27, 1 << 27},
    {1 << 28, 1 << 28, 1 << 28, 1 << 28, 1 << 28, 1 << 28, 1 << 28, 1 << 28},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {PackWord, -1, -1, -1, PackWord, -1, -1, -1},
    {LastWord, LastWord, LastWord, LastWord, LastWord, LastWord, LastWord, LastWord},
};

// Eight lanes of u's 16-bit values then eight of v's, from the pack of the two that gives
// lanes 0..3 of each, then 4..7 of each.
__attribute__((target("avx2"), always_inline)) inline __m256i AxisHalves(__m256i packed)
{
    return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

// Eight pixels per pass, the last pass with only its first `count mod 8` lanes live (their
// cells are read all the same: an index never leaves the 128 x 128 words). An
// accumulator's value after pixel i is its start plus the prefix sum of the fractions added
// up to i, modulo 65536, and pixel i's carry is whether that sum came out below the
// fraction just added; which pixels add comes from the rule bytes, which do not depend on
// the accumulators, so all eight are formed at once. Both accumulators' sums are formed
// together in 16-bit lanes, u's eight in the low half and v's in the high half, so the
// prefix sums and each pass's last sum never cross the halves.
// The lanes' coordinates `uu`, `vv` and their steps per pass `su8`, `sv8` come formed.
// Count is the segment's length when it is fixed at compile time (a multiple of 8: the
// passes are unrolled and none is partial), 0 when `count` says it at run time.
// How a form reads its cell words, and where its lane constants live.
enum CellRead : int {
    CellLoads = 0,   // eight plain loads; the constants read from memory by every pass
    CellGathers = 1, // two 64-bit gathers; likewise
    // Eight plain loads, the code built for AVX-512VL: with 32 vector registers the
    // constants stay in registers across the segments of a run.
    CellLoadsHeld = 2,
    // CellLoadsHeld whose passes branch on no triangle lane: every pass is kept aside whole,
    // and the passes that hold one are picked out when the run ends (FlushPendingPasses).
    CellLoadsDeferred = 4,
    // The same for AVX2, its constants read from memory as CellLoads reads them.
    CellLoadsDeferredAvx2 = 5,
};

// Whether a form keeps its passes aside (KeepPass) instead of branching on triangle lanes.
constexpr bool KeepsPasses(int read)
{
    return read == CellLoadsDeferred || read == CellLoadsDeferredAvx2;
}

// Whether a form is built for AVX-512VL, its constants held in registers.
constexpr bool BuiltWide(int read)
{
    return read == CellLoadsHeld || read == CellLoadsDeferred;
}

template <int Read, int32_t Count>
__attribute__((target("avx2"), always_inline)) inline void
CellSegmentLanesAvx2(uint8_t* destination, const uint64_t* cells, __m256i uu, __m256i vv,
                     __m256i su8, __m256i sv8, int32_t runCount, uint32_t& accU16, uint32_t& accV16,
                     const SegmentConstantsRecord& k, TriangleBatch& batch)
{
    const int32_t count = Count ? Count : runCount;
    const __m256i low16 = LoadLanes(k.low16);
    // u's start in the eight 16-bit lanes of the low half, v's in those of the high half.
    __m256i acc = _mm256_blend_epi32(_mm256_set1_epi16(static_cast<int16_t>(accU16)),
                                     _mm256_set1_epi16(static_cast<int16_t>(accV16)), 0xF0);
    // The fractions as 16-bit lanes in the accumulators' order; a fraction's step is the
    // coordinate's, modulo 65536.
    __m256i fractions =
        AxisHalves(_mm256_packus_epi32(_mm256_and_si256(uu, low16), _mm256_and_si256(vv, low16)));
    const __m256i fractionStep =
        AxisHalves(_mm256_packus_epi32(_mm256_and_si256(su8, low16), _mm256_and_si256(sv8, low16)));

    // The deferring form reads it once a segment, the others where a pass holds a triangle.
    [[maybe_unused]] const TrianglePixelSinkFunction sink = TrianglePixelSink;
#pragma GCC unroll 4
    for (int32_t done = 0; done < count; done += 8) {
        const int32_t live = Count || count - done >= 8 ? 8 : count - done;
        // Read in every pass as memory operands: held in registers they were spilled and
        // loaded again for every segment, which at 8 pixels a segment is every pass.
        const SegmentConstantsRecord* lanes = BuiltWide(Read) ? &k : Hidden(k);
        const __m256i rowMask = LoadLanes(lanes->rowMask);
        const __m256i colMask = LoadLanes(lanes->colMask);
        const __m256i halfU = LoadLanes(lanes->halfU);
        const __m256i halfV = LoadLanes(lanes->halfV);
        const __m256i fixedMask = LoadLanes(lanes->fixedMask);
        const __m256i useCarryU = LoadLanes(lanes->useCarryU);
        const __m256i useCarryV = LoadLanes(lanes->useCarryV);
        const __m256i laneNumber = LoadLanes(lanes->laneNumber);
        const __m256i pack = LoadLanes(lanes->pack);
        const __m256i index = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(vv, 9), rowMask),
                                              _mm256_and_si256(_mm256_srli_epi32(uu, 16), colMask));
        const CellPair words =
            Read == CellGathers ? GatherCells(cells, index) : LoadCells(cells, index);
        const __m256i texels = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(words.first), _mm256_castsi256_ps(words.second),
                              _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i rules = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(words.first), _mm256_castsi256_ps(words.second),
                              _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i half8 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(uu, 11), halfU),
                                              _mm256_and_si256(_mm256_srli_epi32(vv, 12), halfV));
        __m256i rule = _mm256_sllv_epi32(rules, half8);
        if (live < 8) // the lanes past the run step nothing and are not written
            rule = _mm256_and_si256(rule, _mm256_cmpgt_epi32(_mm256_set1_epi32(live), laneNumber));
        // The step bits on top of each 32-bit lane keep their sign through the saturating pack.
        const __m256i steps =
            AxisHalves(_mm256_srai_epi16(_mm256_packs_epi32(rule, _mm256_slli_epi32(rule, 1)), 15));
        const __m256i add = _mm256_and_si256(fractions, steps);
        // Prefix sums of eight within each half: no step crosses the halves.
        __m256i sum = _mm256_add_epi16(add, _mm256_slli_si256(add, 2));
        sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 4));
        sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 8));
        sum = _mm256_add_epi16(sum, acc);
        const __m256i noCarry = _mm256_cmpeq_epi16(_mm256_max_epu16(sum, add), sum);
        // Each half's last sum, in all eight of its lanes.
        acc = _mm256_shuffle_epi8(sum, LoadLanes(lanes->lastSum));
        const __m256i carries = _mm256_or_si256(
            _mm256_andnot_si256(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(noCarry)), useCarryU),
            _mm256_andnot_si256(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(noCarry, 1)),
                                useCarryV));
        __m256i shift = _mm256_srli_epi32(
            _mm256_or_si256(_mm256_and_si256(carries, rule),
                            _mm256_and_si256(_mm256_slli_epi32(rule, 2), fixedMask)),
            24);
        if constexpr (KeepsPasses(Read)) {
            const uint32_t triangles = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(rule, 2))));
            if (sink) [[unlikely]] {
                if (triangles)
                    SetTriangleLanesAside(destination + done, rule, uu, vv, texels);
            } else {
                KeepPass(batch, triangles, static_cast<uint32_t>(destination + done - batch.base),
                         rule, uu, vv, texels);
            }
        } else if (const uint32_t triangles = static_cast<uint32_t>(_mm256_movemask_ps(
                       _mm256_castsi256_ps(_mm256_slli_epi32(rule, 2))))) [[unlikely]] {
            if (TrianglePixelSink)
                SetTriangleLanesAside(destination + done, rule, uu, vv, texels);
            else
                SetTrianglesAside(batch, triangles,
                                  static_cast<uint32_t>(destination + done - batch.base), rule, uu,
                                  vv, texels);
        }
        const __m256i chosen = _mm256_shuffle_epi8(_mm256_srlv_epi32(texels, shift), pack);
        const __m128i bytes =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(chosen), _mm256_extracti128_si256(chosen, 1));
        uint8_t* out = destination + done;
        if (live == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        } else {
            alignas(16) uint8_t staged[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(staged), bytes);
            std::memcpy(out, staged, static_cast<size_t>(live));
        }
        uu = _mm256_add_epi32(uu, su8);
        vv = _mm256_add_epi32(vv, sv8);
        fractions = _mm256_add_epi16(fractions, fractionStep);
    }
    accU16 = static_cast<uint32_t>(_mm256_extract_epi16(acc, 0));
    accV16 = static_cast<uint32_t>(_mm256_extract_epi16(acc, 8));
}

// Draws what a form's batch still holds when its run ends.
template <int Read>
__attribute__((target("avx2"), always_inline)) inline void FinishBatch(TriangleBatch& batch)
{
    if (KeepsPasses(Read) && batch.pendingBits)
        FlushPendingPasses(batch);
    if (batch.count)
        DrawTriangleBatch(batch);
}

template <int Read>
__attribute__((target("avx2"), always_inline)) inline void
CellSegmentAvx2(uint8_t* destination, const uint64_t* cells, int32_t u, int32_t v, int32_t du,
                int32_t dv, int32_t count, uint32_t& accU16, uint32_t& accV16,
                const SegmentConstantsRecord& k, TriangleBatch& batch)
{
    CellSegmentLanesAvx2<Read, 0>(destination, cells, Lanes(u, du), Lanes(v, dv), PassStep(du),
                                  PassStep(dv), count, accU16, accV16, k, batch);
}

template <int Read>
__attribute__((target("avx2"))) void FilteredCellsAvx2(uint8_t* destination, const uint64_t* cells,
                                                       int32_t u, int32_t v, int32_t du, int32_t dv,
                                                       int32_t count)
{
    uint32_t accU = DitherAccU;
    uint32_t accV = DitherAccV;
    TriangleBatch batch;
    batch.base = destination;
    batch.count = 0;
    CellSegmentAvx2<Read>(destination, cells, u, v, du, dv, count, accU, accV,
                          *Hidden(SegmentConstants), batch);
    FinishBatch<Read>(batch);
    DitherAccU = static_cast<uint16_t>(accU);
    DitherAccV = static_cast<uint16_t>(accV);
}

// A wall run whose segments are 1 << Shift (8, 16 or 32) pixels long: a whole filtered
// segment is a fixed number of passes, unrolled, and its steps are formed in the vector from
// its ends broadcast, by the wrapping subtraction and arithmetic shift of the scalar form,
// as the plain run mapper forms them. At 8 pixels a segment the setup of the run-time form
// (scalar steps, their broadcasts, the pass count) was about as much work as the pass.
template <int Read, int Shift>
__attribute__((target("avx2"))) void
FilteredCellsRunPasses(uint8_t* destination, const uint8_t* texture, const uint64_t* cells,
                       int32_t u, int32_t v, const int32_t* endU, const int32_t* endV,
                       int32_t pixels, const uint64_t* starts)
{
    constexpr int32_t Step = 1 << Shift;
    const SegmentConstantsRecord& k = *Hidden(SegmentConstants);
    uint32_t accU = DitherAccU;
    uint32_t accV = DitherAccV;
    TriangleBatch batch;
    batch.base = destination;
    batch.count = 0;
    for (int32_t s = 0, remaining = pixels; remaining > 0; s++) {
        if (starts[s] == FilteredRunPlain) {
            // Arithmetic shift: rounds toward minus infinity, so -1 stays -1.
            const int32_t du = WrapSub(endU[s], u) >> Shift;
            const int32_t dv = WrapSub(endV[s], v) >> Shift;
            MapSpanPlainAvx2(destination, texture, u, v, du, dv,
                             remaining < Step ? remaining : Step);
        } else {
            accU = static_cast<uint32_t>(starts[s]) & 0xFFFFu;
            accV = static_cast<uint32_t>(starts[s] >> 16) & 0xFFFFu;
            const __m256i startU = _mm256_set1_epi32(u);
            const __m256i startV = _mm256_set1_epi32(v);
            const __m256i du =
                _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(endU[s]), startU), Shift);
            const __m256i dv =
                _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(endV[s]), startV), Shift);
            const __m256i lane = LoadLanes(k.laneNumber);
            const __m256i uu = _mm256_add_epi32(startU, _mm256_mullo_epi32(lane, du));
            const __m256i vv = _mm256_add_epi32(startV, _mm256_mullo_epi32(lane, dv));
            const __m256i su8 = _mm256_slli_epi32(du, 3);
            const __m256i sv8 = _mm256_slli_epi32(dv, 3);
            if (remaining >= Step)
                CellSegmentLanesAvx2<Read, Step>(destination, cells, uu, vv, su8, sv8, Step, accU,
                                                 accV, k, batch);
            else
                CellSegmentLanesAvx2<Read, 0>(destination, cells, uu, vv, su8, sv8, remaining, accU,
                                              accV, k, batch);
        }
        const int32_t n = remaining < Step ? remaining : Step;
        destination += n;
        remaining -= n;
        u = endU[s];
        v = endV[s];
    }
    FinishBatch<Read>(batch);
    DitherAccU = static_cast<uint16_t>(accU);
    DitherAccV = static_cast<uint16_t>(accV);
}

// A wall run's segments as MapRunSegments cuts them: a filtered segment starts its
// accumulators from starts[s], a plain one goes to the plain mapper. Any segment length
// without a form of its own counts its passes at run time.
template <int Read>
__attribute__((target("avx2"))) void
FilteredCellsRunAvx2(uint8_t* destination, const uint8_t* texture, const uint64_t* cells, int32_t u,
                     int32_t v, const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                     const uint64_t* starts)
{
    switch (shift) {
    case 3:
        FilteredCellsRunPasses<Read, 3>(destination, texture, cells, u, v, endU, endV, pixels,
                                        starts);
        return;
    case 4:
        FilteredCellsRunPasses<Read, 4>(destination, texture, cells, u, v, endU, endV, pixels,
                                        starts);
        return;
    case 5:
        FilteredCellsRunPasses<Read, 5>(destination, texture, cells, u, v, endU, endV, pixels,
                                        starts);
        return;
    default:
        break;
    }
    const int32_t step = 1 << shift;
    const SegmentConstantsRecord& k = *Hidden(SegmentConstants);
    uint32_t accU = DitherAccU;
    uint32_t accV = DitherAccV;
    TriangleBatch batch;
    batch.base = destination;
    batch.count = 0;
    for (int32_t s = 0, remaining = pixels; remaining > 0; s++) {
        // Arithmetic shift: rounds toward minus infinity, so -1 stays -1.
        const int32_t du = WrapSub(endU[s], u) >> shift;
        const int32_t dv = WrapSub(endV[s], v) >> shift;
        const int32_t n = remaining < step ? remaining : step;
        if (starts[s] == FilteredRunPlain) {
            MapSpanPlainAvx2(destination, texture, u, v, du, dv, n);
        } else {
            accU = static_cast<uint32_t>(starts[s]) & 0xFFFFu;
            accV = static_cast<uint32_t>(starts[s] >> 16) & 0xFFFFu;
            CellSegmentAvx2<Read>(destination, cells, u, v, du, dv, n, accU, accV, k, batch);
        }
        destination += n;
        remaining -= n;
        u = endU[s];
        v = endV[s];
    }
    FinishBatch<Read>(batch);
    DitherAccU = static_cast<uint16_t>(accU);
    DitherAccV = static_cast<uint16_t>(accV);
}

// The run without cell words: the block forms segment by segment.
void FilteredBlockRun(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                      const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                      const uint64_t* starts)
{
    const int32_t step = 1 << shift;
    for (int32_t s = 0, remaining = pixels; remaining > 0; s++) {
        const int32_t du = WrapSub(endU[s], u) >> shift;
        const int32_t dv = WrapSub(endV[s], v) >> shift;
        const int32_t n = remaining < step ? remaining : step;
        if (starts[s] == FilteredRunPlain) {
            MapSpanPlainAvx2(destination, texture, u, v, du, dv, n);
        } else {
            DitherAccU = static_cast<uint16_t>(starts[s]);
            DitherAccV = static_cast<uint16_t>(starts[s] >> 16);
            MapSpanFilteredAvx2(destination, texture, u, v, du, dv, n);
        }
        destination += n;
        remaining -= n;
        u = endU[s];
        v = endV[s];
    }
}

} // namespace

int SpanAvx512Available()
{
    static const int available = [] {
        __builtin_cpu_init();
        return SpanAvx2Available() && __builtin_cpu_supports("avx512f") &&
                       __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512dq")
                   ? 1
                   : 0;
    }();
    return available;
}

void MapSpanFilteredCellsScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                int32_t du, int32_t dv, int32_t count)
{
    const uint64_t* cells = FilterCellsOf(texture);
    if (!cells) {
        MapSpanFilteredScalar(destination, texture, u, v, du, dv, count);
        return;
    }
    FilteredCellsScalar(destination, cells, static_cast<uint32_t>(u), static_cast<uint32_t>(v),
                        static_cast<uint32_t>(du), static_cast<uint32_t>(dv), count);
}

namespace
{

// The AVX-512VL builds of the loads forms (CellLoadsHeld, and the deferring
// CellLoadsDeferred): the same source, every function it calls inlined into these two and
// compiled for the wider register file.
#define VORN_AVX512_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"

template <int Read>
__attribute__((target(VORN_AVX512_TARGET), flatten)) void
FilteredCellsWide(uint8_t* destination, const uint64_t* cells, int32_t u, int32_t v, int32_t du,
                  int32_t dv, int32_t count)
{
    FilteredCellsAvx2<Read>(destination, cells, u, v, du, dv, count);
}

template <int Read>
__attribute__((target(VORN_AVX512_TARGET), flatten)) void
FilteredCellsRunWide(uint8_t* destination, const uint8_t* texture, const uint64_t* cells, int32_t u,
                     int32_t v, const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                     const uint64_t* starts)
{
    FilteredCellsRunAvx2<Read>(destination, texture, cells, u, v, endU, endV, pixels, shift,
                               starts);
}

#undef VORN_AVX512_TARGET

// The vector cell-word forms by how they read the words; a block without cell words goes to
// the AVX2 block forms.
template <int Read>
void SpanByCells(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                 int32_t dv, int32_t count)
{
    const uint64_t* cells = FilterCellsOf(texture);
    if (!cells) {
        MapSpanFilteredAvx2(destination, texture, u, v, du, dv, count);
        return;
    }
    if constexpr (BuiltWide(Read))
        FilteredCellsWide<Read>(destination, cells, u, v, du, dv, count);
    else
        FilteredCellsAvx2<Read>(destination, cells, u, v, du, dv, count);
}

template <int Read>
void RunByCells(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                const uint64_t* starts)
{
    const uint64_t* cells = FilterCellsOf(texture);
    if (!cells) {
        FilteredBlockRun(destination, texture, u, v, endU, endV, pixels, shift, starts);
        return;
    }
    if constexpr (BuiltWide(Read))
        FilteredCellsRunWide<Read>(destination, texture, cells, u, v, endU, endV, pixels, shift,
                                   starts);
    else
        FilteredCellsRunAvx2<Read>(destination, texture, cells, u, v, endU, endV, pixels, shift,
                                   starts);
}

} // namespace

void MapSpanFilteredCellsGather(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                int32_t du, int32_t dv, int32_t count)
{
    SpanByCells<CellGathers>(destination, texture, u, v, du, dv, count);
}

namespace
{

// Set-aside records k and k + 4 of eight, as one vector.
__attribute__((target("avx2"), always_inline)) inline __m256i RecordPair(const __m128i* r, int k)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(r + k)),
                                   _mm_loadu_si128(r + k + 4), 1);
}

} // namespace

__attribute__((target("avx2"))) uint32_t
DrawTrianglePixelsAvx2(uint8_t* base, const TrianglePixelRecord* pixels, uint32_t count)
{
    static_assert(sizeof(TrianglePixelRecord) == 16 && offsetof(TrianglePixelRecord, texels) == 4 &&
                      offsetof(TrianglePixelRecord, fu) == 8 &&
                      offsetof(TrianglePixelRecord, fv) == 10 &&
                      offsetof(TrianglePixelRecord, code) == 12,
                  "a record is four words: destination, texels, fractions, code");
    // The rule byte of each triangle code at its low nibble (codes 8..13), 0 elsewhere: one
    // byte shuffle gives eight records' rule bytes.
    alignas(16) uint8_t ruleOfCode[16] = {};
    for (uint32_t code = 8; code < 14; code++)
        ruleOfCode[code] = CellRuleByte(code, 0);
    const __m256i ruleTable =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(ruleOfCode)));
    // Eight records a pass, every lane a triangle rule, through the same prefix sums the
    // cell-word passes step CornerAcc and PairAcc by. The records are read as whole words,
    // records k and k + 4 in one vector, and turned into a vector per field in lane order:
    // filled field by field from the records, each vector waited for its eight stores.
    uint32_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m128i* r = reinterpret_cast<const __m128i*>(pixels + done);
        const __m256i a = RecordPair(r, 0), b = RecordPair(r, 1), c = RecordPair(r, 2),
                      d = RecordPair(r, 3);
        const __m256i ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
        const __m256i cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
        const __m256i destinations = _mm256_unpacklo_epi64(ab0, cd0);
        const __m256i texels = _mm256_unpackhi_epi64(ab0, cd0);
        const __m256i fractions = _mm256_unpacklo_epi64(ab1, cd1);
        // The code's word: its padding bytes are whatever was there, so only its low byte.
        const __m256i codes =
            _mm256_and_si256(_mm256_unpackhi_epi64(ab1, cd1), _mm256_set1_epi32(0xFF));
        const __m256i rule = _mm256_slli_epi32(_mm256_shuffle_epi8(ruleTable, codes), 24);
        const __m256i u = _mm256_and_si256(fractions, _mm256_set1_epi32(0xFFFF));
        const __m256i v = _mm256_srli_epi32(fractions, 16);
        const __m256i shifts = TriangleShifts(rule, u, v, _mm256_setzero_si256());
        alignas(32) uint32_t to[8], chosen[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(to), destinations);
        _mm256_store_si256(reinterpret_cast<__m256i*>(chosen), _mm256_srlv_epi32(texels, shifts));
        for (int k = 0; k < 8; k++)
            base[to[k]] = static_cast<uint8_t>(chosen[k]);
    }
    return done;
}

void MapSpanFilteredCellsLoads(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                               int32_t du, int32_t dv, int32_t count)
{
    SpanByCells<CellLoads>(destination, texture, u, v, du, dv, count);
}

void MapSpanFilteredCellsAvx512(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                int32_t du, int32_t dv, int32_t count)
{
    SpanByCells<CellLoadsHeld>(destination, texture, u, v, du, dv, count);
}

void MapRunFilteredCellsGather(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                               const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                               const uint64_t* starts)
{
    RunByCells<CellGathers>(destination, texture, u, v, endU, endV, pixels, shift, starts);
}

void MapRunFilteredCellsLoads(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                              const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                              const uint64_t* starts)
{
    RunByCells<CellLoads>(destination, texture, u, v, endU, endV, pixels, shift, starts);
}

void MapRunFilteredCellsAvx512(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                               const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                               const uint64_t* starts)
{
    RunByCells<CellLoadsHeld>(destination, texture, u, v, endU, endV, pixels, shift, starts);
}

void MapSpanFilteredCellsDeferred(uint8_t* destination, const uint8_t* texture, int32_t u,
                                  int32_t v, int32_t du, int32_t dv, int32_t count)
{
    SpanByCells<CellLoadsDeferred>(destination, texture, u, v, du, dv, count);
}

void MapRunFilteredCellsDeferred(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                 const int32_t* endU, const int32_t* endV, int32_t pixels,
                                 int shift, const uint64_t* starts)
{
    RunByCells<CellLoadsDeferred>(destination, texture, u, v, endU, endV, pixels, shift, starts);
}

void MapSpanFilteredCellsDeferredAvx2(uint8_t* destination, const uint8_t* texture, int32_t u,
                                      int32_t v, int32_t du, int32_t dv, int32_t count)
{
    SpanByCells<CellLoadsDeferredAvx2>(destination, texture, u, v, du, dv, count);
}

void MapRunFilteredCellsDeferredAvx2(uint8_t* destination, const uint8_t* texture, int32_t u,
                                     int32_t v, const int32_t* endU, const int32_t* endV,
                                     int32_t pixels, int shift, const uint64_t* starts)
{
    RunByCells<CellLoadsDeferredAvx2>(destination, texture, u, v, endU, endV, pixels, shift,
                                      starts);
}
