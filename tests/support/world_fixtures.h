// Tiny worlds for the world tests: a map folder made the current directory (the loader
// reads N.pcx from there), texture files built in code, map texts, and worlds set up in
// memory without any file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/map.h"
#include "worldgen.h"

// A fresh temporary folder, made the current directory until LeaveMapFolder.
struct MapFolder {
    std::string dir;
    std::string previous; // the current directory before
};
MapFolder EnterMapFolder();
void LeaveMapFolder(const MapFolder& folder);

// The texel at (x, y) of every texture written here: distinct for rows 0 and 128.
uint8_t TexturePixel(int x, int y);
// Writes "<number>.pcx" into the current directory; 1 on success.
int WriteTexture(int number, int width, int height);
void WriteMapText(const std::string& path, const std::string& text);

// One square sector 0..100 x 0..100, four solid linedefs clockwise, one texture (file 1),
// start (50, 50) yaw 90, scale 1. Every line ends in LF.
std::string SquareMapText();
// A convex polygon of n linedefs in one sector, one texture (file 1).
std::string PolygonMapText(int n);

// Replaces the first occurrence of from; the test fails loudly if it is absent.
std::string ReplaceOnce(const std::string& text, const std::string& from, const std::string& to);

// Everything WorldMap and the ViewState start position hold, as text, for comparing two loads.
std::string DescribeWorld();

struct TestLine {
    int start;
    int end;
    int partner; // -1 for a solid wall
};
struct TestSector {
    int first;
    int last;
    int floor;
};
// Fills WorldMap's vertices, linedefs and sectors from a generated world, deriving length,
// flags, sector and partnerSector the way a loaded map has them; no textures, and the start
// is left alone. Allocated with new[] as the loader allocates; 1 on success.
int FillWorldMap(const GenWorld& world);
// Fills WorldMap in memory (release with FreeMap): every wall texture slot 0, each ceiling
// 200 above its floor.
void BuildWorld(const std::vector<Vertex>& vertices, const std::vector<TestLine>& lines,
                const std::vector<TestSector>& sectors);

// Room A: the square 0..200 x 0..200, floor 0, linedefs 0..3 (west, north, east portal,
// south). Room B east of it: (200,0) (200,200) (200,400) (400,400) (400,0), floor 100,
// linedefs 4..8 (portal, the solid west wall above the portal, north, east, south).
void BuildTwoRoomWorld();
