// Run-length encoded 8-bit PCX: decoding a file held in memory (textures, the status bar)
// into a packed block of palette indices, and writing a rectangle of an image as a file.
// Every size a header declares is checked against the file's length before anything is allocated.
#include "resources/pcx.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/video.h"
#include "resources/whole_file.h"

namespace
{

constexpr int HeaderBytes = 128;
constexpr int PaletteBytes = 768;
constexpr long TrailerBytes = 1 + PaletteBytes; // marker byte 12, then the palette
constexpr long MinFileBytes = HeaderBytes + TrailerBytes;
constexpr uint8_t PaletteMarker = 12;
constexpr int MaxRun = 63;      // a count byte holds six bits of length
constexpr int CountFlag = 0xC0; // both top bits set: the byte is a count, not a pixel

// Largest image file read, far above any the engine uses: even a texture as tall as a header
// can declare (256 x 65536) takes at most 32 MiB at the worst encoding, two bytes a pixel.
constexpr size_t MaxPcxFileBytes = size_t(64) << 20;

// Widest rectangle the writer takes: the widest extra display mode. The row buffer is fixed
// so a screenshot never allocates in the middle of the frame loop.
constexpr int MaxWriteWidth = ExtraModeMaxWidth;
uint8_t EncodedRow[2 * MaxWriteWidth]; // worst case: every pixel behind its own count byte

int16_t ReadInt16(const uint8_t* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

void WriteInt16(uint8_t* at, int value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Decodes rows of bytesPerLine pixels into rows of width pixels. Returns 0 when the data ends
// before every pixel of the image has been filled: a texture with missing rows would be
// garbage on screen. Padding missing at the end of the last row is harmless and accepted.
int DecodeRows(const uint8_t* data, size_t dataSize, uint8_t* pixels, int32_t width, int32_t height,
               int32_t bytesPerLine)
{
    size_t at = 0;
    uint8_t* out = pixels;
    for (int32_t row = 0; row < height; row++) {
        int32_t counter = 0;
        // Cost per pixel: one store (runs go through memset); one branch per code.
        while (counter < bytesPerLine) {
            if (at >= dataSize)
                return row == height - 1 && counter >= width;
            int32_t count = 1;
            uint8_t value = data[at++];
            if ((value & CountFlag) == CountFlag) {
                count = value & MaxRun;
                if (at >= dataSize) // a count byte whose value lies beyond the data
                    return row == height - 1 && counter >= width;
                value = data[at++];
            }
            // A run reaching past the row ends the row with it: its excess is dropped, never
            // carried into the next row.
            if (counter < width) {
                int32_t stored = count < width - counter ? count : width - counter;
                std::memset(out + counter, value, static_cast<size_t>(stored));
            }
            counter += count;
        }
        out += width;
    }
    return 1;
}

// Encodes one row of width pixels into EncodedRow; returns the encoded length.
int EncodeRow(const uint8_t* row, int32_t width)
{
    int n = 0;
    int32_t col = 0;
    while (col < width) {
        uint8_t value = row[col];
        int32_t run = 1;
        while (run < MaxRun && col + run < width && row[col + run] == value)
            run++;
        if (run > 1 || (value & CountFlag) == CountFlag)
            EncodedRow[n++] = static_cast<uint8_t>(CountFlag + run);
        EncodedRow[n++] = value;
        col += run;
    }
    return n;
}

int FailWrite(std::FILE* file)
{
    std::fclose(file);
    return 0;
}

} // namespace

uint8_t* ReadPcxFromMemory(const uint8_t* file, size_t fileBytes, int32_t* width, int32_t* height,
                           uint8_t* palette)
{
    *width = 0;
    *height = 0;
    if (fileBytes < static_cast<size_t>(HeaderBytes))
        return nullptr;
    const uint8_t* header = file;
    if (header[3] != 8 || header[65] != 1)
        return nullptr;

    // Signed 16-bit bounds, so the sizes below are at most 65536 and never overflow int32.
    int32_t w = static_cast<int32_t>(ReadInt16(header + 8)) - ReadInt16(header + 4) + 1;
    int32_t h = static_cast<int32_t>(ReadInt16(header + 10)) - ReadInt16(header + 6) + 1;
    int32_t bytesPerLine = ReadInt16(header + 66);
    *width = w;
    *height = h;
    // A row decoded from fewer bytes than its width would leave pixels unset.
    if (w <= 0 || h <= 0 || bytesPerLine < w)
        return nullptr;

    if (fileBytes < static_cast<size_t>(MinFileBytes))
        return nullptr;
    size_t dataSize = fileBytes - static_cast<size_t>(MinFileBytes);

    // The data must emit every row but the last in full and the last up to its width. Two
    // bytes yield at most 63 pixels, so a header promising more than the data can hold is
    // refused before its block is allocated.
    uint64_t needed = static_cast<uint64_t>(h - 1) * static_cast<uint64_t>(bytesPerLine) +
                      static_cast<uint64_t>(w);
    uint64_t mostPossible = static_cast<uint64_t>(MaxRun) * (dataSize / 2) + dataSize % 2;
    if (needed > mostPossible)
        return nullptr;

    size_t pixelBytes = static_cast<size_t>(w) * static_cast<size_t>(h);
    uint8_t* pixels = new (std::nothrow) uint8_t[pixelBytes];
    if (!pixels)
        return nullptr;

    // The palette is the file's last 768 bytes; the marker before it is not looked at.
    const uint8_t* filePalette = file + fileBytes - PaletteBytes;
    for (int i = 0; i < PaletteBytes; i++)
        palette[i] = static_cast<uint8_t>(filePalette[i] >> 2);

    if (!DecodeRows(file + HeaderBytes, dataSize, pixels, w, h, bytesPerLine)) {
        delete[] pixels;
        return nullptr;
    }
    return pixels;
}

uint8_t* ReadPcx(const char* path, int32_t* width, int32_t* height, uint8_t* palette)
{
    *width = 0;
    *height = 0;
    uint8_t* file = nullptr;
    size_t fileBytes = 0;
    if (!ReadWholeFile(path, MaxPcxFileBytes, &file, &fileBytes))
        return nullptr;
    uint8_t* pixels = ReadPcxFromMemory(file, fileBytes, width, height, palette);
    FreeWholeFile(file);
    return pixels;
}

int WritePcx(const char* path, const uint8_t* source, int32_t stride, int32_t x, int32_t y,
             int32_t width, int32_t height, const uint8_t* palette)
{
    if (width <= 0 || height <= 0 || width > MaxWriteWidth || height > 32768)
        return 0;
    // An odd width gets one padding byte per row, so bytes per line stays even as PCX
    // readers expect; the padding is a literal 0 after the row's runs.
    int32_t padding = width & 1;

    uint8_t header[HeaderBytes] = {};
    header[0] = 10; // ZSoft
    header[1] = 5;  // version with the 256-colour palette at the end
    header[2] = 1;  // run-length encoding
    header[3] = 8;  // bits per pixel
    WriteInt16(header + 8, width - 1);
    WriteInt16(header + 10, height - 1);
    header[65] = 1; // one colour plane
    WriteInt16(header + 66, width + padding);
    WriteInt16(header + 68, 1); // palette information: colour

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return 0;
    if (std::fwrite(header, 1, HeaderBytes, file) != HeaderBytes)
        return FailWrite(file);

    for (int32_t row = 0; row < height; row++) {
        const uint8_t* line = source + (static_cast<ptrdiff_t>(y) + row) * stride + x;
        int n = EncodeRow(line, width);
        if (padding)
            EncodedRow[n++] = 0;
        if (std::fwrite(EncodedRow, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n))
            return FailWrite(file);
    }

    uint8_t trailer[TrailerBytes];
    trailer[0] = PaletteMarker;
    for (int i = 0; i < PaletteBytes; i++)
        trailer[1 + i] = static_cast<uint8_t>(palette[i] << 2);
    if (std::fwrite(trailer, 1, TrailerBytes, file) != TrailerBytes)
        return FailWrite(file);
    // A failed close means buffered bytes never reached the file: as short as a short write.
    return std::fclose(file) == 0;
}

void FreePixels(uint8_t* block)
{
    delete[] block;
}
