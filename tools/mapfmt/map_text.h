// The engine's map file as the tools see it: every entry with the line it came from, a
// reader that follows the engine's line rules but keeps going after a fault, and the
// checks of every invariant the renderer, the movement and the loader rely on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MapFault {
    int line; // 1-based line of the file the fault belongs to
    std::string message;
};

struct MapVertexEntry {
    int line;
    int ok;    // 0 when the line lacked numbers: the entry holds its place only
    int64_t x; // as written, before the scale factor
    int64_t y;
};

struct MapLineDefEntry {
    int line;
    int ok; // 0 when the line lacked numbers: the entry holds its place only
    int64_t startVertex;
    int64_t endVertex;
    int64_t partner; // -1 for a solid wall
    int64_t texture; // slot index
};

struct MapSectorEntry {
    int line;
    int ok; // 0 when the line lacked numbers: the entry holds its place only
    int64_t firstLine;
    int64_t lastLine;
    int64_t floorHeight; // map units, never scaled
    int64_t ceilingHeight;
    int64_t floorTexture; // slot indices
    int64_t ceilingTexture;
};

struct MapTextureEntry {
    int line;
    int ok;             // 0 when the line lacked numbers: the entry holds its place only
    int64_t fileNumber; // the image is <fileNumber>.pcx
};

enum MapCountKind { CountVertices = 0, CountLineDefs, CountSectors, CountTextures };

struct MapText {
    int countLine[4] = {0, 0, 0, 0}; // 0 when the line was never read
    int64_t count[4] = {0, 0, 0, 0}; // as announced by max_vertices .. max_textures
    int scaleLine = 0;
    int64_t scaleFactor = 1;
    int startLine = 0;
    double startX = 0.0; // as written, before the scale factor
    double startY = 0.0;
    int64_t startYaw = 0; // whole degrees
    std::vector<MapVertexEntry> vertices;
    std::vector<MapLineDefEntry> lineDefs;
    std::vector<MapSectorEntry> sectors;
    std::vector<MapTextureEntry> textures;
    int complete = 0;  // 1 once the last texture line was read
    int lineCount = 0; // lines in the file
};

// Reads the text of a map file. Every departure from the form the engine's loader
// expects becomes a fault; reading carries on so later faults are found too.
void ParseMapText(const std::string& text, MapText* map, std::vector<MapFault>* faults);

// 1 and the parsed map when the file could be read, 0 when it could not be opened.
int ReadMapFile(const char* path, MapText* map, std::vector<MapFault>* faults);

// Every structural invariant: index ranges, closed clockwise convex loops of at most 64
// linedefs, runs covering every linedef, symmetric partners on the same edge, the start
// strictly inside a sector by the engine's own test. Textures are not looked at.
void CheckMapStructure(const MapText& map, std::vector<MapFault>* faults);

// Sorts faults by line, keeping the order of faults on one line.
void SortFaults(std::vector<MapFault>* faults);
