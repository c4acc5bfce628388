// Writing the images the engine loads: 8-bit run-length PCX files, and texture blocks whose
// right half carries the NeighbourCode of every texel.
#pragma once

#include <cstdint>

constexpr int TextureSide = 128;      // texels per row and per column of a texture picture
constexpr int TextureFileWidth = 256; // picture, then one code per texel
constexpr int TextureFileBytes = TextureFileWidth * TextureSide;

// Writes width x height palette indices (rows stride bytes apart) with the engine's PCX
// writer (widths up to 640; rows of odd width get one padding byte) and the 8-bit palette
// (768 bytes) appended. 1 on success, 0 when a palette value is not a multiple of 4 (the
// engine keeps 6 bits), the file cannot be created or a write falls short.
int WriteIndexedPcx(const char* path, const uint8_t* pixels, int width, int height, int stride,
                    const uint8_t* palette);

// Derives the codes of a 256 x 128 texture block whose left half holds the picture (in
// ToolPalette indices) and writes it with ToolPalette. 1 on success, 0 on failure.
int WriteTextureFile(const char* path, uint8_t* block);
