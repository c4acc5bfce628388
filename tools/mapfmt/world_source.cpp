// Reads the world source: "#" comments, "\" line continuation, and the scale, start,
// vertex and room lines. Only syntax and ranges are checked here; geometry is the
// compiler's.
#include "world_source.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace
{

constexpr int64_t CoordinateLimit = 32767; // source coordinates, and again after scaling

// State shared by the parse functions during one ParseWorldSource call. The errors vector belongs
// to the caller and is only appended to here.
struct Parser {
    std::string sourceName;
    std::vector<std::string>* errors;
    // Filled as vertex lines are read, so a room can only use names defined above it.
    std::map<std::string, MapPoint> vertices;
    std::map<std::string, int> roomLines;
    // Set by Error and not cleared again; the final result rests on this, not on what ParseRoom
    // returns.
    int failed = 0;

    void Error(int line, const std::string& message)
    {
        errors->push_back(sourceName + ":" + std::to_string(line) + ": " + message);
        failed = 1;
    }
};

// Accepts a token only if all of it is a decimal integer within 32 bits; on failure *value is left
// untouched.
int ParseInteger(const std::string& token, int64_t* value)
{
    // Without this test an empty token, such as the value in "floor=", would pass as 0, because
    // strtoll would stop at once on the terminator.
    if (token.empty())
        return 0;
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not reset it on success, so a stale
    // ERANGE would reject a good number.
    errno = 0;
    long long v = std::strtoll(token.c_str(), &end, 10);
    // "12x" leaves end at 'x' and a lone "-" leaves it at the start, so both are refused here.
    if (*end != '\0' || errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
        return 0;
    *value = v;
    return 1;
}

int ParseReal(const std::string& token, double* value)
{
    if (token.empty())
        return 0;
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    // strtod also accepts "inf" and "nan" and turns an overflow into infinity; the finite test
    // keeps all of these out.
    if (*end != '\0' || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}

// Neither ',' nor '/' is allowed in a name, which lets ParseCorner tell "x,y" and "/texture" apart
// from a vertex name.
int ValidName(const std::string& name)
{
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return 0;
    return !name.empty();
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The range is symmetric, so -32768 is refused although it would fit in 16 bits.
int CheckCoordinate(Parser* p, int line, int64_t v)
{
    if (v < -CoordinateLimit || v > CoordinateLimit) {
        p->Error(line, "coordinate " + std::to_string(v) + " is outside -32767..32767");
        return 0;
    }
    return 1;
}

// A corner is a vertex name or "x,y", optionally followed by "/texture" for the wall that
// leaves it towards the next corner as written.
int ParseCorner(Parser* p, int line, const std::string& room, const std::string& word,
                WorldCorner* corner)
{
    std::string where = word;
    // -1 marks a corner without its own texture; it can't clash with a given one, since negative
    // numbers are refused below.
    corner->wallTexture = -1;
    // The texture is cut off before the comma is looked for. "10,20/3" gives texture 3 and leaves
    // "10,20", which then splits into x 10 and y 20.
    size_t slash = where.find('/');
    if (slash != std::string::npos) {
        int64_t texture;
        if (!ParseInteger(where.substr(slash + 1), &texture) || texture < 0) {
            p->Error(line,
                     "room '" + room + "': corner '" + word + "' has a bad wall texture number");
            return 0;
        }
        corner->wallTexture = texture;
        where = where.substr(0, slash);
    }
    size_t comma = where.find(',');
    if (comma != std::string::npos) {
        int64_t x, y;
        if (!ParseInteger(where.substr(0, comma), &x) ||
            !ParseInteger(where.substr(comma + 1), &y)) {
            p->Error(line, "room '" + room + "': corner '" + word + "' is not x,y with integers");
            return 0;
        }
        if (!CheckCoordinate(p, line, x) || !CheckCoordinate(p, line, y))
            return 0;
        corner->point = MapPoint{x, y};
        return 1;
    }
    auto found = p->vertices.find(where);
    if (found == p->vertices.end()) {
        p->Error(line, "room '" + room + "': no vertex named '" + where + "'");
        return 0;
    }
    corner->point = found->second;
    return 1;
}

// Reads "room name key=value ... : corner ...". It carries on after a bad field or corner so that
// one run reports as many mistakes as possible, but adds the room to the world only if everything
// was good.
int ParseRoom(Parser* p, int line, const std::vector<std::string>& words, WorldSource* world)
{
    if (words.size() < 2 || !ValidName(words[1])) {
        p->Error(line, "a room needs a name of letters, digits, '_', '-' or '.'");
        return 0;
    }
    WorldRoom room;
    room.name = words[1];
    room.line = line;
    if (p->roomLines.count(room.name)) {
        p->Error(line, "room '" + room.name + "' is already defined on line " +
                           std::to_string(p->roomLines[room.name]));
        return 0;
    }
    // Recorded before the rest is checked, so a second room of the same name is reported even when
    // the first one turns out bad.
    p->roomLines[room.name] = line;
    // Same order as keys and seen; the range checks below rely on heights being at 0 and 1 and
    // textures at 2 to 4.
    int64_t* fields[5] = {&room.floorHeight, &room.ceilingHeight, &room.floorTexture,
                          &room.ceilingTexture, &room.wallTexture};
    const char* keys[5] = {"floor", "ceil", "floortex", "ceiltex", "walltex"};
    int seen[5] = {0, 0, 0, 0, 0};
    size_t i = 2;
    int ok = 1;
    // The ':' must stand as a word of its own. In "walltex=3:" it would become part of the value
    // and fail as an integer.
    for (; i < words.size() && words[i] != ":"; ++i) {
        size_t eq = words[i].find('=');
        int k = 0;
        // The whole text before '=' must equal the key: "floortex=3" has eq 8 and so passes over
        // "floor" to match index 2. A word without '=' runs through to k == 5.
        while (k < 5 && (eq == std::string::npos || words[i].compare(0, eq, keys[k]) != 0 ||
                         std::string(keys[k]).size() != eq))
            ++k;
        if (k == 5) {
            p->Error(line, "room '" + room.name + "': '" + words[i] +
                               "' is not one of floor=, ceil=, floortex=, ceiltex=, walltex=");
            ok = 0;
            continue;
        }
        if (!ParseInteger(words[i].substr(eq + 1), fields[k])) {
            p->Error(line, "room '" + room.name + "': " + keys[k] + " needs an integer");
            ok = 0;
            continue;
        }
        seen[k] = 1;
    }
    // Reports the first missing field only, and none after an earlier error, since a field with a
    // bad value is also unseen and would be reported twice.
    for (int k = 0; k < 5; ++k)
        if (!seen[k] && ok) {
            p->Error(line, "room '" + room.name + "' lacks " + keys[k] + "=");
            ok = 0;
        }
    // Tested only while ok, when all five fields are known to have been filled in.
    if (ok && (room.floorHeight < INT16_MIN || room.floorHeight > INT16_MAX ||
               room.ceilingHeight < INT16_MIN || room.ceilingHeight > INT16_MAX)) {
        p->Error(line, "room '" + room.name + "': heights are 16 bits, -32768..32767");
        ok = 0;
    }
    for (int k = 2; k < 5 && ok; ++k)
        if (*fields[k] < 0) {
            p->Error(line, "room '" + room.name + "': texture numbers are 0 or more");
            ok = 0;
        }
    if (i == words.size()) {
        p->Error(line, "room '" + room.name + "': the corners follow a ':' on the room line");
        return 0;
    }
    for (++i; i < words.size(); ++i) {
        WorldCorner corner;
        if (ParseCorner(p, line, room.name, words[i], &corner))
            room.corners.push_back(corner);
        else
            ok = 0;
    }
    if (ok)
        world->rooms.push_back(room);
    return ok;
}

} // namespace

// Clears *world, then handles one logical line at a time, going on after errors. Returns 1 only if
// no error was added; after a 0, *world may be partly filled.
int ParseWorldSource(const std::string& text, const std::string& sourceName, WorldSource* world,
                     std::vector<std::string>* errors)
{
    *world = WorldSource();
    Parser p;
    p.sourceName = sourceName;
    p.errors = errors;
    int scaleLine = 0;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        // One logical line: physical lines joined while they end in a backslash.
        int firstLine = lineNumber + 1;
        std::string logical;
        int more = 1;
        while (more && pos < text.size()) {
            ++lineNumber;
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            // May end up one past the size of the text on the last line; both loops test pos
            // before using it.
            pos = end + 1;
            size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.erase(hash);
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
                line.pop_back();
            more = !line.empty() && line.back() == '\\';
            if (more)
                line.pop_back();
            // The added space keeps the last word of one physical line from merging with the first
            // of the next.
            logical += line + " ";
        }
        std::vector<std::string> words = SplitWords(logical);
        if (words.empty())
            continue;
        const std::string& key = words[0];
        if (key == "scale") {
            int64_t factor;
            if (scaleLine != 0)
                p.Error(firstLine, "a second scale line (the first is on line " +
                                       std::to_string(scaleLine) + ")");
            else if (words.size() != 2 || !ParseInteger(words[1], &factor) || factor < 1 ||
                     factor > 1024)
                p.Error(firstLine, "scale takes one integer factor from 1 to 1024");
            else
                world->scaleFactor = factor;
            // Set even when the factor was bad, so any later scale line counts as a second one.
            // startLine, in contrast, is set only by a good start line.
            scaleLine = firstLine;
        } else if (key == "start") {
            double x, y;
            int64_t yaw;
            if (world->startLine != 0)
                p.Error(firstLine, "a second start line (the first is on line " +
                                       std::to_string(world->startLine) + ")");
            else if (words.size() != 4 || !ParseReal(words[1], &x) || !ParseReal(words[2], &y) ||
                     !ParseInteger(words[3], &yaw))
                p.Error(firstLine, "start takes x, y and a yaw in whole degrees");
            else if (yaw < 0 || yaw > 359)
                p.Error(firstLine, "the start yaw " + std::to_string(yaw) + " is outside 0..359");
            else {
                world->startX = x;
                world->startY = y;
                world->startYaw = yaw;
                world->startLine = firstLine;
            }
        } else if (key == "vertex") {
            int64_t x, y;
            if (words.size() != 4 || !ValidName(words[1]) || !ParseInteger(words[2], &x) ||
                !ParseInteger(words[3], &y))
                p.Error(firstLine,
                        "vertex takes a name (letters, digits, '_', '-', '.') and integer x, y");
            else if (p.vertices.count(words[1]))
                p.Error(firstLine, "vertex '" + words[1] + "' is already defined");
            else if (CheckCoordinate(&p, firstLine, x) && CheckCoordinate(&p, firstLine, y))
                p.vertices[words[1]] = MapPoint{x, y};
        } else if (key == "room") {
            ParseRoom(&p, firstLine, words, world);
        } else {
            p.Error(firstLine, "unknown line '" + key + "': expected scale, start, vertex or room");
        }
    }
    // Checked only when nothing has failed, as a rejected start or room line would otherwise also
    // be reported as absent. The error names the last line read, or 1 for an empty text.
    if (!p.failed && world->startLine == 0)
        p.Error(lineNumber > 0 ? lineNumber : 1, "no start line");
    if (!p.failed && world->rooms.empty())
        p.Error(lineNumber > 0 ? lineNumber : 1, "no rooms");
    return !p.failed;
}
