// Turns an ordinary image into a texture file the engine loads: scaled to 128 x 128, mapped
// to the shared palette, NeighbourCodes derived, written as a 256 x 128 PCX.
#include <cstdio>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
// The decoder itself also refuses larger sides, whatever the header check above it misses.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "command_line.h"
#include "texture_file.h"
#include "tool_palette.h"

namespace
{

// Largest side and largest area accepted, checked from the header before anything is
// decoded: a hostile file cannot make the decoder allocate more than 192 MB of pixels.
constexpr int MaxInputSide = 16384;
constexpr long MaxInputPixels = 64L * 1024 * 1024;

uint8_t Scaled[TextureSide * TextureSide * 3]; // RGB of the scaled image, as stb writes it
double Picture[TextureSide * TextureSide * 3]; // the same, as the quantizer takes it
uint8_t Block[TextureFileBytes];

// Scales the RGB source to the 128 x 128 picture with stb_image_resize, each axis on its
// own: a box filter where it shrinks (the texels an output texel covers, averaged; stb
// ramps the partly covered ends), a triangle where it grows (bilinear between the two
// nearest source centres). Textures tile, so the filters reach across an edge into the
// opposite side of the picture rather than repeating the edge texel. stb rounds to whole
// component values. 0 when stb could not allocate its work area.
int Resample(const uint8_t* source, int width, int height)
{
    const stbir_filter across = width > TextureSide ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
    const stbir_filter down = height > TextureSide ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
    if (!stbir_resize(source, width, height, 0, Scaled, TextureSide, TextureSide, 0,
                      STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP,
                      STBIR_EDGE_WRAP, across, down, STBIR_COLORSPACE_LINEAR, nullptr))
        return 0;
    for (int i = 0; i < TextureSide * TextureSide * 3; i++)
        Picture[i] = Scaled[i];
    return 1;
}

int Fail(const char* message, const char* detail)
{
    std::fprintf(stderr, "vorn-texture: %s%s\n", message, detail ? detail : "");
    return 1;
}

const char* const Usage =
    "usage: vorn-texture import IN.png OUT.pcx\n"
    "Turns a picture stb_image reads (PNG, JPEG, BMP, ...) into a 256 x 128 texture in the\n"
    "shared palette, with a filter code for every texel. Exit 0 on success; 1 with a\n"
    "one-line message.\n"
    "  -h, --help  print this help and exit\n";

} // namespace

int main(int argc, char** argv)
{
    const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // Only --help is an option: anything else that looks like one is a usage error.
    const int c = getopt_long(argc, argv, "h", options, nullptr);
    if (c != -1)
        return c == 'h' ? PrintHelp(Usage) : UsageError(Usage);
    if (argc - optind != 3 || std::strcmp(argv[optind], "import") != 0)
        return UsageError(Usage);
    const char* in = argv[optind + 1];
    const char* out = argv[optind + 2];

    int width = 0, height = 0, channels = 0;
    if (!stbi_info(in, &width, &height, &channels))
        return Fail("cannot read an image from ", in);
    if (width < 1 || height < 1 || width > MaxInputSide || height > MaxInputSide ||
        static_cast<long>(width) * height > MaxInputPixels)
        return Fail("image too large (sides up to 16384, at most 64 Mpixels): ", in);
    uint8_t* pixels = stbi_load(in, &width, &height, &channels, 3);
    if (!pixels)
        return Fail("cannot decode ", in);
    const int scaled = Resample(pixels, width, height);
    stbi_image_free(pixels);
    if (!scaled)
        return Fail("not enough memory to scale ", in);

    BuildToolPalette();
    std::memset(Block, 0, sizeof Block);
    // No dither: an imported picture already carries its own detail.
    QuantizeImage(Picture, TextureSide, TextureSide, Block, TextureFileWidth, 0.0);
    if (!WriteTextureFile(out, Block))
        return Fail("cannot write ", out);
    return 0;
}
