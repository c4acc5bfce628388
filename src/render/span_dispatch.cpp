// Chooses, once per run, between the plain and the filtered span mapper, and starts the
// filtered mapper's u and v accumulators from a fixed pseudo-random table so that the
// dither pattern does not line up from one run to the next. Also chooses, once per switch
// change, which forms of the rasterizer and the mappers drawing goes through.
#include "render/span_dispatch.h"

#include "common/arith.h"
#include "common/options.h"
#include "render/render.h"
#include "span/filter_cells.h"
#include "span/span.h"

#include <algorithm>
#include <chrono>

#include <emmintrin.h>

uint16_t JitterTable[JitterEntries];            // 0..32767 each; written only by FillJitterTable
thread_local constinit int32_t JitterIndex = 0; // next entry; even in use, wraps at JitterEntries
// Pixels of every run since the bench last cleared it, on this thread.
thread_local constinit uint64_t SpanPixels = 0;

namespace
{

// A fixed workload for timing the forms at start-up: a texture whose codes are mostly the
// bilinear one, a quarter the one-axis and sharp codes, a few triangle codes (about what
// drawn textures carry), walked as wall segments of 16 pixels at magnified steps.
constexpr int TimingRuns = 48;
constexpr int TimingRunPixels = 16;
constexpr int TimingRounds = 40;
uint8_t TimingBlock[TextureBlockBytes];
uint8_t TimingOut[TimingRuns * TimingRunPixels];
int32_t TimingEndU[TimingRuns];
int32_t TimingEndV[TimingRuns];
// The same run with v stepping about a seventh of a texel a pixel, as a wall row far from
// the horizon does: sixteen pixels then cross two or three rows.
int32_t TimingSteepEndV[TimingRuns];

void FillTimingBlock()
{
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int row = 0; row < TextureRows; ++row)
        for (int col = 0; col < 128; ++col) {
            const uint32_t pick = next() % 100;
            uint8_t code = pick < 66   ? 0
                           : pick < 94 ? static_cast<uint8_t>(1 + pick % 7)
                                       : static_cast<uint8_t>(8 + pick % 6);
            if (col == 127)
                code = row == 127 ? 255 : 254;
            else if (row == 127)
                code = 253;
            TimingBlock[row * TextureRowBytes + col] = static_cast<uint8_t>(next());
            TimingBlock[row * TextureRowBytes + 128 + col] = code;
        }
    for (int col = 0; col < TextureRowBytes; ++col)
        TimingBlock[TextureRows * TextureRowBytes + col] = TimingBlock[col];
    for (int s = 0; s < TimingRuns; ++s) {
        TimingEndU[s] = (s + 1) * TimingRunPixels * 6000;
        TimingEndV[s] = 0x0ABCDE + (s + 1) * TimingRunPixels * 2500;
        TimingSteepEndV[s] = 0x0ABCDE + (s + 1) * TimingRunPixels * 9000;
    }
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds for one round of the workload through a span mapper: the runs one after another,
// each starting where a wall's next segment would.
double TimeSpanRound(SpanMapper mapper)
{
    const double start = Now();
    for (int s = 0; s < TimingRuns; ++s)
        mapper(TimingOut + s * TimingRunPixels, TimingBlock, s * TimingRunPixels * 6000,
               0x0ABCDE + s * TimingRunPixels * 2500, 6000, 2500, TimingRunPixels);
    return Now() - start;
}

// The filtered forms' rounds walk the same block at other places each round, every form the
// same places in a round (Fastest sets TimingPlaces): walked the same way every
// round, the branches of a form that branches on the cells' codes were all learnt by the
// processor, as drawing a frame never lets them be. The steps are the largest that filter,
// so that a pass spans two texels or three, and about as many passes meet a triangle code
// as on the bench path (about one in six).
uint32_t TimingPlaces = 1;
constexpr uint32_t FilteredStepU = 16000;
constexpr uint32_t FilteredStepV = 4000;

// Where the round's pixel `pixel` lies, in wrapping arithmetic.
int32_t PlaceU(uint32_t pixel)
{
    return static_cast<int32_t>((TimingPlaces << 8) + pixel * FilteredStepU);
}

int32_t PlaceV(uint32_t pixel)
{
    return static_cast<int32_t>((TimingPlaces >> 8 << 16) + pixel * FilteredStepV);
}

double TimeFilteredRound(SpanMapper mapper)
{
    const double start = Now();
    for (int s = 0; s < TimingRuns; ++s)
        mapper(TimingOut + s * TimingRunPixels, TimingBlock, PlaceU(s * TimingRunPixels),
               PlaceV(s * TimingRunPixels), static_cast<int32_t>(FilteredStepU),
               static_cast<int32_t>(FilteredStepV), TimingRunPixels);
    return Now() - start;
}

// The same segments as one wall run, whole, each segment starting its accumulators afresh
// as MapRunSegments hands them over.
int32_t TimingFilteredEndU[TimingRuns];
int32_t TimingFilteredEndV[TimingRuns];
uint64_t TimingStarts[TimingRuns];

double TimeFilteredRunRound(FilteredRunMapper mapper)
{
    for (int s = 0; s < TimingRuns; ++s) {
        TimingFilteredEndU[s] = PlaceU((s + 1) * TimingRunPixels);
        TimingFilteredEndV[s] = PlaceV((s + 1) * TimingRunPixels);
        TimingStarts[s] = (TimingPlaces >> (s % 16)) & 0xFFFFFFFFu;
    }
    const double start = Now();
    mapper(TimingOut, TimingBlock, PlaceU(0), PlaceV(0), TimingFilteredEndU, TimingFilteredEndV,
           TimingRuns * TimingRunPixels, 4, TimingStarts);
    return Now() - start;
}

double TimeRunRound(RunMapper mapper)
{
    const double start = Now();
    mapper(TimingOut, TimingBlock, 0, 0x0ABCDE, TimingEndU, TimingEndV,
           TimingRuns * TimingRunPixels, 4);
    mapper(TimingOut, TimingBlock, 0, 0x0ABCDE, TimingEndU, TimingSteepEndV,
           TimingRuns * TimingRunPixels, 4);
    return Now() - start;
}

// How Fastest ranks a form's rounds.
enum RoundRank : int {
    BestRound = 0,
    // The filtered forms: every form walks the same places in a round and other places in
    // the next, so the branches on the cells' codes meet what a frame gives them, and the
    // median, unlike the best round, does not go to the form that was luckiest in where its
    // rounds fell.
    MedianRound = 1,
};

// The fastest of `count` forms, rounds taken in turn so that a slower stretch of the
// machine falls on every form alike. Each round moves TimingPlaces on, which only the
// filtered rounds read.
template <typename Form, typename Time>
Form Fastest(const Form* forms, int count, Time time, RoundRank rank = BestRound)
{
    double rounds[8][TimingRounds];
    for (int round = 0; round < TimingRounds; ++round) {
        TimingPlaces = 0x9E3779B9u * static_cast<uint32_t>(round + 1);
        for (int f = 0; f < count; ++f)
            rounds[f][round] = time(forms[f]);
    }
    int fastest = 0;
    double best = 1e30;
    for (int f = 0; f < count; ++f) {
        double* r = rounds[f];
        const double t =
            rank == MedianRound
                ? (std::nth_element(r, r + TimingRounds / 2, r + TimingRounds), r[TimingRounds / 2])
                : *std::min_element(r, r + TimingRounds);
        if (t < best) {
            best = t;
            fastest = f;
        }
    }
    return forms[fastest];
}

// The switches the paths are chosen from; set only through their setters.
SpanHook Hook = nullptr; // tests only; null in the engine
int ReferencePaths = 0;  // tests and the bench only; 0 in the engine
int Forced = 0;          // 1 while a test forces ForcedForms instead of the measured ones
SpanFormsRecord ForcedForms = {};
int BaselineWall = 0; // 1 while a test forces the baseline wall form

RenderPathsRecord ChoosePaths()
{
    RenderPathsRecord paths;
    // The wall form goes by the processor alone, not by timing: timing it would need a view,
    // a wall and a clip level, and DrawWallAvx2 counted fewer instructions and took less time
    // than DrawWall in every subdivision measured.
    paths.drawWall = ReferencePaths                         ? DrawWallReference
                     : SpanAvx2Available() && !BaselineWall ? DrawWallAvx2
                                                            : DrawWall;
    const SpanFormsRecord& forms = Forced ? ForcedForms : MeasuredSpanForms;
    if (Hook) {
        paths.plain = Hook;
        paths.filtered = Hook;
    } else if (ReferencePaths) {
        paths.plain = MapSpanPlainReference;
        paths.filtered = MapSpanFilteredReference;
    } else {
        paths.plain = forms.plain;
        paths.filtered = forms.filtered;
    }
    // The run mappers are fast forms only: the oracle and the hook take a run segment by
    // segment, exactly as DrawSpan hands the segments to them.
    if (Hook || ReferencePaths) {
        paths.plainRun = DrawRunSegments;
        paths.filteredRun = nullptr;
    } else {
        paths.plainRun = forms.plainRun;
        paths.filteredRun = forms.filteredRun;
    }
    return paths;
}

} // namespace

SpanFormsRecord MeasureSpanForms()
{
    const double start = Now();
    SpanFormsRecord measured = {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsScalar,
                                nullptr, 0.0};
    // The timing must leave no trace: all four filtered accumulators are put back, and the
    // texture's cell words are freed again.
    const uint16_t accU = DitherAccU, accV = DitherAccV;
    const uint8_t corner = CornerAcc, pair = PairAcc;
    FillTimingBlock();
    const int cells = AddFilterCells(TimingBlock);
    if (SpanAvx2Available()) {
        const SpanMapper plain[] = {MapSpanPlainScalar, MapSpanPlainAvx2};
        measured.plain = Fastest(plain, 2, TimeSpanRound);
        const RunMapper runs[] = {MapRunPlainScalar, MapRunPlainAvx2, MapRunPlainAvx512};
        measured.plainRun = Fastest(runs, SpanAvx512VbmiAvailable() ? 3 : 2, TimeRunRound);
        const SpanMapper filtered[] = {MapSpanFilteredScalar,      MapSpanFilteredAvx2,
                                       MapSpanFilteredCellsScalar, MapSpanFilteredCellsGather,
                                       MapSpanFilteredCellsLoads,  MapSpanFilteredCellsDeferredAvx2,
                                       MapSpanFilteredCellsAvx512, MapSpanFilteredCellsDeferred};
        const int forms = !cells ? 2 : SpanAvx512Available() ? 8 : 6;
        measured.filtered = Fastest(filtered, forms, TimeFilteredRound, MedianRound);
        // A span form that reads the cell words draws wall runs whole, by whichever run form of
        // the cell words is fastest at that: the runs and the spans weigh the passes' costs
        // differently (a run's triangle pixels are chosen once, at its end).
        const SpanMapper* cellForms = filtered + 3;
        if (cells &&
            std::find(cellForms, filtered + forms, measured.filtered) != filtered + forms) {
            const FilteredRunMapper runForms[] = {
                MapRunFilteredCellsGather, MapRunFilteredCellsLoads,
                MapRunFilteredCellsDeferredAvx2, MapRunFilteredCellsAvx512,
                MapRunFilteredCellsDeferred};
            measured.filteredRun =
                Fastest(runForms, SpanAvx512Available() ? 5 : 3, TimeFilteredRunRound, MedianRound);
        }
    } else if (cells) {
        const SpanMapper filtered[] = {MapSpanFilteredScalar, MapSpanFilteredCellsScalar};
        measured.filtered = Fastest(filtered, 2, TimeFilteredRound, MedianRound);
    } else {
        measured.filtered = MapSpanFilteredScalar;
    }
    RemoveFilterCells(TimingBlock);
    DitherAccU = accU;
    DitherAccV = accV;
    CornerAcc = corner;
    PairAcc = pair;
    measured.seconds = Now() - start;
    return measured;
}

// Measured before the paths below are first chosen, which come after it in this file; the
// timing reads no other file's dynamic initialisation (the cell-word table and the
// accumulators are constant-initialised), so the order of start-up across files does not
// matter.
const SpanFormsRecord MeasuredSpanForms = MeasureSpanForms();
RenderPathsRecord RenderPaths = ChoosePaths();

void SetUseReferencePaths(int on)
{
    ReferencePaths = on ? 1 : 0;
    RenderPaths = ChoosePaths();
}

void SetSpanForms(const SpanFormsRecord* forms)
{
    Forced = forms ? 1 : 0;
    if (!forms)
        BaselineWall = 0;
    if (forms)
        ForcedForms = *forms;
    RenderPaths = ChoosePaths();
}

void SetSpanUseAvx2(int on)
{
    const SpanFormsRecord baseline = {MapSpanPlainScalar, MapRunPlainScalar,
                                      MapSpanFilteredCellsScalar, nullptr, 0.0};
    const SpanFormsRecord avx2 = {MapSpanPlainAvx2, MapRunPlainAvx2, MapSpanFilteredCellsLoads,
                                  MapRunFilteredCellsLoads, 0.0};
    BaselineWall = on ? 0 : 1;
    SetSpanForms(on && SpanAvx2Available() ? &avx2 : &baseline);
}

void SetSpanFormsMeasured()
{
    SetSpanForms(nullptr);
}

int FastPathsChosen()
{
    return !Hook && !ReferencePaths;
}

thread_local constinit SpanMapper FilteredSpanSink = nullptr;

void SetDrawSpanHook(SpanHook hook)
{
    Hook = hook;
    RenderPaths = ChoosePaths();
}

// Below a quarter texel per pixel along at least one axis the texture is magnified enough
// for the cell dither to show; coarser steps would only add noise.
constexpr uint32_t FilterStepLimit = 16384;

namespace
{

// 1 when a span of steps du, dv goes to the filtered mapper (with filtering on).
inline int FilteredSteps(int32_t du, int32_t dv)
{
    return Magnitude(du) <= FilterStepLimit || Magnitude(dv) <= FilterStepLimit;
}

} // namespace

void FillJitterTable()
{
    // The classic 32-bit linear congruential generator; a fixed seed keeps every run's
    // filtered pictures the same.
    uint32_t state = 1;
    for (int i = 0; i < JitterEntries; ++i) {
        state = state * 1103515245u + 12345u;
        JitterTable[i] = static_cast<uint16_t>((state >> 16) & 32767u);
    }
    JitterIndex = 0;
}

void DrawSpan(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
              int32_t dv, int32_t count)
{
    if (Filtering && FilteredSteps(du, dv)) {
        if (FilteredSpanSink) {
            FilteredSpanSink(destination, texture, u, v, du, dv, count);
            return;
        }
        const uint32_t starts = NextRunStarts(JitterIndex);
        DitherAccU = static_cast<uint16_t>(starts);
        DitherAccV = static_cast<uint16_t>(starts >> 16);
        RenderPaths.filtered(destination, texture, u, v, du, dv, count);
        return;
    }
    RenderPaths.plain(destination, texture, u, v, du, dv, count);
}

namespace
{

// The accumulator starts of a filtered run's segments, made a chunk of segments at a time.
constexpr int32_t RunChunkSegments = 128;
thread_local uint64_t RunStarts[RunChunkSegments];

// DrawSpan's choice for `count` segments of a run, the first starting at (u, v) and segment s
// ending at (endU[s], endV[s]): a filtered segment's accumulator starts, the next two jitter
// entries, go to RunStarts[s], a plain one's FilteredRunPlain. Returns the jitter index after
// them. Four segments at a time: their steps and the test in SSE2, and where all four are
// filtered and the entries do not wrap, their starts straight from the table, which holds
// each start's two 16-bit entries side by side. At 8 pixels a segment, one at a time this
// was a sixth of the filtered frame's instructions.
int32_t ChooseSegments(const int32_t* endU, const int32_t* endV, int32_t u, int32_t v,
                       int32_t count, int shift, int32_t jitter)
{
    const __m128i by = _mm_cvtsi32_si128(shift);
    // |d| <= limit is (uint32)(d + limit) <= 2 limit, compared signed with the sign bits
    // flipped; -2147483648 lies outside.
    const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(FilterStepLimit + 0x80000000u));
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>((2 * FilterStepLimit) ^ 0x80000000u));
    __m128i lastU = _mm_cvtsi32_si128(u);
    __m128i lastV = _mm_cvtsi32_si128(v);
    int32_t s = 0;
    for (; s + 4 <= count; s += 4) {
        const __m128i eu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(endU + s));
        const __m128i ev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(endV + s));
        // Each segment's start is the end before it.
        const __m128i du =
            _mm_sra_epi32(_mm_sub_epi32(eu, _mm_or_si128(_mm_slli_si128(eu, 4), lastU)), by);
        const __m128i dv =
            _mm_sra_epi32(_mm_sub_epi32(ev, _mm_or_si128(_mm_slli_si128(ev, 4), lastV)), by);
        lastU = _mm_srli_si128(eu, 12);
        lastV = _mm_srli_si128(ev, 12);
        const __m128i plain = _mm_and_si128(_mm_cmpgt_epi32(_mm_add_epi32(du, bias), top),
                                            _mm_cmpgt_epi32(_mm_add_epi32(dv, bias), top));
        const int plainLanes = _mm_movemask_ps(_mm_castsi128_ps(plain));
        if (plainLanes == 0 && static_cast<uint32_t>(jitter) <= JitterEntries - 8u) {
            const __m128i entries =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(JitterTable + jitter));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(RunStarts + s),
                             _mm_unpacklo_epi32(entries, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(RunStarts + s + 2),
                             _mm_unpackhi_epi32(entries, _mm_setzero_si128()));
            jitter = (jitter + 8) & (JitterEntries - 1);
            continue;
        }
        for (int k = 0; k < 4; k++)
            RunStarts[s + k] = (plainLanes & (1 << k)) ? FilteredRunPlain : NextRunStarts(jitter);
    }
    for (; s < count; s++) {
        const int32_t su = s > 0 ? endU[s - 1] : u;
        const int32_t sv = s > 0 ? endV[s - 1] : v;
        const int32_t du = WrapSub(endU[s], su) >> shift;
        const int32_t dv = WrapSub(endV[s], sv) >> shift;
        RunStarts[s] = FilteredSteps(du, dv) ? NextRunStarts(jitter) : FilteredRunPlain;
    }
    return jitter;
}

} // namespace

void DrawRunSegments(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                     const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    const FilteredRunMapper run = RenderPaths.filteredRun;
    if (!Filtering || !run) {
        MapRunSegments<DrawSpan>(destination, texture, u, v, endU, endV, pixels, shift);
        return;
    }
    // A view drawn in bands records its filtered segments and draws the others, DrawSpan's
    // choice for each segment made here, without a call per segment through it.
    if (const SpanMapper record = FilteredSpanSink) {
        const SpanMapper plain = RenderPaths.plain;
        const int32_t step = 1 << shift;
        for (int32_t s = 0, remaining = pixels; remaining > 0; s++) {
            // Arithmetic shift: rounds toward minus infinity, so -1 stays -1.
            const int32_t du = WrapSub(endU[s], u) >> shift;
            const int32_t dv = WrapSub(endV[s], v) >> shift;
            const int32_t n = remaining < step ? remaining : step;
            if (FilteredSteps(du, dv))
                record(destination, texture, u, v, du, dv, n);
            else
                plain(destination, texture, u, v, du, dv, n);
            destination += n;
            remaining -= n;
            u = endU[s];
            v = endV[s];
        }
        return;
    }
    // DrawSpan's choice and jitter reads for every segment, in the same order, then the
    // segments in one call.
    const int32_t step = 1 << shift;
    int32_t first = 0;
    while (pixels > 0) {
        const int32_t left = (pixels + step - 1) >> shift;
        const int32_t segments = left < RunChunkSegments ? left : RunChunkSegments;
        const int32_t chunkPixels = segments == left ? pixels : segments << shift;
        // The global read and written once per chunk: it may alias the run's end coordinates.
        const int32_t jitter =
            ChooseSegments(endU + first, endV + first, u, v, segments, shift, JitterIndex);
        const int32_t su = endU[first + segments - 1];
        const int32_t sv = endV[first + segments - 1];
        JitterIndex = jitter;
        run(destination, texture, u, v, endU + first, endV + first, chunkPixels, shift, RunStarts);
        destination += chunkPixels;
        pixels -= chunkPixels;
        u = su;
        v = sv;
        first += segments;
    }
}
