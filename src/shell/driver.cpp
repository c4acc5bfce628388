// The program's life from the start-up report to the exit banner: buffers and resources,
// the player's placement, the frame loop with its command keys, pacing and teardown.
#include "shell/driver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/options.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/palette.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/span_dispatch.h"
#include "resources/font.h"
#include "resources/pcx.h"
#include "resources/statusbar.h"
#include "shell/frame.h"
#include "world/map.h"
#include "world/movement.h"

uint32_t* ZBuffer = nullptr;

namespace
{

int FpsFrames = 0;           // frames drawn since the frames-per-second window opened
uint32_t FpsWindowStart = 0; // BIOS tick count when it opened
uint32_t FrameStartTick = 0; // TickCounter when the current frame began

const char* Verdict(int result)
{
    return result ? "OK" : "ERROR";
}

// Every wait lets the back end deliver keys and ticks between its tests, and gives up once
// the window is closed so the banner is still printed. A key that is already up costs no
// wait at all, so a press arriving now is left for the next frame to see.
void WaitKeyReleased(uint8_t code)
{
    while (KeyState[code] && !CloseRequested)
        PumpEvents();
}

// FpsText holds at most four digits; written by hand, since nothing may allocate here.
void WriteFpsText(int frames)
{
    if (frames > 9999)
        frames = 9999;
    char digits[4];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + frames % 10);
        frames /= 10;
    } while (frames > 0);
    for (int i = 0; i < n; i++)
        FpsText[i] = digits[n - 1 - i];
    FpsText[n] = '\0';
}

} // namespace

int NextDisplayMode()
{
    if (SetViewportMode((Viewport.modeIndex + 1) % 3)) {
        // A mode switch resets the display palette.
        ClearScreen(0);
        WritePalette(Palette);
        PresentScreen();
        return 1;
    }
    ClearScreen(0);
    DrawText(0, 0, "Hi-res graphics mode isn't available.", 10);
    PresentScreen();
    return 0;
}

void ZoomKeysEffect()
{
    if (!AutomapOn)
        return;
    if (KeyState[ScanPadPlus] && AutomapZoom < 32)
        AutomapZoom += 1;
    if (KeyState[ScanPadMinus] && AutomapZoom > 1)
        AutomapZoom -= 1;
}

void CommandKeyEffect(uint8_t code)
{
    switch (code) {
    case ScanTab:
        AutomapOn = 1 - AutomapOn;
        break;
    case ScanV:
        RetraceWait = 1 - RetraceWait;
        break;
    case ScanR:
        NextDisplayMode();
        break;
    case ScanT:
        SubDiv += 1;
        if (SubDiv > 2)
            SubDiv = 0;
        break;
    case ScanF:
        Filtering = 1 - Filtering;
        break;
    case ScanS:
        // The status-bar rows are not part of the picture; a failed write is ignored.
        WritePcx("vorn.pcx", Screen, 0, 0, Viewport.width, Viewport.viewHeight, Palette);
        break;
    default:
        break;
    }
}

namespace
{

// Each command key acts once, in this order, and then holds everything until released.
void CommandKeys()
{
    if (AutomapOn) {
        ZoomKeysEffect();
        while ((KeyState[ScanPadPlus] || KeyState[ScanPadMinus]) && !CloseRequested)
            PumpEvents();
    }
    static const uint8_t Order[] = {ScanTab, ScanV, ScanR, ScanT, ScanF};
    for (uint8_t code : Order)
        if (KeyState[code]) {
            CommandKeyEffect(code);
            WaitKeyReleased(code);
        }
}

void UpdateFpsWindow()
{
    if (static_cast<uint32_t>(ReadBiosTicks()) - FpsWindowStart >= 18) {
        FpsWindowStart = static_cast<uint32_t>(ReadBiosTicks());
        WriteFpsText(FpsFrames);
        FpsFrames = 0;
    }
}

void RunFrameLoop()
{
    while (!QuitRequested && !CloseRequested) {
        FrameStartTick = TickCounter;
        DrawFrame();
        FpsFrames += 1;
        HandleMovementKeys();
        CommandKeys();
        UpdateFpsWindow();
        if (KeyState[ScanS]) {
            CommandKeyEffect(ScanS);
            WaitKeyReleased(ScanS);
        }
        // At most one frame per two ticks; a late frame is not made up for.
        for (;;) {
            PumpEvents();
            if (TickCounter - FrameStartTick >= 2 || CloseRequested)
                break;
        }
    }
}

void PrintBanner()
{
    static const char* const Credits[3] = {
        "  Sectors and portals, drawn one span at a time",
        "  Rebuilt for the Linux desktop on SDL2",
        "  Made by the Vorn developers, 2026",
    };
    std::fputs("\u250C", stdout);
    for (int i = 0; i < 47; i++)
        std::fputs("\u2500", stdout);
    std::fputs("\u2510\n", stdout);
    std::printf("\u2502%14s%s%13s\u2502\n", "", "The Vorn Engine v1.0", "");
    for (const char* line : Credits)
        std::printf("\u2502%-47s\u2502\n", line);
    std::fputs("\u2514", stdout);
    for (int i = 0; i < 47; i++)
        std::fputs("\u2500", stdout);
    std::fputs("\u2518\n", stdout);
    std::fflush(stdout);
}

} // namespace

void InstallModeSwitchHook()
{
    ModeSwitchHook = ResetBoundaries;
}

int AllocBoundaries()
{
    if (!Boundaries)
        Boundaries = new (std::nothrow) BoundaryLevel[StackCapacity];
    return Boundaries ? 1 : 0;
}

int AllocScreen()
{
    if (!Screen)
        Screen = new (std::nothrow) uint8_t[ScreenBytes];
    return Screen ? 1 : 0;
}

int AllocZBuffer()
{
    if (!ZBuffer)
        ZBuffer = new (std::nothrow) uint32_t[ScreenBytes];
    return ZBuffer ? 1 : 0;
}

void FreeBoundaries()
{
    delete[] Boundaries;
    Boundaries = nullptr;
}

void FreeScreen()
{
    delete[] Screen;
    Screen = nullptr;
}

void FreeZBuffer()
{
    delete[] ZBuffer;
    ZBuffer = nullptr;
}

int RunVorn(int argc, char** argv)
{
    // Every run starts from the same settings: there is no configuration.
    InstallModeSwitchHook();
    ResetDisplayOptions();
    FpsText[0] = '\0';
    std::memset(Palette, 0, sizeof Palette);
    ViewState = ViewStateRecord{};
    CloseRequested = 0;
    const char* mapPath = argc > 1 ? argv[1] : "map.map";

    BuildTrigTables();
    FillJitterTable();

    int results[6];
    results[0] = AllocBoundaries();
    std::printf("Allocating Boundaries: %s\n", Verdict(results[0]));
    results[1] = AllocScreen();
    std::printf("Allocating Screen    : %s\n", Verdict(results[1]));
    results[2] = AllocZBuffer();
    std::printf("Allocating Z-Buffer  : %s\n", Verdict(results[2]));
    results[3] = LoadFont("8x8rus.fnt");
    std::printf("Loading    Font      : %s\n", Verdict(results[3]));
    results[4] = LoadStatusBar("stbar.pcx");
    std::printf("Loading    StatusBar : %s\n", Verdict(results[4]));
    results[5] = LoadMap(mapPath);
    std::printf("Loading    Map       : %s\n", Verdict(results[5]));
    std::fflush(stdout);

    int started = 1;
    for (int result : results)
        if (!result)
            started = 0;
    // LoadMap has set the start position and heading.
    if (started && !PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0))
        started = 0;

    if (started) {
        std::printf("\nVertices: %d\n", WorldMap.vertexCount);
        std::printf("LineDefs: %d\n", WorldMap.lineDefCount);
        std::printf("Sectors : %d\n", WorldMap.sectorCount);
        std::printf("Textures: %d\n", WorldMap.textureCount);
        std::fflush(stdout);

        WaitModifiersReleased();
        InstallKeyboard();
        InstallTimer();
        SetViewportMode(0);
        ClearScreen(0);
        WritePalette(Palette);
        PresentScreen();
        FpsFrames = 0;
        FpsWindowStart = static_cast<uint32_t>(ReadBiosTicks());

        RunFrameLoop();

        LeaveGraphics();
        RestoreKeyboard();
        RestoreTimer();
    }

    FreeMap();
    FreeStatusBar();
    FreeFont();
    FreeZBuffer();
    FreeScreen();
    FreeBoundaries();
    PrintBanner();
    return started ? 0 : 1;
}
