// The 8x8 bitmap font and text drawn straight into the Screen with a transparent background.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int FontBytes = 2048; // 256 glyphs of 8 rows, bit 7 the leftmost pixel

extern uint8_t* Font; // null when absent

// The font from the first FontBytes of size bytes: 1 on success; a short file leaves the
// missing glyphs blank and bytes past the font are not read.
int LoadFontFromMemory(const uint8_t* bytes, size_t size);
int LoadFont(const char* path); // the same from a file or stream; 0 when it cannot be opened
void FreeFont();
void DrawChar(int x, int y, uint8_t code, int colour);
void DrawText(int x, int y, const char* text, int colour);
// The same with every glyph pixel drawn as a scale x scale block (scale at least 1), so the
// text of a tall extra mode reads at the size it has in 640x480; x advances 8 x scale.
void DrawTextScaled(int x, int y, const char* text, int colour, int scale);
