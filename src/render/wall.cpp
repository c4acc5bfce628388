// Textured wall quads with perspective correction by subdivision: exact texture
// coordinates every 8, 16 or 32 pixels (SubDiv), linear in between through the span
// dispatch. Reads CameraPoints 0..3, WallLength, WallHeight, the current level and Viewport.
#include "common/arith.h"
#include "common/options.h"
#include "platform/video.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/row_walk.h"
#include "render/span_dispatch.h"
#include "span/span.h"

#include <emmintrin.h>

namespace
{

// Subdivision step by SubDiv index, as a shift: 8, 16, 32 pixels.
constexpr int SubDivShift[3] = {3, 4, 5};

// Exact texture coordinates, 16.16, at the start of one run (slot 0) and at the end of each
// of its segments: the widest row cut into the shortest (8-pixel) segments has 80, so 81
// slots, plus a spare because they are formed two at a time.
constexpr int MaxSlots = MaxScreenWidth / 8 + 2;
int32_t SlotU[MaxSlots];
int32_t SlotV[MaxSlots];

} // namespace

void DrawWallReference(const uint8_t* texture)
{
    BoundaryLevel& level = CurrentLevel();
    if (!ProjectPolygon(4) || !BoundPolygon(level))
        return;
    BuildEdgeTable();

    CameraPoint A, B;
    VecSub(CameraPoints[1], CameraPoints[0], A);
    VecSub(CameraPoints[3], CameraPoints[0], B);
    SetupTextureGradients(CameraPoints[0], A, B);
    const TextureGradientsRecord& g = TextureGradients;

    // Read once per call: a change between frames takes effect at the next wall.
    int shift = SubDivShift[SubDiv >= 0 && SubDiv <= 2 ? SubDiv : 1];
    int32_t step = 1 << shift;
    const double length = WallLength, height = WallHeight;
    float depthStep = static_cast<float>(static_cast<double>(g.N.x) * step);
    float uStep = static_cast<float>(length * g.Mu.x * step);
    float vStep = static_cast<float>(height * g.Mv.x * step);

    WalkRows(level, [&](int32_t xl, int32_t xr, uint8_t* destination) {
        float x0 = static_cast<float>(xl - Viewport.centreX);
        float depth = static_cast<float>(static_cast<double>(x0) * g.N.x + g.rowDepth);
        float U = static_cast<float>((static_cast<double>(x0) * g.Mu.x + g.rowU) * length);
        float V = static_cast<float>((static_cast<double>(x0) * g.Mv.x + g.rowV) * height);

        float k = SafeQuotient(65536.0, depth);
        int32_t uStart = TruncToInt(static_cast<double>(U) * k);
        int32_t vStart = TruncToInt(static_cast<double>(V) * k);
        // One reciprocal per segment end; the segment's pixels come from the mapper's
        // additions. The end of the last, shorter segment still lies a full step on.
        for (int32_t remaining = xr - xl + 1;;) {
            depth += depthStep;
            U += uStep;
            V += vStep;
            k = SafeQuotient(65536.0, depth);
            int32_t uEnd = TruncToInt(static_cast<double>(U) * k);
            int32_t vEnd = TruncToInt(static_cast<double>(V) * k);
            // Arithmetic shift: rounds toward minus infinity, so -1 stays -1.
            int32_t du = WrapSub(uEnd, uStart) >> shift;
            int32_t dv = WrapSub(vEnd, vStart) >> shift;

            int32_t n = step;
            remaining -= step;
            if (remaining < 0)
                n += remaining;
            DrawSpan(destination, texture, uStart, vStart, du, dv, n);
            destination += n;
            if (remaining <= 0)
                break;
            uStart = uEnd;
            vStart = vEnd;
        }
    });
}

// The same picture as DrawWallReference, with each run's segment ends formed first in one
// loop, so the reciprocals of successive segments overlap instead of each waiting behind
// the previous segment's mapper call; every value is formed by the same operations in the
// same order. Unfiltered runs go whole to the plain run mapper of RenderPaths, which maps
// every segment as DrawSpan would have sent it to the plain mapper.
void DrawWall(const uint8_t* texture)
{
    BoundaryLevel& level = CurrentLevel();
    if (!ProjectPolygon(4) || !BoundPolygon(level))
        return;
    BuildEdgeTable();

    CameraPoint A, B;
    VecSub(CameraPoints[1], CameraPoints[0], A);
    VecSub(CameraPoints[3], CameraPoints[0], B);
    SetupTextureGradients(CameraPoints[0], A, B);
    const TextureGradientsRecord& g = TextureGradients;

    int shift = SubDivShift[SubDiv >= 0 && SubDiv <= 2 ? SubDiv : 1];
    int32_t step = 1 << shift;
    const double length = WallLength, height = WallHeight;
    float depthStep = static_cast<float>(static_cast<double>(g.N.x) * step);
    float uStep = static_cast<float>(length * g.Mu.x * step);
    float vStep = static_cast<float>(height * g.Mv.x * step);
    // Read once per wall, like SubDiv: filtering is chosen per segment, so a filtered run
    // goes to DrawSpan segment by segment, an unfiltered one whole to the run mapper.
    const RunMapper mapRun = Filtering ? DrawRunSegments : RenderPaths.plainRun;

    WalkRows(level, [&](int32_t xl, int32_t xr, uint8_t* destination) {
        float x0 = static_cast<float>(xl - Viewport.centreX);
        float depth = static_cast<float>(static_cast<double>(x0) * g.N.x + g.rowDepth);
        float U = static_cast<float>((static_cast<double>(x0) * g.Mu.x + g.rowU) * length);
        float V = static_cast<float>((static_cast<double>(x0) * g.Mv.x + g.rowV) * height);

        const int32_t pixels = xr - xl + 1;
        const int32_t segments = (pixels + step - 1) >> shift;
        // Slot 0 is the run's start, slot s the end of segment s. Two slots per pass:
        // the float sums stay one at a time (each depends on the one before), the rest
        // is packed with the same roundings as SafeQuotient and TruncToInt: 65536 / +-0
        // is already the infinity of the divisor's sign, the quotient rounds to float
        // (k) before it multiplies, and the packed truncation gives -2147483648 for NaN
        // and for anything outside int32. An odd number of slots forms one too many, in
        // the spare slot. The pairs are built in registers: loading two separately
        // stored floats as one 8-byte word would stall on the store forwarding. Per two
        // slots: six float additions, one divpd, two mulpd, the conversions and two
        // packed truncations.
        for (int32_t s = 0; s <= segments; s += 2) {
            const __m128 depth0 = _mm_set_ss(depth), u0 = _mm_set_ss(U), v0 = _mm_set_ss(V);
            depth += depthStep;
            U += uStep;
            V += vStep;
            const __m128d depths = _mm_cvtps_pd(_mm_unpacklo_ps(depth0, _mm_set_ss(depth)));
            const __m128d us = _mm_cvtps_pd(_mm_unpacklo_ps(u0, _mm_set_ss(U)));
            const __m128d vs = _mm_cvtps_pd(_mm_unpacklo_ps(v0, _mm_set_ss(V)));
            depth += depthStep;
            U += uStep;
            V += vStep;
            const __m128d q = _mm_div_pd(_mm_set1_pd(65536.0), depths);
            const __m128d k2 = _mm_cvtps_pd(_mm_cvtpd_ps(q));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(SlotU + s),
                             _mm_cvttpd_epi32(_mm_mul_pd(us, k2)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(SlotV + s),
                             _mm_cvttpd_epi32(_mm_mul_pd(vs, k2)));
        }
        mapRun(destination, texture, SlotU[0], SlotV[0], SlotU + 1, SlotV + 1, pixels, shift);
    });
}
