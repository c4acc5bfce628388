// Wall and floor rasterizers seen through the span-dispatch hook: how runs are cut into
// segments, and that the texture coordinates handed on are those of the surface point each
// pixel shows (worked out here independently, by ray casting in double precision).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/options.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/render.h"
#include "support/render_fixtures.h"
#include "world/map.h"

namespace
{

struct Vec3 {
    double x, y, z;
};
Vec3 V(const CameraPoint& p)
{
    return {p.x, p.y, p.z};
}
double Det(Vec3 a, Vec3 b, Vec3 c)
{
    return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
           a.z * (b.x * c.y - b.y * c.x);
}

// (a, b) where the ray through screen point (col, row) meets the plane O + a A + b B.
void RayPlane(Vec3 O, Vec3 A, Vec3 B, double col, double row, double& a, double& b)
{
    Vec3 D{col - Viewport.centreX, row - Viewport.centreY, double(Viewport.projectionScale)};
    Vec3 nA{-A.x, -A.y, -A.z}, nB{-B.x, -B.y, -B.z};
    // Cramer's rule on t D - a A - b B = O; a determinant is the same by rows or columns.
    double det = Det(D, nA, nB);
    a = Det(D, O, nB) / det;
    b = Det(D, nA, O) / det;
}

class RasterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetupRenderScreen(0)); // 320 x 166, scale 256
        ASSERT_TRUE(BuildSingleRoomWorld());
        StartRecording();
    }
    void TearDown() override { FreeRenderFixtures(); }
    const uint8_t* Texture(int t) { return WorldMap.textures[t].image; }
};

// A wall facing the eye at depth 1 over columns left..left + width - 1 of row 50.
void FlatWall(float left, float width)
{
    SetScreenPoint(0, left, 50);
    SetScreenPoint(1, left + width, 50);
    SetScreenPoint(2, left + width, 51);
    SetScreenPoint(3, left, 51);
}

TEST_F(RasterTest, WallRunsAreCutIntoSegments)
{
    struct Case {
        int subDiv, width;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {1, 16, {16}},      {1, 17, {16, 1}}, {1, 40, {16, 16, 8}}, {1, 1, {1}},
        {0, 20, {8, 8, 4}}, {2, 40, {32, 8}}, {2, 32, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SubDiv " << c.subDiv << ", width " << c.width);
        SubDiv = c.subDiv;
        const int step = 8 << c.subDiv;
        FlatWall(100, float(c.width));
        WallLength = 64;
        WallHeight = 64;
        StartRecording();
        DrawWall(Texture(2));
        ASSERT_EQ(RecordedCount, int(c.counts.size()));
        int offset = 50 * 320 + 100;
        for (int i = 0; i < RecordedCount; i++) {
            const RecordedRun& r = RecordedRuns[i];
            EXPECT_EQ(r.count, c.counts[i]);
            EXPECT_EQ(r.offset, offset);
            offset += r.count;
            // Exact at each segment start: u = 64 texels x (column fraction of the wall);
            // du from the exact point a full step on, even for a short last segment.
            double start = 64.0 * 65536 * (i * step) / c.width;
            EXPECT_NEAR(r.u, start, 2.0);
            EXPECT_NEAR(r.du, 64.0 * 65536 / c.width, 1.0);
            EXPECT_NEAR(r.v, 0.0, 2.0);
        }
    }
}

TEST_F(RasterTest, WallStepRoundsTowardMinusInfinity)
{
    // u falls by 1.5 / 65536 texel over 16 pixels: uEnd - uStart = -1, du = -1 (not 0).
    SubDiv = 1;
    FlatWall(100, 32);
    WallLength = -3.0f / 65536.0f;
    WallHeight = 64;
    DrawWall(Texture(2));
    ASSERT_EQ(RecordedCount, 2);
    EXPECT_EQ(RecordedRuns[0].u, 0);
    EXPECT_EQ(RecordedRuns[1].u, -1);
    EXPECT_EQ(RecordedRuns[0].du, -1);
}

TEST_F(RasterTest, WallCoordinatesAreThoseOfThePointSeen)
{
    // A slanted, receding wall; P2 completes the parallelogram.
    CameraPoints[0] = {-1.0f, -0.5f, 2.0f};
    CameraPoints[1] = {1.0f, -0.3f, 4.0f};
    CameraPoints[2] = {1.0f, 1.0f, 4.0f};
    CameraPoints[3] = {-1.0f, 0.8f, 2.0f};
    const Vec3 O = V(CameraPoints[0]);
    const Vec3 A{2.0, 0.2, 2.0}, B{0.0, 1.3, 0.0};
    WallLength = 90;
    WallHeight = 60;

    // The gradients at the corners' own projections: (0, 0), (L, 0), (0, H) texels.
    ASSERT_EQ(ProjectPolygon(4), 1);
    ASSERT_EQ(BoundPolygon(Boundaries[0]), 1);
    CameraPoint a, b;
    VecSub(CameraPoints[1], CameraPoints[0], a);
    VecSub(CameraPoints[3], CameraPoints[0], b);
    SetupTextureGradients(CameraPoints[0], a, b);
    const TextureGradientsRecord& g = TextureGradients;
    auto texel = [&](int i, double& u, double& v) {
        Vec3 D{ScreenPolygon.x[i] - 160.0, ScreenPolygon.y[i] - 83.0, 256.0};
        double d = D.x * g.N.x + D.y * g.N.y + D.z * g.N.z;
        u = (D.x * g.Mu.x + D.y * g.Mu.y + D.z * g.Mu.z) / d * WallLength * 65536;
        v = (D.x * g.Mv.x + D.y * g.Mv.y + D.z * g.Mv.z) / d * WallHeight * 65536;
    };
    double u, v;
    texel(0, u, v);
    EXPECT_NEAR(u, 0, 8);
    EXPECT_NEAR(v, 0, 8);
    texel(1, u, v);
    EXPECT_NEAR(u, 90.0 * 65536, 8);
    EXPECT_NEAR(v, 0, 8);
    texel(3, u, v);
    EXPECT_NEAR(u, 0, 8);
    EXPECT_NEAR(v, 60.0 * 65536, 8);

    // Every segment starts at the exact coordinates of its first pixel, for each step.
    for (int subDiv = 0; subDiv <= 2; subDiv++) {
        SCOPED_TRACE(subDiv);
        SubDiv = subDiv;
        StartRecording();
        DrawWall(Texture(2));
        ASSERT_GT(RecordedCount, 100);
        for (int i = 0; i < RecordedCount; i++) {
            const RecordedRun& r = RecordedRuns[i];
            ASSERT_LE(r.count, 8 << subDiv);
            double pa, pb;
            RayPlane(O, A, B, r.offset % 320, r.offset / 320, pa, pb);
            ASSERT_NEAR(r.u, pa * 90 * 65536, 16) << i;
            ASSERT_NEAR(r.v, pb * 60 * 65536, 16) << i;
        }
    }
}

TEST_F(RasterTest, BackFacingWallWritesNothing)
{
    CameraPoints[0] = {1.0f, -0.3f, 4.0f};
    CameraPoints[1] = {-1.0f, -0.5f, 2.0f};
    CameraPoints[2] = {-1.0f, 0.8f, 2.0f};
    CameraPoints[3] = {1.0f, 1.0f, 4.0f};
    WallLength = 90;
    WallHeight = 60;
    DrawWall(Texture(2));
    EXPECT_EQ(RecordedCount, 0);
}

// The floor texel under the screen centre while looking straight down from above a point.
TEST_F(RasterTest, FloorTexelsFollowTheMapAxes)
{
    struct Case {
        float x, y;
        int column, row; // column from map y, row from map x, modulo 128
    };
    const Case cases[] = {
        {130.5f, 7.25f, 7, 2},
        {-1.5f, 7.25f, 7, 126},
        {-100.25f, 200.75f, 72, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ASSERT_TRUE(PlaceViewer(c.x, c.y, 37, 90));
        StartRecording();
        DrawSector(ViewState.sector);
        int found = 0;
        for (int i = 0; i < RecordedCount; i++) {
            const RecordedRun& r = RecordedRuns[i];
            if (r.texture != Texture(0) || r.offset / 320 != 83)
                continue;
            // The whole row of the floor is one run.
            EXPECT_EQ(r.offset % 320, 0);
            EXPECT_EQ(r.count, 320);
            int32_t u = int32_t(uint32_t(r.u) + uint32_t(r.du) * 160u);
            int32_t v = int32_t(uint32_t(r.v) + uint32_t(r.dv) * 160u);
            EXPECT_EQ((u >> 16) & 127, c.column);
            EXPECT_EQ((v >> 16) & 127, c.row);
            found++;
        }
        EXPECT_EQ(found, 1);
    }

    // A one-pixel run: steps of zero.
    ASSERT_TRUE(PlaceViewer(130.5f, 7.25f, 37, 90));
    Boundaries[0].rows[83] = {160, 160};
    StartRecording();
    DrawSector(ViewState.sector);
    int found = 0;
    for (int i = 0; i < RecordedCount; i++) {
        const RecordedRun& r = RecordedRuns[i];
        if (r.texture == Texture(0) && r.offset / 320 == 83) {
            EXPECT_EQ(r.count, 1);
            EXPECT_EQ(r.du, 0);
            EXPECT_EQ(r.dv, 0);
            found++;
        }
    }
    EXPECT_EQ(found, 1);
}

// Every floor pixel samples the map point its ray meets, across an opening to a neighbour of
// the same floor height: the seam is invisible, and SubDiv changes nothing.
TEST_F(RasterTest, FloorIsSeamlessAcrossAnOpening)
{
    ASSERT_TRUE(BuildRoomsWorld());
    ASSERT_TRUE(PlaceViewer(520, 140, 8, 12)); // the east room, looking at the far-east one
    std::vector<RecordedRun> bySubDiv[2];
    for (int pass = 0; pass < 2; pass++) {
        SubDiv = pass * 2;
        StartRecording();
        DrawSector(ViewState.sector);
        for (int i = 0; i < RecordedCount; i++)
            if (RecordedRuns[i].texture == Texture(4))
                bySubDiv[pass].push_back(RecordedRuns[i]);
    }
    ASSERT_EQ(bySubDiv[0].size(), bySubDiv[1].size());
    int depths[2] = {0, 0};
    const double p = ViewState.pitch * M_PI / 180, yaw = ViewState.yaw * M_PI / 180;
    const double h = ViewState.eyeZ - 16;
    for (size_t i = 0; i < bySubDiv[0].size(); i++) {
        const RecordedRun& r = bySubDiv[0][i];
        const RecordedRun& q = bySubDiv[1][i];
        ASSERT_TRUE(r.offset == q.offset && r.u == q.u && r.v == q.v && r.du == q.du &&
                    r.dv == q.dv && r.count == q.count);
        depths[r.depth - 1]++;
        int row = r.offset / 320;
        for (int k : {0, r.count / 2, r.count - 1}) {
            int col = r.offset % 320 + k;
            // The ray through the pixel, rotated back to the map, down to the floor.
            double dx = col - 160.0, dy = row - 83.0, dz = 256.0;
            double down = dy * std::cos(p) + dz * std::sin(p);
            double ahead = -dy * std::sin(p) + dz * std::cos(p);
            double t = h / down;
            double right = dx * t, forward = ahead * t;
            double mapX = ViewState.x + forward * std::cos(yaw) + right * std::sin(yaw);
            double mapY = ViewState.y + forward * std::sin(yaw) - right * std::cos(yaw);
            double u = int32_t(uint32_t(r.u) + uint32_t(r.du) * uint32_t(k)) / 65536.0;
            double v = int32_t(uint32_t(r.v) + uint32_t(r.dv) * uint32_t(k)) / 65536.0;
            // A tenth of a texel, or of the pixel's footprint where the floor recedes.
            double tolerance = 0.1 + 2.0 * (std::fabs(r.du) + std::fabs(r.dv)) / 65536.0;
            ASSERT_NEAR(u, mapY, tolerance) << col << ", " << row;
            ASSERT_NEAR(v, mapX, tolerance) << col << ", " << row;
        }
    }
    EXPECT_GT(depths[0], 20); // the east room's own floor
    EXPECT_GT(depths[1], 20); // the far-east room's, seen through the opening
}

} // namespace
