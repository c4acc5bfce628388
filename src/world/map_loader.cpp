// Reads the text map file (ten keyed line forms in a fixed order) into WorldMap, loads every
// texture through ReadPcx into a 129-row block, and derives each linedef's sector and the
// sector seen through it. Anything that would break an index invariant refuses the map.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/palette.h"
#include "resources/pcx.h"
#include "span/span.h"
#include "world/map.h"
#include "world/view.h"

WorldMapRecord WorldMap;

namespace
{

constexpr int MaxLineChars = 254;   // characters before the line end
constexpr int32_t MaxCount = 32767; // indices are stored in int16

// The shortest line that can hold one entry: its key and one digit per number (a blank
// may be empty and a sign separates numbers). A count needing more bytes than the file
// has is refused before anything is allocated.
constexpr long MinVertexLine = 6 + 3;
constexpr long MinLineDefLine = 7 + 5;
constexpr long MinSectorLine = 6 + 7;
constexpr long MinTextureLine = 7 + 2;

enum LineResult { LineRead, LineEndOfFile, LineBad };

// One line of at most MaxLineChars characters, leading spaces and tabs removed, line end
// (LF, or CR LF) removed. A final line without LF counts as a line. A longer line, or one
// holding a NUL byte (no text map has one), is bad; its tail is never read as a line.
LineResult ReadMapLine(FILE* file, char* line)
{
    int length = 0;
    int sawAny = 0;
    int c;
    // Room for MaxLineChars characters plus a CR that turns out to belong to the line end.
    while ((c = std::getc(file)) != EOF) {
        sawAny = 1;
        if (c == '\n')
            break;
        if (c == '\0' || length == MaxLineChars + 1)
            return LineBad;
        line[length++] = static_cast<char>(c);
    }
    if (!sawAny)
        return LineEndOfFile;
    if (length > 0 && line[length - 1] == '\r')
        length--;
    if (length > MaxLineChars)
        return LineBad;
    line[length] = '\0';
    int start = 0;
    while (line[start] == ' ' || line[start] == '\t')
        start++;
    if (start > 0)
        std::memmove(line, line + start, static_cast<size_t>(length - start + 1));
    return LineRead;
}

int IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An integer: white space, optional sign, decimal digits; must fit int32.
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
        return 0;
    *value = static_cast<int32_t>(v);
    *cursor = end;
    return 1;
}

// A real in plain decimal form (sign, digits, fraction, exponent), read straight to single
// precision. Hexadecimal, infinity and NaN spellings are not numbers of the map format:
// only the decimal prefix is handed to strtof.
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
    char number[MaxLineChars + 1];
    size_t n = static_cast<size_t>(q - p);
    std::memcpy(number, p, n);
    number[n] = '\0';
    errno = 0;
    float v = std::strtof(number, nullptr);
    if (errno == ERANGE)
        return 0;
    *value = v;
    *cursor = q;
    return 1;
}

// The key, matched exactly; the blank after it may be empty, as may the blanks between
// numbers. Returns the text after the key, or null.
const char* MatchKey(const char* line, const char* key)
{
    size_t n = std::strlen(key);
    return std::strncmp(line, key, n) == 0 ? line + n : nullptr;
}

// "key %d %d ..." with count integers; whatever follows the last number is ignored.
int ParseInts(const char* line, const char* key, int count, int32_t* values)
{
    const char* p = MatchKey(line, key);
    if (!p)
        return 0;
    for (int i = 0; i < count; i++)
        if (!ParseInt(&p, &values[i]))
            return 0;
    return 1;
}

int InIndexRange(int32_t value, int32_t count)
{
    return value >= 0 && value < count;
}

// A count that can be held in int16 indices and that the file is long enough to list.
int CountFits(int32_t count, long minLineBytes, long fileBytes)
{
    return count >= 1 && count <= MaxCount &&
           static_cast<long long>(count) * minLineBytes <= fileBytes;
}

// A scaled vertex coordinate must stay an int32.
int ScaleCoordinate(int32_t value, int32_t factor, int32_t* out)
{
    long long v = static_cast<long long>(value) * factor;
    if (v < INT32_MIN || v > INT32_MAX)
        return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

// The scaled start position must be a finite float.
int ScalePosition(float value, int32_t factor, float* out)
{
    double v = static_cast<double>(value) * factor;
    if (!(std::fabs(v) <= FLT_MAX))
        return 0;
    *out = static_cast<float>(v);
    return 1;
}

// Reads "<number>.pcx" into a texture block: the file's 128 top rows of 256 bytes plus a
// copy of row 0, so a filtered read one row below the last stays inside the block.
int LoadTexture(int32_t fileNumber, TextureSlot* slot)
{
    char name[32];
    std::snprintf(name, sizeof name, "%d.pcx", static_cast<int>(fileNumber));
    int32_t width = 0, height = 0;
    uint8_t* pixels = ReadPcx(name, &width, &height, Palette);
    if (!pixels)
        return 0;
    if (width != TextureRowBytes || height < TextureRows) {
        FreePixels(pixels);
        return 0;
    }
    uint8_t* block = new (std::nothrow) uint8_t[TextureBlockBytes];
    if (!block) {
        FreePixels(pixels);
        return 0;
    }
    std::memcpy(block, pixels, static_cast<size_t>(TextureRowBytes) * TextureRows);
    std::memcpy(block + TextureRowBytes * TextureRows, pixels, TextureRowBytes);
    FreePixels(pixels);
    slot->width = width;
    slot->height = height;
    slot->image = block;
    return 1;
}

enum Section {
    ExpectVertexCount,
    ExpectLineDefCount,
    ExpectSectorCount,
    ExpectTextureCount,
    ExpectScale,
    ExpectPlayer,
    ExpectVertex,
    ExpectLineDef,
    ExpectSector,
    ExpectTexture,
    Complete
};

struct LoadState {
    Section section;
    int32_t entry;  // running index within the current section
    int32_t factor; // scale factor of coordinates and the start position
    long fileBytes; // size of the map file, bounding the counts
};

// One non-empty, non-comment line in the form expected next; 0 fails the load.
int ParseMapLine(LoadState& s, const char* line)
{
    WorldMapRecord& m = WorldMap;
    int32_t v[7];
    switch (s.section) {
    case ExpectVertexCount:
        if (!ParseInts(line, "max_vertices", 1, v))
            return 0;
        m.vertexCount = v[0];
        s.section = ExpectLineDefCount;
        return 1;
    case ExpectLineDefCount:
        if (!ParseInts(line, "max_linedefs", 1, v))
            return 0;
        m.lineDefCount = v[0];
        s.section = ExpectSectorCount;
        return 1;
    case ExpectSectorCount:
        if (!ParseInts(line, "max_sectors", 1, v))
            return 0;
        m.sectorCount = v[0];
        s.section = ExpectTextureCount;
        return 1;
    case ExpectTextureCount:
        if (!ParseInts(line, "max_textures", 1, v))
            return 0;
        m.textureCount = v[0];
        s.section = ExpectScale;
        return 1;
    case ExpectScale:
        if (!ParseInts(line, "scale_factor", 1, v))
            return 0;
        s.factor = v[0];
        s.section = ExpectPlayer;
        return 1;
    case ExpectPlayer: {
        const char* p = MatchKey(line, "player_pos");
        float x, y;
        int32_t yaw;
        if (!p || !ParseReal(&p, &x) || !ParseReal(&p, &y) || !ParseInt(&p, &yaw))
            return 0;
        float sx, sy;
        if (!ScalePosition(x, s.factor, &sx) || !ScalePosition(y, s.factor, &sy))
            return 0;
        ViewState.x = sx;
        ViewState.y = sy;
        // The tables hold 0..359 only: a start yaw outside is taken modulo 360.
        ViewState.yaw = (yaw % 360 + 360) % 360;
        if (!CountFits(m.vertexCount, MinVertexLine, s.fileBytes))
            return 0;
        m.vertices = new (std::nothrow) Vertex[m.vertexCount]();
        if (!m.vertices)
            return 0;
        s.section = ExpectVertex;
        s.entry = 0;
        return 1;
    }
    case ExpectVertex: {
        if (!ParseInts(line, "vertex", 3, v))
            return 0;
        Vertex& vx = m.vertices[s.entry];
        if (!ScaleCoordinate(v[1], s.factor, &vx.x) || !ScaleCoordinate(v[2], s.factor, &vx.y))
            return 0;
        if (++s.entry < m.vertexCount)
            return 1;
        if (!CountFits(m.lineDefCount, MinLineDefLine, s.fileBytes))
            return 0;
        m.lineDefs = new (std::nothrow) LineDef[m.lineDefCount]();
        if (!m.lineDefs)
            return 0;
        s.section = ExpectLineDef;
        s.entry = 0;
        return 1;
    }
    case ExpectLineDef: {
        if (!ParseInts(line, "linedef", 5, v))
            return 0;
        if (!InIndexRange(v[1], m.vertexCount) || !InIndexRange(v[2], m.vertexCount) || v[3] < -1 ||
            v[3] >= m.lineDefCount || !InIndexRange(v[4], m.textureCount))
            return 0;
        LineDef& l = m.lineDefs[s.entry];
        l.startVertex = static_cast<int16_t>(v[1]);
        l.endVertex = static_cast<int16_t>(v[2]);
        l.partner = static_cast<int16_t>(v[3]);
        l.texture = static_cast<int16_t>(v[4]);
        l.flags = l.partner != -1 ? LinePortalFlag : 0;
        l.sector = -1; // until a sector's run claims it
        l.partnerSector = -1;
        const Vertex& a = m.vertices[l.startVertex];
        const Vertex& b = m.vertices[l.endVertex];
        // Differences in 64 bits: two int32 coordinates can lie more than 2^31 apart.
        float dx = static_cast<float>(static_cast<long long>(b.x) - a.x);
        float dy = static_cast<float>(static_cast<long long>(b.y) - a.y);
        l.length = static_cast<float>(
            std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
        if (++s.entry < m.lineDefCount)
            return 1;
        if (!CountFits(m.sectorCount, MinSectorLine, s.fileBytes))
            return 0;
        m.sectors = new (std::nothrow) Sector[m.sectorCount]();
        if (!m.sectors)
            return 0;
        s.section = ExpectSector;
        s.entry = 0;
        return 1;
    }
    case ExpectSector: {
        if (!ParseInts(line, "sector", 7, v))
            return 0;
        // The run must lie inside the linedefs, and its floor polygon (one point per
        // linedef plus one) must fit CameraPoints.
        if (!InIndexRange(v[1], m.lineDefCount) || !InIndexRange(v[2], m.lineDefCount) ||
            v[1] > v[2] || v[2] - v[1] + 1 > MaxSectorLines ||
            !InIndexRange(v[5], m.textureCount) || !InIndexRange(v[6], m.textureCount))
            return 0;
        Sector& sec = m.sectors[s.entry];
        sec.firstLine = static_cast<int16_t>(v[1]);
        sec.lastLine = static_cast<int16_t>(v[2]);
        sec.floorHeight = static_cast<int16_t>(v[3]);
        sec.ceilingHeight = static_cast<int16_t>(v[4]);
        sec.floorTexture = static_cast<int16_t>(v[5]);
        sec.ceilingTexture = static_cast<int16_t>(v[6]);
        if (++s.entry < m.sectorCount)
            return 1;
        if (!CountFits(m.textureCount, MinTextureLine, s.fileBytes))
            return 0;
        m.textures = new (std::nothrow) TextureSlot[m.textureCount]();
        if (!m.textures)
            return 0;
        s.section = ExpectTexture;
        s.entry = 0;
        return 1;
    }
    case ExpectTexture:
        if (!ParseInts(line, "texture", 2, v))
            return 0;
        if (!LoadTexture(v[1], &m.textures[s.entry]))
            return 0;
        if (++s.entry == m.textureCount)
            s.section = Complete;
        return 1;
    case Complete:
        break;
    }
    return 0;
}

// Each linedef belongs to the last sector whose run holds it; a portal sees its partner's
// sector. A linedef that no run holds has no sector to draw it from and refuses the map.
int DeriveSectors()
{
    WorldMapRecord& m = WorldMap;
    for (int32_t l = 0; l < m.lineDefCount; l++)
        for (int32_t s = 0; s < m.sectorCount; s++)
            if (m.sectors[s].firstLine <= l && l <= m.sectors[s].lastLine)
                m.lineDefs[l].sector = static_cast<int16_t>(s);
    for (int32_t l = 0; l < m.lineDefCount; l++)
        if (m.lineDefs[l].sector < 0)
            return 0;
    for (int32_t l = 0; l < m.lineDefCount; l++) {
        LineDef& line = m.lineDefs[l];
        line.partnerSector = IsPortal(line) ? m.lineDefs[line.partner].sector : int16_t(-1);
    }
    return 1;
}

int ReadMap(FILE* file, long fileBytes)
{
    LoadState s = {ExpectVertexCount, 0, 1, fileBytes};
    char line[MaxLineChars + 2];
    while (s.section != Complete) {
        LineResult r = ReadMapLine(file, line);
        if (r != LineRead)
            return 0; // a bad line, or the end before the last texture
        if (line[0] == '\0' || (line[0] == '/' && line[1] == '/'))
            continue;
        if (!ParseMapLine(s, line))
            return 0;
    }
    return DeriveSectors();
}

} // namespace

int LoadMap(const char* path)
{
    FreeMap();
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    long fileBytes = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        fileBytes = std::ftell(file);
    int ok = fileBytes >= 0 && std::fseek(file, 0, SEEK_SET) == 0 && ReadMap(file, fileBytes);
    std::fclose(file);
    if (!ok)
        FreeMap();
    return ok;
}

void FreeMap()
{
    WorldMapRecord& m = WorldMap;
    delete[] m.vertices;
    delete[] m.lineDefs;
    delete[] m.sectors;
    if (m.textures) {
        for (int32_t i = 0; i < m.textureCount; i++)
            FreePixels(m.textures[i].image);
        delete[] m.textures;
    }
    m = WorldMapRecord{};
}
