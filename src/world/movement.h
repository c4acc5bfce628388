// Which sector holds a point, player movement with wall collision, and the per-frame
// input step that turns held keys into turning, walking, strafing and looking.
#pragma once

#include "world/map.h"

int SideOfLine(const Vertex& first, const Vertex& second, float px,
               float py); // -1 inside, 1 outside, 0 on
int SideOfLine(const Vertex& first, const Vertex& second, const Vertex& point); // all integers
int LocateSector(float px, float py); // first sector holding the point, or -1
void MovePlayer(int distance, int angle);
void HandleMovementKeys();
