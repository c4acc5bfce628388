// The one place where busy waits let the back end deliver keys and timer ticks, since
// nothing here is interrupt-driven.
#pragma once

// 1 once the user closed the window (or a stop signal came: SIGINT, SIGTERM, SIGHUP): ends
// the run as Esc does and releases every wait.
extern int CloseRequested;

// Lets go the taps the reads have seen, delivers pending key events, and turns a stop
// signal into QuitRequested and CloseRequested. Returns the number of key bytes delivered.
// Never idles: a timed replay polls through this alone.
int PollEvents();

// PollEvents, then runs every timer interrupt that has come due; when neither happened,
// idles the back end for about a millisecond. Every wait loop calls it before each test.
void PumpEvents();
