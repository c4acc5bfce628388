// GCC 12's straight-line vectoriser at -O2 packs the unrounded double of dx (vx - x) into
// the vector that forms b, instead of the value just rounded to float, so about a quarter
// of these results come out one ulp off. This is the camera transform cut down to the
// pattern that trips it; it is compiled with the same options as render/camera.cpp, so
// dropping the option that keeps the vectoriser out of that file fails here first.
#include <gtest/gtest.h>

#include <cstring>

namespace
{

struct Point {
    float x, y, z;
};

Point Out;
float Table[4] = {0.3f, 0.7f, -0.2f, 0.9f};

__attribute__((noinline)) void Transform(int vx, int vy, float x, float y, int a, int p,
                                         float height)
{
    double c = Table[a], s = Table[a + 1];
    double cp = Table[p], sp = Table[p + 1];
    float dx = static_cast<float>(static_cast<double>(vx) - x);
    float dy = static_cast<float>(static_cast<double>(vy) - y);
    float along = static_cast<float>(dy * s + dx * c);
    float b = static_cast<float>(dy * c - dx * s);
    Out.x = along;
    Out.y = static_cast<float>(height * cp - b * sp);
    Out.z = static_cast<float>(height * sp + b * cp);
}

} // namespace

TEST(Toolchain, FloatRoundingsSurviveTheVectoriser)
{
    int wrong = 0;
    for (int i = 0; i < 100000; i++) {
        float x = 0.37f * static_cast<float>(i), y = 1.3f * static_cast<float>(i) - 7;
        int vx = i * 3 % 1000, vy = i * 7 % 999;
        Transform(vx, vy, x, y, 0, 2, 17.25f);
        // The same sums through volatile floats, which no optimiser may keep in double.
        volatile float dx = static_cast<float>(static_cast<double>(vx) - x);
        volatile float dy = static_cast<float>(static_cast<double>(vy) - y);
        volatile float b = static_cast<float>(dy * static_cast<double>(Table[0]) -
                                              dx * static_cast<double>(Table[1]));
        float expected = static_cast<float>(17.25f * static_cast<double>(Table[2]) -
                                            b * static_cast<double>(Table[3]));
        wrong += std::memcmp(&expected, &Out.y, sizeof expected) != 0;
    }
    EXPECT_EQ(wrong, 0) << "of 100000 transforms";
}
