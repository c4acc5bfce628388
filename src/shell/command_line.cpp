// Options through getopt_long; every value is checked here, so the run sees only values in
// range.
#include "shell/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/arguments.h"
#include "platform/video.h"
#include "render/bands.h"
#include "shell/demo.h"

namespace
{

// Codes for the options that have no letter. Every one is returned through the same int as the
// letter 'h', so they start at 256, above any value an unsigned char can take, and cannot collide
// with a letter in the switch of ParseCommandLine. A new option needs a code here, a row in
// Options and a case there; without the case it would fall to the default and fail the whole
// parse.
enum OptionCode : int {
    OptData = 256,
    OptMode,
    OptFilter,
    OptSubdiv,
    OptFullscreen,
    OptWindow,
    OptNoVsync,
    OptMouse,
    OptHeadless,
    OptFrames,
    OptVersion,
    OptRecord,
    OptPlayDemo,
    OptTimeDemo,
    OptHires,
    OptThreads,
};

// Each row holds the name without its dashes, 1 when a value must follow, and the code the scan
// gives back. "help" carries 'h', so -h and --help reach the same case. The null row ends the
// table and must stay last.
const LongOption Options[] = {
    {"help", 0, 'h'},
    {"version", 0, OptVersion},
    {"data", 1, OptData},
    {"mode", 1, OptMode},
    {"filter", 0, OptFilter},
    {"subdiv", 1, OptSubdiv},
    {"fullscreen", 0, OptFullscreen},
    {"window", 1, OptWindow},
    {"no-vsync", 0, OptNoVsync},
    {"mouse", 0, OptMouse},
    {"headless", 0, OptHeadless},
    {"frames", 1, OptFrames},
    {"record", 1, OptRecord},
    {"playdemo", 1, OptPlayDemo},
    {"timedemo", 1, OptTimeDemo},
    {"hires", 0, OptHires},
    {"threads", 1, OptThreads},
    {nullptr, 0, 0},
};

// A whole decimal number in lo..hi, the whole text and nothing else.
int ParseNumber(const char* text, long lo, long hi, long* out)
{
    // Empty text has to be refused here: strtol would give 0 and leave end on the terminator, so
    // "" would pass for the number 0 wherever lo allows it.
    if (!text || !*text)
        return 0;
    // strtol sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // ERANGE is tested because an overflow comes back clamped to LONG_MAX or LONG_MIN, which can
    // equal a bound where long is 32 bits. The end test refuses text with a tail: "12a" stops at
    // the a. *out changes only on success.
    if (errno == ERANGE || *end != '\0' || value < lo || value > hi)
        return 0;
    *out = value;
    return 1;
}

// "WxH", the width in minWidth..maxWidth and the height in minHeight..maxHeight.
int ParseSize(const char* text, long minWidth, long maxWidth, long minHeight, long maxHeight,
              int* width, int* height)
{
    // Splits at the first x, so in "640x480x2" the height text is "480x2", which ParseNumber
    // refuses. text must not be null.
    const char* x = std::strchr(text, 'x');
    if (!x)
        return 0;
    // The width is copied out because ParseNumber wants its number to end at a terminator, and
    // text goes on with the x.
    char first[16];
    size_t n = static_cast<size_t>(x - text);
    // Refuses "x480", which has no width, and keeps one byte of first for the terminator: at most
    // 15 characters are copied.
    if (n == 0 || n >= sizeof first)
        return 0;
    std::memcpy(first, text, n);
    first[n] = '\0';
    long w = 0, h = 0;
    // Both halves are checked before either output is written, so a bad height leaves width and
    // height as they were.
    if (!ParseNumber(first, minWidth, maxWidth, &w) ||
        !ParseNumber(x + 1, minHeight, maxHeight, &h))
        return 0;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return 1;
}

} // namespace

int ParseModeText(const char* text, int* mode, int* width, int* height)
{
    long value = 0;
    // A bare mode number is tried first. "640x480" fails here, since the number stops at the x,
    // and goes on to be read as a size; "3" fails here and again below for want of an x.
    if (ParseNumber(text, 0, 2, &value)) {
        *mode = static_cast<int>(value);
        *width = 0;
        *height = 0;
        return 1;
    }
    int w = 0, h = 0;
    if (!ParseSize(text, ExtraModeMinWidth, ExtraModeMaxWidth, ExtraModeMinHeight,
                   ExtraModeMaxHeight, &w, &h))
        return 0;
    // The three original modes by their sizes are those modes, with their own pixels.
    static const int Original[3][2] = {{320, 200}, {640, 400}, {640, 480}};
    // The row index is the mode number, so the order of Original matters: "640x400" matches row 1
    // and gives mode 1 with size 0x0. A size such as 800x600 matches none and gives mode 0 with
    // 800x600, so a nonzero size is what marks an extra mode.
    for (int m = 0; m < 3; m++)
        if (w == Original[m][0] && h == Original[m][1]) {
            *mode = m;
            *width = 0;
            *height = 0;
            return 1;
        }
    *mode = 0;
    *width = w;
    *height = h;
    return 1;
}

namespace
{

// "WxH", the width 320..16384 and the height 200..16384.
int ParseWindowSize(const char* text, int* width, int* height)
{
    return ParseSize(text, 320, 16384, 200, 16384, width, height);
}

} // namespace

// Starts from the "not given" values, then lets each option overwrite its own fields, so a
// repeated option takes its last value, except for the demo options. The initializer is positional
// and must follow the field order of CommandLineRecord. On 0, out may be partly filled. mapPath
// points into argv, which must outlive the record.
int ParseCommandLine(int argc, char** argv, CommandLineRecord* out)
{
    *out = CommandLineRecord{nullptr, nullptr, -1, 0, 0, -1, -1, -1,      0, 0,
                             0,       -1,      0,  0, 0, 0,  0,  nullptr, 0, 0};
    BeginArguments();
    int c;
    long value = 0;
    const char* optarg = nullptr;
    while ((c = NextArgument(argc, argv, Options, "h", &optarg)) != ArgumentsDone) {
        switch (c) {
        // Only noted here: parsing goes on, so a bad option after --help still fails the run.
        case 'h':
            out->help = 1;
            break;
        case OptVersion:
            out->version = 1;
            break;
        case OptData:
            out->dataFolder = optarg;
            break;
        case OptMode:
            // All three fields are set together, so in "--mode 800x600 --mode 1" the second clears
            // the size the first left.
            if (!ParseModeText(optarg, &out->mode, &out->modeWidth, &out->modeHeight)) {
                std::fprintf(stderr,
                             "vorn: --mode takes 0, 1, 2 or WIDTHxHEIGHT from 320x200 to "
                             "3840x2160, not \"%s\"\n",
                             optarg);
                return 0;
            }
            break;
        case OptHires:
            out->hires = 1;
            break;
        case OptFilter:
            out->filter = 1;
            break;
        case OptSubdiv:
            // The range alone would let 12 through, so the three widths are also tested one by
            // one.
            if (!ParseNumber(optarg, 8, 32, &value) || (value != 8 && value != 16 && value != 32)) {
                std::fprintf(stderr, "vorn: --subdiv takes 8, 16 or 32, not \"%s\"\n", optarg);
                return 0;
            }
            // Stored as an index: 8 becomes 0, 16 becomes 1 and 32 becomes 2.
            out->subdiv = value == 8 ? 0 : value == 16 ? 1 : 2;
            break;
        case OptFullscreen:
            out->fullscreen = 1;
            break;
        case OptWindow:
            if (!ParseWindowSize(optarg, &out->windowWidth, &out->windowHeight)) {
                std::fprintf(stderr,
                             "vorn: --window takes WIDTHxHEIGHT, at least 320x200, not \"%s\"\n",
                             optarg);
                return 0;
            }
            break;
        case OptNoVsync:
            out->noVsync = 1;
            break;
        case OptMouse:
            out->mouse = 1;
            break;
        case OptHeadless:
            out->headless = 1;
            break;
        case OptFrames:
            // Starting at 1 keeps 0 free to mean "not given", and INT_MAX as the top makes the
            // cast to int exact.
            if (!ParseNumber(optarg, 1, INT_MAX, &value)) {
                std::fprintf(stderr, "vorn: --frames takes a whole number from 1, not \"%s\"\n",
                             optarg);
                return 0;
            }
            out->frames = static_cast<int>(value);
            break;
        case OptThreads:
            // Here too 0 is refused, since in the record it stands for an option not given.
            if (!ParseNumber(optarg, 1, MaxDrawThreads, &value)) {
                std::fprintf(stderr,
                             "vorn: --threads takes a whole number from 1 to %d, not \"%s\"\n",
                             MaxDrawThreads, optarg);
                return 0;
            }
            out->threads = static_cast<int>(value);
            break;
        case OptRecord:
        case OptPlayDemo:
        case OptTimeDemo:
            // One demo a run: a second one would leave which file is meant to chance.
            if (out->demo != DemoRoleNone) {
                std::fprintf(stderr, "vorn: --record, --playdemo and --timedemo take one demo "
                                     "between them\n");
                return 0;
            }
            // The three options share this case, so c decides the role; role and path are set
            // together.
            out->demo = c == OptRecord     ? DemoRoleRecord
                        : c == OptPlayDemo ? DemoRolePlay
                                           : DemoRoleTime;
            out->demoPath = optarg;
            break;
        default:
            // The unknown option or the missing value is already named.
            return 0;
        }
    }
    // The first argument that is no option is the map; any after it are ignored, as they
    // always were.
    if (FirstOperand() < argc)
        out->mapPath = argv[FirstOperand()];
    // Without an operand mapPath stays null. help and version are left in the record for the
    // caller to act on.
    return 1;
}

// The caller picks the stream. The limits in the text are typed in, not taken from the constants,
// so a change to MaxDrawThreads or the extra mode sizes must be repeated here by hand.
void PrintUsage(std::FILE* stream)
{
    std::fputs("Usage: vorn [OPTIONS] [MAP]\n"
               "Walk through a world of sectors and portals: map.map, or MAP, with its\n"
               "textures, read from the data folder.\n"
               "\n"
               "  --data DIR       read the map, textures, font and status bar from DIR, and\n"
               "                   write vorn.pcx there (default: this folder when it holds\n"
               "                   map.map, else the user's data folder, else the installed one)\n"
               "  --mode 0|1|2     start in 320x200, 640x400 or 640x480\n"
               "  --mode WxH       start in an extra mode of that size (320x200 to 3840x2160)\n"
               "  --hires          extra modes after the three in R's cycle: 1280x960 and the\n"
               "                   desktop's own resolution\n"
               "  --filter         start with filtered texture mapping\n"
               "  --subdiv 8|16|32 wall perspective subdivision in pixels\n"
               "  --fullscreen     fill the screen (Alt+Enter toggles it)\n"
               "  --window WxH     window size in pixels\n"
               "  --no-vsync       never wait for the display's refresh\n"
               "  --mouse          mouse look: the mouse turns and tilts the view\n"
               "  --threads N      draw the 3D view with N threads, 1 to 64 (default: one per\n"
               "                   core, at most 8); every N draws the same pictures\n"
               "  --headless       run without a window (frames in memory), for tests\n"
               "  --frames N       end a headless run after N frames (default 1; a replay\n"
               "                   runs to the demo's end)\n"
               "  --record FILE    record the walk into the demo FILE, until Esc\n"
               "  --playdemo FILE  play the demo FILE back at the normal pace (Esc stops it)\n"
               "  --timedemo FILE  replay FILE unpaced and print frames, seconds, frames per\n"
               "                   second and the frames' hash (headless without a display)\n"
               "  -h, --help       this text\n"
               "      --version    the program's version\n"
               "\n"
               "Settings are kept in $XDG_CONFIG_HOME/vorn/vorn.cfg (~/.config/vorn/vorn.cfg);\n"
               "options given here win over them. Keys: see the manual page vorn(6).\n",
               stream);
}

void PrintVersion(std::FILE* stream)
{
    // fputs adds no line end of its own, hence the one in the text.
    std::fputs("vorn 1.0 (The Vorn Engine v1.0)\n", stream);
}
