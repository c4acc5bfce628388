// The player's viewpoint, the two angle tables behind every rotation, and the camera
// transform from map points to view space.
#pragma once

#include <cstdint>

struct ViewStateRecord {
    float x; // map units
    float y;
    float eyeZ; // floor height of the current sector + 50
    int yaw;    // whole degrees 0..359; forward is (cos yaw, sin yaw)
    int pitch;  // 0 level, 1..90 down, 270..359 up; never 91..269
    int sector; // sector holding (x, y)
};

extern ViewStateRecord ViewState;

// Entry i is the cosine (sine) of i degrees, each rounded to single precision from a
// single-precision angle in radians.
extern float CosTable[360];
extern float SinTable[360];

struct CameraPoint {
    float x; // right
    float y; // down
    float z; // depth ahead of the eye; below 0.01 is behind
};

constexpr int CameraPointCapacity = 65;
extern CameraPoint CameraPoints[CameraPointCapacity];

void BuildTrigTables();

// The table angle the camera and automap read: yaw - 90, plus 360 when negative.
inline int TableAngle(int yaw)
{
    int a = yaw - 90;
    return a < 0 ? a + 360 : a;
}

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
