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
extern CameraPoint CameraPoints[CameraPointCapacity];

// height: how far the point lies below the eye (negative above it).
void TransformVertex(int vertex, int slot, int tableAngle, float height);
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
