// PCX reader fuzz target: any bytes of up to 32 KB decoded from memory as an image, then as
// the status bar drawn in every mode, and as a map's texture. The reader may refuse a file,
// but what it returns must be exactly the size it declares, and nothing drawn from it may
// reach outside the Screen.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "resources/pcx.h"
#include "resources/statusbar.h"
#include "shell/frame.h"
#include "world/map.h"

namespace
{

// Room for every demo texture as a seed. Sides need no cap of their own: the reader refuses a
// header promising more pixels than the data can emit (63 per two bytes), so no block passes
// about 1 MB.
constexpr size_t MaxPcxBytes = 32768;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = FuzzUseHeadlessScreen();
    (void)ready;
    if (size > MaxPcxBytes)
        return -1;
    int32_t width = -1, height = -1;
    uint8_t palette[768];
    uint8_t* pixels = ReadPcxFromMemory(data, size, &width, &height, palette);
    if (pixels) {
        FUZZ_CHECK(width > 0 && height > 0);
        // Every byte of the block is readable (the sanitizer sees a short block), and the
        // palette is in 6 bits.
        unsigned sum = 0;
        for (int64_t i = 0; i < static_cast<int64_t>(width) * height; i++)
            sum += pixels[i];
        (void)sum;
        for (uint8_t c : palette)
            FUZZ_CHECK(c < 64);
        FreePixels(pixels);
    }

    // As the status bar: whatever size it has, the copy stays inside the Screen.
    if (LoadStatusBarFromMemory(data, size)) {
        FUZZ_CHECK(pixels != nullptr);
        for (int mode = 0; mode < 3; mode++) {
            SetViewportMode(mode);
            DrawStatusBar();
        }
    } else {
        FUZZ_CHECK(pixels == nullptr);
    }
    FreeStatusBar();

    // As a texture: accepted exactly when the reader accepted a 256-wide image of at least
    // 128 rows.
    TextureSlot slot = {};
    int loaded = LoadTextureFromMemory(data, size, &slot);
    FUZZ_CHECK(loaded == (pixels != nullptr && width == 256 && height >= 128));
    FUZZ_CHECK(loaded == (slot.image != nullptr));
    FreePixels(slot.image);
    return 0;
}
