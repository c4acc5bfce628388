// The per-run choice between the plain and the filtered mapper, the jitter reads that start
// the filtered mapper's accumulators, the fixed jitter sequence, the recording hook and the
// paths each switch chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/options.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "span/filter_cells.h"
#include "span/span.h"

namespace
{

constexpr int32_t One = 65536;

// Code 3 everywhere: at u = 10.75 the filtered mapper shows column 11 and the plain one
// column 10, so a single written byte tells which mapper ran.
std::vector<uint8_t> NearestCodeBlock()
{
    std::vector<uint8_t> block(TextureBlockBytes, 0);
    for (int row = 0; row < TextureRows; ++row)
        for (int col = 0; col < 128; ++col) {
            block[row * TextureRowBytes + col] = static_cast<uint8_t>(col);
            block[row * TextureRowBytes + 128 + col] = 3;
        }
    return block;
}

constexpr int32_t U = 10 * One + 3 * One / 4;
constexpr int32_t V = 20 * One;
constexpr uint8_t PlainPixel = 10;
constexpr uint8_t FilteredPixel = 11;

struct Recorded {
    uint8_t* destination;
    const uint8_t* texture;
    int32_t u, v, du, dv, count;
    uint16_t accU, accV;
};
std::vector<Recorded> Calls;

void Record(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
            int32_t dv, int32_t count)
{
    Calls.push_back({destination, texture, u, v, du, dv, count, DitherAccU, DitherAccV});
}

class SpanDispatch : public testing::Test
{
  protected:
    void SetUp() override
    {
        FillJitterTable();
        Filtering = 0;
        SetDrawSpanHook(nullptr);
        Calls.clear();
    }
    void TearDown() override
    {
        FillJitterTable();
        Filtering = 0;
        SetDrawSpanHook(nullptr);
        SetUseReferencePaths(0);
        SetSpanFormsMeasured();
    }
};

TEST_F(SpanDispatch, FillsTheTableFromTheFixedGenerator)
{
    JitterIndex = 37;
    FillJitterTable();
    EXPECT_EQ(JitterIndex, 0);
    const uint16_t first[10] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(JitterTable[i], first[i]) << "entry " << i;
    EXPECT_EQ(JitterTable[1022], 12120);
    EXPECT_EQ(JitterTable[1023], 17891);
    for (int i = 0; i < JitterEntries; ++i)
        ASSERT_LE(JitterTable[i], 32767) << "entry " << i;
}

struct StepCase {
    int32_t du, dv;
    bool filtered; // with filtering on
};

TEST_F(SpanDispatch, FiltersOnlyWhenOneStepIsAQuarterTexelOrLess)
{
    const std::vector<uint8_t> block = NearestCodeBlock();
    const StepCase cases[] = {
        {16384, 100000, true},         {16385, 16385, false},    {-16384, 100000, true},
        {100000, -16384, true},        {-16385, 16385, false},   {0, 0, true},
        {INT32_MIN, INT32_MIN, false}, {INT32_MIN, 16384, true}, {100000, 100000, false},
    };
    for (int filtering = 0; filtering <= 1; ++filtering)
        for (const StepCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "filtering " << filtering << " du " << c.du << " dv " << c.dv);
            Filtering = filtering;
            JitterIndex = 6;
            DitherAccU = 1;
            DitherAccV = 2;
            const bool filtered = filtering && c.filtered;
            uint8_t pixel[2] = {0xEE, 0xEE};
            DrawSpan(pixel, block.data(), U, V, c.du, c.dv, 1);
            EXPECT_EQ(pixel[0], filtered ? FilteredPixel : PlainPixel);
            EXPECT_EQ(pixel[1], 0xEE);
            EXPECT_EQ(JitterIndex, filtered ? 8 : 6);
            if (!filtered) {
                EXPECT_EQ(DitherAccU, 1);
                EXPECT_EQ(DitherAccV, 2);
            }
        }
}

TEST_F(SpanDispatch, FilteringOffIsThePlainMapperExactly)
{
    const std::vector<uint8_t> block = NearestCodeBlock();
    std::vector<uint8_t> viaDispatch(64), direct(64);
    JitterIndex = 10;
    DrawSpan(viaDispatch.data(), block.data(), 0x123456, -0x98765, 3000, -2000, 64);
    MapSpanPlain(direct.data(), block.data(), 0x123456, -0x98765, 3000, -2000, 64);
    EXPECT_EQ(viaDispatch, direct);
    EXPECT_EQ(JitterIndex, 10);
}

// Distinct entries (entry i holds i) make every read visible through the hook, which sees
// the accumulators exactly as the filtered mapper would have.
TEST_F(SpanDispatch, ReadsTwoEntriesPerFilteredRunAndWrapsAfterBoth)
{
    for (int i = 0; i < JitterEntries; ++i)
        JitterTable[i] = static_cast<uint16_t>(i);
    Filtering = 1;
    SetDrawSpanHook(Record);
    JitterIndex = 0;
    for (int call = 0; call < 513; ++call)
        DrawSpan(nullptr, nullptr, 0, 0, 100, 100, 1);
    ASSERT_EQ(Calls.size(), 513u);
    for (int call = 0; call < 512; ++call) {
        ASSERT_EQ(Calls[call].accU, 2 * call) << "call " << call + 1;
        ASSERT_EQ(Calls[call].accV, 2 * call + 1) << "call " << call + 1;
    }
    EXPECT_EQ(Calls[511].accU, 1022); // the 512th call
    EXPECT_EQ(Calls[511].accV, 1023);
    EXPECT_EQ(Calls[512].accU, 0); // and the next
    EXPECT_EQ(Calls[512].accV, 1);
    EXPECT_EQ(JitterIndex, 2);
}

TEST_F(SpanDispatch, HookTakesTheRunInPlaceOfEitherMapper)
{
    const std::vector<uint8_t> block = NearestCodeBlock();
    SetDrawSpanHook(Record);
    uint8_t pixels[4] = {0xEE, 0xEE, 0xEE, 0xEE};

    Filtering = 1;
    JitterIndex = 4;
    DrawSpan(pixels, block.data(), U, V, -5, 7, 3);              // filtered choice
    DrawSpan(pixels + 1, block.data(), -U, V, 70000, -70000, 2); // plain choice
    Filtering = 0;
    DrawSpan(pixels, block.data(), 1, 2, 3, 4, 4);
    EXPECT_EQ(JitterIndex, 6);

    ASSERT_EQ(Calls.size(), 3u);
    const Recorded& f = Calls[0];
    EXPECT_EQ(f.destination, pixels);
    EXPECT_EQ(f.texture, block.data());
    EXPECT_EQ(f.u, U);
    EXPECT_EQ(f.v, V);
    EXPECT_EQ(f.du, -5);
    EXPECT_EQ(f.dv, 7);
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(f.accU, JitterTable[4]);
    EXPECT_EQ(f.accV, JitterTable[5]);
    const Recorded& p = Calls[1];
    EXPECT_EQ(p.destination, pixels + 1);
    EXPECT_EQ(p.u, -U);
    EXPECT_EQ(p.du, 70000);
    EXPECT_EQ(p.dv, -70000);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(Calls[2].count, 4);
    for (uint8_t pixel : pixels)
        EXPECT_EQ(pixel, 0xEE) << "a mapper ran although the hook was set";
}

// Each switch changes only its own part of the paths, whatever the others hold: the hook
// takes both mappers over either form, the reference paths take the wall rasterizer and
// the mappers, and clearing one switch brings back what the others still ask for (the
// bench compares frames drawn with the reference paths on against frames drawn with them
// off, so a switch that forgot another would make that comparison meaningless).
TEST_F(SpanDispatch, EachSwitchChoosesItsPartOfThePaths)
{
    const int avx2 = SpanAvx2Available();
    const SpanMapper fastPlain = avx2 ? MapSpanPlainAvx2 : MapSpanPlainScalar;
    const RunMapper fastRun = avx2 ? MapRunPlainAvx2 : MapRunPlainScalar;
    const SpanMapper fastFiltered = avx2 ? MapSpanFilteredCellsLoads : MapSpanFilteredCellsScalar;
    const SpanFormsRecord& measured = MeasuredSpanForms;
    const FilteredRunMapper fastFilteredRun = avx2 ? MapRunFilteredCellsLoads : nullptr;
    const WallRasterizer fastWall = avx2 ? DrawWallAvx2 : DrawWall;
    struct SwitchCase {
        const char* what;
        void (*set)();
        WallRasterizer drawWall;
        SpanMapper plain;
        RunMapper plainRun;
        SpanMapper filtered;
        FilteredRunMapper filteredRun;
    };
    const SwitchCase cases[] = {
        {"start-up", [] {}, fastWall, measured.plain, measured.plainRun, measured.filtered,
         measured.filteredRun},
        {"reference on", [] { SetUseReferencePaths(1); }, DrawWallReference, MapSpanPlainReference,
         DrawRunSegments, MapSpanFilteredReference, nullptr},
        {"hook set over the reference", [] { SetDrawSpanHook(Record); }, DrawWallReference, Record,
         DrawRunSegments, Record, nullptr},
        {"hook cleared, reference still on", [] { SetDrawSpanHook(nullptr); }, DrawWallReference,
         MapSpanPlainReference, DrawRunSegments, MapSpanFilteredReference, nullptr},
        {"baseline forced under the reference", [] { SetSpanUseAvx2(0); }, DrawWallReference,
         MapSpanPlainReference, DrawRunSegments, MapSpanFilteredReference, nullptr},
        {"reference off, baseline still forced", [] { SetUseReferencePaths(0); }, DrawWall,
         MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsScalar, nullptr},
        {"hook over the fast forms", [] { SetDrawSpanHook(Record); }, DrawWall, Record,
         DrawRunSegments, Record, nullptr},
        {"hook cleared, baseline still forced", [] { SetDrawSpanHook(nullptr); }, DrawWall,
         MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsScalar, nullptr},
        {"AVX2 forced", [] { SetSpanUseAvx2(1); }, fastWall, fastPlain, fastRun, fastFiltered,
         fastFilteredRun},
        {"hook over AVX2", [] { SetDrawSpanHook(Record); }, fastWall, Record, DrawRunSegments,
         Record, nullptr},
        {"hook cleared, AVX2 still forced", [] { SetDrawSpanHook(nullptr); }, fastWall, fastPlain,
         fastRun, fastFiltered, fastFilteredRun},
        {"the measured forms again", [] { SetSpanFormsMeasured(); }, fastWall, measured.plain,
         measured.plainRun, measured.filtered, measured.filteredRun},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(RenderPaths.drawWall, c.drawWall);
        EXPECT_EQ(RenderPaths.plain, c.plain);
        EXPECT_EQ(RenderPaths.plainRun, c.plainRun);
        EXPECT_EQ(RenderPaths.filtered, c.filtered);
        EXPECT_EQ(RenderPaths.filteredRun, c.filteredRun);
    }
}

// The start-up timing picks one of the forms this processor runs for each mapper, and puts
// the four filtered accumulators back (CornerAcc and PairAcc carry on from whatever drew
// last, so a timing that moved them would change the next filtered picture).
TEST_F(SpanDispatch, TimingTheFormsChoosesAmongThemAndLeavesNoTrace)
{
    const int avx2 = SpanAvx2Available();
    DitherAccU = 111;
    DitherAccV = 222;
    CornerAcc = 33;
    PairAcc = 44;
    const SpanFormsRecord forms = MeasureSpanForms();
    EXPECT_EQ(DitherAccU, 111);
    EXPECT_EQ(DitherAccV, 222);
    EXPECT_EQ(CornerAcc, 33);
    EXPECT_EQ(PairAcc, 44);
    EXPECT_GT(forms.seconds, 0.0);
    EXPECT_TRUE(forms.plain == MapSpanPlainScalar || (avx2 && forms.plain == MapSpanPlainAvx2));
    EXPECT_TRUE(forms.plainRun == MapRunPlainScalar ||
                (avx2 && forms.plainRun == MapRunPlainAvx2) ||
                (SpanAvx512VbmiAvailable() && forms.plainRun == MapRunPlainAvx512));
    const SpanMapper filtered[] = {MapSpanFilteredScalar,      MapSpanFilteredCellsScalar,
                                   MapSpanFilteredAvx2,        MapSpanFilteredCellsGather,
                                   MapSpanFilteredCellsLoads,  MapSpanFilteredCellsDeferredAvx2,
                                   MapSpanFilteredCellsAvx512, MapSpanFilteredCellsDeferred};
    const int candidates = !avx2 ? 2 : SpanAvx512Available() ? 8 : 6;
    EXPECT_NE(std::find(filtered, filtered + candidates, forms.filtered), filtered + candidates);
    // A vector form of the cell words draws runs whole by one of their run forms; the others
    // take a run segment by segment.
    const FilteredRunMapper runs[] = {MapRunFilteredCellsGather, MapRunFilteredCellsLoads,
                                      MapRunFilteredCellsDeferredAvx2, MapRunFilteredCellsAvx512,
                                      MapRunFilteredCellsDeferred};
    const int runCandidates = SpanAvx512Available() ? 5 : 3;
    if (avx2 &&
        std::find(filtered + 3, filtered + candidates, forms.filtered) != filtered + candidates)
        EXPECT_NE(std::find(runs, runs + runCandidates, forms.filteredRun), runs + runCandidates);
    else
        EXPECT_EQ(forms.filteredRun, nullptr);
}

// Filtered wall runs through DrawRunSegments with each set of forms against the reference
// paths: random codes (every rule), segment ends near and far apart (so that some segments
// of a run are drawn plain and take no jitter), every subdivision, odd and even jitter
// positions and any starting accumulators. The bytes, JitterIndex and all four accumulators
// must come out the same, whether the run goes segment by segment or whole.
TEST_F(SpanDispatch, FilteredWallRunsMatchTheReferenceInEveryForm)
{
    std::mt19937 random(77);
    std::vector<uint8_t> block(TextureBlockBytes);
    for (uint8_t& byte : block)
        byte = static_cast<uint8_t>(random());
    ASSERT_TRUE(AddFilterCells(block.data()));
    const int avx2 = SpanAvx2Available();
    struct Form {
        const char* name;
        SpanFormsRecord forms;
        int available;
    };
    const Form forms[] = {
        {"baseline",
         {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsScalar, nullptr, 0},
         1},
        {"gather run",
         {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsGather,
          MapRunFilteredCellsGather, 0},
         avx2},
        {"loads run",
         {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsLoads,
          MapRunFilteredCellsLoads, 0},
         avx2},
        {"avx512 loads run",
         {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsAvx512,
          MapRunFilteredCellsAvx512, 0},
         SpanAvx512Available()},
        {"deferred run",
         {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsDeferredAvx2,
          MapRunFilteredCellsDeferredAvx2, 0},
         avx2},
        {"avx512 deferred run",
         {MapSpanPlainScalar, MapRunPlainScalar, MapSpanFilteredCellsDeferred,
          MapRunFilteredCellsDeferred, 0},
         SpanAvx512Available()},
    };
    constexpr int Pad = 8;
    std::vector<uint8_t> expected(700 + 2 * Pad), got(700 + 2 * Pad);
    std::vector<int32_t> endU(200), endV(200);
    Filtering = 1;
    for (int trial = 0; trial < 3000; trial++) {
        const int shift = 3 + trial % 3;
        const int32_t pixels = 1 + static_cast<int32_t>(random() % 600);
        const int32_t segments = (pixels + (1 << shift) - 1) >> shift;
        const int32_t u = static_cast<int32_t>(random()), v = static_cast<int32_t>(random());
        int32_t pu = u, pv = v;
        for (int32_t s = 0; s < segments; s++) {
            // Mostly magnified steps; now and then a segment that moves several texels a pixel.
            const int32_t reach = random() % 5 == 0 ? 0x400000 : 0x8000;
            pu = static_cast<int32_t>(
                static_cast<uint32_t>(pu) +
                static_cast<uint32_t>(static_cast<int32_t>(random() % (2 * reach)) - reach) *
                    (1u << shift));
            pv = static_cast<int32_t>(
                static_cast<uint32_t>(pv) +
                static_cast<uint32_t>(static_cast<int32_t>(random() % (2 * reach)) - reach) *
                    (1u << shift));
            endU[s] = pu;
            endV[s] = pv;
        }
        const int32_t jitter = static_cast<int32_t>(random() % JitterEntries);
        const uint16_t accU = static_cast<uint16_t>(random()),
                       accV = static_cast<uint16_t>(random());
        const uint8_t corner = static_cast<uint8_t>(random()),
                      pair = static_cast<uint8_t>(random());
        const auto start = [&] {
            JitterIndex = jitter;
            DitherAccU = accU;
            DitherAccV = accV;
            CornerAcc = corner;
            PairAcc = pair;
        };
        SetUseReferencePaths(1);
        start();
        std::fill(expected.begin(), expected.end(), 0xAA);
        DrawRunSegments(expected.data() + Pad, block.data(), u, v, endU.data(), endV.data(), pixels,
                        shift);
        SetUseReferencePaths(0);
        const int32_t jitterAfter = JitterIndex;
        const uint16_t accUAfter = DitherAccU, accVAfter = DitherAccV;
        const uint8_t cornerAfter = CornerAcc, pairAfter = PairAcc;
        for (const Form& form : forms) {
            if (!form.available)
                continue;
            SCOPED_TRACE(testing::Message() << form.name << " trial " << trial);
            SetSpanForms(&form.forms);
            start();
            std::fill(got.begin(), got.end(), 0xAA);
            DrawRunSegments(got.data() + Pad, block.data(), u, v, endU.data(), endV.data(), pixels,
                            shift);
            ASSERT_EQ(got, expected);
            ASSERT_EQ(JitterIndex, jitterAfter);
            ASSERT_EQ(DitherAccU, accUAfter);
            ASSERT_EQ(DitherAccV, accVAfter);
            ASSERT_EQ(CornerAcc, cornerAfter);
            ASSERT_EQ(PairAcc, pairAfter);
        }
    }
    RemoveFilterCells(block.data());
}

} // namespace
