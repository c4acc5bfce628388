// Mouse motion as the back end reports it, gathered between the frame's reads, the way
// KeyState gathers keys: the back end adds, the input step takes.
#pragma once

#include <cstdint>

// Called by the back end for every motion event while the mouse is captured; counts in
// the pointer's own units (pixels of motion, before any sensitivity).
void DeliverMouseMotion(int32_t dx, int32_t dy);
// The motion gathered since the last call, which clears it; through TakeMouseMotionHook
// when one is installed.
void TakeMouseMotion(int32_t* dx, int32_t* dy);
// The gathered motion itself, taken and cleared, whatever hook is installed.
void TakeDeliveredMotion(int32_t* dx, int32_t* dy);
// Null, or what answers TakeMouseMotion instead: a demo being recorded or played back.
using MouseMotionSource = void (*)(int32_t* dx, int32_t* dy);
extern MouseMotionSource TakeMouseMotionHook;
