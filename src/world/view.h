// The player's viewpoint and the two angle tables behind every rotation: the state that
// movement and the automap write and read, and that the camera transform reads.
#pragma once

constexpr int EyeHeight = 50; // map units from a sector's floor up to the eye

struct ViewStateRecord {
    float x; // map units
    float y;
    float eyeZ; // floor height of the current sector + EyeHeight
    int yaw;    // whole degrees 0..359; forward is (cos yaw, sin yaw)
    int pitch;  // 0 level, 1..90 down, 270..359 up; never 91..269
    int sector; // sector holding (x, y)
};

extern ViewStateRecord ViewState;

// Entry i is the cosine (sine) of i degrees, each rounded to single precision from a
// single-precision angle in radians.
extern float CosTable[360];
extern float SinTable[360];

void BuildTrigTables();

// The table angle the camera and automap read: yaw - 90, plus 360 when negative.
inline int TableAngle(int yaw)
{
    int a = yaw - 90;
    return a < 0 ? a + 360 : a;
}
