// The 8x8 bitmap font and the text of the HUD and mode messages, drawn straight into the
// Screen at the current mode's row stride with a transparent background.
#include "resources/font.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/video.h"

uint8_t* Font = nullptr;

int LoadFontFromMemory(const uint8_t* bytes, size_t size)
{
    FreeFont();
    // Zero-filled, so a file shorter than the block leaves its missing glyphs blank.
    uint8_t* block = new (std::nothrow) uint8_t[FontBytes]();
    if (!block)
        return 0;
    size_t used = size < static_cast<size_t>(FontBytes) ? size : static_cast<size_t>(FontBytes);
    if (used > 0)
        std::memcpy(block, bytes, used);
    Font = block;
    return 1;
}

int LoadFont(const char* path)
{
    FreeFont();
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    // Only the font's own bytes are read: whatever follows them is not part of it.
    uint8_t bytes[FontBytes];
    size_t size = std::fread(bytes, 1, FontBytes, file);
    // A short file is a font with blank glyphs at the end; a read that failed (a folder of
    // that name, an I/O error) is no font at all.
    const int failed = std::ferror(file);
    std::fclose(file);
    return failed ? 0 : LoadFontFromMemory(bytes, size);
}

void FreeFont()
{
    delete[] Font;
    Font = nullptr;
}

namespace
{

// Byte k of entry b is FFh where bit 7 - k of b is set: a glyph row as a mask over its eight
// pixels in memory order.
struct RowMaskTable {
    uint8_t bytes[256][8];
};
constexpr RowMaskTable MakeRowMasks()
{
    RowMaskTable t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++)
            t.bytes[b][k] = (b & (0x80 >> k)) ? 0xFF : 0x00;
    return t;
}
constexpr RowMaskTable RowMasks = MakeRowMasks();

} // namespace

void DrawChar(int x, int y, uint8_t code, int colour)
{
    // Without a font or a frame there is nothing to draw with or into.
    if (!Font || !Screen)
        return;
    const uint8_t* glyph = Font + 8 * code;
    uint8_t value = static_cast<uint8_t>(colour);
    const int32_t width = Viewport.width;
    uint8_t* row = Screen + static_cast<ptrdiff_t>(y) * width + x;
    if (x >= 0 && y >= 0 && x <= width - 8 && y <= ShownRows() - 8) {
        // The glyph's whole box lies in the mode's frame, so each glyph row is one 8-byte
        // read, blend and write: the pixels of its unset bits are written back as they
        // were. Per glyph row: two loads, three logic operations and a store, where a bit
        // test per pixel cost eight tests and branches that follow the glyph.
        const uint64_t ink = 0x0101010101010101ull * value;
        for (int r = 0; r < 8; r++) {
            uint64_t mask, pixels;
            std::memcpy(&mask, RowMasks.bytes[glyph[r]], 8);
            std::memcpy(&pixels, row, 8);
            pixels ^= (pixels ^ ink) & mask;
            std::memcpy(row, &pixels, 8);
            row += width;
        }
        return;
    }
    // A glyph the caller placed across an edge of the frame: only its set bits are written,
    // at the bytes the row arithmetic gives.
    for (int r = 0; r < 8; r++) {
        uint8_t bits = glyph[r];
        for (int k = 0; k < 8; k++)
            if (bits & (0x80 >> k))
                row[k] = value;
        row += width;
    }
}

void DrawTextScaled(int x, int y, const char* text, int colour, int scale)
{
    if (scale <= 1) {
        DrawText(x, y, text, colour);
        return;
    }
    if (!Font || !Screen)
        return;
    uint8_t value = static_cast<uint8_t>(colour);
    for (const char* c = text; *c; c++) {
        const uint8_t* glyph = Font + 8 * static_cast<uint8_t>(*c);
        // Per glyph pixel: one bit test, and scale x scale stores for set bits only.
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++) {
                if (!(glyph[r] & (0x80 >> k)))
                    continue;
                uint8_t* block =
                    Screen + static_cast<ptrdiff_t>(y + r * scale) * Viewport.width + x + k * scale;
                for (int dy = 0; dy < scale; dy++)
                    std::memset(block + static_cast<ptrdiff_t>(dy) * Viewport.width, value,
                                static_cast<size_t>(scale));
            }
        x += 8 * scale;
    }
}

void DrawText(int x, int y, const char* text, int colour)
{
    for (const char* c = text; *c; c++) {
        DrawChar(x, y, static_cast<uint8_t>(*c), colour);
        x += 8;
    }
}
