// The invariants the engine relies on but its loader never checks: every index inside its
// array, sector runs that close clockwise convex loops of at most 64 linedefs and cover
// every linedef, partners that pair up on one edge, and a start the engine can locate.
#include "map_text.h"

#include <cstdio>
#include <string>

#include "geometry.h"

namespace
{

constexpr int MaxSectorLineDefs =
    64; // the floor polygon of n linedefs needs n + 1 of 65 camera slots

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
    std::vector<MapPoint> points;  // vertex coordinates after the scale factor
    std::vector<int> pointOk;      // 1 when the scaled coordinates fit int32
    std::vector<int> lineOk;       // 1 when both vertex indices are usable
    std::vector<int64_t> owner;    // sector whose run holds the linedef (last wins), or -1
    std::vector<int> sectorLoopOk; // 1 when the run is a closed, clockwise, convex loop
};

void CheckVertices(const MapText& map, Derived* d, std::vector<MapFault>* faults)
{
    for (const MapVertexEntry& v : map.vertices) {
        MapPoint p{v.x * map.scaleFactor, v.y * map.scaleFactor};
        int ok = v.ok && InRange(p.x, INT32_MIN, INT32_MAX) && InRange(p.y, INT32_MIN, INT32_MAX);
        if (v.ok && !ok)
            AddFault(faults, v.line,
                     "vertex " + PointText(p) + " times the scale factor does not fit 32 bits");
        d->points.push_back(p);
        d->pointOk.push_back(ok);
    }
}

void CheckLineDefs(const MapText& map, Derived* d, std::vector<MapFault>* faults)
{
    int64_t vertexCount = static_cast<int64_t>(map.vertices.size());
    int64_t lineCount = static_cast<int64_t>(map.lineDefs.size());
    int64_t textureCount = static_cast<int64_t>(map.textures.size());
    for (int64_t i = 0; i < lineCount; ++i) {
        const MapLineDefEntry& l = map.lineDefs[i];
        int ok = l.ok;
        if (!l.ok) {
            d->lineOk.push_back(0);
            continue;
        }
        if (!InRange(l.startVertex, 0, vertexCount - 1)) {
            AddFault(faults, l.line,
                     "linedef " + std::to_string(i) + " starts at vertex " +
                         std::to_string(l.startVertex) + ", outside 0.." +
                         std::to_string(vertexCount - 1));
            ok = 0;
        }
        if (!InRange(l.endVertex, 0, vertexCount - 1)) {
            AddFault(faults, l.line,
                     "linedef " + std::to_string(i) + " ends at vertex " +
                         std::to_string(l.endVertex) + ", outside 0.." +
                         std::to_string(vertexCount - 1));
            ok = 0;
        }
        if (l.partner != -1 && !InRange(l.partner, 0, lineCount - 1))
            AddFault(faults, l.line,
                     "linedef " + std::to_string(i) + " has partner " + std::to_string(l.partner) +
                         ", neither -1 nor in 0.." + std::to_string(lineCount - 1));
        if (l.partner == i)
            AddFault(faults, l.line, "linedef " + std::to_string(i) + " is its own partner");
        if (!InRange(l.texture, 0, textureCount - 1))
            AddFault(faults, l.line,
                     "linedef " + std::to_string(i) + " uses texture slot " +
                         std::to_string(l.texture) + ", outside 0.." +
                         std::to_string(textureCount - 1));
        if (ok && !(d->pointOk[l.startVertex] && d->pointOk[l.endVertex]))
            ok = 0;
        if (ok && d->points[l.startVertex] == d->points[l.endVertex]) {
            AddFault(faults, l.line,
                     "linedef " + std::to_string(i) + " has no length: both ends at " +
                         PointText(d->points[l.startVertex]));
            ok = 0;
        }
        d->lineOk.push_back(ok);
    }
}

// Ownership as the loader derives it: the last sector whose run holds a linedef.
void CheckRuns(const MapText& map, Derived* d, std::vector<MapFault>* faults)
{
    int64_t lineCount = static_cast<int64_t>(map.lineDefs.size());
    int64_t textureCount = static_cast<int64_t>(map.textures.size());
    d->owner.assign(map.lineDefs.size(), -1);
    for (int64_t s = 0; s < static_cast<int64_t>(map.sectors.size()); ++s) {
        const MapSectorEntry& e = map.sectors[s];
        if (!e.ok)
            continue;
        std::string name = "sector " + std::to_string(s);
        int runOk = 1;
        if (!InRange(e.firstLine, 0, lineCount - 1) || !InRange(e.lastLine, 0, lineCount - 1)) {
            AddFault(faults, e.line,
                     name + " runs over linedefs " + std::to_string(e.firstLine) + ".." +
                         std::to_string(e.lastLine) + ", outside 0.." +
                         std::to_string(lineCount - 1));
            runOk = 0;
        } else if (e.firstLine > e.lastLine) {
            AddFault(faults, e.line,
                     name + " has an empty run " + std::to_string(e.firstLine) + ".." +
                         std::to_string(e.lastLine));
            runOk = 0;
        } else if (e.lastLine - e.firstLine + 1 > MaxSectorLineDefs) {
            AddFault(faults, e.line,
                     name + " has " + std::to_string(e.lastLine - e.firstLine + 1) +
                         " linedefs; a sector holds at most 64");
        } else if (e.lastLine - e.firstLine + 1 < 3) {
            AddFault(faults, e.line,
                     name + " has " + std::to_string(e.lastLine - e.firstLine + 1) +
                         " linedefs; a closed area needs at least 3");
        }
        if (runOk)
            for (int64_t l = e.firstLine; l <= e.lastLine; ++l)
                d->owner[l] = s;
        if (!InRange(e.floorTexture, 0, textureCount - 1))
            AddFault(faults, e.line,
                     name + " has floor texture slot " + std::to_string(e.floorTexture) +
                         ", outside 0.." + std::to_string(textureCount - 1));
        if (!InRange(e.ceilingTexture, 0, textureCount - 1))
            AddFault(faults, e.line,
                     name + " has ceiling texture slot " + std::to_string(e.ceilingTexture) +
                         ", outside 0.." + std::to_string(textureCount - 1));
        if (!InRange(e.floorHeight, INT16_MIN, INT16_MAX) ||
            !InRange(e.ceilingHeight, INT16_MIN, INT16_MAX))
            AddFault(faults, e.line, name + " has a height outside 16 bits");
        else if (e.ceilingHeight < e.floorHeight)
            AddFault(faults, e.line,
                     name + " has its ceiling " + std::to_string(e.ceilingHeight) +
                         " below its floor " + std::to_string(e.floorHeight));
    }
    for (int64_t l = 0; l < lineCount; ++l)
        if (d->owner[l] < 0 && map.lineDefs[l].ok)
            AddFault(faults, map.lineDefs[l].line,
                     "linedef " + std::to_string(l) + " lies in no sector's run");
}

// Closed, clockwise and convex: what the floor polygon, the portal clipper and the point
// test all assume of a run.
void CheckLoops(const MapText& map, Derived* d, std::vector<MapFault>* faults)
{
    d->sectorLoopOk.assign(map.sectors.size(), 0);
    int64_t lineCount = static_cast<int64_t>(map.lineDefs.size());
    for (int64_t s = 0; s < static_cast<int64_t>(map.sectors.size()); ++s) {
        const MapSectorEntry& e = map.sectors[s];
        if (!e.ok || !InRange(e.firstLine, 0, lineCount - 1) ||
            !InRange(e.lastLine, 0, lineCount - 1) || e.firstLine > e.lastLine)
            continue;
        std::string name = "sector " + std::to_string(s);
        int usable = 1;
        for (int64_t l = e.firstLine; l <= e.lastLine; ++l)
            usable = usable && d->lineOk[l];
        if (!usable)
            continue; // the broken linedef carries the fault
        int closed = 1;
        for (int64_t l = e.firstLine; l <= e.lastLine; ++l) {
            int64_t next = l == e.lastLine ? e.firstLine : l + 1;
            const MapLineDefEntry& a = map.lineDefs[l];
            const MapLineDefEntry& b = map.lineDefs[next];
            if (a.endVertex != b.startVertex) {
                AddFault(faults, a.line,
                         "linedef " + std::to_string(l) + " ends at vertex " +
                             std::to_string(a.endVertex) + " but linedef " + std::to_string(next) +
                             ", next in " + name + ", starts at vertex " +
                             std::to_string(b.startVertex) + ": the loop is open");
                closed = 0;
            }
        }
        if (!closed)
            continue;
        // Twice the signed area: negative for a loop that runs clockwise with y upward.
        int64_t area2 = 0;
        for (int64_t l = e.firstLine; l <= e.lastLine; ++l) {
            const MapPoint& a = d->points[map.lineDefs[l].startVertex];
            const MapPoint& b = d->points[map.lineDefs[l].endVertex];
            area2 += a.x * b.y - b.x * a.y;
        }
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

void CheckPartners(const MapText& map, const Derived& d, std::vector<MapFault>* faults)
{
    int64_t lineCount = static_cast<int64_t>(map.lineDefs.size());
    for (int64_t i = 0; i < lineCount; ++i) {
        const MapLineDefEntry& l = map.lineDefs[i];
        if (!l.ok || l.partner == -1 || l.partner == i || !InRange(l.partner, 0, lineCount - 1))
            continue;
        const MapLineDefEntry& p = map.lineDefs[l.partner];
        std::string name = "linedef " + std::to_string(i);
        std::string other = "linedef " + std::to_string(l.partner);
        if (p.ok && p.partner != i)
            AddFault(faults, l.line,
                     name + " names partner " + std::to_string(l.partner) + ", whose partner is " +
                         std::to_string(p.partner) + ", not " + std::to_string(i));
        if (d.lineOk[i] && d.lineOk[l.partner]) {
            const MapPoint& ls = d.points[l.startVertex];
            const MapPoint& le = d.points[l.endVertex];
            const MapPoint& ps = d.points[p.startVertex];
            const MapPoint& pe = d.points[p.endVertex];
            if (!(ps == le && pe == ls))
                AddFault(faults, l.line,
                         name + " runs " + PointText(ls) + " to " + PointText(le) +
                             " but its partner " + other + " runs " + PointText(ps) + " to " +
                             PointText(pe) + ", not the same edge in reverse");
        }
        if (d.owner[i] >= 0 && d.owner[i] == d.owner[l.partner])
            AddFault(faults, l.line,
                     name + " and its partner " + other + " both lie in sector " +
                         std::to_string(d.owner[i]));
    }
}

// The start as the engine places it: the first sector in index order for which the point
// lies strictly inside every linedef, tested in single precision.
void CheckStart(const MapText& map, const Derived& d, std::vector<MapFault>* faults)
{
    if (map.startLine == 0)
        return;
    if (!InRange(map.startYaw, 0, 359))
        AddFault(faults, map.startLine,
                 "start yaw " + std::to_string(map.startYaw) + " is outside 0..359");
    float px = static_cast<float>(map.startX * static_cast<double>(map.scaleFactor));
    float py = static_cast<float>(map.startY * static_cast<double>(map.scaleFactor));
    for (size_t s = 0; s < map.sectors.size(); ++s) {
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
    Derived d;
    CheckVertices(map, &d, faults);
    CheckLineDefs(map, &d, faults);
    CheckRuns(map, &d, faults);
    CheckLoops(map, &d, faults);
    CheckPartners(map, d, faults);
    CheckStart(map, d, faults);
}
