// The program as a person starts it: options, the data folder, the settings file, the
// back end, one run, and the settings written back.
#pragma once

// What the entry point provides, since the layers never name a back end themselves.
struct ProgramSetup {
    int (*openWindow)();             // makes the windowed back end active; 0 when it cannot start
    void (*closeWindow)();           // after the run; safe when it never started
    int (*displayMissing)();         // 1 when a window would open nowhere to be seen
    void (*useHeadless)(int frames); // the in-memory back end, closing after `frames` frames
    int useSettings;                 // 1: read vorn.cfg at start and write it at exit
};

// Runs Vorn as `vorn [OPTIONS] [MAP]` does and returns the exit status: 0 after Esc, the
// window's close or --help, 1 after a failed start, 2 after a usage error. With a null
// setup the back end already active is used and no settings are read or written.
int RunProgram(int argc, char** argv, const ProgramSetup* setup);

// RunProgram with no setup: what the whole-program tests drive.
int RunVorn(int argc, char** argv);
