// The in-memory back end: frames and palette kept in memory, keys from a script, a
// virtual clock that moves only when waited on, and a record of display calls.
#pragma once

#include <cstdint>

enum HeadlessCallKind : uint8_t {
    CallGraphicsMode13, CallTextMode, CallGetVesaModeInfo, CallSetVesaMode,
    CallSetWindowPosition, CallWindowWrite, CallShowFrame, CallWaitRefresh,
};

struct HeadlessCall {
    HeadlessCallKind kind;
    int32_t a;  // mode, window, or count
    int32_t b;  // position
};

struct HeadlessKeyEvent {
    uint32_t frame;  // delivered once this many frames have been shown (showFrame calls)
    uint8_t code;    // set-1 byte
};

constexpr int HeadlessCallCapacity = 4096;
constexpr int HeadlessKeyCapacity = 4096;

struct HeadlessRecord {
    // Settings made by a test before the run.
    int vesaAvailable[2];      // 100h and 101h answer 4F01h
    int vesaSettable[2];       // 100h and 101h answer 4F02h
    int granularity;           // KB, reported at offset 4 of the mode information block
    uint64_t idleStep;         // virtual counter units added by each idle call
    int closeAtFrame;          // > 0: the "window" is closed once this many frames were shown

    // What the back end saw.
    uint8_t display[640 * 480]; // the flat display frame
    int displayWidth;           // 0 in text mode
    int displayHeight;
    int windowPosition[2];
    uint8_t palette[768];       // 6-bit DAC values as received
    uint32_t framesShown;
    uint64_t clock;             // virtual counter at 1193182 per second (one unit per timer input clock)
    HeadlessCall calls[HeadlessCallCapacity];
    int callCount;              // stops growing at capacity

    HeadlessKeyEvent keys[HeadlessKeyCapacity];
    int keyCount;
    int keysDelivered;
};

extern HeadlessRecord Headless;

// Makes the headless back end the active one and resets its record: both VESA modes
// available, granularity 64, an idle step of 1193 units (about 1 ms).
void UseHeadlessBackend();

// Appends a key byte to the script, delivered at the first poll after `frame` frames were
// shown. Events must be added in frame order. Returns 0 when the script is full.
int HeadlessScriptKey(uint32_t frame, uint8_t code);
// Press at one frame and release at another, with the E0h prefix for cursor-block keys.
int HeadlessScriptTap(uint32_t pressFrame, uint32_t releaseFrame, uint8_t code, int extended);
