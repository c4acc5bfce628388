// The angle tables and the camera transform, to the bit: the table entries that are not
// quite zero, the transform's rounding points, and the vector helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/camera.h"
#include "world/map.h"

namespace
{

class CameraTest : public ::testing::Test
{
  protected:
    Vertex vertex[1];
    void SetUp() override
    {
        BuildTrigTables();
        WorldMap = WorldMapRecord{};
        WorldMap.vertices = vertex;
        WorldMap.vertexCount = 1;
    }
    void TearDown() override { WorldMap = WorldMapRecord{}; }
};

TEST_F(CameraTest, TablesKeepTheRoundingOfTheAngle)
{
    EXPECT_EQ(CosTable[0], 1.0f);
    EXPECT_EQ(SinTable[90], 1.0f);
    EXPECT_EQ(CosTable[180], -1.0f);
    EXPECT_EQ(SinTable[270], -1.0f);
    EXPECT_NEAR(CosTable[90], -4.37e-8f, 0.01e-8f);
    EXPECT_NEAR(SinTable[180], -8.74e-8f, 0.01e-8f);
    EXPECT_NEAR(CosTable[270], 1.19e-8f, 0.01e-8f);
}

TEST_F(CameraTest, TableAngleIsYawLessNinety)
{
    EXPECT_EQ(TableAngle(90), 0);
    EXPECT_EQ(TableAngle(0), 270);
    EXPECT_EQ(TableAngle(359), 269);
}

TEST_F(CameraTest, TransformOfAPointAhead)
{
    ViewState = ViewStateRecord{};
    vertex[0] = Vertex{100, 0};
    TransformVertex(0, 0, TableAngle(0), 50.0f);
    EXPECT_NEAR(CameraPoints[0].x, 1.19e-6f, 0.01e-6f); // cos 270 is not exactly 0
    EXPECT_EQ(CameraPoints[0].y, 50.0f);
    EXPECT_EQ(CameraPoints[0].z, 100.0f);

    ViewState.pitch = 90;
    TransformVertex(0, 0, TableAngle(0), 50.0f);
    EXPECT_NEAR(CameraPoints[0].y, -100.0f, 1e-4f);
    EXPECT_LT(CameraPoints[0].z, 50.0f);
    EXPECT_NEAR(CameraPoints[0].z, 50.0f, 1e-4f);

    // A vertex at the eye's own position lies on the near plane's wrong side.
    ViewState.pitch = 0;
    vertex[0] = Vertex{0, 0};
    TransformVertex(0, 0, TableAngle(0), 30.0f);
    EXPECT_EQ(CameraPoints[0].x, 0.0f);
    EXPECT_EQ(CameraPoints[0].y, 30.0f);
    EXPECT_EQ(CameraPoints[0].z, 0.0f);
}

// Every named value rounded to float where it is formed: a reference with volatile floats,
// which no optimiser may keep in double, must agree bit for bit over many viewpoints.
TEST_F(CameraTest, TransformRoundsEachNamedValue)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-3000.0f, 3000.0f);
    std::uniform_int_distribution<int> coordinate(-3000, 3000), angle(0, 359);
    const int pitches[] = {0, 3, 45, 90, 270, 300, 357};
    for (int i = 0; i < 20000; i++) {
        ViewState.x = position(random);
        ViewState.y = position(random);
        ViewState.pitch = pitches[i % 7];
        vertex[0] = Vertex{coordinate(random), coordinate(random)};
        int a = angle(random);
        float height = position(random) / 10.0f;
        TransformVertex(0, 1, a, height);

        volatile float dx = static_cast<float>(static_cast<double>(vertex[0].x) - ViewState.x);
        volatile float dy = static_cast<float>(static_cast<double>(vertex[0].y) - ViewState.y);
        volatile float A = static_cast<float>(static_cast<double>(dy) * SinTable[a] +
                                              static_cast<double>(dx) * CosTable[a]);
        volatile float B = static_cast<float>(static_cast<double>(dy) * CosTable[a] -
                                              static_cast<double>(dx) * SinTable[a]);
        double cp = CosTable[ViewState.pitch], sp = SinTable[ViewState.pitch];
        volatile float y = static_cast<float>(static_cast<double>(height) * cp - B * sp);
        volatile float z = static_cast<float>(static_cast<double>(height) * sp + B * cp);
        ASSERT_EQ(CameraPoints[1].x, A) << i;
        ASSERT_EQ(CameraPoints[1].y, y) << i;
        ASSERT_EQ(CameraPoints[1].z, z) << i;

        // The float-position form gives the same point for the same map position.
        TransformPoint(2, a, static_cast<float>(vertex[0].x), static_cast<float>(vertex[0].y),
                       height);
        ASSERT_EQ(CameraPoints[2].y, y) << i;
        ASSERT_EQ(CameraPoints[2].z, z) << i;
    }
}

TEST_F(CameraTest, VectorHelpers)
{
    CameraPoint out;
    VecCross({1, 0, 0}, {0, 1, 0}, out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 1.0f);
    VecSub({1, 2, 3}, {1, 1, 1}, out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 1.0f);
    EXPECT_EQ(out.z, 2.0f);
    VecAdd({1, 2, 3}, {1, 1, 1}, out);
    EXPECT_EQ(out.z, 4.0f);
    EXPECT_EQ(VecDot({1, 2, 3}, {4, 5, 6}), 32.0f);
    CameraPoint v{3, 0, 4};
    EXPECT_EQ(VecLength(v), 5.0f);
    VecNormalize(v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

} // namespace
