// Renderer test worlds made in memory: WorldMap's arrays and texture blocks allocated with
// new[] exactly as the loader would leave them, plus the screen set-up and run recorder.
#include "support/render_fixtures.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "span/span.h"
#include "world/map.h"
#include "world/movement.h"

uint8_t FixtureTexel(int texture, int col, int row)
{
    if (col < 8 && row < 8)
        return 15;
    int checker = ((col >> 4) ^ (row >> 4)) & 1;
    return static_cast<uint8_t>(32 + texture * 36 + checker * 18 + (row >> 3));
}

namespace
{

struct BuildSector {
    int firstLine, lastLine, floorHeight, ceilingHeight, floorTexture, ceilingTexture;
};
struct BuildLine {
    int start, end, sector, texture;
};

std::vector<Vertex> BuildVertices;
std::vector<BuildLine> BuildLines;
std::vector<BuildSector> BuildSectors;

int VertexAt(int x, int y)
{
    for (size_t i = 0; i < BuildVertices.size(); i++)
        if (BuildVertices[i].x == x && BuildVertices[i].y == y)
            return static_cast<int>(i);
    BuildVertices.push_back(Vertex{x, y});
    return static_cast<int>(BuildVertices.size()) - 1;
}

} // namespace

void FixtureBegin()
{
    FreeFixtureWorld();
    BuildVertices.clear();
    BuildLines.clear();
    BuildSectors.clear();
}

int FixtureSector(const int (*corners)[2], int count, int floorHeight, int ceilingHeight,
                  int floorTexture, int ceilingTexture, int wallTexture)
{
    BuildSector s{static_cast<int>(BuildLines.size()),
                  0,
                  floorHeight,
                  ceilingHeight,
                  floorTexture,
                  ceilingTexture};
    int index = static_cast<int>(BuildSectors.size());
    for (int i = 0; i < count; i++) {
        int j = (i + 1) % count;
        BuildLines.push_back(BuildLine{VertexAt(corners[i][0], corners[i][1]),
                                       VertexAt(corners[j][0], corners[j][1]), index, wallTexture});
    }
    s.lastLine = static_cast<int>(BuildLines.size()) - 1;
    BuildSectors.push_back(s);
    return index;
}

int FixtureFinish()
{
    WorldMapRecord& m = WorldMap;
    m.vertexCount = static_cast<int32_t>(BuildVertices.size());
    m.lineDefCount = static_cast<int32_t>(BuildLines.size());
    m.sectorCount = static_cast<int32_t>(BuildSectors.size());
    m.textureCount = FixtureTextureCount;
    m.vertices = new (std::nothrow) Vertex[m.vertexCount];
    m.lineDefs = new (std::nothrow) LineDef[m.lineDefCount];
    m.sectors = new (std::nothrow) Sector[m.sectorCount];
    m.textures = new (std::nothrow) TextureSlot[m.textureCount];
    if (!m.vertices || !m.lineDefs || !m.sectors || !m.textures)
        return 0;
    for (int i = 0; i < m.vertexCount; i++)
        m.vertices[i] = BuildVertices[i];
    for (int i = 0; i < m.lineDefCount; i++) {
        const BuildLine& b = BuildLines[i];
        LineDef& l = m.lineDefs[i];
        l.flags = 0;
        l.startVertex = static_cast<int16_t>(b.start);
        l.endVertex = static_cast<int16_t>(b.end);
        l.sector = static_cast<int16_t>(b.sector);
        l.texture = static_cast<int16_t>(b.texture);
        l.partner = -1;
        l.partnerSector = -1;
        for (int j = 0; j < m.lineDefCount; j++)
            if (BuildLines[j].start == b.end && BuildLines[j].end == b.start) {
                l.flags = LinePortalFlag;
                l.partner = static_cast<int16_t>(j);
                l.partnerSector = static_cast<int16_t>(BuildLines[j].sector);
            }
        double dx = static_cast<double>(m.vertices[b.end].x) - m.vertices[b.start].x;
        double dy = static_cast<double>(m.vertices[b.end].y) - m.vertices[b.start].y;
        l.length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
    for (int i = 0; i < m.sectorCount; i++) {
        const BuildSector& b = BuildSectors[i];
        m.sectors[i] =
            Sector{static_cast<int16_t>(b.firstLine),    static_cast<int16_t>(b.lastLine),
                   static_cast<int16_t>(b.floorHeight),  static_cast<int16_t>(b.ceilingHeight),
                   static_cast<int16_t>(b.floorTexture), static_cast<int16_t>(b.ceilingTexture)};
    }
    for (int t = 0; t < m.textureCount; t++) {
        TextureSlot& slot = m.textures[t];
        slot.width = 256;
        slot.height = 128;
        slot.image = new (std::nothrow) uint8_t[TextureBlockBytes];
        if (!slot.image)
            return 0;
        std::memset(slot.image, 0, TextureBlockBytes);
        for (int row = 0; row <= TextureRows; row++)
            for (int col = 0; col < 128; col++)
                slot.image[row * TextureRowBytes + col] = FixtureTexel(t, col, row & 127);
    }
    return 1;
}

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
    static const int room[][2] = {{-128, -128}, {-128, 256}, {256, 256}, {256, -128}};
    FixtureSector(room, 4, 0, 128, 0, 1, 2);
    return FixtureFinish();
}

int BuildRoomsWorld()
{
    FixtureBegin();
    static const int hall[][2] = {{0, 0}, {0, 300}, {100, 400}, {300, 400}, {400, 300}, {400, 0}};
    static const int east[][2] = {{400, 0}, {400, 300}, {700, 250}, {700, 50}};
    static const int farEast[][2] = {{700, 50}, {700, 250}, {900, 200}, {900, 100}};
    static const int north[][2] = {{300, 400}, {100, 400}, {150, 600}, {250, 600}};
    static const int door[][2] = {{250, 600}, {150, 600}, {150, 616}, {250, 616}};
    static const int behind[][2] = {{250, 616}, {150, 616}, {120, 800}, {280, 800}};
    FixtureSector(hall, 6, 0, 128, 0, 1, 2);
    FixtureSector(east, 4, 16, 104, 4, 1, 3);
    FixtureSector(farEast, 4, 16, 104, 4, 0, 2);
    FixtureSector(north, 4, -20, 168, 0, 1, 2);
    FixtureSector(door, 4, 168, 168, 0, 1, 3);
    FixtureSector(behind, 4, 0, 128, 5, 5, 5);
    return FixtureFinish();
}

int BuildStepWorld()
{
    FixtureBegin();
    static const int first[][2] = {{-400, 0}, {-400, 200}, {200, 200}, {200, 0}};
    static const int second[][2] = {{200, 0}, {200, 200}, {400, 200}, {400, 0}};
    FixtureSector(first, 4, 0, 128, 0, 1, 2);
    FixtureSector(second, 4, 10, 108, 0, 1, 2);
    if (!FixtureFinish())
        return 0;
    const Sector& s = WorldMap.sectors[0];
    for (int l = s.firstLine; l <= s.lastLine; l++)
        if (IsPortal(WorldMap.lineDefs[l]))
            WorldMap.lineDefs[l].texture = 3;
    return 1;
}

int BuildChainWorld(int count)
{
    FixtureBegin();
    for (int k = 0; k < count; k++) {
        const int cell[][2] = {{4 * k, 0}, {4 * k, 100}, {4 * k + 4, 100}, {4 * k + 4, 0}};
        FixtureSector(cell, 4, 0, 128, 0, 1, 2);
    }
    return FixtureFinish();
}

int SetupRenderScreen(int mode)
{
    BuildTrigTables();
    FillJitterTable();
    UseHeadlessBackend();
    InstallModeSwitchHook();
    if (!Screen)
        Screen = new (std::nothrow) uint8_t[ScreenBytes];
    if (!Boundaries)
        Boundaries = new (std::nothrow) BoundaryLevel[StackCapacity];
    if (!Screen || !Boundaries)
        return 0;
    std::memset(Screen, 0, ScreenBytes);
    return SetViewportMode(mode);
}

void FreeRenderScreen()
{
    delete[] Screen;
    Screen = nullptr;
    delete[] Boundaries;
    Boundaries = nullptr;
}

void SetScreenPoint(int slot, float col, float row)
{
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
        RecordOverflow = 1;
    }
    // A run outside the screen is recorded (a test sees it) but never counted into memory
    // that is not there.
    if (count < 1 || offset < 0 || offset + count > ScreenBytes)
        return;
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
    DrawSpanHook = RecordRun;
}

void StopRecording()
{
    DrawSpanHook = nullptr;
}

void FreeRecording()
{
    StopRecording();
    delete[] RecordedRuns;
    RecordedRuns = nullptr;
    delete[] PixelWrites;
    PixelWrites = nullptr;
}
