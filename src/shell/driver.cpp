// The program's life from the start-up report to the exit banner: buffers and resources,
// the player's placement, the frame loop with its command keys, pacing and teardown.
#include "shell/driver.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "common/options.h"
#include "platform/backend.h"
#include "platform/bindings.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/palette.h"
#include "platform/signals.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "resources/font.h"
#include "resources/pcx.h"
#include "resources/png.h"
#include "resources/statusbar.h"
#include "shell/demo.h"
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

// The pump of the loop's waits. A timed replay takes what is due without idling, so its
// waits cost no real time; after the pump a demo takes its read of the keys.
void PumpWait()
{
    if (DemoUnpaced()) {
        PollEvents();
        ServiceTimer();
    } else {
        PumpEvents();
    }
    TakeWaitKeys();
}

// Every wait lets the back end deliver keys and ticks between its tests, and gives up once
// the window is closed so the banner is still printed. A key that is already up costs no
// wait at all, so a press arriving now is left for the next frame to see.
void WaitActionReleased(int action)
{
    while (HeldAction(action) && !CloseRequested)
        PumpWait();
}

// The window waits for the display's refresh exactly when the retrace wait is on, unless
// the command line said never.
int NeverVsync = 0;

void ApplyVsync()
{
    if (ActiveBackend->setVsync)
        ActiveBackend->setVsync(RetraceWait && !NeverVsync);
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

// S: the view as vorn.pcx, exactly as ever (the status-bar rows are not part of the
// picture), and the whole frame as the window shows it, at 4:3 in the original modes and
// with square pixels in an extra one, as the next free vorn-NNNN.png beside it. A failed
// write is reported and otherwise ignored.
// The folder screenshots go to; "" for the working folder (the data folder).
char ScreenshotFolder[4096] = "";

// Writes a screenshot file whole: into a new temporary file beside it, then renamed over
// it, so a full disk leaves the previous file as it was and a link of that name is
// replaced rather than written through. 1 when the file is in place.
template <typename Write> int WriteWhole(const char* path, Write write)
{
    char temporary[4300];
    if (!MakeTemporaryBeside(path, temporary, sizeof temporary))
        return 0;
    if (write(temporary) && ReplaceFile(temporary, path))
        return 1;
    std::remove(temporary);
    return 0;
}

void TakeScreenshot()
{
    const char* slash = ScreenshotFolder[0] ? "/" : "";
    char pcxName[4200];
    std::snprintf(pcxName, sizeof pcxName, "%s%svorn.pcx", ScreenshotFolder, slash);
    int pcx = WriteWhole(pcxName, [](const char* to) {
        return WritePcx(to, Screen, Viewport.width, 0, 0, Viewport.width, Viewport.viewHeight,
                        Palette);
    });
    char png[4200] = "";
    for (int n = 1; n <= 9999 && !png[0]; n++) {
        char name[4200];
        std::snprintf(name, sizeof name, "%s%svorn-%04d.png", ScreenshotFolder, slash, n);
        if (!FileExists(name))
            std::snprintf(png, sizeof png, "%s", name);
    }
    // The original modes are shown at 4:3: 320 x 200 as 320 x 240, 640 x 400 as 640 x 480.
    int written = png[0] && Screen && ShownRows() > 0 && WriteWhole(png, [](const char* to) {
                      const int32_t shown = Viewport.modeIndex < OriginalModeCount
                                                ? Viewport.width * 3 / 4
                                                : ShownRows();
                      return WritePng(to, Screen, Viewport.width, ShownRows(), Viewport.width,
                                      shown, Palette);
                  });
    std::printf("Screenshot: %s, %s\n", pcx ? pcxName : "vorn.pcx not written",
                written ? png : "no PNG written");
    std::fflush(stdout);
    if (!pcx || !written) {
        char here[4096];
        if (!ScreenshotFolder[0] && !CurrentFolder(here, sizeof here))
            std::snprintf(here, sizeof here, "the working folder");
        std::fprintf(stderr, "vorn: the screenshot could not be written in full in %s\n",
                     ScreenshotFolder[0] ? ScreenshotFolder : here);
    }
}

} // namespace

int NextDisplayMode()
{
    // 0, 1, 2, then each extra mode in turn; without extra modes the three alone.
    if (SetViewportMode((Viewport.modeIndex + 1) % DisplayModeCount())) {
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
    if (HeldAction(ActionZoomIn) && AutomapZoom < 32)
        AutomapZoom += 1;
    if (HeldAction(ActionZoomOut) && AutomapZoom > 1)
        AutomapZoom -= 1;
}

void CommandKeyEffect(uint8_t code)
{
    for (int action :
         {ActionAutomap, ActionRetrace, ActionMode, ActionSubdiv, ActionFilter, ActionScreenshot})
        for (int k = 0; k < KeysPerAction; k++)
            if (code != 0 && Bindings.keys[action][k] == code) {
                CommandEffect(action);
                return;
            }
}

void CommandEffect(int action)
{
    switch (action) {
    case ActionAutomap:
        AutomapOn = 1 - AutomapOn;
        break;
    case ActionRetrace:
        RetraceWait = 1 - RetraceWait;
        ApplyVsync();
        break;
    case ActionMode:
        NextDisplayMode();
        break;
    case ActionSubdiv:
        SubDiv += 1;
        if (SubDiv > 2)
            SubDiv = 0;
        break;
    case ActionFilter:
        Filtering = 1 - Filtering;
        break;
    case ActionScreenshot:
        TakeScreenshot();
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
        while ((HeldAction(ActionZoomIn) || HeldAction(ActionZoomOut)) && !CloseRequested)
            PumpWait();
    }
    for (int action : {ActionAutomap, ActionRetrace, ActionMode, ActionSubdiv, ActionFilter})
        if (HeldAction(action)) {
            CommandEffect(action);
            WaitActionReleased(action);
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
    // A stop signal during the frame just drawn ends the loop here even before a pump.
    while (!QuitRequested && !CloseRequested && !StopRequested() && DemoFrameBegins()) {
        FrameStartTick = TickCounter;
        DrawFrame();
        DemoFrameDrawn();
        FpsFrames += 1;
        FrameKeyReadsBegin();
        TakeFrameKeys();
        HandleMovementKeys();
        if (MouseLook) {
            int32_t dx = 0, dy = 0;
            TakeMouseMotion(&dx, &dy);
            ApplyMouseLook(dx, dy);
        }
        CommandKeys();
        UpdateFpsWindow();
        if (HeldAction(ActionScreenshot)) {
            // A replay shows the walk again but leaves the files alone.
            if (!DemoReplaying())
                CommandEffect(ActionScreenshot);
            WaitActionReleased(ActionScreenshot);
        }
        FrameKeyReadsEnd();
        if (DemoUnpaced()) {
            PollEvents();
            ServiceTimer();
            continue;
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

// The clip levels and, with them, the renderer's other per-row and per-column work areas,
// all sized by the largest mode enabled.
int AllocBoundaries()
{
    if (!Boundaries)
        AllocBoundaryLevels();
    int ok = Boundaries != nullptr;
    ok = SizeEdgeTable(LargestModeHeight()) && ok;
    ok = SizeWallSlots(LargestModeWidth()) && ok;
    return ok;
}

int AllocScreen()
{
    if (!Screen)
        Screen = new (std::nothrow) uint8_t[static_cast<size_t>(LargestModeBytes())];
    return Screen ? 1 : 0;
}

int AllocZBuffer()
{
    if (!ZBuffer)
        ZBuffer = new (std::nothrow) uint32_t[static_cast<size_t>(LargestModeBytes())];
    return ZBuffer ? 1 : 0;
}

void FreeBoundaries()
{
    FreeBoundaryLevels(Boundaries);
    Boundaries = nullptr;
    SizeEdgeTable(0);
    SizeWallSlots(0);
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

void DefaultRunOptions(RunOptions* options)
{
    *options = RunOptions{};
    options->mapPath = "map.map";
    options->start.subdiv = 1;
    options->start.mouseSensitivity = DefaultMouseSensitivity;
    options->window = WindowPlacement{0, 0, WindowCentred, WindowCentred, 0};
}

namespace
{

// The extra modes a run offers: with hires 1280x960 and the desktop's own size (each side
// held to 3840x2160), then the size asked for at start; none without either. They are set
// before anything is allocated, since the buffers are sized by the largest.
void ChooseExtraModes(const RunOptions& options)
{
    ExtraModeSize sizes[MaxExtraModes];
    int count = 0;
    if (options.hires) {
        sizes[count++] = ExtraModeSize{1280, 960};
        int width = 0, height = 0;
        if (ActiveBackend->desktopSize && ActiveBackend->desktopSize(&width, &height) &&
            width >= ExtraModeMinWidth && height >= ExtraModeMinHeight)
            sizes[count++] =
                ExtraModeSize{width < ExtraModeMaxWidth ? width : ExtraModeMaxWidth,
                              height < ExtraModeMaxHeight ? height : ExtraModeMaxHeight};
    }
    if (options.modeSize.width > 0)
        sizes[count++] = options.modeSize;
    SetExtraModes(sizes, count);
}

// One more line after a resource's ERROR, on standard error: where it was looked for, and
// for the map the tool that says what is wrong with it.
void ExplainFailedLoad(const char* name, int isMap)
{
    char folder[4096];
    if (!CurrentFolder(folder, sizeof folder))
        std::snprintf(folder, sizeof folder, "the working folder");
    std::fflush(stdout);
    if (isMap)
        std::fprintf(stderr,
                     "vorn: the map %s or one of its textures did not load in %s; "
                     "\"vorn-mapcheck %s --data %s\" says what is wrong\n",
                     name, folder, name, folder);
    else
        std::fprintf(stderr, "vorn: %s did not load from %s\n", name, folder);
}

// The start-up's steps in the order they are reported; a step returns 1 or 0.
const char* StartMapPath = "map.map"; // the map the current run loads
int StartRole = DemoRoleNone;         // the current run's DemoRole

struct StartStep {
    const char* line;     // the report line's text before the verdict
    int (*run)();         // the step
    const char* resource; // what it reads, null for an allocation
    int isMap;            // 1: the map, whose file is StartMapPath
};

const StartStep StartSteps[] = {
    {"Allocating Boundaries", AllocBoundaries, nullptr, 0},
    {"Allocating Screen    ", AllocScreen, nullptr, 0},
    {"Allocating Z-Buffer  ", AllocZBuffer, nullptr, 0},
    {"Loading    Font      ", [] { return LoadFont("8x8rus.fnt"); }, "8x8rus.fnt", 0},
    {"Loading    StatusBar ", [] { return LoadStatusBar("stbar.pcx"); }, "stbar.pcx", 0},
    // A demo run reads the map once and keeps the checksums of what it loaded.
    {"Loading    Map       ",
     [] {
         return StartRole != DemoRoleNone ? LoadMapWithSums(StartMapPath) : LoadMap(StartMapPath);
     },
     "map", 1},
};

} // namespace

int RunVornWith(const RunOptions& options, RunOutcome* outcome)
{
    // Every run starts from the same state; only the options differ.
    InstallModeSwitchHook();
    ResetDisplayOptions();
    Filtering = options.start.filter ? 1 : 0;
    SubDiv = options.start.subdiv >= 0 && options.start.subdiv <= 2 ? options.start.subdiv : 1;
    RetraceWait = options.start.retraceWait ? 1 : 0;
    MouseLook = options.start.mouse ? 1 : 0;
    MouseSensitivity = options.start.mouseSensitivity;
    MouseInvert = options.start.mouseInvert ? 1 : 0;
    // A timed replay never waits for the display's refresh to present a frame.
    const int role = options.demoRole;
    const int replay = role == DemoRolePlay || role == DemoRoleTime;
    const char* demoName = options.demoName ? options.demoName : "the demo";
    NeverVsync = options.neverVsync || role == DemoRoleTime ? 1 : 0;
    std::snprintf(ScreenshotFolder, sizeof ScreenshotFolder, "%s",
                  options.screenshotFolder ? options.screenshotFolder : "");
    ResetMouseLook();
    FpsText[0] = '\0';
    std::memset(Palette, 0, sizeof Palette);
    ViewState = ViewStateRecord{};
    CloseRequested = 0;
    const char* mapPath = options.mapPath ? options.mapPath : "map.map";

    BuildTrigTables();
    FillJitterTable();
    SetExtraModes(nullptr, 0);
    if (!replay && role != DemoRoleRecord)
        ChooseExtraModes(options);

    // Each step is reported as it ends. A stop signal ends the start-up between steps, and
    // the step it interrupted (a map read from a FIFO with no writer waits in its open until
    // then) is not reported at all: it did not fail, the run was asked to end. Only a step
    // that really failed before makes the run's status 1.
    StartMapPath = mapPath;
    StartRole = role;
    // Every thread count draws the same pictures, so a pool that cannot be made only costs
    // speed: the view is then drawn by this thread alone.
    // The automatic count bands only the views large enough to gain from it; a count asked
    // for bands every view.
    const int threads = options.threads > 0 ? options.threads : DefaultDrawThreads();
    SetBandingPixels(options.threads > 0 ? 0 : BandingPixelsAuto);
    if (!StartDrawThreads(threads))
        std::fprintf(stderr, "vorn: %d threads could not be started; drawing with one\n", threads);

    int started = 1;
    int stopped = 0;
    for (const StartStep& step : StartSteps) {
        if (StopRequested()) {
            stopped = 1;
            break;
        }
        const int result = step.run();
        if (!result && StopRequested()) {
            stopped = 1;
            break;
        }
        std::printf("%s: %s\n", step.line, Verdict(result));
        // Shown at once: a step that waits (a map from a FIFO) shows where it waits.
        std::fflush(stdout);
        if (!result && step.resource)
            ExplainFailedLoad(step.isMap ? mapPath : step.resource, step.isMap);
        if (!result)
            started = 0;
    }
    const int failed = !started;
    if (stopped)
        started = 0;

    // LoadMap has set the start position and heading.
    if (started && !PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0))
        started = 0;
    if (started && replay && !DemoMatchesData(demoName))
        started = 0;
    if (started && role == DemoRoleRecord) {
        const StartStateRecord start = {
            options.start.mode > 0 && options.start.mode <= 2 ? options.start.mode : 0,
            Filtering,
            SubDiv,
            RetraceWait,
            MouseLook,
            MouseSensitivity,
            MouseInvert,
        };
        if (!StartRecording(start)) {
            std::fflush(stdout);
            std::fprintf(stderr, "vorn: no memory to record %s\n", demoName);
            started = 0;
        }
    }
    int status = started || (stopped && !failed) ? 0 : 1;

    if (started) {
        std::printf("\nVertices: %d\n", WorldMap.vertexCount);
        std::printf("LineDefs: %d\n", WorldMap.lineDefCount);
        std::printf("Sectors : %d\n", WorldMap.sectorCount);
        std::printf("Textures: %d\n", WorldMap.textureCount);
        std::fflush(stdout);

        WaitModifiersReleased();
        InstallKeyboard();
        InstallTimer();
        if (options.placeWindow && ActiveBackend->placeWindow)
            ActiveBackend->placeWindow(&options.window);
        ApplyVsync();
        SetViewportMode(0);
        ClearScreen(0);
        WritePalette(Palette);
        PresentScreen();
        // A start in another mode goes there as R would, silently staying in 320x200
        // when that mode is not available.
        int startMode = options.start.mode > 0 && options.start.mode <= 2 ? options.start.mode : 0;
        if (options.modeSize.width > 0 &&
            ExtraModeIndex(options.modeSize.width, options.modeSize.height) >= 0)
            startMode = ExtraModeIndex(options.modeSize.width, options.modeSize.height);
        if (startMode > 0 && SetViewportMode(startMode)) {
            ClearScreen(0);
            WritePalette(Palette);
            PresentScreen();
        }
        // A replay's mouse look comes from the demo: the pointer stays the player's.
        const int capture = MouseLook && !replay && ActiveBackend->setMouseCapture;
        if (capture)
            ActiveBackend->setMouseCapture(1);
        FpsFrames = 0;
        FpsWindowStart = static_cast<uint32_t>(ReadBiosTicks());

        // The mode the loop really starts in, should the one asked for not be available.
        if (role == DemoRoleRecord)
            Demo.start.mode = Viewport.modeIndex > 0 ? Viewport.modeIndex : 0;
        BeginDemoLoop(role);
        RunFrameLoop();
        EndDemoLoop();
        if (replay && !DemoPlaybackSound(demoName))
            status = 1;
        if (role == DemoRoleRecord && !WriteRecordedDemo(options.demoPath, demoName))
            status = 1;

        if (outcome) {
            const int extra = Viewport.modeIndex >= OriginalModeCount;
            outcome->mode = extra ? 0 : Viewport.modeIndex >= 0 ? Viewport.modeIndex : 0;
            outcome->modeSize =
                extra ? ExtraModeSize{Viewport.width, ShownRows()} : ExtraModeSize{0, 0};
            outcome->filter = Filtering;
            outcome->subdiv = SubDiv;
            outcome->retraceWait = RetraceWait;
            outcome->windowRead = ActiveBackend->readWindowPlacement &&
                                  ActiveBackend->readWindowPlacement(&outcome->window);
        }
        if (capture)
            ActiveBackend->setMouseCapture(0);
        LeaveGraphics();
        RestoreKeyboard();
        RestoreTimer();
    }

    StopDrawThreads();
    SetBandingPixels(0);
    FreeDemo();
    FreeMap();
    FreeStatusBar();
    FreeFont();
    FreeZBuffer();
    FreeScreen();
    FreeBoundaries();
    // The next run, or anything drawing after this one, starts from the three modes alone.
    SetExtraModes(nullptr, 0);
    PrintBanner();
    if (started && status == 0 && role == DemoRoleTime)
        PrintTimedemoLine();
    return status;
}
