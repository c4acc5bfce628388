// Writes the seed corpora of the fuzz targets from the demo data folder: the demo map whole
// and without its comments, the status bar, every texture whole and cut down, the font
// whole and short, and a few renderer worlds (one room, a grid of portals, a room of 64
// linedefs, a pushed corner).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/pcx.h"

namespace
{

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A width x height corner of an image, written as a PCX through the engine's writer.
void WriteCrop(const std::string& path, const uint8_t* pixels, int width, int cropW, int cropH,
               const uint8_t* palette)
{
    WritePcx(path.c_str(), pixels, width, 0, 0, cropW, cropH, palette);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEMO_DATA_DIR CORPUS_DIR\n", argv[0]);
        return 1;
    }
    const std::string data = argv[1];
    const std::string out = argv[2];
    for (const char* sub : {"map", "pcx", "font", "render", "demo"})
        if (std::system(("mkdir -p '" + out + "/" + sub + "'").c_str()) != 0)
            return 1;

    std::vector<uint8_t> map = ReadAll(data + "/map.map");
    if (map.empty()) {
        std::fprintf(stderr, "no demo map in %s\n", data.c_str());
        return 1;
    }
    WriteAll(out + "/map/demo.map", map);
    std::vector<uint8_t> bare;
    for (size_t i = 0; i < map.size();) {
        size_t end = i;
        while (end < map.size() && map[end] != '\n')
            end++;
        if (!(end - i >= 2 && map[i] == '/' && map[i + 1] == '/'))
            bare.insert(bare.end(), map.begin() + static_cast<long>(i),
                        map.begin() + static_cast<long>(end < map.size() ? end + 1 : end));
        i = end + 1;
    }
    WriteAll(out + "/map/demo-bare.map", bare);
    const char* room =
        "max_vertices 4\nmax_linedefs 4\nmax_sectors 1\nmax_textures 1\nscale_factor 1\n"
        "player_pos 50 50 90\nvertex 0 0 0\nvertex 1 0 100\nvertex 2 100 100\nvertex 3 100 0\n"
        "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 3 -1 0\nlinedef 3 3 0 -1 0\n"
        "sector 0 0 3 0 128 0 0\ntexture 0 1\n";
    WriteAll(out + "/map/room.map", std::vector<uint8_t>(room, room + std::strlen(room)));

    std::vector<uint8_t> bar = ReadAll(data + "/stbar.pcx");
    WriteAll(out + "/pcx/stbar.pcx", bar);
    for (int n = 1; n <= 64; n++) {
        std::string name = data + "/" + std::to_string(n) + ".pcx";
        std::vector<uint8_t> file = ReadAll(name);
        if (file.empty())
            continue;
        if (file.size() <= 32768)
            WriteAll(out + "/pcx/tex" + std::to_string(n) + ".pcx", file);
        int32_t w = 0, h = 0;
        uint8_t palette[768];
        uint8_t* pixels = ReadPcx(name.c_str(), &w, &h, palette);
        if (!pixels)
            continue;
        WriteCrop(out + "/pcx/tex" + std::to_string(n) + "-small.pcx", pixels, w, 24, 9, palette);
        if (n == 1)
            WriteCrop(out + "/pcx/tex1-odd.pcx", pixels, w, 13, 5, palette);
        FreePixels(pixels);
    }

    std::vector<uint8_t> font = ReadAll(data + "/8x8rus.fnt");
    WriteAll(out + "/font/demo.fnt", font);
    WriteAll(out + "/font/short.fnt", std::vector<uint8_t>(font.begin(), font.begin() + 100));

    // Renderer worlds, byte by byte as the target reads them: columns - 1, rows - 1, column
    // widths, then per column line a start and the row heights, then the corner push.
    WriteAll(out + "/render/one-room", {0, 0, 40, 10, 40, 1, 0, 0, 120, 1, 2, 3, 0, 0});
    std::vector<uint8_t> grid = {3, 3, 30, 60, 20, 40};
    for (int i = 0; i < 5 * 5; i++)
        grid.push_back(static_cast<uint8_t>(20 + (i * 7) % 50));
    grid.push_back(1); // no push
    for (int i = 0; i < 16 * 6; i++)
        grid.push_back(static_cast<uint8_t>((i * 13) % 251 + 1));
    for (int i = 0; i < 32; i++)
        grid.push_back(1); // portals everywhere
    WriteAll(out + "/render/grid", grid);
    WriteAll(out + "/render/wide-room",
             {0, 0, 200, 0, 200, 1, 0, 0, 100, 1, 2, 3, 59, 59, 5, 40, 90, 0, 30});
    std::vector<uint8_t> pushed = grid;
    pushed[5 + 25 + 1] = 0; // push a corner
    WriteAll(out + "/render/pushed", pushed);
    // Slices of the demo map as raw bytes: arbitrary worlds.
    for (size_t k = 0; k < 4 && (k + 1) * 256 <= map.size(); k++)
        WriteAll(out + "/render/demo-slice" + std::to_string(k),
                 std::vector<uint8_t>(map.begin() + static_cast<long>(k * 256),
                                      map.begin() + static_cast<long>((k + 1) * 256)));
    // The tour's demo whole (when the build made it), cut short, and a small one by hand.
    std::vector<uint8_t> tour = ReadAll(data + "/tour.demo");
    if (!tour.empty()) {
        WriteAll(out + "/demo/tour.demo", tour);
        WriteAll(
            out + "/demo/tour-cut.demo",
            std::vector<uint8_t>(tour.begin(), tour.begin() + static_cast<long>(tour.size() / 2)));
    }
    const char* small =
        "vorn-demo 1\nmap map.map 0123456789abcdef\nfont 8x8rus.fnt fedcba9876543210\n"
        "texture 1.pcx 00000000000000ff\n"
        "start mode 0 filter 0 subdiv 16 retrace 0 mouse 1 sensitivity 100 invert 0\n"
        "frame 3 forward turn_left mouse 4 -2\nframe 1 mode\nwait 5 mode\nwait 1 -\n"
        "frame 2 - # done\nend 6\n";
    WriteAll(out + "/demo/small.demo", std::vector<uint8_t>(small, small + std::strlen(small)));
    std::printf("seed corpora written to %s\n", out.c_str());
    return 0;
}
