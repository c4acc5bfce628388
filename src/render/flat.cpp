// Floors and ceilings: horizontal planes whose depth is constant along a screen row, so each
// run is mapped exactly at both ends and interpolated linearly in one span call. The texture
// is fixed to the map axes (u = map y, v = map x), repeating every 128 units.
#include "common/arith.h"
#include "platform/video.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/row_walk.h"
#include "render/span_dispatch.h"

namespace
{

// Step of a 16.16 coordinate over `pixels` pixels, truncating toward zero. Formed in 64 bits
// so neither the difference nor INT32_MIN / -1 can overflow; the result wraps back to int32
// like every other 16.16 value.
inline int32_t RunStep(int32_t end, int32_t start, int32_t pixels)
{
    int64_t delta = static_cast<int64_t>(end) - start;
    return static_cast<int32_t>(delta / pixels);
}

} // namespace

void DrawFloorOrCeiling(int count, const uint8_t* texture, float h, float viewX, float viewY,
                        int yaw, int pitch)
{
    BoundaryLevel& level = CurrentLevel();
    if (!ProjectPolygon(count) || !BoundPolygon(level))
        return;
    BuildEdgeTable();

    // Axes of 128 map units along map y (A) and map x (B), from the map origin: every
    // sector shows the same texel at the same map position.
    int angle = TableAngle(yaw);
    CameraPoint O = TransformMapPoint(viewX, viewY, angle, pitch, 0.0f, 0.0f, h);
    CameraPoint px = TransformMapPoint(viewX, viewY, angle, pitch, 128.0f, 0.0f, h);
    CameraPoint py = TransformMapPoint(viewX, viewY, angle, pitch, 0.0f, 128.0f, h);
    CameraPoint A, B;
    VecSub(py, O, A);
    VecSub(px, O, B);
    SetupTextureGradients(O, A, B);
    const TextureGradientsRecord& g = TextureGradients;

    WalkRows(level, [&](int32_t xl, int32_t xr, uint8_t* destination) {
        // The plane has no roll, so its depth term has no column part.
        float x0 = static_cast<float>(xl - Viewport.centreX);
        float U = static_cast<float>(static_cast<double>(x0) * g.Mu.x + g.rowU);
        float V = static_cast<float>(static_cast<double>(x0) * g.Mv.x + g.rowV);

        // 128 x 65536: the axes span 128 map units, one texel each.
        float k = SafeQuotient(8388608.0, g.rowDepth);
        int32_t uStart = TruncToInt(static_cast<double>(U) * k);
        int32_t vStart = TruncToInt(static_cast<double>(V) * k);
        int32_t pixels = xr - xl;
        U = static_cast<float>(U + static_cast<double>(pixels) * g.Mu.x);
        V = static_cast<float>(V + static_cast<double>(pixels) * g.Mv.x);
        int32_t uEnd = TruncToInt(static_cast<double>(U) * k);
        int32_t vEnd = TruncToInt(static_cast<double>(V) * k);
        int32_t du = 0, dv = 0;
        if (pixels > 0) {
            du = RunStep(uEnd, uStart, pixels);
            dv = RunStep(vEnd, vStart, pixels);
        }
        DrawSpan(destination, texture, uStart, vStart, du, dv, pixels + 1);
    });
}
