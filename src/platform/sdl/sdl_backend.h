// The SDL2 back end: a resizable window, the palette applied at present, physical keys
// translated to set-1 scan codes, and the performance counter as the clock.
#pragma once

#include <cstdint>

// Initialises SDL video and makes the SDL back end the active one; 0 when SDL cannot start.
int UseSdlBackend();
// Closes the window and shuts SDL down; safe to call when it never started.
void CloseSdlBackend();
// 1 when there is no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is
// set (an empty value counts as unset) and SDL_VIDEODRIVER names no driver. SDL would then
// start anyway on its offscreen driver, and the program would run with nothing shown.
int SdlDisplayMissing();

// For tests: the set-1 make code of an SDL scancode, with the E0h prefix first for the
// cursor block, right Ctrl, right Alt and the other extended keys. Returns the number of
// bytes written to out (1 or 2), or 0 for a key without a code.
int SdlTranslateScancode(int sdlScancode, uint8_t* out);
// For tests: the colour (0xAARRGGBB) of frame pixel (x, y) as the last present left it
// in the integer-scaled texture. Returns 0 when nothing has been presented or the
// renderer cannot read it back.
int SdlReadBackPixel(int x, int y, uint32_t* argb);
// For tests: 1 when the renderer reports that its presents wait for the display's refresh.
int SdlVsyncActive();
