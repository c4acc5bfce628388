// The 3D view drawn by a pool of threads, one horizontal band of rows each. Every thread walks
// the whole portal tree with its own work areas, so all of them meet the same polygons in the
// same order and the sector budget counts the same sectors, and maps only its own rows. The
// filtered mapper carries state in draw order: the jitter sequence restarts at every sector
// and moves on with every filtered run, and the triangle rules' accumulators run on through
// the whole frame. So the bands first record their filtered runs, the jitter entries are then
// handed out in the one-thread order, the bands map the runs and set their triangle-rule
// pixels aside, and those pixels are chosen at the end in one pass, in draw order.
#include "render/bands.h"

#include <barrier>
#include <climits>
#include <new>
#include <thread>

#include "common/options.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "span/span.h"
#include "world/view.h"

thread_local constinit int32_t BandTop = 0;
thread_local constinit int32_t BandBottom = INT32_MAX;
thread_local constinit uint32_t BandPolygon = 0;
thread_local constinit uint32_t BandEpoch = 0;
uint32_t BandFallbacks = 0;

namespace
{

// A filtered run as DrawSpan received it.
struct FilteredRun {
    const uint8_t* texture;
    uint8_t* destination;
    int32_t u, v, du, dv; // 16.16
    int32_t count;
};

// A triangle-rule pixel as the filtered mapper met it, in 16 bytes: a band may hold one for
// every pixel it draws.
struct TrianglePixel {
    uint32_t destination; // Screen offset
    uint32_t run;         // the band's run it lies in, whose texture holds the cell
    uint16_t cell;        // offset of texel T of the pixel's cell in that texture
    uint16_t fu, fv;      // fractions of u and v
    uint8_t code;         // 8..13
};

// The filtered runs of one polygon that fell in one band, and the triangle pixels they held.
struct Piece {
    uint32_t polygon; // BandPolygon while its rows were walked
    uint32_t epoch;   // BandEpoch then: the jitter sequence it continues
    uint32_t firstRun, endRun;
    uint32_t firstPixel, endPixel;
    int32_t jitter; // JitterIndex at its first run in the one-thread frame
};

struct Band {
    int32_t top, bottom;   // rows, inclusive; top > bottom when the view has fewer rows than bands
    BoundaryLevel* levels; // a worker's own clip levels; null for the calling thread's band
    FilteredRun* runs;
    uint32_t runCount, runCapacity;
    Piece* pieces;
    uint32_t pieceCount, pieceCapacity;
    TrianglePixel* pixels;
    uint32_t pixelCount, pixelCapacity;
    int full;            // 1 when an area filled this frame: the frame is drawn again
    uint64_t spanPixels; // SpanPixels this band added this frame
    uint16_t accU, accV; // DitherAccU and DitherAccV after its last filtered run
};

struct PieceRef {
    uint32_t band;
    uint32_t piece;
};

// What the calling thread tells the workers for a frame, written before the gate opens.
struct FrameJobRecord {
    int quit;       // the workers end
    int filtered;   // Filtering for this frame: runs recorded, mapped after the hand-out
    int drawnAgain; // an area filled: the bands stop and the frame is drawn by one thread
};

int Threads = 1;
Band* Bands = nullptr;          // Threads entries while workers run
PieceRef* Order = nullptr;      // every band's pieces in draw order
uint32_t OrderCapacity = 0;     // the sum of the bands' piece capacities
std::thread* Workers = nullptr; // Threads - 1
std::barrier<>* Gate = nullptr; // all threads meet here between the steps of a frame
FrameJobRecord FrameJob = {};

thread_local constinit Band* OwnBand = nullptr;
thread_local constinit uint32_t OwnRun = 0; // the run being mapped, while pixels are set aside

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
        b.pieces[b.pieceCount++] = Piece{BandPolygon, BandEpoch, b.runCount, b.runCount, 0, 0, 0};
    }
    if (b.runCount == b.runCapacity) {
        b.full = 1;
        return;
    }
    b.runs[b.runCount++] = FilteredRun{texture, destination, u, v, du, dv, count};
    b.pieces[b.pieceCount - 1].endRun = b.runCount;
}

void RecordTrianglePixel(uint8_t* destination, const uint8_t* cell, uint32_t code, uint32_t fu,
                         uint32_t fv)
{
    Band& b = *OwnBand;
    if (b.pixelCount == b.pixelCapacity) {
        b.full = 1;
        return;
    }
    b.pixels[b.pixelCount++] = TrianglePixel{static_cast<uint32_t>(destination - Screen),
                                             OwnRun,
                                             static_cast<uint16_t>(cell - b.runs[OwnRun].texture),
                                             static_cast<uint16_t>(fu),
                                             static_cast<uint16_t>(fv),
                                             static_cast<uint8_t>(code)};
}

// The first step of a frame on every thread: the whole traversal, drawing this band's rows,
// with the filtered runs recorded when filtering is on.
void DrawBand(int index, int filtered)
{
    Band& b = Bands[index];
    OwnBand = &b;
    b.runCount = b.pieceCount = b.pixelCount = 0;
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
    DrawSector(ViewState.sector);
    FilteredSpanSink = nullptr;
    BandTop = 0;
    BandBottom = INT32_MAX;
    b.spanPixels = SpanPixels - pixelsBefore;
}

// The third step: the band's filtered runs mapped from the jitter entries handed out, each
// through DrawSpan as the one thread maps it, the triangle-rule pixels set aside.
void MapBandRuns(int index)
{
    Band& b = Bands[index];
    TrianglePixelSink = RecordTrianglePixel;
    for (uint32_t p = 0; p < b.pieceCount; p++) {
        Piece& piece = b.pieces[p];
        piece.firstPixel = b.pixelCount;
        JitterIndex = piece.jitter;
        for (uint32_t r = piece.firstRun; r < piece.endRun; r++) {
            const FilteredRun& run = b.runs[r];
            OwnRun = r;
            DrawSpan(run.destination, run.texture, run.u, run.v, run.du, run.dv, run.count);
        }
        piece.endPixel = b.pixelCount;
    }
    TrianglePixelSink = nullptr;
    b.accU = DitherAccU;
    b.accV = DitherAccV;
}

void WorkerMain(int index)
{
    Boundaries = Bands[index].levels;
    for (;;) {
        Gate->arrive_and_wait();
        if (FrameJob.quit)
            break;
        // Read once here: the calling thread writes the next frame's job as soon as this
        // frame's last gate has opened, while this thread may still be on its way to it.
        const int filtered = FrameJob.filtered;
        DrawBand(index, filtered);
        Gate->arrive_and_wait();
        if (filtered) {
            Gate->arrive_and_wait();
            if (!FrameJob.drawnAgain)
                MapBandRuns(index);
            Gate->arrive_and_wait();
        }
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
// polygon, and within one polygon band by band, top first, as its rows are walked), each
// given the jitter entry the one thread reaches at its first run. Returns the final
// JitterIndex of the one-thread frame.
int32_t HandOutJitter(uint32_t* orderCount)
{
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
        piece.jitter = jitter;
        // Two entries per run, wrapping as DrawSpan wraps them.
        jitter = static_cast<int32_t>(
            (static_cast<uint32_t>(jitter) + 2u * (piece.endRun - piece.firstRun)) &
            (JitterEntries - 1));
        Order[n++] = PieceRef{static_cast<uint32_t>(best), index};
    }
    *orderCount = n;
    // A sector entered after the last filtered run restarted the sequence at 0.
    return haveEpoch && epoch == BandEpoch ? jitter : 0;
}

// The fourth step: the triangle-rule pixels chosen in draw order, stepping CornerAcc and
// PairAcc as the one thread does.
void DrawTrianglePixels(uint32_t orderCount)
{
    for (uint32_t k = 0; k < orderCount; k++) {
        const Band& b = Bands[Order[k].band];
        const Piece& piece = b.pieces[Order[k].piece];
        for (uint32_t i = piece.firstPixel; i < piece.endPixel; i++) {
            const TrianglePixel& t = b.pixels[i];
            DrawTrianglePixel(Screen + t.destination, b.runs[t.run].texture + t.cell, t.code, t.fu,
                              t.fv);
        }
    }
}

void SplitBands()
{
    const int32_t rows = Viewport.viewHeight > 0 ? Viewport.viewHeight : 0;
    for (int i = 0; i < Threads; i++) {
        Bands[i].top = static_cast<int32_t>(static_cast<int64_t>(rows) * i / Threads);
        Bands[i].bottom = static_cast<int32_t>(static_cast<int64_t>(rows) * (i + 1) / Threads) - 1;
    }
}

void FreeBands()
{
    if (Bands)
        for (int i = 0; i < Threads; i++) {
            delete[] Bands[i].levels;
            delete[] Bands[i].runs;
            delete[] Bands[i].pieces;
            delete[] Bands[i].pixels;
        }
    delete[] Bands;
    Bands = nullptr;
    delete[] Order;
    Order = nullptr;
    OrderCapacity = 0;
    delete Gate;
    Gate = nullptr;
}

// Every band's areas, sized for a band of the largest view. 0 when one could not be had.
int AllocBands(int threads)
{
    Bands = new (std::nothrow) Band[threads]();
    if (!Bands)
        return 0;
    const uint32_t rows = static_cast<uint32_t>((MaxScreenHeight + threads - 1) / threads);
    const uint32_t pixels = rows * static_cast<uint32_t>(MaxScreenWidth);
    // Valid maps draw each pixel once, so a band sets aside at most one triangle pixel for each
    // of its pixels; a filtered run is magnified texture, rarely under a few pixels long, so a
    // quarter of them in runs. A view beyond that is drawn again by one thread.
    for (int i = 0; i < threads; i++) {
        Band& b = Bands[i];
        b.runCapacity = pixels / 4;
        b.pixelCapacity = pixels;
        b.pieceCapacity = PiecesPerBand;
        b.runs = new (std::nothrow) FilteredRun[b.runCapacity];
        b.pixels = new (std::nothrow) TrianglePixel[b.pixelCapacity];
        b.pieces = new (std::nothrow) Piece[b.pieceCapacity];
        if (i > 0)
            b.levels = new (std::nothrow) BoundaryLevel[StackCapacity];
        if (!b.runs || !b.pixels || !b.pieces || (i > 0 && !b.levels))
            return 0;
    }
    OrderCapacity = PiecesPerBand * static_cast<uint32_t>(threads);
    Order = new (std::nothrow) PieceRef[OrderCapacity];
    return Order != nullptr;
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
    Gate = new (std::nothrow) std::barrier<>(threads);
    if (!Gate || !AllocBands(threads)) {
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
                Workers[made] = std::thread(WorkerMain, made + 1);
        } catch (...) {
        }
    }
    if (made < threads - 1) {
        // The gate counts every band's thread; the missing ones arrive in their place, so the
        // workers made pass it and see the quit.
        FrameJob.quit = 1;
        for (int missing = made; missing < threads - 1; missing++)
            Gate->arrive_and_drop();
        Gate->arrive_and_wait();
        for (int i = 0; i < made; i++)
            Workers[i].join();
        delete[] Workers;
        Workers = nullptr;
        FreeBands();
        FrameJob.quit = 0;
        Threads = 1;
        return 0;
    }
    return 1;
}

void StopDrawThreads()
{
    if (Workers) {
        FrameJob.quit = 1;
        Gate->arrive_and_wait();
        for (int i = 0; i < Threads - 1; i++)
            Workers[i].join();
        delete[] Workers;
        Workers = nullptr;
        FrameJob.quit = 0;
    }
    FreeBands();
    Threads = 1;
}

int DrawThreadCount()
{
    return Threads;
}

void DrawView()
{
    if (Threads == 1 || !FastPathsChosen()) {
        DrawSector(ViewState.sector);
        return;
    }
    const uint32_t sectorsBefore = SectorsVisited;
    const uint64_t pixelsBefore = SpanPixels;
    SplitBands();
    FrameJob.filtered = Filtering ? 1 : 0;
    FrameJob.drawnAgain = 0;
    Gate->arrive_and_wait();
    DrawBand(0, FrameJob.filtered);
    Gate->arrive_and_wait();
    for (int i = 1; i < Threads; i++)
        SpanPixels += Bands[i].spanPixels;
    if (FrameJob.filtered) {
        uint32_t orderCount = 0;
        int32_t finalJitter = 0;
        if (AnyBandFull())
            FrameJob.drawnAgain = 1;
        else
            finalJitter = HandOutJitter(&orderCount);
        Gate->arrive_and_wait();
        if (!FrameJob.drawnAgain)
            MapBandRuns(0);
        Gate->arrive_and_wait();
        if (!FrameJob.drawnAgain && AnyBandFull())
            FrameJob.drawnAgain = 1;
        if (!FrameJob.drawnAgain) {
            DrawTrianglePixels(orderCount);
            // The accumulators as the one thread leaves them: the last filtered run's.
            JitterIndex = finalJitter;
            if (orderCount > 0) {
                DitherAccU = Bands[Order[orderCount - 1].band].accU;
                DitherAccV = Bands[Order[orderCount - 1].band].accV;
            }
        }
    }
    if (FrameJob.drawnAgain) {
        // Every pixel the bands drew is drawn again, and the triangle rules' accumulators
        // were not stepped yet, so this frame is the one thread's in every byte.
        SectorsVisited = sectorsBefore;
        SpanPixels = pixelsBefore;
        BandFallbacks += 1;
        DrawSector(ViewState.sector);
    }
}
