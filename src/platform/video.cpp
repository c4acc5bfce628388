// Display modes and presentation: the mode table, the Viewport every drawing area reads,
// clearing the off-screen Screen and copying it through the back end's display window.
#include "platform/video.h"

#include <cstring>

#include "platform/backend.h"

ViewportRecord Viewport = {-1, 0, 0, 0, 0, 0};
uint8_t* Screen = nullptr;
int32_t windowGranularity = 0;
ModeSwitchHookFunction ModeSwitchHook = nullptr;

namespace
{

struct ModeEntry {
    int32_t vesaMode;        // VESA mode number; 0 for BIOS mode 13h
    int32_t width;           // pixels per row, also the Screen stride
    int32_t bytesShown;      // width x rows shown: what is cleared and copied
    int32_t viewHeight;      // rows of the 3D view
    int32_t projectionScale; // projection plane distance in pixels
};

const ModeEntry ModeTable[3] = {
    {0, 320, 320 * 200, 166, 256},
    {0x100, 640, 640 * 400, 332, 512},
    {0x101, 640, 640 * 480, 412, 512},
};

constexpr int32_t WindowBytes = 65536; // the display window at A000h is 64 KB long

} // namespace

int GetVesaModeInfo(int vesaMode, uint8_t* block)
{
    // A block the back end leaves short must not carry stale bytes into the granularity.
    std::memset(block, 0, 256);
    return ActiveBackend->getVesaModeInfo(vesaMode, block);
}

int SetVideoMode(int mode)
{
    if (mode == 0) {
        // Mode 13h is on every VGA: the switch is taken as done.
        ActiveBackend->setGraphicsMode13();
        Viewport.modeIndex = 0;
        return 1;
    }
    if (mode != 1 && mode != 2)
        return 0;
    uint8_t block[256];
    if (!GetVesaModeInfo(ModeTable[mode].vesaMode, block))
        return 0;
    int32_t granularity = block[4] | (block[5] << 8);
    // The banked copy moves the window in whole 64 KB steps of 64 / granularity units; a
    // granularity of 0 (division by zero), above 64 or not dividing 64 would place the
    // chunks at the wrong display offsets, so such a mode counts as unavailable and
    // nothing is changed, not even the hardware mode.
    if (granularity <= 0 || granularity > 64 || 64 % granularity != 0)
        return 0;
    if (!ActiveBackend->setVesaMode(ModeTable[mode].vesaMode))
        return 0;
    windowGranularity = granularity;
    Viewport.modeIndex = mode;
    return 1;
}

int SetViewportMode(int mode)
{
    if (!SetVideoMode(mode))
        return 0;
    const ModeEntry& entry = ModeTable[mode];
    Viewport.width = entry.width;
    Viewport.viewHeight = entry.viewHeight;
    Viewport.projectionScale = entry.projectionScale;
    Viewport.centreX = Viewport.width / 2;
    Viewport.centreY = Viewport.viewHeight / 2;
    if (ModeSwitchHook)
        ModeSwitchHook();
    return 1;
}

void LeaveGraphics()
{
    ActiveBackend->setTextMode();
    Viewport.modeIndex = -1;
}

void ClearScreen(int colour)
{
    if (Viewport.modeIndex < 0 || Viewport.modeIndex > 2 || !Screen)
        return;
    std::memset(Screen, colour & 0xFF,
                static_cast<size_t>(ModeTable[Viewport.modeIndex].bytesShown));
}

void SetWindowPosition(int position)
{
    // Both windows follow, so an adapter whose writable window is B is served as well.
    ActiveBackend->setWindowPosition(0, position);
    ActiveBackend->setWindowPosition(1, position);
}

void CopyBanked(const uint8_t* source, int32_t n, int32_t granularity)
{
    // SetVideoMode admits only granularities that divide 64; this guards direct callers
    // from the division by zero.
    if (granularity <= 0 || granularity > 64)
        return;
    int32_t step = 64 / granularity;
    int32_t position = 0;
    int32_t offset = 0; // bytes of source already sent; kept as an offset so the pointer
                        // never runs past the end of the frame
    while (n > 0) {
        SetWindowPosition(position);
        ActiveBackend->windowWrite(source + offset, n < WindowBytes ? n : WindowBytes);
        offset += WindowBytes;
        n -= WindowBytes;
        position += step;
    }
}

void PresentScreen()
{
    if (!Screen)
        return;
    switch (Viewport.modeIndex) {
    case 0:
        // The mode 13h frame is exactly 64000 bytes at A000h: no window to move.
        ActiveBackend->windowWrite(Screen, ModeTable[0].bytesShown);
        break;
    case 1:
    case 2:
        CopyBanked(Screen, ModeTable[Viewport.modeIndex].bytesShown, windowGranularity);
        break;
    default:
        return;
    }
    ActiveBackend->showFrame();
}

int32_t ShownRows()
{
    if (Viewport.modeIndex < 0 || Viewport.modeIndex > 2)
        return 0;
    const ModeEntry& entry = ModeTable[Viewport.modeIndex];
    return entry.bytesShown / entry.width;
}

void PutPixel(int x, int y, int colour)
{
    int stride = Viewport.modeIndex == 0 ? 320 : 640;
    Screen[x + y * stride] = static_cast<uint8_t>(colour & 0xFF);
}
