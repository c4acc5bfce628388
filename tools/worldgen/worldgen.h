// Worlds made in code instead of drawn by hand, for the soak, the bench's scaling worlds and
// the tests: a world held as the map file holds it, built from rooms, chains, grids and
// regular polygons, and written as map text or as the rooms of a world source. No engine code.
#pragma once

#include <string>
#include <vector>

struct GenPoint {
    int x; // map units
    int y;
};

struct GenLine {
    int start, end; // vertex indices
    int partner;    // the linedef on the other side of a portal; -1 for a solid wall
    int texture;    // wall texture slot
};

struct GenSector {
    int firstLine, lastLine;          // its run of linedefs, clockwise with y drawn upward
    int floor, ceiling;               // map units
    int floorTexture, ceilingTexture; // texture slots
};

struct GenWorld {
    std::vector<GenPoint> vertices;
    std::vector<GenLine> lines;
    std::vector<GenSector> sectors;
    std::vector<int> textureFiles; // slot i is the file textureFiles[i].pcx
    float startX = 0.0f;           // map units
    float startY = 0.0f;
    int startYaw = 0; // whole degrees
};

// Heights and textures of a room: slots in a GenWorld, file numbers in a world source.
struct GenRoomStyle {
    int floor, ceiling;
    int floorTexture, ceilingTexture, wallTexture;
};

// The vertex at p, added when the world has none there yet.
int GenVertexAt(GenWorld& world, GenPoint p);
// A sector whose linedefs run from each corner to the next (clockwise with y up), every wall
// with the style's wall texture and solid; corners already in the world are shared. Returns
// the sector's index.
int GenAddRoom(GenWorld& world, const std::vector<GenPoint>& corners, const GenRoomStyle& style);
// Makes a portal of every linedef that another runs along the other way, between the same
// two vertices.
void GenLinkPortals(GenWorld& world);
// The start corner of each linedef of the sector, in its order.
std::vector<GenPoint> GenSectorCorners(const GenWorld& world, int sector);

enum GenRounding { GenRoundNearest, GenRoundTowardZero };
// A regular polygon around (0, 0), clockwise with y up: corner k at the angle
// -2 pi (k + phase) / sides, radius times its cosine and sine rounded as asked.
std::vector<GenPoint> GenRegularPolygon(int sides, int radius, double phase, GenRounding rounding);
// The rectangle x0..x1 x y0..y1 clockwise with y up: west side first, upwards.
std::vector<GenPoint> GenRectangle(int x0, int y0, int x1, int y1);

// count rooms in a row along x, room i from x = i depth to (i + 1) depth and y = 0 to width,
// each joined to the next by a portal. Vertices 2i and 2i + 1 stand at x = i depth, y = 0 and
// y = width; room i's linedefs 4i .. 4i + 3 run west side up, north, east side down, south.
GenWorld GenChainWorld(int count, int depth, int width, const GenRoomStyle& style);
// n x n square rooms of cell units, the south-west corner at (x0, y0), every shared side a
// portal. Vertex i (n + 1) + j stands at (x0 + i cell, y0 + j cell); room (i, j) is sector
// i n + j, its linedefs 4 (i n + j) .. + 3 running west side up, north, east side down, south.
GenWorld GenGridWorld(int n, int cell, int x0, int y0, const GenRoomStyle& style);

// The engine's map file: the counts, scale factor 1, the start, then every vertex, linedef,
// sector and texture line, each ending in LF.
std::string GenMapText(const GenWorld& world);
// One room line of a world source, for vorn-mapbuild: the style's textures are file numbers.
std::string GenSourceRoom(const std::string& name, const GenRoomStyle& style,
                          const std::vector<GenPoint>& corners);

// Hostile worlds, for the fuzzing: shapes a map file can hold that no room plan makes. The
// reader takes some of them and refuses others; drawing them must stay bounded either way.
//
// k copies of the square 0..size x 0..size whose runs close but cross their north edge
// 2k - 1 times, eastward and back: each eastward crossing but the last a portal into a
// westward crossing of another copy, so the copies overlap and every one leads into every
// other through one opening. Copy i's linedefs are i (2k + 2) .. i (2k + 2) + 2k + 1: the west
// side up, the crossings, then the east side down and the south side.
GenWorld GenOverlappingSquares(int k, int size, const GenRoomStyle& style);
// The edge of `line` crossed `times` more times, back and forth, right after it in its
// sector's run, which so still closes: 2 times new solid linedefs with its texture. Linedefs
// after it move up by 2 times, and so do the runs and partners that name them. Returns the
// index of the first new linedef.
int GenDuplicateEdge(GenWorld& world, int line, int times);
// Pairs solid linedefs two by two into portals: each with the first solid linedef not yet
// paired of another sector that runs between the same two vertices the other way. A shared
// edge duplicated on both sides becomes several portals between the same two sectors.
void GenPairDuplicates(GenWorld& world);
// `line` becomes a portal naming `partner` (or -1, a wall), which is left as it was: a
// one-sided portal when partner names another linedef, a crooked one when its edge is not
// this one reversed.
void GenOneWayPortal(GenWorld& world, int line, int partner);
