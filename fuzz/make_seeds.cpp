// Writes the seed corpora of the fuzz targets from the demo data folder: the demo map whole
// and without its comments, the status bar, every texture whole and cut down, the font
// whole and short, and a few renderer worlds (one room, a grid of portals, a room of 64
// linedefs, a pushed corner), and whole-program runs: the demo map walked with every key,
// generated grids, overlapping squares and duplicated or one-way portals, a texture given as
// a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "resources/pcx.h"
#include "worldgen.h"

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

// A whole-program input, byte by byte as fuzz_program reads it.
struct ProgramInput {
    std::vector<uint8_t> bytes;
    void Add(std::initializer_list<int> values)
    {
        for (int v : values)
            bytes.push_back(static_cast<uint8_t>(v));
    }
    void Add16(size_t v) { Add({static_cast<int>(v & 255), static_cast<int>((v >> 8) & 255)}); }
    void AddBytes(const std::vector<uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
};

// Start settings: mode, filtering, subdivision, retrace, mouse look, automap; then the span
// paths, mouse inversion, refused VESA modes, a short font, a small status bar, sensitivity.
void AddStart(ProgramInput& p, int mode, int filter, int subdiv, int retrace, int mouse,
              int automap, int paths, int refuseVesa)
{
    p.Add({mode | filter << 2 | subdiv << 3 | retrace << 5 | mouse << 6 | automap << 7,
           paths | refuseVesa << 3});
}

// A grid of n x n open rooms of the given cell, floors stepping; `edits` are the hostile
// edits' bytes as the target reads them (count first).
void AddGrid(ProgramInput& p, int n, int cell, std::initializer_list<int> edits)
{
    p.Add({1, 1, n - 1, (cell - 32) / 4, 0, 0});
    for (int r = 0; r < n * n; r++)
        p.Add({r * 3, 1, 40 + r * 5, 0});
    p.Add(edits);
    // Facing south (yaw 270 - 360), into the grid from the middle room of its top row.
    p.Add({2, 1, 2, 5, 1, n * n / 2, 1, 1, 1, 1});
    p.Add16(270);
}

// A walk: forward for a while, a turn, strafing, looking up and down, the automap and its
// zoom, every mode, filtering and subdivision, a screenshot, the other span paths, Esc.
const std::initializer_list<int> WalkScript = {
    0 | 3 << 5, 2 | 2 << 5, 2,  4,  3 | 1 << 5, 3,          4,  5 | 1 << 5,  5,
    6 | 1 << 5, 6,          7,  17, 40,         250,        8,  13 | 1 << 5, 13,
    14,         8,          10, 12, 10,         11,         18, 15,          18,
    10,         19,         10, 19, 9,          0 | 2 << 5, 0,  16};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEMO_DATA_DIR CORPUS_DIR\n", argv[0]);
        return 1;
    }
    const std::string data = argv[1];
    const std::string out = argv[2];
    for (const char* sub : {"map", "pcx", "font", "render", "demo", "program"})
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

    // Whole-program runs. The demo map as text with one texture built and one given as a file.
    {
        ProgramInput p;
        AddStart(p, 0, 0, 1, 0, 1, 0, 0, 0);
        p.Add({0});
        p.Add16(map.size());
        p.AddBytes(map);
        p.Add({2, 1, 0, 3, 0});
        const std::vector<uint8_t> texture = FuzzPcxBytes(256, 128, 5);
        p.Add16(texture.size());
        p.AddBytes(texture);
        p.Add(WalkScript);
        WriteAll(out + "/program/demo-walk", p.bytes);
    }
    // Grids: open, in 640 x 480 filtered through the reference paths, and with a shared
    // edge crossed again on both sides (several portals between two rooms), a one-way
    // portal (refused) and pushed corners.
    {
        ProgramInput p;
        AddStart(p, 0, 0, 1, 0, 0, 0, 0, 0);
        AddGrid(p, 4, 96, {0});
        p.Add({0});
        p.Add(WalkScript);
        WriteAll(out + "/program/grid", p.bytes);
    }
    {
        ProgramInput p;
        AddStart(p, 2, 1, 2, 1, 0, 0, 2, 0);
        AddGrid(p, 3, 160, {0});
        p.Add({1, 1, 160, 3});
        p.Add(WalkScript);
        WriteAll(out + "/program/grid-hires-reference", p.bytes);
    }
    {
        ProgramInput p;
        AddStart(p, 1, 0, 0, 0, 0, 1, 1, 1);
        AddGrid(p, 3, 128, {2, 0, 2, 2, 3, 7, 20, 240});
        p.Add({0});
        p.Add(WalkScript);
        WriteAll(out + "/program/grid-duplicates", p.bytes);
    }
    {
        ProgramInput p;
        AddStart(p, 0, 1, 1, 0, 0, 0, 0, 0);
        AddGrid(p, 2, 128, {1, 1, 2, 9});
        p.Add({0});
        p.Add(WalkScript);
        WriteAll(out + "/program/grid-one-way", p.bytes);
    }
    // Twelve overlapping squares that all lead into each other: every frame runs into the
    // sector budget.
    {
        ProgramInput p;
        AddStart(p, 0, 0, 1, 0, 0, 0, 0, 0);
        p.Add({1, 0, 17, 10, 0, 1, 3, 0, 0, 0, 1, 1, 1, 1, 90, 0});
        p.Add({0 | 2 << 5, 2, 13, 13});
        WriteAll(out + "/program/overlapping", p.bytes);
    }
    // The worlds the generator's hostile functions make, as map text for the map reader too.
    {
        GenWorld squares = GenOverlappingSquares(5, 128, {0, 128, 0, 0, 0});
        squares.textureFiles = {1};
        const std::string text = GenMapText(squares);
        WriteAll(out + "/map/overlapping.map", std::vector<uint8_t>(text.begin(), text.end()));
        GenWorld doubled = GenGridWorld(2, 128, 0, 0, {0, 128, 0, 0, 0});
        const int partner = doubled.lines[1].partner;
        const int first = GenDuplicateEdge(doubled, 1, 2);
        GenDuplicateEdge(doubled, partner >= first ? partner + 4 : partner, 2);
        GenPairDuplicates(doubled);
        doubled.textureFiles = {1};
        doubled.startX = doubled.startY = 64;
        const std::string dtext = GenMapText(doubled);
        WriteAll(out + "/map/duplicates.map", std::vector<uint8_t>(dtext.begin(), dtext.end()));
        GenOneWayPortal(doubled, 0, 3);
        const std::string otext = GenMapText(doubled);
        WriteAll(out + "/map/one-way.map", std::vector<uint8_t>(otext.begin(), otext.end()));
    }
    std::printf("seed corpora written to %s\n", out.c_str());
    return 0;
}
