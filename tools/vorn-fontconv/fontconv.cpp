// Makes the engine's font file from an 8x8 PSF1 or PSF2 console font: glyph c of the output
// is the font's glyph for the character that code-page-866 byte c stands for.
// Usage: vorn-fontconv IN.psf.gz OUT.fnt (zlib reads plain and gzip-compressed fonts alike).
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <unordered_map>
#include <vector>

#include "command_line.h"

namespace
{

constexpr int GlyphRows = 8;
constexpr int OutputGlyphs = 256;
constexpr size_t MaxFontFileBytes = 16u << 20; // far above any console font

// A parsed font: glyph bitmaps one byte per row, and code point -> glyph index.
struct PsfFont {
    std::vector<uint8_t> glyphs;
    uint32_t glyphCount = 0;
    std::unordered_map<uint32_t, uint32_t> glyphOfCodePoint;
};

int Fail(const char* message)
{
    std::fprintf(stderr, "vorn-fontconv: %s\n", message);
    return 0;
}

int ReadWholeFile(const char* path, std::vector<uint8_t>* bytes)
{
    gzFile file = gzopen(path, "rb");
    if (!file)
        return Fail("cannot open the font file");
    uint8_t chunk[16384];
    for (;;) {
        int n = gzread(file, chunk, sizeof chunk);
        if (n < 0) {
            gzclose(file);
            return Fail("cannot read the font file");
        }
        if (n == 0)
            break;
        bytes->insert(bytes->end(), chunk, chunk + n);
        if (bytes->size() > MaxFontFileBytes) {
            gzclose(file);
            return Fail("the font file is too large");
        }
    }
    gzclose(file);
    return 1;
}

uint32_t ReadU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The first glyph listed for a code point wins, as the console's own table lookup does.
void MapCodePoint(PsfFont* font, uint32_t codePoint, uint32_t glyph)
{
    font->glyphOfCodePoint.emplace(codePoint, glyph);
}

// PSF1: 4-byte header, 256 or 512 glyphs of 8 pixels by charsize rows, then per glyph
// 16-bit code points ending in FFFFh, with multi-character sequences after FFFEh.
int ParsePsf1(const std::vector<uint8_t>& bytes, PsfFont* font)
{
    uint8_t mode = bytes[2];
    uint32_t rows = bytes[3];
    if (rows != GlyphRows)
        return Fail("the font's glyphs are not 8x8");
    if (!(mode & 0x06))
        return Fail("the font has no Unicode table");
    font->glyphCount = (mode & 0x01) ? 512 : 256;
    size_t glyphBytes = static_cast<size_t>(font->glyphCount) * rows;
    if (bytes.size() < 4 + glyphBytes)
        return Fail("the font file is truncated");
    font->glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + glyphBytes);
    size_t at = 4 + glyphBytes;
    for (uint32_t glyph = 0; glyph < font->glyphCount; glyph++) {
        bool inSequence = false;
        for (;;) {
            if (at + 2 > bytes.size())
                return Fail("the font's Unicode table is truncated");
            uint32_t value = bytes[at] | bytes[at + 1] << 8;
            at += 2;
            if (value == 0xFFFF)
                break;
            if (value == 0xFFFE)
                inSequence = true;
            else if (!inSequence)
                MapCodePoint(font, value, glyph);
        }
    }
    return 1;
}

// Decodes one UTF-8 character at bytes[*at]; returns 0 for a malformed one.
int DecodeUtf8(const std::vector<uint8_t>& bytes, size_t end, size_t* at, uint32_t* codePoint)
{
    uint8_t lead = bytes[*at];
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (extra < 0 || *at + 1 + extra > end)
        return 0;
    uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; i++) {
        uint8_t next = bytes[*at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    *at += 1 + extra;
    *codePoint = value;
    return 1;
}

// PSF2: 32-byte little-endian header (magic, version, header size, flags, glyph count,
// bytes per glyph, height, width), the glyphs, then per glyph UTF-8 characters ending in
// FFh, with multi-character sequences after FEh.
int ParsePsf2(const std::vector<uint8_t>& bytes, PsfFont* font)
{
    if (bytes.size() < 32)
        return Fail("the font file is truncated");
    uint32_t headerSize = ReadU32(&bytes[8]);
    uint32_t flags = ReadU32(&bytes[12]);
    uint32_t count = ReadU32(&bytes[16]);
    uint32_t bytesPerGlyph = ReadU32(&bytes[20]);
    uint32_t height = ReadU32(&bytes[24]);
    uint32_t width = ReadU32(&bytes[28]);
    if (width != 8 || height != GlyphRows || bytesPerGlyph != GlyphRows)
        return Fail("the font's glyphs are not 8x8");
    if (!(flags & 0x01))
        return Fail("the font has no Unicode table");
    uint64_t glyphEnd = static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(count) * 8;
    if (count == 0 || headerSize < 32 || glyphEnd > bytes.size())
        return Fail("the font file is truncated");
    font->glyphCount = count;
    font->glyphs.assign(bytes.begin() + headerSize, bytes.begin() + glyphEnd);
    size_t at = static_cast<size_t>(glyphEnd);
    for (uint32_t glyph = 0; glyph < count; glyph++) {
        bool inSequence = false;
        for (;;) {
            if (at >= bytes.size())
                return Fail("the font's Unicode table is truncated");
            uint8_t b = bytes[at];
            if (b == 0xFF) {
                at++;
                break;
            }
            if (b == 0xFE) {
                inSequence = true;
                at++;
                continue;
            }
            uint32_t codePoint = 0;
            if (!DecodeUtf8(bytes, bytes.size(), &at, &codePoint))
                return Fail("the font's Unicode table is malformed");
            if (!inSequence)
                MapCodePoint(font, codePoint, glyph);
        }
    }
    return 1;
}

int ParsePsf(const std::vector<uint8_t>& bytes, PsfFont* font)
{
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04)
        return ParsePsf1(bytes, font);
    if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
        bytes[3] == 0x86)
        return ParsePsf2(bytes, font);
    return Fail("not a PSF1 or PSF2 font");
}

// Code-page-866 byte -> Unicode through the C library's own table; 0 when it has none.
int Cp866ToUnicode(iconv_t converter, uint8_t byte, uint32_t* codePoint)
{
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(byte)};
    uint8_t out[4] = {};
    char* inAt = in;
    char* outAt = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = 4;
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
        outLeft != 0)
        return 0;
    *codePoint = ReadU32(out);
    return 1;
}

int Convert(const char* inPath, const char* outPath)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(inPath, &bytes))
        return 0;
    PsfFont font;
    if (!ParsePsf(bytes, &font))
        return 0;

    iconv_t converter = iconv_open("UCS-4LE", "CP866");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return Fail("the C library cannot convert from CP866");
    // Characters the font lacks stay blank; so does code 0, the string terminator.
    uint8_t output[OutputGlyphs * GlyphRows] = {};
    for (int c = 1; c < OutputGlyphs; c++) {
        uint32_t codePoint = 0;
        if (!Cp866ToUnicode(converter, static_cast<uint8_t>(c), &codePoint))
            continue;
        auto found = font.glyphOfCodePoint.find(codePoint);
        if (found == font.glyphOfCodePoint.end() || found->second >= font.glyphCount)
            continue;
        std::memcpy(output + c * GlyphRows, &font.glyphs[found->second * GlyphRows], GlyphRows);
    }
    iconv_close(converter);

    std::FILE* file = std::fopen(outPath, "wb");
    if (!file)
        return Fail("cannot create the output file");
    size_t written = std::fwrite(output, 1, sizeof output, file);
    if (std::fclose(file) != 0 || written != sizeof output)
        return Fail("cannot write the output file");
    return 1;
}

const char* const Usage =
    "usage: vorn-fontconv IN.psf.gz OUT.fnt\n"
    "Makes the engine's 2048-byte code-page-866 font from an 8x8 PSF1 or PSF2 console font,\n"
    "gzip-compressed or plain.\n"
    "  -h, --help  print this help and exit\n";

} // namespace

int main(int argc, char** argv)
{
    const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // Only --help is an option: anything else that looks like one is a usage error.
    const int c = getopt_long(argc, argv, "h", options, nullptr);
    if (c != -1)
        return c == 'h' ? PrintHelp(Usage) : UsageError(Usage);
    if (argc - optind != 2)
        return UsageError(Usage);
    return Convert(argv[optind], argv[optind + 1]) ? 0 : 1;
}
