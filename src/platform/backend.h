// The narrow interface between the platform logic (modes, banked copy, palette port
// protocol, key and timer handlers) and whatever stands in for the PC hardware: the SDL
// window, or the in-memory headless back end of the tests and benchmarks.
#pragma once

#include <climits>
#include <cstdint>

// Where and how the window shows the frame. Sizes in window pixels; a width or height of 0
// leaves the back end's own default, a position of WindowCentred centres it.
constexpr int32_t WindowCentred = INT32_MIN;
struct WindowPlacement {
    int32_t width;
    int32_t height;
    int32_t x;
    int32_t y;
    int32_t fullscreen; // 1: the desktop's own resolution, the frame scaled into it
};

struct Backend {
    // Show a 320x200 frame (BIOS mode 13h). Resets the display window position to 0.
    void (*setGraphicsMode13)();
    // Back to the console (BIOS mode 03h): the frame is hidden.
    void (*setTextMode)();
    // VESA 4F01h: 1 and the 256-byte mode information block when the mode (100h or 101h)
    // exists; 0 otherwise. Only the window granularity (offset 4, 16 bits, KB) is read.
    int (*getVesaModeInfo)(int vesaMode, uint8_t* block);
    // VESA 4F02h: 1 when the mode is now set (the frame becomes 640x400 or 640x480).
    int (*setVesaMode)(int vesaMode);
    // VESA 4F05h for one window (0 = A, 1 = B), position in granularity units.
    void (*setWindowPosition)(int window, int position);
    // Copy count (at most 65536) bytes to the start of the display window; a flat frame
    // puts them at offset position x granularity x 1024.
    void (*windowWrite)(const uint8_t* source, int count);
    // The copy of one frame is complete: put it on the display.
    void (*showFrame)();
    // One DAC register received its three 6-bit components.
    void (*setPaletteEntry)(int index, int red, int green, int blue);
    // Returns at the next display refresh, or at once; never waits for a refresh that
    // does not come.
    void (*waitRefresh)();
    // Monotonic counter and its ticks per second: the time source of the timer handler.
    uint64_t (*counter)();
    uint64_t (*counterFrequency)();
    // Deliver every pending key event as set-1 bytes through DeliverScanCode; a close
    // request sets CloseRequested. Returns the number of bytes delivered.
    int (*pollEvents)();
    // Nothing was due: give the core away for about a millisecond (the headless back end
    // moves its virtual clock instead).
    void (*idle)();

    // Optional: a back end without a window leaves these null, and callers test first.
    // The window's own vsync: 1 makes every present wait for the display's refresh.
    void (*setVsync)(int on);
    // 1: the pointer is hidden and held in the window, and its motion is delivered through
    // DeliverMouseMotion; 0 gives it back. Losing the focus gives it back as well.
    void (*setMouseCapture)(int on);
    // Applied before the first graphics mode shows the window, and whenever it changes.
    void (*placeWindow)(const WindowPlacement* placement);
    // 1 and the window's placement as it is now (what the player last chose by resizing,
    // moving or Alt+Enter), 0 when there is no window.
    int (*readWindowPlacement)(WindowPlacement* placement);
    // An extra mode: 1 when the display now shows a width x height frame with square pixels
    // (at most 3840 x 2160), filled through windowWrite at 64 KB per window position and
    // cleared; 0 when it cannot (nothing changed). Null: no extra modes.
    int (*setFlatMode)(int width, int height);
    // 1 and the size of the desktop the window opens on, 0 when there is none to ask.
    int (*desktopSize)(int* width, int* height);
};

// The back end in use; set once before the driver starts.
extern const Backend* ActiveBackend;
