// The row walk the wall and floor rasterizers share: every row of the polygon's bounds, cut to
// the current level's span of that row, with the texture gradients' row values carried down.
#pragma once

#include <cstdint>

#include "platform/video.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/span_dispatch.h"

// Calls drawRun(xl, xr, destination) for the run xl..xr of every row that shows, destination
// being its first Screen byte, while TextureGradients still holds that row's values; the
// values advance after every row, drawn or not. Each run's pixels are counted here, once,
// whichever path then maps them.
template <typename DrawRun> inline void WalkRows(const BoundaryLevel& level, DrawRun&& drawRun)
{
    const int32_t width = Viewport.width;
    for (int32_t row = PolygonBounds.top; row <= PolygonBounds.bottom; row++) {
        int32_t xl, xr;
        if (RowRun(level, row, xl, xr)) {
            SpanPixels += static_cast<uint32_t>(xr - xl + 1);
            drawRun(xl, xr, Screen + static_cast<intptr_t>(row) * width + xl);
        }
        AdvanceRowValues();
    }
}
