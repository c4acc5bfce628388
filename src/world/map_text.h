// The text of a map file read into plain records: the one reader of the format, shared by
// the engine's loader and the map tools. It reads from memory, checks every line form,
// number, count and index, closed runs and paired portals, and stops at the first fault.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MapLineChars = 254;      // characters a line may hold before its line end
constexpr int32_t MaxMapCount = 32767; // entries of one kind: indices are stored in int16
// The largest map file read. The largest map the counts allow, every one of its 4 x 32767
// entry lines as long as a line may be, is 32 MiB; twice that leaves room for comments.
constexpr size_t MaxMapFileBytes = size_t(64) << 20;
constexpr int MapFaultChars = 160; // message of a fault, with its terminating zero

struct MapVertexEntry {
    int32_t line; // 1-based line of the file
    int32_t x;    // map units, already multiplied by the scale factor
    int32_t y;
};

struct MapLineDefEntry {
    int32_t line;
    int32_t startVertex; // 0..vertexCount - 1
    int32_t endVertex;
    int32_t partner; // -1 for a solid wall, else the reversed edge in another sector, which
                     // names this linedef back
    int32_t texture; // slot, 0..textureCount - 1
    int32_t sector;  // the last sector whose run holds it; every linedef has one
};

struct MapSectorEntry {
    int32_t line;
    int32_t firstLine;   // its run firstLine..lastLine lies inside the linedefs, holds at most
    int32_t lastLine;    // MaxSectorLines of them, and closes: each ends where the next starts
    int32_t floorHeight; // map units as written, never scaled (the engine keeps 16 bits)
    int32_t ceilingHeight;
    int32_t floorTexture; // slots, 0..textureCount - 1
    int32_t ceilingTexture;
};

struct MapTextureEntry {
    int32_t line;
    int32_t fileNumber; // the image is <fileNumber>.pcx
};

struct MapTextRecord {
    int32_t vertexCount; // as announced by max_vertices .. max_textures; 0 unless read whole
    int32_t lineDefCount;
    int32_t sectorCount;
    int32_t textureCount;
    int32_t scaleFactor; // as written
    int32_t scaleLine;   // line of scale_factor, 0 when not read
    float startX;        // map units, multiplied by the scale factor: the view's start
    float startY;
    int32_t startYaw;         // whole degrees as written; the engine takes it modulo 360
    int32_t startLine;        // line of player_pos, 0 when not read
    MapVertexEntry* vertices; // owned arrays of the counts above; all null unless read whole
    MapLineDefEntry* lineDefs;
    MapSectorEntry* sectors;
    MapTextureEntry* textures;
    int32_t faultLine;         // 0 when read whole, else the line of the first fault
    char fault[MapFaultChars]; // what is wrong there; empty when read whole
};

// Reads the size bytes of map text at text into map, which must be empty or hold an earlier
// result (it is released first). 1 when the text holds a whole map; 0 with faultLine and
// fault set, the four counts 0 and no entry arrays. Nothing after the last texture line is
// looked at.
int ReadMapText(const char* text, size_t size, MapTextRecord* map);

// Releases the entry arrays and empties the record; safe on an empty one.
void FreeMapText(MapTextRecord* map);
