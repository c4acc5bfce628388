// Builds the shared palette from the text-mode colours and the material ramps, and finds the
// entry nearest to a computed colour.
#include "tool_palette.h"
#include "common/arith.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint8_t ToolPalette[PaletteColours * 3];

namespace
{

constexpr int RunIn = 16; // texels the error is run along a wrapping row before its start

// The text-mode set at its 6-bit levels 0, 21, 42, 63, times 4: the HUD and the automap
// draw in these entries and expect exactly these colours.
const uint8_t StandardSet[StandardColours][3] = {
    {0, 0, 0},     {0, 0, 168},     {0, 168, 0},    {0, 168, 168},   {168, 0, 0},   {168, 0, 168},
    {168, 84, 0},  {168, 168, 168}, {84, 84, 84},   {84, 84, 252},   {84, 252, 84}, {84, 252, 252},
    {252, 84, 84}, {252, 84, 252},  {252, 252, 84}, {252, 252, 252},
};

// Each ramp passes through three key colours: the shadow end, the body colour at shade 9 of
// 15 and the highlight end. Keeping the body colour past the middle leaves more entries for
// the lit side of a material, where the eye separates shades best.
struct RampKeys {
    double dark[3];
    double body[3];
    double light[3];
};

const RampKeys Ramps[RampCount] = {
    {{34, 10, 6}, {150, 56, 38}, {228, 150, 118}},    // RampBrick: fired clay red
    {{18, 18, 20}, {118, 116, 112}, {224, 222, 214}}, // RampStone: neutral, a touch warm
    {{30, 16, 6}, {150, 98, 50}, {236, 196, 136}},    // RampWood: pine and oak
    {{12, 16, 22}, {92, 106, 122}, {214, 226, 240}},  // RampMetal: blue-grey steel
    {{44, 36, 24}, {190, 170, 132}, {252, 244, 220}}, // RampTile: glazed cream
    {{10, 16, 24}, {56, 76, 96}, {150, 178, 204}},    // RampSlate: dark blue slate
    {{52, 36, 40}, {196, 168, 166}, {252, 244, 240}}, // RampMarble: rose-white marble
    {{8, 22, 4}, {64, 124, 34}, {196, 228, 120}},     // RampGrass
    {{22, 14, 8}, {112, 80, 50}, {204, 174, 132}},    // RampDirt: earth and pebbles
    {{24, 24, 28}, {150, 152, 156}, {244, 246, 250}}, // RampPlaster: ceiling white
    {{4, 14, 32}, {24, 88, 132}, {150, 220, 236}},    // RampWater: deep blue to foam
    {{20, 8, 4}, {108, 50, 26}, {206, 140, 92}},      // RampDoorWood: dark stained oak
    {{46, 30, 14}, {196, 150, 92}, {252, 228, 176}},  // RampSandstone
    {{8, 18, 4}, {70, 100, 26}, {170, 196, 84}},      // RampMoss: olive green
    {{64, 48, 20}, {240, 210, 130}, {252, 252, 236}}, // RampLamp: warm glow to white
};

constexpr int BodyShade = 9;

// Rounds a component to the nearest multiple of 4 in 0..252.
uint8_t SixBitLevel(double value)
{
    double level = std::floor(value / 4.0 + 0.5);
    if (level < 0.0)
        level = 0.0;
    if (level > 63.0)
        level = 63.0;
    return static_cast<uint8_t>(TruncToInt(level) * 4);
}

} // namespace

void BuildToolPalette()
{
    for (int i = 0; i < StandardColours; i++)
        for (int c = 0; c < 3; c++)
            ToolPalette[i * 3 + c] = StandardSet[i][c];
    for (int k = 0; k < RampCount; k++) {
        for (int s = 0; s < RampShades; s++) {
            const double* from;
            const double* to;
            double t;
            if (s <= BodyShade) {
                from = Ramps[k].dark;
                to = Ramps[k].body;
                t = static_cast<double>(s) / BodyShade;
            } else {
                from = Ramps[k].body;
                to = Ramps[k].light;
                t = static_cast<double>(s - BodyShade) / (RampShades - 1 - BodyShade);
            }
            int entry = StandardColours + k * RampShades + s;
            for (int c = 0; c < 3; c++)
                ToolPalette[entry * 3 + c] = SixBitLevel(from[c] + (to[c] - from[c]) * t);
        }
    }
}

double ColourDistanceSquared(double r1, double g1, double b1, double r2, double g2, double b2)
{
    double meanRed = (r1 + r2) * 0.5;
    double dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return (2.0 + meanRed / 256.0) * dr * dr + 4.0 * dg * dg +
           (2.0 + (255.0 - meanRed) / 256.0) * db * db;
}

double PaletteDistance(const uint8_t* palette, int first, int second)
{
    const uint8_t* a = palette + first * 3;
    const uint8_t* b = palette + second * 3;
    return std::sqrt(ColourDistanceSquared(a[0], a[1], a[2], b[0], b[1], b[2]));
}

int NearestColour(double red, double green, double blue)
{
    auto clamp = [](double v) { return v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v); };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    int best = 0;
    double bestDistance = 1e300;
    // Cost: 256 weighted distances per colour; the tools map at most a few hundred thousand.
    for (int i = 0; i < PaletteColours; i++) {
        const uint8_t* p = ToolPalette + i * 3;
        double d = ColourDistanceSquared(red, green, blue, p[0], p[1], p[2]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void QuantizeImage(const double* rgb, int width, int height, uint8_t* indices, int stride,
                   double ditherAmplitude)
{
    static const int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            double offset = ((Bayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5) * ditherAmplitude;
            const double* p = rgb + (static_cast<long>(y) * width + x) * 3;
            indices[static_cast<long>(y) * stride + x] =
                static_cast<uint8_t>(NearestColour(p[0] + offset, p[1] + offset, p[2] + offset));
        }
    }
}

void DiffuseImage(const double* rgb, int width, int height, uint8_t* indices, int stride, int wrapX,
                  int wrapY)
{
    // The error still to arrive at each texel of the row being chosen and of the row below,
    // three components per texel.
    std::vector<double> here(static_cast<size_t>(width) * 3, 0.0);
    std::vector<double> below(static_cast<size_t>(width) * 3, 0.0);
    auto pass = [width, wrapX](std::vector<double>& row, int x, const double* error, double share) {
        if (x < 0 || x >= width) {
            if (!wrapX)
                return;
            x = (x + width) % width;
        }
        for (int c = 0; c < 3; c++)
            row[static_cast<size_t>(x) * 3 + c] += error[c] * share;
    };
    // A texel's colour with the error that reached it, plus extra, kept inside the
    // components' range so that no run of errors can grow without bound; the entry nearest
    // to it, and what is left over.
    auto choose = [&](int x, int y, const double* extra, double* error) {
        const double* source = rgb + (static_cast<long>(y) * width + x) * 3;
        double value[3];
        for (int c = 0; c < 3; c++)
            value[c] =
                std::clamp(source[c] + here[static_cast<size_t>(x) * 3 + c] + extra[c], 0.0, 255.0);
        const int index = NearestColour(value[0], value[1], value[2]);
        for (int c = 0; c < 3; c++)
            error[c] = value[c] - ToolPalette[index * 3 + c];
        return index;
    };
    const double none[3] = {0, 0, 0};
    // Cost: 256 weighted distances per texel and pass, RunIn more per row; two passes over
    // 128 x 128 at most.
    const int passes = wrapY ? 2 : 1;
    for (int p = 0; p < passes; p++) {
        const int keep = p == passes - 1;
        for (int y = 0; y < height; y++) {
            const int dir = y % 2 == 0 ? 1 : -1;
            auto column = [dir, width](int i) { return dir > 0 ? i : width - 1 - i; };
            if (wrapX) {
                // Round the row, the texel behind the first is the last, chosen after it:
                // the share it will pass on is found by running the error along the row's
                // last RunIn texels first, whose choices are dropped; (7/16)^RunIn of where
                // that run starts is left in it.
                double carry[3] = {0, 0, 0}, error[3];
                for (int i = std::max(0, width - RunIn); i < width; i++) {
                    choose(column(i), y, carry, error);
                    for (int c = 0; c < 3; c++)
                        carry[c] = error[c] * 7.0 / 16.0;
                }
                pass(here, column(0), carry, 1.0);
            }
            for (int i = 0; i < width; i++) {
                const int x = column(i);
                double error[3];
                const int index = choose(x, y, none, error);
                if (keep)
                    indices[static_cast<long>(y) * stride + x] = static_cast<uint8_t>(index);
                // The last texel's share ahead lies beyond the edge, or round a wrapping row
                // has reached the first texel already, as estimated.
                if (i + 1 < width)
                    pass(here, x + dir, error, 7.0 / 16.0);
                pass(below, x - dir, error, 3.0 / 16.0);
                pass(below, x, error, 5.0 / 16.0);
                pass(below, x + dir, error, 1.0 / 16.0);
            }
            here.swap(below);
            std::fill(below.begin(), below.end(), 0.0);
        }
    }
}
