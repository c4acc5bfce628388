// Polygon setup: near-plane clipping, bounds against a level, the edge table's top-left
// rule and the row values of the texture gradients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/arith.h"
#include "platform/video.h"
#include "render/polygon.h"
#include "support/render_fixtures.h"

namespace
{

struct ScreenPoint {
    float col, row;
};

class PolygonTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(SetupRenderScreen(0)); } // 320 x 166, scale 256
    void TearDown() override { FreeRenderScreen(); }

    static int Load(const std::vector<ScreenPoint>& points)
    {
        for (size_t i = 0; i < points.size(); i++)
            SetScreenPoint(static_cast<int>(i), points[i].col, points[i].row);
        return static_cast<int>(points.size());
    }

    // Covered pixels as the edge table says, over the clamped rows.
    static std::vector<std::pair<int, int>> Covered()
    {
        std::vector<std::pair<int, int>> pixels;
        for (int row = PolygonBounds.top; row <= PolygonBounds.bottom; row++)
            for (int col = EdgeTable.LeftX[row]; col <= EdgeTable.RightX[row]; col++)
                pixels.push_back({col, row});
        return pixels;
    }
};

// Pixel centres inside a clockwise screen polygon, with centres on a left or top border
// inside and on a right or bottom border outside: the rule worked out independently by
// edge functions, exact for coordinates on a quarter-pixel grid.
std::vector<std::pair<int, int>> CoveredByEdgeFunctions(const std::vector<ScreenPoint>& p)
{
    std::vector<std::pair<int, int>> pixels;
    for (int row = 0; row < 166; row++)
        for (int col = 0; col < 320; col++) {
            bool inside = true;
            for (size_t i = 0; i < p.size() && inside; i++) {
                const ScreenPoint& a = p[i];
                const ScreenPoint& b = p[(i + 1) % p.size()];
                double e = (double(b.col) - a.col) * (row - a.row) -
                           (double(b.row) - a.row) * (col - a.col);
                bool owns = b.row < a.row || (b.row == a.row && b.col > a.col);
                if (e < 0 || (e == 0 && !owns))
                    inside = false;
            }
            if (inside)
                pixels.push_back({col, row});
        }
    return pixels;
}

TEST_F(PolygonTest, CoverageFollowsTheTopLeftRule)
{
    struct Case {
        const char* name;
        std::vector<ScreenPoint> points;
        int visible;     // BoundPolygon's answer
        int top, bottom; // when visible
        int pixels;      // -1: compare with the edge functions instead
    };
    const Case cases[] = {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, 0, 9, 100},
        {"square reversed", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 1, 0, 9, 0},
        {"rows from 2.0 to 7.0", {{20, 2}, {30, 2}, {30, 7}, {20, 7}}, 1, 2, 6, 50},
        {"between 2.2 and 2.8", {{20, 2.2f}, {30, 2.2f}, {30, 2.8f}, {20, 2.8f}}, 0, 0, 0, 0},
        {"narrower than a column", {{20.2f, 2}, {20.7f, 2}, {20.7f, 9}, {20.2f, 9}}, 0, 0, 0, 0},
        {"triangle", {{2.5f, 1.25f}, {12.75f, 6}, {4, 13.5f}}, 1, 2, 13, -1},
        // Slopes of 2 and -1/2 put many pixel centres exactly on the borders.
        {"diamond with ties", {{20, 0}, {28, 4}, {24, 12}, {16, 8}}, 1, 0, 11, -1},
        {"diamond with ties reversed", {{16, 8}, {24, 12}, {28, 4}, {20, 0}}, 1, 0, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ProjectPolygon(Load(c.points)), 1);
        ASSERT_EQ(BoundPolygon(Boundaries[0]), c.visible);
        if (!c.visible)
            continue;
        EXPECT_EQ(PolygonBounds.top, c.top);
        EXPECT_EQ(PolygonBounds.bottom, c.bottom);
        BuildEdgeTable();
        if (c.pixels >= 0)
            EXPECT_EQ(static_cast<int>(Covered().size()), c.pixels);
        else
            EXPECT_EQ(Covered(), CoveredByEdgeFunctions(c.points));
    }
}

TEST_F(PolygonTest, NearPlaneClipKeepsInputOrder)
{
    auto set = [](int slot, float x, float y, float z) { CameraPoints[slot] = {x, y, z}; };

    // All four behind: nothing.
    for (int i = 0; i < 4; i++)
        set(i, float(i), 1.0f, 0.0099f);
    EXPECT_EQ(ProjectPolygon(4), 0);

    // One point behind: a pentagon, the two crossings on its edges at depth 0.01.
    set(0, -1, -1, 2);
    set(1, 1, -1, 2);
    set(2, 1, 1, -1);
    set(3, -1, 1, 2);
    ASSERT_EQ(ProjectPolygon(4), 1);
    ASSERT_EQ(ScreenPolygon.count, 5);
    auto crossing = [](const CameraPoint& a, const CameraPoint& b, float& col, float& row) {
        double t = (0.01 - a.z) / (double(b.z) - a.z);
        col = float((a.x + (b.x - a.x) * t) / 0.01 * 256 + 160);
        row = float((a.y + (b.y - a.y) * t) / 0.01 * 256 + 83);
    };
    float col, row;
    crossing(CameraPoints[1], CameraPoints[2], col, row);
    EXPECT_NEAR(ScreenPolygon.x[2], col, 0.05);
    EXPECT_NEAR(ScreenPolygon.y[2], row, 0.05);
    crossing(CameraPoints[2], CameraPoints[3], col, row);
    EXPECT_NEAR(ScreenPolygon.x[3], col, 0.05);
    EXPECT_NEAR(ScreenPolygon.y[3], row, 0.05);
    EXPECT_FLOAT_EQ(ScreenPolygon.x[0], -0.5f * 256 + 160);
    EXPECT_FLOAT_EQ(ScreenPolygon.x[4], -0.5f * 256 + 160);
    EXPECT_FLOAT_EQ(ScreenPolygon.y[4], 0.5f * 256 + 83);

    // A point at exactly 0.01 is in front; the crossing towards its behind neighbour falls on
    // the point itself, and the repeated point's edge covers no row.
    set(0, 0.001f, -0.001f, 0.01f);
    set(1, 0.5f, -0.5f, -1);
    set(2, 0.5f, 0.5f, -1);
    set(3, -0.5f, 0.5f, 1);
    ASSERT_EQ(ProjectPolygon(4), 1);
    ASSERT_EQ(ScreenPolygon.count, 4);
    EXPECT_EQ(ScreenPolygon.x[0], ScreenPolygon.x[1]);
    EXPECT_EQ(ScreenPolygon.y[0], ScreenPolygon.y[1]);
    EXPECT_FLOAT_EQ(ScreenPolygon.x[0], 0.001f / 0.01f * 256 + 160);

    // More points than CameraPoints holds are refused, not read.
    EXPECT_EQ(ProjectPolygon(CameraPointCapacity + 1), 0);
}

TEST_F(PolygonTest, EdgesAreCutToTheScreenRows)
{
    // Apex above the screen: rows start at 0 with x advanced by the skipped rows.
    ASSERT_EQ(ProjectPolygon(Load({{100, -10.3f}, {140, 50.2f}, {60, 50.2f}})), 1);
    ASSERT_EQ(BoundPolygon(Boundaries[0]), 1);
    EXPECT_EQ(PolygonBounds.top, 0);
    BuildEdgeTable();
    EXPECT_EQ(EdgeTable.RightX[0], 106);  // x = 100 + 10.3 * 40 / 60.5 = 106.81 on row 0
    EXPECT_EQ(EdgeTable.LeftX[0], 94);    // 93.19
    EXPECT_EQ(EdgeTable.RightX[50], 139); // 139.87
    EXPECT_EQ(EdgeTable.LeftX[50], 61);   // 60.13

    // Reaching below the view: rows past viewHeight - 1 are never written.
    for (int row = 0; row < MaxScreenRows; row++)
        EdgeTable.LeftX[row] = EdgeTable.RightX[row] = 12345;
    ASSERT_EQ(ProjectPolygon(Load({{100, 150}, {300, 900}, {0, 900}})), 1);
    ASSERT_EQ(BoundPolygon(Boundaries[0]), 1);
    EXPECT_EQ(PolygonBounds.bottom, 165);
    BuildEdgeTable();
    EXPECT_NE(EdgeTable.LeftX[165], 12345);
    for (int row = 166; row < MaxScreenRows; row++) {
        ASSERT_EQ(EdgeTable.LeftX[row], 12345) << row;
        ASSERT_EQ(EdgeTable.RightX[row], 12345) << row;
    }
}

TEST_F(PolygonTest, LevelClampsRowsAndCutsRuns)
{
    BoundaryLevel& level = Boundaries[1];
    level.top = 20;
    level.bottom = 40;
    level.left = 0;
    level.right = 319;
    for (int row = 0; row < MaxScreenRows; row++)
        level.rows[row] = {0, 319};
    level.rows[25] = {320, -1};  // empty
    level.rows[30] = {200, 300}; // beside the polygon
    level.rows[35] = {100, 120}; // inside it

    ASSERT_EQ(ProjectPolygon(Load({{50, 10}, {150, 10}, {150, 60}, {50, 60}})), 1);
    ASSERT_EQ(BoundPolygon(level), 1);
    EXPECT_EQ(PolygonBounds.top, 20);
    EXPECT_EQ(PolygonBounds.bottom, 40);
    BuildEdgeTable();

    // Row values formed at the clamped row 20, not stepped down from row 10.
    CameraPoint O{0.3f, -0.2f, 1.5f}, A{0.7f, 0.1f, 0.4f}, B{-0.1f, 0.9f, 0.2f};
    SetupTextureGradients(O, A, B);
    const TextureGradientsRecord& g = TextureGradients;
    EXPECT_EQ(g.rowDepth, float((20.0 - 83) * g.N.y + 256.0 * g.N.z));
    EXPECT_EQ(g.rowU, float((20.0 - 83) * g.Mu.y + 256.0 * g.Mu.z));
    EXPECT_EQ(g.rowV, float((20.0 - 83) * g.Mv.y + 256.0 * g.Mv.z));

    std::vector<std::vector<int>> runs;
    for (int row = PolygonBounds.top; row <= PolygonBounds.bottom; row++) {
        int32_t xl, xr;
        if (RowRun(level, row, xl, xr))
            runs.push_back({row, xl, xr});
    }
    ASSERT_EQ(runs.size(), 19u); // 21 rows less the empty and the beside one
    for (const auto& r : runs) {
        if (r[0] == 35)
            EXPECT_EQ((std::vector<int>{35, 100, 120}), r);
        else
            EXPECT_EQ((std::vector<int>{r[0], 50, 149}), r);
        EXPECT_NE(r[0], 25);
        EXPECT_NE(r[0], 30);
    }

    // Outside the level's rectangle: rejected before any edge work.
    level.left = 200;
    ASSERT_EQ(ProjectPolygon(Load({{50, 10}, {150, 10}, {150, 60}, {50, 60}})), 1);
    EXPECT_EQ(BoundPolygon(level), 0);
}

TEST_F(PolygonTest, HugeAndNonFiniteCoordinatesStayDefined)
{
    // Far beyond int32 on the screen, and NaN: the conversions give -2147483648 and the
    // walk stays inside the level; the point is that nothing traps or writes astray.
    const float huge = 3e12f;
    CameraPoints[0] = {-huge, -huge, 1};
    CameraPoints[1] = {huge, -huge, 1};
    CameraPoints[2] = {huge, huge, 1};
    CameraPoints[3] = {NAN, huge, 1};
    // The rows come out as the widest range, clamped to the view.
    ASSERT_EQ(ProjectPolygon(4), 1);
    ASSERT_EQ(BoundPolygon(Boundaries[0]), 1);
    EXPECT_EQ(PolygonBounds.top, 0);
    EXPECT_EQ(PolygonBounds.bottom, 165);
    BuildEdgeTable();
    for (int row = PolygonBounds.top; row <= PolygonBounds.bottom; row++) {
        int32_t xl, xr;
        if (RowRun(Boundaries[0], row, xl, xr)) {
            EXPECT_GE(xl, 0);
            EXPECT_LE(xr, 319);
        }
    }
}

// The bounds take their ceilings without the double ceiling; every float must give what
// CeilToInt gives: around whole numbers, near 2^23 where fractions end, at the ends of int32,
// beyond them, infinite and NaN, and random bit patterns.
TEST(PolygonCeiling, CeilOfFloatIsCeilToInt)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.5f,
                                 -0.5f,
                                 1.0f,
                                 -1.0f,
                                 1e-45f,
                                 -1e-45f,
                                 8388607.5f,
                                 -8388607.5f,
                                 8388608.0f,
                                 16777217.0f,
                                 2147483520.0f,
                                 2147483648.0f,
                                 -2147483648.0f,
                                 -2147483904.0f,
                                 3e12f,
                                 -3e12f,
                                 inf,
                                 -inf,
                                 NAN,
                                 -NAN};
    for (float base : {1.0f, 7.0f, 166.0f, 412.0f, 639.0f, 4096.0f})
        for (float sign : {1.0f, -1.0f}) {
            const float v = sign * base;
            values.push_back(v);
            values.push_back(std::nextafter(v, inf));
            values.push_back(std::nextafter(v, -inf));
        }
    std::mt19937 random(9);
    for (int i = 0; i < 200000; i++) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(std::uniform_real_distribution<float>(-5000, 5000)(random));
    }
    for (float v : values)
        ASSERT_EQ(CeilOfFloat(v), CeilToInt(v)) << v;
}

// The bounds decision as first written, every ceiling taken: what BoundExtent, which decides
// most rejections on the floats, must agree with on every extent and level, huge, infinite
// and NaN coordinates and levels at the ends of int32 included.
int BoundExtentByCeilings(const ScreenExtent& e, const BoundaryLevel& level,
                          PolygonBoundsRecord& pb)
{
    pb.top = CeilToInt(e.minY);
    pb.bottom = WrapSub(CeilToInt(e.maxY), 1);
    pb.left = CeilToInt(e.minX);
    pb.right = WrapSub(CeilToInt(e.maxX), 1);
    if (pb.top > pb.bottom || pb.left > pb.right)
        return 0;
    if (pb.top > level.bottom || pb.bottom < level.top || pb.left > level.right ||
        pb.right < level.left)
        return 0;
    pb.top = pb.top < level.top ? level.top : pb.top;
    pb.bottom = pb.bottom > level.bottom ? level.bottom : pb.bottom;
    return 1;
}

TEST(PolygonCeiling, BoundExtentDecidesAsEveryCeilingWould)
{
    std::mt19937 random(21);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f,          -0.0f,          0.5f,          7.0f,   7.000001f,
                              6.9999995f,    319.0f,         320.0f,        -1.0f,  -0.25f,
                              3e12f,         -3e12f,         inf,           -inf,   NAN,
                              2147483520.0f, -2147483648.0f, 2147483648.0f, 165.5f, 166.0f};
    const int32_t edges[] = {0, 1, 7, 165, 166, 319, 320, 639, -1, INT32_MAX, INT32_MIN, 16777217};
    const auto pick = [&](std::uniform_real_distribution<float>& d) {
        return random() % 3 == 0 ? specials[random() % 20] : d(random);
    };
    std::uniform_real_distribution<float> wide(-700, 1400), narrow(-2, 10);
    int rejected = 0, kept = 0;
    for (int i = 0; i < 400000; i++) {
        std::uniform_real_distribution<float>& d = i % 2 ? wide : narrow;
        float a = pick(d), b = pick(d), c = pick(d), f = pick(d);
        ScreenExtent e = {std::min(a, b), std::max(a, b), std::min(c, f), std::max(c, f)};
        if (i % 7 == 0)
            e = {a, b, c, f}; // any order, NaN kept where it fell
        BoundaryLevel level = {};
        level.top =
            random() % 4 == 0 ? edges[random() % 12] : static_cast<int32_t>(random() % 200) - 20;
        level.bottom = random() % 4 == 0 ? edges[random() % 12]
                                         : WrapAdd(level.top, static_cast<int32_t>(random() % 200));
        level.left =
            random() % 4 == 0 ? edges[random() % 12] : static_cast<int32_t>(random() % 400) - 40;
        level.right = random() % 4 == 0 ? edges[random() % 12]
                                        : WrapAdd(level.left, static_cast<int32_t>(random() % 400));
        PolygonBoundsRecord got = {1, 2, 3, 4}, expected = {1, 2, 3, 4};
        const int result = BoundExtent(e, level, got);
        ASSERT_EQ(result, BoundExtentByCeilings(e, level, expected))
            << e.minX << " " << e.maxX << " " << e.minY << " " << e.maxY << " in " << level.top
            << " " << level.bottom << " " << level.left << " " << level.right;
        if (result) {
            ASSERT_EQ(got.top, expected.top);
            ASSERT_EQ(got.bottom, expected.bottom);
            ASSERT_EQ(got.left, expected.left);
            ASSERT_EQ(got.right, expected.right);
            kept++;
        } else {
            rejected++;
        }
    }
    EXPECT_GT(kept, 20000);
    EXPECT_GT(rejected, 20000);
}

} // namespace
