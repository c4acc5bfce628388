// Polygon setup shared by walls, floors, ceilings and portal openings. Every named value is
// rounded to single precision where it is formed, from double intermediates, and every
// float reaches an int through CeilToInt or its twin CeilOfFloat, so huge or NaN coordinates
// stay defined.
#include "render/polygon.h"

#include "common/arith.h"
#include "platform/video.h"

#include <emmintrin.h>
#include <new>

namespace
{

// CeilToInt of four floats with SSE2 alone: the truncation gives -2147483648 for NaN and
// for anything outside int32 as TruncToInt does, and one is added where it fell below a
// fraction. A value below 2^23 in magnitude converts back to float exactly, and a larger
// one is already whole, so the comparison is exact; -2147483648 is never raised (it is
// either the answer for out of range or -2^31 itself, whole).
inline __m128i PackedCeil(__m128 v)
{
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), v));
    const __m128i saturated = _mm_cmpeq_epi32(t, _mm_set1_epi32(INT32_MIN));
    return _mm_sub_epi32(t, _mm_andnot_si128(saturated, below));
}

} // namespace

thread_local constinit ScreenPolygonRecord ScreenPolygon{};
thread_local constinit PolygonBoundsRecord PolygonBounds{};
namespace
{
// The table's rows for the three original modes; a taller extra mode gets its own block.
int32_t DefaultLeftX[MaxScreenRows];
int32_t DefaultRightX[MaxScreenRows];
int32_t* LargeTable = nullptr; // 2 x EdgeTableRows when allocated
} // namespace

// Per thread; a band's thread points its own at a table of its own.
thread_local constinit EdgeTableRecord EdgeTable = {DefaultLeftX, DefaultRightX};
thread_local constinit int32_t EdgeTableRows = MaxScreenRows;

int SizeEdgeTable(int32_t rows)
{
    delete[] LargeTable;
    LargeTable = nullptr;
    EdgeTable = EdgeTableRecord{DefaultLeftX, DefaultRightX};
    EdgeTableRows = MaxScreenRows;
    if (rows <= MaxScreenRows)
        return 1;
    LargeTable = new (std::nothrow) int32_t[2 * static_cast<size_t>(rows)];
    if (!LargeTable)
        return 0;
    EdgeTable = EdgeTableRecord{LargeTable, LargeTable + rows};
    EdgeTableRows = rows;
    return 1;
}
thread_local constinit TextureGradientsRecord TextureGradients{};

thread_local constinit PreparedPolygonRecord PreparedPolygon{};

int ProjectPolygon(int n)
{
    ScreenPolygonRecord& sp = ScreenPolygon;
    if (PreparedPolygon.count == n && n >= 3 && n <= CameraPointCapacity) {
        // Every point in front: each one's projection, in order, and nothing clipped.
        PreparedPolygon.count = 0;
        for (int i = 0; i < n; i++)
            sp.behind[i] = 0;
        sp.count = n;
        return 1;
    }
    DropPreparedPolygon();
    // CameraPoints holds 65 slots; nothing beyond may be read.
    if (n < 3 || n > CameraPointCapacity)
        return 0;
    for (int i = 0; i < n; i++)
        sp.behind[i] = CameraPoints[i].z < NearPlaneZ ? 1 : 0;

    int count = 0;
    for (int i = 0; i < n; i++) {
        int j = i + 1 == n ? 0 : i + 1;
        const CameraPoint& a = CameraPoints[i];
        if (!sp.behind[i]) {
            // A convex input gains at most one point; only a malformed (non-convex) one could
            // cross the plane often enough to outgrow the work area, and it is not drawn.
            if (count == ScreenPolygonCapacity)
                return 0;
            sp.x[count] = a.x / a.z;
            sp.y[count] = a.y / a.z;
            count += 1;
        }
        if (sp.behind[i] != sp.behind[j]) {
            if (count == ScreenPolygonCapacity)
                return 0;
            // The crossing is measured from the point in front, whichever way the edge
            // runs: two polygons that share the edge in opposite directions (a wall's top
            // and the ceiling) then get the bit-identical crossing and so the same border,
            // with no crack or double row between them. The points lie on opposite sides
            // of the plane, so the difference of depths is never zero.
            const CameraPoint& f = sp.behind[i] ? CameraPoints[j] : a;
            const CameraPoint& r = sp.behind[i] ? a : CameraPoints[j];
            float t = static_cast<float>((static_cast<double>(NearPlaneZ) - f.z) /
                                         (static_cast<double>(r.z) - f.z));
            float px = static_cast<float>(f.x + (static_cast<double>(r.x) - f.x) * t);
            float py = static_cast<float>(f.y + (static_cast<double>(r.y) - f.y) * t);
            sp.x[count] = px / NearPlaneZ;
            sp.y[count] = py / NearPlaneZ;
            count += 1;
        }
    }
    sp.count = count;
    if (count < 3)
        return 0;

    double scale = Viewport.projectionScale;
    for (int i = 0; i < count; i++) {
        sp.x[i] = static_cast<float>(sp.x[i] * scale + Viewport.centreX);
        sp.y[i] = static_cast<float>(sp.y[i] * scale + Viewport.centreY);
    }
    return 1;
}

namespace
{

// Inside int32 and not -2^31 itself: a value whose ceiling CeilOfFloat gives exactly, with
// room below it for the "- 1" of the last row and column.
inline int Ceilable(float v)
{
    return v > -2147483648.0f && v < 2147483648.0f;
}

} // namespace

int ExtentBesideLevel(const ScreenExtent& e, const BoundaryLevel& level)
{
    // For a whole number n, ceil(v) > n is v > n and ceil(v) - 1 < n is v <= n.
    // (Compared in double, which holds every float and every int32.)
    return (Ceilable(e.minX) && e.minX > static_cast<double>(level.right)) ||
           (Ceilable(e.maxX) && e.maxX <= static_cast<double>(level.left)) ||
           (Ceilable(e.minY) && e.minY > static_cast<double>(level.bottom)) ||
           (Ceilable(e.maxY) && e.maxY <= static_cast<double>(level.top));
}

int BoundExtent(const ScreenExtent& e, const BoundaryLevel& level, PolygonBoundsRecord& pb)
{
    // Most polygons a wide view examines lie wholly beside the level: those are decided on
    // the floats, before any ceiling, wherever the ceiling is exact.
    return !ExtentBesideLevel(e, level) && BoundExtentNotBeside(e, level, pb);
}

int BoundExtentNotBeside(const ScreenExtent& e, const BoundaryLevel& level, PolygonBoundsRecord& pb)
{
    // A coordinate beyond int32 ceils to -2147483648; the wrapped "- 1" keeps that defined.
    pb.top = CeilOfFloat(e.minY);
    pb.bottom = WrapSub(CeilOfFloat(e.maxY), 1);
    pb.left = CeilOfFloat(e.minX);
    pb.right = WrapSub(CeilOfFloat(e.maxX), 1);
    // No row or column covered, or outside the level's rectangle. One test of all six: most
    // of the polygons a wide view examines end here, in no predictable order.
    if (pb.top > pb.bottom || pb.left > pb.right)
        return 0;
    if (pb.top > level.bottom || pb.bottom < level.top || pb.left > level.right ||
        pb.right < level.left)
        return 0;
    if (pb.top < level.top)
        pb.top = level.top;
    if (pb.bottom > level.bottom)
        pb.bottom = level.bottom;
    return 1;
}

int BoundPolygon(const BoundaryLevel& level)
{
    if (PreparedPolygon.level == &level && PreparedPolygon.count == 0) {
        PreparedPolygon.level = nullptr;
        PolygonBounds = PreparedPolygon.bounds;
        return 1;
    }
    PreparedPolygon.level = nullptr;
    const ScreenPolygonRecord& sp = ScreenPolygon;
    ScreenExtent e;
    ExtentStart(e, sp.x[0], sp.y[0]);
    for (int i = 1; i < sp.count; i++)
        ExtentAdd(e, sp.x[i], sp.y[i]);
    return BoundExtent(e, level, PolygonBounds);
}

namespace
{

// The edge walk; `packed` 0 takes every row through the one-row loop, the reference the
// packed ceilings are tested against.
void WalkEdges(int packed)
{
    const ScreenPolygonRecord& sp = ScreenPolygon;
    // The table has EdgeTableRows rows whatever the Viewport says.
    const int32_t lastRow =
        (Viewport.viewHeight < EdgeTableRows ? Viewport.viewHeight : EdgeTableRows) - 1;
    // The ceiling of every point's row, which two edges each take: four to a packed ceiling
    // in the packed walk, then one at a time.
    int32_t rowCeilings[ScreenPolygonCapacity];
    int k = 0;
    for (; packed && k + 3 < sp.count; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rowCeilings + k),
                         PackedCeil(_mm_loadu_ps(sp.y + k)));
    for (; k < sp.count; k++)
        rowCeilings[k] = CeilOfFloat(sp.y[k]);
    for (int i = 0; i < sp.count; i++) {
        int j = i + 1 == sp.count ? 0 : i + 1;
        float x0 = sp.x[i], y0 = sp.y[i], x1 = sp.x[j], y1 = sp.y[j];
        // An edge going up the screen bounds the polygon on the left, one going down (or
        // level) on the right; a counter-clockwise polygon thus ends with LeftX > RightX.
        int left = y1 < y0;
        int32_t first, last;
        if (left) {
            first = rowCeilings[j];
            last = WrapSub(rowCeilings[i], 1);
        } else {
            first = rowCeilings[i];
            last = WrapSub(rowCeilings[j], 1);
        }
        // No pixel-centre row crossed; level edges stop here, before the division.
        if (first > last)
            continue;
        float slope =
            static_cast<float>((static_cast<double>(x0) - x1) / (static_cast<double>(y0) - y1));
        float x = left ? static_cast<float>(x1 + (static_cast<double>(first) - y1) * slope)
                       : static_cast<float>(x0 + (static_cast<double>(first) - y0) * slope);
        if (first < 0) {
            x = static_cast<float>(x - static_cast<double>(first) * slope);
            first = 0;
        }
        if (last > lastRow)
            last = lastRow;
        int32_t* column = left ? EdgeTable.LeftX : EdgeTable.RightX;
        int32_t row = first;
        if (packed && slope == 0.0f) {
            // A vertical edge, as every side of a wall or an opening is when looking level:
            // adding a zero slope leaves x as it is (or makes -0 of it 0, whose ceiling is the
            // same), so every row takes the first row's ceiling.
            const int32_t ceiling = left ? CeilOfFloat(x) : WrapSub(CeilOfFloat(x), 1);
            const __m128i fill = _mm_set1_epi32(ceiling);
            for (; row + 3 <= last; row += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column + row), fill);
            for (; row <= last; row++)
                column[row] = ceiling;
            continue;
        }
        // Per row: one float addition, a quarter of a packed ceiling; the rows left over
        // after the fours one ceiling each. Only the edge's own rows are written.
        const __m128i bias = _mm_set1_epi32(left ? 0 : 1);
        for (; packed && row + 3 <= last; row += 4) {
            const float a = x;
            x += slope;
            const float b = x;
            x += slope;
            const float c = x;
            x += slope;
            const float d = x;
            x += slope;
            const __m128i ceilings = PackedCeil(_mm_setr_ps(a, b, c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column + row),
                             _mm_sub_epi32(ceilings, bias));
        }
        for (; row <= last; row++) {
            column[row] = left ? CeilOfFloat(x) : WrapSub(CeilOfFloat(x), 1);
            x += slope;
        }
    }
}

} // namespace

void BuildEdgeTable()
{
    WalkEdges(1);
}

void BuildEdgeTableReference()
{
    WalkEdges(0);
}

void SetupTextureGradients(const CameraPoint& O, const CameraPoint& A, const CameraPoint& B)
{
    TextureGradientsRecord& g = TextureGradients;
    VecCross(A, B, g.N);
    VecCross(B, O, g.Mu);
    VecCross(O, A, g.Mv);
    // Formed directly at the clamped top row rather than stepped down from the polygon's own
    // top, so no rounding is carried in from rows that are never drawn.
    double dy = static_cast<double>(PolygonBounds.top) - Viewport.centreY;
    double scale = Viewport.projectionScale;
    g.rowDepth = static_cast<float>(dy * g.N.y + scale * g.N.z);
    g.rowU = static_cast<float>(dy * g.Mu.y + scale * g.Mu.z);
    g.rowV = static_cast<float>(dy * g.Mv.y + scale * g.Mv.z);
}
