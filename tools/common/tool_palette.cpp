// Builds the shared palette from the text-mode colours and the material ramps, and finds the
// entry nearest to a computed colour.
#include "tool_palette.h"
#include "common/arith.h"

#include <cmath>

uint8_t ToolPalette[PaletteColours * 3];

namespace
{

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
