// The demo text, line by line: a version line, the data's checksums, the start state, one
// line per run of alike reads, and an end line that counts the frames. The reader checks
// every line, number and limit and stops at the first fault, naming its line.
#include "shell/demo_format.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/bindings.h"

namespace
{

constexpr int MaxTokens = 32; // "frame N", every action once, "mouse DX DY" fit

// Indexed by StartStateRecord's subdiv, 0..2. The text carries the pixel count and the record the
// index, so ReadStartLine's reverse mapping has to change together with this table.
const int SubdivPixels[3] = {8, 16, 32};

// The tokens point into this struct's own text, so they last only until the next line is read into
// it, and a plain copy of the struct would still point at the original. Slots from count on are
// stale or unset, which is why callers test count before they index.
struct LineTokens {
    char text[DemoLineChars + 1];
    char* tokens[MaxTokens];
    int count;
};

// The text is borrowed and need not end in a NUL; size alone bounds it. Fail reports whatever line
// holds at that moment, so code that finds a fault elsewhere sets line first.
struct Reader {
    const char* text;
    size_t size;
    size_t pos;
    int32_t line; // of the line last taken
    DemoFault* fault;
};

// Returns 0 so that a parser can report and give up in one statement. NextLine subtracts 1 from
// it, because there 0 already means the end of the text. A message longer than the fault's buffer
// is cut.
int Fail(Reader& r, const char* format, ...)
{
    r.fault->line = r.line;
    va_list args;
    va_start(args, format);
    std::vsnprintf(r.fault->message, sizeof r.fault->message, format, args);
    va_end(args);
    return 0;
}

// The next line cut into its words, without its line end and its comment. 1 with the
// line in *out (possibly of no words), 0 at the end of the text, -1 on a fault.
int NextLine(Reader& r, LineTokens* out)
{
    if (r.pos >= r.size)
        return 0;
    r.line += 1;
    size_t end = r.pos;
    while (end < r.size && r.text[end] != '\n')
        end++;
    size_t length = end - r.pos;
    // Drops the CR of a CRLF line end before the length test, so it neither counts towards the
    // limit nor trips the control character check below.
    if (length > 0 && r.text[r.pos + length - 1] == '\r')
        length -= 1;
    // Has to come before the copy, since out->text holds DemoLineChars characters and a NUL. A
    // comment counts towards the length too.
    if (length > static_cast<size_t>(DemoLineChars))
        return Fail(r, "a line longer than %d characters", DemoLineChars) - 1;
    std::memcpy(out->text, r.text + r.pos, length);
    out->text[length] = '\0';
    // Steps over the newline if there is one. A last line without one leaves pos at size, and a
    // text that ends in a newline yields no extra empty line.
    r.pos = end < r.size ? end + 1 : end;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(out->text[i]);
        // Cutting here hides the comment from the word loop and leaves its bytes unchecked, so a
        // comment may hold any character that the line may otherwise not.
        if (c == '#') {
            out->text[i] = '\0';
            break;
        }
        // This refuses a NUL byte as well, so a word cannot end early in the string functions used
        // on it later. Bytes of 0x7F and above pass here; ParseName turns them away in file names.
        if (c < 0x20 && c != '\t')
            return Fail(r, "a control character (byte %u) in the line", c) - 1;
    }
    out->count = 0;
    char* p = out->text;
    for (;;) {
        // Overwriting the blanks is what terminates the word before them. "wait 3 -" becomes three
        // strings within the one buffer.
        while (*p == ' ' || *p == '\t')
            *p++ = '\0';
        if (!*p)
            break;
        if (out->count == MaxTokens)
            return Fail(r, "more than %d words in the line", MaxTokens) - 1;
        out->tokens[out->count++] = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
    }
    return 1;
}

// The next line that holds words; 0 at the end of the text, -1 on a fault.
int NextWords(Reader& r, LineTokens* out)
{
    int got;
    // Skips blank and comment lines. NextLine counts them all the same, so reported line numbers
    // match the text as an editor shows it.
    while ((got = NextLine(r, out)) == 1 && out->count == 0) {
    }
    return got;
}

// A whole decimal number in lo..hi, the whole word and nothing else.
int ParseWhole(const char* word, long long lo, long long hi, long long* out)
{
    // strtoll on an empty string would give 0 with end already at the NUL, and the test below
    // would take that for a valid number.
    if (!*word)
        return 0;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(word, &end, 10);
    // The check on *end refuses trailing characters as in "12x" and also words without digits,
    // where strtoll leaves end at the start. *out is written only on success.
    if (errno == ERANGE || *end != '\0' || value < lo || value > hi)
        return 0;
    *out = value;
    return 1;
}

// Exactly sixteen hexadecimal digits.
int ParseSum(const char* word, uint64_t* out)
{
    // Sixteen digits of four bits fill the 64-bit value exactly, so the shifts below lose nothing.
    // Shorter sums need their leading zeros, which FormatDemo writes.
    if (std::strlen(word) != 16)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < 16; i++) {
        char c = word[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return 0;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    *out = value;
    return 1;
}

// A file name as a demo keeps it: printable ASCII, no blank, no #, at most DemoNameChars.
int ParseName(const char* word, char* out)
{
    // Blanks, # and control characters cannot occur in a word from NextLine, so only the length
    // and the bytes from 0x7F up remain to be tested. The length limit keeps the copy with its NUL
    // within DemoNameChars + 1 bytes.
    size_t n = std::strlen(word);
    if (n == 0 || n > static_cast<size_t>(DemoNameChars))
        return 0;
    for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(word[i]) >= 0x7F)
            return 0;
    std::memcpy(out, word, n + 1);
    return 1;
}

int ReadMagic(Reader& r, LineTokens& t)
{
    // NextLine rather than NextWords: the marker must stand on the very first line, and a blank or
    // comment line ahead of it is a fault.
    int got = NextLine(r, &t);
    if (got < 0)
        return 0;
    // An empty text leaves the count at 0, while faults are numbered from 1.
    r.line = 1;
    if (got == 0 || t.count < 1 || std::strcmp(t.tokens[0], "vorn-demo") != 0)
        return Fail(r, "not a Vorn demo: the first line is not \"vorn-demo %d\"",
                    DemoFormatVersion);
    long long version = 0;
    // The range is far wider than the one supported version so that "vorn-demo 2" is reported as
    // version 2, while "vorn-demo x" is reported as naming none.
    if (t.count != 2 || !ParseWhole(t.tokens[1], 0, 1000000000, &version))
        return Fail(r, "the first line names no format version");
    if (version != DemoFormatVersion)
        return Fail(r, "format version %lld; this Vorn reads version %d", version,
                    DemoFormatVersion);
    return 1;
}

// The next line with words into t; 0 (said) when the text breaks, or ends before the
// `awaited` line comes.
int NextLineBefore(Reader& r, LineTokens& t, const char* awaited)
{
    int got = NextWords(r, &t);
    if (got < 0)
        return 0;
    if (got == 0) {
        r.line += 1;
        return Fail(r, "the demo ends before its %s line (cut short?)", awaited);
    }
    return 1;
}

// The next line with words, which must begin with `key`; `form` describes the line.
int ExpectLine(Reader& r, LineTokens& t, const char* key, const char* form)
{
    if (!NextLineBefore(r, t, key))
        return 0;
    if (std::strcmp(t.tokens[0], key) != 0)
        return Fail(r, "expected the %s line (%s), found \"%s\"", key, form, t.tokens[0]);
    return 1;
}

int ReadFileLines(Reader& r, LineTokens& t, DemoDataRecord* data)
{
    if (!ExpectLine(r, t, "map", "map NAME CHECKSUM"))
        return 0;
    // The count is tested first, and short-circuiting then keeps tokens[1] and tokens[2] from
    // being read on a shorter line. The font and texture lines rely on the same order.
    if (t.count != 3 || !ParseName(t.tokens[1], data->mapName) ||
        !ParseSum(t.tokens[2], &data->mapSum))
        return Fail(r, "the map line is not \"map NAME CHECKSUM\" (16 hexadecimal digits)");
    if (!ExpectLine(r, t, "font", "font 8x8rus.fnt CHECKSUM"))
        return 0;
    if (t.count != 3 || std::strcmp(t.tokens[1], "8x8rus.fnt") != 0 ||
        !ParseSum(t.tokens[2], &data->fontSum))
        return Fail(r, "the font line is not \"font 8x8rus.fnt CHECKSUM\"");
    return 1;
}

// "N.pcx" for a file number N.
int ParseTextureName(const char* word, int32_t* number)
{
    size_t n = std::strlen(word);
    // At least one character before ".pcx", and at most 16, which fit into digits with the NUL.
    // For "12.pcx" n is 6 and the two characters "12" are parsed; a negative number is accepted
    // too.
    if (n < 5 || n > 20 || std::strcmp(word + n - 4, ".pcx") != 0)
        return 0;
    char digits[24];
    std::memcpy(digits, word, n - 4);
    digits[n - 4] = '\0';
    long long value = 0;
    if (!ParseWhole(digits, INT32_MIN, INT32_MAX, &value))
        return 0;
    *number = static_cast<int32_t>(value);
    return 1;
}

// Texture lines until the start line, which is left in t.
int ReadTextureLines(Reader& r, LineTokens& t, DemoDataRecord* data)
{
    for (;;) {
        if (!NextLineBefore(r, t, "start"))
            return 0;
        if (std::strcmp(t.tokens[0], "start") == 0)
            return 1;
        if (std::strcmp(t.tokens[0], "texture") != 0)
            return Fail(r, "expected a texture line or the start line, found \"%s\"", t.tokens[0]);
        int32_t number = 0;
        uint64_t sum = 0;
        if (t.count != 3 || !ParseTextureName(t.tokens[1], &number) || !ParseSum(t.tokens[2], &sum))
            return Fail(r, "the texture line is not \"texture N.pcx CHECKSUM\"");
        // Comparing with the last number alone is enough to rule out duplicates anywhere in the
        // list, because the list is strictly ascending up to here.
        if (data->textureCount > 0 && number <= data->textureNumbers[data->textureCount - 1])
            return Fail(r,
                        "texture %d.pcx is out of order: textures are listed once each, "
                        "in ascending order",
                        number);
        // Tested before the store, so texture 1024 is kept and a further one is refused instead of
        // running past the arrays.
        if (data->textureCount == DemoMaxTextures)
            return Fail(r, "more than %d texture lines", DemoMaxTextures);
        data->textureNumbers[data->textureCount] = number;
        data->textureSums[data->textureCount] = sum;
        data->textureCount += 1;
    }
}

// Works on the line that ReadTextureLines left in t and takes no new one. The keys must come in
// the order of the table, each followed by its value: field i has its key in word 1 + 2i and its
// value in word 2 + 2i, so seven fields need 15 words.
int ReadStartLine(Reader& r, LineTokens& t, StartStateRecord* start)
{
    struct Field {
        const char* key;
        long long lo, hi;
        int32_t* value;
    };
    // Holds the pixel count until it is turned into the index that the record stores.
    int32_t subdivPixels = 0;
    const Field fields[] = {
        {"mode", 0, 2, &start->mode},          {"filter", 0, 1, &start->filter},
        {"subdiv", 8, 32, &subdivPixels},      {"retrace", 0, 1, &start->retraceWait},
        {"mouse", 0, 1, &start->mouse},        {"sensitivity", 1, 100000, &start->mouseSensitivity},
        {"invert", 0, 1, &start->mouseInvert},
    };
    const int n = static_cast<int>(sizeof fields / sizeof fields[0]);
    if (t.count != 1 + 2 * n)
        return Fail(r, "the start line is not \"start mode M filter F subdiv S retrace R mouse "
                       "K sensitivity N invert I\"");
    for (int i = 0; i < n; i++) {
        const char* key = t.tokens[1 + 2 * i];
        const char* value = t.tokens[2 + 2 * i];
        long long v = 0;
        if (std::strcmp(key, fields[i].key) != 0)
            return Fail(r, "the start line has \"%s\" where \"%s\" belongs", key, fields[i].key);
        if (!ParseWhole(value, fields[i].lo, fields[i].hi, &v))
            return Fail(r, "the start line's %s is \"%s\", not %lld..%lld", key, value,
                        fields[i].lo, fields[i].hi);
        *fields[i].value = static_cast<int32_t>(v);
    }
    // The table's range 8..32 still lets values such as 9 through; this narrows it to the three
    // that have an index.
    if (subdivPixels != 8 && subdivPixels != 16 && subdivPixels != 32)
        return Fail(r, "the start line's subdiv is %d, not 8, 16 or 32", subdivPixels);
    start->subdiv = subdivPixels == 8 ? 0 : subdivPixels == 16 ? 1 : 2;
    return 1;
}

// A frame or wait line into an entry; `demo` gives the start state and the totals.
int ReadReadLine(Reader& r, LineTokens& t, DemoRecord* demo, DemoEntry* e)
{
    // ReadBody allows only "frame" and "wait" to get here, so whatever is not a frame is a wait.
    // Entries come uninitialised from new, hence the assignment of the whole struct before any
    // field is added to.
    const int isFrame = std::strcmp(t.tokens[0], "frame") == 0;
    *e =
        DemoEntry{static_cast<uint8_t>(isFrame ? DemoFrameRead : DemoWaitRead), 0, 0, 0, 0, r.line};
    if (!isFrame && demo->frames == 0)
        return Fail(r, "a wait line before the first frame line");
    if (t.count < 3)
        return Fail(r, "the line is not \"%s COUNT ACTION...\" (\"-\" for none)", t.tokens[0]);
    long long count = 0;
    const uint32_t limit = isFrame ? DemoMaxFrames : DemoMaxWaitReads;
    if (!ParseWhole(t.tokens[1], 1, limit, &count))
        return Fail(r, "the count \"%s\" is not 1..%u", t.tokens[1], limit);
    // The totals do not yet include this entry; ReadBody adds it after success. Checking the sum
    // here keeps both 32-bit totals within their limits, however many lines follow.
    const uint32_t total = isFrame ? demo->frames : demo->waitReads;
    if (static_cast<uint64_t>(total) + static_cast<uint64_t>(count) > limit)
        return Fail(r, "more than %u %s in the demo", limit, isFrame ? "frames" : "wait reads");
    e->count = static_cast<uint32_t>(count);
    int i = 2;
    if (std::strcmp(t.tokens[2], "-") == 0) {
        i = 3;
    } else {
        // Gathers the held actions into one mask and stops at "mouse" or the end of the line,
        // leaving i at the first word not yet used.
        for (; i < t.count && std::strcmp(t.tokens[i], "mouse") != 0; i++) {
            int action = ActionByName(t.tokens[i]);
            if (action < 0)
                return Fail(r, "\"%s\" is no action", t.tokens[i]);
            if (e->actions & (1u << action))
                return Fail(r, "action %s named twice", t.tokens[i]);
            e->actions |= 1u << action;
        }
        // Reached when "mouse" directly follows the count. Motion without keys needs the dash:
        // "frame 3 - mouse 4 -2", not "frame 3 mouse 4 -2".
        if (i == 2)
            return Fail(r, "no action named (\"-\" stands for none)");
    }
    if (i < t.count) {
        // Catches any word after the dash other than "mouse", and motion on a wait line, since
        // waits carry none.
        if (!isFrame || std::strcmp(t.tokens[i], "mouse") != 0)
            return Fail(r, "\"%s\" after the actions", t.tokens[i]);
        if (!demo->start.mouse)
            return Fail(r, "mouse motion in a demo that starts without mouse look");
        long long dx = 0, dy = 0;
        // With "frame 3 - mouse 4 -2", i is 3 and the count 6, so exactly two numbers follow and
        // nothing else.
        if (t.count != i + 3 || !ParseWhole(t.tokens[i + 1], INT32_MIN, INT32_MAX, &dx) ||
            !ParseWhole(t.tokens[i + 2], INT32_MIN, INT32_MAX, &dy))
            return Fail(r, "the motion is not \"mouse DX DY\" (whole numbers)");
        e->mouseX = static_cast<int32_t>(dx);
        e->mouseY = static_cast<int32_t>(dy);
    }
    return 1;
}

// Lines that could be frame or wait lines: an upper bound for the entries to allocate.
int32_t CountReadLines(const char* text, size_t size)
{
    int32_t lines = 0;
    size_t i = 0;
    // Only the first character after the blanks is looked at, so the font line is counted as well;
    // too many is harmless, too few would refuse a good demo. Counting stops one past
    // DemoMaxEntries, as the caller caps the result there.
    while (i < size && lines <= DemoMaxEntries) {
        while (i < size && (text[i] == ' ' || text[i] == '\t'))
            i++;
        if (i < size && (text[i] == 'f' || text[i] == 'w'))
            lines++;
        while (i < size && text[i] != '\n')
            i++;
        i++;
    }
    return lines;
}

int ReadBody(Reader& r, LineTokens& t, DemoRecord* demo)
{
    for (;;) {
        if (!NextLineBefore(r, t, "end"))
            return 0;
        if (std::strcmp(t.tokens[0], "end") == 0)
            break;
        if (std::strcmp(t.tokens[0], "frame") != 0 && std::strcmp(t.tokens[0], "wait") != 0)
            return Fail(r, "expected a frame, wait or end line, found \"%s\"", t.tokens[0]);
        // CountReadLines covers every line that can get here, so the capacity runs out only when
        // it was capped at DemoMaxEntries, which is what the message says.
        if (demo->entryCount >= demo->entryCapacity)
            return Fail(r, "more than %d frame and wait lines", DemoMaxEntries);
        DemoEntry& e = demo->entries[demo->entryCount];
        if (!ReadReadLine(r, t, demo, &e))
            return 0;
        // The entry was filled in place but belongs to the demo only from here on, so a line that
        // fails is never counted.
        demo->entryCount += 1;
        if (e.kind == DemoFrameRead)
            demo->frames += e.count;
        else
            demo->waitReads += e.count;
    }
    long long frames = 0;
    if (t.count != 2 || !ParseWhole(t.tokens[1], 0, DemoMaxFrames, &frames))
        return Fail(r, "the end line is not \"end FRAMES\"");
    // Shows that frame lines were lost or altered even where each remaining line is well formed.
    // Wait reads have no such count in the text.
    if (static_cast<uint32_t>(frames) != demo->frames)
        return Fail(r, "the end line counts %lld frames, the lines above hold %u", frames,
                    demo->frames);
    for (;;) {
        // Blank lines and comments may follow the end line; words may not.
        int got = NextWords(r, &t);
        if (got < 0)
            return 0;
        if (got == 0)
            return 1;
        return Fail(r, "\"%s\" after the end line", t.tokens[0]);
    }
}

// Appends to a text that may not fit: the length keeps counting past the end.
struct Appender {
    char* out;
    size_t size;
    size_t length;
};

void Append(Appender& a, const char* format, ...)
{
    char line[DemoLineChars + 64];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0)
        return;
    // vsnprintf returns the length the piece would have had, so it is cut to what line really
    // holds before the copy.
    size_t count = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    // The strict comparison leaves a byte for the closing NUL. A piece that does not fit is left
    // out whole, and as length grows past size all later pieces are left out too. With size 0
    // nothing is copied, so out is not touched.
    if (a.length + count < a.size)
        std::memcpy(a.out + a.length, line, count);
    a.length += count;
}

void AppendActions(Appender& a, uint32_t actions)
{
    if (actions == 0) {
        Append(a, " -");
        return;
    }
    // Names come out in order of action number, not in the order a demo listed them, so a demo
    // read and written again may differ in text while its masks are the same.
    for (int action = 0; action < ActionCount; action++)
        if (actions & (1u << action))
            Append(a, " %s", ActionName(action));
}

} // namespace

// Each byte is XORed in before the multiplication, which wraps modulo 2^64 by design. The order of
// bytes matters, and no bytes at all give Fnv64Start.
uint64_t Fnv1a64(const uint8_t* bytes, size_t size)
{
    uint64_t h = Fnv64Start;
    for (size_t i = 0; i < size; i++) {
        h ^= bytes[i];
        h *= Fnv64Prime;
    }
    return h;
}

// Overwrites *demo without releasing it, so entries it already owns must be freed by the caller
// beforehand. The sections are read in a fixed order, and the entries are allocated only once the
// header has proved sound.
int ReadDemo(const char* text, size_t size, DemoRecord* demo, DemoFault* fault)
{
    *demo = DemoRecord{};
    *fault = DemoFault{};
    Reader r = {text, size, 0, 0, fault};
    if (size > DemoMaxFileBytes) {
        r.line = 1;
        return Fail(r, "the demo is larger than %zu MiB", DemoMaxFileBytes >> 20);
    }
    LineTokens t;
    // The && chain stops at the first section that fails, so the fault keeps the first line and
    // reason. t is shared because the start line is handed on in it.
    int ok = ReadMagic(r, t) && ReadFileLines(r, t, &demo->data) &&
             ReadTextureLines(r, t, &demo->data) && ReadStartLine(r, t, &demo->start);
    if (ok) {
        int32_t capacity = CountReadLines(text, size);
        if (capacity > DemoMaxEntries)
            capacity = DemoMaxEntries;
        if (capacity > 0) {
            demo->entries = new (std::nothrow) DemoEntry[static_cast<size_t>(capacity)];
            if (!demo->entries)
                ok = Fail(r, "no memory for %d lines", capacity);
            demo->entryCapacity = demo->entries ? capacity : 0;
        }
    }
    ok = ok && ReadBody(r, t, demo);
    // Entries read before the fault are released and the header is cleared, so the caller has
    // nothing to free after a failure. The reason survives in *fault.
    if (!ok) {
        FreeDemoEntries(demo);
        *demo = DemoRecord{};
    }
    return ok;
}

// Deleting null does nothing, so a second call is harmless. The data and start state stay as they
// are; only the entries and the totals that describe them are reset.
void FreeDemoEntries(DemoRecord* demo)
{
    delete[] demo->entries;
    demo->entries = nullptr;
    demo->entryCount = 0;
    demo->entryCapacity = 0;
    demo->frames = 0;
    demo->waitReads = 0;
}

// Measure first with size 0, then pass a buffer of the returned length plus 1. The record is
// written without being checked, so it must already keep the reader's rules, such as ascending
// textures and names without blanks, for ReadDemo to accept the result.
size_t FormatDemo(const DemoRecord& demo, char* out, size_t size)
{
    Appender a = {out, size, 0};
    const DemoDataRecord& d = demo.data;
    const StartStateRecord& s = demo.start;
    Append(a, "vorn-demo %d\n", DemoFormatVersion);
    Append(a, "# A Vorn demo: the keys the frame loop read, run by run (README.md, Demos).\n");
    Append(a, "map %s %016llx\n", d.mapName, static_cast<unsigned long long>(d.mapSum));
    Append(a, "font 8x8rus.fnt %016llx\n", static_cast<unsigned long long>(d.fontSum));
    for (int32_t i = 0; i < d.textureCount; i++)
        Append(a, "texture %d.pcx %016llx\n", static_cast<int>(d.textureNumbers[i]),
               static_cast<unsigned long long>(d.textureSums[i]));
    // An index outside 0..2 is written as 16 pixels, so the table is never read out of bounds and
    // the line stays readable. The order of the keys must match the table in ReadStartLine.
    Append(a, "start mode %d filter %d subdiv %d retrace %d mouse %d sensitivity %d invert %d\n",
           s.mode, s.filter, SubdivPixels[s.subdiv >= 0 && s.subdiv <= 2 ? s.subdiv : 1],
           s.retraceWait, s.mouse, s.mouseSensitivity, s.mouseInvert);
    for (int32_t i = 0; i < demo.entryCount; i++) {
        const DemoEntry& e = demo.entries[i];
        Append(a, e.kind == DemoFrameRead ? "frame %u" : "wait %u", e.count);
        AppendActions(a, e.actions);
        // Zero motion is left out because the reader starts both values at 0. Motion without mouse
        // look is left out because the reader would refuse the line.
        if (e.kind == DemoFrameRead && s.mouse && (e.mouseX != 0 || e.mouseY != 0))
            Append(a, " mouse %d %d", e.mouseX, e.mouseY);
        Append(a, "\n");
    }
    // Writes the stored total and does not add up the entries. If the two disagree, ReadDemo
    // rejects the text.
    Append(a, "end %u\n", demo.frames);
    // On overflow the NUL goes into the last byte of the buffer; a returned length of size or more
    // tells the caller that the text did not fit.
    if (size > 0)
        out[a.length < size ? a.length : size - 1] = '\0';
    return a.length;
}
