// Map loader fuzz target: any text of up to 16 KB, taken from memory as the map beside
// sixteen valid texture files. A load either fails and leaves nothing behind, or yields a
// world whose every index lies inside its arrays and whose start sector search stays inside
// them too; the shared text reader refuses only with a line of the text and a message.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "render/camera.h"
#include "world/map.h"
#include "world/map_text.h"
#include "world/movement.h"

namespace
{

constexpr size_t MaxMapBytes = 16384;

void CheckLoadedWorld()
{
    const WorldMapRecord& m = WorldMap;
    FUZZ_CHECK(m.vertexCount >= 1 && m.lineDefCount >= 1 && m.sectorCount >= 1 &&
               m.textureCount >= 1);
    for (int i = 0; i < m.lineDefCount; i++) {
        const LineDef& l = m.lineDefs[i];
        FUZZ_CHECK(l.startVertex >= 0 && l.startVertex < m.vertexCount);
        FUZZ_CHECK(l.endVertex >= 0 && l.endVertex < m.vertexCount);
        FUZZ_CHECK(l.texture >= 0 && l.texture < m.textureCount);
        FUZZ_CHECK(l.sector >= 0 && l.sector < m.sectorCount);
        FUZZ_CHECK(IsPortal(l) == (l.partner != -1 ? 1 : 0));
        if (IsPortal(l)) {
            FUZZ_CHECK(l.partner >= 0 && l.partner < m.lineDefCount);
            FUZZ_CHECK(l.partnerSector == m.lineDefs[l.partner].sector);
        } else {
            FUZZ_CHECK(l.partnerSector == -1);
        }
    }
    for (int s = 0; s < m.sectorCount; s++) {
        const Sector& sec = m.sectors[s];
        FUZZ_CHECK(sec.firstLine >= 0 && sec.firstLine <= sec.lastLine &&
                   sec.lastLine < m.lineDefCount);
        FUZZ_CHECK(sec.lastLine - sec.firstLine + 1 <= MaxSectorLines);
        FUZZ_CHECK(sec.floorTexture >= 0 && sec.floorTexture < m.textureCount);
        FUZZ_CHECK(sec.ceilingTexture >= 0 && sec.ceilingTexture < m.textureCount);
    }
    for (int t = 0; t < m.textureCount; t++)
        FUZZ_CHECK(m.textures[t].image != nullptr);
    FUZZ_CHECK(ViewState.yaw >= 0 && ViewState.yaw < 360);
    int s = LocateSector(ViewState.x, ViewState.y);
    FUZZ_CHECK(s >= -1 && s < m.sectorCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = FuzzEnterDataFolder();
    (void)ready;
    if (size > MaxMapBytes)
        return -1; // not kept in the corpus
    const char* text = reinterpret_cast<const char*>(data);
    int loaded = LoadMapFromMemory(text, size);
    if (loaded)
        CheckLoadedWorld();
    else
        FUZZ_CHECK(WorldMap.vertexCount == 0 && WorldMap.textures == nullptr &&
                   WorldMap.vertices == nullptr && WorldMap.lineDefs == nullptr &&
                   WorldMap.sectors == nullptr);
    FreeMap();

    // The loader refuses more than the reader only for its textures; a refused text is
    // refused on one of its own lines, with a reason.
    MapTextRecord map = {};
    int read = ReadMapText(text, size, &map);
    FUZZ_CHECK(read || !loaded);
    if (read) {
        FUZZ_CHECK(map.faultLine == 0 && map.vertices && map.lineDefs && map.sectors &&
                   map.textures);
    } else {
        int32_t lines = 1;
        for (size_t i = 0; i < size; i++)
            lines += data[i] == '\n';
        FUZZ_CHECK(map.faultLine >= 1 && map.faultLine <= lines && map.fault[0] != '\0');
        FUZZ_CHECK(map.vertices == nullptr && map.lineDefs == nullptr && map.sectors == nullptr &&
                   map.textures == nullptr && map.vertexCount == 0);
    }
    FreeMapText(&map);
    return 0;
}
