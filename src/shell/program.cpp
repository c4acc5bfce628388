// From the command line to the run and back: the data folder is entered for the run and
// left afterwards, so the resources are read, and vorn.pcx written, there.
#include "shell/program.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/bindings.h"
#include "platform/files.h"
#include "shell/command_line.h"
#include "shell/demo.h"
#include "shell/driver.h"
#include "shell/settings.h"

namespace
{

constexpr size_t PathBytes = 4096;

// The folder holding map.map when the command line names none: the working folder, then
// the user's data folder, then the installed one. 0 when none has it: the run then reads
// the working folder and reports what is missing there.
int FindDataFolder(char* out, size_t size)
{
    if (FileReadable("map.map"))
        return 0;
    char candidate[PathBytes];
    char map[PathBytes + 16];
    for (auto folder : {UserDataFolder, InstalledDataFolder}) {
        if (!folder(candidate, sizeof candidate))
            continue;
        std::snprintf(map, sizeof map, "%s/map.map", candidate);
        if (FileReadable(map)) {
            std::snprintf(out, size, "%s", candidate);
            return 1;
        }
    }
    return 0;
}

void ApplyCommandLine(const CommandLineRecord& line, RunOptions* o)
{
    if (line.mode >= 0) {
        o->start.mode = line.mode;
        o->modeSize = ExtraModeSize{line.modeWidth, line.modeHeight};
    }
    if (line.hires > 0)
        o->hires = 1;
    if (line.filter > 0)
        o->start.filter = 1;
    if (line.subdiv >= 0)
        o->start.subdiv = line.subdiv;
    if (line.mouse > 0)
        o->start.mouse = 1;
    if (line.noVsync)
        o->neverVsync = 1;
    if (line.threads > 0)
        o->threads = line.threads;
    if (line.fullscreen > 0)
        o->window.fullscreen = 1;
    if (line.windowWidth > 0) {
        o->window.width = line.windowWidth;
        o->window.height = line.windowHeight;
    }
}

} // namespace

int RunProgram(int argc, char** argv, const ProgramSetup* setup)
{
    CommandLineRecord line;
    if (!ParseCommandLine(argc, argv, &line)) {
        PrintUsage(stderr);
        return 2;
    }
    if (line.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (line.version) {
        PrintVersion(stdout);
        return 0;
    }

    // A demo names its file from where the program was started; a replay reads it now, so
    // a demo that does not read stops the program before anything starts.
    const int replay = line.demo == DemoRolePlay || line.demo == DemoRoleTime;
    char demoPath[PathBytes] = "";
    if (line.demo != DemoRoleNone) {
        if (!AbsolutePath(line.demoPath, demoPath, sizeof demoPath)) {
            std::fprintf(stderr, "vorn: the demo's path %s is too long\n", line.demoPath);
            return 1;
        }
        if (replay && !LoadDemoFile(demoPath, line.demoPath))
            return 1;
    }
    // A timed replay with nowhere to show it runs on the headless back end.
    const int headless = line.headless || (setup && line.demo == DemoRoleTime &&
                                           setup->displayMissing && setup->displayMissing());

    // A headless run is for tests and machines: it neither reads nor writes a person's
    // settings, so it gives the same frames everywhere.
    const int useSettings = setup && setup->useSettings && !headless;
    SettingsRecord settings;
    DefaultSettings(&settings);
    char settingsPath[PathBytes + 16] = "";
    char configFolder[PathBytes];
    if (useSettings && ConfigFolder(configFolder, sizeof configFolder)) {
        std::snprintf(settingsPath, sizeof settingsPath, "%s/vorn.cfg", configFolder);
        ReadSettingsFile(settingsPath, &settings);
    }

    RunOptions options;
    DefaultRunOptions(&options);
    options.start = StartStateRecord{
        settings.mode,  settings.filter,           settings.subdiv,     settings.retraceWait,
        settings.mouse, settings.mouseSensitivity, settings.mouseInvert};
    options.window = settings.window;
    options.hires = settings.hires;
    options.modeSize = settings.modeSize;
    options.threads = settings.threads;
    options.placeWindow = setup != nullptr;
    ApplyCommandLine(line, &options);
    // A replay starts as its recording did, whatever the settings and the options say.
    if (replay)
        options.start = Demo.start;
    options.demoRole = line.demo;
    options.demoPath = demoPath;
    options.demoName = line.demoPath;

    // A map named on the command line is found from where the program was started when it
    // is there, else in the data folder.
    char mapPath[PathBytes];
    if (line.mapPath) {
        if (!FileReadable(line.mapPath) || !AbsolutePath(line.mapPath, mapPath, sizeof mapPath))
            std::snprintf(mapPath, sizeof mapPath, "%s", line.mapPath);
        options.mapPath = mapPath;
    }

    char startFolder[PathBytes];
    const int haveStart = CurrentFolder(startFolder, sizeof startFolder);
    char found[PathBytes];
    const char* dataFolder = line.dataFolder;
    if (!dataFolder && !line.mapPath && FindDataFolder(found, sizeof found))
        dataFolder = found;
    if (dataFolder && !ChangeFolder(dataFolder)) {
        std::fprintf(stderr, "vorn: cannot open the data folder %s\n", dataFolder);
        FreeDemo();
        return 1;
    }
    // Data found by the search (the user's or the installed folder, which a player may not
    // be able to write) leaves the screenshots where Vorn was started.
    if (dataFolder == found && haveStart)
        options.screenshotFolder = startFolder;

    int opened = 1;
    if (setup && headless) {
        // A replay runs to the demo's end unless --frames cuts it short.
        setup->useHeadless(line.frames > 0 ? line.frames : replay ? 0 : 1);
    } else if (setup) {
        if (setup->displayMissing && setup->displayMissing()) {
            std::fprintf(stderr, "vorn: no display found (neither DISPLAY nor WAYLAND_DISPLAY "
                                 "is set); set SDL_VIDEODRIVER to choose a video driver on "
                                 "purpose (kmsdrm on a bare console), or use --headless\n");
            opened = 0;
        } else if (!setup->openWindow()) {
            std::fprintf(stderr, "vorn: cannot open a window (SDL video did not start)\n");
            opened = 0;
        }
    }

    int status = 1;
    if (opened) {
        Bindings = settings.bindings;
        RunOutcome outcome{};
        status = RunVornWith(options, &outcome);
        ResetBindings();
        // What a replay left chosen was the demo's choice, not the player's.
        if (status == 0 && settingsPath[0] && !replay) {
            settings.mode = outcome.mode;
            settings.modeSize = outcome.modeSize;
            settings.filter = outcome.filter;
            settings.subdiv = outcome.subdiv;
            settings.retraceWait = outcome.retraceWait;
            if (outcome.windowRead)
                settings.window = outcome.window;
            WriteSettingsFile(settingsPath, settings);
        }
    }
    FreeDemo();
    if (setup && setup->closeWindow)
        setup->closeWindow();
    if (dataFolder && haveStart)
        ChangeFolder(startFolder);
    return status;
}

int RunVorn(int argc, char** argv)
{
    return RunProgram(argc, argv, nullptr);
}
