// The 3D view drawn by a pool of threads, one horizontal band of rows each. Every thread walks
// the whole portal tree with its own work areas, so all of them meet the same polygons in the
// same order and the sector budget counts the same sectors, and maps only its own rows. The
// filtered mapper carries state in draw order: the jitter sequence restarts at every sector
// and moves on with every filtered run, and the triangle rules' accumulators run on through
// the whole frame. So the bands first record their filtered runs, the jitter entries are then
// handed out in the one-thread order, the bands map the runs and set their triangle-rule
// pixels aside, and the calling thread chooses those pixels in draw order as the chunks
// holding them are mapped.
#include "render/bands.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "common/arith.h"
#include "common/options.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "span/span.h"
#include "world/view.h"

#include <immintrin.h>

thread_local constinit int32_t BandTop = 0;
thread_local constinit int32_t BandBottom = INT32_MAX;
thread_local constinit uint32_t BandPolygon = 0;
thread_local constinit uint32_t BandEpoch = 0;
thread_local constinit uint8_t* BandCoverage = nullptr;
thread_local constinit int BandOverlap = 0;
uint32_t BandFallbacks = 0;
uint32_t BandedFrames = 0;

namespace
{

// A filtered run as DrawSpan received it.
struct FilteredRun {
    const uint8_t* texture;
    uint8_t* destination;
    int32_t u, v, du, dv; // 16.16
    int32_t count;
    // The band's recorded pixels before this run, wrapping: a stretch of runs' pixels is
    // the difference of two, so the hand-out reads two runs per chunk, not every run.
    uint32_t pixelsBefore;
};

// The filtered runs of one polygon that fell in one band.
struct Piece {
    uint32_t polygon; // BandPolygon while its rows were walked
    uint32_t epoch;   // BandEpoch then: the jitter sequence it continues
    uint32_t firstRun, endRun;
};

struct Band {
    int32_t top, bottom; // rows, inclusive; top > bottom when the view has fewer rows than bands
    int64_t drawNs;      // how long its walk took this frame
    // A worker's own clip levels, edge table and wall slots, sized for the largest mode;
    // null for the calling thread's band, which draws with the program's.
    uint8_t* levels;
    int32_t* edges;
    int32_t* slots;
    FilteredRun* runs;
    uint32_t runCount, runCapacity;
    uint32_t runPixels; // pixels of the runs recorded so far, wrapping
    Piece* pieces;
    uint32_t pieceCount, pieceCapacity;
    int full;            // 1 when an area filled this frame: the frame is drawn again
    uint64_t spanPixels; // SpanPixels this band added this frame
    uint64_t work;       // FrameWork after its traversal: its pixels and the tree's lines, rows
};

// A stretch of at most ChunkRuns runs of one piece, in draw order: the unit the threads share
// out when mapping, whichever band recorded it, so a band full of near floor does not keep
// the others waiting.
struct Chunk {
    uint32_t band; // whose runs
    uint32_t firstRun, endRun;
    int32_t jitter;      // JitterIndex at its first run in the one-thread frame
    uint32_t firstPixel; // its stretch of SetAside: one record for each pixel of its runs
    uint32_t endPixel;   // past the triangle pixels it set aside there
    uint16_t accU, accV; // DitherAccU and DitherAccV after its last run
};
constexpr uint32_t ChunkRuns = 64;

// What the calling thread tells the workers for a frame, written before the gate opens.
enum StepKind { StepDraw, StepMap, StepQuit };
struct FrameJobRecord {
    int kind;       // StepKind: the bands drawn, the chunks mapped, or the workers end
    int filtered;   // Filtering for this frame: runs recorded, mapped after the hand-out
    int drawnAgain; // an area filled: the frame is drawn again by one thread
};

int Threads = 1;
Band* Bands = nullptr;  // Threads entries while workers run
Chunk* Order = nullptr; // every band's runs in draw order
uint32_t OrderCapacity = 0;
uint32_t OrderCount = 0;
// The chunks of Order by the band that recorded them, each band's in draw order: a thread
// maps its own band's first, whose rows it drew and whose lines its cache holds, and then
// helps with the others'.
uint32_t* ByBand = nullptr; // OrderCapacity entries
// 1 once chunk k of Order is mapped this frame (its triangle-rule pixels set aside and its
// stretch's end known); cleared when the chunks are handed out.
std::atomic<uint8_t>* ChunkMapped = nullptr;
struct alignas(64) BandQueue {
    std::atomic<uint32_t> next; // position in ByBand
    uint32_t end;
};
BandQueue Queues[MaxDrawThreads];
// The triangle-rule pixels set aside, 16 bytes each, one for every pixel of the largest view:
// valid maps draw each pixel once. Each chunk writes a stretch reserved for it in draw order.
TrianglePixelRecord* SetAside = nullptr;
uint32_t SetAsideCapacity = 0;
thread_local constinit TrianglePixelRecord* SetAsideNext = nullptr;
uint8_t* Coverage = nullptr;    // BandCoverage of a filtered frame: one byte per pixel
std::thread* Workers = nullptr; // Threads - 1
FrameJobRecord FrameJob = {};

// The calling thread starts each step of a frame by moving Step on and then waits for Pending
// to fall to 0; a worker waits for Step to move, does the step and counts itself done. Both
// sides spin a little before sleeping, since within a frame the other is seldom far behind,
// and a pool waiting between paced frames costs no processor time.
std::atomic<uint32_t> Step{0};
std::atomic<uint32_t> Pending{0}; // workers still on the current step

// Pause instructions spun before sleeping: some tens of microseconds.
constexpr int WaitSpins = 2000;

// Until `value` no longer holds `old`.
void WaitWhile(const std::atomic<uint32_t>& value, uint32_t old)
{
    for (int spin = 0; spin < WaitSpins; spin++) {
        if (value.load(std::memory_order_acquire) != old)
            return;
        _mm_pause();
    }
    while (value.load(std::memory_order_acquire) == old)
        value.wait(old, std::memory_order_acquire);
}

// On the calling thread: the workers set off on the step FrameJob now names.
void StartStep()
{
    Pending.store(static_cast<uint32_t>(Threads - 1), std::memory_order_relaxed);
    Step.fetch_add(1, std::memory_order_release);
    Step.notify_all();
}

// On the calling thread, after its own share of the step.
void WaitForWorkers()
{
    for (uint32_t left; (left = Pending.load(std::memory_order_acquire)) != 0;)
        WaitWhile(Pending, left);
}

// What each row of the view cost to draw in the frames before, in ns, for the split of a plain
// view: bands of equal rows take unequal times (a band of near floor maps faster than one of
// walls), and the calling thread waits for the slowest, so the rows are shared out by their
// cost. Any split draws the same picture. WorkRows entries; RowCostRows is the view height
// they were measured at (0: none yet).
float* RowCost = nullptr;
int32_t RowCostRows = 0;

// The largest mode enabled when the pool was made, which the workers' areas are sized for.
int32_t WorkRows = MaxScreenHeight;
int32_t WorkWidth = MaxScreenWidth;

thread_local constinit Band* OwnBand = nullptr;

// Pieces a band may record per frame: far more polygons than valid maps show in a view.
constexpr uint32_t PiecesPerBand = 16384;

void RecordRun(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
               int32_t dv, int32_t count)
{
    Band& b = *OwnBand;
    if (b.pieceCount == 0 || b.pieces[b.pieceCount - 1].polygon != BandPolygon) {
        if (b.pieceCount == b.pieceCapacity) {
            b.full = 1;
            return;
        }
        b.pieces[b.pieceCount++] = Piece{BandPolygon, BandEpoch, b.runCount, b.runCount};
    }
    if (b.runCount == b.runCapacity) {
        b.full = 1;
        return;
    }
    b.runs[b.runCount++] = FilteredRun{texture, destination, u, v, du, dv, count, b.runPixels};
    b.runPixels += static_cast<uint32_t>(count);
    b.pieces[b.pieceCount - 1].endRun = b.runCount;
}

void RecordTrianglePixel(uint8_t* destination, uint32_t texels, uint32_t code, uint32_t fu,
                         uint32_t fv)
{
    // The chunk's reserved stretch holds one record per pixel of its runs. The block's extra
    // row keeps B and D of any texel inside it.
    *SetAsideNext++ = TrianglePixelRecord{
        static_cast<uint32_t>(destination - Screen),
        {static_cast<uint8_t>(texels), static_cast<uint8_t>(texels >> 8),
         static_cast<uint8_t>(texels >> 16), static_cast<uint8_t>(texels >> 24)},
        static_cast<uint16_t>(fu),
        static_cast<uint16_t>(fv),
        static_cast<uint8_t>(code)};
}

// The first step of a frame on every thread: the whole traversal, drawing this band's rows,
// with the filtered runs recorded when filtering is on.
void DrawBand(int index, int filtered)
{
    const auto start = std::chrono::steady_clock::now();
    Band& b = Bands[index];
    OwnBand = &b;
    b.runCount = b.pieceCount = 0;
    b.runPixels = 0;
    b.full = 0;
    const uint64_t pixelsBefore = SpanPixels;
    // A worker's root level follows the view as the calling thread's follows mode switches.
    if (b.levels)
        ResetBoundaries();
    BandTop = b.top;
    BandBottom = b.bottom;
    BandPolygon = 0;
    BandEpoch = 0;
    FilteredSpanSink = filtered ? RecordRun : nullptr;
    if (filtered && b.top <= b.bottom) {
        // Only this band's rows: its runs never leave them.
        const size_t width = static_cast<size_t>(Viewport.width);
        std::memset(Coverage + static_cast<size_t>(b.top) * width, 0,
                    static_cast<size_t>(b.bottom - b.top + 1) * width);
        BandCoverage = Coverage;
    }
    BandOverlap = 0;
    DrawSector(ViewState.sector);
    BandCoverage = nullptr;
    if (BandOverlap)
        b.full = 1;
    FilteredSpanSink = nullptr;
    BandTop = 0;
    BandBottom = INT32_MAX;
    b.spanPixels = SpanPixels - pixelsBefore;
    b.work = FrameWork();
    b.drawNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
}

// The segment length, as a shift, of which a recorded run is a whole wall segment: 3, 4 or
// 5 for 8, 16 or 32 pixels, else 0.
int SegmentShift(int32_t count)
{
    return count == 8 ? 3 : count == 16 ? 4 : count == 32 ? 5 : 0;
}

// 1 when segment end (eu, ev) gives the run's steps as the run mapper forms them from its
// segment ends: the wrapping difference over the segment, shifted arithmetically.
int EndGivesSteps(const FilteredRun& run, int32_t eu, int32_t ev, int shift)
{
    return (WrapSub(eu, run.u) >> shift) == run.du && (WrapSub(ev, run.v) >> shift) == run.dv;
}

// The recorded runs from `first` on that are the segments of one wall run, at most `limit`:
// the same texture, each whole segment followed straight on by the next, whose start is an
// end that gives its steps, and the last one's end a full segment on. Every segment is then
// mapped by the run mapper exactly as the span mapper maps it alone, so this only decides
// how many go in one call. Returns how many (1 when the first stands alone) and fills the
// segment ends.
uint32_t WallSegments(const FilteredRun* runs, uint32_t first, uint32_t limit, int shift,
                      int32_t* endU, int32_t* endV)
{
    const int32_t step = 1 << shift;
    uint32_t n = 0;
    for (;;) {
        const FilteredRun& run = runs[first + n];
        if (n + 1 < limit && run.count == step) {
            const FilteredRun& next = runs[first + n + 1];
            if (next.texture == run.texture && next.destination == run.destination + step &&
                next.count <= step && EndGivesSteps(run, next.u, next.v, shift)) {
                endU[n] = next.u;
                endV[n] = next.v;
                n++;
                continue;
            }
        }
        // The last segment: an end one segment on, where that end gives its steps.
        const int32_t eu = static_cast<int32_t>(static_cast<uint32_t>(run.u) +
                                                (static_cast<uint32_t>(run.du) << shift));
        const int32_t ev = static_cast<int32_t>(static_cast<uint32_t>(run.v) +
                                                (static_cast<uint32_t>(run.dv) << shift));
        if (!EndGivesSteps(run, eu, ev, shift))
            return n > 0 ? n : 1;
        endU[n] = eu;
        endV[n] = ev;
        return n + 1;
    }
}

// What a thread maps chunks with: the filtered forms, and room for a chunk's segment ends and
// accumulator starts.
struct ChunkMapper {
    SpanMapper map;
    FilteredRunMapper mapRun;
    int32_t endU[ChunkRuns], endV[ChunkRuns];
    uint64_t starts[ChunkRuns];
};

// The next chunk for thread `index` to map: its own band's first, then each other band's in
// turn from where it stands (turn counts the queues found empty); OrderCount when none is
// left.
uint32_t TakeChunk(int index, int& turn)
{
    while (turn < Threads) {
        BandQueue& q = Queues[(index + turn) % Threads];
        // Read before the add, so a drained queue is not pushed on by every thread.
        const uint32_t at = q.next.load(std::memory_order_relaxed) < q.end
                                ? q.next.fetch_add(1, std::memory_order_relaxed)
                                : q.end;
        if (at < q.end)
            return ByBand[at];
        turn++;
    }
    return OrderCount;
}

// Chunk k's runs mapped from the jitter entry handed out, each as the one thread maps it,
// its triangle-rule pixels set aside in its stretch; then marked mapped. The runs were
// recorded segment by segment; the segments of one wall run go to the run mapper together,
// as the one thread sends them, which keeps the mapper's constants across them and looks up
// the texture's cell words once.
void MapChunk(uint32_t k, ChunkMapper& m)
{
    Chunk& c = Order[k];
    const FilteredRun* runs = Bands[c.band].runs;
    SetAsideNext = SetAside + c.firstPixel;
    JitterIndex = c.jitter;
    for (uint32_t r = c.firstRun; r < c.endRun;) {
        const FilteredRun& run = runs[r];
        const int shift = m.mapRun ? SegmentShift(run.count) : 0;
        const uint32_t n = shift ? WallSegments(runs, r, c.endRun - r, shift, m.endU, m.endV) : 1;
        if (n == 1) {
            // As DrawSpan starts every filtered run.
            const uint32_t starts = NextRunStarts(JitterIndex);
            DitherAccU = static_cast<uint16_t>(starts);
            DitherAccV = static_cast<uint16_t>(starts >> 16);
            m.map(run.destination, run.texture, run.u, run.v, run.du, run.dv, run.count);
            r += 1;
            continue;
        }
        int32_t pixels = 0;
        for (uint32_t s = 0; s < n; s++) {
            m.starts[s] = NextRunStarts(JitterIndex);
            pixels += runs[r + s].count;
        }
        m.mapRun(run.destination, run.texture, run.u, run.v, m.endU, m.endV, pixels, shift,
                 m.starts);
        r += n;
    }
    c.endPixel = static_cast<uint32_t>(SetAsideNext - SetAside);
    c.accU = DitherAccU;
    c.accV = DitherAccV;
    ChunkMapped[k].store(1, std::memory_order_release);
}

// The third step on a worker: chunks taken in turn and mapped until none is left. Every fast
// form hands its triangle-rule pixels to the sink.
void MapChunks(int index)
{
    TrianglePixelSink = RecordTrianglePixel;
    ChunkMapper m = {RenderPaths.filtered, RenderPaths.filteredRun, {}, {}, {}};
    int turn = 0;
    for (uint32_t k; (k = TakeChunk(index, turn)) < OrderCount;)
        MapChunk(k, m);
    TrianglePixelSink = nullptr;
}

// The triangle-rule pixels of the chunks in draw order, fed chunk by chunk: whole eights
// straight from a chunk's stretch, the few left over carried on to the next, so that nearly
// all go through the passes of eight.
struct TriangleFeed {
    TrianglePixelRecord carry[8];
    uint32_t count;
};

void FeedTrianglePixels(TriangleFeed& f, const TrianglePixelRecord* p, uint32_t n)
{
    if (f.count) {
        const uint32_t take = 8 - f.count < n ? 8 - f.count : n;
        std::memcpy(f.carry + f.count, p, take * sizeof *p);
        f.count += take;
        p += take;
        n -= take;
        if (f.count < 8)
            return;
        DrawTrianglePixels(Screen, f.carry, 8);
        f.count = 0;
    }
    const uint32_t whole = n & ~7u;
    if (whole)
        DrawTrianglePixels(Screen, p, whole);
    std::memcpy(f.carry, p + whole, (n - whole) * sizeof *p);
    f.count = n - whole;
}

// The third and fourth steps on the calling thread: it maps chunks like a worker, and between
// them chooses the triangle-rule pixels of every chunk mapped so far in draw order, stepping
// CornerAcc and PairAcc as the one thread does (no mapper touches them while the sink is
// set); once no chunk is left to map it chooses the rest as their chunks are done. So the
// choice, which only this thread can make, runs while the others still map.
void MapChunksChoosingTriangles()
{
    TrianglePixelSink = RecordTrianglePixel;
    ChunkMapper m = {RenderPaths.filtered, RenderPaths.filteredRun, {}, {}, {}};
    TriangleFeed feed;
    feed.count = 0;
    uint32_t chosen = 0; // chunks whose triangle-rule pixels are chosen
    const auto chooseMapped = [&feed, &chosen] {
        for (; chosen < OrderCount && ChunkMapped[chosen].load(std::memory_order_acquire);
             chosen++) {
            const Chunk& c = Order[chosen];
            FeedTrianglePixels(feed, SetAside + c.firstPixel, c.endPixel - c.firstPixel);
        }
    };
    int turn = 0;
    for (uint32_t k; (k = TakeChunk(0, turn)) < OrderCount;) {
        chooseMapped();
        MapChunk(k, m);
    }
    TrianglePixelSink = nullptr;
    for (chooseMapped(); chosen < OrderCount; chooseMapped())
        _mm_pause();
    DrawTrianglePixels(Screen, feed.carry, feed.count);
}

void WorkerMain(int index, uint32_t step)
{
    Band& b = Bands[index];
    PlaceBoundaryLevels(b.levels, WorkRows);
    EdgeTable = EdgeTableRecord{b.edges, b.edges + WorkRows};
    EdgeTableRows = WorkRows;
    UseWallSlots(b.slots, WorkWidth);
    for (;;) {
        WaitWhile(Step, step);
        // The calling thread moves Step on once per step, and only after every worker has
        // finished the one before.
        step += 1;
        const int kind = FrameJob.kind;
        if (kind == StepQuit)
            break;
        if (kind == StepDraw)
            DrawBand(index, FrameJob.filtered);
        else
            MapChunks(index);
        if (Pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Pending.notify_one();
    }
    Boundaries = nullptr;
}

int AnyBandFull()
{
    for (int i = 0; i < Threads; i++)
        if (Bands[i].full)
            return 1;
    return 0;
}

// The second step, on the calling thread: every band's pieces merged into draw order (by
// polygon, and within one polygon band by band, top first, as its rows are walked) and cut
// into chunks, each given the jitter entry the one thread reaches at its first run. Returns
// the final JitterIndex of the one-thread frame.
int32_t HandOutJitter(int* full)
{
    uint32_t reserved = 0;
    uint32_t cursor[MaxDrawThreads] = {};
    uint32_t n = 0;
    uint32_t epoch = 0;
    int haveEpoch = 0;
    int32_t jitter = 0;
    for (;;) {
        int best = -1;
        uint32_t bestPolygon = 0;
        for (int i = 0; i < Threads; i++)
            if (cursor[i] < Bands[i].pieceCount) {
                const uint32_t polygon = Bands[i].pieces[cursor[i]].polygon;
                if (best < 0 || polygon < bestPolygon) {
                    best = i;
                    bestPolygon = polygon;
                }
            }
        if (best < 0)
            break;
        const uint32_t index = cursor[best]++;
        Piece& piece = Bands[best].pieces[index];
        if (!haveEpoch || piece.epoch != epoch) {
            epoch = piece.epoch;
            haveEpoch = 1;
            jitter = 0;
        }
        for (uint32_t r = piece.firstRun; r < piece.endRun; r += ChunkRuns) {
            const uint32_t end = piece.endRun - r > ChunkRuns ? r + ChunkRuns : piece.endRun;
            const FilteredRun* runs = Bands[best].runs;
            const uint32_t pixels = runs[end - 1].pixelsBefore +
                                    static_cast<uint32_t>(runs[end - 1].count) -
                                    runs[r].pixelsBefore;
            if (pixels > SetAsideCapacity - reserved) {
                *full = 1;
                return 0;
            }
            Order[n++] =
                Chunk{static_cast<uint32_t>(best), r, end, jitter, reserved, reserved, 0, 0};
            reserved += pixels;
            // Two entries per run, wrapping as DrawSpan wraps them.
            jitter = static_cast<int32_t>((static_cast<uint32_t>(jitter) + 2u * (end - r)) &
                                          (JitterEntries - 1));
        }
    }
    OrderCount = n;
    // The chunks by band (a counting sort), each band's queue in draw order.
    uint32_t counts[MaxDrawThreads] = {};
    for (uint32_t k = 0; k < n; k++)
        counts[Order[k].band]++;
    uint32_t at = 0;
    for (int i = 0; i < Threads; i++) {
        const uint32_t begin = at;
        at += counts[i];
        Queues[i].next.store(begin, std::memory_order_relaxed);
        Queues[i].end = at;
        counts[i] = begin;
    }
    for (uint32_t k = 0; k < n; k++) {
        ByBand[counts[Order[k].band]++] = k;
        ChunkMapped[k].store(0, std::memory_order_relaxed);
    }
    // A sector entered after the last filtered run restarted the sequence at 0.
    return haveEpoch && epoch == BandEpoch ? jitter : 0;
}

// The bands of a frame: equal rows for a filtered view (whose record areas are sized for an
// equal band), else rows of equal cost by RowCost once it has been measured at this height.
void SplitBands(int filtered)
{
    const int32_t rows = Viewport.viewHeight > 0 ? Viewport.viewHeight : 0;
    if (filtered || RowCostRows != rows || rows == 0) {
        for (int i = 0; i < Threads; i++) {
            Bands[i].top = static_cast<int32_t>(static_cast<int64_t>(rows) * i / Threads);
            Bands[i].bottom =
                static_cast<int32_t>(static_cast<int64_t>(rows) * (i + 1) / Threads) - 1;
        }
        return;
    }
    double total = 0;
    for (int32_t r = 0; r < rows; r++)
        total += RowCost[r];
    // Band i ends at the row where the cost so far first reaches (i + 1) / Threads of it.
    double sum = 0;
    int32_t row = 0;
    for (int i = 0; i < Threads; i++) {
        Bands[i].top = row;
        const double end = total * (i + 1) / Threads;
        while (row < rows && (i == Threads - 1 || sum + RowCost[row] * 0.5 < end))
            sum += RowCost[row++];
        Bands[i].bottom = row - 1;
    }
}

// After a plain view's walk: each band's time spread over its rows, folded into RowCost with
// the frames before so that one slow frame does not swing the split.
void MeasureRowCost()
{
    const int32_t rows = Viewport.viewHeight > 0 ? Viewport.viewHeight : 0;
    if (rows == 0 || rows > WorkRows)
        return;
    const int fresh = RowCostRows != rows;
    for (int i = 0; i < Threads; i++) {
        const Band& b = Bands[i];
        if (b.top > b.bottom)
            continue;
        const float perRow =
            static_cast<float>(b.drawNs) / static_cast<float>(b.bottom - b.top + 1);
        for (int32_t r = b.top; r <= b.bottom; r++)
            RowCost[r] = fresh ? perRow : 0.75f * RowCost[r] + 0.25f * perRow;
    }
    RowCostRows = rows;
}

void FreeBands()
{
    if (Bands)
        for (int i = 0; i < Threads; i++) {
            delete[] Bands[i].levels;
            delete[] Bands[i].edges;
            delete[] Bands[i].slots;
            delete[] Bands[i].runs;
            delete[] Bands[i].pieces;
        }
    delete[] Bands;
    Bands = nullptr;
    delete[] Order;
    Order = nullptr;
    delete[] ByBand;
    ByBand = nullptr;
    delete[] ChunkMapped;
    ChunkMapped = nullptr;
    delete[] SetAside;
    SetAside = nullptr;
    delete[] Coverage;
    Coverage = nullptr;
    delete[] RowCost;
    RowCost = nullptr;
    RowCostRows = 0;
    SetAsideCapacity = 0;
    OrderCapacity = 0;
}

// Every band's areas, sized for a band of the largest view. 0 when one could not be had.
int AllocBands(int threads)
{
    Bands = new (std::nothrow) Band[threads]();
    if (!Bands)
        return 0;
    WorkRows = LargestModeHeight() > MaxScreenHeight ? LargestModeHeight() : MaxScreenHeight;
    WorkWidth = LargestModeWidth() > MaxScreenWidth ? LargestModeWidth() : MaxScreenWidth;
    const uint32_t rows = static_cast<uint32_t>((WorkRows + threads - 1) / threads);
    const uint32_t pixels = rows * static_cast<uint32_t>(WorkWidth);
    // A filtered run is magnified texture, rarely under a few pixels long, and valid maps draw
    // each pixel once: runs for a quarter of the band's pixels. A view beyond that is drawn
    // again by one thread.
    for (int i = 0; i < threads; i++) {
        Band& b = Bands[i];
        b.runCapacity = pixels / 4;
        b.pieceCapacity = PiecesPerBand;
        b.runs = new (std::nothrow) FilteredRun[b.runCapacity];
        b.pieces = new (std::nothrow) Piece[b.pieceCapacity];
        if (i > 0)
            if (i > 0) {
                b.levels = new (std::nothrow) uint8_t[BoundaryBlockBytes(WorkRows)];
                b.edges = new (std::nothrow) int32_t[2 * static_cast<size_t>(WorkRows)];
                b.slots = new (std::nothrow) int32_t[WallSlotValues(WorkWidth)];
            }
        if (!b.runs || !b.pieces || (i > 0 && (!b.levels || !b.edges || !b.slots)))
            return 0;
    }
    // Each piece makes one chunk more than its whole stretches of ChunkRuns runs.
    for (int i = 0; i < threads; i++)
        OrderCapacity += Bands[i].pieceCapacity + Bands[i].runCapacity / ChunkRuns;
    Order = new (std::nothrow) Chunk[OrderCapacity];
    ByBand = new (std::nothrow) uint32_t[OrderCapacity];
    ChunkMapped = new (std::nothrow) std::atomic<uint8_t>[OrderCapacity];
    SetAsideCapacity = static_cast<uint32_t>(WorkWidth) * static_cast<uint32_t>(WorkRows);
    SetAside = new (std::nothrow) TrianglePixelRecord[SetAsideCapacity];
    Coverage = new (std::nothrow) uint8_t[SetAsideCapacity];
    RowCost = new (std::nothrow) float[static_cast<size_t>(WorkRows)];
    RowCostRows = 0;
    return Order && ByBand && ChunkMapped && SetAside && Coverage && RowCost;
}

} // namespace

int DefaultDrawThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        return 1;
    return cores > 8 ? 8 : static_cast<int>(cores);
}

int StartDrawThreads(int threads)
{
    StopDrawThreads();
    if (threads <= 1)
        return 1;
    if (threads > MaxDrawThreads)
        threads = MaxDrawThreads;
    Threads = threads;
    if (!AllocBands(threads)) {
        FreeBands();
        Threads = 1;
        return 0;
    }
    Workers = new (std::nothrow) std::thread[threads - 1];
    int made = 0;
    if (Workers) {
        // std::thread reports a thread it cannot make by throwing; that is turned into a
        // pool of the threads made so far being ended, and a 0.
        try {
            for (; made < threads - 1; made++)
                Workers[made] =
                    std::thread(WorkerMain, made + 1, Step.load(std::memory_order_relaxed));
        } catch (...) {
        }
    }
    if (made < threads - 1) {
        FrameJob.kind = StepQuit;
        StartStep();
        for (int i = 0; i < made; i++)
            Workers[i].join();
        delete[] Workers;
        Workers = nullptr;
        FreeBands();
        Threads = 1;
        return 0;
    }
    return 1;
}

void StopDrawThreads()
{
    if (Workers) {
        FrameJob.kind = StepQuit;
        StartStep();
        for (int i = 0; i < Threads - 1; i++)
            Workers[i].join();
        delete[] Workers;
        Workers = nullptr;
    }
    FreeBands();
    Threads = 1;
}

int DrawThreadCount()
{
    return Threads;
}

namespace
{
int64_t BandingPixels = 0;
} // namespace

void SetBandingPixels(int64_t pixels)
{
    BandingPixels = pixels;
}

void DrawView()
{
    // A mode larger than the workers' areas (made before it was enabled) is drawn by one.
    if (Threads == 1 || !FastPathsChosen() || Viewport.width > WorkWidth ||
        Viewport.viewHeight > WorkRows ||
        static_cast<int64_t>(Viewport.width) * Viewport.viewHeight < BandingPixels) {
        DrawSector(ViewState.sector);
        return;
    }
    BandedFrames += 1;
    const uint32_t sectorsBefore = SectorsVisited;
    const uint64_t pixelsBefore = SpanPixels;
    SplitBands(Filtering ? 1 : 0);
    FrameJob.kind = StepDraw;
    FrameJob.filtered = Filtering ? 1 : 0;
    FrameJob.drawnAgain = 0;
    StartStep();
    DrawBand(0, FrameJob.filtered);
    WaitForWorkers();
    if (!FrameJob.filtered)
        MeasureRowCost();
    // The one thread's work: every band's pixels, and the lines and clip rows that each band
    // charged alike. At the budget the one thread would have stopped somewhere, and a band
    // only where its own share reached it: such a frame is drawn again.
    uint64_t work = Bands[0].work - Bands[0].spanPixels;
    for (int i = 0; i < Threads; i++)
        work += Bands[i].spanPixels;
    const int overBudget = work >= WorkBudget();
    if (overBudget)
        FrameJob.drawnAgain = 1;
    for (int i = 1; i < Threads; i++)
        SpanPixels += Bands[i].spanPixels;
    if (FrameJob.filtered && !FrameJob.drawnAgain) {
        int32_t finalJitter = 0;
        OrderCount = 0;
        if (AnyBandFull())
            FrameJob.drawnAgain = 1;
        else
            finalJitter = HandOutJitter(&FrameJob.drawnAgain);
        if (!FrameJob.drawnAgain) {
            FrameJob.kind = StepMap;
            StartStep();
            MapChunksChoosingTriangles();
            WaitForWorkers();
        }
        if (!FrameJob.drawnAgain && AnyBandFull())
            FrameJob.drawnAgain = 1;
        if (!FrameJob.drawnAgain) {
            // The accumulators as the one thread leaves them: the last filtered run's.
            JitterIndex = finalJitter;
            if (OrderCount > 0) {
                DitherAccU = Order[OrderCount - 1].accU;
                DitherAccV = Order[OrderCount - 1].accV;
            }
        }
    }
    if (FrameJob.drawnAgain) {
        // Every pixel the bands drew is drawn again, and the triangle rules' accumulators
        // were not stepped yet, so this frame is the one thread's in every byte.
        SectorsVisited = sectorsBefore;
        SpanPixels = pixelsBefore;
        BandFallbacks += 1;
        // Past the budget the one thread draws less than the bands did: the view goes back to
        // colour 0, as DrawFrame leaves it before the view is drawn.
        if (overBudget)
            std::memset(Screen, 0,
                        static_cast<size_t>(Viewport.width) *
                            static_cast<size_t>(Viewport.viewHeight));
        DrawSector(ViewState.sector);
    }
}
