// Generated worlds: rooms with shared corners, portals paired by their edges, chains, grids,
// regular polygons, and their map text and world source lines.
#include "worldgen.h"

#include <cmath>
#include <cstdio>

// Matches exact integer coordinates by a linear scan, so adding many rooms costs time quadratic in
// the vertices. Rooms that touch get the same vertex index here, and GenLinkPortals and
// GenPairDuplicates depend on that, since they compare indices and not positions.
int GenVertexAt(GenWorld& world, GenPoint p)
{
    for (size_t i = 0; i < world.vertices.size(); i++)
        if (world.vertices[i].x == p.x && world.vertices[i].y == p.y)
            return static_cast<int>(i);
    world.vertices.push_back(p);
    return static_cast<int>(world.vertices.size()) - 1;
}

int GenAddRoom(GenWorld& world, const std::vector<GenPoint>& corners, const GenRoomStyle& style)
{
    // Taken before the loop appends anything, so the sector's run starts at its own first linedef.
    // An empty corner list leaves lastLine one below firstLine, an empty run.
    const int first = static_cast<int>(world.lines.size());
    const int count = static_cast<int>(corners.size());
    for (int i = 0; i < count; i++) {
        const int start = GenVertexAt(world, corners[i]);
        // The modulo closes the outline: with three corners, the linedef from corner 2 ends at
        // corner 0.
        const int end = GenVertexAt(world, corners[(i + 1) % count]);
        world.lines.push_back({start, end, -1, style.wallTexture});
    }
    world.sectors.push_back({first, first + count - 1, style.floor, style.ceiling,
                             style.floorTexture, style.ceilingTexture});
    return static_cast<int>(world.sectors.size()) - 1;
}

// Compares every linedef with every other and does not stop at a match, so when several run the
// other way the highest index wins. A linedef with no match keeps the partner it had. Where edges
// are duplicated, GenPairDuplicates gives pairs that name each other instead.
void GenLinkPortals(GenWorld& world)
{
    for (GenLine& line : world.lines)
        for (size_t j = 0; j < world.lines.size(); j++)
            if (world.lines[j].start == line.end && world.lines[j].end == line.start)
                line.partner = static_cast<int>(j);
}

std::vector<GenPoint> GenSectorCorners(const GenWorld& world, int sector)
{
    std::vector<GenPoint> corners;
    const GenSector& s = world.sectors[sector];
    // Start vertices are enough because in a closed run each linedef ends where the next starts.
    // lastLine is inclusive.
    for (int l = s.firstLine; l <= s.lastLine; l++)
        corners.push_back(world.vertices[world.lines[l].start]);
    return corners;
}

std::vector<GenPoint> GenRegularPolygon(int sides, int radius, double phase, GenRounding rounding)
{
    std::vector<GenPoint> corners;
    for (int k = 0; k < sides; k++) {
        // Clockwise with y up: the angle falls as k grows.
        const double a = -2 * 3.14159265358979 * (k + phase) / sides;
        const double x = radius * std::cos(a), y = radius * std::sin(a);
        // lround takes halves away from zero, the casts drop the fraction. With 8 sides, radius
        // 100 and phase 0, corner 1 is at (70.71, -70.71): (71, -71) when rounded to nearest, (70,
        // -70) toward zero.
        if (rounding == GenRoundNearest)
            corners.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
        else
            corners.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
    return corners;
}

// Clockwise only while x0 < x1 and y0 < y1; swapping just one pair reverses the winding.
std::vector<GenPoint> GenRectangle(int x0, int y0, int x1, int y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

GenWorld GenChainWorld(int count, int depth, int width, const GenRoomStyle& style)
{
    GenWorld world;
    // One pair of vertices more than there are rooms, since neighbours share the pair between
    // them: 3 rooms stand on 8 vertices.
    for (int i = 0; i <= count; i++) {
        world.vertices.push_back({i * depth, 0});
        world.vertices.push_back({i * depth, width});
    }
    for (int i = 0; i < count; i++) {
        const int b0 = 2 * i, t0 = 2 * i + 1, b1 = 2 * i + 2, t1 = 2 * i + 3;
        // Partners are computed from the four linedefs per room, so GenLinkPortals is not needed.
        // In a chain of 3, room 1 gets west partner 2, room 0's east side, and east partner 8,
        // room 2's west side, which is not yet in the list when it is named. The two ends of the
        // chain stay solid.
        const int west = i > 0 ? 4 * (i - 1) + 2 : -1;
        const int east = i < count - 1 ? 4 * (i + 1) : -1;
        world.lines.push_back({b0, t0, west, style.wallTexture});
        world.lines.push_back({t0, t1, -1, style.wallTexture});
        world.lines.push_back({t1, b1, east, style.wallTexture});
        world.lines.push_back({b1, b0, -1, style.wallTexture});
        world.sectors.push_back({4 * i, 4 * i + 3, style.floor, style.ceiling, style.floorTexture,
                                 style.ceilingTexture});
    }
    return world;
}

GenWorld GenGridWorld(int n, int cell, int x0, int y0, const GenRoomStyle& style)
{
    GenWorld world;
    // i counts along x and j along y. A column has n + 1 vertices but only n rooms, hence the
    // different strides of V and R.
    auto V = [&](int i, int j) { return i * (n + 1) + j; };
    auto R = [&](int i, int j) { return i * n + j; };
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            world.vertices.push_back({x0 + i * cell, y0 + j * cell});
    // j must stay the inner loop: the rooms are then appended in the order R numbers them, which
    // the partner and sector indices rely on.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const int r = R(i, j);
            // The first corner is repeated so that corners[k + 1] also closes the south side. With
            // n = 2, room (0, 0) has corners 0, 1, 4, 3; its north side runs 1 to 4 and names
            // linedef 7, the south side of room (0, 1), which runs 4 to 1.
            const int corners[5] = {V(i, j), V(i, j + 1), V(i + 1, j + 1), V(i + 1, j), V(i, j)};
            // West, north, east, south: each the partner of the facing side of the neighbour.
            const int partners[4] = {
                i > 0 ? 4 * R(i - 1, j) + 2 : -1, j + 1 < n ? 4 * R(i, j + 1) + 3 : -1,
                i + 1 < n ? 4 * R(i + 1, j) : -1, j > 0 ? 4 * R(i, j - 1) + 1 : -1};
            for (int k = 0; k < 4; k++)
                world.lines.push_back({corners[k], corners[k + 1], partners[k], style.wallTexture});
            world.sectors.push_back({4 * r, 4 * r + 3, style.floor, style.ceiling,
                                     style.floorTexture, style.ceilingTexture});
        }
    return world;
}

std::string GenMapText(const GenWorld& world)
{
    // Nine significant digits bring a float back exactly when read, and the longest such line fits
    // well within 96 characters.
    char start[96];
    std::snprintf(start, sizeof start, "player_pos %.9g %.9g %d\n",
                  static_cast<double>(world.startX), static_cast<double>(world.startY),
                  world.startYaw);
    std::string text = "max_vertices " + std::to_string(world.vertices.size()) + "\nmax_linedefs " +
                       std::to_string(world.lines.size()) + "\nmax_sectors " +
                       std::to_string(world.sectors.size()) + "\nmax_textures " +
                       std::to_string(world.textureFiles.size()) + "\nscale_factor 1\n" + start;
    // The printed number is the position in the vector, which is what linedefs and sectors refer
    // to, so the order must not change here.
    for (size_t i = 0; i < world.vertices.size(); i++)
        text += "vertex " + std::to_string(i) + " " + std::to_string(world.vertices[i].x) + " " +
                std::to_string(world.vertices[i].y) + "\n";
    for (size_t i = 0; i < world.lines.size(); i++) {
        const GenLine& l = world.lines[i];
        text += "linedef " + std::to_string(i) + " " + std::to_string(l.start) + " " +
                std::to_string(l.end) + " " + std::to_string(l.partner) + " " +
                std::to_string(l.texture) + "\n";
    }
    for (size_t i = 0; i < world.sectors.size(); i++) {
        const GenSector& s = world.sectors[i];
        text += "sector " + std::to_string(i) + " " + std::to_string(s.firstLine) + " " +
                std::to_string(s.lastLine) + " " + std::to_string(s.floor) + " " +
                std::to_string(s.ceiling) + " " + std::to_string(s.floorTexture) + " " +
                std::to_string(s.ceilingTexture) + "\n";
    }
    for (size_t i = 0; i < world.textureFiles.size(); i++)
        text += "texture " + std::to_string(i) + " " + std::to_string(world.textureFiles[i]) + "\n";
    return text;
}

std::string GenSourceRoom(const std::string& name, const GenRoomStyle& style,
                          const std::vector<GenPoint>& corners)
{
    std::string room = "room " + name + " floor=" + std::to_string(style.floor) +
                       " ceil=" + std::to_string(style.ceiling) +
                       " floortex=" + std::to_string(style.floorTexture) +
                       " ceiltex=" + std::to_string(style.ceilingTexture) +
                       " walltex=" + std::to_string(style.wallTexture) + " :";
    // The first corner is not repeated at the end: the rectangle 0, 0, 64, 32 gives " 0,0 0,32
    // 64,32 64,0".
    for (const GenPoint& p : corners)
        room += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    return room + "\n";
}

GenWorld GenOverlappingSquares(int k, int size, const GenRoomStyle& style)
{
    GenWorld world;
    world.vertices = {{0, 0}, {0, size}, {size, size}, {size, 0}};
    // One west side, k - 1 pairs of crossings, a last crossing, the east and the south side: 1 +
    // 2(k - 1) + 3.
    const int lines = 2 * k + 2;
    const int tex = style.wallTexture;
    for (int i = 0; i < k; i++) {
        world.lines.push_back({0, 1, -1, tex});
        for (int c = 0; c < k - 1; c++) {
            // Crossing c of copy i leads into copy i + 1 + c, whose westward crossing c
            // comes from copy (i + 1 + c) - 1 - c = i: the pairs name each other.
            const int into = (i + 1 + c) % k, from = (i - 1 - c + k) % k;
            // Within a copy, eastward crossing c is linedef 1 + 2c and the westward one 2 + 2c.
            // With k = 3, linedef 1 of copy 0 names 1 * 8 + 2 = 10, and linedef 10 names 0 * 8 + 1
            // = 1.
            world.lines.push_back({1, 2, into * lines + 2 + 2 * c, tex});
            world.lines.push_back({2, 1, from * lines + 1 + 2 * c, tex});
        }
        // This solid crossing leaves the run at vertex 2, where the east side starts. With k = 1
        // it is the only one, and the world is a plain closed square.
        world.lines.push_back({1, 2, -1, tex});
        world.lines.push_back({2, 3, -1, tex});
        world.lines.push_back({3, 0, -1, tex});
        world.sectors.push_back({i * lines, i * lines + lines - 1, style.floor, style.ceiling,
                                 style.floorTexture, style.ceilingTexture});
    }
    world.startX = size / 2.0f;
    world.startY = size / 2.0f;
    world.startYaw = 90;
    return world;
}

// Linedef indices above `line` that a caller kept from before are out of date afterwards. The
// original linedef keeps its place and its partner.
int GenDuplicateEdge(GenWorld& world, int line, int times)
{
    const GenLine original = world.lines[line];
    const int at = line + 1, added = 2 * times;
    for (GenLine& l : world.lines)
        if (l.partner >= at)
            l.partner += added;
    for (GenSector& s : world.sectors) {
        // The sector holding the line grows; every later run moves up whole.
        if (s.firstLine >= at)
            s.firstLine += added;
        if (s.lastLine >= line)
            s.lastLine += added;
    }
    std::vector<GenLine> crossings;
    for (int t = 0; t < times; t++) {
        crossings.push_back({original.end, original.start, -1, original.texture});
        crossings.push_back({original.start, original.end, -1, original.texture});
    }
    world.lines.insert(world.lines.begin() + at, crossings.begin(), crossings.end());
    return at;
}

void GenPairDuplicates(GenWorld& world)
{
    const int count = static_cast<int>(world.lines.size());
    // Linedefs outside every run keep -1, so two of them count as the same sector and are not
    // paired.
    std::vector<int> sectorOf(world.lines.size(), -1);
    for (size_t s = 0; s < world.sectors.size(); s++)
        for (int l = world.sectors[s].firstLine; l <= world.sectors[s].lastLine; l++)
            if (l >= 0 && l < count)
                sectorOf[l] = static_cast<int>(s);
    for (int i = 0; i < count; i++) {
        GenLine& a = world.lines[i];
        if (a.partner != -1)
            continue;
        // Searching forward is enough: the test is symmetric, so an earlier linedef that fitted i
        // would already have claimed it or found another.
        for (int j = i + 1; j < count; j++) {
            GenLine& b = world.lines[j];
            if (b.partner == -1 && b.start == a.end && b.end == a.start &&
                sectorOf[j] != sectorOf[i]) {
                // Both ends are set at once, so neither is taken again. If linedefs 3, 4, 5 run
                // back and forth along an edge and 6, 7, 8 of another sector run the opposite way,
                // the pairs are 3-6, 4-7 and 5-8. Without the sector test 3 would pair with 4.
                a.partner = j;
                b.partner = i;
                break;
            }
        }
    }
}

// Call it after GenLinkPortals, which would overwrite the partner of a linedef that has a reversed
// twin. Only `line` is used as an index here.
void GenOneWayPortal(GenWorld& world, int line, int partner)
{
    world.lines[line].partner = partner;
}
