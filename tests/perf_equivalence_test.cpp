// The fast paths against their straightforward twins on random input: the same Screen bytes
// and the same filtered-mapper state (u, v, corner and pair accumulators, jitter index)
// afterwards, in every display mode, subdivision and filtering; and the traversal with its
// per-frame caches against the one that transforms every corner afresh, over whole views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/arith.h"
#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "span/span.h"
#include "support/render_fixtures.h"
#include "world/map.h"
#include "world/view.h"

namespace
{

// Random texels, and codes drawn from every rule (0..13 and the bilinear range above),
// with the edge codes that keep filtered reads inside the block.
std::vector<uint8_t> RandomBlock(std::mt19937& random)
{
    std::vector<uint8_t> block(TextureBlockBytes);
    for (int i = 0; i < TextureBlockBytes; i++)
        block[i] = static_cast<uint8_t>(random());
    for (int row = 0; row < TextureRows; row++)
        for (int col = 0; col < 128; col++) {
            uint8_t code = static_cast<uint8_t>(random() % 20);
            if (code >= 14)
                code = static_cast<uint8_t>(14 + random() % 239);
            if (row == 127 && col == 127)
                code = 255;
            else if (col == 127)
                code = 254;
            else if (row == 127)
                code = 253;
            block[row * TextureRowBytes + 128 + col] = code;
        }
    std::memcpy(block.data() + TextureRows * TextureRowBytes, block.data(), TextureRowBytes);
    return block;
}

struct MapperState {
    uint16_t accU, accV;
    uint8_t corner, pair;
    int32_t jitter;
    bool operator==(const MapperState&) const = default;
};

MapperState SaveState()
{
    return {DitherAccU, DitherAccV, CornerAcc, PairAcc, JitterIndex};
}

void LoadState(const MapperState& s)
{
    DitherAccU = s.accU;
    DitherAccV = s.accV;
    CornerAcc = s.corner;
    PairAcc = s.pair;
    JitterIndex = s.jitter;
}

float Uniform(std::mt19937& random, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

// A clip level of random row spans (some empty) over random rows, or the whole view.
void RandomLevel(std::mt19937& random)
{
    ResetBoundaries();
    if (random() % 3 == 0)
        return;
    BoundaryLevel& level = Boundaries[0];
    level.top = static_cast<int32_t>(random() % Viewport.viewHeight);
    level.bottom = level.top + static_cast<int32_t>(random() % (Viewport.viewHeight - level.top));
    for (int row = level.top; row <= level.bottom; row++) {
        int a = static_cast<int>(random() % Viewport.width),
            b = static_cast<int>(random() % Viewport.width);
        level.rows[row].left = static_cast<int16_t>(a < b ? a : b);
        level.rows[row].right = static_cast<int16_t>(random() % 8 == 0 ? -1 : (a < b ? b : a));
    }
}

// The wall forms this processor runs: each must draw DrawWallReference's picture.
struct WallForm {
    const char* name;
    WallRasterizer draw;
    int available;
};
const WallForm WallForms[] = {
    {"baseline", DrawWall, 1},
    {"avx2", DrawWallAvx2, SpanAvx2Available()},
};

// Draws the quad in p with each available wall form and with DrawWallReference from the same
// mapper state: the same bytes (the first reference.size() of Screen), pixel count and
// filtered state afterwards. The pixels drawn.
uint64_t CompareWallForms(const CameraPoint (&p)[4], const uint8_t* texture,
                          const MapperState& start, std::vector<uint8_t>& reference)
{
    const size_t bytes = reference.size();
    std::memset(Screen, 0, bytes);
    std::memcpy(CameraPoints, p, sizeof p);
    LoadState(start);
    SpanPixels = 0;
    DrawWallReference(texture);
    const uint64_t pixels = SpanPixels;
    const MapperState afterReference = SaveState();
    std::memcpy(reference.data(), Screen, bytes);
    for (const WallForm& form : WallForms) {
        if (!form.available)
            continue;
        SCOPED_TRACE(form.name);
        std::memset(Screen, 0, bytes);
        std::memcpy(CameraPoints, p, sizeof p);
        LoadState(start);
        SpanPixels = 0;
        form.draw(texture);
        EXPECT_EQ(SaveState(), afterReference);
        EXPECT_EQ(SpanPixels, pixels);
        EXPECT_EQ(std::memcmp(Screen, reference.data(), bytes), 0);
    }
    return pixels;
}

// What the wall tests change, put back for the tests after them.
void EndWallTest()
{
    ResetBoundaries();
    SubDiv = 1;
    Filtering = 0;
    FreeRenderScreen();
}

TEST(PerfEquivalence, DrawWallMatchesItsReference)
{
    std::mt19937 random(2026);
    const std::vector<uint8_t> texture = RandomBlock(random);
    std::vector<uint8_t> reference(ScreenBytes);
    SetDrawSpanHook(nullptr);
    SetUseReferencePaths(0);
    int drawn = 0;
    for (int mode = 0; mode <= 2; mode++) {
        ASSERT_TRUE(SetupRenderScreen(mode));
        for (int trial = 0; trial < 300; trial++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " trial " << trial);
            SubDiv = trial % 3;
            Filtering = (trial / 3) % 2;
            RandomLevel(random);
            // Quads in front, beside and partly behind the eye, small and huge, so runs
            // of one pixel, of whole rows and near-plane crossings all occur.
            const float spread = trial % 5 == 0 ? 4000.0f : 400.0f;
            CameraPoint p[4];
            float zl = Uniform(random, -50, 600), zr = Uniform(random, -50, 600);
            float xl = Uniform(random, -spread, spread * 0.3f),
                  xr = Uniform(random, -spread * 0.3f, spread);
            float top = Uniform(random, -spread, 0), bottom = Uniform(random, 0, spread);
            p[0] = {xl, top, zl};
            p[1] = {xr, top + Uniform(random, -20, 20), zr};
            p[2] = {xr, bottom, zr};
            p[3] = {xl, bottom + Uniform(random, -20, 20), zl};
            WallLength = Uniform(random, 1, 2000);
            WallHeight = Uniform(random, 1, 600);
            const MapperState start = {
                static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                static_cast<int32_t>(random() % 512) * 2};
            drawn += CompareWallForms(p, texture.data(), start, reference) > 0;
            if (testing::Test::HasFailure())
                break;
        }
    }
    // The random quads must actually reach the screen for the comparison to mean anything.
    EXPECT_GT(drawn, 300);
    EndWallTest();
}

// Walls whose runs take every length from 1 to 400 pixels from columns of every phase, so
// that each subdivision's runs end with every number of slots left over after the passes of
// four; and walls whose slots meet the values the truncation and the division must get
// right: a wall receding to the vanishing point, where the depth sums (whole numbers there,
// so exact) reach zero and then change sign; a wall of huge texture extent, whose u and v
// sums overflow to infinity; and a wall of huge coordinates, whose gradients are infinite,
// so depths are infinite or NaN.
TEST(PerfEquivalence, WallFormsMatchTheReferenceAtSlotEdges)
{
    std::mt19937 random(31);
    const std::vector<uint8_t> texture = RandomBlock(random);
    std::vector<uint8_t> reference(ScreenBytes);
    SetDrawSpanHook(nullptr);
    SetUseReferencePaths(0);
    ASSERT_TRUE(SetupRenderScreen(2));
    // 2^20 deep and 2^11 high: the receding wall's depth gradient N.x is -2^31 and its other
    // two are 0, so its depths x0 N.x and their sums are exact, zero at the centre column.
    constexpr float Far = 1048576.0f;
    constexpr float Huge = 1e30f;
    struct EdgeWall {
        const char* name;
        CameraPoint p[4];
        float length, height;
        int alignedRuns; // 1: runs from columns 0, 8, 16, 24 to the right edge, so that
                         // segment ends fall on the centre column
    };
    const EdgeWall walls[] = {
        {"facing",
         {{-900, -700, 300}, {900, -700, 300}, {900, 700, 300}, {-900, 700, 300}},
         517.25f,
         300.5f,
         0},
        {"receding to the vanishing point",
         {{-100, -1024, 16}, {-100, -1024, 16 + Far}, {-100, 1024, 16 + Far}, {-100, 1024, 16}},
         5000.0f,
         256.0f,
         1},
        {"u beyond int32 over part of the wall",
         {{-900, -700, 300}, {900, -700, 300}, {900, 700, 300}, {-900, 700, 300}},
         65536.0f,
         300.5f,
         0},
        {"huge texture extent",
         {{-900, -700, 300}, {900, -650, 40}, {900, 650, 40}, {-900, 700, 300}},
         3e38f,
         3e38f,
         0},
        {"facing at a huge distance",
         {{-Huge, -Huge, Huge}, {Huge, -Huge, Huge}, {Huge, Huge, Huge}, {-Huge, Huge, Huge}},
         640.0f,
         480.0f,
         0},
        {"depths infinite, then NaN",
         {{-1e16f, -5e15f, 1e16f},
          {3e19f, -5e15f, 3e19f},
          {3e19f, 1e19f, 3e19f},
          {-1e16f, 1e19f, 1e16f}},
         2.0f,
         1.0f,
         0},
        {"huge coordinates",
         {{-Huge, -Huge, Huge},
          {Huge, -Huge, 2 * Huge},
          {Huge, Huge, 2 * Huge},
          {-Huge, Huge, Huge}},
         640.0f,
         480.0f,
         0},
    };
    for (const EdgeWall& wall : walls)
        for (int subdiv = 0; subdiv <= 2; subdiv++)
            for (int filtering = 0; filtering <= 1; filtering++) {
                SCOPED_TRACE(testing::Message() << wall.name << ", subdivision " << subdiv
                                                << ", filtering " << filtering);
                SubDiv = subdiv;
                Filtering = filtering;
                // Row r runs r % 400 + 1 pixels from a column that moves by 7 a row, so
                // lengths and start phases against every step both cycle through.
                ResetBoundaries();
                BoundaryLevel& level = Boundaries[0];
                level.top = 0;
                level.bottom = Viewport.viewHeight - 1;
                for (int row = level.top; row <= level.bottom; row++) {
                    const int left = wall.alignedRuns ? row % 4 * 8 : row * 7 % 200;
                    level.rows[row].left = static_cast<int16_t>(left);
                    level.rows[row].right = static_cast<int16_t>(
                        wall.alignedRuns ? Viewport.width - 1 : left + row % 400);
                }
                WallLength = wall.length;
                WallHeight = wall.height;
                const MapperState start = {1234, 4321, 17, 71, 100};
                EXPECT_GT(CompareWallForms(wall.p, texture.data(), start, reference), 1000u);
            }
    EndWallTest();
}

// Extra modes whose width is not a multiple of 8: a run across the whole row at 8-pxl has
// one segment more than width / 8, and its slots must still fit their set (a set too short
// lets the last slots overwrite the start of the next one).
TEST(PerfEquivalence, WallFormsMatchTheReferenceInWidthsNotAMultipleOfEight)
{
    std::mt19937 random(8);
    const std::vector<uint8_t> texture = RandomBlock(random);
    SetDrawSpanHook(nullptr);
    SetUseReferencePaths(0);
    BuildTrigTables();
    FillJitterTable();
    UseHeadlessBackend();
    InstallModeSwitchHook();
    const ExtraModeSize sizes[] = {{1372, 300}, {1369, 300}, {1375, 300}};
    ASSERT_TRUE(SetExtraModes(sizes, 3));
    std::vector<uint8_t> screen(static_cast<size_t>(LargestModeBytes()));
    Screen = screen.data();
    ASSERT_TRUE(AllocBoundaries());
    const CameraPoint p[4] = {
        {-3000, -600, 300}, {3000, -600, 300}, {3000, 600, 300}, {-3000, 600, 300}};
    for (int mode = 3; mode < 6; mode++)
        for (int subdiv = 0; subdiv <= 2; subdiv++) {
            SCOPED_TRACE(testing::Message()
                         << "width " << sizes[mode - 3].width << ", subdivision " << subdiv);
            ASSERT_TRUE(SetViewportMode(mode));
            ResetBoundaries();
            SubDiv = subdiv;
            WallLength = 1500.5f;
            WallHeight = 300.25f;
            std::vector<uint8_t> reference(static_cast<size_t>(Viewport.width) *
                                           Viewport.viewHeight);
            const MapperState start = {1, 2, 3, 4, 0};
            EXPECT_GE(CompareWallForms(p, texture.data(), start, reference), reference.size());
        }
    SubDiv = 1;
    FreeBoundaries();
    Screen = nullptr;
    SetExtraModes(nullptr, 0);
    SetViewportMode(0);
}

} // namespace

namespace
{

// A wall run as the one-pixel reference maps it: segment by segment from (u, v) through the
// ends, each segment's steps the wrapping difference of its ends shifted, the last one shorter.
void ReferenceRun(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                  const int32_t* endU, const int32_t* endV, int32_t pixels, int shift)
{
    const int32_t step = 1 << shift;
    for (int32_t s = 0, done = 0; done < pixels; s++) {
        const int32_t n = pixels - done < step ? pixels - done : step;
        MapSpanPlainReference(destination + done, texture, u, v, WrapSub(endU[s], u) >> shift,
                              WrapSub(endV[s], v) >> shift, n);
        done += n;
        u = endU[s];
        v = endV[s];
    }
}

// Random runs through both forms of MapSpanPlain against the one-pixel reference: lengths
// around the eight-pixel passes and long ones, steps of any sign and size, starts that
// wrap, and the bytes beside the run left alone.
TEST(PerfEquivalence, PlainMapperFormsMatchTheReference)
{
    std::mt19937 random(77);
    const std::vector<uint8_t> texture = RandomBlock(random);
    constexpr int Pad = 16;
    std::vector<uint8_t> expected(700 + 2 * Pad), got(700 + 2 * Pad);
    using Mapper = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
    struct Form {
        const char* name;
        Mapper mapper;
        int available;
    };
    const Form forms[] = {{"scalar", MapSpanPlainScalar, 1},
                          {"avx2", MapSpanPlainAvx2, SpanAvx2Available()},
                          {"chosen", MapSpanPlain, 1}};
    int compared = 0;
    for (const Form& form : forms) {
        if (!form.available)
            continue;
        for (int trial = 0; trial < 20000; trial++) {
            const int32_t count = trial % 4 == 0 ? 1 + static_cast<int32_t>(random() % 640)
                                                 : 1 + static_cast<int32_t>(random() % 40);
            const int32_t u = static_cast<int32_t>(random()), v = static_cast<int32_t>(random());
            int32_t du, dv;
            switch (trial % 3) {
            case 0: // anything, including steps that wrap on every pixel
                du = static_cast<int32_t>(random());
                dv = static_cast<int32_t>(random());
                break;
            case 1: // the walls' and floors' few texels per pixel, either sign
                du = static_cast<int32_t>(random() % 0x40000) - 0x20000;
                dv = static_cast<int32_t>(random() % 0x40000) - 0x20000;
                break;
            default: // magnified
                du = static_cast<int32_t>(random() % 0x4000) - 0x2000;
                dv = static_cast<int32_t>(random() % 0x4000) - 0x2000;
                break;
            }
            std::fill(expected.begin(), expected.end(), 0xAA);
            std::fill(got.begin(), got.end(), 0xAA);
            MapSpanPlainReference(expected.data() + Pad, texture.data(), u, v, du, dv, count);
            form.mapper(got.data() + Pad, texture.data(), u, v, du, dv, count);
            ASSERT_EQ(got, expected) << form.name << " u " << u << " v " << v << " du " << du
                                     << " dv " << dv << " count " << count;
            compared++;
        }
    }
    EXPECT_GE(compared, 40000);
}

// The packed edge walk against the one-row walk on random screen polygons: ordinary
// columns, vertical edges, columns on and beside whole numbers, columns far outside int32,
// infinities and NaN (the ceilings that must come out -2147483648), rows above and below the view.
// Both tables are compared whole, so a row written that the edge does not cross shows too.
TEST(PerfEquivalence, EdgeWalkMatchesTheOneRowWalk)
{
    std::mt19937 random(79);
    ASSERT_TRUE(SetupRenderScreen(2));
    static int32_t expectedLeft[MaxScreenRows], expectedRight[MaxScreenRows];
    const size_t tableBytes = sizeof expectedLeft;
    const float specials[] = {
        0.0f,           -0.0f,          0.5f, -0.5f,     2147483520.0f, 2147483648.0f,
        -2147483648.0f, -2147483904.0f, 3e9f, -3e9f,     1e30f,         -1e30f,
        HUGE_VALF,      -HUGE_VALF,     NAN,  8388607.5f};
    int differentRows = 0;
    for (int trial = 0; trial < 4000; trial++) {
        // GCC 12 with -fsanitize=undefined miscompiles the null check of this thread_local's
        // address here (it branches on the flags of the modulo before it), so the record is
        // reached through a pointer the optimiser cannot see into.
        ScreenPolygonRecord* record = &ScreenPolygon;
        asm volatile("" : "+r"(record));
        ScreenPolygonRecord& sp = *record;
        sp.count = 3 + static_cast<int32_t>(random() % 6);
        for (int i = 0; i < sp.count; i++) {
            const int kind = static_cast<int>(random() % 8);
            sp.x[i] = kind == 0   ? specials[random() % 16]
                      : kind == 1 ? static_cast<float>(static_cast<int32_t>(random() % 1400) - 400)
                      : kind == 3 && i > 0 ? sp.x[i - 1]
                                           : Uniform(random, -400.0f, 1000.0f);
            sp.y[i] = kind == 2 ? static_cast<float>(static_cast<int32_t>(random() % 800) - 150)
                                : Uniform(random, -150.0f, 650.0f);
        }
        std::memset(EdgeTable.LeftX, 0x5A, tableBytes);
        std::memset(EdgeTable.RightX, 0x5A, tableBytes);
        BuildEdgeTableReference();
        std::memcpy(expectedLeft, EdgeTable.LeftX, tableBytes);
        std::memcpy(expectedRight, EdgeTable.RightX, tableBytes);
        std::memset(EdgeTable.LeftX, 0x5A, tableBytes);
        std::memset(EdgeTable.RightX, 0x5A, tableBytes);
        BuildEdgeTable();
        ASSERT_EQ(std::memcmp(EdgeTable.LeftX, expectedLeft, tableBytes), 0) << "trial " << trial;
        ASSERT_EQ(std::memcmp(EdgeTable.RightX, expectedRight, tableBytes), 0) << "trial " << trial;
        for (int row = 0; row < MaxScreenRows; row++)
            differentRows += expectedLeft[row] != 0x5A5A5A5A;
    }
    // The polygons must cross rows for the comparison to mean anything.
    EXPECT_GT(differentRows, 100000);
    FreeRenderScreen();
}

// The traversal's packed test of an extent against a level, the first of BoundExtent's
// decisions, against BoundExtent's own: coordinates on, just inside and just outside the
// level's bounds (the comparisons that are strict on one side and not on the other), at the
// edges of int32, beyond it, infinite and NaN, and anywhere in the view.
TEST(PerfEquivalence, PackedExtentTestMatchesBoundExtents)
{
    std::mt19937 random(83);
    const float specials[] = {0.0f,           -0.0f,          2147483520.0f, 2147483648.0f,
                              -2147483648.0f, -2147483904.0f, 3e9f,          -3e9f,
                              HUGE_VALF,      -HUGE_VALF,     NAN,           -NAN};
    int beside = 0, notBeside = 0;
    for (int trial = 0; trial < 200000; trial++) {
        BoundaryLevel level = {};
        level.left = static_cast<int32_t>(random() % 640) - 1;
        level.right = level.left + static_cast<int32_t>(random() % 80);
        level.top = static_cast<int32_t>(random() % 480) - 1;
        level.bottom = level.top + static_cast<int32_t>(random() % 60);
        const int32_t bounds[4] = {level.left, level.right, level.top, level.bottom};
        float v[4];
        for (float& x : v) {
            const int kind = static_cast<int>(random() % 6);
            const float near = static_cast<float>(bounds[random() % 4]);
            x = kind == 0   ? specials[random() % 12]
                : kind == 1 ? near
                : kind == 2 ? std::nextafter(near, random() % 2 ? HUGE_VALF : -HUGE_VALF)
                : kind == 3 ? near + (random() % 2 ? 0.5f : -0.5f)
                            : Uniform(random, -100.0f, 740.0f);
        }
        const ScreenExtent e = {v[0], v[1], v[2], v[3]};
        const int expected = ExtentBesideLevel(e, level);
        const int packed = PackedExtentBeside(_mm_setr_ps(e.minX, e.minY, 0, 0),
                                              _mm_setr_ps(e.maxX, e.maxY, 0, 0), RectOf(level));
        ASSERT_EQ(packed, expected) << "trial " << trial << ": " << e.minX << " " << e.maxX << " "
                                    << e.minY << " " << e.maxY << " against " << level.left << " "
                                    << level.right << " " << level.top << " " << level.bottom;
        (expected ? beside : notBeside) += 1;
    }
    // Both answers must come up often for the comparison to mean anything.
    EXPECT_GT(beside, 20000);
    EXPECT_GT(notBeside, 20000);
}

// Whole wall runs through both forms of the run mapper against the one-pixel reference
// called per segment: every subdivision and 64-pixel segments (which no wall uses, so they
// take the run mapper's loop for any length), lengths that end on and beside a pass,
// segment ends anywhere (steps that wrap) or a few texels apart, and the bytes beside the
// run left alone.
TEST(PerfEquivalence, PlainRunMapperFormsMatchTheReference)
{
    std::mt19937 random(78);
    const std::vector<uint8_t> texture = RandomBlock(random);
    constexpr int Pad = 16;
    std::vector<uint8_t> expected(640 + 2 * Pad), got(640 + 2 * Pad);
    int32_t endU[81], endV[81];
    using RunMapper = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, const int32_t*,
                               const int32_t*, int32_t, int);
    struct Form {
        const char* name;
        RunMapper mapper;
        int available;
    };
    const Form forms[] = {{"scalar", MapRunPlainScalar, 1},
                          {"avx2", MapRunPlainAvx2, SpanAvx2Available()},
                          {"avx512", MapRunPlainAvx512, SpanAvx512VbmiAvailable()},
                          {"chosen", MapRunPlain, 1}};
    int compared = 0;
    for (const Form& form : forms) {
        if (!form.available)
            continue;
        for (int trial = 0; trial < 6000; trial++) {
            const int shift = 3 + trial % 4;
            const int32_t step = 1 << shift;
            const int32_t pixels = trial % 4 == 0 ? 1 + static_cast<int32_t>(random() % 640)
                                                  : 1 + static_cast<int32_t>(random() % 100);
            const int32_t segments = (pixels + step - 1) >> shift;
            const int32_t u = static_cast<int32_t>(random()), v = static_cast<int32_t>(random());
            const int wild = trial % 5 == 0;
            for (int32_t s = 0, pu = u, pv = v; s < segments; s++) {
                if (wild) {
                    endU[s] = static_cast<int32_t>(random());
                    endV[s] = static_cast<int32_t>(random());
                } else {
                    endU[s] = WrapAdd(pu, static_cast<int32_t>(random() % 0x200000) - 0x100000);
                    endV[s] = WrapAdd(pv, static_cast<int32_t>(random() % 0x200000) - 0x100000);
                }
                pu = endU[s];
                pv = endV[s];
            }
            std::fill(expected.begin(), expected.end(), 0xAA);
            std::fill(got.begin(), got.end(), 0xAA);
            ReferenceRun(expected.data() + Pad, texture.data(), u, v, endU, endV, pixels, shift);
            form.mapper(got.data() + Pad, texture.data(), u, v, endU, endV, pixels, shift);
            ASSERT_EQ(got, expected)
                << form.name << " trial " << trial << " pixels " << pixels << " shift " << shift;
            compared++;
        }
    }
    EXPECT_GE(compared, 12000);
}

// The eight-pixel passes at their edges, where a form that reads a pass's texels together
// (from one window of the row, say) would go wrong first: texels that wrap from column 127
// to 0 or row 127 to 0 inside a pass, rows that change inside a pass, passes whose texels
// lie exactly 15 or 16 columns apart over eight or sixteen pixels, zero and negative steps,
// coordinates running off either end of int32. Each case is walked from random starts and
// steps around it, by the span forms and, segment by segment, by the run forms.
TEST(PerfEquivalence, PlainFormsMatchTheReferenceAtPassEdges)
{
    constexpr int32_t T = 65536; // one texel in 16.16
    struct EdgeCase {
        const char* what;
        int32_t u, v, du, dv;
        int32_t spreadU, spreadV, spreadStep; // random additions: [0, spread) to u and v,
                                              // [-spreadStep, spreadStep] to each step
    };
    const EdgeCase cases[] = {
        {"columns 127 to 0 inside a pass", 124 * T, 5 * T + T / 2, T / 2, 0, 2 * T, T, T / 8},
        {"columns 0 to 127 stepping back", 3 * T, 5 * T, -T / 2, 0, 2 * T, T, T / 8},
        {"a row change inside a pass", 40 * T, 20 * T - T / 8, T / 3, T / 40, T, T / 4, T / 80},
        {"a row change stepping back", 40 * T, 20 * T + T / 8, -T / 3, -T / 40, T, T / 4, T / 80},
        {"rows 127 to 0 inside a pass", 7 * T, 128 * T - T / 8, T / 5, T / 30, T, T / 4, T / 80},
        {"rows 0 to 127 stepping back", 7 * T, T / 8, T / 5, -T / 30, T, T / 4, T / 80},
        // A window of rows must not start in the block's last rows, whose reads would end
        // past the spare row.
        {"rows 126 and 127 at the block's end", 9 * T, 126 * T, T / 3, T / 40, T, T, T / 80},
        {"two row changes inside a pass", 60 * T, 30 * T, T / 4, T / 3, T, T, T / 16},
        {"zero steps", 0, 0, 0, 0, INT32_MAX, INT32_MAX, 0},
        // 7 steps of 15/7 texels (16/7) put the last lane 15 (16) columns on, or one more
        // for a start late in its texel; sixteen lanes spread 15 steps.
        {"15 columns over eight pixels", 10 * T, 9 * T, 15 * T / 7 + 1, 0, T, T, 2},
        {"16 columns over eight pixels", 10 * T, 9 * T, 16 * T / 7 + 1, 0, T, T, 2},
        {"15 columns over eight pixels stepping back", 120 * T, 9 * T, -(15 * T / 7 + 1), 0, T, T,
         2},
        {"16 columns over eight pixels stepping back", 120 * T, 9 * T, -(16 * T / 7 + 1), 0, T, T,
         2},
        {"15 and 16 columns over sixteen pixels", 30 * T, 9 * T, T, 0, T, T, T / 15 + 2},
        {"u overflowing int32 inside a pass", INT32_MAX - 3 * T, 4 * T, T / 2, T / 50, T, T, T / 8},
        {"v underflowing int32 inside a pass", 4 * T, INT32_MIN + T / 8, T / 3, -T / 40, T, T / 4,
         T / 80},
        {"a step of -2^31", 11 * T, 12 * T, INT32_MIN, 0, T, T, 0},
    };
    std::mt19937 random(80);
    const std::vector<uint8_t> texture = RandomBlock(random);
    constexpr int Pad = 16;
    std::vector<uint8_t> expected(120 + 2 * Pad), got(120 + 2 * Pad);
    int32_t endU[16], endV[16];
    using SpanForm =
        void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
    using RunForm = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, const int32_t*,
                             const int32_t*, int32_t, int);
    const int avx2 = SpanAvx2Available();
    const SpanForm spanForms[] = {MapSpanPlainScalar, avx2 ? MapSpanPlainAvx2 : nullptr,
                                  MapSpanPlain};
    const RunForm runForms[] = {MapRunPlainScalar, avx2 ? MapRunPlainAvx2 : nullptr,
                                SpanAvx512VbmiAvailable() ? MapRunPlainAvx512 : nullptr,
                                MapRunPlain};
    const auto spread = [&random](int32_t range) {
        return range > 0 ? static_cast<int32_t>(random() % static_cast<uint32_t>(range)) : 0;
    };
    for (const EdgeCase& c : cases)
        for (int trial = 0; trial < 400; trial++) {
            SCOPED_TRACE(testing::Message() << c.what << ", trial " << trial);
            const int32_t u = WrapAdd(c.u, spread(c.spreadU));
            const int32_t v = WrapAdd(c.v, spread(c.spreadV));
            const int32_t du = WrapAdd(c.du, spread(2 * c.spreadStep + 1) - c.spreadStep);
            const int32_t dv = WrapAdd(c.dv, spread(2 * c.spreadStep + 1) - c.spreadStep);
            const int32_t count = 8 + spread(113);
            std::fill(expected.begin(), expected.end(), 0xAA);
            MapSpanPlainReference(expected.data() + Pad, texture.data(), u, v, du, dv, count);
            for (const SpanForm form : spanForms) {
                if (!form)
                    continue;
                std::fill(got.begin(), got.end(), 0xAA);
                form(got.data() + Pad, texture.data(), u, v, du, dv, count);
                ASSERT_EQ(got, expected) << "span of " << count << ", u " << u << " v " << v
                                         << " du " << du << " dv " << dv;
            }
            // The same steps as a wall run: every segment ends a whole segment's steps on.
            const int shift = 3 + trial % 3;
            for (int32_t s = 0, pu = u, pv = v; s < 16; s++) {
                endU[s] = WrapAdd(pu, static_cast<int32_t>(static_cast<uint32_t>(du) << shift));
                endV[s] = WrapAdd(pv, static_cast<int32_t>(static_cast<uint32_t>(dv) << shift));
                pu = endU[s];
                pv = endV[s];
            }
            std::fill(expected.begin(), expected.end(), 0xAA);
            ReferenceRun(expected.data() + Pad, texture.data(), u, v, endU, endV, count, shift);
            for (const RunForm form : runForms) {
                if (!form)
                    continue;
                std::fill(got.begin(), got.end(), 0xAA);
                form(got.data() + Pad, texture.data(), u, v, endU, endV, count, shift);
                ASSERT_EQ(got, expected)
                    << "run of " << count << " in segments of " << (1 << shift) << ", u " << u
                    << " v " << v << " du " << du << " dv " << dv;
            }
        }
}

// Wall runs whose segments between the first and the last step differently from those two,
// for a run form that chooses how to read a whole run from its end segments: the segments
// between spread 15 or 16 columns (31 or 32), cross a second row (a fourth), step back, or
// are the only ones that step little. Random starts (wraps included) and steps around each case.
TEST(PerfEquivalence, PlainRunFormsMatchTheReferenceWhenStepsChangeAlongTheRun)
{
    constexpr int32_t T = 65536; // one texel in 16.16
    struct ChangingRun {
        const char* what;
        int32_t du, dv;               // steps of the first and the last whole segment
        int32_t betweenDu, betweenDv; // steps of the segments between
        int32_t spreadStep;           // random addition to the steps between, either sign
    };
    const ChangingRun cases[] = {
        {"15 or 16 columns over sixteen pixels between", T / 2, 0, T, 0, T / 15 + 2},
        {"31 or 32 columns over sixteen pixels between", T / 2, 0, 2 * T + T / 8, 0, T / 8},
        {"three or four rows over sixteen pixels between", T / 3, T / 40, T / 3, T / 5, T / 15 + 2},
        {"a second row crossed between", T / 3, T / 40, T / 3, T / 10, T / 40},
        {"stepping back between", T / 2, T / 40, -T / 2, -T / 40, T / 8},
        {"steps far at the ends, little between", 3 * T, T / 4, T / 3, T / 40, T / 80},
    };
    std::mt19937 random(81);
    const std::vector<uint8_t> texture = RandomBlock(random);
    constexpr int Pad = 16;
    std::vector<uint8_t> expected(12 * 32 + 2 * Pad), got(12 * 32 + 2 * Pad);
    int32_t endU[12], endV[12];
    using RunForm = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, const int32_t*,
                             const int32_t*, int32_t, int);
    const RunForm forms[] = {MapRunPlainScalar, SpanAvx2Available() ? MapRunPlainAvx2 : nullptr,
                             SpanAvx512VbmiAvailable() ? MapRunPlainAvx512 : nullptr, MapRunPlain};
    for (const ChangingRun& c : cases)
        for (int trial = 0; trial < 400; trial++) {
            SCOPED_TRACE(testing::Message() << c.what << ", trial " << trial);
            const int shift = 3 + trial % 3;
            const int32_t step = 1 << shift;
            // Three to ten whole segments and any tail, so there are segments between.
            const int32_t whole = 3 + static_cast<int32_t>(random() % 8);
            const int32_t pixels = whole * step + static_cast<int32_t>(random() % step);
            const int32_t segments = (pixels + step - 1) >> shift;
            const int32_t u = static_cast<int32_t>(random()), v = static_cast<int32_t>(random());
            for (int32_t s = 0, pu = u, pv = v; s < segments; s++) {
                const int end = s == 0 || s >= whole - 1;
                const auto vary = [&random, &c] {
                    return static_cast<int32_t>(random() % (2 * c.spreadStep + 1)) - c.spreadStep;
                };
                const int32_t du = end ? c.du : WrapAdd(c.betweenDu, vary());
                const int32_t dv = end ? c.dv : WrapAdd(c.betweenDv, vary());
                endU[s] = WrapAdd(pu, static_cast<int32_t>(static_cast<uint32_t>(du) << shift));
                endV[s] = WrapAdd(pv, static_cast<int32_t>(static_cast<uint32_t>(dv) << shift));
                pu = endU[s];
                pv = endV[s];
            }
            std::fill(expected.begin(), expected.end(), 0xAA);
            ReferenceRun(expected.data() + Pad, texture.data(), u, v, endU, endV, pixels, shift);
            for (const RunForm form : forms) {
                if (!form)
                    continue;
                std::fill(got.begin(), got.end(), 0xAA);
                form(got.data() + Pad, texture.data(), u, v, endU, endV, pixels, shift);
                ASSERT_EQ(got, expected) << "run of " << pixels << " in segments of " << step
                                         << ", u " << u << " v " << v;
            }
        }
}

// Random runs through both forms of the filtered mapper (and the one chosen at start-up)
// against the one-switch reference:
// textures whose codes are any byte at all (every rule, in any mix, at any texel), steps of
// every size and sign, random starting accumulators; the bytes written, the bytes beside
// the run and all four accumulators afterwards must be the same. The block's extra row keeps
// even a lower neighbour of row 127 inside it, so any code is safe to read anywhere.
TEST(PerfEquivalence, FilteredMapperMatchesTheReference)
{
    std::mt19937 random(4242);
    constexpr int Pad = 16;
    std::vector<uint8_t> expected(700 + 2 * Pad), got(700 + 2 * Pad);
    using Mapper = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
    struct FilteredForm {
        const char* name;
        Mapper mapper;
        int available;
    };
    const FilteredForm forms[] = {{"scalar", MapSpanFilteredScalar, 1},
                                  {"avx2", MapSpanFilteredAvx2, SpanAvx2Available()},
                                  {"chosen", MapSpanFiltered, 1}};
    int compared = 0;
    for (int textureTrial = 0; textureTrial < 8; textureTrial++) {
        std::vector<uint8_t> texture(TextureBlockBytes);
        for (uint8_t& byte : texture)
            byte = static_cast<uint8_t>(random());
        // Half the textures get patches of one code, as drawn textures have, so a run stays
        // on one rule for a while and then changes; the others change code at every texel.
        if (textureTrial % 2 == 1)
            for (int row = 0; row < TextureRows; row++)
                for (int col = 0; col < 128; col++)
                    texture[row * TextureRowBytes + 128 + col] =
                        static_cast<uint8_t>(((row / 8) * 37 + (col / 8) * 11 + textureTrial) % 19);
        for (int trial = 0; trial < 10000; trial++) {
            const int32_t count = trial % 4 == 0 ? 1 + static_cast<int32_t>(random() % 640)
                                                 : 1 + static_cast<int32_t>(random() % 40);
            const int32_t u = static_cast<int32_t>(random()), v = static_cast<int32_t>(random());
            int32_t du, dv;
            switch (trial % 4) {
            case 0:
                du = static_cast<int32_t>(random());
                dv = static_cast<int32_t>(random());
                break;
            case 1:
                du = static_cast<int32_t>(random() % 0x40000) - 0x20000;
                dv = static_cast<int32_t>(random() % 0x40000) - 0x20000;
                break;
            case 2: // a whole-texel step along one axis: that fraction never moves
                du = static_cast<int32_t>(random() % 0x4000) - 0x2000;
                dv = (static_cast<int32_t>(random() % 5) - 2) * 65536;
                if (random() % 2)
                    std::swap(du, dv);
                break;
            default:
                du = static_cast<int32_t>(random() % 0x4000) - 0x2000;
                dv = static_cast<int32_t>(random() % 0x4000) - 0x2000;
                break;
            }
            const uint16_t accU = static_cast<uint16_t>(random()),
                           accV = static_cast<uint16_t>(random());
            const uint8_t corner = static_cast<uint8_t>(random()),
                          pair = static_cast<uint8_t>(random());
            std::fill(expected.begin(), expected.end(), 0xAA);
            DitherAccU = accU;
            DitherAccV = accV;
            CornerAcc = corner;
            PairAcc = pair;
            MapSpanFilteredReference(expected.data() + Pad, texture.data(), u, v, du, dv, count);
            const MapperState afterReference = SaveState();
            for (const FilteredForm& form : forms) {
                if (!form.available)
                    continue;
                std::fill(got.begin(), got.end(), 0xAA);
                DitherAccU = accU;
                DitherAccV = accV;
                CornerAcc = corner;
                PairAcc = pair;
                form.mapper(got.data() + Pad, texture.data(), u, v, du, dv, count);
                ASSERT_EQ(SaveState(), afterReference)
                    << form.name << " texture " << textureTrial << " trial " << trial;
                ASSERT_EQ(got, expected)
                    << form.name << " texture " << textureTrial << " u " << u << " v " << v
                    << " du " << du << " dv " << dv << " count " << count;
                compared++;
            }
        }
    }
    EXPECT_EQ(compared, SpanAvx2Available() ? 240000 : 160000);
}

// Whole walls, plain and filtered, drawn with the wall form and the mappers forced to the
// baseline and then to AVX2: the choice at start-up cannot change a picture or the filtered
// accumulators.
TEST(PerfEquivalence, WallsAreTheSameWithAndWithoutAvx2)
{
    if (!SpanAvx2Available())
        GTEST_SKIP() << "no AVX2 on this processor: only the baseline form runs here";
    std::mt19937 random(5);
    const std::vector<uint8_t> texture = RandomBlock(random);
    std::vector<uint8_t> baseline(ScreenBytes);
    ASSERT_TRUE(SetupRenderScreen(2));
    for (int trial = 0; trial < 200; trial++) {
        SubDiv = trial % 3;
        Filtering = (trial / 3) % 2;
        CameraPoint p[4] = {{Uniform(random, -900, 0), -100, Uniform(random, 20, 600)},
                            {Uniform(random, 0, 900), -100, Uniform(random, 20, 600)},
                            {0, 100, 0},
                            {0, 100, 0}};
        p[2].x = p[1].x;
        p[2].z = p[1].z;
        p[3].x = p[0].x;
        p[3].z = p[0].z;
        WallLength = Uniform(random, 1, 2000);
        WallHeight = 200;
        const MapperState start = SaveState();
        SetSpanUseAvx2(0);
        std::memset(Screen, 0, ScreenBytes);
        std::memcpy(CameraPoints, p, sizeof p);
        RenderPaths.drawWall(texture.data());
        std::memcpy(baseline.data(), Screen, ScreenBytes);
        const MapperState afterBaseline = SaveState();
        LoadState(start);
        SetSpanUseAvx2(1);
        std::memset(Screen, 0, ScreenBytes);
        std::memcpy(CameraPoints, p, sizeof p);
        RenderPaths.drawWall(texture.data());
        SetSpanUseAvx2(SpanAvx2Available());
        ASSERT_EQ(SaveState(), afterBaseline) << "trial " << trial;
        ASSERT_EQ(std::memcmp(Screen, baseline.data(), ScreenBytes), 0) << "trial " << trial;
    }
    SubDiv = 1;
    Filtering = 0;
    FreeRenderScreen();
}

// A grid of rooms whose floors and ceilings differ at random, so that every portal may
// have step walls either way, some openings are closed and a vertex meets many heights;
// solid walls round the outside. n x n rooms of 96 units from (0, 0).
int BuildRandomStepGrid(std::mt19937& random, int n)
{
    FixtureBegin();
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const int x0 = i * 96, y0 = j * 96;
            const int floor = static_cast<int>(random() % 5) * 16 - 32;
            const int ceiling = floor + 48 + static_cast<int>(random() % 6) * 24;
            const GenRoomStyle style = {floor, ceiling, static_cast<int>(random() % 6),
                                        static_cast<int>(random() % 6),
                                        static_cast<int>(random() % 6)};
            FixtureSector({{x0, y0}, {x0, y0 + 96}, {x0 + 96, y0 + 96}, {x0 + 96, y0}}, style);
        }
    return FixtureFinish();
}

// Whole views drawn by the fast traversal and by its straightforward twin, one right after
// the other from the same state: the same bytes, the same sectors, the same filtered state.
// Level and tilted, from room centres, corners and edges, in every mode, subdivision and
// filtering, on random step grids and on the rooms world (closed doors, steps both ways).
TEST(PerfEquivalence, TraversalMatchesItsStraightforwardTwin)
{
    std::mt19937 random(11);
    std::vector<uint8_t> reference(ScreenBytes);
    int frames = 0, deep = 0;
    for (int world = 0; world < 4; world++) {
        ASSERT_TRUE(SetupRenderScreen(world % 3));
        const int n = 6 + 3 * world;
        ASSERT_TRUE(world == 3 ? BuildRoomsWorld() : BuildRandomStepGrid(random, n));
        const float size = world == 3 ? 800.0f : 96.0f * n;
        for (int trial = 0; trial < 150; trial++) {
            const int mode = static_cast<int>(random() % 3);
            ASSERT_TRUE(SetViewportMode(mode));
            SubDiv = static_cast<int>(random() % 3);
            Filtering = static_cast<int>(random() % 2);
            // Whole and fractional positions, so some corners sit on the eye's own row.
            float x = Uniform(random, 1, size - 1), y = Uniform(random, 1, size - 1);
            if (trial % 4 == 0) {
                x = std::floor(x);
                y = std::floor(y);
            }
            const int yaw = static_cast<int>(random() % 360);
            const int pitches[] = {0, 0, 3, 20, 45, 90, 270, 300, 345};
            const int pitch = pitches[random() % 9];
            if (!PlaceViewer(x, y, yaw, pitch))
                continue;
            // Now and then a ring pool that fills up within the frame, so that the sectors
            // past it take the rings per path depth (none, or a few sectors' worth).
            SetRingPoolRecords(trial % 5 == 1 ? static_cast<uint32_t>(random() % 60) + 1 : 0);
            const MapperState start = SaveState();
            SetTraversalReference(1);
            std::memset(Screen, 0, ScreenBytes);
            SectorsVisited = 0;
            DrawSector(ViewState.sector);
            const uint32_t referenceSectors = SectorsVisited;
            const MapperState afterReference = SaveState();
            std::memcpy(reference.data(), Screen, ScreenBytes);
            SetTraversalReference(0);
            LoadState(start);
            std::memset(Screen, 0, ScreenBytes);
            SectorsVisited = 0;
            DrawSector(ViewState.sector);
            ASSERT_EQ(SectorsVisited, referenceSectors) << "world " << world << " trial " << trial;
            ASSERT_EQ(SaveState(), afterReference) << "world " << world << " trial " << trial;
            ASSERT_EQ(std::memcmp(Screen, reference.data(), ScreenBytes), 0)
                << "world " << world << " trial " << trial << " at " << x << ", " << y << " yaw "
                << yaw << " pitch " << pitch;
            frames++;
            deep += referenceSectors > 20;
        }
        FreeRenderFixtures();
    }
    SetTraversalReference(0);
    SetRingPoolRecords(0);
    // Most viewpoints were inside the worlds, and many saw far through them.
    EXPECT_GT(frames, 500);
    EXPECT_GT(deep, 50);
}

// A run that does not close on itself, which the reader refuses but nothing else stops: the
// fast traversal's rings assume that each linedef starts where the one before it ends, so
// such a sector must be drawn as the twin draws it. One linedef of each of a few rooms is
// bent to end at another room's corner.
TEST(PerfEquivalence, TraversalOfARunThatDoesNotCloseMatchesItsTwin)
{
    std::mt19937 random(17);
    std::vector<uint8_t> reference(ScreenBytes);
    ASSERT_TRUE(SetupRenderScreen(2));
    ASSERT_TRUE(BuildRandomStepGrid(random, 5));
    for (int s = 0; s < WorldMap.sectorCount; s += 3) {
        LineDef& line = WorldMap.lineDefs[WorldMap.sectors[s].firstLine];
        line.endVertex = static_cast<int16_t>((line.endVertex + 7) % WorldMap.vertexCount);
    }
    int frames = 0;
    for (int trial = 0; trial < 60; trial++) {
        SubDiv = static_cast<int>(random() % 3);
        const float x = Uniform(random, 1, 479), y = Uniform(random, 1, 479);
        if (!PlaceViewer(x, y, static_cast<int>(random() % 360), trial % 3 ? 0 : 20))
            continue;
        const MapperState start = SaveState();
        SetTraversalReference(1);
        std::memset(Screen, 0, ScreenBytes);
        DrawSector(ViewState.sector);
        const MapperState afterReference = SaveState();
        std::memcpy(reference.data(), Screen, ScreenBytes);
        SetTraversalReference(0);
        LoadState(start);
        std::memset(Screen, 0, ScreenBytes);
        DrawSector(ViewState.sector);
        ASSERT_EQ(SaveState(), afterReference) << "trial " << trial;
        ASSERT_EQ(std::memcmp(Screen, reference.data(), ScreenBytes), 0) << "trial " << trial;
        frames++;
    }
    SetTraversalReference(0);
    EXPECT_GT(frames, 40);
    FreeRenderFixtures();
}

} // namespace
