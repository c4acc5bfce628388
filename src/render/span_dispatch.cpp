// Chooses, once per run, between the plain and the filtered span mapper, and starts the
// filtered mapper's u and v accumulators from a fixed pseudo-random table so that the
// dither pattern does not line up from one run to the next. Also chooses, once per switch
// change, which forms of the rasterizer and the mappers drawing goes through.
#include "render/span_dispatch.h"

#include "common/arith.h"
#include "common/options.h"
#include "render/render.h"
#include "span/span.h"

uint16_t JitterTable[JitterEntries]; // 0..32767 each; written only by FillJitterTable
int32_t JitterIndex = 0;             // next entry; even in use, wraps at JitterEntries
uint64_t SpanPixels = 0;             // pixels of every run since the bench last cleared it

namespace
{

// The switches the paths are chosen from; set only through their setters.
SpanHook Hook = nullptr;           // tests only; null in the engine
int ReferencePaths = 0;            // tests and the bench only; 0 in the engine
int UseAvx2 = SpanAvx2Available(); // this processor's forms unless a test forces them

RenderPathsRecord ChoosePaths()
{
    RenderPathsRecord paths;
    paths.drawWall = ReferencePaths ? DrawWallReference : DrawWall;
    if (Hook) {
        paths.plain = Hook;
        paths.filtered = Hook;
    } else if (ReferencePaths) {
        paths.plain = MapSpanPlainReference;
        paths.filtered = MapSpanFilteredReference;
    } else {
        paths.plain = UseAvx2 ? MapSpanPlainAvx2 : MapSpanPlainScalar;
        paths.filtered = UseAvx2 ? MapSpanFilteredAvx2 : MapSpanFilteredScalar;
    }
    // The run mappers are fast forms only: the oracle and the hook take a run segment by
    // segment, exactly as DrawSpan hands the segments to them.
    if (Hook || ReferencePaths)
        paths.plainRun = DrawRunSegments;
    else
        paths.plainRun = UseAvx2 ? MapRunPlainAvx2 : MapRunPlainScalar;
    return paths;
}

} // namespace

// Formed after the switches above, which come first in this file: no other file's
// initialisation is read, so the order of start-up across files does not matter.
RenderPathsRecord RenderPaths = ChoosePaths();

void SetUseReferencePaths(int on)
{
    ReferencePaths = on ? 1 : 0;
    RenderPaths = ChoosePaths();
}

void SetSpanUseAvx2(int on)
{
    UseAvx2 = on && SpanAvx2Available() ? 1 : 0;
    RenderPaths = ChoosePaths();
}

void SetDrawSpanHook(SpanHook hook)
{
    Hook = hook;
    RenderPaths = ChoosePaths();
}

// Below a quarter texel per pixel along at least one axis the texture is magnified enough
// for the cell dither to show; coarser steps would only add noise.
constexpr uint32_t FilterStepLimit = 16384;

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
    if (Filtering && (Magnitude(du) <= FilterStepLimit || Magnitude(dv) <= FilterStepLimit)) {
        // The read indices are masked as well: JitterIndex only ever holds even values, but
        // an odd one set from outside must not read past the table.
        DitherAccU = JitterTable[JitterIndex & (JitterEntries - 1)];
        JitterIndex += 1;
        DitherAccV = JitterTable[JitterIndex & (JitterEntries - 1)];
        JitterIndex += 1;
        JitterIndex &= JitterEntries - 1;
        RenderPaths.filtered(destination, texture, u, v, du, dv, count);
        return;
    }
    RenderPaths.plain(destination, texture, u, v, du, dv, count);
}

void DrawRunSegments(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                     const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    MapRunSegments<DrawSpan>(destination, texture, u, v, endU, endV, pixels, shift);
}
