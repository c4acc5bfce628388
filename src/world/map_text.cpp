// Reads map text line by line from memory: lines of at most 254 characters, leading blanks
// dropped, blank and "//" lines skipped, ten keyed forms in a fixed order. Numbers go
// through strtol and strtof with range checks; every count and index is checked before it
// is stored, runs close and portals pair, so a record read whole can be used as it is.
#include "world/map_text.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "world/map.h"

namespace
{

enum Form {
    FormVertexCount,
    FormLineDefCount,
    FormSectorCount,
    FormTextureCount,
    FormScale,
    FormStart,
    FormVertex,
    FormLineDef,
    FormSector,
    FormTexture,
    FormComplete
};

// The ten forms in the only order accepted; the entry forms repeat.
const char* const FormKeys[10] = {"max_vertices", "max_linedefs", "max_sectors", "max_textures",
                                  "scale_factor", "player_pos",   "vertex",      "linedef",
                                  "sector",       "texture"};
const int FormNumbers[10] = {1, 1, 1, 1, 1, 3, 3, 5, 7, 2};
const char* const EntryNames[4] = {"vertex", "linedef", "sector", "texture"};

// The four kinds of entry, in the order of their counts and their sections: the count line
// of kind k is form k, its entry lines form FormVertex + k.
enum EntryKind { VertexKind, LineDefKind, SectorKind, TextureKind };

// The shortest line that can hold one entry: its key and one digit per number (a blank may
// be empty and a sign separates numbers). A count needing more bytes than the text has is
// refused before anything is allocated.
const size_t MinEntryLineBytes[4] = {6 + 3, 7 + 5, 6 + 7, 7 + 2};

constexpr int MaxWordShown = 40; // of an unknown key, in a fault

struct Reader {
    const char* text;
    size_t size;
    size_t at;    // first byte not yet read
    int32_t line; // 1-based number of the line last read
    MapTextRecord* map;
    int form;        // the form expected next
    int32_t entries; // entries read in the current entry section
};

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int Fault(MapTextRecord* map, int32_t line, const char* format, ...)
{
    map->faultLine = line;
    va_list args;
    va_start(args, format);
    std::vsnprintf(map->fault, sizeof map->fault, format, args);
    va_end(args);
    return 0;
}

int32_t& Count(MapTextRecord* map, int kind)
{
    int32_t* counts[4] = {&map->vertexCount, &map->lineDefCount, &map->sectorCount,
                          &map->textureCount};
    return *counts[kind];
}

void DropEntries(MapTextRecord* map)
{
    delete[] map->vertices;
    delete[] map->lineDefs;
    delete[] map->sectors;
    delete[] map->textures;
    map->vertices = nullptr;
    map->lineDefs = nullptr;
    map->sectors = nullptr;
    map->textures = nullptr;
    map->vertexCount = 0;
    map->lineDefCount = 0;
    map->sectorCount = 0;
    map->textureCount = 0;
}

enum LineResult { LineRead, LineEnd, LineBad };

// The next line into line (MapLineChars + 1 bytes), leading spaces and tabs removed, line
// end (LF, or CR LF) removed; a last line without LF counts as a line. A longer line, or
// one holding a NUL byte (no text map has one), is a fault.
LineResult NextLine(Reader& r, char* line)
{
    if (r.at >= r.size)
        return LineEnd;
    r.line++;
    const char* start = r.text + r.at;
    size_t left = r.size - r.at;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', left));
    size_t length = end ? static_cast<size_t>(end - start) : left;
    r.at += end ? length + 1 : length;
    if (length > 0 && start[length - 1] == '\r')
        length--;
    if (length > static_cast<size_t>(MapLineChars)) {
        Fault(r.map, r.line, "line of %zu characters: a map line holds at most %d", length,
              MapLineChars);
        return LineBad;
    }
    if (std::memchr(start, '\0', length)) {
        Fault(r.map, r.line, "NUL byte in the line: a map is text");
        return LineBad;
    }
    size_t skip = 0;
    while (skip < length && (start[skip] == ' ' || start[skip] == '\t'))
        skip++;
    std::memcpy(line, start + skip, length - skip);
    line[length - skip] = '\0';
    return LineRead;
}

int IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An integer: white space, optional sign, decimal digits. 1 read, 0 no number, -1 a number
// that does not fit int32.
int ParseInt(const char** cursor, int32_t* value)
{
    const char* p = *cursor;
    while (IsBlank(*p))
        p++;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9')
        return 0;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return -1;
    *value = static_cast<int32_t>(v);
    *cursor = end;
    return 1;
}

// A real in plain decimal form (sign, digits, fraction, exponent), read straight to single
// precision. Hexadecimal, infinity and NaN spellings are not numbers of the map format:
// only the decimal prefix is handed to strtof. A value below the smallest normal float is
// still a real the map may hold, and loads as strtof rounds it (a subnormal, or zero); one
// beyond the largest float would start the view at infinity. 1 read, 0 no number, -1 the
// value overflows single precision.
int ParseReal(const char** cursor, float* value)
{
    const char* p = *cursor;
    while (IsBlank(*p))
        p++;
    const char* q = p;
    if (*q == '+' || *q == '-')
        q++;
    int digits = 0;
    while (*q >= '0' && *q <= '9') {
        q++;
        digits++;
    }
    if (*q == '.') {
        q++;
        while (*q >= '0' && *q <= '9') {
            q++;
            digits++;
        }
    }
    if (digits == 0)
        return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                e++;
            q = e;
        }
    }
    char number[MapLineChars + 1];
    size_t n = static_cast<size_t>(q - p);
    std::memcpy(number, p, n);
    number[n] = '\0';
    errno = 0;
    float v = std::strtof(number, nullptr);
    if (errno == ERANGE && std::isinf(v))
        return -1;
    *value = v;
    *cursor = q;
    return 1;
}

// The form a line is written in: the key it begins with (no key begins another), or -1.
int FormOfLine(const char* text)
{
    for (int f = 0; f < 10; f++)
        if (std::strncmp(text, FormKeys[f], std::strlen(FormKeys[f])) == 0)
            return f;
    return -1;
}

// A line in another form than the one expected next, said in the terms of the sections.
int WrongForm(Reader& r, int form, const char* text)
{
    MapTextRecord* m = r.map;
    if (form >= FormVertex && form == r.form - 1)
        return Fault(m, r.line, "one %s line more than %s announces", EntryNames[form - FormVertex],
                     FormKeys[form - FormVertex]);
    if (form > r.form && r.form >= FormVertex) {
        int kind = r.form - FormVertex;
        return Fault(m, r.line, "'%s' after %d of %d %s lines", FormKeys[form],
                     static_cast<int>(r.entries), static_cast<int>(Count(m, kind)),
                     EntryNames[kind]);
    }
    if (form > r.form)
        return Fault(m, r.line, "expected '%s', found '%s'", FormKeys[r.form], FormKeys[form]);
    int word = static_cast<int>(std::strcspn(text, " \t"));
    return Fault(m, r.line, "expected '%s', found '%.*s'", FormKeys[r.form],
                 word < MaxWordShown ? word : MaxWordShown, text);
}

// The numbers of the form after its key; the blank after the key may be empty, and
// whatever follows the last number is ignored.
int ParseNumbers(Reader& r, int form, const char* text, int32_t* ints, float* reals)
{
    const char* p = text + std::strlen(FormKeys[form]);
    for (int k = 0; k < FormNumbers[form]; k++) {
        int isReal = form == FormStart && k < 2;
        int got = isReal ? ParseReal(&p, &reals[k]) : ParseInt(&p, &ints[k]);
        if (got < 0)
            return Fault(r.map, r.line,
                         isReal ? "number %d is beyond single precision"
                                : "number %d does not fit 32 bits",
                         k + 1);
        if (got == 0)
            return Fault(r.map, r.line, "needs %d numbers after '%s', found %d", FormNumbers[form],
                         FormKeys[form], k);
    }
    return 1;
}

int InIndexRange(int32_t value, int32_t count)
{
    return value >= 0 && value < count;
}

template <typename Entry> int MakeEntries(Reader& r, Entry** entries, int kind)
{
    *entries = new (std::nothrow) Entry[Count(r.map, kind)]();
    if (!*entries)
        return Fault(r.map, r.line, "no memory for %d %s entries",
                     static_cast<int>(Count(r.map, kind)), EntryNames[kind]);
    r.form = FormVertex + kind;
    r.entries = 0;
    return 1;
}

int ReadCount(Reader& r, int kind, int32_t count)
{
    const char* key = FormKeys[kind];
    if (count < 1)
        return Fault(r.map, r.line, "%s is %d: there is no array of fewer than 1 entry", key,
                     static_cast<int>(count));
    if (count > MaxMapCount)
        return Fault(r.map, r.line, "%s is %d: indices are 16 bits, at most %d entries", key,
                     static_cast<int>(count), static_cast<int>(MaxMapCount));
    if (static_cast<uint64_t>(count) * MinEntryLineBytes[kind] > r.size)
        return Fault(r.map, r.line, "%s is %d: a text of %zu bytes cannot hold that many %s lines",
                     key, static_cast<int>(count), r.size, EntryNames[kind]);
    Count(r.map, kind) = count;
    r.form = kind + 1;
    return 1;
}

int ReadStart(Reader& r, const float* reals, int32_t yaw)
{
    MapTextRecord* m = r.map;
    float scaled[2];
    for (int k = 0; k < 2; k++) {
        double v = static_cast<double>(reals[k]) * m->scaleFactor;
        if (!(std::fabs(v) <= FLT_MAX))
            return Fault(m, r.line,
                         "start (%g, %g) times the scale factor %d is beyond single precision",
                         static_cast<double>(reals[0]), static_cast<double>(reals[1]),
                         static_cast<int>(m->scaleFactor));
        scaled[k] = static_cast<float>(v);
    }
    m->startX = scaled[0];
    m->startY = scaled[1];
    m->startYaw = yaw;
    m->startLine = r.line;
    return MakeEntries(r, &m->vertices, VertexKind);
}

int ReadVertex(Reader& r, const int32_t* n)
{
    MapTextRecord* m = r.map;
    long long x = static_cast<long long>(n[1]) * m->scaleFactor;
    long long y = static_cast<long long>(n[2]) * m->scaleFactor;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return Fault(m, r.line, "vertex %d (%d, %d) times the scale factor %d does not fit 32 bits",
                     static_cast<int>(r.entries), static_cast<int>(n[1]), static_cast<int>(n[2]),
                     static_cast<int>(m->scaleFactor));
    m->vertices[r.entries] =
        MapVertexEntry{r.line, static_cast<int32_t>(x), static_cast<int32_t>(y)};
    if (++r.entries < m->vertexCount)
        return 1;
    return MakeEntries(r, &m->lineDefs, LineDefKind);
}

int ReadLineDef(Reader& r, const int32_t* n)
{
    MapTextRecord* m = r.map;
    int i = static_cast<int>(r.entries);
    if (!InIndexRange(n[1], m->vertexCount))
        return Fault(m, r.line, "linedef %d starts at vertex %d, outside 0..%d", i,
                     static_cast<int>(n[1]), static_cast<int>(m->vertexCount - 1));
    if (!InIndexRange(n[2], m->vertexCount))
        return Fault(m, r.line, "linedef %d ends at vertex %d, outside 0..%d", i,
                     static_cast<int>(n[2]), static_cast<int>(m->vertexCount - 1));
    if (n[3] != -1 && !InIndexRange(n[3], m->lineDefCount))
        return Fault(m, r.line, "linedef %d has partner %d, neither -1 nor in 0..%d", i,
                     static_cast<int>(n[3]), static_cast<int>(m->lineDefCount - 1));
    if (!InIndexRange(n[4], m->textureCount))
        return Fault(m, r.line, "linedef %d uses texture slot %d, outside 0..%d", i,
                     static_cast<int>(n[4]), static_cast<int>(m->textureCount - 1));
    m->lineDefs[r.entries] = MapLineDefEntry{r.line, n[1], n[2], n[3], n[4], -1};
    if (++r.entries < m->lineDefCount)
        return 1;
    return MakeEntries(r, &m->sectors, SectorKind);
}

// Each linedef belongs to the last sector whose run holds it. One that no run holds has no
// sector to be drawn from, and refuses the map at its own line.
int AssignSectors(Reader& r)
{
    MapTextRecord* m = r.map;
    for (int32_t s = 0; s < m->sectorCount; s++)
        for (int32_t l = m->sectors[s].firstLine; l <= m->sectors[s].lastLine; l++)
            m->lineDefs[l].sector = s;
    for (int32_t l = 0; l < m->lineDefCount; l++)
        if (m->lineDefs[l].sector < 0)
            return Fault(m, m->lineDefs[l].line, "linedef %d lies in no sector's run",
                         static_cast<int>(l));
    return 1;
}

// Each run closes on itself: every linedef ends where the next one starts, the last where
// the first starts. The floor and ceiling polygons are built from the run, and an open run
// can repeat one edge any number of times, each copy a portal of its own.
int CheckLoops(Reader& r)
{
    MapTextRecord* m = r.map;
    for (int32_t s = 0; s < m->sectorCount; s++) {
        const MapSectorEntry& e = m->sectors[s];
        for (int32_t l = e.firstLine; l <= e.lastLine; l++) {
            int32_t next = l == e.lastLine ? e.firstLine : l + 1;
            const MapLineDefEntry& a = m->lineDefs[l];
            const MapLineDefEntry& b = m->lineDefs[next];
            if (a.endVertex != b.startVertex)
                return Fault(m, a.line,
                             "linedef %d ends at vertex %d but linedef %d, next in sector %d, "
                             "starts at vertex %d: the loop is open",
                             static_cast<int>(l), static_cast<int>(a.endVertex),
                             static_cast<int>(next), static_cast<int>(s),
                             static_cast<int>(b.startVertex));
        }
    }
    return 1;
}

// A portal and its partner are the two faces of one edge: the partner lies in another
// sector, names this linedef back, and runs between the same two points the other way.
// The traversal steps from sector to sector through these pairs and nothing else.
int CheckPartners(Reader& r)
{
    MapTextRecord* m = r.map;
    for (int32_t i = 0; i < m->lineDefCount; i++) {
        const MapLineDefEntry& l = m->lineDefs[i];
        if (l.partner == -1)
            continue;
        const MapLineDefEntry& p = m->lineDefs[l.partner];
        if (p.sector == l.sector)
            return Fault(m, l.line, "linedef %d and its partner %d both lie in sector %d",
                         static_cast<int>(i), static_cast<int>(l.partner),
                         static_cast<int>(l.sector));
        if (p.partner != i)
            return Fault(m, l.line, "linedef %d names partner %d, whose partner is %d, not %d",
                         static_cast<int>(i), static_cast<int>(l.partner),
                         static_cast<int>(p.partner), static_cast<int>(i));
        const MapVertexEntry& ls = m->vertices[l.startVertex];
        const MapVertexEntry& le = m->vertices[l.endVertex];
        const MapVertexEntry& ps = m->vertices[p.startVertex];
        const MapVertexEntry& pe = m->vertices[p.endVertex];
        if (ps.x != le.x || ps.y != le.y || pe.x != ls.x || pe.y != ls.y)
            return Fault(m, l.line,
                         "linedef %d runs (%d, %d) to (%d, %d) but its partner %d runs (%d, %d) "
                         "to (%d, %d), not the same edge in reverse",
                         static_cast<int>(i), static_cast<int>(ls.x), static_cast<int>(ls.y),
                         static_cast<int>(le.x), static_cast<int>(le.y),
                         static_cast<int>(l.partner), static_cast<int>(ps.x),
                         static_cast<int>(ps.y), static_cast<int>(pe.x), static_cast<int>(pe.y));
    }
    return 1;
}

int ReadSector(Reader& r, const int32_t* n)
{
    MapTextRecord* m = r.map;
    int i = static_cast<int>(r.entries);
    if (!InIndexRange(n[1], m->lineDefCount) || !InIndexRange(n[2], m->lineDefCount))
        return Fault(m, r.line, "sector %d runs over linedefs %d..%d, outside 0..%d", i,
                     static_cast<int>(n[1]), static_cast<int>(n[2]),
                     static_cast<int>(m->lineDefCount - 1));
    if (n[1] > n[2])
        return Fault(m, r.line, "sector %d has an empty run %d..%d", i, static_cast<int>(n[1]),
                     static_cast<int>(n[2]));
    // Its floor polygon, one point per linedef plus one, must fit CameraPoints.
    if (n[2] - n[1] + 1 > MaxSectorLines)
        return Fault(m, r.line, "sector %d has %d linedefs; a sector holds at most %d", i,
                     static_cast<int>(n[2] - n[1] + 1), MaxSectorLines);
    if (!InIndexRange(n[5], m->textureCount))
        return Fault(m, r.line, "sector %d has floor texture slot %d, outside 0..%d", i,
                     static_cast<int>(n[5]), static_cast<int>(m->textureCount - 1));
    if (!InIndexRange(n[6], m->textureCount))
        return Fault(m, r.line, "sector %d has ceiling texture slot %d, outside 0..%d", i,
                     static_cast<int>(n[6]), static_cast<int>(m->textureCount - 1));
    m->sectors[r.entries] = MapSectorEntry{r.line, n[1], n[2], n[3], n[4], n[5], n[6]};
    if (++r.entries < m->sectorCount)
        return 1;
    if (!AssignSectors(r) || !CheckLoops(r) || !CheckPartners(r))
        return 0;
    return MakeEntries(r, &m->textures, TextureKind);
}

int ReadTexture(Reader& r, const int32_t* n)
{
    MapTextRecord* m = r.map;
    m->textures[r.entries] = MapTextureEntry{r.line, n[1]};
    if (++r.entries == m->textureCount)
        r.form = FormComplete;
    return 1;
}

// One non-empty, non-comment line, in the form expected next.
int ReadLine(Reader& r, const char* text)
{
    int form = FormOfLine(text);
    if (form != r.form)
        return WrongForm(r, form, text);
    int32_t n[7] = {};
    float reals[2] = {};
    if (!ParseNumbers(r, form, text, n, reals))
        return 0;
    switch (form) {
    case FormVertexCount:
    case FormLineDefCount:
    case FormSectorCount:
    case FormTextureCount:
        return ReadCount(r, form, n[0]);
    case FormScale:
        r.map->scaleFactor = n[0];
        r.map->scaleLine = r.line;
        r.form = FormStart;
        return 1;
    case FormStart:
        return ReadStart(r, reals, n[2]);
    case FormVertex:
        return ReadVertex(r, n);
    case FormLineDef:
        return ReadLineDef(r, n);
    case FormSector:
        return ReadSector(r, n);
    case FormTexture:
        return ReadTexture(r, n);
    default:
        return 0;
    }
}

int FaultAtEnd(Reader& r)
{
    int32_t at = r.line > 0 ? r.line : 1;
    if (r.form >= FormVertex) {
        int kind = r.form - FormVertex;
        return Fault(r.map, at, "the file ends after %d of %d %s lines",
                     static_cast<int>(r.entries), static_cast<int>(Count(r.map, kind)),
                     EntryNames[kind]);
    }
    return Fault(r.map, at, "the file ends before '%s'", FormKeys[r.form]);
}

} // namespace

int ReadMapText(const char* text, size_t size, MapTextRecord* map)
{
    FreeMapText(map);
    map->scaleFactor = 1;
    Reader r = {text, size, 0, 0, map, FormVertexCount, 0};
    char line[MapLineChars + 1];
    while (r.form != FormComplete) {
        LineResult got = NextLine(r, line);
        int ok = got == LineRead;
        if (got == LineEnd)
            FaultAtEnd(r);
        else if (ok && line[0] != '\0' && !(line[0] == '/' && line[1] == '/'))
            ok = ReadLine(r, line);
        if (!ok) {
            DropEntries(map);
            return 0;
        }
    }
    return 1;
}

void FreeMapText(MapTextRecord* map)
{
    DropEntries(map);
    *map = MapTextRecord{};
}
