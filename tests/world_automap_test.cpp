// The automap: the plan's turn and scale, the line stepper's exact pixels, clipping to the
// view rows, and the player's dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "common/options.h"
#include "platform/video.h"
#include "render/camera.h"
#include "support/world_fixtures.h"
#include "world/automap.h"

namespace
{

using Pixel = std::tuple<int, int, int>; // column, row, colour

class Automap : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        BuildTrigTables();
        frame.assign(ScreenBytes, 0);
        savedScreen = Screen;
        savedViewport = Viewport;
        savedZoom = AutomapZoom;
        Screen = frame.data();
        Viewport = ViewportRecord{0, 320, 166, 256, 160, 83};
        ViewState.x = 0;
        ViewState.y = 0;
        ViewState.yaw = 90;
        AutomapZoom = 16;
    }
    void TearDown() override
    {
        Screen = savedScreen;
        Viewport = savedViewport;
        AutomapZoom = savedZoom;
        FreeMap();
    }
    // Every non-zero byte of the whole 640 x 480 frame, read with the 320 stride of mode 0.
    std::set<Pixel> Drawn() const
    {
        std::set<Pixel> pixels;
        for (int i = 0; i < ScreenBytes; i++)
            if (frame[i])
                pixels.insert({i % 320, i / 320, frame[i]});
        return pixels;
    }
    // One linedef from a to b; partner -1 for a solid wall (the partner is itself for a portal).
    static void OneLine(Vertex a, Vertex b, bool portal)
    {
        BuildWorld({a, b}, {{0, 1, portal ? 0 : -1}}, {{0, 0, 0}});
    }
    std::vector<uint8_t> frame;
    uint8_t* savedScreen = nullptr;
    ViewportRecord savedViewport{};
    int savedZoom = 0;
};

TEST_F(Automap, SignOfEveryKindOfValue)
{
    EXPECT_EQ(Sign(-5), -1);
    EXPECT_EQ(Sign(0), 0);
    EXPECT_EQ(Sign(7), 1);
    EXPECT_EQ(Sign(INT_MIN), -1);
    EXPECT_EQ(Sign(INT_MAX), 1);
}

TEST_F(Automap, LineStepsTakeTheDiagonalAsLateAsPossible)
{
    const struct {
        int x1, y1, x2, y2;
        std::set<Pixel> pixels;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0, 9}, {1, 0, 9}, {2, 0, 9}, {3, 1, 9}}},
        {3, 1, 0, 0, {{3, 1, 9}, {2, 1, 9}, {1, 1, 9}, {0, 0, 9}}}, // late from this end too
        {0, 0, 2, 2, {{0, 0, 9}, {1, 1, 9}, {2, 2, 9}}},
        {0, 0, 0, 3, {{0, 0, 9}, {0, 1, 9}, {0, 2, 9}, {0, 3, 9}}},
        {10, 5, 8, 1, {{10, 5, 9}, {10, 4, 9}, {9, 3, 9}, {9, 2, 9}, {8, 1, 9}}},
        {7, 7, 7, 7, {{7, 7, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        frame.assign(ScreenBytes, 0);
        DrawLine(c.x1, c.y1, c.x2, c.y2, 9);
        EXPECT_EQ(Drawn(), c.pixels);
    }
}

TEST_F(Automap, LinesAreCutAtTheEdgesOfTheView)
{
    // Diagonal from outside the left edge into the status bar: only (0, 165) is in the view.
    DrawLine(-5, 160, 5, 170, 9);
    EXPECT_EQ(Drawn(), (std::set<Pixel>{{0, 165, 9}}));

    // Wider than the screen: the row holds exactly the 320 columns, nothing wraps into the
    // next row.
    frame.assign(ScreenBytes, 0);
    DrawLine(-100, 50, 500, 50, 9);
    std::set<Pixel> expected;
    for (int x = 0; x < 320; x++)
        expected.insert({x, 50, 9});
    EXPECT_EQ(Drawn(), expected);

    frame.assign(ScreenBytes, 0);
    PutPixelClipped(320, 0, 9);
    PutPixelClipped(0, 166, 9);
    PutPixelClipped(-1, 10, 9);
    PutPixelClipped(10, -1, 9);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Automap, ClippedLineDrawsExactlyTheReferencePixels)
{
    // Random lines of every kind against the whole-length stepper, in the smallest and the
    // largest view, comparing the whole frame so that a stray write anywhere shows.
    const ViewportRecord views[] = {{0, 320, 166, 256, 160, 83}, {2, 640, 412, 512, 320, 206}};
    std::mt19937_64 rng(20261224);
    auto in = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(rng);
    };
    std::vector<uint8_t> reference(ScreenBytes);
    int failures = 0;
    for (const ViewportRecord& view : views) {
        Viewport = view;
        const long long w = view.width, h = view.viewHeight;
        for (int i = 0; i < 6000 && failures < 5; i++) {
            // Near the view (endpoints inside, just outside, on the edges), far out to
            // +-100000, one end inside and one far, then the special shapes.
            long long x1, y1, x2, y2;
            int kind = i % 8;
            auto near = [&](long long size) {
                return in(-3, 2) == 0 ? in(-1, 0) + (in(0, 1) ? size : 0) : in(-20, size + 20);
            };
            if (kind <= 2) {
                x1 = near(w), y1 = near(h), x2 = near(w), y2 = near(h);
            } else if (kind == 3) {
                x1 = in(-100000, 100000), y1 = in(-100000, 100000);
                x2 = in(-100000, 100000), y2 = in(-100000, 100000);
            } else if (kind == 4) {
                x1 = in(0, w - 1), y1 = in(0, h - 1);
                x2 = in(-100000, 100000), y2 = in(-100000, 100000);
            } else if (kind == 5) { // horizontal or vertical
                x1 = near(w), y1 = near(h);
                long long d = in(-3000, 3000);
                x2 = in(0, 1) ? x1 + d : x1;
                y2 = x2 == x1 ? y1 + d : y1;
            } else if (kind == 6) { // exact and near diagonals: the ties of the error test
                x1 = in(-2000, 2000), y1 = in(-2000, 2000);
                long long d = in(-3000, 3000);
                x2 = x1 + d + in(-1, 1);
                y2 = y1 + (in(0, 1) ? d : -d);
            } else { // a single point, in or out of the view
                x1 = x2 = near(w), y1 = y2 = near(h);
            }
            if (in(0, 1))
                std::swap(x1, y1), std::swap(x2, y2); // as many y-major as x-major lines
            int colour = static_cast<int>(in(1, 255));
            frame.assign(ScreenBytes, 0);
            Screen = reference.data();
            std::memset(Screen, 0, ScreenBytes);
            DrawLineReference(int(x1), int(y1), int(x2), int(y2), colour);
            Screen = frame.data();
            long long before = DrawLineSteps;
            DrawLine(int(x1), int(y1), int(x2), int(y2), colour);
            // No step is wasted outside the view: one step for each pixel drawn.
            long long steps = DrawLineSteps - before;
            long long pixels = ScreenBytes - std::count(frame.begin(), frame.end(), 0);
            if (frame != reference || steps != pixels) {
                ADD_FAILURE() << "DrawLine differs in " << w << "x" << h << " for " << x1 << ","
                              << y1 << " to " << x2 << "," << y2 << " (" << steps << " steps, "
                              << pixels << " pixels)";
                failures++;
            }
        }
    }
}

TEST_F(Automap, YawNinetyIsTheUnturnedPlan)
{
    // Map +x to the right, +y up, one pixel per unit at zoom 16.
    OneLine({10, 0}, {10, 20}, false);
    DrawAutomap();
    std::set<Pixel> expected;
    for (int row = 63; row <= 83; row++)
        expected.insert({170, row, 10});
    expected.insert({160, 83, 15});
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(Automap, YawZeroPutsWhatIsAheadAboveTheCentre)
{
    ViewState.yaw = 0;
    OneLine({10, 0}, {10, 0}, true); // zero length: a single pixel, in the portal colour
    DrawAutomap();
    EXPECT_EQ(Drawn(), (std::set<Pixel>{{160, 73, 7}, {160, 83, 15}}));
}

TEST_F(Automap, ZoomFiveTruncatesTowardZero)
{
    // 100 units right: T(31.25) = 31; 30 units left: T(-9.375) = -9, not -10. The line runs
    // through the player, whose dot is drawn over it.
    AutomapZoom = 5;
    OneLine({-30, 0}, {100, 0}, false);
    DrawAutomap();
    std::set<Pixel> expected;
    for (int x = 160 - 9; x <= 160 + 31; x++)
        expected.insert({x, 83, x == 160 ? 15 : 10});
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(Automap, PlanIsCentredOnThePlayer)
{
    ViewState.x = 1000.5f;
    ViewState.y = -40;
    OneLine({1010, -40}, {1010, -40}, false);
    DrawAutomap();
    EXPECT_EQ(Drawn(), (std::set<Pixel>{{169, 83, 10}, {160, 83, 15}})); // T(9.5) = 9
}

TEST_F(Automap, LongLinesStopAtTheViewAndNeverReachTheStatusBar)
{
    OneLine({0, 1000}, {0, -1000}, false);
    DrawAutomap();
    std::set<Pixel> expected;
    for (int row = 0; row < 166; row++)
        expected.insert({160, row, row == 83 ? 15 : 10});
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(Automap, NoLinedefsNoDot)
{
    BuildWorld({}, {}, {});
    DrawAutomap();
    EXPECT_TRUE(Drawn().empty());
}

} // namespace
