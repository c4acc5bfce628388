// The plain run mapper for processors with AVX-512 VBMI. Its windows are four rows of 32
// texels: 128 bytes, from which one vpermt2b picks sixteen pixels. A wall row far above or
// below the horizon steps a fifth of a texel or more in v per pixel, so sixteen of its
// pixels cross three or four rows, which the AVX2 form's two-row windows cannot hold (about
// half of a wall's run pixels on the demo path); four rows hold most of them.
//
// GCC 12's AVX-512 intrinsics fill the lanes a cast or an unmasked operation leaves open from
// a deliberately undefined vector, and once inlined its uninitialised-use warning fires on
// them; nothing here reads such a lane.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "span/span.h"

#define VORN_RUN_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi")))
#include "span/plain_runs.h"

#include <immintrin.h>

namespace
{

// The reads of a window start at most at row 125's column 127 and end 31 bytes into its
// fourth row: inside the block, whose last row is the spare copy of row 0.
constexpr int LastWindowRow = TextureRows - 3;
static_assert((LastWindowRow + 3) * TextureRowBytes + 127 + 32 <= TextureBlockBytes);

// The 32 bytes of row r of a window from its corner.
VORN_RUN_TARGET __attribute__((always_inline)) inline __m256i Row(const uint8_t* corner, int r)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + r * TextureRowBytes));
}

struct FourRowWindow {
    // 15 steps of at most two texels span at most 30 of the window's 32 columns, and 15 of
    // at most a fifth of a texel cross at most three rows.
    static constexpr uint32_t MaxStepU = 2 * 65536;
    static constexpr uint32_t MaxStepV = 65536 / 5;

    // destination[0..15] = the texels of two passes' lanes (uu0, vv0 the first eight pixels,
    // uu1, vv1 the next eight), from the window whose corner is the smaller of the first
    // and the last pixel's column, and of their rows (at most LastWindowRow), when every
    // pixel lies in its 32 columns and 4 rows; otherwise the sixteen loads. Column and row
    // are 7-bit bytes, so a pixel left of or above the corner (a wrap from 127 to 0
    // included) comes out above 127 and fails the test; the picks are then each pixel's own
    // offset less the corner's, whatever the steps were.
    VORN_RUN_TARGET __attribute__((always_inline)) static inline void
    Copy(uint8_t* destination, const uint8_t* texture, __m256i uu0, __m256i vv0, __m256i uu1,
         __m256i vv1, __m256i, __m256i)
    {
        // Byte 2 of each 32-bit lane: the pixels' sixteen columns in bytes 0..15 (from u)
        // and their rows in bytes 16..31 (from v).
        const __m256i columnBytes =
            _mm256_setr_epi8(2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62, 2, 6, 10,
                             14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62);
        const __m256i places = _mm256_and_si256(
            _mm256_blend_epi32(_mm256_permutex2var_epi8(uu0, columnBytes, uu1),
                               _mm256_permutex2var_epi8(vv0, columnBytes, vv1), 0xF0),
            _mm256_set1_epi8(0x7F));
        // The corner in every byte of its half: the first pixel's and the last's, the
        // smaller of the two, the row no later than LastWindowRow.
        const __m256i first = _mm256_shuffle_epi8(places, _mm256_setzero_si256());
        const __m256i last = _mm256_shuffle_epi8(places, _mm256_set1_epi8(15));
        const __m256i limit = _mm256_setr_m128i(_mm_set1_epi8(0x7F), _mm_set1_epi8(LastWindowRow));
        const __m256i corner = _mm256_min_epu8(_mm256_min_epu8(first, last), limit);
        const __m256i d = _mm256_sub_epi8(places, corner);
        const __m256i outside = _mm256_setr_m128i(_mm_set1_epi8(static_cast<char>(~31)),
                                                  _mm_set1_epi8(static_cast<char>(~3)));
        if (!_mm256_testz_si256(d, outside)) {
            CopyTexels8(destination, texture, SplitIndex8(TexelIndex8(uu0, vv0)));
            CopyTexels8(destination + 8, texture, SplitIndex8(TexelIndex8(uu1, vv1)));
            return;
        }
        // The corner's offset is its row byte then its column byte as one 16-bit word.
        const __m256i cornerWord = _mm256_permutexvar_epi8(
            _mm256_setr_epi8(0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0),
            corner);
        const uint8_t* start =
            texture + (static_cast<uint32_t>(_mm256_cvtsi256_si32(cornerWord)) & 0xFFFFu);
        // Rows 0 and 1 of the window, then rows 2 and 3: pixel i is byte 32 r + k, bit 6
        // choosing the second pair. A row below 4 keeps its shift inside its byte.
        const __m512i nearRows =
            _mm512_inserti64x4(_mm512_castsi256_si512(Row(start, 0)), Row(start, 1), 1);
        const __m512i farRows =
            _mm512_inserti64x4(_mm512_castsi256_si512(Row(start, 2)), Row(start, 3), 1);
        const __m128i picks = _mm_or_si128(_mm256_castsi256_si128(d),
                                           _mm256_extracti128_si256(_mm256_slli_epi16(d, 5), 1));
        const __m512i texels =
            _mm512_permutex2var_epi8(nearRows, _mm512_castsi128_si512(picks), farRows);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm512_castsi512_si128(texels));
    }
};

} // namespace

int SpanAvx512VbmiAvailable()
{
    static const int available = SpanAvx512Available() && __builtin_cpu_supports("avx512vbmi");
    return available;
}

// MapRunPlainAvx2's passes with the four-row windows; any other segment length goes to it.
VORN_RUN_TARGET void MapRunPlainAvx512(uint8_t* destination, const uint8_t* texture, int32_t u,
                                       int32_t v, const int32_t* endU, const int32_t* endV,
                                       int32_t pixels, int shift)
{
    if (!MapRunByShift<FourRowWindow>(destination, texture, u, v, endU, endV, pixels, shift))
        MapRunPlainAvx2(destination, texture, u, v, endU, endV, pixels, shift);
}
