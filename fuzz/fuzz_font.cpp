// Font loader fuzz target: any file of up to 4 KB, taken from memory as the font, then every
// glyph drawn at the corners of every mode. A short file leaves its missing glyphs blank and
// a long one is read only as far as the font goes; no glyph reaches outside the Screen.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/headless/headless.h"
#include "platform/video.h"
#include "resources/font.h"

namespace
{

constexpr size_t MaxFontBytes = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = FuzzUseHeadlessScreen();
    (void)ready;
    if (size > MaxFontBytes)
        return -1;
    FUZZ_CHECK(LoadFontFromMemory(data, size) == 1);
    for (int i = 0; i < FontBytes; i++)
        FUZZ_CHECK(Font[i] == (static_cast<size_t>(i) < size ? data[i] : 0));
    for (int mode = 0; mode < 3; mode++) {
        SetViewportMode(mode);
        ClearScreen(0);
        const int right = Viewport.width - 8;
        const int bottom = ShownRows() - 8;
        for (int c = 0; c < 256; c++) {
            DrawChar(0, 0, static_cast<uint8_t>(c), c);
            DrawChar(right, bottom, static_cast<uint8_t>(c), c);
        }
        char text[41];
        for (int i = 0; i < 40; i++)
            text[i] = static_cast<char>(size ? data[i % size] | 1 : 'x');
        text[40] = '\0';
        DrawText(0, bottom, text, 10);
    }
    FreeFont();
    FUZZ_CHECK(Font == nullptr);
    return 0;
}
