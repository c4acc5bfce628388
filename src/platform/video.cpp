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

// The back end's flat frame takes the window writes in whole 64 KB steps.
constexpr int32_t FlatGranularity = 64;

// The rows and projection of an extra mode, formed once when the modes are set.
struct ExtraModeEntry {
    int32_t width;
    int32_t height;
    int32_t viewHeight;      // height less the status bar at barScale
    int32_t projectionScale; // see ExtraModeGeometry
    int32_t barScale;
};

ExtraModeEntry ExtraModes[MaxExtraModes];
int ExtraCount = 0;

ExtraModeEntry ExtraModeGeometry(int32_t width, int32_t height)
{
    ExtraModeEntry e;
    e.width = width;
    e.height = height;
    // The bar as wide as a whole number of its pixels allows, but never a larger share of
    // the rows than the doubled bar has of 640x480 (68 of 480), so a wide screen keeps its
    // view tall; the bar is then centred in its band.
    int32_t byWidth = width / 320;
    int32_t byHeight = height / 240;
    e.barScale = byWidth < byHeight ? byWidth : byHeight;
    if (e.barScale < 1)
        e.barScale = 1;
    e.viewHeight = height - 34 * e.barScale;
    // The original's plane distance is 4/5 of the width of a 4:3 screen, 16/15 of its
    // height. A wider screen keeps the vertical field of view (distance by the height) and
    // so sees more to the sides; a narrower one keeps the horizontal.
    int32_t byWidthScale = width * 4 / 5;
    int32_t byHeightScale = height * 16 / 15;
    e.projectionScale = byWidthScale < byHeightScale ? byWidthScale : byHeightScale;
    return e;
}

// The entry of the current mode when it is an extra one, else null.
const ExtraModeEntry* CurrentExtraMode()
{
    int n = Viewport.modeIndex - OriginalModeCount;
    return n >= 0 && n < ExtraCount ? &ExtraModes[n] : nullptr;
}

// Bytes the current mode shows, clears and copies; 0 in text mode.
int32_t ShownBytes()
{
    if (Viewport.modeIndex >= 0 && Viewport.modeIndex < OriginalModeCount)
        return ModeTable[Viewport.modeIndex].bytesShown;
    if (const ExtraModeEntry* e = CurrentExtraMode())
        return e->width * e->height;
    return 0;
}

} // namespace

int SetExtraModes(const ExtraModeSize* sizes, int count)
{
    if (count < 0 || count > MaxExtraModes)
        return 0;
    for (int i = 0; i < count; i++)
        if (sizes[i].width < ExtraModeMinWidth || sizes[i].width > ExtraModeMaxWidth ||
            sizes[i].height < ExtraModeMinHeight || sizes[i].height > ExtraModeMaxHeight)
            return 0;
    ExtraCount = 0;
    for (int i = 0; i < count; i++) {
        const ExtraModeSize& size = sizes[i];
        int known = 0;
        for (const ModeEntry& m : ModeTable)
            if (m.width == size.width && m.bytesShown == size.width * size.height)
                known = 1;
        if (known || ExtraModeIndex(size.width, size.height) >= 0)
            continue;
        ExtraModes[ExtraCount++] = ExtraModeGeometry(size.width, size.height);
    }
    return 1;
}

int DisplayModeCount()
{
    return OriginalModeCount + ExtraCount;
}

int ExtraModeIndex(int32_t width, int32_t height)
{
    for (int i = 0; i < ExtraCount; i++)
        if (ExtraModes[i].width == width && ExtraModes[i].height == height)
            return OriginalModeCount + i;
    return -1;
}

int32_t LargestModeWidth()
{
    int32_t widest = MaxScreenWidth;
    for (int i = 0; i < ExtraCount; i++)
        if (ExtraModes[i].width > widest)
            widest = ExtraModes[i].width;
    return widest;
}

int32_t LargestModeHeight()
{
    int32_t tallest = MaxScreenHeight;
    for (int i = 0; i < ExtraCount; i++)
        if (ExtraModes[i].height > tallest)
            tallest = ExtraModes[i].height;
    return tallest;
}

int64_t LargestModeBytes()
{
    int64_t most = ScreenBytes;
    for (int i = 0; i < ExtraCount; i++) {
        int64_t bytes = static_cast<int64_t>(ExtraModes[i].width) * ExtraModes[i].height;
        if (bytes > most)
            most = bytes;
    }
    return most;
}

int32_t StatusBarScale()
{
    if (Viewport.modeIndex == 0)
        return 1;
    if (Viewport.modeIndex == 1 || Viewport.modeIndex == 2)
        return 2;
    if (const ExtraModeEntry* e = CurrentExtraMode())
        return e->barScale;
    return 0;
}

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
    if (mode >= OriginalModeCount && mode < OriginalModeCount + ExtraCount) {
        // An extra mode has no VESA number: the back end shows a flat frame of its size.
        const ExtraModeEntry& e = ExtraModes[mode - OriginalModeCount];
        if (!ActiveBackend->setFlatMode || !ActiveBackend->setFlatMode(e.width, e.height))
            return 0;
        windowGranularity = FlatGranularity;
        Viewport.modeIndex = mode;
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
    if (const ExtraModeEntry* e = CurrentExtraMode()) {
        Viewport.width = e->width;
        Viewport.viewHeight = e->viewHeight;
        Viewport.projectionScale = e->projectionScale;
    } else {
        const ModeEntry& entry = ModeTable[mode];
        Viewport.width = entry.width;
        Viewport.viewHeight = entry.viewHeight;
        Viewport.projectionScale = entry.projectionScale;
    }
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
    if (ShownBytes() == 0 || !Screen)
        return;
    std::memset(Screen, colour & 0xFF, static_cast<size_t>(ShownBytes()));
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
        if (!CurrentExtraMode())
            return;
        CopyBanked(Screen, ShownBytes(), windowGranularity);
        break;
    }
    ActiveBackend->showFrame();
}

int32_t ShownRows()
{
    if (const ExtraModeEntry* e = CurrentExtraMode())
        return e->height;
    if (Viewport.modeIndex < 0 || Viewport.modeIndex > 2)
        return 0;
    const ModeEntry& entry = ModeTable[Viewport.modeIndex];
    return entry.bytesShown / entry.width;
}

void PutPixel(int x, int y, int colour)
{
    const ExtraModeEntry* e = CurrentExtraMode();
    int stride = e ? e->width : Viewport.modeIndex == 0 ? 320 : 640;
    Screen[x + y * stride] = static_cast<uint8_t>(colour & 0xFF);
}
