// The settings file: one `key = value` per line, # to the end of a line is a comment, keys
// in any order, unknown or malformed lines warned about and skipped.
#include "shell/settings.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/options.h"
#include "platform/files.h"
#include "render/bands.h"
#include "shell/command_line.h"

namespace
{

// Names and words compare without regard to case: "Yes", "yes" and "YES" are one word.
int SameWord(const char* a, const char* b)
{
    // Only A to Z is folded, by hand, so the result does not depend on the locale.
    for (; *a && *b; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return 0;
    }
    // The loop also stops when one word ends first. "on" against "one" leaves the terminator
    // against 'e' and compares unequal, so a prefix is no match.
    return *a == *b;
}

constexpr size_t MaxSettingsBytes = 65536; // far above any real file: a stray huge file is refused

void Warn(const char* fileName, int line, const char* what, const char* text)
{
    std::fprintf(stderr, "vorn: %s:%d: %s \"%s\"; keeping the default\n", fileName, line, what,
                 text);
}

// Writes *out only on a match, so ApplyLine can pass a settings field directly and a bad word
// leaves it as it was.
int ParseBool(const char* text, int* out)
{
    static const char* const Yes[] = {"yes", "on", "true", "1"};
    static const char* const No[] = {"no", "off", "false", "0"};
    for (const char* y : Yes)
        if (SameWord(text, y)) {
            *out = 1;
            return 1;
        }
    for (const char* n : No)
        if (SameWord(text, n)) {
            *out = 0;
            return 1;
        }
    return 0;
}

// Accepts a decimal number within lo..hi, both included, that fills the whole text. "12px" stops
// at 'p' and is refused, and *out is then untouched.
int ParseInt(const char* text, long lo, long hi, int* out)
{
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // end == text means no digits were found. The range test comes before the cast to int, so the
    // cast loses nothing as long as lo and hi fit an int.
    if (end == text || *end != '\0' || errno == ERANGE || value < lo || value > hi)
        return 0;
    *out = static_cast<int>(value);
    return 1;
}

// A window coordinate: "centred" or a whole number.
int ParsePosition(const char* text, int32_t* out)
{
    if (SameWord(text, "centred") || SameWord(text, "centered")) {
        *out = WindowCentred;
        return 1;
    }
    int value = 0;
    if (!ParseInt(text, -100000, 100000, &value))
        return 0;
    *out = value;
    return 1;
}

// Up to KeysPerAction key names separated by spaces, or "none".
int ParseKeys(char* text, uint8_t* keys)
{
    // The names are gathered here first, so an unknown name halfway through the list leaves the
    // action's old keys whole. Slots without a name stay 0, and "none" leaves all of them 0.
    uint8_t parsed[KeysPerAction] = {};
    if (!SameWord(text, "none")) {
        int n = 0;
        // strtok writes terminators into the text, so the value cannot be printed whole after this
        // call.
        for (char* word = std::strtok(text, " \t"); word; word = std::strtok(nullptr, " \t")) {
            uint8_t code = KeyByName(word);
            // The count is tested before the store, so one name too many refuses the line instead
            // of writing past the array.
            if (code == 0 || n == KeysPerAction)
                return 0;
            parsed[n++] = code;
        }
        // An empty value is refused. Clearing an action's keys takes the word "none".
        if (n == 0)
            return 0;
    }
    std::memcpy(keys, parsed, sizeof parsed);
    return 1;
}

// Trims in place and returns a pointer into the same buffer. A carriage return is dropped at the
// end only, which lets files with CRLF line ends read normally. A blank string comes back empty.
char* Trim(char* s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    char* end = s + std::strlen(s);
    while (end > s && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        *--end = '\0';
    return s;
}

// One `key = value` line into the settings; 0 when the key or the value is not understood.
int ApplyLine(const char* key, char* value, SettingsRecord* s)
{
    // In the branches that join the key test and the parse with &&, a bad value falls through the
    // remaining comparisons, matches none of them and reaches the final return 0.
    int number = 0;
    if (std::strncmp(key, "key_", 4) == 0) {
        int action = ActionByName(key + 4);
        return action >= 0 && ParseKeys(value, s->bindings.keys[action]);
    }
    if (std::strcmp(key, "window_width") == 0 && ParseInt(value, 320, 16384, &number)) {
        s->window.width = number;
        return 1;
    }
    if (std::strcmp(key, "window_height") == 0 && ParseInt(value, 200, 16384, &number)) {
        s->window.height = number;
        return 1;
    }
    if (std::strcmp(key, "window_x") == 0)
        return ParsePosition(value, &s->window.x);
    if (std::strcmp(key, "window_y") == 0)
        return ParsePosition(value, &s->window.y);
    if (std::strcmp(key, "fullscreen") == 0 && ParseBool(value, &number)) {
        s->window.fullscreen = number;
        return 1;
    }
    if (std::strcmp(key, "mode") == 0) {
        int mode = 0, width = 0, height = 0;
        // Parsed into locals so that mode and modeSize change together or not at all.
        if (!ParseModeText(value, &mode, &width, &height))
            return 0;
        s->mode = mode;
        s->modeSize = ExtraModeSize{width, height};
        return 1;
    }
    if (std::strcmp(key, "hires") == 0)
        return ParseBool(value, &s->hires);
    if (std::strcmp(key, "filter") == 0)
        return ParseBool(value, &s->filter);
    if (std::strcmp(key, "subdiv") == 0 && ParseInt(value, 8, 32, &number) &&
        (number == 8 || number == 16 || number == 32)) {
        // The file holds pixels and the record an index: 8 becomes 0, 16 becomes 1 and 32 becomes
        // 2. FormatSettings turns the index back through SubdivPixels.
        s->subdiv = number == 8 ? 0 : number == 16 ? 1 : 2;
        return 1;
    }
    if (std::strcmp(key, "retrace_wait") == 0)
        return ParseBool(value, &s->retraceWait);
    if (std::strcmp(key, "mouse") == 0)
        return ParseBool(value, &s->mouse);
    if (std::strcmp(key, "mouse_sensitivity") == 0)
        return ParseInt(value, 1, 100000, &s->mouseSensitivity);
    if (std::strcmp(key, "mouse_invert") == 0)
        return ParseBool(value, &s->mouseInvert);
    if (std::strcmp(key, "threads") == 0) {
        // Only the word "auto" stores 0. A written 0 is below the range and is refused.
        if (SameWord(value, "auto")) {
            s->threads = 0;
            return 1;
        }
        return ParseInt(value, 1, MaxDrawThreads, &s->threads);
    }
    return 0;
}

} // namespace

void DefaultSettings(SettingsRecord* s)
{
    // A zero width and height stand for no chosen size, and FormatSettings then leaves both size
    // lines out.
    s->window = WindowPlacement{0, 0, WindowCentred, WindowCentred, 0};
    s->mode = 0;
    s->modeSize = ExtraModeSize{0, 0};
    s->hires = 0;
    s->filter = 0;
    s->subdiv = 1;
    s->retraceWait = 0;
    s->mouse = 0;
    s->mouseSensitivity = DefaultMouseSensitivity;
    s->mouseInvert = 0;
    s->threads = 0;
    // The default keys come by way of the global Bindings, so calling this also changes the live
    // key table. The reset has to precede the copy.
    ResetBindings();
    s->bindings = Bindings;
}

void ParseSettings(const char* text, size_t size, const char* fileName, SettingsRecord* s)
{
    char line[512];
    size_t at = 0;
    int number = 0;
    while (at < size) {
        // Blank, comment and refused lines are counted too, so a warning gives the line's real
        // place in the file.
        number += 1;
        size_t end = at;
        while (end < size && text[end] != '\n')
            end++;
        size_t length = end - at;
        const char* start = text + at;
        // Moved on before any check, so every continue below goes to the next line. After a last
        // line without a newline this is size + 1, which also ends the loop.
        at = end + 1;
        // 511 bytes still fit with the terminator, 512 do not. A NUL inside the line would make
        // the string functions below see only its first part.
        if (length >= sizeof line || std::memchr(start, '\0', length)) {
            Warn(fileName, number, "a line too long or not text", "...");
            continue;
        }
        std::memcpy(line, start, length);
        line[length] = '\0';
        // The comment is cut before the line is split, so a value cannot contain '#'.
        if (char* hash = std::strchr(line, '#'))
            *hash = '\0';
        char* content = Trim(line);
        if (*content == '\0')
            continue;
        // The first equals sign divides the line; any later one stays in the value.
        char* equals = std::strchr(content, '=');
        if (!equals) {
            Warn(fileName, number, "not a key = value line:", content);
            continue;
        }
        *equals = '\0';
        char* key = Trim(content);
        char* value = Trim(equals + 1);
        char shown[512];
        // Formatted before ApplyLine runs, because ParseKeys cuts the value up while reading it.
        std::snprintf(shown, sizeof shown, "%s = %s", key, value);
        if (!ApplyLine(key, value, s))
            Warn(fileName, number, "cannot use", shown);
    }
}

void ReadSettingsFile(const char* path, SettingsRecord* s)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        if (errno != ENOENT)
            std::fprintf(stderr, "vorn: cannot read %s (%s); using the defaults\n", path,
                         std::strerror(errno));
        return;
    }
    // One byte more than the limit, so that too large a file shows: 65536 bytes are accepted,
    // while a read of 65537 is refused. Being static, the buffer is shared by all calls, so two
    // threads must not read settings at once.
    static char text[MaxSettingsBytes + 1];
    size_t size = std::fread(text, 1, sizeof text, file);
    int failed = std::ferror(file);
    std::fclose(file);
    if (failed || size > MaxSettingsBytes) {
        std::fprintf(stderr, "vorn: cannot read %s (%s); using the defaults\n", path,
                     failed ? "read error" : "larger than 64 KB");
        return;
    }
    ParseSettings(text, size, path, s);
}

namespace
{

// Text appended to a fixed buffer; `used` reaching `size` means it did not fit.
struct TextBuffer {
    char* out;
    size_t size;
    // May pass `size`, since Put adds the length the text needed and not the length stored.
    size_t used;
};

__attribute__((format(printf, 2, 3))) void Put(TextBuffer& b, const char* format, ...)
{
    // Once something did not fit, later calls do nothing. This also keeps size - used below from
    // wrapping round.
    if (b.used >= b.size)
        return;
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(b.out + b.used, b.size - b.used, format, arguments);
    va_end(arguments);
    // vsnprintf returns the full length even when it cuts the text. With 10 bytes left and 25
    // characters to add, used ends 15 past size. Exactly 10 characters also count as not fitting,
    // as the terminator took the last place. An error is marked the same way.
    b.used = n < 0 ? b.size : b.used + static_cast<size_t>(n);
}

} // namespace

size_t FormatSettings(const SettingsRecord& s, char* out, size_t size)
{
    TextBuffer text = {out, size, 0};
    // Returns the caller's buffer so that it can stand as a printf argument. The two coordinates
    // are formatted in one call and therefore need a buffer each.
    auto position = [](int32_t v, char* buffer, size_t n) {
        if (v == WindowCentred)
            std::snprintf(buffer, n, "centred");
        else
            std::snprintf(buffer, n, "%d", static_cast<int>(v));
        return buffer;
    };
    static const char* const SubdivPixels[3] = {"8", "16", "32"};
    char x[16], y[16];
    Put(text, "# Vorn's settings, written when it ends with what was last chosen. Edit freely:\n"
              "# a line Vorn cannot use is warned about and left at its default.\n\n");
    if (s.window.width > 0 && s.window.height > 0)
        Put(text, "window_width = %d\nwindow_height = %d\n", static_cast<int>(s.window.width),
            static_cast<int>(s.window.height));
    Put(text, "window_x = %s\nwindow_y = %s\n", position(s.window.x, x, sizeof x),
        position(s.window.y, y, sizeof y));
    Put(text, "fullscreen = %s\n", s.window.fullscreen ? "yes" : "no");
    // A set extra size takes the place of the mode number. The note after the value is harmless on
    // reading, as ParseSettings cuts it off at '#'.
    if (s.modeSize.width > 0 && s.modeSize.height > 0)
        Put(text, "mode = %dx%d        # 0 320x200, 1 640x400, 2 640x480, or WIDTHxHEIGHT\n",
            static_cast<int>(s.modeSize.width), static_cast<int>(s.modeSize.height));
    else
        Put(text, "mode = %d            # 0 320x200, 1 640x400, 2 640x480\n", s.mode);
    if (s.hires)
        Put(text, "hires = yes         # extra modes: 1280x960 and the desktop's own\n");
    Put(text, "filter = %s\n", s.filter ? "yes" : "no");
    // An index outside 0..2 is written as 16 pixels, the default, rather than read past the table.
    Put(text, "subdiv = %s           # wall subdivision: 8, 16 or 32 pixels\n",
        SubdivPixels[s.subdiv >= 0 && s.subdiv <= 2 ? s.subdiv : 1]);
    Put(text, "retrace_wait = %s\n", s.retraceWait ? "yes" : "no");
    Put(text, "mouse = %s\n", s.mouse ? "yes" : "no");
    Put(text, "mouse_sensitivity = %d  # thousandths of a degree per pixel of motion\n",
        s.mouseSensitivity);
    Put(text, "mouse_invert = %s\n", s.mouseInvert ? "yes" : "no");
    if (s.threads > 0)
        Put(text,
            "threads = %d           # threads drawing the 3D view; auto: one per core, at most 8\n",
            s.threads);
    else
        Put(text,
            "threads = auto        # threads drawing the 3D view, 1..%d, or auto: one per core, at "
            "most 8\n",
            MaxDrawThreads);
    Put(text, "\n# Keys: up to %d names each, or none.\n", KeysPerAction);
    for (int a = 0; a < ActionCount; a++) {
        Put(text, "key_%s =", ActionName(a));
        int any = 0;
        // Slots for which KeyName gives no name are skipped, so the names written may close up
        // gaps between slots.
        for (int k = 0; k < KeysPerAction; k++)
            if (const char* name = KeyName(s.bindings.keys[a][k])) {
                Put(text, " %s", name);
                any = 1;
            }
        // An action without a named key needs the word "none", because ParseKeys refuses an empty
        // value.
        Put(text, any ? "\n" : " none\n");
    }
    // The one check for all the Put calls above: text that was cut anywhere gives 0, and
    // WriteSettingsFile then writes nothing.
    if (text.used >= size)
        return 0;
    return text.used;
}

int WriteSettingsFile(const char* path, const SettingsRecord& s)
{
    static char text[16384];
    size_t size = FormatSettings(s, text, sizeof text);
    char folder[4096];
    std::snprintf(folder, sizeof folder, "%s", path);
    if (char* slash = std::strrchr(folder, '/'))
        *slash = '\0';
    char temporary[4200] = "";
    // The order matters: settings that did not fit stop here before a folder or file is made, and
    // the folder must exist before a temporary file can be made beside the path.
    int ok =
        size > 0 && MakeFolders(folder) && MakeTemporaryBeside(path, temporary, sizeof temporary);
    if (ok) {
        std::FILE* file = std::fopen(temporary, "wb");
        ok = file != nullptr;
        if (file) {
            ok = std::fwrite(text, 1, size, file) == size;
            // fclose flushes what is still buffered, so a full disk may show only here. It stands
            // before `&& ok` so that the file is closed even after a short write.
            ok = std::fclose(file) == 0 && ok;
        }
        // The old settings file is replaced only once the new text is completely written and
        // closed; a failure before that leaves it alone.
        ok = ok && ReplaceFile(temporary, path);
        if (!ok && temporary[0])
            std::remove(temporary);
    }
    if (!ok)
        std::fprintf(stderr, "vorn: cannot write the settings to %s\n", path);
    return ok;
}
