// Turns an ordinary image into a texture file the engine loads: scaled to 128 x 128, mapped
// to the shared palette, NeighbourCodes derived, written as a 256 x 128 PCX.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#define STB_IMAGE_IMPLEMENTATION
// The decoder itself also refuses larger sides, whatever the header check above it misses.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#include "command_line.h"
#include "common/arith.h"
#include "texture_file.h"
#include "tool_palette.h"

namespace
{

// Largest side and largest area accepted, checked from the header before anything is
// decoded: a hostile file cannot make the decoder allocate more than 192 MB of pixels.
constexpr int MaxInputSide = 16384;
constexpr long MaxInputPixels = 64L * 1024 * 1024;

double Picture[TextureSide * TextureSide * 3]; // RGB 0..255 of the scaled image
uint8_t Block[TextureFileBytes];

// Source taps of one output texel along one axis: which source texels it reads and with
// what weight. Shrinking averages every source texel the output texel covers (a box filter,
// the partly covered ends weighted by their share); growing interpolates between the two
// source centres nearest to the output centre.
constexpr int MaxTaps = MaxInputSide / TextureSide + 2;
struct AxisTaps {
    int count;
    int index[MaxTaps];
    double weight[MaxTaps];
};

void FindTaps(int output, int sourceSize, AxisTaps& taps)
{
    const double scale = static_cast<double>(sourceSize) / TextureSide;
    taps.count = 0;
    if (scale > 1.0) {
        double from = output * scale, to = (output + 1) * scale;
        for (int i = TruncToInt(from); i < to && i < sourceSize && taps.count < MaxTaps; i++) {
            double w = std::fmin(to, i + 1.0) - std::fmax(from, static_cast<double>(i));
            if (w > 0.0) {
                taps.index[taps.count] = i;
                taps.weight[taps.count++] = w;
            }
        }
        return;
    }
    double centre = (output + 0.5) * scale - 0.5;
    double base = std::floor(centre);
    double t = centre - base;
    int first = TruncToInt(base);
    int clampedFirst = first < 0 ? 0 : (first >= sourceSize ? sourceSize - 1 : first);
    int second = first + 1 >= sourceSize ? sourceSize - 1 : (first + 1 < 0 ? 0 : first + 1);
    taps.index[0] = clampedFirst;
    taps.weight[0] = 1.0 - t;
    taps.index[1] = second;
    taps.weight[1] = t;
    taps.count = 2;
}

AxisTaps ColumnTaps[TextureSide];
AxisTaps RowTaps;

// Scales the RGB source to the 128 x 128 picture, one axis filter per direction.
// Cost: one multiply-add per source texel covered per output texel, at most about 130 x 130.
void Resample(const uint8_t* source, int width, int height)
{
    for (int x = 0; x < TextureSide; x++)
        FindTaps(x, width, ColumnTaps[x]);
    for (int y = 0; y < TextureSide; y++) {
        FindTaps(y, height, RowTaps);
        for (int x = 0; x < TextureSide; x++) {
            const AxisTaps& cols = ColumnTaps[x];
            double sum[3] = {0, 0, 0};
            double total = 0.0;
            for (int j = 0; j < RowTaps.count; j++) {
                const uint8_t* row = source + static_cast<size_t>(RowTaps.index[j]) * width * 3;
                for (int i = 0; i < cols.count; i++) {
                    double w = RowTaps.weight[j] * cols.weight[i];
                    const uint8_t* p = row + static_cast<size_t>(cols.index[i]) * 3;
                    sum[0] += w * p[0];
                    sum[1] += w * p[1];
                    sum[2] += w * p[2];
                    total += w;
                }
            }
            double* out = Picture + (y * TextureSide + x) * 3;
            for (int c = 0; c < 3; c++)
                out[c] = total > 0.0 ? sum[c] / total : 0.0;
        }
    }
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
    Resample(pixels, width, height);
    stbi_image_free(pixels);

    BuildToolPalette();
    std::memset(Block, 0, sizeof Block);
    // No dither: an imported picture already carries its own detail.
    QuantizeImage(Picture, TextureSide, TextureSide, Block, TextureFileWidth, 0.0);
    if (!WriteTextureFile(out, Block))
        return Fail("cannot write ", out);
    return 0;
}
