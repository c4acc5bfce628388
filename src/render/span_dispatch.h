// The one step every pixel run goes through: plain or filtered mapper, and the jitter
// table that sets the filtered mapper's starting phase.
#pragma once

#include <cstdint>

constexpr int JitterEntries = 1024;
extern uint16_t JitterTable[JitterEntries]; // 0..32767, filled once at start-up
extern int32_t JitterIndex;                 // next entry, 0..1023; reset per sector drawn

void FillJitterTable();
void DrawSpan(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
              int32_t dv, int32_t count);

// Tests only: when set, every run handed to DrawSpan goes here instead of to the mappers
// (one test per run, never per pixel). It is consulted after the filtering choice and the
// jitter reads, so JitterIndex, DitherAccU and DitherAccV move exactly as without it.
// Pixels of the runs the rasterizers handed on since it was last cleared, counted once per run
// by their row walk: the bench's count of pixels drawn.
extern uint64_t SpanPixels;
// Tests and the bench: when 1, walls go through DrawWallReference and every run to the
// straightforward one-pixel mappers, the oracles the fast paths are compared with.
extern int UseReferencePaths;

using SpanHook = void (*)(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                          int32_t du, int32_t dv, int32_t count);
extern SpanHook DrawSpanHook;
