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

#undef VORN_AVX2_INLINE
