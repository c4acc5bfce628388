// Real elapsed time for measuring a run, whatever the back end: the headless counter is
// virtual and moves only when the engine idles, so a replay's own speed is read here.
#pragma once

#include <cstdint>

// Nanoseconds on the system's monotonic clock since an arbitrary origin.
uint64_t StopwatchNanoseconds();
