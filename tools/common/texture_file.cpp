// PCX output for the asset tools. Kept apart from the engine's screenshot writer because the
// tools write packed images of any stride and carry an 8-bit palette, with no Viewport.
#include "texture_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "neighbour_codes.h"
#include "tool_palette.h"

namespace
{

constexpr int HeaderBytes = 128;
constexpr int MaxRun = 63;      // six bits of run length in a count byte
constexpr int CountFlag = 0xC0; // a byte with both top bits set is a count
constexpr uint8_t PaletteMarker = 12;

void PutInt16(uint8_t* at, int value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

int WriteIndexedPcx(const char* path, const uint8_t* pixels, int width, int height, int stride,
                    const uint8_t* palette)
{
    if (width < 1 || height < 1 || width > 32767 || height > 32767)
        return 0;
    int bytesPerLine = width + (width & 1);
    uint8_t header[HeaderBytes];
    std::memset(header, 0, sizeof header);
    header[0] = 10; // ZSoft
    header[1] = 5;  // version with a 256-colour palette
    header[2] = 1;  // run-length encoded
    header[3] = 8;  // bits per pixel
    PutInt16(header + 8, width - 1);
    PutInt16(header + 10, height - 1);
    header[65] = 1; // one plane
    PutInt16(header + 66, bytesPerLine);
    PutInt16(header + 68, 1); // colour palette

    // Worst case two bytes per pixel (every value of 192 or more behind its own count).
    uint8_t* encoded = new (std::nothrow) uint8_t[2 * static_cast<size_t>(bytesPerLine)];
    if (!encoded)
        return 0;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        delete[] encoded;
        return 0;
    }
    int ok = std::fwrite(header, 1, HeaderBytes, file) == HeaderBytes;
    for (int row = 0; ok && row < height; row++) {
        const uint8_t* line = pixels + static_cast<long>(row) * stride;
        size_t length = 0;
        int col = 0;
        while (col < bytesPerLine) {
            // The padding byte of an odd row is written as a 0 pixel.
            uint8_t value = col < width ? line[col] : 0;
            int run = 1;
            while (col + run < width && run < MaxRun && line[col + run] == value)
                run++;
            if (run > 1 || value >= CountFlag)
                encoded[length++] = static_cast<uint8_t>(CountFlag + run);
            encoded[length++] = value;
            col += run;
        }
        ok = std::fwrite(encoded, 1, length, file) == length;
    }
    delete[] encoded;
    uint8_t marker = PaletteMarker;
    if (ok)
        ok = std::fwrite(&marker, 1, 1, file) == 1;
    if (ok)
        ok = std::fwrite(palette, 1, PaletteColours * 3, file) == PaletteColours * 3;
    if (std::fclose(file) != 0)
        ok = 0;
    return ok;
}

int WriteTextureFile(const char* path, uint8_t* block)
{
    DeriveNeighbourCodes(block, ToolPalette);
    return WriteIndexedPcx(path, block, TextureFileWidth, TextureSide, TextureFileWidth,
                           ToolPalette);
}
