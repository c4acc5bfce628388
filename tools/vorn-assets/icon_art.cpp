// The program's icon: a brick wall with a sandstone arch, and through the arch a corridor cast
// in perspective (checkered floor, stone walls, plaster ceiling) that brightens towards a
// glowing doorway at its end: one portal seen through another. Every size is averaged from
// the same 1024 x 1024 grid of samples, then mapped to the nearest palette colour.
#include "icon_art.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "procedural.h"
#include "resources/png.h"
#include "texture_recipes.h"
#include "tool_palette.h"

namespace
{

constexpr int SampleGrid = 1024; // samples across the icon at every size
constexpr int LargestIcon = 256;

uint8_t IconPixels[LargestIcon * LargestIcon * 4];

// The icon's outline, in units of its side (0..1, v downward): a rounded square.
constexpr double Margin = 0.02;
constexpr double CornerRadius = 0.15;
constexpr double OutlineWidth = 0.02;

// The front arch: half its width, where the round top springs from the jambs, the width of
// its sandstone ring.
constexpr double ArchHalfWidth = 0.26;
constexpr double ArchSpring = 0.48;
constexpr double RingWidth = 0.07;

// The corridor behind it, in world units from the eye looking along +z: walls at x = +-1,
// floor and ceiling heights, the far wall's depth; the vanishing point's height on the icon.
constexpr double EyeHeight = 0.9;
constexpr double CeilingHeight = 1.0;
constexpr double FarDepth = 6.0;
constexpr double VanishingV = 0.56;
// The doorway in the far wall: half width and where its round top springs.
constexpr double DoorHalfWidth = 0.45;
constexpr double DoorSpring = 0.35;

struct Colour {
    double rgb[3];
};

Colour Ramp(int ramp, double shade)
{
    Colour c;
    RampColour(ramp, shade, c.rgb);
    return c;
}

// Signed distance from the rounded square's edge (negative inside).
double OutlineDistance(double u, double v)
{
    double half = 0.5 - Margin - CornerRadius;
    double qx = std::fabs(u - 0.5) - half, qy = std::fabs(v - 0.5) - half;
    double ox = std::fmax(qx, 0.0), oy = std::fmax(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0) - CornerRadius;
}

// Signed distance from an arch's edge (negative inside): jambs of half width `half` below
// `spring`, a half circle above it, open at the bottom. Coordinates with y growing upward
// when `up` is 1, downward when 0.
double ArchDistance(double x, double y, double half, double spring, int up)
{
    double above = up ? y - spring : spring - y;
    if (above <= 0.0)
        return std::fabs(x) - half;
    return std::sqrt(x * x + above * above) - half;
}

// How lit the corridor is at depth z: dim near the front arch, full at the doorway.
double CorridorLight(double z)
{
    return 0.28 + 0.72 * std::exp(-(FarDepth - z) * 0.6);
}

Colour FarWall(double x, double y)
{
    double door = ArchDistance(x, y, DoorHalfWidth, DoorSpring, 1);
    if (door < 0.0) {
        // The lamp-lit room beyond: white at the centre, warm towards the frame.
        double r = std::sqrt(x * x + (y - 0.2) * (y - 0.2));
        return Ramp(RampLamp, 15.0 - 5.0 * SmoothStep(0.0, 0.7, r));
    }
    // Stone around the doorway, lit by it.
    double glow = std::exp(-door * 3.0);
    return Ramp(RampStone, 6.0 + 6.0 * glow);
}

// What the ray through the arch at screen (sx, sy) (sy upward, the eye's focal length 1)
// meets first.
Colour Corridor(double sx, double sy)
{
    double t = FarDepth;
    int surface = 0; // 0 far wall, 1 floor, 2 ceiling, 3 side wall
    if (sy < 0.0 && EyeHeight / -sy < t) {
        t = EyeHeight / -sy;
        surface = 1;
    }
    if (sy > 0.0 && CeilingHeight / sy < t) {
        t = CeilingHeight / sy;
        surface = 2;
    }
    if (std::fabs(sx) > 0.0 && 1.0 / std::fabs(sx) < t) {
        t = 1.0 / std::fabs(sx);
        surface = 3;
    }
    double x = sx * t, y = sy * t, z = t;
    double light = CorridorLight(z);
    if (surface == 0)
        return FarWall(x, y);
    if (surface == 1) {
        // Cream and slate tiles half a unit square, with the doorway's light on them.
        int checker =
            (static_cast<int>(std::floor(x * 2.0)) + static_cast<int>(std::floor(z * 2.0))) & 1;
        double sheen = 3.0 * std::exp(-x * x * 4.0) * std::exp(-(FarDepth - z) * 0.9);
        return checker ? Ramp(RampTile, 11.0 * light + sheen)
                       : Ramp(RampSlate, 9.0 * light + sheen);
    }
    if (surface == 2) {
        // Plaster between dark beams one unit apart.
        double beam = std::fabs(z - std::floor(z + 0.5));
        return Ramp(RampPlaster, (beam < 0.06 ? 3.0 : 8.0) * light);
    }
    // Stone blocks 0.8 long and 0.4 high in running bond.
    double row = std::floor((y + EyeHeight) / 0.4);
    double along = z / 0.8 + (static_cast<int>(row) & 1) * 0.5;
    double jointZ = std::fabs(along - std::floor(along + 0.5)) * 0.8;
    double jointY =
        std::fabs((y + EyeHeight) / 0.4 - std::floor((y + EyeHeight) / 0.4 + 0.5)) * 0.4;
    if (jointZ < 0.03 || jointY < 0.025)
        return Ramp(RampStone, 3.0 * light);
    double vary = HashUnit(static_cast<int>(std::floor(along)), static_cast<int>(row), 7101);
    return Ramp(RampStone, (8.0 + 2.0 * vary) * light);
}

// The sandstone ring and jambs around the front arch, cut into voussoirs and blocks.
Colour Ring(double x, double y, double inner)
{
    double above = ArchSpring - y;
    double shade = 10.5 - 3.0 * inner / RingWidth; // lit along its inner edge by the corridor
    int joint = 0;
    if (above > 0.0) {
        double angle = std::atan2(above, x) / 3.14159265358979323846; // 0..1 across the top
        double stones = angle * 9.0;
        double radius = std::sqrt(x * x + above * above);
        joint =
            std::fabs(stones - std::floor(stones + 0.5)) * radius * 3.14159265358979 / 9.0 < 0.005;
    } else {
        double course = -above / 0.09;
        joint = std::fabs(course - std::floor(course + 0.5)) * 0.09 < 0.005;
    }
    return Ramp(RampSandstone, joint ? 4.0 : shade);
}

// Red brick in running bond, a little darker towards the icon's edge.
Colour Brick(double u, double v)
{
    constexpr double Course = 0.075, Length = 0.16, Mortar = 0.006;
    double row = std::floor(v / Course);
    double along = u / Length + (static_cast<int>(row) & 1) * 0.5;
    double jointU = std::fabs(along - std::floor(along + 0.5)) * Length;
    double jointV = std::fabs(v / Course - std::floor(v / Course + 0.5)) * Course;
    double edge = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
    double light = 1.0 - 0.45 * SmoothStep(0.2, 0.75, edge);
    if (jointU < Mortar || jointV < Mortar)
        return Ramp(RampStone, 10.0 * light);
    double vary = HashUnit(static_cast<int>(std::floor(along)), static_cast<int>(row), 7102);
    return Ramp(RampBrick, (7.5 + 2.5 * vary) * light);
}

// The colour at (u, v), and 0 outside the icon's outline.
int Sample(double u, double v, Colour* out)
{
    double outline = OutlineDistance(u, v);
    if (outline > 0.0)
        return 0;
    if (outline > -OutlineWidth) {
        *out = Ramp(RampStone, 1.0);
        return 1;
    }
    double x = u - 0.5;
    double arch = ArchDistance(x, v, ArchHalfWidth, ArchSpring, 0);
    if (arch < 0.0) {
        Colour c = Corridor(x * 2.0, (VanishingV - v) * 2.0);
        // The front wall's thickness shades the corridor just inside the arch.
        double shadow = 1.0 - 0.5 * std::exp(arch / 0.02);
        for (double& component : c.rgb)
            component *= shadow;
        *out = c;
        return 1;
    }
    *out = arch < RingWidth ? Ring(x, v, arch) : Brick(u, v);
    return 1;
}

// Draws the icon size x size into IconPixels as RGBA rows: the colour averaged over the
// samples inside the outline, mapped to the palette, and the share of them as alpha.
void PaintIcon(int size)
{
    const int per = SampleGrid / size;
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            double sum[3] = {0.0, 0.0, 0.0};
            int covered = 0;
            for (int sy = 0; sy < per; sy++) {
                for (int sx = 0; sx < per; sx++) {
                    double u = (px * per + sx + 0.5) / SampleGrid;
                    double v = (py * per + sy + 0.5) / SampleGrid;
                    Colour c;
                    if (!Sample(u, v, &c))
                        continue;
                    for (int k = 0; k < 3; k++)
                        sum[k] += c.rgb[k];
                    covered++;
                }
            }
            uint8_t* pixel = IconPixels + (py * size + px) * 4;
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
            if (covered == 0)
                continue;
            int entry = NearestColour(sum[0] / covered, sum[1] / covered, sum[2] / covered);
            for (int k = 0; k < 3; k++)
                pixel[k] = ToolPalette[entry * 3 + k];
            pixel[3] = static_cast<uint8_t>((covered * 255 + per * per / 2) / (per * per));
        }
    }
}

} // namespace

int WriteIcons(const char* folder)
{
    char icons[4096];
    if (std::snprintf(icons, sizeof icons, "%s/icons", folder) >= static_cast<int>(sizeof icons))
        return 0;
    if (mkdir(icons, 0777) != 0 && errno != EEXIST)
        return 0;
    for (int size : IconSizes) {
        char path[4200];
        std::snprintf(path, sizeof path, "%s/vorn-%d.png", icons, size);
        PaintIcon(size);
        if (!WritePngRgba(path, IconPixels, size, size))
            return 0;
    }
    return 1;
}
