// Texture block layout and the two inner loops that write one horizontal run of texels, plain
// and filtered: their fast forms and the straightforward twins those are proven against.
#pragma once

#include <cstdint>

#include "common/arith.h"

// A texture block: 128 rows of 256 bytes (texels in bytes 0..127 of a row, the texel's
// NeighbourCode in 128..255), plus one extra row, a copy of row 0.
constexpr int TextureRowBytes = 256;
constexpr int TextureRows = 128;
constexpr int TextureBlockBytes = TextureRowBytes * (TextureRows + 1);

// 1 when this processor runs the AVX2 forms below. A function, so that what is chosen before
// main (the render paths) may ask it whatever the order in which files are initialised.
int SpanAvx2Available();
// 1 when it also runs the AVX-512VL forms (AVX-512 F, VL, BW and DQ).
int SpanAvx512Available();
// 1 when it also runs the AVX-512 VBMI forms (the AVX-512VL forms' features and VBMI).
int SpanAvx512VbmiAvailable();

// Nearest texel, coordinates in 16.16 wrapping every 128 texels. This and MapRunPlain and
// MapSpanFiltered below run the form this processor has; drawing calls the forms
// themselves, through the paths render/ chooses once (RenderPaths).
void MapSpanPlain(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                  int32_t dv, int32_t count);
// The two fast forms MapSpanPlain chooses between: four unrolled chains on the baseline ISA,
// and, where the processor has AVX2, eight indices per pass formed in one vector and the
// texels read by eight plain loads (a gather was slower).
void MapSpanPlainScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                        int32_t du, int32_t dv, int32_t count);
void MapSpanPlainAvx2(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                      int32_t du, int32_t dv, int32_t count);
// The same choice one pixel per pass: the straightforward twin that both fast forms must
// match byte for byte.
void MapSpanPlainReference(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           int32_t du, int32_t dv, int32_t count);
// A whole wall run of `pixels` pixels cut into segments of 1 << shift pixels (the last one
// shorter): segment s starts where the one before ended ((u, v) for the first) and ends at
// (endU[s], endV[s]), stepping by the 16.16 difference arithmetic-shifted right by `shift`.
// The same bytes as MapSpanPlain called once per segment; shift is 3, 4 or 5.
void MapRunPlain(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                 const int32_t* endU, const int32_t* endV, int32_t pixels, int shift);
// Its two forms, chosen by processor like MapSpanPlain's. The baseline one is
// MapRunSegments over MapSpanPlainScalar.
void MapRunPlainScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                       const int32_t* endU, const int32_t* endV, int32_t pixels, int shift);
void MapRunPlainAvx2(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                     const int32_t* endU, const int32_t* endV, int32_t pixels, int shift);
// The AVX2 form's passes, reading sixteen pixels at a time from windows of four rows instead
// of two where the processor has AVX-512 VBMI: drawing takes whichever of the two the
// start-up timing found faster.
void MapRunPlainAvx512(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                       const int32_t* endU, const int32_t* endV, int32_t pixels, int shift);

// The segments of a wall run as MapRunPlain cuts them, each handed to Map with its steps:
// the one segment loop of the baseline run mapper and of the dispatch's segment-by-segment
// path. A template, so each caller's Map is a direct call.
template <auto Map>
inline void MapRunSegments(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    const int32_t step = 1 << shift;
    for (int32_t s = 0, remaining = pixels; remaining > 0; s++) {
        // Arithmetic shift: rounds toward minus infinity, so -1 stays -1.
        const int32_t du = WrapSub(endU[s], u) >> shift;
        const int32_t dv = WrapSub(endV[s], v) >> shift;
        const int32_t n = remaining < step ? remaining : step;
        Map(destination, texture, u, v, du, dv, n);
        destination += n;
        remaining -= n;
        u = endU[s];
        v = endV[s];
    }
}

// Dithered choice among the four texels of a cell, steered by the texel's NeighbourCode.
void MapSpanFiltered(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                     int32_t dv, int32_t count);
// The two forms MapSpanFiltered chooses between by processor: one pixel at a time through
// a table of per-code masks, and eight at once with the accumulators' sums as prefix sums
// (three gathers per pass: code, rule, texel).
void MapSpanFilteredScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           int32_t du, int32_t dv, int32_t count);
void MapSpanFilteredAvx2(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                         int32_t du, int32_t dv, int32_t count);
// The same choice through one switch on the rule per pixel: the straightforward twin that
// both table-driven forms must match in every byte and every accumulator.
void MapSpanFilteredReference(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                              int32_t du, int32_t dv, int32_t count);
// The forms that read the texture's cell words (span/filter_cells.h) instead of its block:
// one 64-bit word per pixel holds the cell's four texels and the rule at each pair of half
// tests. On the baseline ISA one pixel at a time; with AVX2 eight per pass, the words read
// by two 64-bit gathers or by eight plain loads (which is faster depends on the processor).
// A texture without cell words goes to the block form of the same ISA instead.
void MapSpanFilteredCellsScalar(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                int32_t du, int32_t dv, int32_t count);
void MapSpanFilteredCellsGather(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                int32_t du, int32_t dv, int32_t count);
void MapSpanFilteredCellsLoads(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                               int32_t du, int32_t dv, int32_t count);
// The loads form built for AVX-512VL, where its 32 vector registers hold the pass's
// constants: the same eight-lane passes. Only where SpanAvx512Available().
void MapSpanFilteredCellsAvx512(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                int32_t du, int32_t dv, int32_t count);
// The AVX-512VL loads form whose passes never branch on a triangle lane: it keeps every pass
// aside and picks out those that hold one when the run ends.
void MapSpanFilteredCellsDeferred(uint8_t* destination, const uint8_t* texture, int32_t u,
                                  int32_t v, int32_t du, int32_t dv, int32_t count);
// A whole filtered wall run, cut into segments as MapRunPlain cuts it, through the AVX2
// cell-word forms: starts[s] is segment s's DitherAccU in bits 0..15 and DitherAccV in bits
// 16..31, or FilteredRunPlain for a segment the plain mapper draws. The same bytes and
// accumulators as the plain and filtered span mappers called per segment with those starts;
// DitherAccU and DitherAccV are left as the last filtered segment left them.
constexpr uint64_t FilteredRunPlain = 1ull << 32;
void MapRunFilteredCellsGather(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                               const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                               const uint64_t* starts);
void MapRunFilteredCellsLoads(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                              const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                              const uint64_t* starts);
void MapRunFilteredCellsAvx512(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                               const int32_t* endU, const int32_t* endV, int32_t pixels, int shift,
                               const uint64_t* starts);
void MapRunFilteredCellsDeferred(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                                 const int32_t* endU, const int32_t* endV, int32_t pixels,
                                 int shift, const uint64_t* starts);
// The same for AVX2 alone.
void MapSpanFilteredCellsDeferredAvx2(uint8_t* destination, const uint8_t* texture, int32_t u,
                                      int32_t v, int32_t du, int32_t dv, int32_t count);
void MapRunFilteredCellsDeferredAvx2(uint8_t* destination, const uint8_t* texture, int32_t u,
                                     int32_t v, const int32_t* endU, const int32_t* endV,
                                     int32_t pixels, int shift, const uint64_t* starts);

// DitherAccU and DitherAccV belong to the thread mapping the span; CornerAcc and PairAcc are
// one pair for the whole view, so a banded view steps them in one pass in draw order.
extern thread_local constinit uint16_t DitherAccU; // set by the dispatch before every filtered call
extern thread_local constinit uint16_t DitherAccV;
extern uint8_t CornerAcc; // persist across calls, runs, polygons and frames
extern uint8_t PairAcc;

// While set on a thread, the fast filtered forms hand every triangle-rule pixel here instead
// of choosing its texel (they may leave any texel of its cell there): the destination, the
// cell's S, R, B and D in bytes 0..3 of `texels`, its code and the fractions fu and fv
// (0..65535). A view drawn in bands collects them, so that CornerAcc and PairAcc are
// stepped afterwards in one pass in draw order.
using TrianglePixelSinkFunction = void (*)(uint8_t* destination, uint32_t texels, uint32_t code,
                                           uint32_t fu, uint32_t fv);
extern thread_local constinit TrianglePixelSinkFunction TrianglePixelSink;
// A triangle-rule pixel set aside: where it goes and all its rule needs, in 16 bytes.
struct TrianglePixelRecord {
    uint32_t destination; // offset from the base the pixels are written against
    uint8_t texels[4];    // S, R, B and D of the pixel's cell
    uint16_t fu, fv;      // fractions of u and v
    uint8_t code;         // 8..13
};
// The records' texels chosen and written in order, stepping CornerAcc and PairAcc exactly as
// the fast forms would have at those pixels: the pass over what TrianglePixelSink collected.
void DrawTrianglePixels(uint8_t* base, const TrianglePixelRecord* pixels, uint32_t count);
// Its whole passes of eight with AVX2, where the processor has it: the number of records done.
uint32_t DrawTrianglePixelsAvx2(uint8_t* base, const TrianglePixelRecord* pixels, uint32_t count);

// 16 x (fv >> 12) + (fu >> 12) -> share of B in {R, B}, and of D in {S, D}.
extern const uint8_t RightBelowTable[256];
extern const uint8_t SelfDiagonalTable[256];
