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

// Floor division, for grid cells of negative coordinates.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// Square buckets of side CellSize over the source plane: the world's corners sorted by
// column then y (and by row then x, for steep walls), and each room under every cell its
// bounding box touches. Only a filter: every candidate is still put to the exact test.
struct Grid {
    int64_t cellSize = 1;                               // source units, a power of two
    std::vector<std::pair<int64_t, MapPoint>> byColumn; // (column, corner), sorted by column, y
    // (row, corner with x and y swapped), sorted by row, x: the steep walls' index.
    std::vector<std::pair<int64_t, MapPoint>> byRow;
    std::vector<std::pair<std::pair<int64_t, int64_t>, size_t>> rooms; // ((column, row), room)
    std::vector<MapPoint> low, high;                                   // each room's bounding box
};

int64_t CellOf(const Grid& g, int64_t v)
{
    return FloorDiv(v, g.cellSize);
}

// Cells of the size most rooms have, grown while the rooms' bounding boxes would cover more
// than a few cells each: one huge room among small ones must not flood the buckets.
void BuildGrid(const std::vector<MapPoint>& corners, const std::vector<Loop>& loops, Grid* g)
{
    std::vector<int64_t> extents;
    for (const Loop& loop : loops) {
        MapPoint lo = loop.points[0], hi = loop.points[0];
        for (const MapPoint& p : loop.points) {
            lo = MapPoint{std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = MapPoint{std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        g->low.push_back(lo);
        g->high.push_back(hi);
        extents.push_back(std::max(hi.x - lo.x, hi.y - lo.y));
    }
    std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
    int64_t median = extents.empty() ? 1 : extents[extents.size() / 2];
    while (g->cellSize < median)
        g->cellSize *= 2;
    for (;;) {
        int64_t covered = 0;
        for (size_t r = 0; r < loops.size(); ++r)
            covered += (CellOf(*g, g->high[r].x) - CellOf(*g, g->low[r].x) + 1) *
                       (CellOf(*g, g->high[r].y) - CellOf(*g, g->low[r].y) + 1);
        if (covered <= 16 * static_cast<int64_t>(loops.size()) + 16)
            break;
        g->cellSize *= 2;
    }
    for (const MapPoint& p : corners) {
        g->byColumn.push_back({CellOf(*g, p.x), p});
        g->byRow.push_back({CellOf(*g, p.y), MapPoint{p.y, p.x}});
    }
    std::sort(g->byColumn.begin(), g->byColumn.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second.y < b.second.y);
    });
    std::sort(g->byRow.begin(), g->byRow.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second.y < b.second.y);
    });
    for (size_t r = 0; r < loops.size(); ++r)
        for (int64_t cx = CellOf(*g, g->low[r].x); cx <= CellOf(*g, g->high[r].x); ++cx)
            for (int64_t cy = CellOf(*g, g->low[r].y); cy <= CellOf(*g, g->high[r].y); ++cy)
                g->rooms.push_back({{cx, cy}, r});
    std::sort(g->rooms.begin(), g->rooms.end());
}

// Calls visit for every corner that may lie on the wall a->c (and on no wall it cannot):
// along the wall's longer axis, column by column, the corners of that column whose other
// coordinate lies within the wall's span over the column. index holds the corners with the
// axes swapped when the wall is steep, so both cases walk "x".
template <typename Visit> void ForCornersNear(const Grid& g, MapPoint a, MapPoint c, Visit visit)
{
    int steep = std::llabs(c.y - a.y) > std::llabs(c.x - a.x);
    const std::vector<std::pair<int64_t, MapPoint>>& index = steep ? g.byRow : g.byColumn;
    if (steep) {
        a = MapPoint{a.y, a.x};
        c = MapPoint{c.y, c.x};
    }
    if (c.x < a.x)
        std::swap(a, c);
    const int64_t dx = c.x - a.x; // > 0: a wall has a length and is not steep here
    const int64_t dy = c.y - a.y;
    for (int64_t column = CellOf(g, a.x); column <= CellOf(g, c.x); ++column) {
        int64_t x0 = std::max(a.x, column * g.cellSize);
        int64_t x1 = std::min(c.x, column * g.cellSize + g.cellSize - 1);
        // The wall's y at x0 and x1 as exact fractions, widened to whole numbers.
        int64_t y0 = a.y + FloorDiv(std::min((x0 - a.x) * dy, (x1 - a.x) * dy), dx);
        int64_t y1 = a.y + CeilDiv(std::max((x0 - a.x) * dy, (x1 - a.x) * dy), dx);
        auto it = std::lower_bound(
            index.begin(), index.end(), std::make_pair(column, y0),
            [](const std::pair<int64_t, MapPoint>& e, const std::pair<int64_t, int64_t>& key) {
                return e.first < key.first || (e.first == key.first && e.second.y < key.second);
            });
        for (; it != index.end() && it->first == column && it->second.y <= y1; ++it)
            visit(steep ? MapPoint{it->second.y, it->second.x} : it->second);
    }
}

// SplitLoop's result, with the corners found through the grid: the same corners strictly
// inside each wall, in the same order along it.
void SplitLoopNear(const Grid& g, Loop* loop)
{
    Loop split;
    size_t n = loop->points.size();
    for (size_t i = 0; i < n; ++i) {
        const MapPoint& a = loop->points[i];
        const MapPoint& c = loop->points[(i + 1) % n];
        WideInt length2 = Dot(a, c, c);
        std::vector<std::pair<WideInt, MapPoint>> inner;
        ForCornersNear(g, a, c, [&](const MapPoint& p) {
            WideInt t = Dot(a, c, p);
            if (Cross(a, c, p) == 0 && t > 0 && t < length2)
                inner.push_back({t, p});
        });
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
int LoopsOverlap(const Loop& r, const Loop& s)
{
    int overlap = 0;
    for (int pass = 0; pass < 2 && !overlap; ++pass) {
        const Loop& p = pass == 0 ? r : s;
        const Loop& q = pass == 0 ? s : r;
        size_t n = p.points.size();
        for (size_t i = 0; i < n && !overlap; ++i) {
            const MapPoint& a = p.points[i];
            const MapPoint& c = p.points[(i + 1) % n];
            overlap = StrictlyInsideDoubled(q, MapPoint{2 * a.x, 2 * a.y}) ||
                      StrictlyInsideDoubled(q, MapPoint{a.x + c.x, a.y + c.y});
            for (size_t k = 0; k < q.points.size() && !overlap && pass == 0; ++k)
                overlap = ProperlyCross(a, c, q.points[k], q.points[(k + 1) % q.points.size()]);
        }
    }
    return overlap;
}

void OverlapError(Builder* b, size_t r, size_t s)
{
    const std::vector<WorldRoom>& rooms = b->world->rooms;
    b->Error(rooms[r].line, "room '" + rooms[r].name + "' overlaps room '" + rooms[s].name +
                                "' (line " + std::to_string(rooms[s].line) + ")");
}

// Every pair, the later room first: the first overlap found is the one reported.
void CheckOverlaps(Builder* b, const std::vector<Loop>& loops)
{
    for (size_t r = 0; r < loops.size(); ++r)
        for (size_t s = 0; s < r; ++s)
            if (LoopsOverlap(loops[r], loops[s])) {
                OverlapError(b, r, s);
                return;
            }
}

// CheckOverlaps' verdict and message, testing only the earlier rooms whose bounding boxes
// meet this one's: rooms whose boxes are apart share no point, so no other pair overlaps.
void CheckOverlapsNear(Builder* b, const Grid& g, const std::vector<Loop>& loops)
{
    std::vector<size_t> near;
    for (size_t r = 0; r < loops.size(); ++r) {
        near.clear();
        for (int64_t cx = CellOf(g, g.low[r].x); cx <= CellOf(g, g.high[r].x); ++cx)
            for (int64_t cy = CellOf(g, g.low[r].y); cy <= CellOf(g, g.high[r].y); ++cy) {
                auto it = std::lower_bound(g.rooms.begin(), g.rooms.end(),
                                           std::make_pair(std::make_pair(cx, cy), size_t(0)));
                for (; it != g.rooms.end() && it->first == std::make_pair(cx, cy) && it->second < r;
                     ++it) {
                    size_t s = it->second;
                    if (g.low[s].x <= g.high[r].x && g.low[r].x <= g.high[s].x &&
                        g.low[s].y <= g.high[r].y && g.low[r].y <= g.high[s].y)
                        near.push_back(s);
                }
            }
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (size_t s : near)
            if (LoopsOverlap(loops[r], loops[s])) {
                OverlapError(b, r, s);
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

int Build(const WorldSource& world, const std::string& sourceName, std::string* mapText,
          std::vector<std::string>* errors, int plain)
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
    Grid grid;
    if (!plain)
        BuildGrid(corners, loops, &grid);
    for (size_t r = 0; r < rooms.size(); ++r) {
        size_t written = loops[r].points.size();
        if (plain)
            SplitLoop(corners, &loops[r]);
        else
            SplitLoopNear(grid, &loops[r]);
        if (loops[r].points.size() > MaxRoomLineDefs)
            b.Error(rooms[r].line,
                    "room '" + rooms[r].name + "' has " + std::to_string(loops[r].points.size()) +
                        " linedefs (" + std::to_string(written) +
                        " walls as written, split where neighbours' corners lie on them); "
                        "a room holds at most 64");
    }
    if (b.failed)
        return 0;
    // The grid's boxes are those of the loops as written; splitting adds no point outside.
    if (plain)
        CheckOverlaps(&b, loops);
    else
        CheckOverlapsNear(&b, grid, loops);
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

} // namespace

int BuildWorldMap(const WorldSource& world, const std::string& sourceName, std::string* mapText,
                  std::vector<std::string>* errors)
{
    return Build(world, sourceName, mapText, errors, 0);
}

int BuildWorldMapPlain(const WorldSource& world, const std::string& sourceName,
                       std::string* mapText, std::vector<std::string>* errors)
{
    return Build(world, sourceName, mapText, errors, 1);
}
