// The texture rule of the engine's loader, applied to a file by the tools: decoded by the
// engine's own reader, measured against the block layout the span mappers read.
#include "texture_check.h"

#include <cstdint>
#include <cstdio>

#include "resources/pcx.h"
#include "span/span.h"

int CheckTextureFile(const std::string& path, std::vector<std::string>* problems)
{
    const std::string name = "texture file " + path;
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        problems->push_back(name + " is missing");
        return 0;
    }
    std::fclose(probe);
    uint8_t palette[768]; // every texture carries the palette; only the image matters here
    int32_t width = 0, height = 0;
    uint8_t* image = ReadPcx(path.c_str(), &width, &height, palette);
    if (image == nullptr) {
        problems->push_back(name + " is not an 8-bit single-plane PCX image");
        return 0;
    }
    FreePixels(image);
    int ok = 1;
    if (width != TextureRowBytes) {
        problems->push_back(name + " is " + std::to_string(width) + " pixels wide; textures are " +
                            std::to_string(TextureRowBytes) + " (" +
                            std::to_string(TextureRowBytes / 2) + " texels, " +
                            std::to_string(TextureRowBytes / 2) + " filter codes)");
        ok = 0;
    }
    if (height < TextureRows) {
        problems->push_back(name + " has " + std::to_string(height) +
                            " rows; textures need at least " + std::to_string(TextureRows));
        ok = 0;
    }
    return ok;
}
