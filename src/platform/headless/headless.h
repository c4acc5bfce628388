// The in-memory back end: frames and palette kept in memory, keys from a script, a
// virtual clock that moves only when waited on, and a record of display calls.
#pragma once

#include <cstdint>

#include "platform/backend.h"

enum HeadlessCallKind : uint8_t {
    CallGraphicsMode13,
    CallTextMode,
    CallGetVesaModeInfo,
    CallSetVesaMode,
    CallSetWindowPosition,
    CallWindowWrite,
    CallShowFrame,
    CallWaitRefresh,
    CallSetFlatMode,
};

struct HeadlessCall {
    HeadlessCallKind kind;
    int32_t a; // mode, window, count, or a flat mode's width
    int32_t b; // position, or a flat mode's height
};

// Events are delivered in script order: each one at the first poll where at least `frame`
// frames have been shown AND TickCounter has moved at least `delayTicks` since the previous
// event was delivered. A key held for a few ticks can so be released while the driver
// waits for its release, when no frames are shown.
struct HeadlessKeyEvent {
    uint32_t frame;      // showFrame calls that must have happened
    uint32_t delayTicks; // ticks after the previous delivery
    uint8_t code;        // set-1 byte
};

constexpr int HeadlessCallCapacity = 4096;
constexpr int HeadlessKeyCapacity = 4096;

struct HeadlessRecord {
    // Settings made by a test before the run.
    int vesaAvailable[2];  // 100h and 101h answer 4F01h
    int vesaSettable[2];   // 100h and 101h answer 4F02h
    int granularity;       // KB, reported at offset 4 of the mode information block
    uint64_t idleStep;     // virtual counter units added by each idle call
    int closeAtFrame;      // > 0: the "window" is closed once this many frames were shown
    void (*onShowFrame)(); // tests only: called after every shown frame (may be null)
    int desktopWidth;      // > 0 with desktopHeight: the desktop size the back end reports;
    int desktopHeight;     // 0 at reset, so a headless run has no desktop mode unless given

    // What the back end saw.
    uint8_t display[640 * 480]; // the flat display frame of the original modes
    int displayWidth;           // 0 in text mode
    int displayHeight;
    int flatMode; // 1 while an extra mode is shown: the frame is HeadlessFlatDisplay()
    int windowPosition[2];
    uint8_t palette[768]; // 6-bit DAC values as received
    uint32_t framesShown;
    int vsync;                 // as last set; 0 at reset
    int mouseCaptured;         // as last set; 0 at reset
    WindowPlacement placement; // as last placed; zeros and centred at reset
    uint64_t clock; // virtual counter at 1193182 per second (one unit per timer input clock)
    HeadlessCall calls[HeadlessCallCapacity];
    int callCount; // stops growing at capacity

    HeadlessKeyEvent keys[HeadlessKeyCapacity];
    int keyCount;
    int keysDelivered;
};

extern HeadlessRecord Headless;

// The display frame of an extra mode, displayWidth x displayHeight bytes (up to 3840 x
// 2160); kept outside the record, so resetting the record does not touch it.
const uint8_t* HeadlessFlatDisplay();

// Makes the headless back end the active one and resets its record: both VESA modes
// available, granularity 64, an idle step of 1193 units (about 1 ms).
void UseHeadlessBackend();

// Appends one key byte to the script (see HeadlessKeyEvent). Returns 0 when it is full.
int HeadlessScriptKey(uint32_t frame, uint32_t delayTicks, uint8_t code);
// A press once `frame` frames were shown, released holdTicks ticks later (any hold, 0
// included: the press stays latched until the driver's reads have seen it), with the E0h
// prefix before each byte of a cursor-block key when extended is 1.
int HeadlessScriptTap(uint32_t frame, uint32_t holdTicks, uint8_t code, int extended);
