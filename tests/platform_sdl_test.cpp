// The SDL back end under the dummy video driver with the software renderer: exact colours
// after a present in mode 0, through the banked window in mode 1 and in an extra mode, vsync, key
// and mouse events, window placement, physical keys as set-1 bytes, and the missing-display check.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/palette.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/video.h"

// Found by argument lookup, so beside WindowPlacement in the global namespace.
static bool operator==(const WindowPlacement& a, const WindowPlacement& b)
{
    return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y &&
           a.fullscreen == b.fullscreen;
}

static std::ostream& operator<<(std::ostream& out, const WindowPlacement& p)
{
    return out << p.width << "x" << p.height << " at " << p.x << "," << p.y
               << (p.fullscreen ? " fullscreen" : "");
}

namespace
{

class SdlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        if (!UseSdlBackend())
            GTEST_SKIP() << "SDL video did not start: " << SDL_GetError();
        Screen = new (std::nothrow) uint8_t[ScreenBytes];
        ASSERT_NE(Screen, nullptr);
        std::memset(Screen, 0, ScreenBytes);
    }
    void TearDown() override
    {
        if (Viewport.modeIndex >= 0)
            LeaveGraphics();
        delete[] Screen;
        Screen = nullptr;
        CloseSdlBackend();
    }
};

struct ShownPixel {
    int x, y;
    uint32_t argb; // what the window must show there
};

void ExpectShown(const std::vector<ShownPixel>& pixels)
{
    for (const ShownPixel& p : pixels) {
        uint32_t argb = 0;
        ASSERT_EQ(SdlReadBackPixel(p.x, p.y, &argb), 1) << SDL_GetError();
        EXPECT_EQ(argb, p.argb) << p.x << "," << p.y;
    }
}

TEST_F(SdlTest, PresentShowsExactPaletteColoursInModeZeroAndThroughTheWindow)
{
    std::vector<uint8_t> palette(768, 0);
    const uint8_t entries[][4] = {
        // index, red, green, blue; 63 is full intensity, 32, 16, 1 give 130, 65, 4
        {5, 63, 0, 0},
        {7, 0, 63, 0},
        {9, 32, 16, 1},
        {255, 63, 63, 63},
    };
    for (const auto& e : entries) {
        palette[e[0] * 3] = e[1];
        palette[e[0] * 3 + 1] = e[2];
        palette[e[0] * 3 + 2] = e[3];
    }

    ASSERT_EQ(SetViewportMode(0), 1);
    WritePalette(palette.data());
    Screen[0] = 5;
    Screen[1 + 320] = 7;
    Screen[319 + 199 * 320] = 9;
    Screen[100 + 50 * 320] = 255;
    PresentScreen();

    ASSERT_NO_FATAL_FAILURE(ExpectShown({{0, 0, 0xFFFF0000},
                                         {1, 1, 0xFF00FF00},
                                         {319, 199, 0xFF824104},
                                         {100, 50, 0xFFFFFFFF},
                                         {2, 0, 0xFF000000}}));

    // Mode 1: row 300 lies in the third 64 KB chunk, the last row in the fourth.
    ASSERT_EQ(SetViewportMode(1), 1);
    WritePalette(palette.data());
    std::memset(Screen, 0, ScreenBytes);
    Screen[10 + 300 * 640] = 5;
    Screen[639 + 399 * 640] = 7;
    Screen[65535] = 9;
    PresentScreen();
    ASSERT_NO_FATAL_FAILURE(ExpectShown({{10, 300, 0xFFFF0000},
                                         {639, 399, 0xFF00FF00},
                                         {65535 % 640, 65535 / 640, 0xFF824104},
                                         {11, 300, 0xFF000000}}));
    uint32_t unused = 0;
    EXPECT_EQ(SdlReadBackPixel(0, 400, &unused), 0); // outside the 640x400 frame
}

// An extra mode: a flat frame of its own size filled through the window writes, 64 KB a
// position, exact to its last pixel; the desktop's size is reported.
TEST_F(SdlTest, ExtraModeShowsAFlatFrameOfItsSize)
{
    int width = 0, height = 0;
    ASSERT_NE(ActiveBackend->desktopSize, nullptr);
    ASSERT_EQ(ActiveBackend->desktopSize(&width, &height), 1);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);

    const ExtraModeSize size = {1920, 1080};
    ASSERT_EQ(SetExtraModes(&size, 1), 1);
    delete[] Screen;
    Screen = new (std::nothrow) uint8_t[static_cast<size_t>(LargestModeBytes())];
    ASSERT_NE(Screen, nullptr);
    std::memset(Screen, 0, static_cast<size_t>(LargestModeBytes()));
    std::vector<uint8_t> palette(768, 0);
    palette[5 * 3] = 63;
    palette[7 * 3 + 1] = 63;
    ASSERT_EQ(SetViewportMode(3), 1);
    WritePalette(palette.data());
    Screen[0] = 5;
    Screen[1919 + 1079 * 1920] = 7; // in the 32nd 64 KB chunk
    Screen[1000 + 600 * 1920] = 5;
    PresentScreen();
    SetExtraModes(nullptr, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectShown({{0, 0, 0xFFFF0000},
                                         {1919, 1079, 0xFF00FF00},
                                         {1000, 600, 0xFFFF0000},
                                         {1001, 600, 0xFF000000}}));
    uint32_t unused = 0;
    EXPECT_EQ(SdlReadBackPixel(0, 1080, &unused), 0); // outside the 1920x1080 frame
}

TEST_F(SdlTest, VsyncFollowsTheSettingOnlyWhereTheDisplayReportsARefreshRate)
{
    ASSERT_NE(ActiveBackend->setVsync, nullptr);
    // The dummy driver reports no refresh rate: there vsync must stay off, or every present
    // would be paced by SDL's guess at a refresh that never comes.
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0) << SDL_GetError();
    const int rateKnown = mode.refresh_rate > 0 ? 1 : 0;

    std::vector<uint8_t> palette(768, 0);
    palette[1 * 3] = 63;     // 1: red
    palette[2 * 3 + 1] = 63; // 2: green
    ASSERT_EQ(SetViewportMode(0), 1);
    WritePalette(palette.data());
    EXPECT_EQ(SdlVsyncActive(), 0); // the renderer is made without it

    // Each present after a change shows the new frame, not a stale one.
    const struct {
        int on;
        uint8_t index;
        uint32_t argb;
    } steps[] = {{1, 1, 0xFFFF0000}, {0, 2, 0xFF00FF00}, {1, 2, 0xFF00FF00}, {0, 1, 0xFFFF0000}};
    for (const auto& step : steps) {
        ActiveBackend->setVsync(step.on);
        EXPECT_EQ(SdlVsyncActive(), step.on && rateKnown) << "asked " << step.on;
        Screen[40 + 30 * 320] = step.index;
        PresentScreen();
        uint32_t argb = 0;
        ASSERT_EQ(SdlReadBackPixel(40, 30, &argb), 1) << SDL_GetError();
        EXPECT_EQ(argb, step.argb) << "asked " << step.on;
    }
}

void PushKey(Uint32 type, SDL_Scancode scancode, Uint16 mod, Uint8 repeat)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

TEST_F(SdlTest, KeyEventsReachKeyStateAsTheKeyboardWouldSendThem)
{
    InstallKeyboard();
    // Cursor Up held with OS repeat, keypad 8 for the same entry, right Alt.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UP, 0, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UP, 0, 1);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RALT, KMOD_RALT, 0);
    PumpEvents();
    EXPECT_EQ(KeyState[ScanUp], 1);
    EXPECT_EQ(KeyState[ScanAlt], 1);
    EXPECT_EQ(KeysWaiting(), 3); // the repeat is one more make code in the ring

    // Alt+Enter is the window's: the Enter neither press nor release reaches the handler.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_RALT, 0);
    PumpEvents();
    EXPECT_EQ(KeyState[0x1C], 0);
    EXPECT_EQ(KeysWaiting(), 3);
    PushKey(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_RALT, 0);
    PumpEvents();
    EXPECT_EQ(KeysWaiting(), 3);
    // Plain Enter is an ordinary key.
    PushKey(SDL_KEYUP, SDL_SCANCODE_RALT, 0, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, 0);
    PumpEvents();
    EXPECT_EQ(KeyState[ScanAlt], 0);
    EXPECT_EQ(KeyState[0x1C], 1);

    // Losing focus releases every key still held.
    SDL_Event focus;
    std::memset(&focus, 0, sizeof focus);
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);
    PumpEvents();
    EXPECT_EQ(KeyState[ScanUp], 0);
    EXPECT_EQ(KeyState[0x1C], 0);

    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    PumpEvents();
    EXPECT_EQ(CloseRequested, 1);
    RestoreKeyboard();
}

void PushFocus(Uint8 which)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    SDL_PushEvent(&event);
    PumpEvents();
}

// Pushes the motions, lets the back end poll, and returns what reached the input step.
std::pair<int32_t, int32_t> Moved(std::initializer_list<std::pair<int, int>> motions)
{
    for (const auto& m : motions) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = SDL_MOUSEMOTION;
        event.motion.xrel = m.first;
        event.motion.yrel = m.second;
        SDL_PushEvent(&event);
    }
    PumpEvents();
    int32_t dx = 0, dy = 0;
    TakeMouseMotion(&dx, &dy);
    return {dx, dy};
}

TEST_F(SdlTest, MouseMotionCountsOnlyWhileCapturedShownAndFocused)
{
    ASSERT_NE(ActiveBackend->setMouseCapture, nullptr);
    using Motion = std::pair<int32_t, int32_t>;
    const Motion none = {0, 0};
    Moved({}); // nothing left over from an earlier test

    // Wanted while the window is hidden: nothing is held yet.
    ActiveBackend->setMouseCapture(1);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    EXPECT_EQ(Moved({{3, 4}}), none);
    // Shown, but the focus has not arrived: still nothing.
    ASSERT_EQ(SetViewportMode(0), 1);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    EXPECT_EQ(Moved({{3, 4}}), none);

    PushFocus(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    EXPECT_EQ(Moved({{3, 4}, {-10, 2}, {100, -1}}), Motion(93, 5));

    // Losing the focus gives the pointer back; regaining it takes it again.
    PushFocus(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    EXPECT_EQ(Moved({{7, 7}}), none);
    PushFocus(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    EXPECT_EQ(Moved({{1, -2}}), Motion(1, -2));

    // Text mode hides the window and gives the pointer back until a mode shows it again.
    LeaveGraphics();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    EXPECT_EQ(Moved({{5, 5}}), none);
    ASSERT_EQ(SetViewportMode(1), 1);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    EXPECT_EQ(Moved({{-6, 9}}), Motion(-6, 9));

    // No longer wanted.
    ActiveBackend->setMouseCapture(0);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    EXPECT_EQ(Moved({{2, 2}}), none);
}

WindowPlacement ReadPlacement()
{
    WindowPlacement placement = {-1, -1, -1, -1, -1};
    EXPECT_EQ(ActiveBackend->readWindowPlacement(&placement), 1);
    return placement;
}

TEST_F(SdlTest, PlacementComesBackAsPlacedAndFullscreenKeepsTheWindowedGeometry)
{
    ASSERT_NE(ActiveBackend->placeWindow, nullptr);
    ASSERT_NE(ActiveBackend->readWindowPlacement, nullptr);
    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0) << SDL_GetError();
    auto centred = [&](int width, int height) {
        return WindowPlacement{width, height, display.x + (display.w - width) / 2,
                               display.y + (display.h - height) / 2, 0};
    };
    // A new window: 640x480, centred.
    EXPECT_EQ(ReadPlacement(), centred(640, 480));

    // Placed while still hidden, kept when a mode first shows it.
    const WindowPlacement early = {800, 600, 10, 20, 1};
    ActiveBackend->placeWindow(&early);
    EXPECT_EQ(ReadPlacement(), early);
    ASSERT_EQ(SetViewportMode(0), 1);
    EXPECT_EQ(ReadPlacement(), early);

    const struct {
        WindowPlacement placed;
        WindowPlacement read;
    } cases[] = {
        {{700, 500, 30, 40, 0}, {700, 500, 30, 40, 0}},
        {{0, 0, WindowCentred, WindowCentred, 0}, centred(640, 480)},
        {{900, 700, WindowCentred, 30, 0}, {900, 700, centred(900, 700).x, 30, 0}},
        {{100, 50, 5, 5, 0}, {320, 240, 5, 5, 0}},          // the minimum size
        {{700, 500, 100000, 100000, 0}, centred(700, 500)}, // off every display
        {{700, 500, -650, 10, 0}, centred(700, 500)},       // only 50 pixels would show
        {{700, 500, -600, 10, 0}, {700, 500, -600, 10, 0}}, // 100 pixels show
        // Fullscreen: the geometry read back is the one the window will return to.
        {{800, 600, 40, 50, 1}, {800, 600, 40, 50, 1}},
        {{720, 540, 60, 70, 1}, {720, 540, 60, 70, 1}},
        {{720, 540, 60, 70, 0}, {720, 540, 60, 70, 0}},
    };
    for (const auto& c : cases) {
        ActiveBackend->placeWindow(&c.placed);
        EXPECT_EQ(ReadPlacement(), c.read) << "placed " << c.placed;
    }

    // Alt+Enter goes through the same switch, so the placement read back follows it, and
    // leaving fullscreen returns to the geometry from before.
    const WindowPlacement windowed = {720, 540, 60, 70, 0};
    WindowPlacement full = windowed;
    full.fullscreen = 1;
    for (const WindowPlacement& expected : {full, windowed, full, windowed}) {
        PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, 0);
        PushKey(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT, 0);
        PumpEvents();
        EXPECT_EQ(ReadPlacement(), expected);
    }
    // Fullscreen from Alt+Enter, left by a placement.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, 0);
    PumpEvents();
    const WindowPlacement smaller = {640, 400, 80, 90, 0};
    ActiveBackend->placeWindow(&smaller);
    EXPECT_EQ(ReadPlacement(), smaller);

    CloseSdlBackend();
    WindowPlacement none = smaller;
    EXPECT_EQ(ActiveBackend->readWindowPlacement(&none), 0); // no window any more
    EXPECT_EQ(none, smaller);
}

TEST(SdlDisplay, MissingOnlyWithoutADisplayOrAChosenDriver)
{
    const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::string saved[3];
    bool wasSet[3];
    for (int i = 0; i < 3; i++) {
        const char* value = std::getenv(names[i]);
        wasSet[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    const struct {
        const char* values[3]; // DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER; null: unset
        int missing;
    } cases[] = {
        {{nullptr, nullptr, nullptr}, 1},
        {{"", "", ""}, 1}, // empty is as good as unset
        {{":0", nullptr, nullptr}, 0},
        {{nullptr, "wayland-0", nullptr}, 0},
        {{"", "wayland-0", ""}, 0},
        {{nullptr, nullptr, "dummy"}, 0}, // a driver chosen on purpose, even an unseen one
        {{"", nullptr, "x11"}, 0},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; i++) {
            if (c.values[i])
                setenv(names[i], c.values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(SdlDisplayMissing(), c.missing)
            << "DISPLAY=" << (c.values[0] ? c.values[0] : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.values[1] ? c.values[1] : "(unset)")
            << " SDL_VIDEODRIVER=" << (c.values[2] ? c.values[2] : "(unset)");
    }
    for (int i = 0; i < 3; i++) {
        if (wasSet[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(SdlKeys, PhysicalKeysBecomeSetOneBytes)
{
    const struct {
        int scancode;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {SDL_SCANCODE_UP, {0xE0, 0x48}},
        {SDL_SCANCODE_KP_8, {0x48}},
        {SDL_SCANCODE_END, {0xE0, 0x4F}},
        {SDL_SCANCODE_KP_1, {0x4F}},
        {SDL_SCANCODE_LALT, {0x38}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}},
        {SDL_SCANCODE_LEFT, {0xE0, 0x4B}},
        {SDL_SCANCODE_KP_MINUS, {0x4A}},
        {SDL_SCANCODE_KP_PLUS, {0x4E}},
        {SDL_SCANCODE_ESCAPE, {0x01}},
        {SDL_SCANCODE_TAB, {0x0F}},
        {SDL_SCANCODE_A, {0x1E}},
        {SDL_SCANCODE_Z, {0x2C}},
        {SDL_SCANCODE_V, {0x2F}},
        {SDL_SCANCODE_RETURN, {0x1C}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}},
        {SDL_SCANCODE_F13, {}},
    };
    for (const auto& c : cases) {
        uint8_t out[2] = {0, 0};
        int n = SdlTranslateScancode(c.scancode, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes)
            << SDL_GetScancodeName(static_cast<SDL_Scancode>(c.scancode));
    }
}

} // namespace
