// The one place where busy waits let the back end deliver keys and timer ticks, since
// nothing here is interrupt-driven.
#pragma once

// 1 once the user closed the window (or pressed Ctrl+C): ends the run as Esc does and
// releases every wait.
extern int CloseRequested;

// Delivers pending key events, then runs every timer interrupt that has come due; when
// neither happened, idles the back end for about a millisecond. Every wait loop calls it
// before each test.
void PumpEvents();
