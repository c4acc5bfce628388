// One frame: clear, the 3D view or the automap, the status bar, the HUD, present.
#pragma once

void DrawFrame();
void DrawStatusBar();
// The five HUD lines over the view: frame rate, mode, subdivision, retrace, filtering.
void DrawHud();

// Frames of the last 18-tick window as the HUD shows them, at most 4 digits; "" at first.
// Written by the driver, drawn by DrawFrame.
extern char FpsText[8];
