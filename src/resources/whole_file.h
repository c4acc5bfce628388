// Whole files in memory for the readers that parse from memory: regular files, pipes and
// FIFOs alike, read to their end without seeking, up to a limit the caller sets.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the file or stream at path to its end into a new block (release it with
// FreeWholeFile). 1 with *bytes and *size set; 0 with *bytes null when it cannot be opened
// or read, *size then 0, or when it holds more than maxBytes, *size then maxBytes + 1.
int ReadWholeFile(const char* path, size_t maxBytes, uint8_t** bytes, size_t* size);

// Tolerates null.
void FreeWholeFile(uint8_t* bytes);
