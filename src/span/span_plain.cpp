// The nearest-texel inner loop: one run of Screen bytes from a 128 x 128 texel block whose
// rows are 256 bytes apart, wrapping in both directions by masking alone.
#include "span/span.h"

#include "common/arith.h"
#include "span/avx2_lanes.h"

#include <immintrin.h>

namespace
{

// The row's 7 bits land in the high byte and the column's in the low byte, so the index
// never reaches the NeighbourCode half (bit 7) nor a row past 127.
inline uint32_t TexelIndex(uint32_t u, uint32_t v)
{
    return ((v >> 8) & 0x7F00u) | ((u >> 16) & 0x7Fu);
}

// A 16-pixel window (CopyTexels16Window) reads 16 bytes from its corner offset and 16 from one
// row further; from the largest corner, row 127's column 127, they end inside the spare row.
static_assert(TextureRows * TextureRowBytes + 127 + 16 <= TextureBlockBytes);

} // namespace

void MapSpanPlainReference(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           int32_t du, int32_t dv, int32_t count)
{
    // 16.16 coordinates stepped in uint32_t so that running off either end of int32 wraps
    // instead of being undefined.
    uint32_t uu = static_cast<uint32_t>(u);
    uint32_t vv = static_cast<uint32_t>(v);
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);

    // Per pixel: two masks, one or-ed index, one texel load, one store, two additions.
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = texture[TexelIndex(uu, vv)];
        uu += su;
        vv += sv;
    }
}

void MapSpanPlainScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                        int32_t du, int32_t dv, int32_t count)
{
    if (count <= 0)
        return;
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);
    const uint32_t su2 = su + su;
    const uint32_t sv2 = sv + sv;
    const uint32_t su4 = su2 + su2;
    const uint32_t sv4 = sv2 + sv2;

    // Four coordinate chains, each four pixels apart, so the four loads of a pass need no
    // addition from the pixel before them. Wrapping sums make u + k du exact whatever the
    // order of the additions, so the texels are the reference loop's.
    uint32_t u0 = static_cast<uint32_t>(u);
    uint32_t v0 = static_cast<uint32_t>(v);
    uint32_t u1 = u0 + su;
    uint32_t v1 = v0 + sv;
    uint32_t u2 = u0 + su2;
    uint32_t v2 = v0 + sv2;
    uint32_t u3 = u1 + su2;
    uint32_t v3 = v1 + sv2;

    // Per pixel: two masks, one or-ed index, one texel load, one store, two additions.
    for (int32_t pass = count >> 2; pass > 0; --pass) {
        destination[0] = texture[TexelIndex(u0, v0)];
        destination[1] = texture[TexelIndex(u1, v1)];
        destination[2] = texture[TexelIndex(u2, v2)];
        destination[3] = texture[TexelIndex(u3, v3)];
        destination += 4;
        u0 += su4;
        v0 += sv4;
        u1 += su4;
        v1 += sv4;
        u2 += su4;
        v2 += sv4;
        u3 += su4;
        v3 += sv4;
    }
    for (int32_t i = 0; i < (count & 3); ++i) {
        destination[i] = texture[TexelIndex(u0, v0)];
        u0 += su;
        v0 += sv;
    }
}

// Eight pixels per pass: the eight indices formed in one vector, the texels read by eight
// plain loads from the vector's four 64-bit halves. A gather of the eight texels was tried
// first and is a third slower on the processors measured (0.52 against 0.34 ns per pixel).
__attribute__((target("avx2"))) void MapSpanPlainAvx2(uint8_t* destination, const uint8_t* texture,
                                                      int32_t u, int32_t v, int32_t du, int32_t dv,
                                                      int32_t count)
{
    if (count < 8) {
        MapSpanPlainScalar(destination, texture, u, v, du, dv, count);
        return;
    }
    __m256i uu = Lanes(u, du);
    __m256i vv = Lanes(v, dv);
    const __m256i su8 = PassStep(du);
    const __m256i sv8 = PassStep(dv);

    // Per pixel: an eighth of two shifts, two masks, an or, two additions and the four
    // extractions, then one texel load and one byte store.
    const int32_t passes = count >> 3;
    for (int32_t pass = 0; pass < passes; ++pass) {
        CopyTexels8(destination, texture, SplitIndex8(TexelIndex8(uu, vv)));
        destination += 8;
        uu = _mm256_add_epi32(uu, su8);
        vv = _mm256_add_epi32(vv, sv8);
    }
    const int32_t done = passes * 8;
    if (count > done)
        MapSpanPlainScalar(destination, texture, Advanced(u, done, du), Advanced(v, done, dv), du,
                           dv, count - done);
}

void MapRunPlainScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                       const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    MapRunSegments<MapSpanPlainScalar>(destination, texture, u, v, endU, endV, pixels, shift);
}

namespace
{

// The texels of the first `left` (under 8) lanes: only the run's own bytes, since the ones
// after it belong to other runs. The offsets go through memory here only, so whole passes
// keep them in registers.
__attribute__((target("avx2"))) inline void
CopyTexelsPart(uint8_t* destination, const uint8_t* texture, __m256i index, int32_t left)
{
    alignas(32) uint32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), index);
    for (int32_t i = 0; i < left; i++)
        destination[i] = texture[offsets[i]];
}

// 1 when a run's first and last whole segments step little enough for 16-pixel windows: 15
// steps of at most a texel span at most 15 columns, and 15 of at most 1/15 texel cross at
// most one row. The steps change one way along a wall row, so the segments between mostly
// fit as well; any that do not, or that wrap, fail the window's own test and take the loads.
// Chosen once per run: chosen per segment or per pass, the branch followed the texels and
// mispredicted more than the windows saved.
inline int RunFitsWindows(int32_t u, int32_t v, const int32_t* endU, const int32_t* endV,
                          int32_t whole, int shift)
{
    if (whole < 1)
        return 0;
    // -limit <= d <= limit in one unsigned comparison; -2^31 lies outside. 1 or 0, combined
    // with & below: all four are cheap, so no branch between them.
    const auto within = [](int32_t d, uint32_t limit) {
        return static_cast<int>(static_cast<uint32_t>(d) + limit <= 2 * limit);
    };
    const int32_t lastU = whole >= 2 ? endU[whole - 2] : u;
    const int32_t lastV = whole >= 2 ? endV[whole - 2] : v;
    return within(WrapSub(endU[0], u) >> shift, 65536) &
           within(WrapSub(endV[0], v) >> shift, 65536 / 15) &
           within(WrapSub(endU[whole - 1], lastU) >> shift, 65536) &
           within(WrapSub(endV[whole - 1], lastV) >> shift, 65536 / 15);
}

// The `whole` segments of 1 << Shift pixels from (startU, startV) on, left at the last end. A
// segment's steps are formed in the vector from its ends broadcast straight from memory, by
// the wrapping subtraction and arithmetic shift of the scalar form; its end stays in the
// register as the next segment's start. Its passes are unrolled and go one at a time through
// the eight loads or, with Window, two at a time through CopyTexels16Window (segments of 8
// pixels two to a window). Reading the offsets back from memory instead of extracting them takes
// fewer instructions but was slower (DrawWall 8-pxl 107 k against 94 k ns).
template <int Shift, int Window>
__attribute__((target("avx2"), always_inline)) inline void
MapWholeSegments(uint8_t*& destination, const uint8_t* texture, __m256i& startU, __m256i& startV,
                 const int32_t* endU, const int32_t* endV, int32_t whole)
{
    constexpr int32_t Step = 1 << Shift;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Per pixel: an eighth of two shifts, two masks, an or, two additions and the four
    // extractions, then one texel load and one byte store; through a window, a sixteenth of
    // the range test, two reads, the picks (two packs, two permutations) and two pshufb and
    // one store. Per segment two broadcasts, subtractions, shifts, multiplications and
    // additions for the lanes.
    int32_t s = 0;
    if constexpr (Window && Step == 8) {
        // Eight-pixel segments two to a window: the second segment's lanes take the second
        // pass's place, and the window's own test keeps the picks exact whatever the two
        // steps are; the first segment's steps say where the corner lies.
        for (; s + 1 < whole; s += 2) {
            const __m256i midU = _mm256_set1_epi32(endU[s]);
            const __m256i midV = _mm256_set1_epi32(endV[s]);
            const __m256i nextU = _mm256_set1_epi32(endU[s + 1]);
            const __m256i nextV = _mm256_set1_epi32(endV[s + 1]);
            const __m256i du = _mm256_srai_epi32(_mm256_sub_epi32(midU, startU), Shift);
            const __m256i dv = _mm256_srai_epi32(_mm256_sub_epi32(midV, startV), Shift);
            const __m256i du1 = _mm256_srai_epi32(_mm256_sub_epi32(nextU, midU), Shift);
            const __m256i dv1 = _mm256_srai_epi32(_mm256_sub_epi32(nextV, midV), Shift);
            CopyTexels16Window(destination, texture,
                               _mm256_add_epi32(startU, _mm256_mullo_epi32(lane, du)),
                               _mm256_add_epi32(startV, _mm256_mullo_epi32(lane, dv)),
                               _mm256_add_epi32(midU, _mm256_mullo_epi32(lane, du1)),
                               _mm256_add_epi32(midV, _mm256_mullo_epi32(lane, dv1)), du, dv);
            destination += 16;
            startU = nextU;
            startV = nextV;
        }
    }
    // Two segments per turn, so the end that becomes the next start alternates between
    // registers instead of being copied (four moves a segment).
#pragma GCC unroll 2
    for (; s < whole; s++) {
        const __m256i nextU = _mm256_set1_epi32(endU[s]);
        const __m256i nextV = _mm256_set1_epi32(endV[s]);
        const __m256i du = _mm256_srai_epi32(_mm256_sub_epi32(nextU, startU), Shift);
        const __m256i dv = _mm256_srai_epi32(_mm256_sub_epi32(nextV, startV), Shift);
        __m256i uu = _mm256_add_epi32(startU, _mm256_mullo_epi32(lane, du));
        __m256i vv = _mm256_add_epi32(startV, _mm256_mullo_epi32(lane, dv));
        const __m256i su8 = _mm256_slli_epi32(du, 3);
        const __m256i sv8 = _mm256_slli_epi32(dv, 3);
        if constexpr (Window && Step >= 16) {
#pragma GCC unroll 2
            for (int32_t half = 0; half < Step / 16; half++) {
                const __m256i uu1 = _mm256_add_epi32(uu, su8);
                const __m256i vv1 = _mm256_add_epi32(vv, sv8);
                CopyTexels16Window(destination, texture, uu, vv, uu1, vv1, du, dv);
                destination += 16;
                uu = _mm256_add_epi32(uu1, su8);
                vv = _mm256_add_epi32(vv1, sv8);
            }
        } else {
#pragma GCC unroll 4
            for (int32_t pass = 0; pass < Step / 8; pass++) {
                CopyTexels8(destination, texture, SplitIndex8(TexelIndex8(uu, vv)));
                destination += 8;
                uu = _mm256_add_epi32(uu, su8);
                vv = _mm256_add_epi32(vv, sv8);
            }
        }
        startU = nextU;
        startV = nextV;
    }
}

// A wall run whose segments are 1 << Shift (8, 16 or 32) pixels long, so a segment is a
// fixed number of whole passes (MapWholeSegments), then the run's last, shorter segment.
template <int Shift>
__attribute__((target("avx2"))) void MapRunPasses(uint8_t* destination, const uint8_t* texture,
                                                  int32_t u, int32_t v, const int32_t* endU,
                                                  const int32_t* endV, int32_t pixels)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i startU = _mm256_set1_epi32(u);
    __m256i startV = _mm256_set1_epi32(v);

    const int32_t whole = pixels >> Shift;
    if (RunFitsWindows(u, v, endU, endV, whole, Shift))
        MapWholeSegments<Shift, 1>(destination, texture, startU, startV, endU, endV, whole);
    else
        MapWholeSegments<Shift, 0>(destination, texture, startU, startV, endU, endV, whole);

    // The last, shorter segment: its end still lies a whole step on.
    int32_t left = pixels - (whole << Shift);
    if (left == 0)
        return;
    const __m256i du =
        _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(endU[whole]), startU), Shift);
    const __m256i dv =
        _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(endV[whole]), startV), Shift);
    __m256i uu = _mm256_add_epi32(startU, _mm256_mullo_epi32(lane, du));
    __m256i vv = _mm256_add_epi32(startV, _mm256_mullo_epi32(lane, dv));
    const __m256i su8 = _mm256_slli_epi32(du, 3);
    const __m256i sv8 = _mm256_slli_epi32(dv, 3);
    for (; left >= 8; left -= 8) {
        CopyTexels8(destination, texture, SplitIndex8(TexelIndex8(uu, vv)));
        destination += 8;
        uu = _mm256_add_epi32(uu, su8);
        vv = _mm256_add_epi32(vv, sv8);
    }
    if (left > 0)
        CopyTexelsPart(destination, texture, TexelIndex8(uu, vv), left);
}

// Any other segment length: steps formed per segment in scalar code, a segment's passes
// counted at run time.
__attribute__((target("avx2"))) void MapRunAnyStep(uint8_t* destination, const uint8_t* texture,
                                                   int32_t u, int32_t v, const int32_t* endU,
                                                   const int32_t* endV, int32_t pixels, int shift)
{
    const int32_t step = 1 << shift;
    for (int32_t s = 0, remaining = pixels; remaining > 0; s++) {
        const int32_t du = WrapSub(endU[s], u) >> shift;
        const int32_t dv = WrapSub(endV[s], v) >> shift;
        const int32_t n = remaining < step ? remaining : step;
        __m256i uu = Lanes(u, du);
        __m256i vv = Lanes(v, dv);
        const __m256i su8 = PassStep(du);
        const __m256i sv8 = PassStep(dv);
        int32_t left = n;
        for (; left >= 8; left -= 8) {
            CopyTexels8(destination, texture, SplitIndex8(TexelIndex8(uu, vv)));
            destination += 8;
            uu = _mm256_add_epi32(uu, su8);
            vv = _mm256_add_epi32(vv, sv8);
        }
        if (left > 0) {
            CopyTexelsPart(destination, texture, TexelIndex8(uu, vv), left);
            destination += left;
        }
        remaining -= n;
        u = endU[s];
        v = endV[s];
    }
}

} // namespace

// Eight pixels per pass as in MapSpanPlainAvx2, over a whole wall run: the run's constants
// stay in registers across segments and there is no call per segment; segments are whole
// passes (8, 16 or 32 pixels) but for the run's last. A run of 16- or 32-pixel segments
// whose end segments step little reads its texels 16 pixels per two-row window.
__attribute__((target("avx2"))) void MapRunPlainAvx2(uint8_t* destination, const uint8_t* texture,
                                                     int32_t u, int32_t v, const int32_t* endU,
                                                     const int32_t* endV, int32_t pixels, int shift)
{
    switch (shift) {
    case 3:
        MapRunPasses<3>(destination, texture, u, v, endU, endV, pixels);
        return;
    case 4:
        MapRunPasses<4>(destination, texture, u, v, endU, endV, pixels);
        return;
    case 5:
        MapRunPasses<5>(destination, texture, u, v, endU, endV, pixels);
        return;
    default:
        MapRunAnyStep(destination, texture, u, v, endU, endV, pixels, shift);
    }
}

int SpanAvx2Available()
{
    // Asked once; __builtin_cpu_init makes the answer safe even before main.
    static const int available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    }();
    return available;
}

void MapSpanPlain(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                  int32_t dv, int32_t count)
{
    if (SpanAvx2Available())
        MapSpanPlainAvx2(destination, texture, u, v, du, dv, count);
    else
        MapSpanPlainScalar(destination, texture, u, v, du, dv, count);
}

void MapRunPlain(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                 const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    if (SpanAvx2Available())
        MapRunPlainAvx2(destination, texture, u, v, endU, endV, pixels, shift);
    else
        MapRunPlainScalar(destination, texture, u, v, endU, endV, pixels, shift);
}
