// The walk from the start runs the engine's MovePlayer over a WorldMap holding the map's
// geometry (no textures: the walk reads none), plus one sector of our own around the whole
// map, last in index order, that catches every step the map itself would refuse.
#include "start_walk.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "world/map.h"
#include "world/movement.h"
#include "world/view.h"

namespace
{

constexpr int WalkStep = 9;             // map units the Up key walks a frame
constexpr int64_t CatchMargin = 1024;   // map units from the map's extent to the catching sector;
                                        // one step ends at most 9 + 25 from where it began
constexpr int64_t MaxIndex = INT16_MAX; // vertex and linedef indices are 16 bits in a LineDef

// The geometry as the engine's loader derives it from the records (flags from the partner,
// the sector behind each portal, lengths), with room after it for the catching sector.
// Returns 0 when an array cannot be made.
int FillWorldMap(const MapText& map)
{
    WorldMapRecord& m = WorldMap;
    m.vertexCount = map.vertexCount + 4;
    m.lineDefCount = map.lineDefCount + 4;
    m.sectorCount = map.sectorCount + 1;
    m.vertices = new (std::nothrow) Vertex[m.vertexCount]();
    m.lineDefs = new (std::nothrow) LineDef[m.lineDefCount]();
    m.sectors = new (std::nothrow) Sector[m.sectorCount]();
    if (!m.vertices || !m.lineDefs || !m.sectors)
        return 0;
    CopyMapGeometry(map);
    return 1;
}

// The catching sector: a box round every vertex and the start, clockwise, with solid walls.
// LocateSector tries sectors in index order, so a point inside one of the map's own sectors
// is still found there; only a point the map itself holds in no sector lands in the box.
// Its walls are never looked at by a step, which reads the walls of the player's sector.
void AddCatchingSector(const MapText& map)
{
    WorldMapRecord& m = WorldMap;
    double minX = map.startX, maxX = map.startX, minY = map.startY, maxY = map.startY;
    for (int32_t i = 0; i < map.vertexCount; i++) {
        minX = std::fmin(minX, map.vertices[i].x);
        maxX = std::fmax(maxX, map.vertices[i].x);
        minY = std::fmin(minY, map.vertices[i].y);
        maxY = std::fmax(maxY, map.vertices[i].y);
    }
    // Beyond int32 the box stops at its ends; a map reaching that far is refused by no
    // check, but a step there cannot be caught, and the walk then just ends.
    auto clamp = [](double v) {
        return static_cast<int32_t>(std::fmax(-2147483647.0, std::fmin(2147483647.0, v)));
    };
    int32_t x0 = clamp(std::floor(minX) - CatchMargin), x1 = clamp(std::ceil(maxX) + CatchMargin);
    int32_t y0 = clamp(std::floor(minY) - CatchMargin), y1 = clamp(std::ceil(maxY) + CatchMargin);
    const int32_t v = map.vertexCount, l = map.lineDefCount;
    m.vertices[v + 0] = Vertex{x0, y0};
    m.vertices[v + 1] = Vertex{x0, y1};
    m.vertices[v + 2] = Vertex{x1, y1};
    m.vertices[v + 3] = Vertex{x1, y0};
    for (int k = 0; k < 4; k++) {
        LineDef& line = m.lineDefs[l + k];
        line.startVertex = static_cast<int16_t>(v + k);
        line.endVertex = static_cast<int16_t>(v + (k + 1) % 4);
        line.partner = -1;
        line.partnerSector = -1;
        line.sector = -1; // beyond the 16 bits when the map holds 32767 sectors; never read
        line.length =
            LineLength(WorldMap.vertices[line.startVertex], WorldMap.vertices[line.endVertex]);
    }
    m.sectors[map.sectorCount] =
        Sector{static_cast<int16_t>(l), static_cast<int16_t>(l + 3), 0, 0, 0, 0};
}

// 1 when the point is on no side beyond any linedef of the sector: inside it or on its edge.
int OnOrInside(int sector, float x, float y)
{
    const Sector& s = WorldMap.sectors[sector];
    for (int l = s.firstLine; l <= s.lastLine; l++) {
        const LineDef& line = WorldMap.lineDefs[l];
        if (SideOfLine(WorldMap.vertices[line.startVertex], WorldMap.vertices[line.endVertex], x,
                       y) == 1)
            return 0;
    }
    return 1;
}

// A portal of the map whose line holds the point and whose two sectors both have the point
// on their edge: the first in the run of the sector the player stood in, else the first
// anywhere. -1 when there is none.
int PortalHolding(int realLineDefs, int from, float x, float y)
{
    auto holds = [x, y](int l) {
        const LineDef& line = WorldMap.lineDefs[l];
        return IsPortal(line) &&
               SideOfLine(WorldMap.vertices[line.startVertex], WorldMap.vertices[line.endVertex], x,
                          y) == 0 &&
               OnOrInside(line.sector, x, y) && OnOrInside(line.partnerSector, x, y);
    };
    const Sector& s = WorldMap.sectors[from];
    for (int l = s.firstLine; l <= s.lastLine; l++)
        if (holds(l))
            return l;
    for (int l = 0; l < realLineDefs; l++)
        if (holds(l))
            return l;
    return -1;
}

} // namespace

int WalkStopsOnAPortal(const MapText& map, WalkStop* stop)
{
    if (!map.vertices || map.vertexCount + 4 > MaxIndex + 1 || map.lineDefCount + 4 > MaxIndex + 1)
        return 0; // no room left for the catching sector's indices
    int found = 0;
    if (FillWorldMap(map)) {
        AddCatchingSector(map);
        const int catching = map.sectorCount;
        BuildTrigTables();
        if (PlaceViewer(map.startX, map.startY, (map.startYaw % 360 + 360) % 360, 0) &&
            ViewState.sector < catching) {
            for (int step = 0; step < MaxWalkSteps; step++) {
                const float x = ViewState.x, y = ViewState.y;
                const int sector = ViewState.sector;
                MovePlayer(WalkStep, ViewState.yaw);
                if (ViewState.sector == catching) {
                    // The map alone would have refused this step: the player stays where it
                    // was, and every later press of Up repeats the same refused step.
                    int line = PortalHolding(map.lineDefCount, sector, ViewState.x, ViewState.y);
                    if (line >= 0) {
                        const LineDef& l = WorldMap.lineDefs[line];
                        *stop = WalkStop{map.startX, map.startY, ViewState.x,    ViewState.y,
                                         line,       l.sector,   l.partnerSector};
                        found = 1;
                    }
                    break;
                }
                if (ViewState.x == x && ViewState.y == y)
                    break; // held against a solid wall
            }
        }
    }
    FreeMap();
    return found;
}
