// Long runs of the headless engine under random key input: movement, every command key,
// mode switches (some refused), the automap and its zoom, filtering, screenshots, over the
// demo world and worlds generated here. After every frame it checks that the portal path
// is back at its root, the player stands inside its sector with the eye 50 above its floor,
// the frame allocated nothing and nothing was written outside the Screen.
//   vorn-soak FRAMES SEED DATA_DIR
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "alloc_count.h" // every allocation of the process is counted
#include "command_line.h"
#include "common/options.h"
#include "platform/bindings.h"
#include "platform/headless/headless.h"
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
#include "shell/driver.h"
#include "shell/frame.h"
#include "world/map.h"
#include "world/movement.h"
#include "worldgen.h"

namespace
{

constexpr int GuardBytes = 65536; // on each side of the Screen
constexpr uint8_t GuardByte = 0x5A;
constexpr long FramesPerWorld = 5000; // then the next world is loaded

uint8_t* GuardedBlock = nullptr; // GuardBytes, the Screen, GuardBytes
long Frame = 0;
unsigned Seed = 0;
std::mt19937 Random;

struct Counts {
    long presses = 0, modeSwitches = 0, modeRefusals = 0, screenshots = 0, worlds = 0;
    long moves = 0, refusedMoves = 0, automapFrames = 0, filteredFrames = 0, escapes = 0;
    long sectorsVisited = 0;
} Count;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "vorn-soak: frame %ld (seed %u): %s\n", Frame, Seed, what);
    std::exit(1);
}

int Chance(int percent)
{
    return static_cast<int>(Random() % 100) < percent;
}

// Worlds made here, written as map text over textures 1..3 of the data folder.
std::string SoakMapText(GenWorld& world, float x, float y, int yaw)
{
    world.textureFiles = {1, 2, 3};
    world.startX = x;
    world.startY = y;
    world.startYaw = yaw;
    return GenMapText(world);
}

// count rooms in a row along x, each `depth` units deep and 256 wide, all joined by portals,
// heights stepping up and down: a long corridor of portals seen down its length.
std::string ChainWorld(int count, int depth)
{
    GenWorld world = GenChainWorld(count, depth, 256, {0, 0, 0, 0, 0});
    for (int i = 0; i < count; i++) {
        const int walls[4] = {0, 1, 2, 0}; // west side, north, east side, south
        for (int k = 0; k < 4; k++)
            world.lines[4 * i + k].texture = walls[k];
        GenSector& s = world.sectors[i];
        s.floor = (i % 7) * 4;
        s.ceiling = 160 + (i % 5) * 8;
        s.floorTexture = i % 3;
        s.ceilingTexture = (i + 1) % 3;
    }
    return SoakMapText(world, depth / 2.0f, 128, 0);
}

// One convex room of `sides` linedefs (a regular polygon of radius 2000, clockwise with y
// up) and a square room beyond one of its sides through a portal.
std::string PolygonWorld(int sides)
{
    GenWorld world;
    const std::vector<GenPoint> p = GenRegularPolygon(sides, 2000, 0, GenRoundTowardZero);
    GenAddRoom(world, p, {0, 300, 0, 1, 0});
    for (int k = 0; k < sides; k++)
        world.lines[k].texture = k % 3;
    // The room beyond side 0 (from p0 to p1): p1, p0, then two points outward, which is to
    // the left of p0 -> p1 (the inside is on the right).
    double ex = p[1].x - p[0].x, ey = p[1].y - p[0].y;
    double len = std::sqrt(ex * ex + ey * ey);
    int ox = static_cast<int>(-ey / len * 300), oy = static_cast<int>(ex / len * 300);
    GenAddRoom(world, {p[1], p[0], {p[0].x + ox, p[0].y + oy}, {p[1].x + ox, p[1].y + oy}},
               {40, 200, 2, 0, 0});
    const int beyond[4] = {1, 2, 0, 1}; // the portal, then on round the room
    for (int k = 0; k < 4; k++)
        world.lines[sides + k].texture = beyond[k];
    GenLinkPortals(world);
    return SoakMapText(world, 0, 0, 45);
}

// A grid of n x n square rooms of 256 units with random heights, most sides portals.
std::string GridWorld(int n)
{
    GenWorld world = GenGridWorld(n, 256, 0, 0, {0, 0, 0, 0, 0});
    auto Wall = [&](int line) {
        world.lines[world.lines[line].partner].partner = -1;
        world.lines[line].partner = -1;
    };
    // Room (i, j) has the lines 4r .. 4r + 3, r = i n + j: west up, north, east down, south.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const int r = i * n + j;
            if (i + 1 < n && !Chance(75))
                Wall(4 * r + 2);
            if (j + 1 < n && !Chance(75))
                Wall(4 * r + 1);
        }
    for (int r = 0; r < n * n; r++) {
        for (int k = 0; k < 4; k++)
            world.lines[4 * r + k].texture = (r + k) % 3;
        GenSector& s = world.sectors[r];
        s.floor = static_cast<int>(Random() % 60) - 20;
        s.ceiling = s.floor + 60 + static_cast<int>(Random() % 200);
        s.floorTexture = r % 3;
        s.ceilingTexture = (r + 2) % 3;
    }
    return SoakMapText(world, 128, 128, 45);
}

void WriteText(const char* path, const std::string& text)
{
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        Fail("cannot write a generated world");
}

// Loads the next world: the demo, then generated ones in turn.
void NextWorld()
{
    static int next = 0;
    const int kind = next++ % 5;
    const char* path = "map.map";
    switch (kind) {
    case 0:
        break;
    case 1:
        WriteText("gen.map", ChainWorld(200, 24));
        path = "gen.map";
        break;
    case 2:
        WriteText("gen.map", PolygonWorld(MaxSectorLines));
        path = "gen.map";
        break;
    case 3:
        WriteText("gen.map", GridWorld(2 + static_cast<int>(Random() % 6)));
        path = "gen.map";
        break;
    case 4:
        WriteText("gen.map", ChainWorld(120, 300));
        path = "gen.map";
        break;
    }
    if (!LoadMap(path))
        Fail("a soak world did not load");
    if (!PlaceViewer(ViewState.x, ViewState.y, ViewState.yaw, 0))
        Fail("a soak world's start lies in no sector");
    Count.worlds++;
}

void CheckGuards()
{
    for (int i = 0; i < GuardBytes; i++)
        if (GuardedBlock[i] != GuardByte || GuardedBlock[GuardBytes + ScreenBytes + i] != GuardByte)
            Fail("a byte next to the Screen was written");
}

// The keys the soak presses: (code, extended).
struct SoakKey {
    uint8_t code;
    int extended;
};
const SoakKey MovementKeys[] = {
    {ScanUp, 1},  {ScanDown, 1}, {ScanLeft, 1}, {ScanRight, 1},
    {ScanAlt, 0}, {ScanA, 0},    {ScanZ, 0},    {ScanEnd, 1},
};
const SoakKey CommandKeyList[] = {
    {ScanTab, 0},     {ScanV, 0},        {ScanR, 0}, {ScanT, 0},   {ScanF, 0},
    {ScanPadPlus, 0}, {ScanPadMinus, 0}, {ScanS, 0}, {ScanEsc, 0},
};

void Send(const SoakKey& key, int down)
{
    if (key.extended)
        DeliverScanCode(0xE0);
    DeliverScanCode(static_cast<uint8_t>(down ? key.code : key.code | 0x80));
}

void RandomKeys()
{
    // Movement keys are held for stretches: each changes state now and then.
    for (const SoakKey& key : MovementKeys)
        if (Chance(KeyState[key.code] ? 6 : 3)) {
            Send(key, !KeyState[key.code]);
            Count.presses++;
        }
    // Command keys are pressed now and then; a screenshot or Esc more rarely.
    for (const SoakKey& key : CommandKeyList) {
        int percent = key.code == ScanS ? 0 : key.code == ScanEsc ? 1 : 2;
        if (key.code == ScanS && Random() % 2000 == 0)
            percent = 100;
        if ((key.code == ScanPadPlus || key.code == ScanPadMinus) && AutomapOn)
            percent = 15;
        if (Chance(percent)) {
            Send(key, 1);
            Count.presses++;
        }
    }
}

// The driver's command keys, each acting once through the driver's own effects; its waits
// for the release are stood in for by releasing the key at once.
void CommandKeys()
{
    ZoomKeysEffect();
    if (KeyState[ScanPadPlus])
        Send({ScanPadPlus, 0}, 0);
    if (KeyState[ScanPadMinus])
        Send({ScanPadMinus, 0}, 0);
    static const uint8_t Order[] = {ScanTab, ScanV, ScanR, ScanT, ScanF, ScanS};
    for (uint8_t code : Order) {
        if (!KeyState[code])
            continue;
        if (code == ScanR) {
            // Now and then the display refuses the VESA modes, as a card without them would.
            Headless.vesaSettable[0] = Headless.vesaSettable[1] = Chance(85);
            int before = Viewport.modeIndex;
            if (NextDisplayMode()) {
                Count.modeSwitches++;
            } else {
                if (Viewport.modeIndex != before)
                    Fail("a refused mode changed the Viewport");
                Count.modeRefusals++;
            }
            if (SectorStack.depth != 1 || SectorStack.entries[0] != -1)
                Fail("a mode switch left the portal path off its root");
        } else {
            CommandKeyEffect(code);
            if (code == ScanS)
                Count.screenshots++;
        }
        Send({code, 0}, 0);
    }
}

void CheckPlayer(float oldX, float oldY, int oldSector)
{
    const ViewStateRecord& v = ViewState;
    if (v.sector < 0 || v.sector >= WorldMap.sectorCount)
        Fail("the player's sector is out of range");
    const Sector& s = WorldMap.sectors[v.sector];
    for (int l = s.firstLine; l <= s.lastLine; l++) {
        const LineDef& line = WorldMap.lineDefs[l];
        if (SideOfLine(WorldMap.vertices[line.startVertex], WorldMap.vertices[line.endVertex], v.x,
                       v.y) != -1)
            Fail("the player stands outside its sector");
    }
    if (v.eyeZ != static_cast<float>(s.floorHeight + EyeHeight))
        Fail("the eye is not 50 above the floor");
    if (v.yaw < 0 || v.yaw > 359 || (v.pitch > 90 && v.pitch < 270) || v.pitch < 0 || v.pitch > 359)
        Fail("yaw or pitch left its range");
    if (v.x != oldX || v.y != oldY)
        Count.moves++;
    else if (KeyState[ScanUp] || KeyState[ScanDown] ||
             (KeyState[ScanAlt] && (KeyState[ScanLeft] || KeyState[ScanRight])))
        Count.refusedMoves++;
    if (v.sector != oldSector)
        Count.sectorsVisited++;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage =
        "usage: vorn-soak FRAMES SEED DATA_DIR\n"
        "Runs the headless engine for FRAMES frames of random keys (SEED picks them) on a copy\n"
        "of DATA_DIR, checking the engine's invariants after every frame. Exit 0 when every\n"
        "check held; 1 at the first that failed, naming its frame and seed.\n"
        "  -h, --help  print this help and exit\n";
    const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // Only --help is an option: anything else that looks like one is a usage error.
    const int flag = getopt_long(argc, argv, "h", options, nullptr);
    if (flag != -1)
        return flag == 'h' ? PrintHelp(usage) : UsageError(usage);
    long frames = 0, seed = 0;
    if (argc - optind != 3 || !ParseWholeNumber(argv[optind], 0, LONG_MAX, &frames) ||
        !ParseWholeNumber(argv[optind + 1], 0, UINT_MAX, &seed))
        return UsageError(usage);
    const char* const dataDir = argv[optind + 2];
    Seed = static_cast<unsigned>(seed);
    Random.seed(Seed);

    // A private copy of the data folder: generated worlds and screenshots go there.
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/vorn-soak-XXXXXX";
    if (!mkdtemp(pattern))
        Fail("no temporary folder");
    const fs::path work = pattern;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dataDir, error))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), work / entry.path().filename(), error);
    if (chdir(work.c_str()) != 0)
        Fail("cannot enter the temporary folder");

    UseHeadlessBackend();
    BuildTrigTables();
    FillJitterTable();
    if (!AllocBoundaries())
        Fail("no Boundaries");
    GuardedBlock = new (std::nothrow) uint8_t[2 * GuardBytes + ScreenBytes];
    if (!GuardedBlock)
        Fail("no Screen");
    std::memset(GuardedBlock, GuardByte, 2 * GuardBytes + ScreenBytes);
    Screen = GuardedBlock + GuardBytes;
    if (!LoadFont("8x8rus.fnt") || !LoadStatusBar("stbar.pcx"))
        Fail("the data folder lacks the font or the status bar");
    NextWorld();
    InstallKeyboard();
    InstallTimer();
    InstallModeSwitchHook();
    SetViewportMode(0);
    ClearScreen(0);
    WritePalette(Palette);
    PresentScreen();

    const auto started = std::chrono::steady_clock::now();
    long drawAllocations = 0;
    for (Frame = 0; Frame < frames; Frame++) {
        if (Frame > 0 && Frame % FramesPerWorld == 0)
            NextWorld();
        if (Frame % 18 == 0)
            std::snprintf(FpsText, sizeof FpsText, "%ld", (Frame * 7919) % 10000);
        // The keys change where the driver pumps, after the last frame's reads, and the taps
        // those reads saw are let go there, as the driver and the pump do.
        FrameKeyReadsEnd();
        ReleaseSeenTaps();
        RandomKeys();
        FrameKeyReadsBegin();

        long before = Allocations;
        DrawFrame();
        drawAllocations += Allocations - before;
        if (Allocations != before)
            Fail("a frame allocated memory");
        if (SectorStack.depth != 1 || SectorStack.entries[0] != -1)
            Fail("the portal path is not back at its root");
        CheckGuards();
        Count.automapFrames += AutomapOn;
        Count.filteredFrames += Filtering;

        float oldX = ViewState.x, oldY = ViewState.y;
        int oldSector = ViewState.sector;
        HandleMovementKeys();
        CheckPlayer(oldX, oldY, oldSector);
        if (QuitRequested) {
            if (!KeyState[ScanEsc])
                Fail("quit without Esc");
            // The run goes on: Esc is let go and the request withdrawn.
            Send({ScanEsc, 0}, 0);
            QuitRequested = 0;
            Count.escapes++;
        }
        CommandKeys();
        if (AutomapZoom < 1 || AutomapZoom > 32 || SubDiv < 0 || SubDiv > 2)
            Fail("a display option left its range");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    RestoreKeyboard();
    RestoreTimer();
    LeaveGraphics();
    FreeMap();
    FreeStatusBar();
    FreeFont();
    Screen = nullptr;
    delete[] GuardedBlock;
    FreeBoundaries();
    fs::remove_all(work, error);

    std::printf("vorn-soak: %ld frames, seed %u, %.1f s (%.0f frames/s), %ld worlds, %ld key "
                "changes, %ld mode switches, %ld refused, %ld screenshots, %ld Esc, %ld moves, "
                "%ld refused or blocked, %ld sector changes, %ld automap frames, %ld filtered "
                "frames, %ld allocations while drawing: OK\n",
                frames, Seed, seconds, frames / (seconds > 0 ? seconds : 1), Count.worlds,
                Count.presses, Count.modeSwitches, Count.modeRefusals, Count.screenshots,
                Count.escapes, Count.moves, Count.refusedMoves, Count.sectorsVisited,
                Count.automapFrames, Count.filteredFrames, drawAllocations);
    return 0;
}
