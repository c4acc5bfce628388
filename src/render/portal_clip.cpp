// The clip region of a sector seen through a portal: the portal opening's rows intersected
// with the parent region, written as the next Boundaries level. Reads CameraPoints 0..3
// and SectorStack.depth (at least 2: the traversal pushes before it clips).
#include "platform/video.h"
#include "render/polygon.h"
#include "render/render.h"

int PortalClip()
{
    // Rejected here before any row is scanned: behind the eye, degenerate, or outside the
    // parent's rectangle.
    if (!ProjectPolygon(4) || !BoundPolygon(Boundaries[SectorStack.depth - 2]))
        return 0;
    return ClipProjectedOpening();
}

int ClipProjectedOpening()
{
    const BoundaryLevel& parent = Boundaries[SectorStack.depth - 2];
    BoundaryLevel& child = Boundaries[SectorStack.depth - 1];
    BuildEdgeTable();

    const int16_t empty = static_cast<int16_t>(Viewport.width);
    int32_t least = Viewport.width, greatest = -1;
    int visible = 0;
    child.top = PolygonBounds.top;
    child.bottom = PolygonBounds.bottom;
    // Per row: two table reads and four comparisons.
    for (int32_t row = PolygonBounds.top; row <= PolygonBounds.bottom; row++) {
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
