// The extra display modes: their geometry and presentation, frames drawn in them with
// nothing written outside the frame, the wide view's wider field, the status bar, HUD and
// automap at their scales, and the sizes parsed from the command line and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_count.h" // every allocation of this test program is counted
#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/palette.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "resources/font.h"
#include "resources/statusbar.h"
#include "shell/command_line.h"
#include "shell/driver.h"
#include "shell/frame.h"
#include "shell/settings.h"
#include "support/render_fixtures.h"
#include "world/automap.h"
#include "world/map.h"

namespace
{

constexpr uint8_t GuardByte = 0xC3;

// The three modes' buffers and the extra modes restored after every test, so the other
// tests of a run see the state they always did.
class ExtraModes : public ::testing::Test
{
  protected:
    std::vector<uint8_t> screenBlock; // the Screen for the largest mode, then a guard
    size_t screenBytes = 0;

    // Extra modes of these sizes, with the Screen, clip levels and work areas sized by them.
    void Enable(std::vector<ExtraModeSize> sizes)
    {
        BuildTrigTables();
        FillJitterTable();
        UseHeadlessBackend();
        InstallModeSwitchHook();
        ASSERT_TRUE(SetExtraModes(sizes.data(), static_cast<int>(sizes.size())));
        screenBytes = static_cast<size_t>(LargestModeBytes());
        screenBlock.assign(screenBytes + 4096, GuardByte);
        Screen = screenBlock.data();
        ASSERT_TRUE(AllocBoundaries());
    }

    void TearDown() override
    {
        FreeBoundaries();
        Screen = nullptr;
        SetExtraModes(nullptr, 0);
        FreeRenderFixtures();
        FreeFont();
        FreeStatusBar();
        LeaveGraphics();
        ResetDisplayOptions();
    }

    // 1 when no byte of the Screen past the current mode's frame was written.
    bool OnlyTheFrameWritten() const
    {
        const size_t frame = static_cast<size_t>(Viewport.width) * ShownRows();
        for (size_t i = frame; i < screenBlock.size(); i++)
            if (screenBlock[i] != GuardByte)
                return false;
        return true;
    }
};

TEST_F(ExtraModes, GeometryFollowsTheHeightAndTheStatusBarScale)
{
    struct Case {
        int width, height;
        int viewHeight, projectionScale, barScale;
    };
    // The bar at min(width / 320, height / 240); the plane distance min(4/5 width,
    // 16/15 height): 1280x960 is 640x480 doubled, wider screens keep the vertical field.
    const Case cases[] = {
        {1280, 960, 824, 1024, 4},   {1920, 1080, 944, 1152, 4}, {333, 201, 167, 214, 1},
        {3840, 2160, 1854, 2304, 9}, {1280, 1024, 888, 1024, 4}, {320, 240, 206, 256, 1},
    };
    std::vector<ExtraModeSize> sizes;
    for (const Case& c : cases)
        sizes.push_back({c.width, c.height});
    sizes.resize(MaxExtraModes);
    Enable(sizes);
    EXPECT_EQ(DisplayModeCount(), 3 + MaxExtraModes);
    EXPECT_EQ(LargestModeWidth(), 3840);
    EXPECT_EQ(LargestModeHeight(), 2160);
    for (int n = 0; n < MaxExtraModes; n++) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Headless.callCount = 0;
        ASSERT_EQ(SetViewportMode(3 + n), 1);
        EXPECT_EQ(Viewport.modeIndex, 3 + n);
        EXPECT_EQ(Viewport.width, c.width);
        EXPECT_EQ(Viewport.viewHeight, c.viewHeight);
        EXPECT_EQ(Viewport.projectionScale, c.projectionScale);
        EXPECT_EQ(Viewport.centreX, c.width / 2);
        EXPECT_EQ(Viewport.centreY, c.viewHeight / 2);
        EXPECT_EQ(ShownRows(), c.height);
        EXPECT_EQ(StatusBarScale(), c.barScale);
        EXPECT_EQ(Headless.displayWidth, c.width);
        EXPECT_EQ(Headless.displayHeight, c.height);
        ASSERT_GE(Headless.callCount, 1);
        EXPECT_EQ(Headless.calls[0].kind, CallSetFlatMode);
        // The root clip level covers the new view.
        EXPECT_EQ(Boundaries[0].bottom, c.viewHeight - 1);
        EXPECT_EQ(Boundaries[0].right, c.width - 1);
        EXPECT_EQ(Boundaries[0].rows[c.viewHeight - 1].right, c.width - 1);

        // Cleared and presented whole, and only the frame.
        std::memset(screenBlock.data(), GuardByte, screenBlock.size());
        ClearScreen(0x1FF);
        Screen[0] = 1;
        Screen[static_cast<size_t>(c.width) * c.height - 1] = 2;
        PresentScreen();
        const uint8_t* shown = HeadlessFlatDisplay();
        EXPECT_EQ(shown[0], 1);
        EXPECT_EQ(shown[static_cast<size_t>(c.width) * c.height - 1], 2);
        EXPECT_EQ(shown[static_cast<size_t>(c.width) * c.height / 2], 0xFF);
        EXPECT_TRUE(OnlyTheFrameWritten());
        PutPixel(5, 2, 9);
        EXPECT_EQ(Screen[2 * c.width + 5], 9);
    }
    // The sixth size does not fit the table; the fifth and after are not set.
    sizes.assign(MaxExtraModes + 1, ExtraModeSize{800, 600});
    EXPECT_EQ(SetExtraModes(sizes.data(), MaxExtraModes + 1), 0);
    EXPECT_EQ(DisplayModeCount(), 3 + MaxExtraModes);
}

TEST_F(ExtraModes, SizesOutOfBoundsOrRepeatedAreNotModes)
{
    Enable({});
    const ExtraModeSize bad[] = {{319, 200}, {320, 199}, {3841, 2160}, {3840, 2161}, {0, 0}};
    for (const ExtraModeSize& size : bad)
        EXPECT_EQ(SetExtraModes(&size, 1), 0) << size.width << "x" << size.height;
    EXPECT_EQ(DisplayModeCount(), 3);
    // The three modes' own sizes and a size given twice count once.
    const ExtraModeSize some[] = {{640, 480}, {1280, 960}, {320, 200}, {1280, 960}};
    ASSERT_EQ(SetExtraModes(some, 4), 1);
    EXPECT_EQ(DisplayModeCount(), 4);
    EXPECT_EQ(ExtraModeIndex(1280, 960), 3);
    EXPECT_EQ(ExtraModeIndex(640, 480), -1);
    // Without extra modes the buffers keep the three modes' sizes.
    ASSERT_EQ(SetExtraModes(nullptr, 0), 1);
    EXPECT_EQ(LargestModeBytes(), ScreenBytes);
    EXPECT_EQ(BoundaryBlockBytes(LargestModeHeight()), BoundaryBlockBytes(480));
}

// A back end without flat frames has no extra modes: the switch fails and nothing changes.
TEST_F(ExtraModes, BackEndWithoutFlatFramesRefusesTheMode)
{
    Enable({{1920, 1080}});
    ASSERT_EQ(SetViewportMode(2), 1);
    Backend limited = *ActiveBackend;
    limited.setFlatMode = nullptr;
    const Backend* saved = ActiveBackend;
    ActiveBackend = &limited;
    const ViewportRecord before = Viewport;
    EXPECT_EQ(SetViewportMode(3), 0);
    ActiveBackend = saved;
    EXPECT_EQ(std::memcmp(&before, &Viewport, sizeof Viewport), 0);
    EXPECT_EQ(Headless.displayWidth, 640);
}

// R's cycle: the three, then each extra mode, then back to 320x200; without extra modes
// the three alone.
TEST_F(ExtraModes, ModeCycleRunsThroughTheExtraModes)
{
    Enable({});
    ASSERT_TRUE(SetViewportMode(0));
    std::vector<int> seen;
    for (int i = 0; i < 4; i++) {
        NextDisplayMode();
        seen.push_back(Viewport.modeIndex);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    FreeBoundaries();
    Enable({{1280, 960}, {1920, 1080}});
    ASSERT_TRUE(SetViewportMode(0));
    seen.clear();
    std::vector<int> widths;
    for (int i = 0; i < 6; i++) {
        NextDisplayMode();
        seen.push_back(Viewport.modeIndex);
        widths.push_back(Viewport.width);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(widths, (std::vector<int>{640, 640, 1280, 1920, 320, 640}));
}

// A status bar image whose every pixel is distinct enough to show where it lands.
void MakeStatusBar()
{
    std::vector<uint8_t> pixels(StatusBarWidth * StatusBarRows);
    for (int y = 0; y < StatusBarRows; y++)
        for (int x = 0; x < StatusBarWidth; x++)
            pixels[y * StatusBarWidth + x] = static_cast<uint8_t>(1 + (x * 7 + y * 13) % 250);
    FreeStatusBar();
    StatusBar = new uint8_t[pixels.size()];
    std::memcpy(StatusBar, pixels.data(), pixels.size());
    StatusBarBytes = static_cast<int32_t>(pixels.size());
}

// Whole frames of the fixture worlds in every extra mode, plain and filtered at every
// subdivision: nothing is allocated and nothing written past the mode's frame, and plain frames
// (whose textures have no colour 0) cover the view to its last column and row, as a closed room
// leaves no pixel unpainted.
TEST_F(ExtraModes, FramesCoverTheViewAndStayInsideTheFrame)
{
    Enable({{1920, 1080}, {1280, 960}, {333, 201}, {3840, 2160}});
    MakeStatusBar();
    std::vector<uint8_t> font(FontBytes, 0x5A);
    ASSERT_TRUE(LoadFontFromMemory(font.data(), font.size()));
    long allocated = 0;
    const FixtureView views[] = {
        {"hall", BuildRoomsWorld, 100, 150, 0, 0},
        {"hall turned", BuildRoomsWorld, 60, 120, 137, 350},
        {"single", BuildSingleRoomWorld, 10, 20, 45, 10},
    };
    for (int mode = 3; mode < DisplayModeCount(); mode++)
        for (const FixtureView& view : views)
            for (int filter = 0; filter < 2; filter++)
                for (int subdiv = 0; subdiv < 3; subdiv++) {
                    ASSERT_TRUE(view.build());
                    ASSERT_TRUE(PlaceViewer(view.x, view.y, view.yaw, view.pitch));
                    ASSERT_TRUE(SetViewportMode(mode));
                    SCOPED_TRACE(std::string(view.name) + " " + std::to_string(Viewport.width) +
                                 " filter " + std::to_string(filter) + " subdiv " +
                                 std::to_string(subdiv));
                    Filtering = filter;
                    SubDiv = subdiv;
                    std::memset(screenBlock.data(), GuardByte, screenBlock.size());
                    long before = Allocations.load();
                    ClearScreen(0);
                    DrawSector(ViewState.sector);
                    allocated += Allocations.load() - before;
                    const size_t view = static_cast<size_t>(Viewport.width) * Viewport.viewHeight;
                    size_t unpainted = 0;
                    for (size_t i = 0; i < view; i++)
                        unpainted += Screen[i] == 0;
                    if (!filter) {
                        EXPECT_EQ(unpainted, 0u);
                    }
                    before = Allocations.load();
                    DrawStatusBar();
                    DrawHud();
                    PresentScreen();
                    allocated += Allocations.load() - before;
                    EXPECT_TRUE(OnlyTheFrameWritten());
                    FreeFixtureWorld();
                }
    EXPECT_EQ(allocated, 0);
    // The counter does count: the work areas for the largest mode went through it.
    long before = Allocations.load();
    FreeBoundaries();
    ASSERT_TRUE(AllocBoundaries());
    EXPECT_GE(Allocations.load() - before, 3);
}

// The same view at 1440x1080 (4:3) and 1920x1080: the wide one has the same projection
// distance and view rows, so its middle 1440 columns show the 4:3 picture and the 240
// columns on each side show what lies beyond its edges.
TEST_F(ExtraModes, WideViewShowsMoreToTheSides)
{
    Enable({{1440, 1080}, {1920, 1080}});
    ASSERT_TRUE(BuildRoomsWorld());
    ASSERT_TRUE(PlaceViewer(100, 150, 20, 0));
    std::vector<uint8_t> frames[2];
    double halfAngles[2][2];
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(SetViewportMode(3 + k));
        ClearScreen(0);
        DrawSector(ViewState.sector);
        frames[k].assign(Screen,
                         Screen + static_cast<size_t>(Viewport.width) * Viewport.viewHeight);
        // Angles from the view axis to the outer edges of the outermost columns and rows.
        halfAngles[k][0] =
            std::atan((Viewport.width - Viewport.centreX) / double(Viewport.projectionScale));
        halfAngles[k][1] = std::atan(Viewport.centreY / double(Viewport.projectionScale));
    }
    EXPECT_NEAR(halfAngles[0][0] * 2 * 180 / M_PI, 64.0, 0.1); // the original's 64 degrees
    EXPECT_GT(halfAngles[1][0], halfAngles[0][0] + 0.1);       // about 79.6 degrees wide
    EXPECT_EQ(halfAngles[1][1], halfAngles[0][1]);             // the same vertical field
    const int rows = static_cast<int>(frames[0].size() / 1440);
    ASSERT_EQ(static_cast<int>(frames[1].size() / 1920), rows);
    // Screen positions differ only by the whole 240 columns the centre moved, so the middle
    // matches but for the odd edge pixel whose float position rounded the other way.
    size_t differ = 0;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < 1440; x++)
            differ += frames[0][y * 1440 + x] != frames[1][y * 1920 + x + 240];
    EXPECT_LT(differ, 1440u * rows / 1000);
    // The sides are painted with the world beyond the 4:3 edges, not left cleared.
    size_t sidesPainted = 0;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < 240; x++)
            sidesPainted += (frames[1][y * 1920 + x] != 0) + (frames[1][y * 1920 + 1680 + x] != 0);
    EXPECT_EQ(sidesPainted, 2u * 240 * rows);
}

TEST_F(ExtraModes, StatusBarIsScaledCentredAndItsBandCleared)
{
    Enable({{1920, 1080}, {333, 201}, {1280, 960}});
    MakeStatusBar();
    struct Case {
        int mode, scale, margin;
    };
    for (const Case& c : {Case{3, 4, 320}, Case{4, 1, 6}, Case{5, 4, 0}}) {
        ASSERT_TRUE(SetViewportMode(c.mode));
        SCOPED_TRACE(Viewport.width);
        std::memset(Screen, 0x77, screenBytes); // stale pixels the band must not keep
        DrawStatusBar();
        const int w = Viewport.width;
        int wrong = 0;
        for (int y = Viewport.viewHeight; y < ShownRows(); y++)
            for (int x = 0; x < w; x++) {
                int bx = (x - c.margin) / c.scale, by = (y - Viewport.viewHeight) / c.scale;
                bool inside = x >= c.margin && bx < StatusBarWidth;
                uint8_t expected = inside ? StatusBar[by * StatusBarWidth + bx] : 0;
                wrong += Screen[y * w + x] != expected;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(ShownRows() - Viewport.viewHeight, 34 * c.scale);
        EXPECT_EQ(Screen[(Viewport.viewHeight - 1) * w], 0x77); // the view is left alone
    }
}

// 640x400 and 640x480 double the bar: each image pixel two across and two down, as far as
// the image goes (a short one leaves the rest of the band as it was), a whole image and
// short ones ending inside and at the end of a sixteen-pixel stretch.
TEST_F(ExtraModes, TallModesDoubleTheStatusBarAsFarAsTheImageGoes)
{
    Enable({{1280, 960}});
    MakeStatusBar();
    const int32_t whole = StatusBarBytes;
    for (const int mode : {1, 2})
        for (const int32_t bytes : {whole, 1000, 1003, 960, 17}) {
            ASSERT_TRUE(SetViewportMode(mode));
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << bytes << " bytes");
            StatusBarBytes = bytes;
            std::memset(Screen, 0x77, screenBytes);
            DrawStatusBar();
            int wrong = 0;
            for (int y = Viewport.viewHeight; y < Viewport.viewHeight + 2 * StatusBarRows; y++)
                for (int x = 0; x < 640; x++) {
                    const int i = (y - Viewport.viewHeight) / 2 * StatusBarWidth + x / 2;
                    const uint8_t expected = i < bytes ? StatusBar[i] : 0x77;
                    wrong += Screen[y * 640 + x] != expected;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(Screen[Viewport.viewHeight * 640 - 1], 0x77); // the view is left alone
        }
    StatusBarBytes = whole;
}

// The HUD in an extra mode: the five lines at the mode's whole text scale, the mode named
// by its size. Every colour-10 pixel of the HUD's rows must be a scaled glyph pixel.
TEST_F(ExtraModes, HudNamesTheModeAtItsTextScale)
{
    Enable({{1920, 1080}, {333, 201}, {3840, 2160}});
    std::vector<uint8_t> font(FontBytes);
    for (int i = 0; i < FontBytes; i++)
        font[i] = static_cast<uint8_t>(i * 37 + (i >> 3)); // distinct glyphs for every code
    ASSERT_TRUE(LoadFontFromMemory(font.data(), font.size()));
    std::snprintf(FpsText, sizeof FpsText, "%s", "36");
    struct Case {
        int mode, scale;
        const char* name;
    };
    for (const Case& c :
         {Case{3, 2, "1920x1080"}, Case{4, 1, "333x201"}, Case{5, 4, "3840x2160"}}) {
        ASSERT_TRUE(SetViewportMode(c.mode));
        SCOPED_TRACE(c.name);
        std::memset(screenBlock.data(), GuardByte, screenBlock.size());
        ClearScreen(0);
        DrawHud();
        struct Line {
            int x, y;
            std::string text;
        };
        const Line lines[] = {{0, 0, "FPS:"},
                              {32, 0, "36"},
                              {0, 8, "Mode:"},
                              {40, 8, c.name},
                              {0, 16, "SubDiv:"},
                              {56, 16, "16-pxl"},
                              {0, 24, "No retrace waiting"},
                              {0, 32, "No filtering"}};
        const int w = Viewport.width, s = c.scale;
        std::vector<uint8_t> expected(static_cast<size_t>(w) * 40 * s, 0);
        for (const Line& line : lines)
            for (size_t i = 0; i < line.text.size(); i++)
                for (int r = 0; r < 8 * s; r++)
                    for (int k = 0; k < 8 * s; k++) {
                        uint8_t bits = font[static_cast<uint8_t>(line.text[i]) * 8 + r / s];
                        int x = (line.x + static_cast<int>(i) * 8) * s + k;
                        if ((bits & (0x80 >> (k / s))) && x < w)
                            expected[(line.y * s + r) * w + x] = 1;
                    }
        int wrong = 0;
        for (size_t i = 0; i < expected.size(); i++)
            wrong += (Screen[i] == 10) != (expected[i] == 1);
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(OnlyTheFrameWritten());
    }
    FpsText[0] = '\0';
}

// The automap at the same zoom covers the same share of the screen's height in 640x480 and
// in 1920x1080: one wall 200 units ahead lands 2.25 times as far from the centre.
TEST_F(ExtraModes, AutomapZoomMeansTheSameOnScreen)
{
    Enable({{1920, 1080}});
    ASSERT_TRUE(BuildSingleRoomWorld());
    ASSERT_TRUE(PlaceViewer(0, 0, 90, 0));
    AutomapZoom = 4;
    double extent[2];
    const int modes[2] = {2, 3};
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(SetViewportMode(modes[k]));
        ClearScreen(0);
        DrawAutomap();
        int top = Viewport.viewHeight;
        for (int y = 0; y < Viewport.viewHeight && top == Viewport.viewHeight; y++)
            for (int x = 0; x < Viewport.width; x++)
                if (Screen[y * Viewport.width + x] != 0) {
                    top = y;
                    break;
                }
        ASSERT_LT(top, Viewport.viewHeight);
        extent[k] = Viewport.centreY - top;
        EXPECT_TRUE(OnlyTheFrameWritten());
    }
    EXPECT_NEAR(extent[1] / extent[0], 1080.0 / 480.0, 0.02);
}

TEST(ExtraModeText, ModesParseFromTheCommandLineAndSettings)
{
    struct Case {
        const char* text;
        int ok, mode, width, height;
    };
    const Case cases[] = {
        {"0", 1, 0, 0, 0},
        {"2", 1, 2, 0, 0},
        {"1920x1080", 1, 0, 1920, 1080},
        {"333x201", 1, 0, 333, 201},
        {"640x480", 1, 2, 0, 0},
        {"640x400", 1, 1, 0, 0},
        {"320x200", 1, 0, 0, 0},
        {"3840x2160", 1, 0, 3840, 2160},
        {"3", 0, 0, 0, 0},
        {"319x200", 0, 0, 0, 0},
        {"320x199", 0, 0, 0, 0},
        {"3841x2160", 0, 0, 0, 0},
        {"1920X1080", 0, 0, 0, 0},
        {"1920x1080 ", 0, 0, 0, 0},
        {"x", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int mode = -7, width = -7, height = -7;
        ASSERT_EQ(ParseModeText(c.text, &mode, &width, &height), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(ExtraModeText, SettingsKeepTheExtraModeAndHires)
{
    SettingsRecord s;
    DefaultSettings(&s);
    char text[16384];
    ASSERT_GT(FormatSettings(s, text, sizeof text), 0u);
    EXPECT_EQ(std::strstr(text, "hires"), nullptr); // nothing new without extra modes
    const std::string file = "mode = 1920x1080\nhires = yes\n";
    ParseSettings(file.data(), file.size(), "vorn.cfg", &s);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.modeSize.width, 1920);
    EXPECT_EQ(s.modeSize.height, 1080);
    EXPECT_EQ(s.hires, 1);
    ASSERT_GT(FormatSettings(s, text, sizeof text), 0u);
    SettingsRecord again;
    DefaultSettings(&again);
    ParseSettings(text, std::strlen(text), "vorn.cfg", &again);
    EXPECT_EQ(again.modeSize.width, 1920);
    EXPECT_EQ(again.modeSize.height, 1080);
    EXPECT_EQ(again.hires, 1);
    // A later plain mode replaces the size.
    const std::string back = "mode = 1\n";
    ParseSettings(back.data(), back.size(), "vorn.cfg", &again);
    EXPECT_EQ(again.mode, 1);
    EXPECT_EQ(again.modeSize.width, 0);
}

} // namespace
