// The setup every drawn or clipped polygon shares: near-plane clip and projection, bounds
// against a clip level, per-row edge table, texture-plane gradients and the row walk.
// Reads CameraPoints and the Viewport; the work areas are reused per polygon, one set for
// each thread that draws a band of the view.
#pragma once

#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "platform/video.h"
#include "render/camera.h"
#include "render/clip_stack.h"

// Points are kept in input order, each followed by the crossing on its outgoing edge when
// that edge passes the near plane; a convex polygon of 65 points can grow to 66 here.
constexpr int ScreenPolygonCapacity = CameraPointCapacity + 1;

// Depth below which a point is behind the eye. Single precision, so a stored z of 0.01f is in
// front and a crossing point computed on it lands on the point itself.
constexpr float NearPlaneZ = 0.01f;

struct ScreenPolygonRecord {
    int32_t count;                       // points after clipping
    float x[ScreenPolygonCapacity];      // screen column of each point, pixels
    float y[ScreenPolygonCapacity];      // screen row of each point, pixels
    int32_t behind[CameraPointCapacity]; // per input point: 1 when z < NearPlaneZ
};
extern thread_local constinit ScreenPolygonRecord ScreenPolygon;

// Inclusive pixel rows and columns the polygon covers; top and bottom clamped to the level.
struct PolygonBoundsRecord {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};
extern thread_local constinit PolygonBoundsRecord PolygonBounds;

// First and last covered column of every screen row; empty when LeftX > RightX. Only rows
// the current polygon's edges crossed carry meaning. EdgeTableRows rows each: 480, or the
// tallest extra mode's height.
struct EdgeTableRecord {
    int32_t* LeftX;
    int32_t* RightX;
};
extern thread_local constinit EdgeTableRecord EdgeTable;
extern thread_local constinit int32_t EdgeTableRows;
// Gives the table at least `rows` rows (never fewer than 480, which need no allocation);
// 0 without memory, the table then keeping 480. Called at start-up, never during a frame.
int SizeEdgeTable(int32_t rows);

// The plane O + a A + b B seen through pixel ray D = (col - centreX, row - centreY, scale)
// has a = D.Mu / D.N and b = D.Mv / D.N. The row values are those dot products at column
// centreX of the current row, carried down by adding N.y, Mu.y, Mv.y.
struct TextureGradientsRecord {
    CameraPoint N;  // A x B
    CameraPoint Mu; // B x O
    CameraPoint Mv; // O x A
    float rowDepth;
    float rowU;
    float rowV;
};
extern thread_local constinit TextureGradientsRecord TextureGradients;

// The screen point ProjectPolygon makes of a point in front of the near plane, by the same
// operations: the quotients rounded to single precision, then scaled and centred.
inline void ProjectFrontPoint(const CameraPoint& p, float& col, float& row)
{
    const float qx = p.x / p.z, qy = p.y / p.z;
    const double scale = Viewport.projectionScale;
    col = static_cast<float>(qx * scale + Viewport.centreX);
    row = static_cast<float>(qy * scale + Viewport.centreY);
}

// CeilToInt of a float without the double ceiling, which the baseline instruction set has no
// instruction for: the truncation, raised by one where it fell below a fraction. Inside int32
// a float below 2^23 in magnitude converts back exactly and a larger one is already whole;
// NaN and everything outside give -2147483648, as CeilToInt does.
inline int32_t CeilOfFloat(float v)
{
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return INT32_MIN;
    const int32_t t = static_cast<int32_t>(v);
    return static_cast<float>(t) < v ? t + 1 : t;
}

// The least and greatest column and row of a polygon's screen points, taken in point order
// by the comparisons BoundPolygon makes (the order decides where a NaN lands).
struct ScreenExtent {
    float minX, maxX, minY, maxY;
};
inline void ExtentStart(ScreenExtent& e, float x, float y)
{
    e = {x, x, y, y};
}
inline void ExtentAdd(ScreenExtent& e, float x, float y)
{
    if (x < e.minX)
        e.minX = x;
    if (x > e.maxX)
        e.maxX = x;
    if (y < e.minY)
        e.minY = y;
    if (y > e.maxY)
        e.maxY = y;
}

// BoundExtent's first test: 1 when the extent lies wholly beside the level's rectangle, on a
// side where the coordinate's ceiling is exact (inside int32), so that no ceiling is needed.
int ExtentBesideLevel(const ScreenExtent& e, const BoundaryLevel& level);

// A level's rectangle as (left, top) and (right, bottom) in floats, which hold every level's
// bounds exactly: they are pixel rows and columns of the view.
struct LevelRect {
    __m128 low, high;
};
inline LevelRect RectOf(const BoundaryLevel& level)
{
    return {_mm_setr_ps(static_cast<float>(level.left), static_cast<float>(level.top), 0, 0),
            _mm_setr_ps(static_cast<float>(level.right), static_cast<float>(level.bottom), 0, 0)};
}
// ExtentBesideLevel on an extent held as (least column, least row) and (greatest column,
// greatest row) in the low lanes, against RectOf the level: four comparisons a side at once.
inline int PackedExtentBeside(__m128 least, __m128 greatest, const LevelRect& rect)
{
    const __m128 above = _mm_set1_ps(2147483648.0f), below = _mm_set1_ps(-2147483648.0f);
    const __m128 past =
        _mm_and_ps(_mm_cmpgt_ps(least, rect.high),
                   _mm_and_ps(_mm_cmplt_ps(least, above), _mm_cmpgt_ps(least, below)));
    const __m128 before =
        _mm_and_ps(_mm_cmple_ps(greatest, rect.low),
                   _mm_and_ps(_mm_cmplt_ps(greatest, above), _mm_cmpgt_ps(greatest, below)));
    return (_mm_movemask_ps(_mm_or_ps(past, before)) & 3) != 0;
}

// BoundPolygon's decision on an extent: 0 when no row or column is covered or the extent lies
// outside the level's rectangle, else pb filled, top and bottom clamped to the level, and 1.
int BoundExtent(const ScreenExtent& e, const BoundaryLevel& level, PolygonBoundsRecord& pb);
// BoundExtent's decision on an extent that ExtentBesideLevel has already found not beside the
// level: the rest of its tests, from the ceilings on.
int BoundExtentNotBeside(const ScreenExtent& e, const BoundaryLevel& level,
                         PolygonBoundsRecord& pb);

// A polygon whose projection and bounds are already known when it is handed to a rasterizer:
// the traversal finds them for every polygon all in front of the eye while deciding whether
// it shows, and leaves them here so that ProjectPolygon and BoundPolygon need not make them
// again. Each is taken once, by the next call, and dropped by any other.
struct PreparedPolygonRecord {
    int32_t count; // points of CameraPoints whose projection ScreenPolygon holds; 0 none
    const BoundaryLevel* level; // the level `bounds` were found against; null none
    PolygonBoundsRecord bounds; // what BoundPolygon against `level` makes, which passed
};
extern thread_local constinit PreparedPolygonRecord PreparedPolygon;
// Leaves nothing prepared: after the rasterizer returns, whether or not it took it.
inline void DropPreparedPolygon()
{
    PreparedPolygon.count = 0;
    PreparedPolygon.level = nullptr;
}

// CameraPoints 0..n-1 into ScreenPolygon. 0 when fewer than 3 points remain (or n is out of
// the table's range, or a non-convex input would grow past the work area). A prepared
// projection of n points is taken as it is.
int ProjectPolygon(int n);
// PolygonBounds from ScreenPolygon; 0 when no row or column is covered or the polygon lies
// outside the level's rectangle, else top and bottom clamped to the level and 1. Bounds
// prepared against this level, after a prepared projection was taken, are taken as they are.
int BoundPolygon(const BoundaryLevel& level);
// LeftX / RightX for every row each edge crosses, by the top-left rule.
void BuildEdgeTable();
// The same table one row at a time, the twin BuildEdgeTable's packed ceilings must match.
void BuildEdgeTableReference();
// N, Mu, Mv and the row values at the clamped PolygonBounds.top.
void SetupTextureGradients(const CameraPoint& O, const CameraPoint& A, const CameraPoint& B);

// One row of the walk: 1 and the run xl..xr (at least one pixel, inside the level's span of
// the row) when the polygon shows on this row of the level, else 0.
inline int RowRun(const BoundaryLevel& level, int32_t row, int32_t& xl, int32_t& xr)
{
    int32_t l = EdgeTable.LeftX[row];
    int32_t r = EdgeTable.RightX[row];
    if (l > r)
        return 0;
    int32_t bl = level.rows[row].left;
    int32_t br = level.rows[row].right;
    if (bl > br || l > br || r < bl)
        return 0;
    xl = l > bl ? l : bl;
    xr = r < br ? r : br;
    return 1;
}

// After every row of the walk, drawn or not: the row values move one row down.
inline void AdvanceRowValues()
{
    TextureGradients.rowDepth += TextureGradients.N.y;
    TextureGradients.rowU += TextureGradients.Mu.y;
    TextureGradients.rowV += TextureGradients.Mv.y;
}

// num / den for the reciprocals of the rasterizers, with den = 0 giving the infinity of the
// matching sign instead of a division by zero; the int32 conversion of what follows then
// yields -2147483648.
inline float SafeQuotient(double num, double den)
{
    if (den == 0.0)
        return static_cast<float>(std::signbit(den) == std::signbit(num) ? HUGE_VAL : -HUGE_VAL);
    return static_cast<float>(num / den);
}
