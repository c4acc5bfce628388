// The run-time switches of the command keys, the quit flag, the FPS text and the one
// palette: the driver's state that other areas read.
#pragma once

#include <cstdint>

// DisplayOptions
extern int AutomapOn;   // 0, 1: the automap replaces the 3D view
extern int AutomapZoom; // 1..32: map scale in sixteenths of a pixel per unit
extern int RetraceWait; // 0, 1: wait for the retrace before presenting
extern int SubDiv;      // 0, 1, 2: wall subdivision of 8, 16, 32 pixels
extern int Filtering;   // 0, 1: the filtered span mapper

extern int QuitRequested; // set by Esc; ends the frame loop

extern char FpsText[8]; // frames of the last 18-tick window, at most 4 digits; "" at first

// 256 entries of red, green, blue, 6 bits each; every image read writes it.
extern uint8_t Palette[768];

// All of the above to their start values; the driver does this at the start of every run.
void ResetDisplayOptions();
