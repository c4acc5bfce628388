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

#include <immintrin.h>
#include <new>

namespace
{

// Subdivision step by SubDiv index, as a shift: 8, 16, 32 pixels.
constexpr int SubDivShift[3] = {3, 4, 5};

// Exact texture coordinates, 16.16, at the start of one run (slot 0) and at the end of each
// of its segments (WallSlotsPerSet). Two sets: one run's slots are formed while the run
// before it still waits to be mapped from the other. 82 slots a set serve the original
// modes; a wider extra mode gets a block of its own (SizeWallSlots).
constexpr size_t MaxSlots = WallSlotsPerSet(MaxScreenWidth);
int32_t DefaultSlots[4][MaxSlots]; // U and V of set 0, then of set 1
int32_t* LargeSlots = nullptr;
// Per thread; a band's thread points its own at slots of its own.
thread_local constinit int32_t* SlotU[2] = {DefaultSlots[0], DefaultSlots[2]};
thread_local constinit int32_t* SlotV[2] = {DefaultSlots[1], DefaultSlots[3]};

} // namespace

int SizeWallSlots(int32_t width)
{
    delete[] LargeSlots;
    LargeSlots = nullptr;
    for (int set = 0; set < 2; set++) {
        SlotU[set] = DefaultSlots[2 * set];
        SlotV[set] = DefaultSlots[2 * set + 1];
    }
    if (width <= MaxScreenWidth)
        return 1;
    const size_t slots = WallSlotsPerSet(width);
    LargeSlots = new (std::nothrow) int32_t[WallSlotValues(width)];
    if (!LargeSlots)
        return 0;
    for (int set = 0; set < 2; set++) {
        SlotU[set] = LargeSlots + 2 * set * slots;
        SlotV[set] = LargeSlots + (2 * set + 1) * slots;
    }
    return 1;
}

void UseWallSlots(int32_t* block, int32_t width)
{
    const size_t slots = WallSlotsPerSet(width);
    for (int set = 0; set < 2; set++) {
        SlotU[set] = block + 2 * set * slots;
        SlotV[set] = block + (2 * set + 1) * slots;
    }
}

namespace
{

// What both rasterizers form once per wall, by the same operations, so their runs start from
// the same values.
struct WallSetup {
    int shift;                     // log2 of the segment length
    int32_t step;                  // segment length, pixels
    double length, height;         // WallLength and WallHeight, texels
    float depthStep, uStep, vStep; // change of the depth, u and v terms over one segment
};

// Clips, projects and bounds the quad in CameraPoints 0..3 against the current level, builds
// its edge table and its texture plane (origin P0, a towards P1, b towards P3); 0 when none
// of it shows. SubDiv is read here, once per wall: a change takes effect at the next wall.
int SetupWall(WallSetup& w)
{
    if (!ProjectPolygon(4) || !BoundPolygon(CurrentLevel()))
        return 0;
    BuildEdgeTable();

    CameraPoint A, B;
    VecSub(CameraPoints[1], CameraPoints[0], A);
    VecSub(CameraPoints[3], CameraPoints[0], B);
    SetupTextureGradients(CameraPoints[0], A, B);
    const TextureGradientsRecord& g = TextureGradients;

    w.shift = SubDivShift[SubDiv >= 0 && SubDiv <= 2 ? SubDiv : 1];
    w.step = 1 << w.shift;
    w.length = WallLength;
    w.height = WallHeight;
    w.depthStep = static_cast<float>(static_cast<double>(g.N.x) * w.step);
    w.uStep = static_cast<float>(w.length * g.Mu.x * w.step);
    w.vStep = static_cast<float>(w.height * g.Mv.x * w.step);
    return 1;
}

// The depth, u and v terms at column xl of the row TextureGradients is on: a run's start.
struct WallTerms {
    float depth, U, V;
};

inline WallTerms RunStart(const WallSetup& w, int32_t xl)
{
    const TextureGradientsRecord& g = TextureGradients;
    const float x0 = static_cast<float>(xl - Viewport.centreX);
    return {static_cast<float>(static_cast<double>(x0) * g.N.x + g.rowDepth),
            static_cast<float>((static_cast<double>(x0) * g.Mu.x + g.rowU) * w.length),
            static_cast<float>((static_cast<double>(x0) * g.Mv.x + g.rowV) * w.height)};
}

} // namespace

void DrawWallReference(const uint8_t* texture)
{
    WallSetup w;
    if (!SetupWall(w))
        return;

    WalkRows(CurrentLevel(), [&](int32_t xl, int32_t xr, uint8_t* destination) {
        auto [depth, U, V] = RunStart(w, xl);
        float k = SafeQuotient(65536.0, depth);
        int32_t uStart = TruncToInt(static_cast<double>(U) * k);
        int32_t vStart = TruncToInt(static_cast<double>(V) * k);
        // One reciprocal per segment end; the segment's pixels come from the mapper's
        // additions. The end of the last, shorter segment still lies a full step on.
        for (int32_t remaining = xr - xl + 1;;) {
            depth += w.depthStep;
            U += w.uStep;
            V += w.vStep;
            k = SafeQuotient(65536.0, depth);
            int32_t uEnd = TruncToInt(static_cast<double>(U) * k);
            int32_t vEnd = TruncToInt(static_cast<double>(V) * k);
            // Arithmetic shift: rounds toward minus infinity, so -1 stays -1.
            int32_t du = WrapSub(uEnd, uStart) >> w.shift;
            int32_t dv = WrapSub(vEnd, vStart) >> w.shift;

            int32_t n = w.step;
            remaining -= w.step;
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
    WallSetup w;
    if (!SetupWall(w))
        return;
    // Copied out of w, whose address SetupWall took: the mapper calls then cannot be taken
    // to change them, and they stay in registers across the runs.
    const int shift = w.shift;
    const int32_t step = w.step;
    const float depthStep = w.depthStep, uStep = w.uStep, vStep = w.vStep;
    // Read once per wall, like SubDiv: filtering is chosen per segment, so a filtered run
    // goes to DrawSpan segment by segment, an unfiltered one whole to the run mapper.
    const RunMapper mapRun = Filtering ? DrawRunSegments : RenderPaths.plainRun;

    // Held in locals: the slot stores could otherwise be taken to move the pointers.
    int32_t* const slotsU[2] = {SlotU[0], SlotU[1]};
    int32_t* const slotsV[2] = {SlotV[0], SlotV[1]};
    // The three terms ride in one vector (depth, u, v, 0): one addps is the three float
    // additions of a segment, each lane rounded as its own addss would be.
    const __m128 termStep = _mm_setr_ps(depthStep, uStep, vStep, 0.0f);
    const __m128d scale = _mm_set1_pd(65536.0);

    // Each run is mapped only after the next run's slots are formed: a run's setup is a
    // long chain of dependent steps (the start terms, the sums, the division, the
    // truncations, then the mapper's first steps), and mapping a run is more work than the
    // processor looks ahead over, so formed right before its own mapping the chain
    // stalled every row. The runs are still mapped in row order, each from its own
    // slots, so the filtered state (jitter, accumulators) sees the same runs in the same
    // order.
    uint8_t* pendingDestination = nullptr; // the run formed but not yet mapped, if any
    int32_t pendingPixels = 0;
    int set = 0; // the slot set the next run is formed in

    WalkRows(CurrentLevel(), [&](int32_t xl, int32_t xr, uint8_t* destination) {
        int32_t* const slotU = slotsU[set];
        int32_t* const slotV = slotsV[set];
        const WallTerms start = RunStart(w, xl);
        const int32_t pixels = xr - xl + 1;
        const int32_t segments = (pixels + step - 1) >> shift;
        // Slot 0 is the run's start, slot s the end of segment s. Two slots per pass:
        // the sums stay one segment at a time (each depends on the one before), the rest
        // is packed with the same roundings as SafeQuotient and TruncToInt: 65536 / +-0
        // is already the infinity of the divisor's sign, the quotient rounds to float
        // (k) before it multiplies, and the packed truncation gives -2147483648 for NaN
        // and for anything outside int32. An odd number of slots forms one too many, in
        // the spare slot. Per two slots: two addps, three shuffles and three widenings
        // for the pairs, one divpd, two mulpd, the rounding of k and two packed
        // truncations.
        __m128 terms = _mm_setr_ps(start.depth, start.U, start.V, 0.0f);
        for (int32_t s = 0; s <= segments; s += 2) {
            const __m128 next = _mm_add_ps(terms, termStep);
            const __m128 low = _mm_unpacklo_ps(terms, next);  // depth, depth', u, u'
            const __m128 high = _mm_unpackhi_ps(terms, next); // v, v', 0, 0
            terms = _mm_add_ps(next, termStep);
            const __m128d depths = _mm_cvtps_pd(low);
            const __m128d us = _mm_cvtps_pd(_mm_movehl_ps(low, low));
            const __m128d vs = _mm_cvtps_pd(high);
            const __m128d k2 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(scale, depths)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(slotU + s),
                             _mm_cvttpd_epi32(_mm_mul_pd(us, k2)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(slotV + s),
                             _mm_cvttpd_epi32(_mm_mul_pd(vs, k2)));
        }
        if (pendingDestination) {
            const int other = set ^ 1;
            mapRun(pendingDestination, texture, slotsU[other][0], slotsV[other][0],
                   slotsU[other] + 1, slotsV[other] + 1, pendingPixels, shift);
        }
        pendingDestination = destination;
        pendingPixels = pixels;
        set ^= 1;
    });
    if (pendingDestination) {
        const int other = set ^ 1;
        mapRun(pendingDestination, texture, slotsU[other][0], slotsV[other][0], slotsU[other] + 1,
               slotsV[other] + 1, pendingPixels, shift);
    }
}

namespace
{

// The run formed but not yet mapped: where it goes (null when there is none) and its pixels.
struct PendingRun {
    uint8_t* destination;
    int32_t pixels;
};

} // namespace

// DrawWall with four segment ends formed per pass, for processors with AVX2. The float sums
// still go one segment at a time in order, each lane rounding as its addss would; the rest
// takes one instruction for four slots. k is one divps: 65536 and the depth are floats, and
// their double quotient rounded to float is the correctly rounded float quotient (a double
// carries more than twice a float's digits), so it is SafeQuotient's k, infinities of the
// divisor's sign for +-0 included. The products U k and V k are formed in double lanes and
// truncated by vcvttpd2dq, which gives -2147483648 for NaN and for anything outside int32,
// as TruncToInt does. A run's start terms are formed in the same lanes: the three row
// products and sums in double, then the scale by the wall's length and height (the depth's
// by 1, which changes nothing), rounded to float in one conversion. The runs, their order
// and their slot sets are DrawWall's.
__attribute__((target("avx2"), flatten)) void DrawWallAvx2(const uint8_t* texture)
{
    WallSetup w;
    if (!SetupWall(w))
        return;
    const int shift = w.shift;
    const int32_t step = w.step;
    const RunMapper mapRun = Filtering ? DrawRunSegments : RenderPaths.plainRun;
    int32_t* const slotsU[2] = {SlotU[0], SlotU[1]};
    int32_t* const slotsV[2] = {SlotV[0], SlotV[1]};

    const __m128 termStep = _mm_setr_ps(w.depthStep, w.uStep, w.vStep, 0.0f);
    const __m128 scale = _mm_set1_ps(65536.0f);
    // A run's terms: x0 N.x + rowDepth, (x0 Mu.x + rowU) length, (x0 Mv.x + rowV) height,
    // with the x gradients and the scales widened once per wall.
    const TextureGradientsRecord& g = TextureGradients;
    const __m256d gradientX = _mm256_setr_pd(g.N.x, g.Mu.x, g.Mv.x, 0.0);
    const __m256d termScale = _mm256_setr_pd(1.0, w.length, w.height, 0.0);
    const int32_t centreX = Viewport.centreX;

    PendingRun pending = {nullptr, 0};
    int set = 0;

    // The row's work needs the target of its own: WalkRows is not built for AVX2, and
    // flatten inlines both into this function. (clang-format takes the attribute for part
    // of an expression.)
    // clang-format off
    const auto formRun = [&](int32_t xl, int32_t xr, uint8_t* destination)
        __attribute__((target("avx2"))) {
        // clang-format on
        int32_t* const slotU = slotsU[set];
        int32_t* const slotV = slotsV[set];
        const int32_t pixels = xr - xl + 1;
        const int32_t segments = (pixels + step - 1) >> shift;

        const double x0 = static_cast<float>(xl - centreX);
        const __m128 rowTerms = _mm_setr_ps(g.rowDepth, g.rowU, g.rowV, 0.0f);
        const __m256d sums =
            _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(x0), gradientX), _mm256_cvtps_pd(rowTerms));
        __m128 terms = _mm256_cvtpd_ps(_mm256_mul_pd(sums, termScale));

        // Slot 0 is the run's start, slot s the end of segment s, and the set has room up to
        // slot segments + 1: four slots a pass while all four fit, then one pair when one or
        // two are left. Per four slots: four addps, seven shuffles for the rows of depths, us
        // and vs, one divps, three widenings, two vmulpd, two vcvttpd2dq and two stores. Always
        // passes of four (with a larger set) were a little slower: the pair costs less than
        // the pass it saves.
        int32_t s = 0;
        for (; s + 2 <= segments; s += 4) {
            const __m128 t1 = _mm_add_ps(terms, termStep);
            const __m128 t2 = _mm_add_ps(t1, termStep);
            const __m128 t3 = _mm_add_ps(t2, termStep);
            const __m128 a = _mm_unpacklo_ps(terms, t1); // depth0, depth1, u0, u1
            const __m128 b = _mm_unpacklo_ps(t2, t3);    // depth2, depth3, u2, u3
            const __m128 c = _mm_unpackhi_ps(terms, t1); // v0, v1, -, -
            const __m128 d = _mm_unpackhi_ps(t2, t3);    // v2, v3, -, -
            terms = _mm_add_ps(t3, termStep);
            const __m256d k = _mm256_cvtps_pd(_mm_div_ps(scale, _mm_movelh_ps(a, b)));
            const __m256d us = _mm256_cvtps_pd(_mm_movehl_ps(b, a));
            const __m256d vs = _mm256_cvtps_pd(_mm_movelh_ps(c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slotU + s),
                             _mm256_cvttpd_epi32(_mm256_mul_pd(us, k)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slotV + s),
                             _mm256_cvttpd_epi32(_mm256_mul_pd(vs, k)));
        }
        if (s <= segments) {
            const __m128 next = _mm_add_ps(terms, termStep);
            const __m128 low = _mm_unpacklo_ps(terms, next);  // depth, depth', u, u'
            const __m128 high = _mm_unpackhi_ps(terms, next); // v, v', -, -
            const __m128d k = _mm_cvtps_pd(_mm_div_ps(scale, low));
            _mm_storel_epi64(
                reinterpret_cast<__m128i*>(slotU + s),
                _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(low, low)), k)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(slotV + s),
                             _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(high), k)));
        }
        if (pending.destination) {
            const int other = set ^ 1;
            mapRun(pending.destination, texture, slotsU[other][0], slotsV[other][0],
                   slotsU[other] + 1, slotsV[other] + 1, pending.pixels, shift);
        }
        pending = {destination, pixels};
        set ^= 1;
    };
    WalkRows(CurrentLevel(), formRun);
    if (pending.destination) {
        const int other = set ^ 1;
        mapRun(pending.destination, texture, slotsU[other][0], slotsV[other][0], slotsU[other] + 1,
               slotsV[other] + 1, pending.pixels, shift);
    }
}
