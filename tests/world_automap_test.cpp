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

// The pixels DrawLineReference plots, in closed form: its error stays in 0 .. long - 1, so
// after k steps it has taken floor(k * short / long) diagonal steps. Walks the view's columns
// (or rows) instead of the line, so it serves for lines far too long to step.
std::vector<uint8_t> ClosedFormLine(long long x1, long long y1, long long x2, long long y2,
                                    int colour)
{
    std::vector<uint8_t> out(ScreenBytes, 0);
    const long long w = Viewport.width, h = Viewport.viewHeight;
    auto put = [&](long long x, long long y) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            out[y * w + x] = static_cast<uint8_t>(colour);
    };
    long long dx = x2 - x1, dy = y2 - y1;
    long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    bool xMajor = ax >= ay;
    long long L = xMajor ? ax : ay, S = xMajor ? ay : ax;
    if (L == 0) {
        put(x1, y1);
        return out;
    }
    long long n = xMajor ? w : h;
    for (long long c = 0; c < n; c++) {
        long long k = xMajor ? (c - x1) * sx : (c - y1) * sy;
        if (k < 0 || k > L)
            continue;
        long long f = static_cast<long long>(static_cast<__int128>(k) * S / L);
        if (xMajor)
            put(c, y1 + sy * f);
        else
            put(x1 + sx * f, c);
    }
    return out;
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
            bool same = frame == reference && steps == pixels;
            // The closed form the far-line test relies on is checked here against the stepper.
            bool closed = ClosedFormLine(x1, y1, x2, y2, colour) == reference;
            if (!same || !closed) {
                ADD_FAILURE() << (same ? "closed form" : "DrawLine") << " differs in " << w << "x"
                              << h << " for " << x1 << "," << y1 << " to " << x2 << "," << y2
                              << " (" << steps << " steps, " << pixels << " pixels)";
                failures++;
            }
        }
    }
}

TEST_F(Automap, FarLinesDrawTheirPixelsInAtMostAViewOfSteps)
{
    // End points anywhere in int32, the differences up to 2^32 - 1: too long for the
    // reference, so the expected pixels come from its closed form. Every line is aimed
    // through or near the view so that most of them draw something.
    std::mt19937_64 rng(7);
    auto in = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(rng);
    };
    std::vector<std::tuple<long long, long long, long long, long long>> lines = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {INT_MIN, 50, INT_MAX, 50},
        {100, INT_MAX, 100, INT_MIN},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN},
        {INT_MIN, 0, INT_MAX, 165},
        {-5, INT_MIN, 3, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
    };
    for (int i = 0; i < 3000; i++) {
        long long px = in(-10, 330), py = in(-10, 176); // a point the line passes close to
        long long qx = in(INT_MIN, INT_MAX), qy = in(INT_MIN, INT_MAX);
        if (i % 3 == 0)
            qy = py + (qx - px) / in(1, 5000); // shallow
        else if (i % 3 == 1)
            qx = px + (qy - py) / in(1, 5000); // steep
        // The far end on the other side, as far as int32 allows.
        long long rx = std::clamp(2 * px - qx, (long long)INT_MIN, (long long)INT_MAX);
        long long ry = std::clamp(2 * py - qy, (long long)INT_MIN, (long long)INT_MAX);
        qx = std::clamp(qx, (long long)INT_MIN, (long long)INT_MAX);
        qy = std::clamp(qy, (long long)INT_MIN, (long long)INT_MAX);
        lines.push_back({qx, qy, rx, ry});
    }
    const long long bound = Viewport.width + Viewport.viewHeight;
    int drew = 0, failures = 0;
    for (const auto& [x1, y1, x2, y2] : lines) {
        if (failures >= 5)
            break;
        frame.assign(ScreenBytes, 0);
        long long before = DrawLineSteps;
        DrawLine(int(x1), int(y1), int(x2), int(y2), 9);
        long long steps = DrawLineSteps - before;
        std::vector<uint8_t> expected = ClosedFormLine(x1, y1, x2, y2, 9);
        long long pixels = static_cast<long long>(Drawn().size());
        drew += pixels > 0;
        // Every step lands on a pixel of the view, and there are never more than one
        // view width and height of them.
        if (frame != expected || steps != pixels || steps > bound) {
            ADD_FAILURE() << x1 << "," << y1 << " to " << x2 << "," << y2 << ": " << steps
                          << " steps, " << pixels << " pixels";
            failures++;
        }
    }
    EXPECT_GT(drew, 1500); // the aim works: the comparison is not between empty frames
}

TEST_F(Automap, FarMapLinesAtTheLargestZoomTakeAtMostAViewOfSteps)
{
    // A map line from -2^31 to 2^31 - 1, and lines whose ends land near the int32 limits at
    // zoom 32, at several headings: each is stepped at most a view width and height.
    AutomapZoom = 32;
    BuildWorld({{INT_MIN, INT_MIN},
                {INT_MAX, INT_MAX},
                {-1000000000, 5},
                {1000000000, -7},
                {3, -1050000000},
                {-2, 1050000000},
                {-1000000000, -700000000},
                {1000000000, 700000000}},
               {{0, 1, -1}, {2, 3, -1}, {4, 5, 0}, {6, 7, -1}}, {{0, 0, 0}});
    const long long bound = Viewport.width + Viewport.viewHeight;
    for (int yaw : {0, 37, 90, 135, 200, 359}) {
        SCOPED_TRACE(yaw);
        ViewState.yaw = yaw;
        frame.assign(ScreenBytes, 0);
        long long before = DrawLineSteps;
        DrawAutomap();
        EXPECT_LE(DrawLineSteps - before, 4 * bound);
        EXPECT_GT(Drawn().size(), 100u); // lines through the player cross the view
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
