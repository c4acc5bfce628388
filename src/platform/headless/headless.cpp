// The in-memory back end: a flat display frame behind the banked window, the palette as
// received, keys from a script, a virtual counter that moves only when the engine idles,
// and a fixed-size record of the display calls for tests. Nothing here allocates.
#include "platform/headless/headless.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

HeadlessRecord Headless;

namespace
{

constexpr uint64_t HeadlessCounterHz = 1193182; // one unit per timer input clock
constexpr int DisplayBytes = 640 * 480;
constexpr int FlatDisplayBytes = 3840 * 2160;

// An extra mode's frame: a fixed block, so no mode switch allocates; its pages are only
// touched by a run that shows an extra mode.
uint8_t FlatDisplay[FlatDisplayBytes];

// The frame the window writes land in and its size in bytes.
uint8_t* CurrentDisplay()
{
    return Headless.flatMode ? FlatDisplay : Headless.display;
}

int64_t CurrentDisplayBytes()
{
    return Headless.flatMode ? static_cast<int64_t>(Headless.displayWidth) * Headless.displayHeight
                             : DisplayBytes;
}

// TickCounter when the last script event went out (or the record was reset): the delays
// of the script count from there.
uint32_t TickAtLastKey;

void Record(HeadlessCallKind kind, int32_t a, int32_t b)
{
    if (Headless.callCount >= HeadlessCallCapacity)
        return;
    Headless.calls[Headless.callCount] = HeadlessCall{kind, a, b};
    Headless.callCount += 1;
}

// 0 for mode 100h, 1 for 101h, -1 for anything else.
int VesaSlot(int vesaMode)
{
    if (vesaMode == 0x100)
        return 0;
    if (vesaMode == 0x101)
        return 1;
    return -1;
}

void PutWord(uint8_t* block, int offset, int value)
{
    block[offset] = static_cast<uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void HeadlessSetGraphicsMode13()
{
    Record(CallGraphicsMode13, 0x13, 0);
    // A BIOS mode set clears display memory and leaves the window at 0.
    std::memset(Headless.display, 0, sizeof Headless.display);
    Headless.flatMode = 0;
    Headless.displayWidth = 320;
    Headless.displayHeight = 200;
    Headless.windowPosition[0] = 0;
    Headless.windowPosition[1] = 0;
}

void HeadlessSetTextMode()
{
    Record(CallTextMode, 0x03, 0);
    Headless.displayWidth = 0;
    Headless.displayHeight = 0;
    Headless.flatMode = 0;
}

int HeadlessGetVesaModeInfo(int vesaMode, uint8_t* block)
{
    Record(CallGetVesaModeInfo, vesaMode, 0);
    int slot = VesaSlot(vesaMode);
    if (slot < 0 || !Headless.vesaAvailable[slot])
        return 0;
    // A plausible block, though the engine reads only the granularity.
    std::memset(block, 0, 256);
    PutWord(block, 0x00, 0x009B); // supported, colour, graphics
    block[0x02] = 0x07;           // window A: exists, readable, writable
    block[0x03] = 0x07;           // window B likewise
    PutWord(block, 0x04, Headless.granularity);
    PutWord(block, 0x06, 64);     // window size in KB
    PutWord(block, 0x08, 0xA000); // window A segment
    PutWord(block, 0x0A, 0xA000); // window B segment
    PutWord(block, 0x10, 640);    // bytes per scan line
    PutWord(block, 0x12, 640);
    PutWord(block, 0x14, slot == 0 ? 400 : 480);
    block[0x19] = 8; // bits per pixel
    return 1;
}

int HeadlessSetVesaMode(int vesaMode)
{
    Record(CallSetVesaMode, vesaMode, 0);
    int slot = VesaSlot(vesaMode);
    if (slot < 0 || !Headless.vesaSettable[slot])
        return 0;
    std::memset(Headless.display, 0, sizeof Headless.display);
    Headless.flatMode = 0;
    Headless.displayWidth = 640;
    Headless.displayHeight = slot == 0 ? 400 : 480;
    Headless.windowPosition[0] = 0;
    Headless.windowPosition[1] = 0;
    return 1;
}

void HeadlessSetWindowPosition(int window, int position)
{
    Record(CallSetWindowPosition, window, position);
    Headless.windowPosition[window & 1] = position;
}

void HeadlessWindowWrite(const uint8_t* source, int count)
{
    Record(CallWindowWrite, count, Headless.windowPosition[0]);
    if (Headless.displayWidth == 0 || count <= 0)
        return;
    // Writes go through window A; a flat frame places position p at p x granularity KB.
    // Whatever lies past the frame falls off the end of display memory.
    int64_t offset = static_cast<int64_t>(Headless.windowPosition[0]) * Headless.granularity * 1024;
    int64_t size = CurrentDisplayBytes();
    if (offset < 0 || offset >= size)
        return;
    int64_t room = size - offset;
    std::memcpy(CurrentDisplay() + offset, source,
                static_cast<size_t>(count < room ? count : room));
}

void HeadlessShowFrame()
{
    Record(CallShowFrame, 0, 0);
    Headless.framesShown += 1;
    if (Headless.onShowFrame)
        Headless.onShowFrame();
}

void HeadlessSetPaletteEntry(int index, int red, int green, int blue)
{
    uint8_t* entry = &Headless.palette[(index & 0xFF) * 3];
    entry[0] = static_cast<uint8_t>(red);
    entry[1] = static_cast<uint8_t>(green);
    entry[2] = static_cast<uint8_t>(blue);
}

void HeadlessWaitRefresh()
{
    Record(CallWaitRefresh, 0, 0);
}

uint64_t HeadlessCounter()
{
    return Headless.clock;
}

uint64_t HeadlessCounterFrequency()
{
    return HeadlessCounterHz;
}

int HeadlessPollEvents()
{
    int delivered = 0;
    while (Headless.keysDelivered < Headless.keyCount) {
        const HeadlessKeyEvent& event = Headless.keys[Headless.keysDelivered];
        if (Headless.framesShown < event.frame || TickCounter - TickAtLastKey < event.delayTicks)
            break;
        Headless.keysDelivered += 1;
        TickAtLastKey = TickCounter;
        DeliverScanCode(event.code);
        delivered += 1;
    }
    if (Headless.closeAtFrame > 0 &&
        Headless.framesShown >= static_cast<uint32_t>(Headless.closeAtFrame))
        CloseRequested = 1;
    return delivered;
}

void HeadlessIdle()
{
    // Time passes only here, so a run is the same whatever the host's speed.
    Headless.clock += Headless.idleStep;
}

// There is no window: the record keeps what a window would have been told, and hands the
// placement back as the window would after the player left it alone.
void HeadlessSetVsync(int on)
{
    Headless.vsync = on ? 1 : 0;
}

void HeadlessSetMouseCapture(int on)
{
    Headless.mouseCaptured = on ? 1 : 0;
}

void HeadlessPlaceWindow(const WindowPlacement* placement)
{
    Headless.placement = *placement;
}

int HeadlessReadWindowPlacement(WindowPlacement* placement)
{
    *placement = Headless.placement;
    return 1;
}

int HeadlessSetFlatMode(int width, int height)
{
    Record(CallSetFlatMode, width, height);
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > FlatDisplayBytes)
        return 0;
    Headless.flatMode = 1;
    Headless.displayWidth = width;
    Headless.displayHeight = height;
    std::memset(FlatDisplay, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
    Headless.windowPosition[0] = 0;
    Headless.windowPosition[1] = 0;
    return 1;
}

int HeadlessDesktopSize(int* width, int* height)
{
    if (Headless.desktopWidth <= 0 || Headless.desktopHeight <= 0)
        return 0;
    *width = Headless.desktopWidth;
    *height = Headless.desktopHeight;
    return 1;
}

const Backend HeadlessBackend = {
    HeadlessSetGraphicsMode13,
    HeadlessSetTextMode,
    HeadlessGetVesaModeInfo,
    HeadlessSetVesaMode,
    HeadlessSetWindowPosition,
    HeadlessWindowWrite,
    HeadlessShowFrame,
    HeadlessSetPaletteEntry,
    HeadlessWaitRefresh,
    HeadlessCounter,
    HeadlessCounterFrequency,
    HeadlessPollEvents,
    HeadlessIdle,
    HeadlessSetVsync,
    HeadlessSetMouseCapture,
    HeadlessPlaceWindow,
    HeadlessReadWindowPlacement,
    HeadlessSetFlatMode,
    HeadlessDesktopSize,
};

int AppendKey(uint32_t frame, uint32_t delayTicks, uint8_t code)
{
    if (Headless.keyCount >= HeadlessKeyCapacity)
        return 0;
    Headless.keys[Headless.keyCount] = HeadlessKeyEvent{frame, delayTicks, code};
    Headless.keyCount += 1;
    return 1;
}

} // namespace

const uint8_t* HeadlessFlatDisplay()
{
    return FlatDisplay;
}

void UseHeadlessBackend()
{
    // The record is over 300 KB: cleared in place, never built on the stack.
    std::memset(&Headless, 0, sizeof Headless);
    Headless.vesaAvailable[0] = 1;
    Headless.vesaAvailable[1] = 1;
    Headless.vesaSettable[0] = 1;
    Headless.vesaSettable[1] = 1;
    Headless.granularity = 64;
    Headless.idleStep = 1193;
    Headless.placement.x = WindowCentred;
    Headless.placement.y = WindowCentred;
    ActiveBackend = &HeadlessBackend;
    // A new back end starts with its window open and its counter at 0.
    TickAtLastKey = TickCounter;
    CloseRequested = 0;
    RestartTimerClock();
}

int HeadlessScriptKey(uint32_t frame, uint32_t delayTicks, uint8_t code)
{
    return AppendKey(frame, delayTicks, code);
}

int HeadlessScriptTap(uint32_t frame, uint32_t holdTicks, uint8_t code, int extended)
{
    int needed = extended ? 4 : 2;
    if (Headless.keyCount + needed > HeadlessKeyCapacity)
        return 0;
    if (extended)
        AppendKey(frame, 0, 0xE0);
    AppendKey(frame, 0, code);
    // The release waits for the ticks; its E0h prefix goes with it, never ahead of it.
    if (extended) {
        AppendKey(frame, holdTicks, 0xE0);
        AppendKey(frame, 0, static_cast<uint8_t>(code | 0x80));
    } else {
        AppendKey(frame, holdTicks, static_cast<uint8_t>(code | 0x80));
    }
    return 1;
}
