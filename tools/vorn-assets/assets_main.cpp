// Writes the demo data set: textures 1.pcx .. 14.pcx (picture and NeighbourCodes) and the
// status bar stbar.pcx into a folder, all in the shared palette, the same bytes every run;
// and beside them, in icons/, the program's icon for desktop menus (not game data).
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "icon_art.h"
#include "procedural.h"
#include "texture_file.h"
#include "texture_recipes.h"
#include "tool_palette.h"

namespace
{

// Ordered dither spread (component units): about one ramp step, enough to break the bands of
// slow gradients without adding a texel-sized pattern that the edges would have to carry.
constexpr double DitherAmplitude = 8.0;

uint8_t TextureBlock[TextureFileBytes];
uint8_t StatusBarPixels[StatusBarArtWidth * StatusBarArtHeight];

int WriteTexture(const char* folder, int number)
{
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/%d.pcx", folder, number) >=
        static_cast<int>(sizeof path))
        return 0;
    if (!PaintTexture(number))
        return 0;
    std::memset(TextureBlock, 0, sizeof TextureBlock);
    QuantizeImage(Art.rgb, TextureSide, TextureSide, TextureBlock, TextureFileWidth,
                  DitherAmplitude);
    return WriteTextureFile(path, TextureBlock);
}

int WriteStatusBar(const char* folder)
{
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/stbar.pcx", folder) >= static_cast<int>(sizeof path))
        return 0;
    PaintStatusBar();
    QuantizeImage(Art.rgb, StatusBarArtWidth, StatusBarArtHeight, StatusBarPixels,
                  StatusBarArtWidth, DitherAmplitude);
    return WriteIndexedPcx(path, StatusBarPixels, StatusBarArtWidth, StatusBarArtHeight,
                           StatusBarArtWidth, ToolPalette);
}

const char* const Usage =
    "usage: vorn-assets OUTDIR\n"
    "Paints the demo textures 1.pcx .. 14.pcx and the status bar stbar.pcx into OUTDIR,\n"
    "the same bytes every run.\n"
    "  -h, --help  print this help and exit\n";

} // namespace

int main(int argc, char** argv)
{
    const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // Only --help is an option: anything else that looks like one is a usage error.
    const int c = getopt_long(argc, argv, "h", options, nullptr);
    if (c != -1)
        return c == 'h' ? PrintHelp(Usage) : UsageError(Usage);
    if (argc - optind != 1)
        return UsageError(Usage);
    const char* folder = argv[optind];
    BuildToolPalette();
    for (int n = FirstTexture; n <= LastTexture; n++) {
        if (!WriteTexture(folder, n)) {
            std::fprintf(stderr, "vorn-assets: cannot write texture %d into %s\n", n, folder);
            return 1;
        }
    }
    if (!WriteStatusBar(folder)) {
        std::fprintf(stderr, "vorn-assets: cannot write stbar.pcx into %s\n", folder);
        return 1;
    }
    if (!WriteIcons(folder)) {
        std::fprintf(stderr, "vorn-assets: cannot write the icons into %s/icons\n", folder);
        return 1;
    }
    return 0;
}
