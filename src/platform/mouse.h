// Mouse motion as the back end reports it, gathered between the frame's reads, the way
// KeyState gathers keys: the back end adds, the input step takes.
#pragma once

#include <cstdint>

// Called by the back end for every motion event while the mouse is captured; counts in
// the pointer's own units (pixels of motion, before any sensitivity).
void DeliverMouseMotion(int32_t dx, int32_t dy);
// The motion gathered since the last call, which clears it.
void TakeMouseMotion(int32_t* dx, int32_t* dy);
