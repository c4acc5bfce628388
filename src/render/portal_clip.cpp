// The clip region of a sector seen through a portal: the portal opening's rows intersected
// with the parent region, written as the next Boundaries level. Reads CameraPoints 0..3
// and SectorStack.depth (at least 2: the traversal pushes before it clips).
#include <emmintrin.h>

#include "platform/video.h"
#include "render/polygon.h"
#include "render/render.h"

namespace
{

// a where the mask is set, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The rows of the opening from its edge table on; `packed` 0 takes every row through the
// one-row loop, the twin the packed rows are tested against.
int ClipTableRows(int packed)
{
    const BoundaryLevel& parent = Boundaries[SectorStack.depth - 2];
    BoundaryLevel& child = Boundaries[SectorStack.depth - 1];

    const int16_t empty = static_cast<int16_t>(Viewport.width);
    int32_t least = Viewport.width, greatest = -1;
    int visible = 0;
    child.top = PolygonBounds.top;
    child.bottom = PolygonBounds.bottom;
    int32_t row = PolygonBounds.top;
    if (packed && row + 3 <= PolygonBounds.bottom) {
        // Four rows at a time: the two table reads, the parent's four spans in one read, the
        // comparisons as masks and the four spans in one write, about 7 instructions a row.
        // An empty row writes (width, -1) as the one-row loop does, which leaves the least
        // and greatest columns as they were.
        const __m128i width = _mm_set1_epi32(Viewport.width);
        __m128i leastColumns = width, greatestColumns = _mm_set1_epi32(-1);
        __m128i shown = _mm_setzero_si128();
        for (; row + 3 <= PolygonBounds.bottom; row += 4) {
            const __m128i l =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(EdgeTable.LeftX + row));
            const __m128i r =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(EdgeTable.RightX + row));
            const __m128i spans =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(parent.rows + row));
            const __m128i pl = _mm_srai_epi32(_mm_slli_epi32(spans, 16), 16);
            const __m128i pr = _mm_srai_epi32(spans, 16);
            const __m128i none =
                _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(l, r), _mm_cmpgt_epi32(pl, pr)),
                             _mm_or_si128(_mm_cmpgt_epi32(l, pr), _mm_cmpgt_epi32(pl, r)));
            const __m128i sl = Select(_mm_cmpgt_epi32(l, pl), l, pl);
            const __m128i sr = Select(_mm_cmplt_epi32(r, pr), r, pr);
            const __m128i left = Select(none, width, sl);
            const __m128i right = _mm_or_si128(none, sr);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(child.rows + row),
                             _mm_or_si128(_mm_and_si128(left, _mm_set1_epi32(0xFFFF)),
                                          _mm_slli_epi32(right, 16)));
            shown = _mm_or_si128(shown, _mm_andnot_si128(none, _mm_set1_epi32(-1)));
            leastColumns = Select(_mm_cmplt_epi32(left, leastColumns), left, leastColumns);
            greatestColumns =
                Select(_mm_cmpgt_epi32(right, greatestColumns), right, greatestColumns);
        }
        alignas(16) int32_t lanes[2][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), leastColumns);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), greatestColumns);
        for (int k = 0; k < 4; k++) {
            least = lanes[0][k] < least ? lanes[0][k] : least;
            greatest = lanes[1][k] > greatest ? lanes[1][k] : greatest;
        }
        visible = _mm_movemask_epi8(shown) != 0;
    }
    // Per row: two table reads and four comparisons.
    for (; row <= PolygonBounds.bottom; row++) {
        int32_t l = EdgeTable.LeftX[row], r = EdgeTable.RightX[row];
        int32_t pl = parent.rows[row].left, pr = parent.rows[row].right;
        RowSpan& span = child.rows[row];
        if (l > r || pl > pr || l > pr || r < pl) {
            span.left = empty;
            span.right = -1;
            continue;
        }
        // Inside the parent's span, so both ends fit its 16 bits.
        int32_t sl = l > pl ? l : pl;
        int32_t sr = r < pr ? r : pr;
        span.left = static_cast<int16_t>(sl);
        span.right = static_cast<int16_t>(sr);
        visible = 1;
        if (sl < least)
            least = sl;
        if (sr > greatest)
            greatest = sr;
    }
    if (!visible)
        return 0;
    child.left = least;
    child.right = greatest;
    return 1;
}

// The rows of the opening from its edge walk on.
int ClipRows(int packed)
{
    BuildEdgeTable();
    return ClipTableRows(packed);
}

// Rejected before any row is scanned: behind the eye, degenerate, or outside the parent's
// rectangle.
int Projected()
{
    return ProjectPolygon(4) && BoundPolygon(Boundaries[SectorStack.depth - 2]);
}

} // namespace

int PortalClip()
{
    return Projected() && ClipRows(1);
}

int PortalClipReference()
{
    return Projected() && ClipRows(0);
}

int ClipProjectedOpening()
{
    return ClipRows(1);
}

int ClipTabledOpening()
{
    return ClipTableRows(1);
}
