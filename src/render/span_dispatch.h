// The one step every pixel run goes through: plain or filtered mapper, and the jitter
// table that sets the filtered mapper's starting phase; and the code paths drawing takes,
// chosen once whenever a test or bench switch changes, never tested per wall or per run.
#pragma once

#include <cstdint>

constexpr int JitterEntries = 1024;
extern uint16_t JitterTable[JitterEntries];        // 0..32767, filled once at start-up
extern thread_local constinit int32_t JitterIndex; // next entry, 0..1023; reset per sector drawn

// The accumulator starts of the next filtered run from jitter entry `jitter`: DitherAccU's in
// the low 16 bits, DitherAccV's above; jitter moves on two entries. The reads are masked as
// well: JitterIndex only ever holds even values, but an odd one set from outside must not read
// past the table.
inline uint32_t NextRunStarts(int32_t& jitter)
{
    const uint32_t startU = JitterTable[jitter & (JitterEntries - 1)];
    const uint32_t startV = JitterTable[(jitter + 1) & (JitterEntries - 1)];
    jitter = (jitter + 2) & (JitterEntries - 1);
    return startU | (startV << 16);
}

void FillJitterTable();
void DrawSpan(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
              int32_t dv, int32_t count);

// A span mapper's call: destination, texture block, u, v, du, dv (16.16), count.
using SpanMapper = void (*)(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                            int32_t du, int32_t dv, int32_t count);
// A whole wall run of `pixels` pixels in segments of 1 << shift pixels, from (u, v) through the
// segment ends endU[s], endV[s] (16.16), as MapRunPlain takes it.
using RunMapper = void (*)(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           const int32_t* endU, const int32_t* endV, int32_t pixels, int shift);
using WallRasterizer = void (*)(const uint8_t* texture);
// A whole filtered wall run with each segment's accumulator starts (or FilteredRunPlain), as
// MapRunFilteredCellsLoads takes it.
using FilteredRunMapper = void (*)(uint8_t* destination, const uint8_t* texture, int32_t u,
                                   int32_t v, const int32_t* endU, const int32_t* endV,
                                   int32_t pixels, int shift, const uint64_t* starts);

// A wall run handed to DrawSpan one segment at a time, each segment's steps the difference
// of its ends shifted right by `shift`: what a filtered wall run takes, since the filtering
// choice and the jitter reads are made per segment. With filtering on and a filtered run
// form in RenderPaths, the choices and jitter reads are made here for all segments first
// and the run goes to that form whole, with the same bytes and accumulators.
void DrawRunSegments(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                     const int32_t* endU, const int32_t* endV, int32_t pixels, int shift);

// The paths drawing goes through. Chosen again by each switch below when it is set, and
// at start-up for this processor, so that no wall, run or pixel tests a switch.
struct RenderPathsRecord {
    WallRasterizer drawWall; // DrawWallAvx2 where the processor has AVX2, else DrawWall;
                             // DrawWallReference with the reference paths
    SpanMapper plain;        // the plain mapper's AVX2 or baseline form, its reference, the hook
    RunMapper plainRun;      // an unfiltered wall run: the run mapper's AVX2 or baseline form,
                             // or DrawRunSegments with the reference paths or the hook
    SpanMapper filtered;     // the filtered mapper's AVX2 or baseline form, its reference, the hook
    FilteredRunMapper filteredRun; // a filtered wall run whole, or null: segment by segment
                                   // through DrawSpan (the baseline forms, reference, hook)
};
extern RenderPathsRecord RenderPaths;

// Tests and the bench: when 1, walls go through DrawWallReference and every run to the
// straightforward one-pixel mappers, the oracles the fast paths are compared with.
void SetUseReferencePaths(int on);
// The forms drawing uses unless a test forces others: at start-up each form this processor
// runs maps a small fixed workload (wall segments over a texture with a typical mix of
// codes) a few dozen times in turn, and the fastest by its best round is kept. Every form
// writes the same bytes, so the choice changes only the speed.
struct SpanFormsRecord {
    SpanMapper plain;
    RunMapper plainRun;
    SpanMapper filtered;
    FilteredRunMapper filteredRun; // where `filtered` is a vector form of the cell words,
                                   // the fastest run form of them; else null
    double seconds;                // how long the timing took
};
extern const SpanFormsRecord MeasuredSpanForms;
// The timing itself, as start-up runs it: leaves the four filtered accumulators and the
// table of cell words as it found them. Tests and the bench may run it again.
SpanFormsRecord MeasureSpanForms();

// Tests and the bench: the forms drawing goes through instead of the measured ones (the
// AVX2 forms only where the processor has them); null goes back to the measured ones and to
// the wall form of this processor.
void SetSpanForms(const SpanFormsRecord* forms);
// Tests: 0 forces the baseline forms of the mappers (the filtered one reading cell words) and
// of the wall rasterizer, 1 the AVX2 ones where the processor has them (elsewhere 1 keeps the
// baseline), the filtered one reading its cell words by plain loads. SetSpanForms leaves the
// wall form as it is.
void SetSpanUseAvx2(int on);
// Back to the forms measured at start-up, and the wall form of this processor.
void SetSpanFormsMeasured();

// 1 when drawing goes through the fast forms alone, with no reference path and no hook: the
// forms a view drawn in bands may use (the oracles and the hook expect one thread, in order).
int FastPathsChosen();

// While set on a thread, DrawSpan hands every run it would send to the filtered mapper here
// instead, before any jitter entry is read; a view drawn in bands records them so that each
// starts from the jitter entry the one-thread frame gives it.
extern thread_local constinit SpanMapper FilteredSpanSink;

using SpanHook = SpanMapper;
// Tests only: while a hook is set, it is both mappers of RenderPaths, so every run handed to
// DrawSpan goes to it instead (unfiltered wall runs segment by segment, as DrawSpan would
// have sent them). It is called where the mapper would have been, after the filtering
// choice and the jitter reads, so JitterIndex, DitherAccU and DitherAccV move exactly as
// without it. Null restores the mappers.
void SetDrawSpanHook(SpanHook hook);

// Pixels of the runs the rasterizers handed on since it was last cleared, counted once per run
// by their row walk: the bench's count of pixels drawn.
extern thread_local constinit uint64_t SpanPixels;
