// PNG screenshots people can share: the 8-bit frame through its palette into RGB, with the
// rows stretched to the height the window shows them at.
#pragma once

#include <cstdint>

// Writes pixels (width x height palette indices, rows `stride` bytes apart) as an RGB PNG
// of width x shownHeight: output row r shows input row r x height / shownHeight, as a
// window stretching the frame by whole pixels does. palette holds 256 entries of red,
// green, blue, 6 bits each. 1 when the file was written.
int WritePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
             int32_t shownHeight, const uint8_t* palette);
// An RGBA picture, 4 bytes a pixel, rows width x 4 bytes apart (the tools' icon). 1 when
// the file was written.
int WritePngRgba(const char* path, const uint8_t* rgba, int32_t width, int32_t height);
