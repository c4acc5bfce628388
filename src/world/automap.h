// The 2D plan of the map, centred on the player and turned to the view direction.
#pragma once

void DrawAutomap();
void DrawLine(int x1, int y1, int x2, int y2, int colour);
void PutPixelClipped(int x, int y, int colour);
int Sign(int v);
