// The bench's outputs besides the table: the spread of frame times, the targets judged from
// the measured rows, the machine it ran on, the JSON record and the bar chart of ms per frame
// by setting.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench.h"

// Turns measured rows into judged targets, a JSON record and an SVG chart. SpreadOf condenses one
// run's frame times into the spread that a row carries; EvaluateTargets picks rows by their
// setting indexes and adds an entry for each comparison whose inputs exist. WriteJson takes those
// entries along with the rows, so the targets have to be evaluated first, while WriteSvg needs
// just the setting rows and the machine. The functions share no mutable state; what ties them
// together is the index order of these label tables, which the target lookups and both writers
// rely on.
const char* const ModeLabels[3] = {"320x200", "640x400", "640x480"};
const char* const SubDivLabels[3] = {"8-pxl", "16-pxl", "32-pxl"};

// Takes the values by copy because it sorts them; SpreadOf still needs the caller's times in frame
// order afterwards to match a time with its viewpoint.
double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: the ceil(q n)-th smallest, counted from 1.
    const double rank = std::ceil(q * static_cast<double>(values.size()));
    // With ten values and q = 0.95 the rank is ceil(9.5) = 10, so index 9, the largest; with four
    // values and q = 0.5 it is rank 2, index 1, without averaging the middle pair. A q of 0 gives
    // rank 0, which is caught before the unsigned subtraction could wrap.
    const size_t at = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return values[std::min(at, values.size() - 1)];
}

FrameSpread SpreadOf(const std::vector<double>& times, const std::vector<Viewpoint>& path,
                     const std::vector<uint32_t>& sectors)
{
    FrameSpread s = {};
    s.p50Ms = Quantile(times, 0.5);
    s.p95Ms = Quantile(times, 0.95);
    // The first frame is taken unconditionally, so a run whose times are all 0 still records a
    // viewpoint. The strict comparison keeps the earliest of equally slow frames: for 3, 5, 5 ms
    // the worst is frame 1.
    for (size_t i = 0; i < times.size() && i < path.size(); i++)
        if (i == 0 || times[i] > s.maxMs) {
            s.maxMs = times[i];
            s.worst = path[i];
            s.worstSectors = i < sectors.size() ? sectors[i] : 0;
        }
    return s;
}

namespace
{

// The row of the setting, or null when it was not measured.
const SettingRow* FindSetting(const std::vector<SettingRow>& rows, int mode, int subDiv,
                              int filtering)
{
    for (const SettingRow& r : rows)
        if (r.mode == mode && r.subDiv == subDiv && r.filtering == filtering)
            return &r;
    return nullptr;
}

void AddTarget(std::vector<TargetRow>& targets, const std::string& name, double measured,
               double limit, const char* unit)
{
    // NaN (a reference that timed as 0) is not within any limit.
    targets.push_back({name, measured, limit, unit, measured <= limit ? 1 : 0});
}

} // namespace

// A target whose rows were not measured is left out rather than listed as failed, so the length of
// the result depends on what was run. Targets reach the JSON record in the order they are added
// here.
std::vector<TargetRow> EvaluateTargets(const std::vector<SettingRow>& rows,
                                       const std::vector<ScalingRow>& scaling, const CpuRun& cpu)
{
    std::vector<TargetRow> targets;
    // Settings are measured one after another, and a shared host's speed drifts between
    // them; each frame is therefore compared with its own reference, run right after it, and
    // the ratios between settings are ratios of those per-frame medians.
    if (const SettingRow* r = FindSetting(rows, 2, 1, 0))
        AddTarget(targets, "640x480 plain 16-pxl, frame / inner-loop reference", r->perReference,
                  0.6, "x");
    // Up to nine pairs that differ in filtering alone. A filtered ratio of 0.9 over a plain one of
    // 0.4 gives 2.25, which is within 2.5.
    for (int mode = 0; mode <= 2; mode++)
        for (int subDiv = 0; subDiv <= 2; subDiv++) {
            const SettingRow* p = FindSetting(rows, mode, subDiv, 0);
            const SettingRow* f = FindSetting(rows, mode, subDiv, 1);
            if (p && f)
                AddTarget(targets,
                          std::string("filtered / plain, ") + ModeLabels[mode] + " " +
                              SubDivLabels[subDiv],
                          f->perReference / p->perReference, 2.5, "x");
        }
    for (int mode = 0; mode <= 2; mode++)
        for (int filtering = 0; filtering <= 1; filtering++) {
            const SettingRow* a = FindSetting(rows, mode, 0, filtering);
            const SettingRow* b = FindSetting(rows, mode, 2, filtering);
            if (a && b)
                AddTarget(targets,
                          std::string("8-pxl / 32-pxl, ") + ModeLabels[mode] +
                              (filtering ? " filtered" : " plain"),
                          a->perReference / b->perReference, 1.3, "x");
        }
    // Every world at 640x480 plain 16-pxl: the demo world's setting row, then the scaling
    // worlds, which are all walked in that setting.
    if (const SettingRow* r = FindSetting(rows, 2, 1, 0))
        AddTarget(targets, "slowest frame, demo world", r->spread.maxMs, 16.0, "ms");
    for (const ScalingRow& s : scaling)
        AddTarget(targets,
                  std::string("slowest frame, ") + s.layout + " k = " + std::to_string(s.k),
                  s.spread.maxMs, 16.0, "ms");
    // These point into scaling, which is not changed here. Should a k occur twice among the closed
    // rows, the later row is used.
    const ScalingRow* k4 = nullptr;
    const ScalingRow* k32 = nullptr;
    for (const ScalingRow& s : scaling)
        if (std::strcmp(s.layout, "closed") == 0) {
            if (s.k == 4)
                k4 = &s;
            if (s.k == 32)
                k32 = &s;
        }
    if (k4 && k32)
        AddTarget(targets, "closed layout, k = 32 / k = 4", k32->perReference / k4->perReference,
                  1.2, "x");
    // RunPacedOnRealClock sets done only for a child that exited with status 0, after both
    // durations are filled in. For example, 0.9 CPU seconds over 30 wall seconds is 3 percent.
    if (cpu.done)
        AddTarget(targets, "paced 320x200, share of one core",
                  100.0 * cpu.cpuSeconds / cpu.wallSeconds, 5.0, "%");
    return targets;
}

Machine DescribeMachine()
{
    Machine m;
    m.cpu = "unknown";
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "model name", 10) == 0) {
                const char* colon = std::strchr(line, ':');
                if (colon) {
                    // Steps over the colon and the space after it; the loop then strips the
                    // newline that fgets keeps, along with trailing spaces.
                    m.cpu = colon + 2;
                    while (!m.cpu.empty() && (m.cpu.back() == '\n' || m.cpu.back() == ' '))
                        m.cpu.pop_back();
                }
                break;
            }
        std::fclose(f);
    }
    m.compiler = __VERSION__;
    m.cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return m;
}

namespace
{

// The length of the well-formed UTF-8 character at text[at], or 0 for a byte that starts
// none (a stray continuation, an overlong form, a surrogate, past U+10FFFF, cut short).
size_t Utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // C0 and C1 could begin only overlong forms, and F5 upward only values past U+10FFFF, so they
    // get length 0 like continuation bytes. ASCII gets 0 too, which is why JsonString handles it
    // before calling.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // Comes before any later byte is read, so a character cut short by the end of the text is not
    // indexed past it.
    if (length == 0 || at + length > text.size())
        return 0;
    const unsigned char second = byte(at + 1);
    // Only the second byte's range depends on the lead: E0 and F0 raise the lower bound against
    // overlong forms, ED lowers the upper bound against surrogates, and F4 lowers it to stop at
    // U+10FFFF. ED A0 80, which would be U+D800, fails because A0 is above 9F.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// A JSON string: quotes, backslashes and control characters escaped. The machine's names
// come from /proc/cpuinfo and the compiler, so a byte that is not UTF-8 becomes U+FFFD
// rather than making the file unreadable.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        // Unsigned, because with a signed char the bytes from 80 up would be negative and be taken
        // for control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = Utf8Length(text, i);
            // Just the one byte is given up, so decoding resumes at the next: E2 28 becomes the
            // replacement escape followed by an opening parenthesis.
            if (length == 0) {
                out += "\\ufffd";
                i++;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        i++;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A JSON number with the given decimals; null for what JSON cannot hold (a ratio over a
// reference that timed as 0, a run that never happened), where printf would write inf or nan.
std::string JsonNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return "null";
    char text[512]; // %.5f of the largest double is some 315 characters
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The spread's fields, to follow the other fields of a setting or world.
std::string JsonSpread(const FrameSpread& s)
{
    // Begins with a comma and leaves the enclosing object open, so it cannot supply an object's
    // first field, and the caller writes the closing brace.
    return ", \"p50_ms\": " + JsonNumber(s.p50Ms, 5) + ", \"p95_ms\": " + JsonNumber(s.p95Ms, 5) +
           ", \"max_ms\": " + JsonNumber(s.maxMs, 5) +
           ", \"worst_viewpoint\": {\"x\": " + JsonNumber(s.worst.x, 3) +
           ", \"y\": " + JsonNumber(s.worst.y, 3) + ", \"yaw\": " + std::to_string(s.worst.yaw) +
           ", \"pitch\": " + std::to_string(s.worst.pitch) +
           "}, \"worst_sectors\": " + std::to_string(s.worstSectors);
}

} // namespace

// JSON allows no comma after the last element, so each of the three loops writes one only while
// another element follows. A file that cannot be opened is reported on stderr, and the caller gets
// no status.
void WriteJson(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows,
               const std::vector<ScalingRow>& scaling, const CpuRun& cpu, long peakKb,
               const std::vector<TargetRow>& targets)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "vorn-bench: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(f, "{\n  \"machine\": {\"cpu\": %s, \"cores\": %d, \"compiler\": %s},\n",
                 JsonString(machine.cpu).c_str(), machine.cores,
                 JsonString(machine.compiler).c_str());
    std::fprintf(f, "  \"peak_memory_kb\": %ld,\n  \"settings\": [\n", peakKb);
    for (size_t i = 0; i < rows.size(); i++) {
        const SettingRow& r = rows[i];
        // The arguments must stay in the order of the placeholders. The strings from JsonNumber
        // are temporaries that live until fprintf has returned, which keeps their c_str pointers
        // valid. A frame of 4 ms gives 250.0 fps; one of 0 ms divides to infinity and becomes
        // null. The hash is a quoted string because many JSON readers hold numbers as doubles,
        // which cannot represent every 64-bit integer.
        std::fprintf(
            f,
            "    {\"mode\": \"%s\", \"subdiv\": \"%s\", \"filtering\": %d, "
            "\"ms_per_frame\": %s, \"fps\": %s, \"ns_per_view_pixel\": %s, "
            "\"floor_ms\": %s, \"reference_ms\": %s, \"ratio_to_floor\": %s, "
            "\"ratio_to_reference\": %s, \"sectors_per_frame\": %s, "
            "\"pixels_per_frame\": %s, \"frames_hash\": \"%016llx\", "
            "\"identical_to_reference\": %s%s}%s\n",
            ModeLabels[r.mode], SubDivLabels[r.subDiv], r.filtering,
            JsonNumber(r.frameMs, 5).c_str(), JsonNumber(1000.0 / r.frameMs, 1).c_str(),
            JsonNumber(r.nsPerPixel, 4).c_str(), JsonNumber(r.floorMs, 5).c_str(),
            JsonNumber(r.referenceMs, 5).c_str(), JsonNumber(r.frameMs / r.floorMs, 3).c_str(),
            JsonNumber(r.perReference, 3).c_str(), JsonNumber(r.sectorsPerFrame, 2).c_str(),
            JsonNumber(r.pixelsPerFrame, 0).c_str(), static_cast<unsigned long long>(r.hash),
            r.identical ? "true" : "false", JsonSpread(r.spread).c_str(),
            i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"scaling\": [\n");
    for (size_t i = 0; i < scaling.size(); i++) {
        const ScalingRow& s = scaling[i];
        std::fprintf(f,
                     "    {\"layout\": %s, \"k\": %d, \"sectors\": %d, \"ms_per_frame\": %s, "
                     "\"sectors_per_frame\": %s, \"pixels_per_frame\": %s, \"reference_ms\": %s, "
                     "\"ratio_to_reference\": %s, \"identical_to_reference\": %s%s}%s\n",
                     JsonString(s.layout).c_str(), s.k, s.sectors, JsonNumber(s.frameMs, 5).c_str(),
                     JsonNumber(s.sectorsPerFrame, 2).c_str(),
                     JsonNumber(s.pixelsPerFrame, 0).c_str(), JsonNumber(s.referenceMs, 5).c_str(),
                     JsonNumber(s.perReference, 3).c_str(), s.identical ? "true" : "false",
                     JsonSpread(s.spread).c_str(), i + 1 < scaling.size() ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"targets\": [\n");
    for (size_t i = 0; i < targets.size(); i++) {
        const TargetRow& t = targets[i];
        std::fprintf(f,
                     "    {\"name\": %s, \"measured\": %s, \"limit\": %s, \"unit\": %s, "
                     "\"met\": %s}%s\n",
                     JsonString(t.name).c_str(), JsonNumber(t.measured, 3).c_str(),
                     JsonNumber(t.limit, 3).c_str(), JsonString(t.unit).c_str(),
                     t.met ? "true" : "false", i + 1 < targets.size() ? "," : "");
    }
    std::fprintf(f, "  ],\n");
    // The key is written either way; null marks a paced run that did not finish with success.
    if (cpu.done)
        std::fprintf(f,
                     "  \"paced_320x200\": {\"wall_s\": %s, \"cpu_s\": %s, \"frames\": %u, "
                     "\"core_percent\": %s}\n",
                     JsonNumber(cpu.wallSeconds, 2).c_str(), JsonNumber(cpu.cpuSeconds, 3).c_str(),
                     cpu.frames, JsonNumber(100.0 * cpu.cpuSeconds / cpu.wallSeconds, 2).c_str());
    else
        std::fprintf(f, "  \"paced_320x200\": null\n");
    std::fprintf(f, "}\n");
    std::fclose(f);
}

void WriteSvg(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "vorn-bench: cannot write %s\n", path.c_str());
        return;
    }
    // One horizontal bar per setting, with the two references as ticks on it.
    const int barHeight = 18, gap = 6, left = 230, plotWidth = 560, top = 50;
    // Each row takes 24 pixels, so 18 rows need 50 + 432 + 60 = 542, the last 60 being room for
    // the legend.
    const int height = top + static_cast<int>(rows.size()) * (barHeight + gap) + 60;
    double most = 0;
    for (const SettingRow& r : rows)
        most = std::max({most, r.frameMs, r.referenceMs, r.floorMs});
    // A tenth of headroom: the longest time ends at 560 / 1.1, about 509 pixels, which leaves
    // space for the value printed beside a bar. With no rows the maximum stays 0, but the loop
    // that divides by it does not run then.
    most *= 1.1;
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n",
                 left + plotWidth + 80, height);
    std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    std::fprintf(f, "<text x=\"10\" y=\"20\" font-size=\"15\">vorn-bench: ms per frame by setting "
                    "(demo path, median)</text>\n");
    std::fprintf(f, "<text x=\"10\" y=\"38\" fill=\"#555\">%s, %s</text>\n", machine.cpu.c_str(),
                 machine.compiler.c_str());
    for (size_t i = 0; i < rows.size(); i++) {
        const SettingRow& r = rows[i];
        const int y = top + static_cast<int>(i) * (barHeight + gap);
        const double w = r.frameMs / most * plotWidth;
        std::fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s %s %s</text>\n", left - 8,
                     y + 13, ModeLabels[r.mode], SubDivLabels[r.subDiv],
                     r.filtering ? "filtered" : "plain");
        std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
                     left, y, w, barHeight, r.filtering ? "#d08040" : "#4070c0");
        std::fprintf(f, "<text x=\"%.1f\" y=\"%d\">%.3f</text>\n", left + w + 4, y + 13, r.frameMs);
        const double ref = left + r.referenceMs / most * plotWidth;
        const double flo = left + r.floorMs / most * plotWidth;
        // Ticks reach 2 pixels beyond the bar above and below; the gap of 6 keeps those of
        // neighbouring rows 2 pixels apart.
        std::fprintf(f,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"black\" "
                     "stroke-width=\"2\"/>\n",
                     ref, y - 2, ref, y + barHeight + 2);
        // Drawn after the reference tick, so the floor tick covers it where the two coincide.
        std::fprintf(f,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#2a2\" "
                     "stroke-width=\"2\"/>\n",
                     flo, y - 2, flo, y + barHeight + 2);
    }
    const int legend = top + static_cast<int>(rows.size()) * (barHeight + gap) + 20;
    std::fprintf(f,
                 "<text x=\"10\" y=\"%d\">bars: whole frame, ms (blue plain, orange filtered); "
                 "black tick: inner-loop reference; green tick: floor (frame without the 3D "
                 "view)</text>\n",
                 legend);
    std::fprintf(f, "</svg>\n");
    std::fclose(f);
}
