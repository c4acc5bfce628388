// Renderer fuzz target: the bytes describe a small world, a grid of up to 4 x 4 trapezoid
// rooms with vertical sides (portals or walls between them, outer sides split into up to
// 60 collinear linedefs, heights and textures free, one corner perhaps pushed out of
// place), which goes through the map loader and is drawn from up to three viewpoints in
// every mode, with the subdivision, mapper and span paths the bytes pick. After every draw the
// portal path is back at its root and nothing below the view was written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "fuzz_support.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "shell/driver.h"
#include "world/map.h"
#include "world/movement.h"

namespace
{

constexpr size_t MaxWorldBytes = 512;
constexpr uint8_t BelowViewMark = 0xA5;

struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    int Next() { return at < size ? data[at++] : 0; }
};

struct Line {
    int start, end, texture;
    int partner;
};

int Setup()
{
    FuzzEnterDataFolder();
    UseHeadlessBackend();
    InstallModeSwitchHook();
    BuildTrigTables();
    FillJitterTable();
    Screen = new uint8_t[ScreenBytes];
    AllocBoundaryLevels();
    return 1;
}

// Writes the map text of the world the bytes describe.
std::string BuildWorldText(ByteReader& in)
{
    const int cols = 1 + in.Next() % 4;
    const int rows = 1 + in.Next() % 4;
    std::vector<int> xs(cols + 1);
    xs[0] = 0;
    for (int i = 1; i <= cols; i++)
        xs[i] = xs[i - 1] + 16 + in.Next() * 4;
    // Vertex (i, j): column line i, row line j.
    std::vector<std::pair<int, int>> vertices;
    for (int i = 0; i <= cols; i++) {
        int y = -2 * in.Next();
        for (int j = 0; j <= rows; j++) {
            vertices.push_back({xs[i], y});
            y += 16 + in.Next() * 4;
        }
    }
    auto V = [&](int i, int j) { return i * (rows + 1) + j; };
    // One corner pushed anywhere nearby: the room is no longer convex, or no longer closed
    // the way its neighbours see it.
    if (in.Next() % 8 == 0) {
        size_t k = static_cast<size_t>(in.Next()) % vertices.size();
        vertices[k].first += static_cast<int8_t>(in.Next()) * 8;
        vertices[k].second += static_cast<int8_t>(in.Next()) * 8;
    }

    std::vector<Line> lines;
    struct Room {
        int first, last, floor, ceiling, floorTexture, ceilingTexture;
        int top, bottom, left, right; // linedefs on the shared sides, -1 when split
    };
    std::vector<Room> rooms(static_cast<size_t>(cols * rows));
    auto CollinearSplit = [&](int from, int to, int pieces, int texture) {
        // Points on a vertical side at whole coordinates: exactly collinear.
        int x = vertices[from].first, y0 = vertices[from].second, y1 = vertices[to].second;
        int previous = from;
        for (int p = 1; p < pieces; p++) {
            int y = y0 + static_cast<int>((static_cast<long long>(y1 - y0) * p) / pieces);
            vertices.push_back({x, y});
            int v = static_cast<int>(vertices.size()) - 1;
            lines.push_back({previous, v, texture, -1});
            previous = v;
        }
        lines.push_back({previous, to, texture, -1});
    };
    for (int i = 0; i < cols; i++)
        for (int j = 0; j < rows; j++) {
            Room& r = rooms[static_cast<size_t>(i * rows + j)];
            r.floor = static_cast<int8_t>(in.Next());
            r.ceiling = r.floor + (in.Next() % 16 == 0 ? -static_cast<int>(in.Next() % 40)
                                                       : 8 + in.Next() * 2);
            r.floorTexture = in.Next() % 4;
            r.ceilingTexture = in.Next() % 4;
            int wall = in.Next() % 4;
            int budget = 60;
            r.first = static_cast<int>(lines.size());
            // Clockwise with y up: left side upwards, top, right side downwards, bottom.
            int leftPieces = i == 0 ? 1 + in.Next() % (budget + 1) : 1;
            budget -= leftPieces - 1;
            int rightPieces = i == cols - 1 ? 1 + in.Next() % (budget + 1) : 1;
            r.left = leftPieces == 1 ? static_cast<int>(lines.size()) : -1;
            CollinearSplit(V(i, j), V(i, j + 1), leftPieces, wall);
            r.top = static_cast<int>(lines.size());
            lines.push_back({V(i, j + 1), V(i + 1, j + 1), wall, -1});
            r.right = rightPieces == 1 ? static_cast<int>(lines.size()) : -1;
            CollinearSplit(V(i + 1, j + 1), V(i + 1, j), rightPieces, wall);
            r.bottom = static_cast<int>(lines.size());
            lines.push_back({V(i + 1, j), V(i, j), wall, -1});
            r.last = static_cast<int>(lines.size()) - 1;
        }
    // Shared sides become portals, mostly.
    for (int i = 0; i < cols; i++)
        for (int j = 0; j < rows; j++) {
            const Room& r = rooms[static_cast<size_t>(i * rows + j)];
            if (j + 1 < rows && in.Next() % 4 != 0) {
                const Room& above = rooms[static_cast<size_t>(i * rows + j + 1)];
                lines[static_cast<size_t>(r.top)].partner = above.bottom;
                lines[static_cast<size_t>(above.bottom)].partner = r.top;
            }
            if (i + 1 < cols && in.Next() % 4 != 0) {
                const Room& east = rooms[static_cast<size_t>((i + 1) * rows + j)];
                lines[static_cast<size_t>(r.right)].partner = east.left;
                lines[static_cast<size_t>(east.left)].partner = r.right;
            }
        }

    std::string t;
    t += "max_vertices " + std::to_string(vertices.size()) + "\n";
    t += "max_linedefs " + std::to_string(lines.size()) + "\n";
    t += "max_sectors " + std::to_string(rooms.size()) + "\n";
    t += "max_textures 4\nscale_factor 1\nplayer_pos 1 1 0\n";
    for (size_t k = 0; k < vertices.size(); k++)
        t += "vertex " + std::to_string(k) + " " + std::to_string(vertices[k].first) + " " +
             std::to_string(vertices[k].second) + "\n";
    for (size_t k = 0; k < lines.size(); k++)
        t += "linedef " + std::to_string(k) + " " + std::to_string(lines[k].start) + " " +
             std::to_string(lines[k].end) + " " + std::to_string(lines[k].partner) + " " +
             std::to_string(lines[k].texture) + "\n";
    for (size_t k = 0; k < rooms.size(); k++)
        t += "sector " + std::to_string(k) + " " + std::to_string(rooms[k].first) + " " +
             std::to_string(rooms[k].last) + " " + std::to_string(rooms[k].floor) + " " +
             std::to_string(rooms[k].ceiling) + " " + std::to_string(rooms[k].floorTexture) + " " +
             std::to_string(rooms[k].ceilingTexture) + "\n";
    for (int k = 0; k < 4; k++)
        t += "texture " + std::to_string(k) + " " + std::to_string(k) + "\n";
    return t;
}

// Every mode, at the subdivision, mapper and span paths (AVX2, baseline or reference) the
// bytes choose: over a run every setting meets every mode, while one input stays fast
// enough to fuzz.
void DrawEveryMode(int settings)
{
    const int paths = settings / 6;
    SetUseReferencePaths(paths == 2);
    SetSpanUseAvx2(paths == 0);
    for (int mode = 0; mode < 3; mode++) {
        SetViewportMode(mode);
        const size_t view = static_cast<size_t>(Viewport.width) * Viewport.viewHeight;
        SubDiv = (settings + mode) % 3;
        Filtering = (settings / 3 + mode) & 1;
        std::memset(Screen + view, BelowViewMark, ScreenBytes - view);
        DrawSector(ViewState.sector);
        FUZZ_CHECK(SectorStack.depth == 1 && SectorStack.entries[0] == -1);
        for (size_t i = view; i < static_cast<size_t>(ScreenBytes); i++)
            FUZZ_CHECK(Screen[i] == BelowViewMark);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = Setup();
    (void)ready;
    if (size > MaxWorldBytes)
        return -1;
    ByteReader in{data, size, 0};
    std::string text = BuildWorldText(in);
    if (!LoadMapFromMemory(text.data(), text.size()))
        return 0;
    for (int view = 0; view < 3; view++) {
        // A point inside the chosen room's vertex hull, so most viewpoints find a sector.
        const Sector& room = WorldMap.sectors[in.Next() % WorldMap.sectorCount];
        double x = 0, y = 0, total = 0;
        for (int l = room.firstLine; l <= room.lastLine; l++) {
            double w = 1 + in.Next();
            const Vertex& v = WorldMap.vertices[WorldMap.lineDefs[l].startVertex];
            x += w * v.x;
            y += w * v.y;
            total += w;
        }
        int yaw = (in.Next() * 256 + in.Next()) % 360;
        int pitch = in.Next() % 182;
        if (!PlaceViewer(static_cast<float>(x / total), static_cast<float>(y / total), yaw,
                         pitch <= 90 ? pitch : 270 + (pitch - 91) % 90))
            continue;
        DrawEveryMode(in.Next() % 18);
    }
    FreeMap();
    return 0;
}
