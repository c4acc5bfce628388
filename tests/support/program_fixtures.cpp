// Builds the whole-program test data folder in code; nothing binary is committed.
#include "support/program_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

void WriteTextFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void WriteSimplePcx(const std::string& path, int width, int height, const uint8_t* pixels)
{
    std::vector<uint8_t> bytes(128, 0);
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = 1;
    bytes[3] = 8;
    bytes[8] = static_cast<uint8_t>((width - 1) & 0xFF);
    bytes[9] = static_cast<uint8_t>((width - 1) >> 8);
    bytes[10] = static_cast<uint8_t>((height - 1) & 0xFF);
    bytes[11] = static_cast<uint8_t>((height - 1) >> 8);
    bytes[65] = 1;
    bytes[66] = static_cast<uint8_t>(width & 0xFF);
    bytes[67] = static_cast<uint8_t>(width >> 8);
    bytes[68] = 1;
    for (int i = 0; i < width * height; i++) {
        bytes.push_back(193);
        bytes.push_back(pixels[i]);
    }
    bytes.push_back(12);
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            bytes.push_back(static_cast<uint8_t>(i));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string TwoRoomMap(float startX, float startY, int yaw)
{
    char start[96];
    std::snprintf(start, sizeof start, "player_pos %g %g %d\n", startX, startY, yaw);
    return std::string("// two rooms side by side, joined along x = 256\n"
                       "max_vertices 6\nmax_linedefs 8\nmax_sectors 2\nmax_textures 1\n"
                       "scale_factor 1\n") +
           start +
           "vertex 0 0 0\nvertex 1 0 256\nvertex 2 256 256\nvertex 3 256 0\n"
           "vertex 4 512 256\nvertex 5 512 0\n"
           "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 3 4 0\nlinedef 3 3 0 -1 0\n"
           "linedef 4 3 2 2 0\nlinedef 5 2 4 -1 0\nlinedef 6 4 5 -1 0\nlinedef 7 5 3 -1 0\n"
           "sector 0 0 3 0 128 0 0\nsector 1 4 7 16 160 0 0\n"
           "texture 0 1\n";
}

ProgramData MakeProgramData()
{
    ProgramData data;
    char pattern[] = "/tmp/vorn-program-XXXXXX";
    data.dir = mkdtemp(pattern);

    WriteTextFile(data.dir + "/map.map", TwoRoomMap(128, 128, 0));

    // Texels in colours 16..255, codes 0 with the edge rules of the filtered mapper.
    std::vector<uint8_t> texture(256 * 128);
    for (int r = 0; r < 128; r++)
        for (int c = 0; c < 128; c++) {
            texture[r * 256 + c] =
                static_cast<uint8_t>(16 + ((c / 8 + r / 8) % 2) * 100 + (c + r) % 32);
            uint8_t code = 0;
            if (c == 127)
                code = 254;
            if (r == 127)
                code = 253;
            if (c == 127 && r == 127)
                code = 255;
            texture[r * 256 + 128 + c] = code;
        }
    WriteSimplePcx(data.dir + "/1.pcx", 256, 128, texture.data());

    std::vector<uint8_t> bar(320 * 34);
    for (int y = 0; y < 34; y++)
        for (int x = 0; x < 320; x++)
            bar[y * 320 + x] = static_cast<uint8_t>(16 + (x + y) % 200);
    WriteSimplePcx(data.dir + "/stbar.pcx", 320, 34, bar.data());

    // Every glyph different, so two texts never draw the same pixels.
    data.font.resize(2048);
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 8; r++)
            data.font[c * 8 + r] =
                static_cast<uint8_t>((c * 37 + r * 73 + 1) | (r == 0 ? 0x80 : 0));
    FILE* f = std::fopen((data.dir + "/8x8rus.fnt").c_str(), "wb");
    std::fwrite(data.font.data(), 1, data.font.size(), f);
    std::fclose(f);
    return data;
}

void RemoveProgramData(const ProgramData& data)
{
    std::error_code ignored;
    std::filesystem::remove_all(data.dir, ignored);
}
