// vorn-demo TOUR --data DIR -o OUT: turns a tour, lines of "hold N ACTION...", "tap
// ACTION..." and "wait N", into a demo of one frame line per run of alike frames, headed by
// the checksums of DIR's map, font and textures. The demo is read back before it is written.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/options.h"
#include "platform/bindings.h"
#include "resources/whole_file.h"
#include "shell/demo.h"
#include "shell/demo_format.h"
#include "world/map_text.h"

namespace
{

// Parses a whole tour into runs of frames, ties them to one data folder and writes the result as
// demo text. ParseTour cuts the text into lines, Words cuts a line into words, and AddFrames
// appends to the tour. The order in main matters: the tour is read and the output path made
// absolute before it changes into the data folder, and the output file is opened only after
// ReadDemo has accepted the text. ParseTour and ParseActions return 1 for success and 0 once Fault
// has printed the message.
const char* const Usage =
    "usage: vorn-demo TOUR --data DIR -o OUT\n"
    "Compiles a tour into the demo OUT for the data in DIR (its map.map, 8x8rus.fnt and\n"
    "textures). A tour line is \"hold N ACTION...\" (N frames with the actions held), \"tap\n"
    "ACTION...\" (one frame, released at once), \"wait N\" (N frames, nothing held), or once,\n"
    "first, \"start [mode M] [filter F] [subdiv S] [retrace R]\"; # starts a comment.\n"
    "Exit 0; 1 with \"TOUR:LINE: message\" on a fault.\n"
    "  --data DIR  the data folder the demo is for\n"
    "  -o OUT      the demo file to write\n"
    "  -h, --help  print this help and exit\n";

// A tour starts from the engine's own start values; it never uses the mouse.
struct Tour {
    // Filled by position, so the values must follow the field order of StartStateRecord. A start
    // line overwrites just the settings it names.
    StartStateRecord start = {0, 0, 1, 0, 0, DefaultMouseSensitivity, 0};
    std::vector<DemoEntry> frames;
    uint32_t frameCount = 0;
};

// Returns 0, the parsers' failure value, so that a caller can report and fail in one return
// statement.
int Fault(const char* tour, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", tour, line, message.c_str());
    return 0;
}

// Without a # the find gives npos and substr keeps the whole line. Counting the carriage return as
// a blank lets files with CRLF line ends parse alike; a blank or comment line gives no words.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string text = line.substr(0, line.find('#'));
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            i++;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r')
            j++;
        if (j > i)
            words.push_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

// Extends the last run when the actions are equal: "wait 5" followed by "wait 3" becomes one entry
// of 8 frames. The caller checks the length limit beforehand.
void AddFrames(Tour& tour, uint32_t count, uint32_t actions)
{
    if (!tour.frames.empty() && tour.frames.back().actions == actions)
        tour.frames.back().count += count;
    else
        tour.frames.push_back(DemoEntry{DemoFrameRead, count, actions, 0, 0, 0});
    tour.frameCount += count;
}

// Sets one bit per named action, so order and repeats do not matter. On failure the mask may be
// partly filled, and ParseTour then drops it.
int ParseActions(const std::vector<std::string>& words, size_t from, const char* name, int line,
                 uint32_t* actions)
{
    *actions = 0;
    if (from >= words.size())
        return Fault(name, line, "no action named");
    for (size_t i = from; i < words.size(); i++) {
        int action = ActionByName(words[i].c_str());
        if (action < 0)
            return Fault(name, line, "\"" + words[i] + "\" is no action");
        *actions |= 1u << action;
    }
    return 1;
}

int ParseTour(const std::string& text, const char* name, Tour& tour)
{
    int line = 0;
    size_t at = 0;
    int begun = 0; // a hold, tap or wait came: the start line must come before
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string> w = Words(text.substr(at, end - at));
        at = end + 1;
        // Counted before blank lines are skipped, so that messages give the line number an editor
        // shows.
        line++;
        if (w.empty())
            continue;
        long count = 1;
        uint32_t actions = 0;
        if (w[0] == "start") {
            if (begun)
                return Fault(name, line, "the start line comes before every hold, tap and wait");
            // An even count means a key without its value. A bare "start" has one word and passes,
            // leaving the defaults in place.
            if (w.size() % 2 == 0)
                return Fault(name, line, "the start line is \"start KEY VALUE...\"");
            for (size_t i = 1; i < w.size(); i += 2) {
                long v = 0;
                const std::string& key = w[i];
                const char* value = w[i + 1].c_str();
                // A known key with a bad value falls through to the fault just as an unknown key
                // does. For subdiv, 12 lies in the range 8 to 32 but fails the exact test, while
                // 16 is stored as index 1.
                if (key == "mode" && ParseWholeNumber(value, 0, 2, &v))
                    tour.start.mode = static_cast<int32_t>(v);
                else if (key == "filter" && ParseWholeNumber(value, 0, 1, &v))
                    tour.start.filter = static_cast<int32_t>(v);
                else if (key == "retrace" && ParseWholeNumber(value, 0, 1, &v))
                    tour.start.retraceWait = static_cast<int32_t>(v);
                else if (key == "subdiv" && ParseWholeNumber(value, 8, 32, &v) &&
                         (v == 8 || v == 16 || v == 32))
                    tour.start.subdiv = v == 8 ? 0 : v == 16 ? 1 : 2;
                else
                    return Fault(name, line, "\"" + key + " " + value + "\" is no start setting");
            }
            begun = 1;
            continue;
        }
        begun = 1;
        if (w[0] == "hold") {
            if (w.size() < 3 || !ParseWholeNumber(w[1].c_str(), 1, DemoMaxFrames, &count))
                return Fault(name, line, "the line is \"hold N ACTION...\"");
            if (!ParseActions(w, 2, name, line, &actions))
                return 0;
        } else if (w[0] == "tap") {
            if (!ParseActions(w, 1, name, line, &actions))
                return 0;
        } else if (w[0] == "wait") {
            if (w.size() != 2 || !ParseWholeNumber(w[1].c_str(), 1, DemoMaxFrames, &count))
                return Fault(name, line, "the line is \"wait N\"");
        } else {
            return Fault(name, line, "\"" + w[0] + "\" is not hold, tap, wait or start");
        }
        // Added in 64 bits so the sum cannot wrap, and tested before AddFrames changes the tour.
        if (tour.frameCount + static_cast<uint64_t>(count) > DemoMaxFrames)
            return Fault(name, line, "the tour is longer than a demo may be");
        // A tap in the frame after a tap of the same keys is a second press: the frames
        // stay apart only in meaning, and the demo's releases between them are implied.
        AddFrames(tour, static_cast<uint32_t>(count), actions);
    }
    if (tour.frameCount == 0)
        return Fault(name, line + 1, "the tour holds no frame");
    return 1;
}

std::string ReadAll(const char* path, int* ok)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    *ok = ReadWholeFile(path, DemoMaxFileBytes, &bytes, &size);
    std::string text(reinterpret_cast<const char*>(bytes), size);
    FreeWholeFile(bytes);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const option options[] = {{"data", required_argument, nullptr, 'd'},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    const char* dataDir = nullptr;
    const char* outPath = nullptr;
    for (int c; (c = getopt_long(argc, argv, "ho:", options, nullptr)) != -1;) {
        if (c == 'h')
            return PrintHelp(Usage);
        if (c == 'd')
            dataDir = optarg;
        else if (c == 'o')
            outPath = optarg;
        else
            return UsageError(Usage);
    }
    if (argc - optind != 1 || !dataDir || !outPath)
        return UsageError(Usage);
    const char* tourPath = argv[optind];

    int read = 0;
    const std::string text = ReadAll(tourPath, &read);
    if (!read) {
        std::fprintf(stderr, "vorn-demo: cannot read %s\n", tourPath);
        return 1;
    }
    Tour tour;
    if (!ParseTour(text, tourPath, tour))
        return 1;

    // The output is named from here; the data is read from its folder.
    std::string out = outPath;
    // A relative path would otherwise be resolved in the data folder after chdir: "a.txt" given in
    // /work becomes /work/a.txt.
    char here[4096];
    if (out[0] != '/' && getcwd(here, sizeof here))
        out = std::string(here) + "/" + out;
    if (chdir(dataDir) != 0) {
        std::fprintf(stderr, "vorn-demo: no data folder %s\n", dataDir);
        return 1;
    }
    int mapRead = 0;
    const std::string map = ReadAll("map.map", &mapRead);
    static DemoRecord demo;
    if (!mapRead || !SumDemoData("map.map", reinterpret_cast<const uint8_t*>(map.data()),
                                 map.size(), &demo.data)) {
        std::fprintf(stderr, "vorn-demo: the map, font or textures in %s did not read\n", dataDir);
        return 1;
    }
    demo.start = tour.start;
    // Borrowed from the tour's vector, so the tour must outlive demo and not grow from here on.
    // For the same reason demo is not given to FreeDemoEntries, unlike check.
    demo.entries = tour.frames.data();
    demo.entryCount = static_cast<int32_t>(tour.frames.size());
    demo.entryCapacity = demo.entryCount;
    demo.frames = tour.frameCount;

    // The first call has no buffer and yields the length, the second fills the string. The extra 1
    // counts the terminator that std::string keeps past its last character: for 100 characters the
    // size passed is 101.
    std::string demoText(FormatDemo(demo, nullptr, 0), '\0');
    FormatDemo(demo, demoText.data(), demoText.size() + 1);
    static DemoRecord check;
    DemoFault fault;
    if (!ReadDemo(demoText.data(), demoText.size(), &check, &fault)) {
        std::fprintf(stderr, "vorn-demo: the demo made does not read back (line %d: %s)\n",
                     static_cast<int>(fault.line), fault.message);
        return 1;
    }
    FreeDemoEntries(&check);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    const int written = f && std::fwrite(demoText.data(), 1, demoText.size(), f) == demoText.size();
    // fclose is evaluated before written, so the file is closed even after a short write. Its
    // result counts because buffered bytes may reach the disk only then.
    if (!f || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "vorn-demo: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
