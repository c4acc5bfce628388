// Display modes, the Viewport every drawing area reads, the off-screen Screen and its
// presentation through the banked display window of the back end.
#pragma once

#include <cstdint>

struct ViewportRecord {
    int32_t modeIndex;       // -1 text mode, else 0, 1, 2 (320x200, 640x400, 640x480)
    int32_t width;           // pixels per row; also the row stride of Screen in bytes
    int32_t viewHeight;      // rows of the 3D view (166, 332, 412); the status bar lies below
    int32_t projectionScale; // projection plane distance in pixels (256 or 512)
    int32_t centreX;         // width / 2
    int32_t centreY;         // viewHeight / 2
};

extern ViewportRecord Viewport;

// The off-screen frame, 307200 bytes (640x480), one palette index per pixel. Owned by the
// driver (AllocScreen / FreeScreen); null when absent. Every drawing area writes it.
extern uint8_t* Screen;

// Window granularity of the current VESA mode, in KB; meaningless in mode 0.
extern int32_t windowGranularity;

// The widest and tallest of the modes: everything sized per row or per column is sized by
// these, once, for every mode.
constexpr int MaxScreenWidth = 640;
constexpr int MaxScreenHeight = 480;
constexpr int ScreenBytes = MaxScreenWidth * MaxScreenHeight;

// Called after every mode switch that took effect, once Viewport holds the new mode; the
// shell points it at the reset of the root clip level, which is sized by the view. Null
// means nothing to tell.
using ModeSwitchHookFunction = void (*)();
extern ModeSwitchHookFunction ModeSwitchHook;

int SetViewportMode(int mode); // 1 when the mode is in force, 0 when unavailable (nothing changed)
int SetVideoMode(int mode);    // hardware half of SetViewportMode
void LeaveGraphics();          // text mode; modeIndex = -1
void ClearScreen(int colour);  // low byte of colour over the whole mode's frame
// Rows of the current mode's frame (200, 400 or 480: the view and the status bar); 0 in
// text mode.
int32_t ShownRows();
void PresentScreen(); // copy Screen to the display as the mode requires
void CopyBanked(const uint8_t* source, int32_t n, int32_t granularity);
void SetWindowPosition(int position); // windows A and B to one position
int GetVesaModeInfo(int vesaMode, uint8_t* block);
void PutPixel(int x, int y, int colour); // no bounds test: callers clip
