// 8-bit single-plane PCX images: the reader behind textures and the status bar, the
// writer behind screenshots.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the PCX file held in the size bytes at file into a new block of width x height
// palette indices (release it with FreePixels) and its palette, shifted to 6 bits, into the
// 768-byte palette output. Returns null for a file that is malformed or not 8-bit
// single-plane; width, height and palette may then hold what the header and file gave.
uint8_t* ReadPcxFromMemory(const uint8_t* file, size_t size, int32_t* width, int32_t* height,
                           uint8_t* palette);

// The same for the file at path, read whole (a pipe too); null also when it cannot be read.
uint8_t* ReadPcx(const char* path, int32_t* width, int32_t* height, uint8_t* palette);

// Writes the width x height rectangle at (x, y) of source, whose rows are stride bytes
// apart, with the 6-bit palette scaled to 8 bits. Widths of 1..3840 (an odd one gets a
// padding byte per row) and heights of 1..32768. 1 on success, 0 on failure.
int WritePcx(const char* path, const uint8_t* source, int32_t stride, int32_t x, int32_t y,
             int32_t width, int32_t height, const uint8_t* palette);

// Every pixel block of the system (images, textures, buffers) is made with new[] and
// released here; tolerates null.
void FreePixels(uint8_t* block);
