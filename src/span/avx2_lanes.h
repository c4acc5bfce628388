// The eight-pixel lanes the AVX2 mapper forms share: coordinates per lane, texel offsets and
// the eight plain loads. Private to span/; every helper is inlined into its AVX2 caller.
#pragma once

#include <cstdint>

#include <immintrin.h>

#define VORN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Lane i holds x + i dx: i dx in wrapping arithmetic equals i additions of dx.
VORN_AVX2_INLINE __m256i Lanes(int32_t x, int32_t dx)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dx)));
}

// What every lane adds per pass of eight pixels: 8 dx, wrapping.
VORN_AVX2_INLINE __m256i PassStep(int32_t dx)
{
    return _mm256_slli_epi32(_mm256_set1_epi32(dx), 3);
}

// The block offset of each lane's texel: the row's 7 bits in the high byte and the column's
// in the low byte, so no offset reaches the NeighbourCode half or a row past 127.
VORN_AVX2_INLINE __m256i TexelIndex8(__m256i uu, __m256i vv)
{
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(vv, 8), _mm256_set1_epi32(0x7F00)),
                           _mm256_and_si256(_mm256_srli_epi32(uu, 16), _mm256_set1_epi32(0x7F)));
}

// The eight offsets as four 64-bit words, lanes 2k and 2k + 1 in the low and high half of
// word k: four extractions, so the loads need no gather (whose result the passes waited for).
struct IndexPairs {
    uint64_t word[4];
};

VORN_AVX2_INLINE IndexPairs SplitIndex8(__m256i index)
{
    const __m128i lo = _mm256_castsi256_si128(index);
    const __m128i hi = _mm256_extracti128_si256(index, 1);
    return {{static_cast<uint64_t>(_mm_cvtsi128_si64(lo)),
             static_cast<uint64_t>(_mm_extract_epi64(lo, 1)),
             static_cast<uint64_t>(_mm_cvtsi128_si64(hi)),
             static_cast<uint64_t>(_mm_extract_epi64(hi, 1))}};
}

// destination[0..7] = the texels at the eight offsets: eight plain loads and byte stores.
VORN_AVX2_INLINE void CopyTexels8(uint8_t* destination, const uint8_t* texture, const IndexPairs& p)
{
    destination[0] = texture[static_cast<uint32_t>(p.word[0])];
    destination[1] = texture[p.word[0] >> 32];
    destination[2] = texture[static_cast<uint32_t>(p.word[1])];
    destination[3] = texture[p.word[1] >> 32];
    destination[4] = texture[static_cast<uint32_t>(p.word[2])];
    destination[5] = texture[p.word[2] >> 32];
    destination[6] = texture[static_cast<uint32_t>(p.word[3])];
    destination[7] = texture[p.word[3] >> 32];
}

// x after `pixels` steps of dx, wrapping: where the scalar form takes over after the passes.
inline int32_t Advanced(int32_t x, int32_t pixels, int32_t dx)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) +
                                static_cast<uint32_t>(pixels) * static_cast<uint32_t>(dx));
}

// destination[0..15] = the texels of two passes' lanes (uu0, vv0 the first eight pixels, uu1,
// vv1 the next eight), by two 16-byte reads when every texel lies in the 16 columns from the
// sixteen's smallest column on, in their smallest row or the next: each offset less that
// corner's is then 256 r + k (r 0 or 1, k 0..15), which one unsigned range test checks, and
// pixel i takes byte k_i of row r_i's read, which is its own offset, whatever the steps.
// Otherwise the sixteen loads. du and dv (every lane the same step) say at which end of the
// sixteen the smallest column and row are. The reads stay inside the block: the largest
// corner is row 127's column 127, and the next row's read ends 15 bytes into the spare row
// (the caller holds this with a static_assert).
VORN_AVX2_INLINE void CopyTexels16Window(uint8_t* destination, const uint8_t* texture, __m256i uu0,
                                         __m256i vv0, __m256i uu1, __m256i vv1, __m256i du,
                                         __m256i dv)
{
    const __m256i rowMask = _mm256_set1_epi32(0x7F00);
    const __m256i colMask = _mm256_set1_epi32(0x7F);
    const __m256i row0 = _mm256_and_si256(_mm256_srli_epi32(vv0, 8), rowMask);
    const __m256i row1 = _mm256_and_si256(_mm256_srli_epi32(vv1, 8), rowMask);
    const __m256i col0 = _mm256_and_si256(_mm256_srli_epi32(uu0, 16), colMask);
    const __m256i col1 = _mm256_and_si256(_mm256_srli_epi32(uu1, 16), colMask);
    const __m256i index0 = _mm256_or_si256(row0, col0);
    const __m256i index1 = _mm256_or_si256(row1, col1);
    // Stepping forward the smallest is the first pixel's (lane 0 of the first pass), stepping
    // back the last one's (lane 7 of the second).
    const __m256i backU = _mm256_srai_epi32(du, 31);
    const __m256i backV = _mm256_srai_epi32(dv, 31);
    const __m256i corner =
        _mm256_or_si256(_mm256_permutevar8x32_epi32(_mm256_blendv_epi8(row0, row1, backV),
                                                    _mm256_and_si256(backV, _mm256_set1_epi32(7))),
                        _mm256_permutevar8x32_epi32(_mm256_blendv_epi8(col0, col1, backU),
                                                    _mm256_and_si256(backU, _mm256_set1_epi32(7))));
    const __m256i d0 = _mm256_sub_epi32(index0, corner);
    const __m256i d1 = _mm256_sub_epi32(index1, corner);
    if (_mm256_testz_si256(_mm256_or_si256(d0, d1), _mm256_set1_epi32(~0x10F))) {
        const uint8_t* start = texture + static_cast<uint32_t>(_mm256_cvtsi256_si32(corner));
        const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 256));
        // The sixteen differences as words in pixel order: k in the corner's row, 256 + k in
        // the next. Saturated to bytes they give k there and 255 (pshufb's zero) in the next
        // row; with bit 8 flipped first, 255 in the corner's row and k in the next.
        const __m256i words =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(d0, d1), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i picks = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(words, _mm256_xor_si256(words, _mm256_set1_epi16(0x100))),
            _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i texels =
            _mm_or_si128(_mm_shuffle_epi8(near, _mm256_castsi256_si128(picks)),
                         _mm_shuffle_epi8(next, _mm256_extracti128_si256(picks, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), texels);
    } else {
        CopyTexels8(destination, texture, SplitIndex8(index0));
        CopyTexels8(destination + 8, texture, SplitIndex8(index1));
    }
}

#undef VORN_AVX2_INLINE
