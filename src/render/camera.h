// The camera transform from map points to view space, the table of view-space points
// through which polygons pass to the clipper and the rasterizers, and vector helpers.
#pragma once

#include <cstdint>

#include "world/view.h"

struct CameraPoint {
    float x; // right
    float y; // down
    float z; // depth ahead of the eye; below 0.01 is behind
};

constexpr int CameraPointCapacity = 65;
// One table for each thread that draws a band of the view.
extern thread_local constinit CameraPoint CameraPoints[CameraPointCapacity];

// height: how far the point lies below the eye (negative above it).
void TransformVertex(int vertex, int slot, int tableAngle, float height);

// Every vertex index a map can hold: LineDef stores them in 16 bits.
constexpr int VertexIndexCapacity = 32768;
// The traversal transforms the same vertex many times a frame: once per wall, floor, ceiling
// and portal that uses it, on every path that reaches its sectors. Only the last two steps of
// the transform involve the height, so the rotated map offset of each vertex is kept for the
// frame, stamped with the frame it belongs to. Plain arrays, sized for every index, so that
// nothing is allocated and a worker can hold a copy of its own.
struct VertexCacheRecord {
    float across[VertexIndexCapacity];   // distance to the right of the heading, map units
    float ahead[VertexIndexCapacity];    // distance ahead along the heading, map units
    uint32_t frame[VertexIndexCapacity]; // the frame the two values belong to
    uint32_t current;                    // the frame being drawn; never 0 once one began
};
// One per thread drawing a band of the view.
extern thread_local constinit VertexCacheRecord VertexCache;
// A new frame: ViewState may have moved, so every kept vertex is stale.
void BeginVertexFrame();
// TransformVertex, bit for bit, through the cache. Valid while ViewState and the table angle
// stay as they were at BeginVertexFrame, as they do through one traversal.
void TransformVertexCached(int vertex, int slot, int tableAngle, float height);

// One vertex at one height in the frame being drawn: its view-space point and, when it is in
// front of the near plane, the screen point polygon projection makes of it. A vertex meets a
// few heights a frame (the floors and ceilings of the sectors around it), and the traversal
// needs the same corner for every polygon on every path that uses it.
struct CornerRecord {
    uint32_t frame;      // VertexCache.current when filled
    uint32_t heightBits; // the height's float bits: -0 and 0 are different corners
    CameraPoint point;   // what TransformVertex writes
    float col, row;      // screen point, pixels; meaningful when front
    int32_t front;       // 1 when point.z is not below the near plane
};
constexpr int CornersPerVertex = 4;
// One per thread drawing a band of the view.
extern thread_local constinit CornerRecord CornerCache[VertexIndexCapacity][CornersPerVertex];
// The corner, transformed and projected on first use in the frame. Valid under the same
// conditions as TransformVertexCached, and while the Viewport stays as it is.
CornerRecord& FillCorner(int vertex, int tableAngle, float height, uint32_t heightBits);
// The entry a height is first looked for in, and filled into when its vertex's entries are
// all in use: the top bits of a multiplicative hash of its bits.
inline int CornerHome(uint32_t heightBits)
{
    return static_cast<int>((heightBits * 2654435761u) >> 30);
}
inline const CornerRecord& CachedCorner(int vertex, int tableAngle, float height)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &height, sizeof bits);
    CornerRecord* set = CornerCache[vertex];
    const CornerRecord& home = set[CornerHome(bits)];
    if (home.heightBits == bits && home.frame == VertexCache.current)
        return home;
    for (int k = 0; k < CornersPerVertex; k++)
        if (set[k].heightBits == bits && set[k].frame == VertexCache.current)
            return set[k];
    return FillCorner(vertex, tableAngle, height, bits);
}
void TransformPoint(int slot, int tableAngle, float px, float py, float height);
// The plane transform of a floor or ceiling, with the viewpoint given explicitly.
CameraPoint TransformMapPoint(float viewX, float viewY, int tableAngle, int pitch, float px,
                              float py, float height);

void VecSub(const CameraPoint& a, const CameraPoint& b, CameraPoint& out);
void VecAdd(const CameraPoint& a, const CameraPoint& b, CameraPoint& out);
void VecCross(const CameraPoint& a, const CameraPoint& b,
              CameraPoint& out); // out distinct from a, b
float VecDot(const CameraPoint& a, const CameraPoint& b);
float VecLength(const CameraPoint& a);
void VecNormalize(CameraPoint& a);
