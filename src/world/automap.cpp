// The 2D plan: every linedef drawn around the player, turned so the view direction points
// up, at AutomapZoom sixteenths of a pixel per map unit. Reads WorldMap, ViewState, the
// angle tables and Viewport; writes the view rows of Screen through PutPixel.
#include "world/automap.h"

#include <algorithm>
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

// Pixels per map unit per zoom step: in an extra mode the plan is enlarged with the screen's
// height against 640x480, so a zoom step shows as much of the world on any screen.
double PixelsPerZoomStep()
{
    if (Viewport.modeIndex < OriginalModeCount)
        return ScalePerZoomStep;
    return ScalePerZoomStep * ShownRows() / 480.0;
}

PlanPoint ToScreen(const Vertex& v, double c, double s, double perStep)
{
    float dx = static_cast<float>(static_cast<double>(v.x) - ViewState.x);
    float dy = static_cast<float>(static_cast<double>(v.y) - ViewState.y);
    float right = static_cast<float>(dy * s + dx * c);
    float forward = static_cast<float>(dy * c - dx * s);
    // A far vertex truncates to -2147483648; the sums wrap rather than overflow, and
    // DrawLine cuts the line to it at the view before stepping.
    PlanPoint p;
    p.x = WrapAdd(Viewport.centreX, TruncToInt(AutomapZoom * static_cast<double>(right) * perStep));
    p.y =
        WrapSub(Viewport.centreY, TruncToInt(AutomapZoom * static_cast<double>(forward) * perStep));
    return p;
}

} // namespace

long long DrawLineSteps = 0;

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

void PutPixelClipped(int x, int y, int colour)
{
    if (x >= 0 && x < Viewport.width && y >= 0 && y < Viewport.viewHeight)
        PutPixel(x, y, colour);
}

void DrawLineReference(int x1, int y1, int x2, int y2, int colour)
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
    // possible. One clip test and at most one pixel per step, inside the view or not: up to
    // 2^32 steps for a line between far end points.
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

void DrawLine(int x1, int y1, int x2, int y2, int colour)
{
    // 64-bit differences: end points anywhere in int32 are up to 2^32 - 1 apart.
    long long dx = static_cast<long long>(x2) - x1;
    long long dy = static_cast<long long>(y2) - y1;
    int sx = (dx > 0) - (dx < 0);
    int sy = (dy > 0) - (dy < 0);
    long long ax = dx < 0 ? -dx : dx;
    long long ay = dy < 0 ? -dy : dy;
    if (ax == 0 && ay == 0) {
        // A single point: one step when it is in the view, none otherwise.
        if (x1 >= 0 && x1 < Viewport.width && y1 >= 0 && y1 < Viewport.viewHeight) {
            DrawLineSteps++;
            PutPixel(x1, y1, colour);
        }
        return;
    }
    // Step k (0 .. long side) of DrawLineReference has made k long steps and, because its
    // error stays in 0 .. long side - 1, exactly floor(k * short / long) diagonal ones, with
    // the error at k * short mod long. So the steps inside the view are one run of k, found
    // from the two axes, and the loop enters that run with the error it would have had.
    bool xMajor = ax >= ay;
    long long longSide = xMajor ? ax : ay;
    long long shortSide = xMajor ? ay : ax;
    int longSign = xMajor ? sx : sy; // never 0: the long side is at least 1
    int shortSign = xMajor ? sy : sx;
    long long longStart = xMajor ? x1 : y1;
    long long shortStart = xMajor ? y1 : x1;
    long long longSize = xMajor ? Viewport.width : Viewport.viewHeight;
    long long shortSize = xMajor ? Viewport.viewHeight : Viewport.width;

    // Long axis: the coordinate moves by one every step.
    long long first = 0, last = longSide;
    if (longSign > 0) {
        first = std::max(first, -longStart);
        last = std::min(last, longSize - 1 - longStart);
    } else {
        first = std::max(first, longStart - longSize + 1);
        last = std::min(last, longStart);
    }
    if (first > last)
        return;

    // Short axis: the diagonal steps taken so far, floor(k * short / long), must lie in
    // lo .. hi; with no short side that count stays 0.
    long long lo = shortSign < 0 ? shortStart - shortSize + 1 : -shortStart;
    long long hi = shortSign < 0 ? shortStart : shortSize - 1 - shortStart;
    if (hi < 0 || lo > shortSide || lo > hi)
        return;
    // Both sides are below 2^32, so these products stay below 2^64.
    uint64_t longU = static_cast<uint64_t>(longSide);
    uint64_t shortU = static_cast<uint64_t>(shortSide);
    if (lo > 0) {
        // The first k with k * short >= lo * long (short >= lo >= 1 here).
        uint64_t need = static_cast<uint64_t>(lo) * longU;
        uint64_t k = need / shortU + (need % shortU != 0);
        first = std::max(first, static_cast<long long>(k));
    }
    if (hi < shortSide) {
        // The last k with k * short < (hi + 1) * long (hi + 1 <= short here).
        uint64_t bound = static_cast<uint64_t>(hi + 1) * longU;
        uint64_t k = (bound - 1) / shortU;
        last = std::min(last, static_cast<long long>(k));
    }
    if (first > last)
        return;

    uint64_t travelled = static_cast<uint64_t>(first) * shortU;
    long long error = static_cast<long long>(travelled % longU);
    long long diagonals = static_cast<long long>(travelled / longU);
    long long along = longStart + longSign * first;
    long long across = shortStart + shortSign * diagonals;
    long long x = xMajor ? along : across;
    long long y = xMajor ? across : along;
    int stepX = xMajor ? sx : 0;
    int stepY = xMajor ? 0 : sy;
    // The same step as DrawLineReference, over at most one view width or height of steps,
    // every one of them a pixel inside the view. Per pixel: one add, one compare and the
    // clip test of PutPixelClipped, which always passes here.
    long long count = last - first + 1;
    DrawLineSteps += count;
    for (long long i = 0; i < count; i++) {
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
    const double perStep = PixelsPerZoomStep();
    for (int i = 0; i < m.lineDefCount; i++) {
        const LineDef& line = m.lineDefs[i];
        PlanPoint a = ToScreen(m.vertices[line.startVertex], c, s, perStep);
        PlanPoint b = ToScreen(m.vertices[line.endVertex], c, s, perStep);
        DrawLine(a.x, a.y, b.x, b.y, IsPortal(line) ? PortalColour : SolidColour);
        // Again after every line, so no line ever covers the player.
        PutPixelClipped(Viewport.centreX, Viewport.centreY, PlayerColour);
    }
}
