// The world source: a readable text description of a world as named corners and convex
// rooms, and its compiler into the engine's map file (orientation, T-junction splitting,
// portal pairing, texture slots). The format is described in README.md, "Making worlds".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry.h"

struct WorldCorner {
    MapPoint point;      // source units, before the scale factor
    int64_t wallTexture; // texture number of the wall from this corner to the next as written; -1:
                         // the room's
};

struct WorldRoom {
    std::string name;
    int line;            // source line of its "room" keyword
    int64_t floorHeight; // map units, never scaled
    int64_t ceilingHeight;
    int64_t floorTexture; // texture numbers: the files N.pcx
    int64_t ceilingTexture;
    int64_t wallTexture;
    std::vector<WorldCorner> corners; // as written, either direction
};

struct WorldSource {
    int64_t scaleFactor = 1;
    int startLine = 0;   // 0 until a "start" line is read
    double startX = 0.0; // source units
    double startY = 0.0;
    int64_t startYaw = 0; // whole degrees
    std::vector<WorldRoom> rooms;
};

// Each error is "NAME:LINE: message". 1 when the source parsed without error.
int ParseWorldSource(const std::string& text, const std::string& sourceName, WorldSource* world,
                     std::vector<std::string>* errors);

// Compiles a parsed source into the text of a map file. 1 on success; 0 with errors that
// name the room and its source line.
int BuildWorldMap(const WorldSource& world, const std::string& sourceName, std::string* mapText,
                  std::vector<std::string>* errors);

// BuildWorldMap by its straightforward passes: every wall tested against every corner of the
// world, every room against every earlier one. Quadratic in rooms; kept as the reference the
// grid passes must match, message for message and byte for byte.
int BuildWorldMapPlain(const WorldSource& world, const std::string& sourceName,
                       std::string* mapText, std::vector<std::string>* errors);

// Checks every texture the compiled map names (each room's floor and ceiling, and the
// texture of each wall, a corner's own or the room's walltex) against the file N.pcx in dir,
// by CheckTextureFile. A bad texture is named once, at the first room in source order that
// uses it: "NAME:LINE: room 'R' uses texture N for its floor: texture file DIR/N.pcx is
// missing". A walltex that every corner overrides names no file of the map and is not
// looked for. 1 when every file is one the engine loads.
int CheckWorldTextures(const WorldSource& world, const std::string& sourceName,
                       const std::string& dir, std::vector<std::string>* errors);
