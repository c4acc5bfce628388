// Turns an ordinary image into a texture file the engine loads: scaled to 128 x 128 (its
// proportions kept by cropping or padding, or stretched), mapped to the shared palette by
// error diffusion or nearest colours, NeighbourCodes derived, written as a 256 x 128 PCX.
#include <algorithm>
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

enum Fit {
    FitCrop,   // scaled to cover the texture, the overflow cut evenly from both sides
    FitPad,    // scaled to fit inside it, a band of one colour on either side
    FitStretch // each side scaled to 128 on its own
};
enum Dither { DitherNone, DitherFloydSteinberg };

// Where the scaled picture lies in the texture, in texels; outside it lie the bands of a
// padded picture.
struct Placement {
    int x, y;
    int width, height;
};

uint8_t Scaled[TextureSide * TextureSide * 3]; // RGB of the scaled picture, rows of its width
double Picture[TextureSide * TextureSide * 3]; // the same, as the quantizers take it
uint8_t Block[TextureFileBytes];

// A box filter along an axis that shrinks (the texels an output texel covers, averaged;
// stb ramps the partly covered ends), a triangle along one that grows or keeps its size
// (bilinear between the two nearest source centres).
stbir_filter FilterFor(double sourceSide, int scaledSide)
{
    return sourceSide > scaledSide ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
}

// Scales the RGB source into Scaled with stb_image_resize, which rounds to whole component
// values. Textures tile, so along an axis the picture spans whole, the filters reach across
// its edge into the opposite side rather than repeating the edge texel; beside a pad band
// they repeat it. Cropping keeps one scale for both axes, the one that makes the shorter
// side 128, and shifts the longer one by half its overflow; a square picture is scaled the
// same way in every fit. 0 when stb could not allocate its work area.
int Resample(const uint8_t* source, int width, int height, Fit fit, Placement* placed)
{
    *placed = Placement{0, 0, TextureSide, TextureSide};
    int ok;
    if (fit == FitStretch || width == height) {
        ok = stbir_resize(source, width, height, 0, Scaled, TextureSide, TextureSide, 0,
                          STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP,
                          STBIR_EDGE_WRAP, FilterFor(width, TextureSide),
                          FilterFor(height, TextureSide), STBIR_COLORSPACE_LINEAR, nullptr);
    } else if (fit == FitCrop) {
        const int shorter = std::min(width, height);
        const float scale = static_cast<float>(TextureSide) / shorter;
        const float shiftX = width > height ? (width * scale - TextureSide) / 2 : 0.0f;
        const float shiftY = height > width ? (height * scale - TextureSide) / 2 : 0.0f;
        const stbir_filter filter = FilterFor(shorter, TextureSide);
        ok = stbir_resize_subpixel(source, width, height, 0, Scaled, TextureSide, TextureSide, 0,
                                   STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                                   STBIR_EDGE_WRAP, STBIR_EDGE_WRAP, filter, filter,
                                   STBIR_COLORSPACE_LINEAR, nullptr, scale, scale, shiftX, shiftY);
    } else {
        // The longer side becomes 128, the shorter its share of 128 rounded to whole texels,
        // centred; an odd texel left over goes to the band below or on the right.
        const int longer = std::max(width, height), shorter = std::min(width, height);
        int side = static_cast<int>((2L * shorter * TextureSide + longer) / (2L * longer));
        side = std::max(side, 1);
        if (width > height)
            *placed = Placement{0, (TextureSide - side) / 2, TextureSide, side};
        else
            *placed = Placement{(TextureSide - side) / 2, 0, side, TextureSide};
        auto edge = [](int scaledSide) {
            return scaledSide == TextureSide ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP;
        };
        ok = stbir_resize(source, width, height, 0, Scaled, placed->width, placed->height, 0,
                          STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, edge(placed->width),
                          edge(placed->height), FilterFor(width, placed->width),
                          FilterFor(height, placed->height), STBIR_COLORSPACE_LINEAR, nullptr);
    }
    if (!ok)
        return 0;
    for (int i = 0; i < placed->width * placed->height * 3; i++)
        Picture[i] = Scaled[i];
    return 1;
}

// The colours of a padded picture's two bands: for each, the palette entry nearest to the
// mean of the picture's own texels along the edge it touches (the top and bottom rows of a
// wide picture, the left and right columns of a tall one), so the picture carries on into
// its bands as its edges left off: a picture on a plain ground into that ground, a sky
// into sky above and the ground below. Where two copies of the texture meet, the band after
// one and the band before the next lie side by side, as the two edges of a picture that
// fills its texture do.
void BandColours(const uint8_t* source, int width, int height, int* before, int* after)
{
    const int wide = width > height;
    const int along = wide ? width : height;
    for (int side = 0; side < 2; side++) {
        double sum[3] = {0, 0, 0};
        for (int i = 0; i < along; i++) {
            const int x = wide ? i : (side == 0 ? 0 : width - 1);
            const int y = wide ? (side == 0 ? 0 : height - 1) : i;
            const uint8_t* p = source + (static_cast<long>(y) * width + x) * 3;
            for (int c = 0; c < 3; c++)
                sum[c] += p[c];
        }
        *(side == 0 ? before : after) =
            NearestColour(sum[0] / along, sum[1] / along, sum[2] / along);
    }
}

int ParseFit(const char* text, Fit* fit)
{
    const struct {
        const char* name;
        Fit fit;
    } names[] = {{"crop", FitCrop}, {"pad", FitPad}, {"stretch", FitStretch}};
    for (const auto& n : names)
        if (std::strcmp(text, n.name) == 0) {
            *fit = n.fit;
            return 1;
        }
    return 0;
}

int ParseDither(const char* text, Dither* dither)
{
    if (std::strcmp(text, "fs") == 0)
        *dither = DitherFloydSteinberg;
    else if (std::strcmp(text, "none") == 0)
        *dither = DitherNone;
    else
        return 0;
    return 1;
}

int Fail(const char* message, const char* detail)
{
    std::fprintf(stderr, "vorn-texture: %s%s\n", message, detail ? detail : "");
    return 1;
}

const char* const Usage =
    "usage: vorn-texture import IN.png OUT.pcx [--fit crop|pad|stretch] [--dither fs|none]\n"
    "Turns a picture stb_image reads (PNG, JPEG, BMP, ...) into a 256 x 128 texture in the\n"
    "shared palette, with a filter code for every texel. Exit 0 on success; 1 with a\n"
    "one-line message.\n"
    "  --fit crop      scale the picture to cover 128 x 128 and cut what overflows evenly\n"
    "                  from both sides (the default)\n"
    "  --fit pad       scale it to fit inside, each band beside it in the palette colour\n"
    "                  nearest to the mean of the picture's edge it touches\n"
    "  --fit stretch   scale each side to 128 on its own\n"
    "  --dither fs     Floyd-Steinberg error diffusion onto the palette (the default)\n"
    "  --dither none   the nearest palette colour for each texel\n"
    "  -h, --help      print this help and exit\n";

} // namespace

int main(int argc, char** argv)
{
    const option options[] = {{"fit", required_argument, nullptr, 'f'},
                              {"dither", required_argument, nullptr, 'd'},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    Fit fit = FitCrop;
    Dither dither = DitherFloydSteinberg;
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        if (c == 'h')
            return PrintHelp(Usage);
        if (c == 'f' && ParseFit(optarg, &fit))
            continue;
        if (c == 'd' && ParseDither(optarg, &dither))
            continue;
        return UsageError(Usage);
    }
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
    BuildToolPalette();
    Placement placed;
    const int scaled = Resample(pixels, width, height, fit, &placed);
    int before = 0, after = 0;
    if (fit == FitPad)
        BandColours(pixels, width, height, &before, &after);
    stbi_image_free(pixels);
    if (!scaled)
        return Fail("not enough memory to scale ", in);

    std::memset(Block, 0, sizeof Block);
    for (int y = 0; y < TextureSide; y++)
        for (int x = 0; x < TextureSide; x++)
            if (y < placed.y || x < placed.x)
                Block[y * TextureFileWidth + x] = static_cast<uint8_t>(before);
            else if (y >= placed.y + placed.height || x >= placed.x + placed.width)
                Block[y * TextureFileWidth + x] = static_cast<uint8_t>(after);
    uint8_t* corner = Block + placed.y * TextureFileWidth + placed.x;
    if (dither == DitherFloydSteinberg)
        DiffuseImage(Picture, placed.width, placed.height, corner, TextureFileWidth,
                     placed.width == TextureSide, placed.height == TextureSide);
    else
        QuantizeImage(Picture, placed.width, placed.height, corner, TextureFileWidth, 0.0);
    if (!WriteTextureFile(out, Block))
        return Fail("cannot write ", out);
    return 0;
}
