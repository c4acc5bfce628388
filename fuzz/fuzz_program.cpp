// Whole-program fuzz target: the bytes hold a world (map text, or a description the world
// generator builds: grids, overlapping squares, duplicated, one-way and crooked portals,
// pushed corners), up to three textures, the start settings and a key script. It starts as
// the driver does, with the font, status bar, map and textures from memory, and runs up to
// MaxFrames frames of the driver's loop: the whole frame with the 3D view or the automap,
// movement and mouse look, every command key (mode switches, some refused, filtering,
// subdivision, retrace, zoom, screenshots into the private folder) and the plain, AVX2 and
// reference span paths. After every frame: nothing written beside the Screen, the portal
// path back at its root, the player inside its sector at eye height, and the settings in
// range. A slow frame is found by libFuzzer's -timeout (scripts/fuzz says which value).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "fuzz_support.h"
#include "platform/bindings.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/palette.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "resources/font.h"
#include "resources/pcx.h"
#include "resources/statusbar.h"
#include "shell/driver.h"
#include "shell/frame.h"
#include "world/map.h"
#include "world/movement.h"
#include "world/view.h"
#include "worldgen.h"

namespace
{

constexpr size_t MaxInputBytes = 65536;
// Frames per input: enough for a walk through a few rooms and every command key, while an
// input of ordinary frames stays well under a second.
constexpr int MaxFrames = 24;
// The work and sectors an input may spend before it runs no more frames: one whole frame
// budget of the largest view, taken from the traversal at start-up. A map that makes every
// frame run into a budget so costs at most two such frames, and the time limit can be set by
// them.
uint64_t InputWorkCap = 0;
uint32_t InputSectorCap = 0;
uint64_t InputWork = 0;           // the 3D views' work of the input so far
constexpr int MaxScreenshots = 2; // per input: each writes a PCX and a PNG of the frame
constexpr int MaxTextures = 3;

constexpr int GuardBytes = 4096; // on each side of the Screen
constexpr uint8_t GuardByte = 0x5A;
uint8_t* GuardedBlock = nullptr;

struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    int Next() { return at < size ? data[at++] : 0; }
    int Next16() { return Next() | (Next() << 8); }
    // Up to n bytes, fewer at the end of the input.
    std::vector<uint8_t> Take(size_t n)
    {
        if (n > size - at)
            n = size - at;
        std::vector<uint8_t> bytes(data + at, data + at + n);
        at += n;
        return bytes;
    }
};

int Setup()
{
    // The program's own lines (a screenshot's, for one) would bury libFuzzer's, which go to
    // standard error.
    FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
    FuzzEnterDataFolder();
    UseHeadlessBackend();
    GuardedBlock = new uint8_t[2 * GuardBytes + ScreenBytes];
    std::memset(GuardedBlock, GuardByte, 2 * GuardBytes + ScreenBytes);
    Screen = GuardedBlock + GuardBytes;
    FUZZ_CHECK(AllocBoundaries());
    FUZZ_CHECK(SetViewportMode(2));
    InputWorkCap = WorkBudget();
    InputSectorCap = SectorBudget();
    LeaveGraphics();
    return 1;
}

// The world the bytes describe, through the world generator: a grid of square rooms with
// free heights, textures, walls and one corner pushed perhaps, or overlapping squares that
// all lead into each other; then up to three hostile edits.
std::string GeneratedWorldText(ByteReader& in)
{
    GenWorld world;
    const GenRoomStyle style{0, 128, 0, 0, 0};
    if (in.Next() % 4 == 0) {
        // No point lies inside a square whose run crosses an edge back and forth, so the
        // player starts in a room south of the first one, through a portal in its south side.
        const int size = 32 + in.Next() * 4;
        world = GenOverlappingSquares(2 + in.Next() % 11, size, style);
        GenAddRoom(world, GenRectangle(0, -size, size, 0), style);
        GenPairDuplicates(world);
    } else {
        const int n = 1 + in.Next() % 4;
        const int cell = 32 + in.Next() * 4;
        world = GenGridWorld(n, cell, -8 * in.Next(), -8 * in.Next(), style);
        for (int r = 0; r < n * n; r++) {
            GenSector& s = world.sectors[r];
            s.floor = static_cast<int8_t>(in.Next());
            s.ceiling = s.floor + (in.Next() % 16 == 0 ? -static_cast<int>(in.Next() % 40)
                                                       : 8 + in.Next() * 2);
            // Two bits a room: its north and east sides walled rather than open.
            const int walls = in.Next();
            for (int side : {1, 2})
                if ((walls >> side) & 1 && world.lines[4 * r + side].partner != -1) {
                    world.lines[world.lines[4 * r + side].partner].partner = -1;
                    world.lines[4 * r + side].partner = -1;
                }
        }
    }
    const int edits = in.Next() % 4;
    for (int e = 0; e < edits; e++) {
        const int lines = static_cast<int>(world.lines.size());
        const int op = in.Next() % 4;
        const int line = in.Next() % lines;
        if (op == 0) {
            // Both faces of a shared edge crossed again, then paired up: several portals
            // between the same two rooms.
            const int partner = world.lines[line].partner;
            const int times = 1 + in.Next() % 3;
            const int first = GenDuplicateEdge(world, line, times);
            if (partner != -1)
                GenDuplicateEdge(world, partner >= first ? partner + 2 * times : partner, times);
            GenPairDuplicates(world);
        } else if (op == 1) {
            GenOneWayPortal(world, line, in.Next() % (lines + 1) - 1);
        } else {
            // A corner pushed: the rooms around it are no longer convex, or cross.
            GenPoint& p = world.vertices[in.Next() % world.vertices.size()];
            p.x += static_cast<int8_t>(in.Next()) * (op == 2 ? 8 : 1);
            p.y += static_cast<int8_t>(in.Next()) * (op == 2 ? 8 : 1);
        }
    }
    const int slots = 1 + in.Next() % 4;
    for (int t = 0; t < slots; t++)
        world.textureFiles.push_back(in.Next() % 16);
    const int seed = in.Next();
    for (size_t l = 0; l < world.lines.size(); l++)
        world.lines[l].texture = static_cast<int>((l + seed) % slots);
    for (size_t s = 0; s < world.sectors.size(); s++) {
        world.sectors[s].floorTexture = static_cast<int>((s + seed / 4) % slots);
        world.sectors[s].ceilingTexture = static_cast<int>((s + seed / 16) % slots);
    }
    // The start: a weighted mean of one room's corners, so it mostly lies inside a room.
    // Counted from the last room, so that a zero byte starts in the entry room.
    const GenSector& room =
        world.sectors[world.sectors.size() - 1 - in.Next() % world.sectors.size()];
    double x = 0, y = 0, total = 0;
    for (int l = room.firstLine; l <= room.lastLine; l++) {
        const double w = 1 + in.Next();
        x += w * world.vertices[world.lines[l].start].x;
        y += w * world.vertices[world.lines[l].start].y;
        total += w;
    }
    world.startX = static_cast<float>(x / total);
    world.startY = static_cast<float>(y / total);
    world.startYaw = in.Next16() % 720 - 360;
    return GenMapText(world);
}

// A texture of the input: an image built from two bytes (always a valid texture), or a
// PCX file given byte for byte.
std::vector<uint8_t> InputTexture(ByteReader& in)
{
    if (in.Next() & 1) {
        const int rows = 128 + in.Next() % 8 * 16;
        return FuzzPcxBytes(256, rows, in.Next());
    }
    return in.Take(static_cast<size_t>(in.Next16()));
}

// Each slot the map loaded from the data folder takes the input's textures in turn, as the
// memory reader gives them; a slot whose file does not read keeps the folder's texture, so
// the frames still run.
void UseInputTextures(const std::vector<std::vector<uint8_t>>& textures)
{
    if (textures.empty())
        return;
    for (int32_t s = 0; s < WorldMap.textureCount; s++) {
        const std::vector<uint8_t>& file = textures[s % textures.size()];
        TextureSlot slot{};
        if (!LoadTextureFromMemory(file.data(), file.size(), &slot))
            continue;
        FUZZ_CHECK(slot.image != nullptr && slot.width == 256 && slot.height >= 128);
        FreePixels(WorldMap.textures[s].image);
        WorldMap.textures[s] = slot;
    }
}

// The keys a script byte names: held keys change state, command keys are tapped.
struct ScriptKey {
    uint8_t code;
    int extended;
};
const ScriptKey HeldKeys[8] = {
    {ScanUp, 1},  {ScanDown, 1}, {ScanLeft, 1}, {ScanRight, 1},
    {ScanAlt, 0}, {ScanA, 0},    {ScanZ, 0},    {ScanEnd, 1},
};
const ScriptKey TappedKeys[9] = {
    {ScanTab, 0},     {ScanV, 0},        {ScanR, 0}, {ScanT, 0},   {ScanF, 0},
    {ScanPadPlus, 0}, {ScanPadMinus, 0}, {ScanS, 0}, {ScanEsc, 0},
};

void Send(const ScriptKey& key, int down)
{
    if (key.extended)
        DeliverScanCode(0xE0);
    DeliverScanCode(static_cast<uint8_t>(down ? key.code : key.code | 0x80));
}

// The span paths: 0 the AVX2 forms where the processor has them, 1 the baseline forms,
// 2 the reference mappers and wall rasterizer.
void UsePaths(int paths)
{
    SetUseReferencePaths(paths == 2);
    SetSpanUseAvx2(paths == 0);
}

int Screenshots = 0;
int FramesRun = 0;
// VORN_FUZZ_TRACE set: one line per input on what it loaded and ran, for reading a finding;
// VORN_FUZZ_MAP=FILE: the map text of the input is written to FILE.
const int Trace = std::getenv("VORN_FUZZ_TRACE") != nullptr;

// The driver's command keys, each acting once through the driver's own effects, in its
// order; its waits for the release are stood in for by releasing the key at once.
void CommandKeys()
{
    ZoomKeysEffect();
    for (uint8_t code : {ScanPadPlus, ScanPadMinus})
        if (KeyState[code])
            Send({code, 0}, 0);
    for (uint8_t code : {ScanTab, ScanV, ScanR, ScanT, ScanF, ScanS}) {
        if (!KeyState[code])
            continue;
        if (code != ScanS || Screenshots++ < MaxScreenshots) {
            const int before = Viewport.modeIndex;
            CommandKeyEffect(code);
            if (code == ScanR && !Headless.vesaSettable[0])
                FUZZ_CHECK(Viewport.modeIndex == before || Viewport.modeIndex == 0);
        }
        Send({code, 0}, 0);
    }
}

void CheckFrame()
{
    for (int i = 0; i < GuardBytes; i++)
        FUZZ_CHECK(GuardedBlock[i] == GuardByte &&
                   GuardedBlock[GuardBytes + ScreenBytes + i] == GuardByte);
    FUZZ_CHECK(SectorStack.depth == 1 && SectorStack.entries[0] == -1);
}

void CheckPlayer()
{
    const ViewStateRecord& v = ViewState;
    FUZZ_CHECK(v.sector >= 0 && v.sector < WorldMap.sectorCount);
    const Sector& s = WorldMap.sectors[v.sector];
    for (int l = s.firstLine; l <= s.lastLine; l++) {
        const LineDef& line = WorldMap.lineDefs[l];
        FUZZ_CHECK(SideOfLine(WorldMap.vertices[line.startVertex],
                              WorldMap.vertices[line.endVertex], v.x, v.y) == -1);
    }
    FUZZ_CHECK(v.eyeZ == static_cast<float>(s.floorHeight + EyeHeight));
    FUZZ_CHECK(v.yaw >= 0 && v.yaw <= 359 && v.pitch >= 0 && v.pitch <= 359 &&
               (v.pitch <= 90 || v.pitch >= 270));
    FUZZ_CHECK(AutomapZoom >= 1 && AutomapZoom <= 32 && SubDiv >= 0 && SubDiv <= 2);
    FUZZ_CHECK(Viewport.modeIndex >= 0 && Viewport.modeIndex <= 2);
}

// 1 while the input has spent less than one frame budget of the largest view, in work and
// in sectors.
int Within()
{
    return InputWork < InputWorkCap && SectorsVisited < InputSectorCap;
}

// The frame loop of the driver, one frame after every script byte and up to seven more:
// draw, movement, mouse look, command keys, screenshot. Esc ends the run as it would.
void RunFrames(ByteReader& in, int paths)
{
    int frames = 0;
    while (frames < MaxFrames && !QuitRequested && Within()) {
        const int b = in.Next();
        const int event = b & 31;
        if (event < 8) {
            Send(HeldKeys[event], !KeyState[HeldKeys[event].code]);
        } else if (event < 17) {
            Send(TappedKeys[event - 8], 1);
        } else if (event == 17) {
            // The back end reports motion only while the mouse is captured for mouse look.
            const int dx = static_cast<int8_t>(in.Next()) * 4;
            const int dy = static_cast<int8_t>(in.Next()) * 4;
            if (MouseLook)
                DeliverMouseMotion(dx, dy);
        } else if (event == 18) {
            paths = (paths + 1) % 3;
            UsePaths(paths);
        } else if (event == 19) {
            Headless.vesaSettable[0] = Headless.vesaSettable[1] = !Headless.vesaSettable[0];
        }
        for (int f = 0; f <= (b >> 5) && frames < MaxFrames && !QuitRequested && Within();
             f++, frames++) {
            std::snprintf(FpsText, sizeof FpsText, "%d", (frames * 7919) % 10000);
            const int view = !AutomapOn;
            DrawFrame();
            if (view)
                InputWork += FrameWork();
            CheckFrame();
            FrameKeyReadsBegin();
            HandleMovementKeys();
            CheckPlayer();
            if (MouseLook) {
                int32_t dx = 0, dy = 0;
                TakeMouseMotion(&dx, &dy);
                ApplyMouseLook(dx, dy);
                CheckPlayer();
            }
            CommandKeys();
            FrameKeyReadsEnd();
            // The pump between frames lets go of the taps the frame's reads have seen, before
            // the next keys arrive.
            ReleaseSeenTaps();
            CheckFrame();
        }
        if (in.at >= in.size && frames > 0)
            break;
    }
    FramesRun = frames;
}

// What one input leaves behind goes before the next: the resources, the keys, the
// settings, the screenshots.
void Teardown()
{
    for (uint8_t code = 1; code < 0x80; code++)
        if (KeyState[code]) {
            DeliverScanCode(static_cast<uint8_t>(code | 0x80));
        }
    LeaveGraphics();
    RestoreKeyboard();
    RestoreTimer();
    FreeMap();
    FreeStatusBar();
    FreeFont();
    UsePaths(0);
    unlink("vorn.pcx");
    for (int n = 1; n <= MaxScreenshots; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "vorn-%04d.png", n);
        unlink(name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = Setup();
    (void)ready;
    if (size > MaxInputBytes)
        return -1;
    ByteReader in{data, size, 0};
    FramesRun = 0;
    SectorsVisited = 0;
    SpanPixels = 0;
    InputWork = 0;
    int32_t staleX = 0, staleY = 0;
    TakeDeliveredMotion(&staleX, &staleY);

    // The start settings, as the command line and the settings file would give them.
    const int a = in.Next(), b = in.Next();
    UseHeadlessBackend();
    Headless.vesaSettable[0] = Headless.vesaSettable[1] = (b >> 3) & 1 ? 0 : 1;
    InstallModeSwitchHook();
    ResetDisplayOptions();
    ResetMouseLook();
    Filtering = (a >> 2) & 1;
    SubDiv = ((a >> 3) & 3) % 3;
    RetraceWait = (a >> 5) & 1;
    MouseLook = (a >> 6) & 1;
    AutomapOn = (a >> 7) & 1;
    MouseInvert = (b >> 2) & 1;
    const int sensitivities[4] = {DefaultMouseSensitivity, 1, 1000, 100000};
    MouseSensitivity = sensitivities[b >> 6];
    const int paths = (b & 3) % 3;
    UsePaths(paths);
    std::memset(Palette, 0, sizeof Palette);
    ViewState = ViewStateRecord{};
    BuildTrigTables();
    FillJitterTable();

    // The font and status bar from memory: whole, or cut short.
    std::vector<uint8_t> font(FontBytes);
    for (size_t i = 0; i < font.size(); i++)
        font[i] = static_cast<uint8_t>(i * 37 + 11);
    const int shortFont = (b >> 4) & 1, smallBar = (b >> 5) & 1;
    int started = LoadFontFromMemory(font.data(), shortFont ? 100 : font.size());
    std::vector<uint8_t> bar = FuzzPcxBytes(smallBar ? 160 : 320, smallBar ? 16 : 34, 1);
    started &= LoadStatusBarFromMemory(bar.data(), bar.size());
    FUZZ_CHECK(started);

    // The map: its text as given, or the world the bytes describe.
    std::string text;
    if (in.Next() % 8 == 0) {
        std::vector<uint8_t> raw = in.Take(static_cast<size_t>(in.Next16()));
        text.assign(raw.begin(), raw.end());
    } else {
        text = GeneratedWorldText(in);
    }
    if (const char* dump = std::getenv("VORN_FUZZ_MAP")) {
        // The map text an input made, to run a finding in the program itself.
        FILE* f = std::fopen(dump, "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    std::vector<std::vector<uint8_t>> textures;
    const int count = in.Next() % (MaxTextures + 1);
    for (int t = 0; t < count; t++)
        textures.push_back(InputTexture(in));
    if (LoadMapFromMemory(text.data(), text.size())) {
        UseInputTextures(textures);
        started = PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0);
    } else {
        started = 0;
        FUZZ_CHECK(WorldMap.sectorCount == 0 && WorldMap.lineDefs == nullptr);
    }

    if (started) {
        InstallKeyboard();
        InstallTimer();
        SetViewportMode(0);
        ClearScreen(0);
        WritePalette(Palette);
        PresentScreen();
        const int mode = (a & 3) % 3;
        if (mode > 0 && SetViewportMode(mode)) {
            ClearScreen(0);
            WritePalette(Palette);
            PresentScreen();
        }
        CheckFrame();
        RunFrames(in, paths);
    }
    if (Trace)
        std::fprintf(stderr,
                     "fuzz_program: map %s, %d sectors, %d linedefs, start %s, %d frames, "
                     "%u sectors, %llu pixels and %llu units of work drawn\n",
                     WorldMap.sectorCount ? "loaded" : "refused", WorldMap.sectorCount,
                     WorldMap.lineDefCount, started ? "made" : "failed", FramesRun, SectorsVisited,
                     static_cast<unsigned long long>(SpanPixels),
                     static_cast<unsigned long long>(InputWork));
    Screenshots = 0;
    Teardown();
    return 0;
}
