// The bench's outputs besides the table: the machine it ran on, the JSON record and the
// bar chart of ms per frame by setting.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench.h"

const char* const ModeLabels[3] = {"320x200", "640x400", "640x480"};
const char* const SubDivLabels[3] = {"8-pxl", "16-pxl", "32-pxl"};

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

void WriteJson(const std::string& path, const Machine& machine, const std::vector<SettingRow>& rows,
               const std::vector<ScalingRow>& scaling, const CpuRun& cpu, long peakKb)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "vorn-bench: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(f, "{\n  \"machine\": {\"cpu\": \"%s\", \"cores\": %d, \"compiler\": \"%s\"},\n",
                 machine.cpu.c_str(), machine.cores, machine.compiler.c_str());
    std::fprintf(f, "  \"peak_memory_kb\": %ld,\n  \"settings\": [\n", peakKb);
    for (size_t i = 0; i < rows.size(); i++) {
        const SettingRow& r = rows[i];
        std::fprintf(f,
                     "    {\"mode\": \"%s\", \"subdiv\": \"%s\", \"filtering\": %d, "
                     "\"ms_per_frame\": %.5f, \"fps\": %.1f, \"ns_per_view_pixel\": %.4f, "
                     "\"floor_ms\": %.5f, \"reference_ms\": %.5f, \"ratio_to_floor\": %.3f, "
                     "\"ratio_to_reference\": %.3f, \"sectors_per_frame\": %.2f, "
                     "\"pixels_per_frame\": %.0f, \"frames_hash\": \"%016llx\", "
                     "\"identical_to_reference\": %s}%s\n",
                     ModeLabels[r.mode], SubDivLabels[r.subDiv], r.filtering, r.frameMs,
                     1000.0 / r.frameMs, r.nsPerPixel, r.floorMs, r.referenceMs,
                     r.frameMs / r.floorMs, r.perReference, r.sectorsPerFrame, r.pixelsPerFrame,
                     static_cast<unsigned long long>(r.hash), r.identical ? "true" : "false",
                     i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"scaling\": [\n");
    for (size_t i = 0; i < scaling.size(); i++) {
        const ScalingRow& s = scaling[i];
        std::fprintf(
            f,
            "    {\"layout\": \"%s\", \"k\": %d, \"sectors\": %d, \"ms_per_frame\": %.5f, "
            "\"sectors_per_frame\": %.2f, \"pixels_per_frame\": %.0f, \"reference_ms\": %.5f, "
            "\"ratio_to_reference\": %.3f}%s\n",
            s.layout, s.k, s.sectors, s.frameMs, s.sectorsPerFrame, s.pixelsPerFrame, s.referenceMs,
            s.perReference, i + 1 < scaling.size() ? "," : "");
    }
    std::fprintf(f, "  ],\n");
    if (cpu.done)
        std::fprintf(f,
                     "  \"paced_320x200\": {\"wall_s\": %.2f, \"cpu_s\": %.3f, \"frames\": %u, "
                     "\"core_percent\": %.2f}\n",
                     cpu.wallSeconds, cpu.cpuSeconds, cpu.frames,
                     100.0 * cpu.cpuSeconds / cpu.wallSeconds);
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
    const int height = top + static_cast<int>(rows.size()) * (barHeight + gap) + 60;
    double most = 0;
    for (const SettingRow& r : rows)
        most = std::max({most, r.frameMs, r.referenceMs, r.floorMs});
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
        std::fprintf(f,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"black\" "
                     "stroke-width=\"2\"/>\n",
                     ref, y - 2, ref, y + barHeight + 2);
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
