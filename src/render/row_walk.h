// The row walk the wall and floor rasterizers share: every row of the polygon's bounds, cut to
// the current level's span of that row, with the texture gradients' row values carried down.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/video.h"
#include "render/bands.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/span_dispatch.h"

// Calls drawRun(xl, xr, destination) for the run xl..xr of every row that shows, destination
// being its first Screen byte, while TextureGradients still holds that row's values; the
// values advance after every row, drawn or not. Each run's pixels are counted here, once,
// whichever path then maps them. Only the rows of the thread's band are drawn: the rows above
// it are stepped over by the same additions, so a band's rows start from the very values the
// whole view's walk reaches there.
template <typename DrawRun> inline void WalkRows(const BoundaryLevel& level, DrawRun&& drawRun)
{
    BandPolygon += 1;
    const int32_t width = Viewport.width;
    const int32_t first = PolygonBounds.top > BandTop ? PolygonBounds.top : BandTop;
    const int32_t last = PolygonBounds.bottom < BandBottom ? PolygonBounds.bottom : BandBottom;
    if (first > last)
        return;
    for (int32_t row = PolygonBounds.top; row < first; row++)
        AdvanceRowValues();
    for (int32_t row = first; row <= last; row++) {
        int32_t xl, xr;
        if (RowRun(level, row, xl, xr)) {
            SpanPixels += static_cast<uint32_t>(xr - xl + 1);
            if (BandCoverage) {
                uint8_t* marks = BandCoverage + static_cast<intptr_t>(row) * width + xl;
                const size_t n = static_cast<size_t>(xr - xl + 1);
                if (std::memchr(marks, 1, n))
                    BandOverlap = 1;
                std::memset(marks, 1, n);
            }
            drawRun(xl, xr, Screen + static_cast<intptr_t>(row) * width + xl);
        }
        AdvanceRowValues();
    }
}
