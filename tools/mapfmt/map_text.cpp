// Reads the map file line by line under the engine loader's rules (254 characters, leading
// blanks dropped, "//" comments, keyed forms in a fixed order) but records a fault and
// carries on where the loader would stop, so one run reports every broken line.
#include "map_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The ten forms in the only order the loader accepts; entry forms repeat.
const char* const FormKeys[10] = {"max_vertices", "max_linedefs", "max_sectors", "max_textures",
                                  "scale_factor", "player_pos",   "vertex",      "linedef",
                                  "sector",       "texture"};
const int FormNumbers[10] = {1, 1, 1, 1, 1, 3, 3, 5, 7, 2};
const char* const CountKeys[4] = {"max_vertices", "max_linedefs", "max_sectors", "max_textures"};
const char* const EntryNames[4] = {"vertex", "linedef", "sector", "texture"};

constexpr int MaxLineChars = 254; // the loader's line buffer holds no more before the line end

void AddFault(std::vector<MapFault>* faults, int line, const std::string& message)
{
    faults->push_back(MapFault{line, message});
}

// Which form a line is written in: the longest key it begins with, or -1.
int FormOfLine(const char* text)
{
    int best = -1;
    size_t bestLength = 0;
    for (int f = 0; f < 10; ++f) {
        size_t n = std::strlen(FormKeys[f]);
        if (n > bestLength && std::strncmp(text, FormKeys[f], n) == 0) {
            best = f;
            bestLength = n;
        }
    }
    return best;
}

// %d: white space, an optional sign, decimal digits. 1 read, 0 no number, -1 a number that
// does not fit 32 bits.
int ReadInteger(const char** cursor, int64_t* value)
{
    const char* p = *cursor;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    int negative = 0;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    int64_t v = 0;
    int tooLarge = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (v < (int64_t(1) << 40))
            v = v * 10 + (*p - '0');
        else
            tooLarge = 1;
        ++p;
    }
    *cursor = p;
    *value = negative ? -v : v;
    if (tooLarge || *value > INT32_MAX || *value < INT32_MIN)
        return -1;
    return 1;
}

// %f: white space, then a real in plain decimal form (sign, digits, fraction, exponent),
// as the loader reads it: hexadecimal, infinity and NaN spellings are not numbers of the
// format, so only the decimal prefix counts. 1 read, 0 none, -1 beyond single precision.
int ReadReal(const char** cursor, double* value)
{
    const char* p = *cursor;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        ++q;
        ++digits;
    }
    if (*q == '.') {
        ++q;
        while (std::isdigit(static_cast<unsigned char>(*q))) {
            ++q;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e)))
                ++e;
            q = e;
        }
    }
    std::string number(p, static_cast<size_t>(q - p));
    double v = std::strtod(number.c_str(), nullptr);
    *cursor = q;
    *value = v;
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
        return -1;
    return 1;
}

// The numbers of one form after its key; 1 when all were read.
int ReadNumbers(const char* text, int form, int64_t* ints, double* reals, std::string* why)
{
    const char* p = text + std::strlen(FormKeys[form]);
    for (int k = 0; k < FormNumbers[form]; ++k) {
        int result;
        if (form == 5 && k < 2) {
            result = ReadReal(&p, &reals[k]);
            if (result < 0) {
                *why = "number " + std::to_string(k + 1) + " is not a finite real";
                return 0;
            }
        } else {
            result = ReadInteger(&p, &ints[k]);
            if (result < 0) {
                *why = "number " + std::to_string(k + 1) + " does not fit 32 bits";
                return 0;
            }
        }
        if (result == 0) {
            *why = "needs " + std::to_string(FormNumbers[form]) + " numbers after '" +
                   FormKeys[form] + "', found " + std::to_string(k);
            return 0;
        }
    }
    return 1;
}

struct ReadState {
    int form = 0;        // the form expected next, 10 once complete
    int64_t entries = 0; // entries read in the current entry section
};

// Entry sections announced empty are passed over at once: their count line already
// carries the fault.
void SkipFilledSections(const MapText& map, ReadState* state)
{
    while (state->form >= 6 && state->form < 10 && state->entries >= map.count[state->form - 6]) {
        ++state->form;
        state->entries = 0;
    }
}

void StoreLine(MapText* map, int form, int line, int ok, const int64_t* n, const double* r,
               std::vector<MapFault>* faults)
{
    switch (form) {
    case 0:
    case 1:
    case 2:
    case 3:
        map->countLine[form] = line;
        map->count[form] = n[0];
        if (n[0] < 1)
            AddFault(faults, line,
                     std::string(CountKeys[form]) + " is " + std::to_string(n[0]) +
                         ": the loader cannot make an array of fewer than 1 entry");
        else if (form < 3 && n[0] > 32767)
            AddFault(faults, line,
                     std::string(CountKeys[form]) + " is " + std::to_string(n[0]) +
                         ": indices are 16 bits, at most 32767 entries");
        break;
    case 4:
        map->scaleLine = line;
        map->scaleFactor = n[0];
        if (n[0] < 1)
            AddFault(faults, line,
                     "scale_factor " + std::to_string(n[0]) +
                         " is below 1: it would collapse or mirror the map");
        break;
    case 5:
        map->startLine = line;
        map->startX = r[0];
        map->startY = r[1];
        map->startYaw = n[2];
        break;
    case 6:
        map->vertices.push_back(MapVertexEntry{line, ok, n[1], n[2]});
        break;
    case 7:
        map->lineDefs.push_back(MapLineDefEntry{line, ok, n[1], n[2], n[3], n[4]});
        break;
    case 8:
        map->sectors.push_back(MapSectorEntry{line, ok, n[1], n[2], n[3], n[4], n[5], n[6]});
        break;
    case 9:
        map->textures.push_back(MapTextureEntry{line, ok, n[1]});
        break;
    default:
        break;
    }
}

} // namespace

void ParseMapText(const std::string& text, MapText* map, std::vector<MapFault>* faults)
{
    *map = MapText();
    ReadState state;
    size_t pos = 0;
    int line = 0;
    while (pos < text.size() && state.form < 10) {
        ++line;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();

        size_t skip = 0;
        while (skip < raw.size() && (raw[skip] == ' ' || raw[skip] == '\t'))
            ++skip;
        const char* body = raw.c_str() + skip;
        if (*body == '\0' || std::strncmp(body, "//", 2) == 0)
            continue;
        if (raw.size() > MaxLineChars)
            AddFault(faults, line,
                     "line of " + std::to_string(raw.size()) +
                         " characters: the loader reads at most 254");

        SkipFilledSections(*map, &state);
        int form = FormOfLine(body);
        if (form != state.form) {
            if (form >= 6 && form == state.form - 1) {
                AddFault(faults, line,
                         std::string("one ") + EntryNames[form - 6] + " line more than " +
                             CountKeys[form - 6] + " announces");
            } else if (form > state.form) {
                if (state.form >= 6)
                    AddFault(faults, line,
                             "'" + std::string(FormKeys[form]) + "' after " +
                                 std::to_string(state.entries) + " of " +
                                 std::to_string(map->count[state.form - 6]) + " " +
                                 EntryNames[state.form - 6] + " lines");
                else
                    AddFault(faults, line,
                             "expected '" + std::string(FormKeys[state.form]) + "', found '" +
                                 FormKeys[form] + "'");
                state.form = form;
                state.entries = 0;
            } else {
                std::string word(body, std::strcspn(body, " \t"));
                AddFault(faults, line,
                         "expected '" + std::string(FormKeys[state.form]) + "', found '" + word +
                             "'");
                continue;
            }
        }

        int64_t n[7] = {0, 0, 0, 0, 0, 0, 0};
        double r[2] = {0.0, 0.0};
        std::string why;
        int ok = ReadNumbers(body, form, n, r, &why);
        if (!ok)
            AddFault(faults, line, why);
        // A malformed entry still takes its place, so later entries keep their indices.
        if (ok || form >= 6)
            StoreLine(map, form, line, ok, n, r, faults);
        if (form >= 6 && form == state.form) {
            ++state.entries;
            SkipFilledSections(*map, &state);
        } else if (form == state.form) {
            ++state.form;
            state.entries = 0;
        }
    }
    // Count the lines after the last one read too, so a fault about the end names the
    // real last line.
    map->lineCount = line;
    if (pos < text.size()) {
        map->lineCount += static_cast<int>(std::count(text.begin() + pos, text.end(), '\n'));
        if (text.back() != '\n')
            ++map->lineCount;
    }
    SkipFilledSections(*map, &state);
    if (state.form < 10) {
        int at = map->lineCount > 0 ? map->lineCount : 1;
        if (state.form >= 6)
            AddFault(faults, at,
                     "the file ends after " + std::to_string(state.entries) + " of " +
                         std::to_string(map->count[state.form - 6]) + " " +
                         EntryNames[state.form - 6] + " lines");
        else
            AddFault(faults, at,
                     "the file ends before '" + std::string(FormKeys[state.form]) + "'");
    } else {
        map->complete = 1;
    }
}

int ReadMapFile(const char* path, MapText* map, std::vector<MapFault>* faults)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 0;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    ParseMapText(text, map, faults);
    return 1;
}

void SortFaults(std::vector<MapFault>* faults)
{
    std::stable_sort(faults->begin(), faults->end(),
                     [](const MapFault& a, const MapFault& b) { return a.line < b.line; });
}
