// The camera transform. Every named value is rounded to single precision
// where it is formed, from double intermediates, so the geometry matches to the bit.
#include "render/camera.h"

#include <cmath>
#include <cstring>

#include "render/polygon.h"
#include "world/map.h"

thread_local constinit CameraPoint CameraPoints[CameraPointCapacity]{};

CameraPoint TransformMapPoint(float viewX, float viewY, int tableAngle, int pitch, float px,
                              float py, float height)
{
    double c = CosTable[tableAngle], s = SinTable[tableAngle];
    double cp = CosTable[pitch], sp = SinTable[pitch];
    float dx = static_cast<float>(static_cast<double>(px) - viewX);
    float dy = static_cast<float>(static_cast<double>(py) - viewY);
    float a = static_cast<float>(dy * s + dx * c);
    float b = static_cast<float>(dy * c - dx * s);
    CameraPoint p;
    p.x = a;
    p.y = static_cast<float>(height * cp - b * sp);
    p.z = static_cast<float>(height * sp + b * cp);
    return p;
}

void TransformPoint(int slot, int tableAngle, float px, float py, float height)
{
    CameraPoints[slot] =
        TransformMapPoint(ViewState.x, ViewState.y, tableAngle, ViewState.pitch, px, py, height);
}

thread_local constinit VertexCacheRecord VertexCache{};

void BeginVertexFrame()
{
    VertexCache.current += 1;
    // After 2^32 frames the stamps of long ago would match again.
    if (VertexCache.current == 0) {
        std::memset(VertexCache.frame, 0, sizeof VertexCache.frame);
        for (auto& set : CornerCache)
            for (CornerRecord& c : set)
                c.frame = 0;
        VertexCache.current = 1;
    }
}

namespace
{

// TransformVertex's point for the vertex through the per-vertex halves.
void CachedPoint(int vertex, int tableAngle, float height, CameraPoint& p)
{
    VertexCacheRecord& c = VertexCache;
    // The same operations as TransformVertex, split where the height comes in; a and b are
    // rounded to single precision there too, so the stored halves give the same bits.
    if (c.frame[vertex] != c.current) {
        const Vertex& v = WorldMap.vertices[vertex];
        double cs = CosTable[tableAngle], sn = SinTable[tableAngle];
        float dx = static_cast<float>(static_cast<double>(v.x) - ViewState.x);
        float dy = static_cast<float>(static_cast<double>(v.y) - ViewState.y);
        c.across[vertex] = static_cast<float>(dy * sn + dx * cs);
        c.ahead[vertex] = static_cast<float>(dy * cs - dx * sn);
        c.frame[vertex] = c.current;
    }
    const float a = c.across[vertex], b = c.ahead[vertex];
    double cp = CosTable[ViewState.pitch], sp = SinTable[ViewState.pitch];
    p.x = a;
    p.y = static_cast<float>(height * cp - b * sp);
    p.z = static_cast<float>(height * sp + b * cp);
}

} // namespace

void TransformVertexCached(int vertex, int slot, int tableAngle, float height)
{
    CachedPoint(vertex, tableAngle, height, CameraPoints[slot]);
}

thread_local constinit CornerRecord CornerCache[VertexIndexCapacity][CornersPerVertex]{};

CornerRecord& FillCorner(int vertex, int tableAngle, float height, uint32_t heightBits)
{
    CornerRecord* set = CornerCache[vertex];
    // The height's home entry when it is stale, else another stale one, else the home
    // entry all the same, so that a vertex meeting more heights than it has entries still
    // keeps most of them.
    int k = CornerHome(heightBits);
    if (set[k].frame == VertexCache.current) {
        int free = 0;
        while (free < CornersPerVertex && set[free].frame == VertexCache.current)
            free++;
        if (free < CornersPerVertex)
            k = free;
    }
    CornerRecord& c = set[k];
    CachedPoint(vertex, tableAngle, height, c.point);
    c.front = c.point.z < NearPlaneZ ? 0 : 1;
    if (c.front)
        ProjectFrontPoint(c.point, c.col, c.row);
    c.heightBits = heightBits;
    c.frame = VertexCache.current;
    return c;
}

void TransformVertex(int vertex, int slot, int tableAngle, float height)
{
    const Vertex& v = WorldMap.vertices[vertex];
    // Integer map coordinates: dx = vx - x is formed from the exact integer in double.
    double c = CosTable[tableAngle], s = SinTable[tableAngle];
    double cp = CosTable[ViewState.pitch], sp = SinTable[ViewState.pitch];
    float dx = static_cast<float>(static_cast<double>(v.x) - ViewState.x);
    float dy = static_cast<float>(static_cast<double>(v.y) - ViewState.y);
    float a = static_cast<float>(dy * s + dx * c);
    float b = static_cast<float>(dy * c - dx * s);
    CameraPoint& p = CameraPoints[slot];
    p.x = a;
    p.y = static_cast<float>(height * cp - b * sp);
    p.z = static_cast<float>(height * sp + b * cp);
}

void VecSub(const CameraPoint& a, const CameraPoint& b, CameraPoint& out)
{
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
}

void VecAdd(const CameraPoint& a, const CameraPoint& b, CameraPoint& out)
{
    out.x = a.x + b.x;
    out.y = a.y + b.y;
    out.z = a.z + b.z;
}

void VecCross(const CameraPoint& a, const CameraPoint& b, CameraPoint& out)
{
    out.x = static_cast<float>(static_cast<double>(a.y) * b.z - static_cast<double>(a.z) * b.y);
    out.y = static_cast<float>(static_cast<double>(a.z) * b.x - static_cast<double>(a.x) * b.z);
    out.z = static_cast<float>(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x);
}

float VecDot(const CameraPoint& a, const CameraPoint& b)
{
    return static_cast<float>(static_cast<double>(a.y) * b.y + static_cast<double>(a.x) * b.x +
                              static_cast<double>(a.z) * b.z);
}

float VecLength(const CameraPoint& a)
{
    return static_cast<float>(std::sqrt(static_cast<double>(VecDot(a, a))));
}

void VecNormalize(CameraPoint& a)
{
    float len = VecLength(a);
    a.x /= len;
    a.y /= len;
    a.z /= len;
}
