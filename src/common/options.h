// The run-time switches of the command keys and the quit flag: plain settings that the
// shell changes and every layer may read, so they sit below all of their readers.
#pragma once

// DisplayOptions
extern int AutomapOn;   // 0, 1: the automap replaces the 3D view
extern int AutomapZoom; // 1..32: map scale in sixteenths of a pixel per unit
extern int RetraceWait; // 0, 1: wait for the retrace before presenting
extern int SubDiv;      // 0, 1, 2: wall subdivision of 8, 16, 32 pixels
extern int Filtering;   // 0, 1: the filtered span mapper

extern int QuitRequested; // set by Esc; ends the frame loop

// Mouse look, off unless the settings or the command line turn it on.
extern int MouseLook;        // 0, 1: the mouse is captured and turns and tilts the view
extern int MouseSensitivity; // thousandths of a degree per unit of motion, 1..100000
extern int MouseInvert;      // 0, 1: motion up looks down

constexpr int DefaultMouseSensitivity = 100; // 0.1 degree per pixel of motion

// All of the above to their start values; the driver does this at the start of every run.
void ResetDisplayOptions();
