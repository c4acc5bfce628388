// The status-bar image, loaded through the PCX reader and copied below the view each frame.
#pragma once

#include <cstdint>

constexpr int StatusBarWidth = 320;
constexpr int StatusBarRows = 34;

extern uint8_t* StatusBar;     // palette indices, row by row; null when absent
extern int32_t StatusBarBytes; // bytes in the block (width x height of its file), so the
                               // copy never reads past a smaller image

int LoadStatusBar(const char* path); // 1 on success; writes the file's palette into Palette
void FreeStatusBar();
