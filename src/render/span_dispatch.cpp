// Chooses, once per run, between the plain and the filtered span mapper, and starts the
// filtered mapper's u and v accumulators from a fixed pseudo-random table so that the
// dither pattern does not line up from one run to the next.
#include "render/span_dispatch.h"

#include "common/arith.h"
#include "common/options.h"
#include "span/span.h"

uint16_t JitterTable[JitterEntries]; // 0..32767 each; written only by FillJitterTable
int32_t JitterIndex = 0;             // next entry; even in use, wraps at JitterEntries
SpanHook DrawSpanHook = nullptr;     // tests only; null in the engine
uint64_t SpanPixels = 0;             // pixels of every run since the bench last cleared it
int UseReferencePaths = 0;           // tests and the bench only; 0 in the engine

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
    // The hook is consulted only after the choice and the jitter reads, so a recording test
    // sees JitterIndex, DitherAccU and DitherAccV exactly as the filtered mapper would.
    if (Filtering && (Magnitude(du) <= FilterStepLimit || Magnitude(dv) <= FilterStepLimit)) {
        // The read indices are masked as well: JitterIndex only ever holds even values, but
        // an odd one set from outside must not read past the table.
        DitherAccU = JitterTable[JitterIndex & (JitterEntries - 1)];
        JitterIndex += 1;
        DitherAccV = JitterTable[JitterIndex & (JitterEntries - 1)];
        JitterIndex += 1;
        JitterIndex &= JitterEntries - 1;
        if (DrawSpanHook) {
            DrawSpanHook(destination, texture, u, v, du, dv, count);
            return;
        }
        if (UseReferencePaths) {
            MapSpanFilteredReference(destination, texture, u, v, du, dv, count);
            return;
        }
        MapSpanFiltered(destination, texture, u, v, du, dv, count);
        return;
    }
    if (DrawSpanHook) {
        DrawSpanHook(destination, texture, u, v, du, dv, count);
        return;
    }
    if (UseReferencePaths) {
        MapSpanPlainReference(destination, texture, u, v, du, dv, count);
        return;
    }
    MapSpanPlain(destination, texture, u, v, du, dv, count);
}
