// The 2D plan of the map, centred on the player and turned to the view direction.
#pragma once

void DrawAutomap();
// Draws the line from (x1, y1) to (x2, y2), both ends included, stepping only the part
// inside the view: the same pixels as DrawLineReference, in at most width + height steps.
void DrawLine(int x1, int y1, int x2, int y2, int colour);
// The straightforward twin: steps the whole line, one clip test per pixel.
void DrawLineReference(int x1, int y1, int x2, int y2, int colour);
// Pixel steps DrawLine has taken since start-up (never reset; callers compare two readings).
extern long long DrawLineSteps;
void PutPixelClipped(int x, int y, int colour);
int Sign(int v);
