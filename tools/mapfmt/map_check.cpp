// The invariants the engine relies on beyond what its reader refuses (the reader already
// holds every index inside its array, every linedef in a closed run of at most 64, and
// every portal paired with the reversed edge in another sector): loops that run clockwise
// and convex, heights in 16 bits, a scale factor of at least 1, and a start it can locate.
#include "map_text.h"

#include <cstdio>
#include <string>

#include "geometry.h"

namespace
{

void AddFault(std::vector<MapFault>* faults, int line, const std::string& message)
{
    faults->push_back(MapFault{line, message});
}

std::string PointText(const MapPoint& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

int InRange(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

struct Derived {
    std::vector<MapPoint> points;  // vertex coordinates, the scale factor applied
    std::vector<int> lineOk;       // 1 when the linedef has a length
    std::vector<int> sectorLoopOk; // 1 when the run is a closed, clockwise, convex loop
};

// A factor of 0 collapses every vertex onto the origin (the engine then finds no sector to
// start in); a negative one turns the map half round, which the engine loads and draws, but
// no map means that.
void CheckScale(const MapText& map, std::vector<MapFault>* faults)
{
    if (map.scaleFactor < 1)
        AddFault(faults, map.scaleLine,
                 "scale_factor " + std::to_string(map.scaleFactor) +
                     " is below 1: it would collapse the map or turn it half round");
}

void CheckLineDefs(const MapText& map, Derived* d, std::vector<MapFault>* faults)
{
    for (int32_t v = 0; v < map.vertexCount; ++v)
        d->points.push_back(MapPoint{map.vertices[v].x, map.vertices[v].y});
    for (int64_t i = 0; i < map.lineDefCount; ++i) {
        const MapLineDefEntry& l = map.lineDefs[i];
        int ok = 1;
        if (d->points[l.startVertex] == d->points[l.endVertex]) {
            AddFault(faults, l.line,
                     "linedef " + std::to_string(i) + " has no length: both ends at " +
                         PointText(d->points[l.startVertex]));
            ok = 0;
        }
        d->lineOk.push_back(ok);
    }
}

// Runs lie inside the linedefs and hold at most 64 of them (the reader refuses others); a
// closed area needs three, and the floor must lie below the ceiling in the 16 bits kept.
void CheckSectors(const MapText& map, std::vector<MapFault>* faults)
{
    for (int64_t s = 0; s < map.sectorCount; ++s) {
        const MapSectorEntry& e = map.sectors[s];
        std::string name = "sector " + std::to_string(s);
        if (e.lastLine - e.firstLine + 1 < 3)
            AddFault(faults, e.line,
                     name + " has " + std::to_string(e.lastLine - e.firstLine + 1) +
                         " linedefs; a closed area needs at least 3");
        if (!InRange(e.floorHeight, INT16_MIN, INT16_MAX) ||
            !InRange(e.ceilingHeight, INT16_MIN, INT16_MAX))
            AddFault(faults, e.line, name + " has a height outside 16 bits");
        else if (e.ceilingHeight < e.floorHeight)
            AddFault(faults, e.line,
                     name + " has its ceiling " + std::to_string(e.ceilingHeight) +
                         " below its floor " + std::to_string(e.floorHeight));
    }
}

// Clockwise and convex (the reader has seen the run close): what the floor polygon, the
// portal clipper and the point test all assume of a run.
void CheckLoops(const MapText& map, Derived* d, std::vector<MapFault>* faults)
{
    d->sectorLoopOk.assign(static_cast<size_t>(map.sectorCount), 0);
    for (int64_t s = 0; s < map.sectorCount; ++s) {
        const MapSectorEntry& e = map.sectors[s];
        std::string name = "sector " + std::to_string(s);
        int usable = 1;
        for (int64_t l = e.firstLine; l <= e.lastLine; ++l)
            usable = usable && d->lineOk[l];
        if (!usable)
            continue; // the broken linedef carries the fault
        // Twice the signed area: negative for a loop that runs clockwise with y upward.
        WideInt area2 = 0;
        for (int64_t l = e.firstLine; l <= e.lastLine; ++l)
            area2 += CrossOrigin(d->points[map.lineDefs[l].startVertex],
                                 d->points[map.lineDefs[l].endVertex]);
        if (area2 == 0) {
            AddFault(faults, e.line, name + " encloses no area");
            continue;
        }
        if (area2 > 0) {
            AddFault(faults, e.line,
                     name + " runs counter-clockwise: its inside lies on the left of its linedefs");
            continue;
        }
        int convex = 1;
        for (int64_t l = e.firstLine; l <= e.lastLine && convex; ++l) {
            const MapPoint& a = d->points[map.lineDefs[l].startVertex];
            const MapPoint& b = d->points[map.lineDefs[l].endVertex];
            for (int64_t m = e.firstLine; m <= e.lastLine; ++m) {
                const MapPoint& p = d->points[map.lineDefs[m].startVertex];
                if (Cross(a, b, p) > 0) {
                    AddFault(faults, map.lineDefs[l].line,
                             name + " is not convex: vertex " +
                                 std::to_string(map.lineDefs[m].startVertex) + " " + PointText(p) +
                                 " lies outside linedef " + std::to_string(l));
                    convex = 0;
                    break;
                }
            }
        }
        d->sectorLoopOk[s] = convex;
    }
}

// The start as the engine places it: the first sector in index order for which the point
// lies strictly inside every linedef, tested in single precision at the reader's scaled
// start, the very floats the view starts at.
void CheckStart(const MapText& map, const Derived& d, std::vector<MapFault>* faults)
{
    if (!InRange(map.startYaw, 0, 359))
        AddFault(faults, map.startLine,
                 "start yaw " + std::to_string(map.startYaw) + " is outside 0..359");
    float px = map.startX;
    float py = map.startY;
    for (int64_t s = 0; s < map.sectorCount; ++s) {
        const MapSectorEntry& e = map.sectors[s];
        if (!d.sectorLoopOk[s])
            continue;
        int inside = 1;
        for (int64_t l = e.firstLine; l <= e.lastLine && inside; ++l) {
            const MapPoint& a = d.points[map.lineDefs[l].startVertex];
            const MapPoint& b = d.points[map.lineDefs[l].endVertex];
            inside = EngineSideOfLine(static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                                      static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), px,
                                      py) == -1;
        }
        if (inside)
            return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "start (%.9g, %.9g) lies strictly inside no sector", px, py);
    AddFault(faults, map.startLine, text);
}

} // namespace

void CheckMapStructure(const MapText& map, std::vector<MapFault>* faults)
{
    if (!map.vertices)
        return; // not read whole: the reader's fault says why
    Derived d;
    CheckScale(map, faults);
    CheckLineDefs(map, &d, faults);
    CheckSectors(map, faults);
    CheckLoops(map, &d, faults);
    CheckStart(map, d, faults);
}
