// The status-bar panel: brushed steel with a raised rim, five recessed display boxes and
// rivets between them. Lit from the upper left like the textures.
#include <cmath>

#include "procedural.h"
#include "texture_recipes.h"
#include "tool_palette.h"

namespace
{

constexpr int BarWidth = StatusBarArtWidth;
constexpr int BarHeight = StatusBarArtHeight;

struct Box {
    double left, top, right, bottom; // pixel edges
};

const Box Boxes[5] = {
    {8, 6, 60, 28}, {68, 6, 132, 28}, {140, 4, 180, 30}, {188, 6, 252, 28}, {260, 6, 312, 28},
};

// Distance inside a box from its nearest edge (negative outside).
double Inside(const Box& b, double x, double y)
{
    return std::fmin(std::fmin(x - b.left, b.right - x), std::fmin(y - b.top, b.bottom - y));
}

} // namespace

void PaintStatusBar()
{
    ResetCanvas(BarWidth, BarHeight);
    for (int y = 0; y < BarHeight; y++) {
        for (int x = 0; x < BarWidth; x++) {
            double px = x + 0.5, py = y + 0.5;
            double brushed = Fbm(px, py * 8.0, 4, 32, 2, 0.5, BarWidth, 1501);
            double stain = Fbm(px, py, 8, 8, 3, 0.5, BarWidth, 1502);
            double shade = 7.5 + (brushed - 0.5) * 2.0 - 1.2 * SmoothStep(0.55, 0.75, stain);
            double rim = std::fmin(std::fmin(px, BarWidth - px), std::fmin(py, BarHeight - py));
            double relief = 2.0 * SmoothStep(0.0, 2.5, rim);
            int ramp = RampMetal;
            for (const Box& b : Boxes) {
                double d = Inside(b, px, py);
                if (d > -1.0) {
                    // A sunken box with a dark glass face.
                    relief -= 2.0 * SmoothStep(-1.0, 1.5, d);
                    if (d > 1.5) {
                        ramp = RampSlate;
                        double fy = (py - b.top) / (b.bottom - b.top);
                        shade = 3.0 + 1.5 * (1.0 - fy) + (brushed - 0.5) * 0.6;
                    }
                }
            }
            // Rivets in the gaps between the boxes and at the ends.
            const double rivetX[6] = {4, 64, 136, 184, 256, 316};
            const double rivetY[2] = {6, 28};
            for (double rx : rivetX) {
                for (double ry : rivetY) {
                    double dx = px - rx, dy = py - ry;
                    double d = std::sqrt(dx * dx + dy * dy) / 1.9;
                    if (d < 1.0) {
                        relief += 1.5 * std::sqrt(1.0 - d * d);
                        shade = 9.0;
                        ramp = RampMetal;
                    }
                }
            }
            double c[3];
            RampColour(ramp, shade, c);
            SetPixel(x, y, c[0], c[1], c[2]);
            ReliefAt(x, y) = relief;
        }
    }
    ApplyRelief(0.9, 0);
}
