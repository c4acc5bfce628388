// What a run starts with besides its files: the display mode to enter and the command keys'
// and mouse look's settings. The settings file and the command line make one; a demo
// carries the one it was recorded with.
#pragma once

#include <cstdint>

struct StartStateRecord {
    int32_t mode;             // 0..2: the display mode entered after start-up's mode 0
    int32_t filter;           // 0, 1
    int32_t subdiv;           // 0..2 for 8, 16, 32 pixels
    int32_t retraceWait;      // 0, 1
    int32_t mouse;            // 0, 1: mouse look, so every frame also reads the motion
    int32_t mouseSensitivity; // thousandths of a degree per unit of motion, 1..100000
    int32_t mouseInvert;      // 0, 1
};
