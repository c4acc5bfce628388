// PNG through stb_image_write. The RGB copy is made here, between frames (a screenshot is
// taken after the frame is drawn), so nothing is allocated while a frame is drawn.
#include "resources/png.h"

#include <cstdlib>
#include <new>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO_FILENAME_WCHAR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace
{

constexpr int32_t MaxSide = 16384;

} // namespace

int WritePngRgba(const char* path, const uint8_t* rgba, int32_t width, int32_t height)
{
    if (!rgba || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return 0;
    return stbi_write_png(path, width, height, 4, rgba, width * 4) ? 1 : 0;
}

int WritePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
             int32_t shownHeight, const uint8_t* palette)
{
    if (!pixels || !palette || width <= 0 || height <= 0 || shownHeight <= 0 || width > MaxSide ||
        height > MaxSide || shownHeight > MaxSide || stride < width)
        return 0;
    // A 6-bit component c becomes (c x 255 + 31) / 63, as the window shows it: 63 is white.
    uint8_t colours[256][3];
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            colours[i][c] = static_cast<uint8_t>(((palette[i * 3 + c] & 63) * 255 + 31) / 63);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    uint8_t* rgb = new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(shownHeight)];
    if (!rgb)
        return 0;
    for (int32_t r = 0; r < shownHeight; r++) {
        int32_t source = static_cast<int32_t>(static_cast<int64_t>(r) * height / shownHeight);
        const uint8_t* in = pixels + static_cast<int64_t>(source) * stride;
        uint8_t* out = rgb + rowBytes * static_cast<size_t>(r);
        for (int32_t x = 0; x < width; x++) {
            out[3 * x] = colours[in[x]][0];
            out[3 * x + 1] = colours[in[x]][1];
            out[3 * x + 2] = colours[in[x]][2];
        }
    }
    int ok = stbi_write_png(path, width, shownHeight, 3, rgb, static_cast<int>(rowBytes));
    delete[] rgb;
    return ok ? 1 : 0;
}
