// The 2D plan: every linedef drawn around the player, turned so the view direction points
// up, at AutomapZoom sixteenths of a pixel per map unit. Reads WorldMap, ViewState, the
// angle tables and Viewport; writes the view rows of Screen through PutPixel.
#include "world/automap.h"

#include <cstdint>

#include "common/arith.h"
#include "common/options.h"
#include "platform/video.h"
#include "world/map.h"
#include "world/view.h"

namespace
{

constexpr double ScalePerZoomStep = 0.0625; // pixels per map unit per zoom step
constexpr int SolidColour = 10;
constexpr int PortalColour = 7;
constexpr int PlayerColour = 15;

struct PlanPoint {
    int x;
    int y;
};

PlanPoint ToScreen(const Vertex& v, double c, double s)
{
    float dx = static_cast<float>(static_cast<double>(v.x) - ViewState.x);
    float dy = static_cast<float>(static_cast<double>(v.y) - ViewState.y);
    float right = static_cast<float>(dy * s + dx * c);
    float forward = static_cast<float>(dy * c - dx * s);
    // A far vertex truncates to -2147483648; the sums wrap rather than overflow, and the
    // line to it is still stepped and clipped pixel by pixel.
    PlanPoint p;
    p.x = WrapAdd(Viewport.centreX,
                  TruncToInt(AutomapZoom * static_cast<double>(right) * ScalePerZoomStep));
    p.y = WrapSub(Viewport.centreY,
                  TruncToInt(AutomapZoom * static_cast<double>(forward) * ScalePerZoomStep));
    return p;
}

} // namespace

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

void PutPixelClipped(int x, int y, int colour)
{
    if (x >= 0 && x < Viewport.width && y >= 0 && y < Viewport.viewHeight)
        PutPixel(x, y, colour);
}

void DrawLine(int x1, int y1, int x2, int y2, int colour)
{
    // 64-bit differences: end points anywhere in int32 are up to 2^32 apart.
    long long dx = static_cast<long long>(x2) - x1;
    long long dy = static_cast<long long>(y2) - y1;
    int sx = (dx > 0) - (dx < 0);
    int sy = (dy > 0) - (dy < 0);
    long long ax = dx < 0 ? -dx : dx;
    long long ay = dy < 0 ? -dy : dy;
    long long longSide, shortSide;
    int stepX, stepY;
    if (ax >= ay) {
        longSide = ax;
        shortSide = ay;
        stepX = sx;
        stepY = 0;
    } else {
        longSide = ay;
        shortSide = ax;
        stepX = 0;
        stepY = sy;
    }
    // The error starts at 0, not at half the long side, so diagonal steps come as late as
    // possible. One clip test and at most one pixel per step, inside the view or not.
    long long error = 0;
    long long x = x1, y = y1;
    for (long long i = 0; i <= longSide; i++) {
        // Plotted points lie between the two int end points.
        PutPixelClipped(static_cast<int>(x), static_cast<int>(y), colour);
        error += shortSide;
        if (error < longSide) {
            x += stepX;
            y += stepY;
        } else {
            error -= longSide;
            x += sx;
            y += sy;
        }
    }
}

void DrawAutomap()
{
    const WorldMapRecord& m = WorldMap;
    long long theta = static_cast<long long>(ViewState.yaw) - 90;
    if (theta < 0)
        theta += 360;
    // A yaw from outside 0..359 must not index past the tables.
    if (theta < 0 || theta >= 360)
        theta = (theta % 360 + 360) % 360;
    double c = CosTable[theta];
    double s = SinTable[theta];
    for (int i = 0; i < m.lineDefCount; i++) {
        const LineDef& line = m.lineDefs[i];
        PlanPoint a = ToScreen(m.vertices[line.startVertex], c, s);
        PlanPoint b = ToScreen(m.vertices[line.endVertex], c, s);
        DrawLine(a.x, a.y, b.x, b.y, IsPortal(line) ? PortalColour : SolidColour);
        // Again after every line, so no line ever covers the player.
        PutPixelClipped(Viewport.centreX, Viewport.centreY, PlayerColour);
    }
}
