// The world: vertices, linedefs, convex sectors and texture slots as loaded from the text
// map file, with the fields derived after loading.
#pragma once

#include <cstddef>
#include <cstdint>

struct Vertex {
    int32_t x; // map units, already multiplied by the scale factor
    int32_t y;
};

constexpr int16_t LinePortalFlag = 1; // LineDef flags bit: the linedef has a partner

struct LineDef {
    int16_t flags; // LinePortalFlag when it has a partner (a portal); 0 for a solid wall
    int16_t startVertex;
    int16_t endVertex;
    int16_t sector;        // the sector whose run holds this linedef
    int16_t texture;       // slot of the wall, or of a portal's step walls
    int16_t partner;       // linedef on the other side of the edge; -1 for none
    int16_t partnerSector; // sector seen through the portal; -1 for a solid wall
    float length;          // start to end vertex, map units
};

struct Sector {
    int16_t firstLine; // its linedefs are the run firstLine..lastLine
    int16_t lastLine;
    int16_t floorHeight; // map units, not scaled; the eye is 50 above
    int16_t ceilingHeight;
    int16_t floorTexture;
    int16_t ceilingTexture;
};

struct TextureSlot {
    int32_t width; // as the file declared
    int32_t height;
    uint8_t* image; // 129 rows of 256 bytes: texels left, NeighbourCode bytes right, and a
                    // copy of row 0 so a filtered read below row 127 stays in the block;
                    // null until loaded
};

struct WorldMapRecord {
    int32_t vertexCount;
    int32_t lineDefCount;
    int32_t sectorCount;
    int32_t textureCount;
    Vertex* vertices;
    LineDef* lineDefs;
    Sector* sectors;
    TextureSlot* textures;
};

extern WorldMapRecord WorldMap;

// 1 when the linedef is a portal into its partner's sector, 0 for a solid wall.
inline int IsPortal(const LineDef& line)
{
    return (line.flags & LinePortalFlag) ? 1 : 0;
}

constexpr int MaxSectorLines = 64; // CameraPoints holds a floor of 64 linedefs, 65 points

// 1 when the map text and every texture it names loaded; sets ViewState x, y, yaw. A failed
// load leaves the WorldMap empty. The text is held in memory, or read whole from the file
// or stream at path (a pipe or FIFO too); a file over MaxMapFileBytes is refused.
struct MapTextRecord;
// A linedef's length as the loader derives it: the single-precision differences of its
// ends, the root rounded to single precision.
float LineLength(const Vertex& a, const Vertex& b);
// The map records' vertices, linedefs (with their flags, lengths and the sector behind each
// portal) and sectors into WorldMap's arrays, which must hold at least the records' counts.
// The loader builds the engine's world with it; vorn-mapcheck its walk's world.
void CopyMapGeometry(const MapTextRecord& text);

int LoadMapFromMemory(const char* text, size_t size);
int LoadMap(const char* path);
void FreeMap();

// A texture slot's block from the PCX file held in memory, its palette written into
// Palette: 1 when the image is 256 wide and at least 128 rows high, 0 otherwise.
int LoadTextureFromMemory(const uint8_t* file, size_t size, TextureSlot* slot);
