// The SDL2 back end: a resizable window, the palette applied at present, physical keys
// translated to set-1 scan codes, and the performance counter as the clock.
#pragma once

// Initialises SDL video and makes the SDL back end the active one; 0 when SDL cannot start.
int UseSdlBackend();
// Closes the window and shuts SDL down; safe to call when it never started.
void CloseSdlBackend();
