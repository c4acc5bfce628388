// The program's whole life: start-up, the frame loop with its command keys, shutdown and
// the banner. The back end must be chosen before the call.
#pragma once

#include <cstdint>

extern uint32_t* ZBuffer; // 640 x 480 depth values; allocated, never read

// Points the display's mode-switch hook at the reset of the root clip level, so every mode
// switch leaves the root level covering the new view. RunVorn does this first; anything
// that sets modes and draws without RunVorn calls it too.
void InstallModeSwitchHook();

int AllocBoundaries();
int AllocScreen();
int AllocZBuffer();
void FreeBoundaries();
void FreeScreen();
void FreeZBuffer();

// The once-per-press effects of the command keys, without the waits for their release: the
// frame loop applies one and then waits; a soak run applies it and releases the key at once.
void ZoomKeysEffect();               // keypad + and - while the automap is on
void CommandKeyEffect(uint8_t code); // Tab, V, R, T, F or S; any other code does nothing
int NextDisplayMode();               // R: 1 when the next mode is set, 0 when the message shows

// Runs Vorn with the program's arguments; the process exit status: 0 after a run ended by
// Esc or closing the window, 1 after a failed start.
int RunVorn(int argc, char** argv);
