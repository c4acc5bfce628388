// Builds the WorldMap from the map text's records: linedefs with their flags, lengths and
// sectors, the sector seen through each portal, and every texture read through the PCX
// reader into a 129-row block. The text itself is read, and checked, by ReadMapText.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/palette.h"
#include "resources/pcx.h"
#include "resources/whole_file.h"
#include "span/filter_cells.h"
#include "span/span.h"
#include "world/map.h"
#include "world/map_text.h"
#include "world/view.h"

WorldMapRecord WorldMap;

namespace
{

// A texture block: the image's 128 top rows of 256 bytes plus a copy of row 0, so a
// filtered read one row below the last stays inside the block. Takes the decoded pixels.
int KeepTexture(uint8_t* pixels, int32_t width, int32_t height, TextureSlot* slot)
{
    if (!pixels)
        return 0;
    if (width != TextureRowBytes || height < TextureRows) {
        FreePixels(pixels);
        return 0;
    }
    uint8_t* block = new (std::nothrow) uint8_t[TextureBlockBytes];
    if (!block) {
        FreePixels(pixels);
        return 0;
    }
    std::memcpy(block, pixels, static_cast<size_t>(TextureRowBytes) * TextureRows);
    std::memcpy(block + TextureRowBytes * TextureRows, pixels, TextureRowBytes);
    FreePixels(pixels);
    // The filtered mapper's cell words are built now, with the texture, so that drawing
    // never builds or allocates them.
    if (!AddFilterCells(block)) {
        FreePixels(block);
        return 0;
    }
    slot->width = width;
    slot->height = height;
    slot->image = block;
    return 1;
}

// Reads "<number>.pcx" from the current directory.
int LoadTexture(int32_t fileNumber, TextureSlot* slot)
{
    char name[32];
    std::snprintf(name, sizeof name, "%d.pcx", static_cast<int>(fileNumber));
    int32_t width = 0, height = 0;
    uint8_t* pixels = ReadPcx(name, &width, &height, Palette);
    return KeepTexture(pixels, width, height, slot);
}

} // namespace

float LineLength(const Vertex& a, const Vertex& b)
{
    // Differences in 64 bits: two int32 coordinates can lie more than 2^31 apart.
    float dx = static_cast<float>(static_cast<long long>(b.x) - a.x);
    float dy = static_cast<float>(static_cast<long long>(b.y) - a.y);
    return static_cast<float>(
        std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
}

void CopyMapGeometry(const MapTextRecord& text)
{
    WorldMapRecord& m = WorldMap;
    for (int32_t i = 0; i < text.vertexCount; i++)
        m.vertices[i] = Vertex{text.vertices[i].x, text.vertices[i].y};
    for (int32_t i = 0; i < text.lineDefCount; i++) {
        const MapLineDefEntry& e = text.lineDefs[i];
        LineDef& l = m.lineDefs[i];
        l.startVertex = static_cast<int16_t>(e.startVertex);
        l.endVertex = static_cast<int16_t>(e.endVertex);
        l.partner = static_cast<int16_t>(e.partner);
        l.texture = static_cast<int16_t>(e.texture);
        l.flags = l.partner != -1 ? LinePortalFlag : 0;
        l.sector = static_cast<int16_t>(e.sector);
        l.length = LineLength(m.vertices[l.startVertex], m.vertices[l.endVertex]);
    }
    for (int32_t l = 0; l < text.lineDefCount; l++) {
        LineDef& line = m.lineDefs[l];
        line.partnerSector = IsPortal(line) ? m.lineDefs[line.partner].sector : int16_t(-1);
    }
    // Heights and texture slots keep 16 bits, as every sector field does.
    for (int32_t i = 0; i < text.sectorCount; i++) {
        const MapSectorEntry& e = text.sectors[i];
        m.sectors[i] =
            Sector{static_cast<int16_t>(e.firstLine),    static_cast<int16_t>(e.lastLine),
                   static_cast<int16_t>(e.floorHeight),  static_cast<int16_t>(e.ceilingHeight),
                   static_cast<int16_t>(e.floorTexture), static_cast<int16_t>(e.ceilingTexture)};
    }
}

namespace
{

// The records hold only indices inside their arrays, so nothing here can fail but an
// allocation or a texture.
int BuildWorld(const MapTextRecord& text)
{
    WorldMapRecord& m = WorldMap;
    m.vertexCount = text.vertexCount;
    m.lineDefCount = text.lineDefCount;
    m.sectorCount = text.sectorCount;
    m.textureCount = text.textureCount;
    m.vertices = new (std::nothrow) Vertex[m.vertexCount]();
    m.lineDefs = new (std::nothrow) LineDef[m.lineDefCount]();
    m.sectors = new (std::nothrow) Sector[m.sectorCount]();
    m.textures = new (std::nothrow) TextureSlot[m.textureCount]();
    if (!m.vertices || !m.lineDefs || !m.sectors || !m.textures)
        return 0;
    CopyMapGeometry(text);
    for (int32_t i = 0; i < m.textureCount; i++)
        if (!LoadTexture(text.textures[i].fileNumber, &m.textures[i]))
            return 0;
    ViewState.x = text.startX;
    ViewState.y = text.startY;
    // The tables hold 0..359 only: a start yaw outside is taken modulo 360.
    ViewState.yaw = (text.startYaw % 360 + 360) % 360;
    return 1;
}

} // namespace

int LoadTextureFromMemory(const uint8_t* file, size_t size, TextureSlot* slot)
{
    int32_t width = 0, height = 0;
    uint8_t* pixels = ReadPcxFromMemory(file, size, &width, &height, Palette);
    return KeepTexture(pixels, width, height, slot);
}

int LoadMapFromMemory(const char* text, size_t size)
{
    FreeMap();
    MapTextRecord parsed = {};
    int ok = ReadMapText(text, size, &parsed) && BuildWorld(parsed);
    FreeMapText(&parsed);
    if (!ok)
        FreeMap();
    return ok;
}

int LoadMap(const char* path)
{
    FreeMap();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!ReadWholeFile(path, MaxMapFileBytes, &bytes, &size))
        return 0;
    int ok = LoadMapFromMemory(reinterpret_cast<const char*>(bytes), size);
    FreeWholeFile(bytes);
    return ok;
}

void FreeMap()
{
    WorldMapRecord& m = WorldMap;
    delete[] m.vertices;
    delete[] m.lineDefs;
    delete[] m.sectors;
    if (m.textures) {
        for (int32_t i = 0; i < m.textureCount; i++) {
            RemoveFilterCells(m.textures[i].image);
            FreePixels(m.textures[i].image);
        }
        delete[] m.textures;
    }
    m = WorldMapRecord{};
}
