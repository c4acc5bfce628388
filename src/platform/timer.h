// The engine's own tick count at 72.8 Hz and the BIOS tick count at 18.2 Hz, both driven
// by the timer handler's rules from the back end's monotonic counter.
#pragma once

#include <cstdint>

extern volatile uint32_t
    TickCounter;               // timer interrupts since start; wraps; only differences matter
extern uint32_t chainCount;    // ticks since the previous handler last ran, 0..3
extern uint32_t BiosTickCount; // the BIOS count at 0040h:006Ch, advanced by the BIOS handler
extern uint32_t TimerDivisor;  // interval timer channel 0 divisor (65536 at power-up)

// Runs the handler on "vector 8" once per timer period that has passed on the back end's
// counter since the last one; returns how many it ran. Called from PumpEvents.
int ServiceTimer();
// The back end changed or its counter started over: time is measured afresh from now.
// The Use...Backend functions call it.
void RestartTimerClock();
void TimerInterrupt();

void InstallTimer();
void RestoreTimer();
int32_t ReadBiosTicks();
