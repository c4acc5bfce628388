// Display modes, the Viewport every drawing area reads, the off-screen Screen and its
// presentation through the banked display window of the back end.
#pragma once

#include <cstdint>

struct ViewportRecord {
    int32_t modeIndex;       // -1 text mode, else 0, 1, 2 (320x200, 640x400, 640x480), or
                             // 3 + n for extra mode n (see SetExtraModes)
    int32_t width;           // pixels per row; also the row stride of Screen in bytes
    int32_t viewHeight;      // rows of the 3D view (166, 332, 412); the status bar lies below
    int32_t projectionScale; // projection plane distance in pixels (256 or 512)
    int32_t centreX;         // width / 2
    int32_t centreY;         // viewHeight / 2
};

extern ViewportRecord Viewport;

// The off-screen frame, 307200 bytes (640x480), or LargestModeWidth() x LargestModeHeight()
// when extra modes are on; one palette index per pixel. Owned by the driver (AllocScreen /
// FreeScreen); null when absent. Every drawing area writes it.
extern uint8_t* Screen;

// Window granularity of the current VESA mode, in KB; meaningless in mode 0.
extern int32_t windowGranularity;

// The widest and tallest of the three original modes: everything sized per row or per
// column is sized by these, once, for every mode, unless extra modes ask for more.
constexpr int MaxScreenWidth = 640;
constexpr int MaxScreenHeight = 480;
constexpr int ScreenBytes = MaxScreenWidth * MaxScreenHeight;

// Extra modes: any size from 320x200 up to 3840x2160, shown with square pixels through the
// back end's flat frame. Each adds one step to R's cycle after the three original modes.
constexpr int ExtraModeMinWidth = 320;
constexpr int ExtraModeMinHeight = 200;
constexpr int ExtraModeMaxWidth = 3840;
constexpr int ExtraModeMaxHeight = 2160;
constexpr int MaxExtraModes = 4;
constexpr int OriginalModeCount = 3;

struct ExtraModeSize {
    int32_t width;
    int32_t height;
};

// Replaces the extra modes with count sizes (each within the bounds above; a size given
// twice, or one of the original three's, counts once). Must come before the buffers are
// allocated: they are sized by the largest mode. 0 when a size is out of bounds or there
// are more than MaxExtraModes (nothing changed).
int SetExtraModes(const ExtraModeSize* sizes, int count);
// Modes R cycles through: 3 plus the extra modes.
int DisplayModeCount();
// The mode index of an extra mode of this size, or -1.
int ExtraModeIndex(int32_t width, int32_t height);
// The widest and tallest of all modes enabled (at least 640 x 480): what the Screen, the
// clip levels and the per-row and per-column work areas are sized by.
int32_t LargestModeWidth();
int32_t LargestModeHeight();
int64_t LargestModeBytes();
// The whole-number factor the status bar is drawn at in a mode: 1 in mode 0, 2 in modes 1
// and 2; in an extra mode the largest that fits the width while the bar keeps no more of
// the height than in 640x480. 0 in text mode.
int32_t StatusBarScale();

// Called after every mode switch that took effect, once Viewport holds the new mode; the
// shell points it at the reset of the root clip level, which is sized by the view. Null
// means nothing to tell.
using ModeSwitchHookFunction = void (*)();
extern ModeSwitchHookFunction ModeSwitchHook;

int SetViewportMode(int mode); // 1 when the mode is in force, 0 when unavailable (nothing changed)
int SetVideoMode(int mode);    // hardware half of SetViewportMode
void LeaveGraphics();          // text mode; modeIndex = -1
void ClearScreen(int colour);  // low byte of colour over the whole mode's frame
// Rows of the current mode's frame (200, 400 or 480, or an extra mode's height: the view and
// the status bar); 0 in text mode.
int32_t ShownRows();
void PresentScreen(); // copy Screen to the display as the mode requires
void CopyBanked(const uint8_t* source, int32_t n, int32_t granularity);
void SetWindowPosition(int position); // windows A and B to one position
int GetVesaModeInfo(int vesaMode, uint8_t* block);
// No bounds test: callers clip. The row stride is 320 in mode 0, an extra mode's width in
// that mode, and 640 otherwise (text mode included).
void PutPixel(int x, int y, int colour);
