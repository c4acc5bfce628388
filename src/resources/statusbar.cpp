// The status-bar image: one PCX read at start-up whose palette becomes the Palette, kept
// until shutdown for the frame composition to copy below the view.
#include "resources/statusbar.h"

#include "platform/palette.h"
#include "resources/pcx.h"

uint8_t* StatusBar = nullptr;
int32_t StatusBarBytes = 0;

namespace
{

int KeepStatusBar(uint8_t* block, int32_t width, int32_t height)
{
    if (!block)
        return 0;
    StatusBar = block;
    // The product of two 16-bit sizes may pass int32; the copy never needs that much.
    int64_t bytes = static_cast<int64_t>(width) * height;
    StatusBarBytes = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    return 1;
}

} // namespace

int LoadStatusBarFromMemory(const uint8_t* file, size_t size)
{
    FreeStatusBar();
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* block = ReadPcxFromMemory(file, size, &width, &height, Palette);
    return KeepStatusBar(block, width, height);
}

int LoadStatusBar(const char* path)
{
    FreeStatusBar();
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* block = ReadPcx(path, &width, &height, Palette);
    return KeepStatusBar(block, width, height);
}

void FreeStatusBar()
{
    FreePixels(StatusBar);
    StatusBar = nullptr;
    StatusBarBytes = 0;
}
