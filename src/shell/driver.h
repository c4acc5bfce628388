// The program's whole life: start-up, the frame loop with its command keys, shutdown and
// the banner. The back end must be chosen before the call.
#pragma once

#include <cstdint>

#include "platform/backend.h"
#include "platform/video.h"
#include "shell/start_state.h"

extern uint32_t* ZBuffer; // a depth value per Screen pixel; allocated, never read

// Points the display's mode-switch hook at the reset of the root clip level, so every mode
// switch leaves the root level covering the new view. RunVorn does this first; anything
// that sets modes and draws without RunVorn calls it too.
void InstallModeSwitchHook();

int AllocBoundaries();
int AllocScreen();
int AllocZBuffer();
void FreeBoundaries();
void FreeScreen();
void FreeZBuffer();

// The once-per-press effects of the command keys, without the waits for their release: the
// frame loop applies one and then waits; a soak run applies it and releases the key at once.
void ZoomKeysEffect();               // keypad + and - while the automap is on
void CommandEffect(int action);      // ActionAutomap ... ActionScreenshot; others do nothing
void CommandKeyEffect(uint8_t code); // the command action bound to the code, if any
int NextDisplayMode();               // R: 1 when the next mode is set, 0 when the message shows

// What one run starts from. The defaults are the original's fixed start values.
struct RunOptions {
    const char* mapPath;          // map.map unless given; read relative to the working folder
    StartStateRecord start;       // the mode to enter, the command keys' and mouse look's settings
    int hires;                    // 1: the extra modes 1280x960 and the desktop's size are on
    ExtraModeSize modeSize;       // > 0: an extra mode of this size is on and entered at start
                                  // (demo runs keep to the three original modes)
    int neverVsync;               // the window never waits for the refresh, whatever V says
    const char* screenshotFolder; // where S writes; null for the working (data) folder
    int placeWindow;              // 1: the window is placed as `window` says before it shows
    WindowPlacement window;       // see platform/backend.h
    int demoRole;                 // DemoRole (shell/demo.h); a replay's demo is already in Demo
    const char* demoPath;         // the demo file: where a recording is written
    const char* demoName;         // the demo file as the command line named it, for messages
    int threads;                  // threads drawing the 3D view; 0 for DefaultDrawThreads()
};
void DefaultRunOptions(RunOptions* options);

// What the player left chosen when the frame loop ended, for the settings file.
struct RunOutcome {
    int mode;               // 0..2; 0 when the run ended in an extra mode
    ExtraModeSize modeSize; // the extra mode the run ended in; zeros for the original ones
    int filter;
    int subdiv;
    int retraceWait;
    int windowRead; // 1 when window holds the window's placement
    WindowPlacement window;
};

// One run from the start-up report to the banner, on the back end already chosen. The
// process exit status: 0 after a run ended by Esc or closing the window (or a replay by the
// demo's end), 1 after a failed start (outcome is then left as it was), after a demo that
// does not fit the data or fell out of step, or when a recording could not be written.
int RunVornWith(const RunOptions& options, RunOutcome* outcome);
