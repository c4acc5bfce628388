// PCX output for the asset tools, through the engine's own writer: the tools' palette is
// kept at 8 bits, every value a multiple of 4, and goes to the writer at the 6 bits it takes.
#include "texture_file.h"

#include "neighbour_codes.h"
#include "resources/pcx.h"
#include "tool_palette.h"

int WriteIndexedPcx(const char* path, const uint8_t* pixels, int width, int height, int stride,
                    const uint8_t* palette)
{
    uint8_t sixBit[PaletteColours * 3];
    for (int i = 0; i < PaletteColours * 3; i++) {
        // The writer stores four times its 6-bit value; anything else would not survive.
        if (palette[i] % 4 != 0)
            return 0;
        sixBit[i] = static_cast<uint8_t>(palette[i] >> 2);
    }
    return WritePcx(path, pixels, stride, 0, 0, width, height, sixBit);
}

int WriteTextureFile(const char* path, uint8_t* block)
{
    DeriveNeighbourCodes(block, ToolPalette);
    return WriteIndexedPcx(path, block, TextureFileWidth, TextureSide, TextureFileWidth,
                           ToolPalette);
}
