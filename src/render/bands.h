// The 3D view drawn by several threads, each over one horizontal band of rows, with every
// frame the same bytes as one thread draws: each thread walks the whole portal tree with work
// areas of its own and maps only the rows of its band.
#pragma once

#include <cstdint>

// The rows the calling thread maps, inclusive; rows of a polygon outside them are stepped
// over (their row values still advance) and not drawn. The whole view outside a banded frame.
extern thread_local constinit int32_t BandTop;
extern thread_local constinit int32_t BandBottom;
// Polygons whose rows were walked and sectors entered since the frame began, on the calling
// thread. Every thread walks the same tree, so a count names the same polygon (or the same
// run of the jitter sequence, which restarts at every sector) on every thread.
extern thread_local constinit uint32_t BandPolygon;
extern thread_local constinit uint32_t BandEpoch;
// While set (a filtered frame drawn in bands), one byte per Screen pixel: WalkRows marks every
// run's pixels there and sets BandOverlap when a run covers a pixel already drawn. Filtered
// pixels are mapped after the frame's other runs, so a pixel drawn twice (rare rounding at
// shared edges) could end with the wrong run's texel; such a frame is drawn again by one
// thread.
extern thread_local constinit uint8_t* BandCoverage;
extern thread_local constinit int BandOverlap;

// The most threads a view is drawn by.
constexpr int MaxDrawThreads = 64;
// The number of cores, at most 8; 1 where it is not known.
int DefaultDrawThreads();
// Makes threads - 1 workers (none for 1), each with its own clip levels and the record areas
// of a band of the largest view, and keeps them waiting for frames; the calling thread draws
// the first band. Replaces the workers already made. 0, with a single thread left, when a
// thread or its areas could not be made.
int StartDrawThreads(int threads);
// Ends and joins the workers and frees their areas; the view is then drawn by one thread.
// Harmless when none were made.
void StopDrawThreads();
// Threads drawing the view: 1 without workers.
int DrawThreadCount();
// Views of fewer pixels than this are drawn by the calling thread alone even when workers
// wait (0, the start, bands every view). The automatic thread count sets BandingPixelsAuto:
// below it, the walk of the whole portal tree that every band repeats and the wake-up of the
// workers cost more than the bands save (the bench's threads rows: 8 threads at 640 x 480
// take 1.1 to 2 times one thread's time plain), so the three original modes stay on one
// thread unless a count is asked for.
void SetBandingPixels(int64_t pixels);
constexpr int64_t BandingPixelsAuto = 1280 * 824; // the view of 1280 x 960
// Frames drawn in bands since the start, fallbacks to one thread included.
extern uint32_t BandedFrames;

// The 3D view from ViewState's sector: DrawSector on this thread alone with no workers (or
// while a test hook or the reference paths are chosen), else one band per thread. Frames
// the bands could not record whole (a view far beyond what valid maps show), or that reach
// the frame's work budget, are drawn again by this thread alone, so the picture is the same
// either way; the view must hold colour 0 before the call (as DrawFrame leaves it) for a
// frame at the work budget to be the same.
void DrawView();
// Frames drawn again by one thread since the start, because a band's record areas filled.
extern uint32_t BandFallbacks;
