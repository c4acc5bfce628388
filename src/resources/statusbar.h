// The status-bar image, loaded through the PCX reader and copied below the view each frame.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int StatusBarWidth = 320;
constexpr int StatusBarRows = 34;

extern uint8_t* StatusBar;     // palette indices, row by row; null when absent
extern int32_t StatusBarBytes; // bytes in the block (width x height of its file), so the
                               // copy never reads past a smaller image

// 1 on success; writes the file's palette into Palette. The PCX file held in memory, or
// read from path.
int LoadStatusBarFromMemory(const uint8_t* file, size_t size);
int LoadStatusBar(const char* path);
void FreeStatusBar();
