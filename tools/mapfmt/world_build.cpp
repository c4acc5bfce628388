// Compiles rooms into the map file: each loop turned clockwise, its edges split at every
// corner of another room lying on them so that neighbours share whole linedefs, shared
// edges paired as portals, and every room checked to be a convex loop of at most 64.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "map_text.h"
#include "world_source.h"

namespace
{

constexpr int MaxRoomLineDefs =
    64; // the engine's floor polygon of n linedefs takes n + 1 of 65 slots
constexpr int64_t CoordinateLimit = 32767;

struct Loop {
    std::vector<MapPoint> points;  // clockwise; linedef k runs points[k] -> points[k + 1]
    std::vector<int64_t> textures; // texture number of linedef k
};

std::string PointText(const MapPoint& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

struct Builder {
    const WorldSource* world;
    std::string sourceName;
    std::vector<std::string>* errors;
    int failed = 0;

    void Error(int line, const std::string& message)
    {
        errors->push_back(sourceName + ":" + std::to_string(line) + ": " + message);
        failed = 1;
    }
};

// Turns the corners as written into a clockwise loop, or explains why the room is not a
// convex area.
int OrientRoom(Builder* b, const WorldRoom& room, Loop* loop)
{
    std::string name = "room '" + room.name + "'";
    size_t n = room.corners.size();
    if (n < 3) {
        b->Error(room.line,
                 name + " has " + std::to_string(n) + " corners; a room needs at least 3");
        return 0;
    }
    std::set<MapPoint> seen;
    for (const WorldCorner& c : room.corners)
        if (!seen.insert(c.point).second) {
            b->Error(room.line, name + " visits " + PointText(c.point) + " twice");
            return 0;
        }
    WideInt area2 = 0;
    for (size_t i = 0; i < n; ++i)
        area2 += CrossOrigin(room.corners[i].point, room.corners[(i + 1) % n].point);
    if (area2 == 0) {
        b->Error(room.line, name + " encloses no area: its corners are collinear");
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        int64_t texture =
            room.corners[i].wallTexture >= 0 ? room.corners[i].wallTexture : room.wallTexture;
        loop->points.push_back(room.corners[i].point);
        loop->textures.push_back(texture);
    }
    if (area2 > 0) {
        // Counter-clockwise as written: walk it backwards from the same first corner. The
        // wall from new corner k to k + 1 is the wall written from corner n - k - 1.
        Loop reversed;
        for (size_t k = 0; k < n; ++k) {
            reversed.points.push_back(loop->points[(n - k) % n]);
            reversed.textures.push_back(loop->textures[(2 * n - k - 1) % n]);
        }
        *loop = reversed;
    }
    for (size_t i = 0; i < n; ++i) {
        const MapPoint& a = loop->points[i];
        const MapPoint& c = loop->points[(i + 1) % n];
        const MapPoint& next = loop->points[(i + 2) % n];
        if (Cross(a, c, next) == 0 && Dot(a, c, next) < Dot(a, c, c)) {
            b->Error(room.line, name + " turns back on itself at " + PointText(c));
            return 0;
        }
        for (size_t k = 0; k < n; ++k)
            if (Cross(a, c, loop->points[k]) > 0) {
                b->Error(room.line, name + " is not convex: corner " + PointText(loop->points[k]) +
                                        " lies outside its wall " + PointText(a) + " to " +
                                        PointText(c));
                return 0;
            }
    }
    return 1;
}

// Splits every wall at each corner of the world lying strictly inside it, so a wall that a
// neighbour shares only in part becomes whole linedefs on both sides.
void SplitLoop(const std::vector<MapPoint>& corners, Loop* loop)
{
    Loop split;
    size_t n = loop->points.size();
    for (size_t i = 0; i < n; ++i) {
        const MapPoint& a = loop->points[i];
        const MapPoint& c = loop->points[(i + 1) % n];
        WideInt length2 = Dot(a, c, c);
        std::vector<std::pair<WideInt, MapPoint>> inner;
        for (const MapPoint& p : corners) {
            WideInt t = Dot(a, c, p);
            if (Cross(a, c, p) == 0 && t > 0 && t < length2)
                inner.push_back({t, p});
        }
        std::sort(inner.begin(), inner.end());
        split.points.push_back(a);
        split.textures.push_back(loop->textures[i]);
        for (const auto& [t, p] : inner) {
            split.points.push_back(p);
            split.textures.push_back(loop->textures[i]);
        }
    }
    *loop = split;
}

// Strictly inside a clockwise convex loop, with every coordinate doubled so that edge
// midpoints are whole numbers.
int StrictlyInsideDoubled(const Loop& loop, const MapPoint& doubled)
{
    size_t n = loop.points.size();
    for (size_t i = 0; i < n; ++i) {
        MapPoint a{2 * loop.points[i].x, 2 * loop.points[i].y};
        MapPoint c{2 * loop.points[(i + 1) % n].x, 2 * loop.points[(i + 1) % n].y};
        if (Cross(a, c, doubled) >= 0)
            return 0;
    }
    return 1;
}

int ProperlyCross(const MapPoint& a, const MapPoint& b, const MapPoint& c, const MapPoint& d)
{
    auto sign = [](WideInt v) { return (v > 0) - (v < 0); };
    return sign(Cross(a, b, c)) * sign(Cross(a, b, d)) < 0 &&
           sign(Cross(c, d, a)) * sign(Cross(c, d, b)) < 0;
}

// Rooms may touch along walls and at corners but never share floor area: where two
// overlap the engine would draw and locate by index order alone.
void CheckOverlaps(Builder* b, const std::vector<Loop>& loops)
{
    const std::vector<WorldRoom>& rooms = b->world->rooms;
    for (size_t r = 0; r < loops.size(); ++r)
        for (size_t s = 0; s < r; ++s) {
            int overlap = 0;
            for (int pass = 0; pass < 2 && !overlap; ++pass) {
                const Loop& p = pass == 0 ? loops[r] : loops[s];
                const Loop& q = pass == 0 ? loops[s] : loops[r];
                size_t n = p.points.size();
                for (size_t i = 0; i < n && !overlap; ++i) {
                    const MapPoint& a = p.points[i];
                    const MapPoint& c = p.points[(i + 1) % n];
                    overlap = StrictlyInsideDoubled(q, MapPoint{2 * a.x, 2 * a.y}) ||
                              StrictlyInsideDoubled(q, MapPoint{a.x + c.x, a.y + c.y});
                    for (size_t k = 0; k < q.points.size() && !overlap && pass == 0; ++k)
                        overlap =
                            ProperlyCross(a, c, q.points[k], q.points[(k + 1) % q.points.size()]);
                }
            }
            if (overlap) {
                b->Error(rooms[r].line, "room '" + rooms[r].name + "' overlaps room '" +
                                            rooms[s].name + "' (line " +
                                            std::to_string(rooms[s].line) + ")");
                return;
            }
        }
}

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

// The map's indices are 16 bits. Every room is a sector and every wall as written at least
// one linedef (the vertices, each the start of a linedef, are never more), so a source over
// either limit can never build: it is refused before any geometry, at the room that passes
// the limit.
int CheckIndexLimits(Builder* b)
{
    const std::vector<WorldRoom>& rooms = b->world->rooms;
    const std::string limit = "; a map holds at most 32767 (its indices are 16 bits)";
    if (rooms.size() > MaxMapCount) {
        const WorldRoom& room = rooms[MaxMapCount];
        b->Error(room.line, "room '" + room.name + "' is room " + std::to_string(MaxMapCount + 1) +
                                " of " + std::to_string(rooms.size()) + ", each a sector" + limit);
        return 0;
    }
    size_t walls = 0;
    for (const WorldRoom& room : rooms) {
        walls += room.corners.size();
        if (walls > MaxMapCount) {
            b->Error(room.line, "room '" + room.name + "' brings the walls as written to " +
                                    std::to_string(walls) + ", each at least one linedef" + limit);
            return 0;
        }
    }
    return 1;
}

} // namespace

int BuildWorldMap(const WorldSource& world, const std::string& sourceName, std::string* mapText,
                  std::vector<std::string>* errors)
{
    Builder b;
    b.world = &world;
    b.sourceName = sourceName;
    b.errors = errors;
    const std::vector<WorldRoom>& rooms = world.rooms;
    if (!CheckIndexLimits(&b))
        return 0;

    std::vector<Loop> loops(rooms.size());
    for (size_t r = 0; r < rooms.size(); ++r) {
        if (rooms[r].ceilingHeight < rooms[r].floorHeight)
            b.Error(rooms[r].line, "room '" + rooms[r].name + "' has its ceiling below its floor");
        for (const WorldCorner& c : rooms[r].corners)
            if (std::max(std::llabs(c.point.x), std::llabs(c.point.y)) * world.scaleFactor >
                CoordinateLimit) {
                b.Error(rooms[r].line, "room '" + rooms[r].name + "': corner " +
                                           PointText(c.point) +
                                           " times the scale factor is outside -32767..32767");
                break;
            }
        OrientRoom(&b, rooms[r], &loops[r]);
    }
    if (b.failed)
        return 0;

    std::set<MapPoint> cornerSet;
    for (const Loop& loop : loops)
        cornerSet.insert(loop.points.begin(), loop.points.end());
    std::vector<MapPoint> corners(cornerSet.begin(), cornerSet.end());
    for (size_t r = 0; r < rooms.size(); ++r) {
        size_t written = loops[r].points.size();
        SplitLoop(corners, &loops[r]);
        if (loops[r].points.size() > MaxRoomLineDefs)
            b.Error(rooms[r].line,
                    "room '" + rooms[r].name + "' has " + std::to_string(loops[r].points.size()) +
                        " linedefs (" + std::to_string(written) +
                        " walls as written, split where neighbours' corners lie on them); "
                        "a room holds at most 64");
    }
    if (b.failed)
        return 0;
    CheckOverlaps(&b, loops);
    if (b.failed)
        return 0;

    // Vertices in order of first use, linedefs room after room.
    std::map<MapPoint, int64_t> vertexIndex;
    std::vector<MapPoint> vertices;
    std::map<std::pair<MapPoint, MapPoint>, int64_t> edgeIndex;
    std::vector<int64_t> lineStart, lineEnd, lineRoom, lineTexture;
    std::vector<int64_t> firstLine(rooms.size()), lastLine(rooms.size());
    for (size_t r = 0; r < rooms.size(); ++r) {
        const Loop& loop = loops[r];
        size_t n = loop.points.size();
        firstLine[r] = static_cast<int64_t>(lineStart.size());
        for (size_t k = 0; k < n; ++k) {
            for (const MapPoint& p : {loop.points[k], loop.points[(k + 1) % n]})
                if (vertexIndex.emplace(p, static_cast<int64_t>(vertices.size())).second)
                    vertices.push_back(p);
            std::pair<MapPoint, MapPoint> edge{loop.points[k], loop.points[(k + 1) % n]};
            auto [it, fresh] = edgeIndex.emplace(edge, static_cast<int64_t>(lineStart.size()));
            if (!fresh) {
                const WorldRoom& other = rooms[lineRoom[it->second]];
                b.Error(rooms[r].line, "room '" + rooms[r].name + "' overlaps room '" + other.name +
                                           "' along " + PointText(edge.first) + " to " +
                                           PointText(edge.second));
            }
            lineStart.push_back(vertexIndex[edge.first]);
            lineEnd.push_back(vertexIndex[edge.second]);
            lineRoom.push_back(static_cast<int64_t>(r));
            lineTexture.push_back(loop.textures[k]);
        }
        lastLine[r] = static_cast<int64_t>(lineStart.size()) - 1;
    }
    // Splitting at T-junctions can still take the linedefs past the limit.
    if (lineStart.size() > MaxMapCount || vertices.size() > MaxMapCount)
        b.Error(1, "the world has " + std::to_string(vertices.size()) + " vertices and " +
                       std::to_string(lineStart.size()) +
                       " linedefs once its walls are split where corners lie on them; a map "
                       "holds at most 32767 of each (its indices are 16 bits)");
    if (b.failed)
        return 0;
    std::vector<int64_t> partner(lineStart.size(), -1);
    for (size_t l = 0; l < lineStart.size(); ++l) {
        auto found = edgeIndex.find({vertices[lineEnd[l]], vertices[lineStart[l]]});
        if (found != edgeIndex.end())
            partner[l] = found->second;
    }

    std::set<int64_t> textureNumbers;
    for (const WorldRoom& room : rooms) {
        textureNumbers.insert(room.floorTexture);
        textureNumbers.insert(room.ceilingTexture);
    }
    textureNumbers.insert(lineTexture.begin(), lineTexture.end());
    std::vector<int64_t> slots(textureNumbers.begin(), textureNumbers.end());
    auto slotOf = [&](int64_t number) {
        return static_cast<int64_t>(std::lower_bound(slots.begin(), slots.end(), number) -
                                    slots.begin());
    };

    std::string out;
    std::string shortName = sourceName.substr(sourceName.find_last_of('/') + 1);
    Append(&out, "// Built by vorn-mapbuild from %s: %zu rooms.\n", shortName.c_str(),
           rooms.size());
    Append(&out, "max_vertices %zu\nmax_linedefs %zu\nmax_sectors %zu\nmax_textures %zu\n",
           vertices.size(), lineStart.size(), rooms.size(), slots.size());
    Append(&out, "scale_factor %lld\n", static_cast<long long>(world.scaleFactor));
    Append(&out, "player_pos %.9g %.9g %lld\n", world.startX, world.startY,
           static_cast<long long>(world.startYaw));
    for (size_t v = 0; v < vertices.size(); ++v)
        Append(&out, "vertex %zu %lld %lld\n", v, static_cast<long long>(vertices[v].x),
               static_cast<long long>(vertices[v].y));
    for (size_t r = 0; r < rooms.size(); ++r) {
        Append(&out, "// room %s (%s line %d)\n", rooms[r].name.c_str(), shortName.c_str(),
               rooms[r].line);
        for (int64_t l = firstLine[r]; l <= lastLine[r]; ++l)
            Append(&out, "linedef %lld %lld %lld %lld %lld\n", static_cast<long long>(l),
                   static_cast<long long>(lineStart[l]), static_cast<long long>(lineEnd[l]),
                   static_cast<long long>(partner[l]),
                   static_cast<long long>(slotOf(lineTexture[l])));
    }
    for (size_t r = 0; r < rooms.size(); ++r)
        Append(&out, "sector %zu %lld %lld %lld %lld %lld %lld // %s\n", r,
               static_cast<long long>(firstLine[r]), static_cast<long long>(lastLine[r]),
               static_cast<long long>(rooms[r].floorHeight),
               static_cast<long long>(rooms[r].ceilingHeight),
               static_cast<long long>(slotOf(rooms[r].floorTexture)),
               static_cast<long long>(slotOf(rooms[r].ceilingTexture)), rooms[r].name.c_str());
    for (size_t t = 0; t < slots.size(); ++t)
        Append(&out, "texture %zu %lld\n", t, static_cast<long long>(slots[t]));

    // The start must be where the engine will find a sector, by its own test; and the
    // written file must satisfy every check the engine relies on.
    MapText parsed;
    std::vector<MapFault> faults;
    ParseMapText(out, &parsed, &faults);
    CheckMapStructure(parsed, &faults);
    for (const MapFault& f : faults) {
        if (f.line == parsed.startLine)
            b.Error(world.startLine, "the start (" + std::to_string(world.startX) + ", " +
                                         std::to_string(world.startY) +
                                         ") lies strictly inside no room");
        else
            b.Error(1, "internal fault in the written map, line " + std::to_string(f.line) + ": " +
                           f.message);
    }
    if (b.failed)
        return 0;
    *mapText = out;
    return 1;
}
