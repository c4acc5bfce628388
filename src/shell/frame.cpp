// Composes one frame in the Screen: clear, the 3D view or the automap, the status bar
// below the view, the five HUD lines over the view, then present.
#include "shell/frame.h"

#include <cstdio>
#include <cstring>

#include <emmintrin.h>

#include "common/options.h"
#include "platform/palette.h"
#include "platform/video.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/render.h"
#include "resources/font.h"
#include "resources/statusbar.h"
#include "world/automap.h"

char FpsText[8] = "";

namespace
{

const char* const ModeNames[3] = {"320x200", "640x400", "640x480"};
const char* const SubDivNames[3] = {"8-pxl", "16-pxl", "32-pxl"};
const char* const RetraceTexts[2] = {"No retrace waiting", "Retrace waiting"};
const char* const FilteringTexts[2] = {"No filtering", "Filtering"};

constexpr int HudColour = 10;

// The name of a setting's value; a value outside the table (text mode, or a setting a test
// or tool left out of range) shows nothing rather than reading past it.
template <int N> const char* Named(const char* const (&names)[N], int value)
{
    return value >= 0 && value < N ? names[value] : "";
}
constexpr int32_t StatusBarImageBytes = StatusBarWidth * StatusBarRows; // 10880

// Modes 1 and 2 show the bar at twice its size: each image row becomes two screen rows of
// doubled pixels. Bytes the image does not have are left as cleared.
void DrawStatusBarDoubled(uint8_t* first, int32_t available)
{
    uint8_t* row = first;
    for (int y = 0; y < StatusBarRows; y++) {
        const uint8_t* source = StatusBar + y * StatusBarWidth;
        int32_t left = available - y * StatusBarWidth;
        int count = left < StatusBarWidth ? (left > 0 ? left : 0) : StatusBarWidth;
        int x = 0;
        // Sixteen image bytes a turn, each unpacked against itself into two: the bar is drawn
        // every frame, and the byte loop was a few per cent of a plain one.
        for (; x + 16 <= count; x += 16) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x),
                             _mm_unpacklo_epi8(pixels, pixels));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x + 16),
                             _mm_unpackhi_epi8(pixels, pixels));
        }
        for (; x < count; x++) {
            row[2 * x] = source[x];
            row[2 * x + 1] = source[x];
        }
        std::memcpy(row + 640, row, 640);
        row += 2 * 640;
    }
}

// An extra mode's bar: every image pixel a scale x scale block, the bar centred in its band
// of 34 x scale rows, the band beside it cleared (the bar's pixels cover the rest).
void DrawStatusBarScaled(uint8_t* first, int32_t available, int32_t scale)
{
    const int32_t width = Viewport.width;
    const int32_t barWidth = StatusBarWidth * scale;
    const int32_t margin = (width - barWidth) / 2;
    uint8_t* row = first;
    for (int y = 0; y < StatusBarRows; y++) {
        const uint8_t* source = StatusBar + y * StatusBarWidth;
        int32_t left = available - y * StatusBarWidth;
        int count = left < StatusBarWidth ? (left > 0 ? left : 0) : StatusBarWidth;
        std::memset(row, 0, static_cast<size_t>(width));
        for (int x = 0; x < count; x++)
            std::memset(row + margin + x * scale, source[x], static_cast<size_t>(scale));
        for (int r = 1; r < scale; r++)
            std::memcpy(row + r * width, row, static_cast<size_t>(width));
        row += scale * width;
    }
}

// The HUD's text scale: 1 in the original modes; in an extra mode the whole number that
// gives its 8x8 glyphs about the share of the height they have in 640x480.
int HudScale()
{
    if (Viewport.modeIndex < OriginalModeCount)
        return 1;
    int scale = ShownRows() / 480;
    return scale < 1 ? 1 : scale;
}

} // namespace

void DrawStatusBar()
{
    if (!StatusBar || !Screen)
        return;
    // The image is used as 34 rows of 320 bytes whatever its file declared; a smaller image
    // is copied only as far as it goes.
    int32_t available = StatusBarBytes < StatusBarImageBytes ? StatusBarBytes : StatusBarImageBytes;
    // The bar starts on the first row below the view.
    uint8_t* first = Screen + Viewport.viewHeight * Viewport.width;
    switch (Viewport.modeIndex) {
    case 0:
        std::memcpy(first, StatusBar, static_cast<size_t>(available));
        break;
    case 1:
    case 2:
        DrawStatusBarDoubled(first, available);
        break;
    default:
        if (StatusBarScale() > 0)
            DrawStatusBarScaled(first, available, StatusBarScale());
        break;
    }
}

void DrawHud()
{
    // An extra mode is named by its size, as the three are; the lines keep their places in
    // glyph cells at the mode's text scale.
    const int s = HudScale();
    char extraName[24];
    const char* modeName = Named(ModeNames, Viewport.modeIndex);
    if (Viewport.modeIndex >= OriginalModeCount) {
        std::snprintf(extraName, sizeof extraName, "%dx%d", static_cast<int>(Viewport.width),
                      static_cast<int>(ShownRows()));
        modeName = extraName;
    }
    DrawTextScaled(0, 0, "FPS:", HudColour, s);
    DrawTextScaled(32 * s, 0, FpsText, HudColour, s);
    DrawTextScaled(0, 8 * s, "Mode:", HudColour, s);
    DrawTextScaled(40 * s, 8 * s, modeName, HudColour, s);
    DrawTextScaled(0, 16 * s, "SubDiv:", HudColour, s);
    DrawTextScaled(56 * s, 16 * s, Named(SubDivNames, SubDiv), HudColour, s);
    DrawTextScaled(0, 24 * s, Named(RetraceTexts, RetraceWait), HudColour, s);
    DrawTextScaled(0, 32 * s, Named(FilteringTexts, Filtering), HudColour, s);
}

void DrawFrame()
{
    ClearScreen(0);
    if (AutomapOn)
        DrawAutomap();
    else
        DrawView();
    DrawStatusBar();
    DrawHud();
    if (RetraceWait)
        WaitRetrace();
    PresentScreen();
}
