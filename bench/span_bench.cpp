// Cost per pixel of the two span mappers at the steps the rasterizers typically hand them:
// a wall seen at middle distance, a receding floor, and a close, magnified surface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "span/filter_cells.h"
#include "span/span.h"

namespace
{

constexpr int RunPixels = 320; // one row of the lowest display mode

struct Steps {
    int32_t du, dv; // 16.16 texels per pixel
};
constexpr Steps WallSteps = {52429, 1311};     // about 0.8 texel across, a little down
constexpr Steps FloorSteps = {30000, -45000};  // diagonal across the texture
constexpr Steps MagnifiedSteps = {6000, 2500}; // about 1/11 texel: where filtering runs

// A texture block with arbitrary texels and, for the filtered mapper, either the plain
// bilinear code everywhere or a mix of all fourteen interior codes, with the edge codes that
// keep the last column and row inside the block.
std::vector<uint8_t> MakeBlock(bool mixedCodes)
{
    std::vector<uint8_t> block(TextureBlockBytes);
    std::mt19937 random(99);
    for (int row = 0; row < TextureRows; ++row)
        for (int col = 0; col < 128; ++col) {
            uint8_t code = mixedCodes ? static_cast<uint8_t>(random() % 14) : 0;
            if (col == 127 && row == 127)
                code = 255;
            else if (col == 127)
                code = 254;
            else if (row == 127)
                code = 253;
            block[row * TextureRowBytes + col] = static_cast<uint8_t>(random());
            block[row * TextureRowBytes + 128 + col] = code;
        }
    for (int col = 0; col < TextureRowBytes; ++col)
        block[TextureRows * TextureRowBytes + col] = block[col];
    return block;
}

using Mapper = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

// The row mapped in one call, or (segment < RunPixels) in calls of `segment` pixels each, as
// a wall run's segments reach the filtered mapper.
void RunMapper(benchmark::State& state, Mapper mapper, Steps steps, bool mixedCodes,
               int segment = RunPixels)
{
    if ((mapper == MapSpanPlainAvx2 || mapper == MapSpanFilteredAvx2 ||
         mapper == MapSpanFilteredCellsGather || mapper == MapSpanFilteredCellsLoads) &&
        !SpanAvx2Available()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const std::vector<uint8_t> block = MakeBlock(mixedCodes);
    // The cell words a loaded texture has; only the cell-word forms read them.
    if (!AddFilterCells(block.data())) {
        state.SkipWithError("no memory for the cell words");
        return;
    }
    std::vector<uint8_t> destination(RunPixels);
    int32_t u = 0x123456;
    int32_t v = 0x0ABCDE;
    for (auto _ : state) {
        if (segment == RunPixels)
            mapper(destination.data(), block.data(), u, v, steps.du, steps.dv, RunPixels);
        else
            for (int s = 0; s < RunPixels; s += segment)
                mapper(destination.data() + s, block.data(),
                       static_cast<int32_t>(static_cast<uint32_t>(u) +
                                            static_cast<uint32_t>(s * steps.du)),
                       static_cast<int32_t>(static_cast<uint32_t>(v) +
                                            static_cast<uint32_t>(s * steps.dv)),
                       steps.du, steps.dv, segment);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        // Move the start so successive runs do not replay the same texels and branches.
        u = static_cast<int32_t>(static_cast<uint32_t>(u) + 0x2F1B3u);
        v = static_cast<int32_t>(static_cast<uint32_t>(v) + 0x1A2C5u);
    }
    RemoveFilterCells(block.data());
    // Seconds per pixel, shown with an SI prefix (n = nanoseconds).
    state.counters["per_pixel"] = benchmark::Counter(
        RunPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Named by mapper and step: MapSpanPlain/wall, MapSpanFiltered/magnified, and so on.
BENCHMARK_CAPTURE(RunMapper, plain_wall, MapSpanPlain, WallSteps, false)->Name("MapSpanPlain/wall");
BENCHMARK_CAPTURE(RunMapper, plain_floor, MapSpanPlain, FloorSteps, false)
    ->Name("MapSpanPlain/floor");
BENCHMARK_CAPTURE(RunMapper, plain_magnified, MapSpanPlain, MagnifiedSteps, false)
    ->Name("MapSpanPlain/magnified");
// The two forms MapSpanPlain chooses between, side by side.
BENCHMARK_CAPTURE(RunMapper, plain_scalar_wall, MapSpanPlainScalar, WallSteps, false)
    ->Name("MapSpanPlainScalar/wall");
BENCHMARK_CAPTURE(RunMapper, plain_scalar_magnified, MapSpanPlainScalar, MagnifiedSteps, false)
    ->Name("MapSpanPlainScalar/magnified");
BENCHMARK_CAPTURE(RunMapper, plain_avx2_wall, MapSpanPlainAvx2, WallSteps, false)
    ->Name("MapSpanPlainAvx2/wall");
BENCHMARK_CAPTURE(RunMapper, plain_avx2_magnified, MapSpanPlainAvx2, MagnifiedSteps, false)
    ->Name("MapSpanPlainAvx2/magnified");
// The one-pixel loop the unrolled one is proven identical to, for the ratio.
BENCHMARK_CAPTURE(RunMapper, plain_reference_wall, MapSpanPlainReference, WallSteps, false)
    ->Name("MapSpanPlainReference/wall");
BENCHMARK_CAPTURE(RunMapper, plain_reference_magnified, MapSpanPlainReference, MagnifiedSteps,
                  false)
    ->Name("MapSpanPlainReference/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_wall, MapSpanFiltered, WallSteps, false)
    ->Name("MapSpanFiltered/wall");
BENCHMARK_CAPTURE(RunMapper, filtered_floor, MapSpanFiltered, FloorSteps, false)
    ->Name("MapSpanFiltered/floor");
BENCHMARK_CAPTURE(RunMapper, filtered_magnified, MapSpanFiltered, MagnifiedSteps, false)
    ->Name("MapSpanFiltered/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_magnified_mixed_codes, MapSpanFiltered, MagnifiedSteps, true)
    ->Name("MapSpanFiltered/magnified_mixed_codes");
// The two forms MapSpanFiltered chooses between.
BENCHMARK_CAPTURE(RunMapper, filtered_scalar_magnified, MapSpanFilteredScalar, MagnifiedSteps,
                  false)
    ->Name("MapSpanFilteredScalar/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_scalar_magnified_mixed_codes, MapSpanFilteredScalar,
                  MagnifiedSteps, true)
    ->Name("MapSpanFilteredScalar/magnified_mixed_codes");
BENCHMARK_CAPTURE(RunMapper, filtered_avx2_magnified, MapSpanFilteredAvx2, MagnifiedSteps, false)
    ->Name("MapSpanFilteredAvx2/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_avx2_magnified_mixed_codes, MapSpanFilteredAvx2,
                  MagnifiedSteps, true)
    ->Name("MapSpanFilteredAvx2/magnified_mixed_codes");
// The three forms that read the cell words, at the same steps and codes.
BENCHMARK_CAPTURE(RunMapper, filtered_cells_scalar_magnified, MapSpanFilteredCellsScalar,
                  MagnifiedSteps, false)
    ->Name("MapSpanFilteredCellsScalar/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_scalar_magnified_mixed_codes,
                  MapSpanFilteredCellsScalar, MagnifiedSteps, true)
    ->Name("MapSpanFilteredCellsScalar/magnified_mixed_codes");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_gather_magnified, MapSpanFilteredCellsGather,
                  MagnifiedSteps, false)
    ->Name("MapSpanFilteredCellsGather/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_gather_magnified_mixed_codes,
                  MapSpanFilteredCellsGather, MagnifiedSteps, true)
    ->Name("MapSpanFilteredCellsGather/magnified_mixed_codes");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_loads_magnified, MapSpanFilteredCellsLoads,
                  MagnifiedSteps, false)
    ->Name("MapSpanFilteredCellsLoads/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_loads_magnified_mixed_codes, MapSpanFilteredCellsLoads,
                  MagnifiedSteps, true)
    ->Name("MapSpanFilteredCellsLoads/magnified_mixed_codes");
// Every filtered form in the 16-pixel calls of a wall run's segments, where the call's own
// setup counts as much as its pixels.
BENCHMARK_CAPTURE(RunMapper, filtered_scalar_segments, MapSpanFilteredScalar, MagnifiedSteps, false,
                  16)
    ->Name("MapSpanFilteredScalar/segments16");
BENCHMARK_CAPTURE(RunMapper, filtered_avx2_segments, MapSpanFilteredAvx2, MagnifiedSteps, false, 16)
    ->Name("MapSpanFilteredAvx2/segments16");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_scalar_segments, MapSpanFilteredCellsScalar,
                  MagnifiedSteps, false, 16)
    ->Name("MapSpanFilteredCellsScalar/segments16");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_gather_segments, MapSpanFilteredCellsGather,
                  MagnifiedSteps, false, 16)
    ->Name("MapSpanFilteredCellsGather/segments16");
BENCHMARK_CAPTURE(RunMapper, filtered_cells_loads_segments, MapSpanFilteredCellsLoads,
                  MagnifiedSteps, false, 16)
    ->Name("MapSpanFilteredCellsLoads/segments16");
BENCHMARK_CAPTURE(RunMapper, plain_avx2_segments, MapSpanPlainAvx2, MagnifiedSteps, false, 16)
    ->Name("MapSpanPlainAvx2/segments16");
// The one-switch filtered mapper the table-driven one is proven identical to.
BENCHMARK_CAPTURE(RunMapper, filtered_reference_wall, MapSpanFilteredReference, WallSteps, false)
    ->Name("MapSpanFilteredReference/wall");
BENCHMARK_CAPTURE(RunMapper, filtered_reference_magnified, MapSpanFilteredReference, MagnifiedSteps,
                  false)
    ->Name("MapSpanFilteredReference/magnified");
BENCHMARK_CAPTURE(RunMapper, filtered_reference_magnified_mixed_codes, MapSpanFilteredReference,
                  MagnifiedSteps, true)
    ->Name("MapSpanFilteredReference/magnified_mixed_codes");

BENCHMARK_MAIN();
