// The plain run mapper's passes over a wall run, for each form that has them: the file that
// includes this defines VORN_RUN_TARGET as the target attribute its form is built for, and
// hands MapRunPasses the window reader its passes use, a type with the largest steps its
// windows hold (MaxStepU, MaxStepV, per pixel in 16.16) and Copy, which writes sixteen
// pixels from two passes' lanes. Private to span/; each file that includes it gets its own
// copy, built for its own target.
#pragma once

#ifndef VORN_RUN_TARGET
#error "span/plain_runs.h needs VORN_RUN_TARGET"
#endif

#include "common/arith.h"
#include "span/avx2_lanes.h"

#include <cstdint>

#include <immintrin.h>

namespace
{

// The texels of the first `left` (under 8) lanes: only the run's own bytes, since the ones
// after it belong to other runs. The offsets go through memory here only, so whole passes
// keep them in registers.
VORN_RUN_TARGET inline void CopyTexelsPart(uint8_t* destination, const uint8_t* texture,
                                           __m256i index, int32_t left)
{
    alignas(32) uint32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), index);
    for (int32_t i = 0; i < left; i++)
        destination[i] = texture[offsets[i]];
}

// 1 when a run's first and last whole segments step little enough for the Window's reads:
// at most Window::MaxStepU a pixel in u and Window::MaxStepV in v. The steps change one way
// along a wall row, so the segments between mostly fit as well; any that do not, or that
// wrap, fail the window's own test and take the loads. Chosen once per run: chosen per
// segment or per pass, the branch followed the texels and mispredicted more than the windows
// saved.
template <typename Window>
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
    return within(WrapSub(endU[0], u) >> shift, Window::MaxStepU) &
           within(WrapSub(endV[0], v) >> shift, Window::MaxStepV) &
           within(WrapSub(endU[whole - 1], lastU) >> shift, Window::MaxStepU) &
           within(WrapSub(endV[whole - 1], lastV) >> shift, Window::MaxStepV);
}

// The `whole` segments of 1 << Shift pixels from (startU, startV) on, left at the last end. A
// segment's steps are formed in the vector from its ends broadcast straight from memory, by
// the wrapping subtraction and arithmetic shift of the scalar form; its end stays in the
// register as the next segment's start. Its passes are unrolled and go one at a time through
// the eight loads or, when Windowed, two at a time through Window::Copy (segments of 8
// pixels two to a window). Reading the offsets back from memory instead of extracting them takes
// fewer instructions but was slower (DrawWall 8-pxl 107 k against 94 k ns).
template <int Shift, typename Window, int Windowed>
VORN_RUN_TARGET __attribute__((always_inline)) inline void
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
    if constexpr (Windowed && Step == 8) {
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
            Window::Copy(destination, texture,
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
        if constexpr (Windowed && Step >= 16) {
#pragma GCC unroll 2
            for (int32_t half = 0; half < Step / 16; half++) {
                const __m256i uu1 = _mm256_add_epi32(uu, su8);
                const __m256i vv1 = _mm256_add_epi32(vv, sv8);
                Window::Copy(destination, texture, uu, vv, uu1, vv1, du, dv);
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
template <int Shift, typename Window>
VORN_RUN_TARGET void MapRunPasses(uint8_t* destination, const uint8_t* texture, int32_t u,
                                  int32_t v, const int32_t* endU, const int32_t* endV,
                                  int32_t pixels)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i startU = _mm256_set1_epi32(u);
    __m256i startV = _mm256_set1_epi32(v);

    const int32_t whole = pixels >> Shift;
    if (RunFitsWindows<Window>(u, v, endU, endV, whole, Shift))
        MapWholeSegments<Shift, Window, 1>(destination, texture, startU, startV, endU, endV, whole);
    else
        MapWholeSegments<Shift, Window, 0>(destination, texture, startU, startV, endU, endV, whole);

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

// The run by its segment length: 1 when it is 8, 16 or 32 pixels and the run is mapped, 0
// for any other length, which the caller maps its own way.
template <typename Window>
VORN_RUN_TARGET __attribute__((always_inline)) inline int
MapRunByShift(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
              const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    switch (shift) {
    case 3:
        MapRunPasses<3, Window>(destination, texture, u, v, endU, endV, pixels);
        return 1;
    case 4:
        MapRunPasses<4, Window>(destination, texture, u, v, endU, endV, pixels);
        return 1;
    case 5:
        MapRunPasses<5, Window>(destination, texture, u, v, endU, endV, pixels);
        return 1;
    default:
        return 0;
    }
}

} // namespace
