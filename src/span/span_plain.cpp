// The nearest-texel inner loop: one run of Screen bytes from a 128 x 128 texel block whose
// rows are 256 bytes apart, wrapping in both directions by masking alone.
#include "span/span.h"

#include "common/arith.h"
#include "span/avx2_lanes.h"

// The run passes are built for AVX2 here.
#define VORN_RUN_TARGET __attribute__((target("avx2")))
#include "span/plain_runs.h"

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

// The AVX2 run form reads sixteen pixels through CopyTexels16Window: 15 steps of at most a
// texel span at most 15 columns, and 15 of at most 1/15 texel cross at most one row.
struct RowPairWindow {
    static constexpr uint32_t MaxStepU = 65536;
    static constexpr uint32_t MaxStepV = 65536 / 15;
    VORN_RUN_TARGET __attribute__((always_inline)) static inline void
    Copy(uint8_t* destination, const uint8_t* texture, __m256i uu0, __m256i vv0, __m256i uu1,
         __m256i vv1, __m256i du, __m256i dv)
    {
        CopyTexels16Window(destination, texture, uu0, vv0, uu1, vv1, du, dv);
    }
};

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
    if (!MapRunByShift<RowPairWindow>(destination, texture, u, v, endU, endV, pixels, shift))
        MapRunAnyStep(destination, texture, u, v, endU, endV, pixels, shift);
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
