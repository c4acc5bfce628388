// Map folders, texture files, map texts and in-memory worlds for the world tests.
#include "support/world_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "render/camera.h"
#include "support/pcx_fixtures.h"

// Provides the surroundings a world test needs: a folder to work in, files to load and a filled
// WorldMap. The file writers take paths relative to the current directory, so EnterMapFolder comes
// before them and LeaveMapFolder ends the test. Worlds without files go from BuildWorld's short
// lists through a GenWorld into FillWorldMap, which fills the same global WorldMap that
// DescribeWorld turns into text. As that record is shared, only one world exists at a time.
MapFolder EnterMapFolder()
{
    MapFolder folder;
    folder.previous = std::filesystem::current_path().string();
    folder.dir = MakeTempFolder("vorn-world");
    // On failure dir stays empty and the current directory is unchanged; the test is marked failed
    // but runs on.
    if (folder.dir.empty()) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return folder;
    }
    std::filesystem::current_path(folder.dir);
    return folder;
}

void LeaveMapFolder(const MapFolder& folder)
{
    // Stepping out comes first, so that the process is not left in a deleted directory where
    // relative paths no longer work.
    std::filesystem::current_path(folder.previous);
    RemoveTempFolder(folder.dir);
}

uint8_t TexturePixel(int x, int y)
{
    // The last term adds 101 from row 128 on: (0, 128) gives 384 + 101 = 485, kept as 229 in the
    // low byte, while (0, 0) gives 0.
    return static_cast<uint8_t>((x * 7 + y * 3 + (y >> 7) * 101) & 0xFF);
}

int WriteTexture(int number, int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels[static_cast<size_t>(y) * width + x] = TexturePixel(x, y);
    // PCX rows take an even number of bytes, so an odd width is padded by one: 5 becomes 6, 64
    // stays 64.
    std::vector<uint8_t> bytes =
        MakePcxBytes(width, height, pixels.data(), nullptr, width + (width & 1));
    return WriteFileBytes(std::to_string(number) + ".pcx", bytes);
}

void WriteMapText(const std::string& path, const std::string& text)
{
    // A failed ASSERT leaves only this function; the calling test continues.
    ASSERT_EQ(WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end())), 1) << path;
}

std::string SquareMapText()
{
    return "max_vertices 4\n"
           "max_linedefs 4\n"
           "max_sectors 1\n"
           "max_textures 1\n"
           "scale_factor 1\n"
           "player_pos 50 50 90\n"
           "vertex 0 0 0\n"
           "vertex 1 0 100\n"
           "vertex 2 100 100\n"
           "vertex 3 100 0\n"
           "linedef 0 0 1 -1 0\n"
           "linedef 1 1 2 -1 0\n"
           "linedef 2 2 3 -1 0\n"
           "linedef 3 3 0 -1 0\n"
           "sector 0 0 3 0 128 0 0\n"
           "texture 0 1\n";
}

std::string PolygonMapText(int n)
{
    GenWorld world;
    GenAddRoom(world, GenRegularPolygon(n, 1000, 0, GenRoundNearest), {0, 128, 0, 0, 0});
    world.textureFiles = {1};
    return GenMapText(world);
}

std::string ReplaceOnce(const std::string& text, const std::string& from, const std::string& to)
{
    // Only the first match counts, so from must be long enough to be unique: a bare "1" in
    // SquareMapText would hit the max_sectors line.
    size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "fixture text lacks \"" << from << "\"";
        return text;
    }
    return text.substr(0, at) + to + text.substr(at + from.size());
}

std::string DescribeWorld()
{
    const WorldMapRecord& m = WorldMap;
    char buffer[200];
    std::string s;
    // Nine significant digits tell any two different floats apart, so equal text means equal
    // values.
    std::snprintf(buffer, sizeof buffer, "counts %d %d %d %d start %.9g %.9g %d\n", m.vertexCount,
                  m.lineDefCount, m.sectorCount, m.textureCount, ViewState.x, ViewState.y,
                  ViewState.yaw);
    s += buffer;
    // A null array adds no lines here, whatever its count says; the loops below do the same.
    for (int i = 0; m.vertices && i < m.vertexCount; i++) {
        std::snprintf(buffer, sizeof buffer, "v %d %d\n", m.vertices[i].x, m.vertices[i].y);
        s += buffer;
    }
    for (int i = 0; m.lineDefs && i < m.lineDefCount; i++) {
        const LineDef& l = m.lineDefs[i];
        std::snprintf(buffer, sizeof buffer, "l %d %d %d %d %d %d %d %.9g\n", l.flags,
                      l.startVertex, l.endVertex, l.sector, l.texture, l.partner, l.partnerSector,
                      l.length);
        s += buffer;
    }
    for (int i = 0; m.sectors && i < m.sectorCount; i++) {
        const Sector& c = m.sectors[i];
        std::snprintf(buffer, sizeof buffer, "s %d %d %d %d %d %d\n", c.firstLine, c.lastLine,
                      c.floorHeight, c.ceilingHeight, c.floorTexture, c.ceilingTexture);
        s += buffer;
    }
    for (int i = 0; m.textures && i < m.textureCount; i++) {
        const TextureSlot& t = m.textures[i];
        // An order-sensitive checksum that wraps as unsigned: bytes 1, 2 give 33 but 2, 1 give 63.
        // A slot without an image gives 0.
        unsigned sum = 0;
        // Reads 256 * 129 = 33024 bytes whatever width and height say, so each image must be at
        // least that large.
        for (int b = 0; t.image && b < 256 * 129; b++)
            sum = sum * 31 + t.image[b];
        std::snprintf(buffer, sizeof buffer, "t %d %d %u\n", t.width, t.height, sum);
        s += buffer;
    }
    return s;
}

int FillWorldMap(const GenWorld& world)
{
    WorldMapRecord& m = WorldMap;
    m.vertexCount = static_cast<int32_t>(world.vertices.size());
    m.lineDefCount = static_cast<int32_t>(world.lines.size());
    m.sectorCount = static_cast<int32_t>(world.sectors.size());
    // An empty world still gets its arrays, as a loaded map always has them.
    m.vertices = new (std::nothrow) Vertex[m.vertexCount ? m.vertexCount : 1];
    m.lineDefs = new (std::nothrow) LineDef[m.lineDefCount ? m.lineDefCount : 1];
    m.sectors = new (std::nothrow) Sector[m.sectorCount ? m.sectorCount : 1];
    if (!m.vertices || !m.lineDefs || !m.sectors)
        return 0;
    for (int i = 0; i < m.vertexCount; i++)
        m.vertices[i] = Vertex{world.vertices[i].x, world.vertices[i].y};
    for (int i = 0; i < m.lineDefCount; i++) {
        const GenLine& g = world.lines[i];
        LineDef& l = m.lineDefs[i];
        l = LineDef{};
        l.startVertex = static_cast<int16_t>(g.start);
        l.endVertex = static_cast<int16_t>(g.end);
        l.texture = static_cast<int16_t>(g.texture);
        l.partner = static_cast<int16_t>(g.partner);
        l.flags = g.partner != -1 ? LinePortalFlag : 0;
        // Widened before subtracting, because vertices at the two int32 limits differ by
        // 4294967295, which would overflow an int.
        double dx = static_cast<double>(m.vertices[g.end].x) - m.vertices[g.start].x;
        double dy = static_cast<double>(m.vertices[g.end].y) - m.vertices[g.start].y;
        l.length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        // Stays -1 for a line that no sector's range covers.
        l.sector = -1;
    }
    for (int s = 0; s < m.sectorCount; s++) {
        const GenSector& g = world.sectors[s];
        m.sectors[s] =
            Sector{static_cast<int16_t>(g.firstLine),    static_cast<int16_t>(g.lastLine),
                   static_cast<int16_t>(g.floor),        static_cast<int16_t>(g.ceiling),
                   static_cast<int16_t>(g.floorTexture), static_cast<int16_t>(g.ceilingTexture)};
        // lastLine is included; where ranges overlap, the later sector wins.
        for (int l = g.firstLine; l <= g.lastLine; l++)
            m.lineDefs[l].sector = static_cast<int16_t>(s);
    }
    for (int i = 0; i < m.lineDefCount; i++) {
        LineDef& l = m.lineDefs[i];
        l.partnerSector = IsPortal(l) ? m.lineDefs[l.partner].sector : int16_t(-1);
    }
    return 1;
}

void BuildWorld(const std::vector<Vertex>& vertices, const std::vector<TestLine>& lines,
                const std::vector<TestSector>& sectors)
{
    // The previous world is released first, because FillWorldMap overwrites the array pointers
    // without freeing them.
    FreeMap();
    GenWorld world;
    for (const Vertex& v : vertices)
        world.vertices.push_back({v.x, v.y});
    for (const TestLine& l : lines)
        world.lines.push_back({l.start, l.end, l.partner, 0});
    for (const TestSector& s : sectors)
        world.sectors.push_back({s.first, s.last, s.floor, s.floor + 200, 0, 0});
    ASSERT_EQ(FillWorldMap(world), 1);
}

void BuildTwoRoomWorld()
{
    BuildWorld({{0, 0}, {0, 200}, {200, 200}, {200, 0}, {200, 400}, {400, 400}, {400, 0}},
               {{0, 1, -1},
                {1, 2, -1},
                {2, 3, 4},
                {3, 0, -1},
                {3, 2, 2},
                {2, 4, -1},
                {4, 5, -1},
                {5, 6, -1},
                {6, 3, -1}},
               {{0, 3, 0}, {4, 8, 100}});
}
