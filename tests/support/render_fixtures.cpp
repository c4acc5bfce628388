// Renderer test worlds made in memory: WorldMap's arrays and texture blocks allocated with
// new[] exactly as the loader would leave them, plus the screen set-up and run recorder.
#include "support/render_fixtures.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "span/span.h"
#include "support/world_fixtures.h"
#include "world/map.h"
#include "world/movement.h"

// Builds renderer test worlds directly in WorldMap, prepares the screen they are drawn on and
// records the runs handed to the span hook. FixtureBegin empties the builder, FixtureSector adds
// rooms to it, and FixtureFinish links the portals, fills WorldMap and attaches textures.
// Recording needs the screen from SetupRenderScreen first, because offsets are measured from
// Screen. This state is global, so there is one world and one recording at a time.
uint8_t FixtureTexel(int texture, int col, int row)
{
    if (col < 8 && row < 8)
        return 15;
    int checker = ((col >> 4) ^ (row >> 4)) & 1;
    // Each texture has 36 values to itself and uses 34: texture 0 spans 32 to 65 and texture 1
    // starts at 68. Texture 5 peaks at 32 + 180 + 18 + 15 = 245, which still fits a byte.
    return static_cast<uint8_t>(32 + texture * 36 + checker * 18 + (row >> 3));
}

uint8_t EdgeSafeCode(int col, int row, uint8_t inside)
{
    // The corner meets both edge conditions below, so it has to be tested first.
    if (col == 127 && row == 127)
        return 255;
    if (col == 127)
        return 254;
    if (row == 127)
        return 253;
    return inside;
}

namespace
{

GenWorld Building; // the world between FixtureBegin and FixtureFinish

} // namespace

void FixtureBegin()
{
    // Releases the previous world before a new one replaces its pointers in WorldMap.
    FreeFixtureWorld();
    Building = GenWorld{};
}

int FixtureSector(const std::vector<GenPoint>& corners, const GenRoomStyle& style)
{
    return GenAddRoom(Building, corners, style);
}

int FixtureFinish()
{
    GenLinkPortals(Building);
    if (!FillWorldMap(Building))
        return 0;
    WorldMapRecord& m = WorldMap;
    m.textureCount = FixtureTextureCount;
    m.textures = new (std::nothrow) TextureSlot[m.textureCount];
    if (!m.textures)
        return 0;
    for (int t = 0; t < m.textureCount; t++) {
        TextureSlot& slot = m.textures[t];
        slot.width = 256;
        slot.height = 128;
        slot.image = new (std::nothrow) uint8_t[TextureBlockBytes];
        if (!slot.image)
            return 0;
        std::memset(slot.image, 0, TextureBlockBytes);
        // The loop goes one row past TextureRows and the mask wraps the row number, so row 128
        // repeats row 0. Columns from 128 on keep the zeros of the memset.
        for (int row = 0; row <= TextureRows; row++)
            for (int col = 0; col < 128; col++)
                slot.image[row * TextureRowBytes + col] = FixtureTexel(t, col, row & 127);
    }
    return 1;
}

// The images go before the slot array that points to them. Resetting the record afterwards leaves
// nothing for a second call to delete twice. The arrays must have come from new[].
void FreeFixtureWorld()
{
    WorldMapRecord& m = WorldMap;
    if (m.textures)
        for (int t = 0; t < m.textureCount; t++)
            delete[] m.textures[t].image;
    delete[] m.textures;
    delete[] m.sectors;
    delete[] m.lineDefs;
    delete[] m.vertices;
    m = WorldMapRecord{};
}

int BuildSingleRoomWorld()
{
    FixtureBegin();
    FixtureSector(GenRectangle(-128, -128, 256, 256), {0, 128, 0, 1, 2});
    return FixtureFinish();
}

int BuildRoomsWorld()
{
    FixtureBegin();
    // Neighbours must list a shared edge in opposite directions: the hall runs (400, 300) to (400,
    // 0), the east room (400, 0) to (400, 300). Sector indices follow the order of the
    // FixtureSector calls below.
    const std::vector<GenPoint> hall = {{0, 0},     {0, 300},   {100, 400},
                                        {300, 400}, {400, 300}, {400, 0}};
    const std::vector<GenPoint> east = {{400, 0}, {400, 300}, {700, 250}, {700, 50}};
    const std::vector<GenPoint> farEast = {{700, 50}, {700, 250}, {900, 200}, {900, 100}};
    const std::vector<GenPoint> north = {{300, 400}, {100, 400}, {150, 600}, {250, 600}};
    const std::vector<GenPoint> door = {{250, 600}, {150, 600}, {150, 616}, {250, 616}};
    const std::vector<GenPoint> behind = {{250, 616}, {150, 616}, {120, 800}, {280, 800}};
    FixtureSector(hall, {0, 128, 0, 1, 2});
    FixtureSector(east, {16, 104, 4, 1, 3});
    FixtureSector(farEast, {16, 104, 4, 0, 2});
    FixtureSector(north, {-20, 168, 0, 1, 2});
    // Floor and ceiling are both 168, level with the north room's ceiling, so the doorway has no
    // opening.
    FixtureSector(door, {168, 168, 0, 1, 3});
    FixtureSector(behind, {0, 128, 5, 5, 5});
    return FixtureFinish();
}

int BuildStepWorld()
{
    FixtureBegin();
    FixtureSector(GenRectangle(-400, 0, 200, 200), {0, 128, 0, 1, 2});
    FixtureSector(GenRectangle(200, 0, 400, 200), {10, 108, 0, 1, 2});
    if (!FixtureFinish())
        return 0;
    // Line definitions exist in WorldMap only after FixtureFinish. Only sector 0's side of the
    // portal is changed; the matching line of sector 1 keeps its wall texture. lastLine is
    // inclusive.
    const Sector& s = WorldMap.sectors[0];
    for (int l = s.firstLine; l <= s.lastLine; l++)
        if (IsPortal(WorldMap.lineDefs[l]))
            WorldMap.lineDefs[l].texture = 3;
    return 1;
}

int BuildChainWorld(int count)
{
    FixtureBegin();
    // The generator returns a whole world that replaces the empty builder; FixtureBegin is still
    // needed to free the previous map.
    Building = GenChainWorld(count, 4, 100, {0, 128, 0, 1, 2});
    return FixtureFinish();
}

int BuildGridWorld(int n)
{
    FixtureBegin();
    Building = GenGridWorld(n, 64, 0, 0, {0, 128, 0, 1, 2});
    return FixtureFinish();
}

int SetupRenderScreen(int mode)
{
    BuildTrigTables();
    FillJitterTable();
    UseHeadlessBackend();
    InstallModeSwitchHook();
    // Buffers are allocated only when absent, so a test can call this again with another mode and
    // just get a cleared screen.
    if (!Screen)
        Screen = new (std::nothrow) uint8_t[ScreenBytes];
    if (!Boundaries)
        AllocBoundaryLevels();
    if (!Screen || !Boundaries)
        return 0;
    std::memset(Screen, 0, ScreenBytes);
    return SetViewportMode(mode);
}

void FreeRenderScreen()
{
    delete[] Screen;
    Screen = nullptr;
    FreeBoundaryLevels(Boundaries);
    // SetupRenderScreen takes a non-null pointer as a usable buffer, so both are nulled once
    // freed.
    Boundaries = nullptr;
}

void FreeRenderFixtures()
{
    // Comes first because the recorder's hook uses Screen, which is freed below.
    FreeRecording();
    FreeFixtureWorld();
    FreeRenderScreen();
    ResetDisplayOptions();
}

void SetScreenPoint(int slot, float col, float row)
{
    // Undoes the projection for the current Viewport, so the mode must be set beforehand. With a
    // centre of 160 and a scale of 256, column 224 gives x = 0.25, and 0.25 * 256 + 160 is 224
    // again.
    CameraPoints[slot].x =
        (col - static_cast<float>(Viewport.centreX)) / static_cast<float>(Viewport.projectionScale);
    CameraPoints[slot].y =
        (row - static_cast<float>(Viewport.centreY)) / static_cast<float>(Viewport.projectionScale);
    CameraPoints[slot].z = 1.0f;
}

RecordedRun* RecordedRuns = nullptr;
int RecordedCount = 0;
int RecordOverflow = 0;
uint16_t* PixelWrites = nullptr;

namespace
{

void RecordRun(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
               int32_t dv, int32_t count)
{
    intptr_t offset = destination - Screen;
    if (RecordedCount < RecordCapacity) {
        RecordedRuns[RecordedCount++] = RecordedRun{static_cast<int32_t>(offset),
                                                    texture,
                                                    u,
                                                    v,
                                                    du,
                                                    dv,
                                                    count,
                                                    SectorStack.depth,
                                                    WallLength,
                                                    WallHeight};
    } else {
        // Only the list of runs stops when full; pixel counting below carries on.
        RecordOverflow = 1;
    }
    // A run outside the screen is recorded (a test sees it) but never counted into memory
    // that is not there.
    if (count < 1 || offset < 0 || offset + count > ScreenBytes)
        return;
    // A count above 1 shows a pixel drawn more than once, and 0 one that no counted run reached.
    for (int32_t i = 0; i < count; i++)
        PixelWrites[offset + i] += 1;
}

} // namespace

void StartRecording()
{
    if (!RecordedRuns)
        RecordedRuns = new (std::nothrow) RecordedRun[RecordCapacity];
    if (!PixelWrites)
        PixelWrites = new (std::nothrow) uint16_t[ScreenBytes];
    RecordedCount = 0;
    RecordOverflow = 0;
    std::memset(PixelWrites, 0, sizeof(uint16_t) * ScreenBytes);
    // Installed last, since RecordRun uses both tables without checking them.
    SetDrawSpanHook(RecordRun);
}

// The tables stay allocated, so a test can read the results after recording stops.
void StopRecording()
{
    SetDrawSpanHook(nullptr);
}

void FreeRecording()
{
    // The hook has to be gone before the tables are, or the next run drawn would write into freed
    // memory.
    StopRecording();
    delete[] RecordedRuns;
    RecordedRuns = nullptr;
    delete[] PixelWrites;
    PixelWrites = nullptr;
}
