// The program's options: what `vorn --help` lists, parsed once at start.
#pragma once

#include <cstdio>

struct CommandLineRecord {
    const char* mapPath;    // the MAP argument; null for map.map
    const char* dataFolder; // --data DIR; null to search (the working folder, then the
                            // user's data folder, then the installed one)
    int mode;               // --mode 0|1|2 (or an original mode's size); -1 when not given
    int modeWidth;          // --mode WxH of an extra mode: its size, else 0
    int modeHeight;
    int filter;      // --filter: 1; -1 when not given
    int subdiv;      // --subdiv 8|16|32 as 0, 1, 2; -1 when not given
    int fullscreen;  // --fullscreen: 1; -1 when not given
    int windowWidth; // --window WxH; 0 when not given
    int windowHeight;
    int noVsync;          // --no-vsync: the window never waits for the refresh, whatever V says
    int mouse;            // --mouse: 1; -1 when not given
    int headless;         // --headless: no window, frames in memory (tests, installs, CI)
    int frames;           // --frames N: a headless run ends after N frames; 0 when not given
    int help;             // --help
    int version;          // --version
    int demo;             // DemoRole (shell/demo.h): --record, --playdemo or --timedemo; 0 for none
    const char* demoPath; // the FILE of that option
    int hires;            // --hires: 1; 0 when not given
    int threads;          // --threads N: threads drawing the 3D view, 1..64; 0 when not given
};

// A mode as the command line and the settings file give it: "0", "1", "2", or "WxH" from
// 320x200 to 3840x2160. The size of one of the three original modes is that mode (width and
// height 0); any other size gives mode 0 and the extra mode's size. 0 when malformed.
int ParseModeText(const char* text, int* mode, int* width, int* height);

// 1 and the options in out, or 0 after printing what was wrong to standard error (the
// caller then prints the usage there and exits 2).
int ParseCommandLine(int argc, char** argv, CommandLineRecord* out);
void PrintUsage(std::FILE* stream);
void PrintVersion(std::FILE* stream);
