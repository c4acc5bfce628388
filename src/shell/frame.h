// One frame: clear, the 3D view or the automap, the status bar, the HUD, present.
#pragma once

void DrawFrame();
void DrawStatusBar();
