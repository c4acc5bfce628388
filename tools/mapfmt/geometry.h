// Exact integer geometry for the map tools, and the engine's own float side-of-line rule
// so that the tools accept a start position exactly when the engine finds its sector.
#pragma once

#include <cstdint>

struct MapPoint {
    int64_t x; // map units
    int64_t y;
};

inline bool operator==(const MapPoint& a, const MapPoint& b)
{
    return a.x == b.x && a.y == b.y;
}
inline bool operator<(const MapPoint& a, const MapPoint& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// A map's coordinates fill int32, so a difference of two needs 33 bits, a product of two
// differences 66 and a sum of two such products 67: every product of coordinates is formed
// in 128 bits, exact for any int32 map (and for the compiler's doubled coordinates).
using WideInt = __int128;

// (b - a) x (p - a): negative when p lies on the right of a->b with y drawn upward, which
// is the inside of a clockwise sector.
inline WideInt Cross(const MapPoint& a, const MapPoint& b, const MapPoint& p)
{
    return WideInt(b.x - a.x) * (p.y - a.y) - WideInt(b.y - a.y) * (p.x - a.x);
}

inline WideInt Dot(const MapPoint& a, const MapPoint& b, const MapPoint& p)
{
    return WideInt(b.x - a.x) * (p.x - a.x) + WideInt(b.y - a.y) * (p.y - a.y);
}

// a x b for two points taken as vectors from the origin: one term of twice a loop's signed
// area (the shoelace sum). Up to 64 terms of 63 bits each fit a WideInt many times over.
inline WideInt CrossOrigin(const MapPoint& a, const MapPoint& b)
{
    return WideInt(a.x) * b.y - WideInt(b.x) * a.y;
}

// The engine's point test: edge differences as integers turned into floats, the point's
// offsets rounded to single precision, the cross product rounded to single precision.
// -1 inside (right of first->second), 1 outside, 0 on the line.
inline int EngineSideOfLine(int32_t ax, int32_t ay, int32_t bx, int32_t by, float px, float py)
{
    float ex = static_cast<float>(static_cast<int64_t>(bx) - ax);
    float ey = static_cast<float>(static_cast<int64_t>(by) - ay);
    float qx = static_cast<float>(static_cast<double>(px) - ax);
    float qy = static_cast<float>(static_cast<double>(py) - ay);
    float cross = static_cast<float>(static_cast<double>(ex) * qy - static_cast<double>(ey) * qx);
    if (cross < 0.0f)
        return -1;
    return cross > 0.0f ? 1 : 0;
}
