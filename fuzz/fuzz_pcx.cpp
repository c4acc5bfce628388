// PCX reader fuzz target: any bytes of up to 32 KB read as an image, then as the status
// bar drawn in every mode, and as a texture of a one-room map. The reader may refuse a
// file, but what it returns must be exactly the size it declares, and nothing drawn from
// it may reach outside the Screen.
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

const char OneRoomMap[] =
    "max_vertices 4\nmax_linedefs 4\nmax_sectors 1\nmax_textures 2\nscale_factor 1\n"
    "player_pos 50 50 0\nvertex 0 0 0\nvertex 1 0 100\nvertex 2 100 100\nvertex 3 100 0\n"
    "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 1\nlinedef 2 2 3 -1 0\nlinedef 3 3 0 -1 0\n"
    "sector 0 0 3 0 128 1 0\ntexture 0 0\ntexture 1 9\n";

int Setup()
{
    FuzzEnterDataFolder();
    FuzzWriteFile("room.map", reinterpret_cast<const uint8_t*>(OneRoomMap), sizeof OneRoomMap - 1);
    UseHeadlessBackend();
    Screen = new uint8_t[ScreenBytes];
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = Setup();
    (void)ready;
    if (size > MaxPcxBytes)
        return -1;
    FuzzWriteFile("9.pcx", data, size);

    int32_t width = -1, height = -1;
    uint8_t palette[768];
    uint8_t* pixels = ReadPcx("9.pcx", &width, &height, palette);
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
    if (LoadStatusBar("9.pcx")) {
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
    int loaded = LoadMap("room.map");
    FUZZ_CHECK(loaded == (pixels != nullptr && width == 256 && height >= 128));
    FreeMap();
    return 0;
}
