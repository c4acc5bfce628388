// Which sector holds a point, player movement with wall collision, and the per-frame
// input step that turns held keys into turning, walking, strafing and looking.
#pragma once

#include <cstdint>

#include "world/map.h"

int SideOfLine(const Vertex& first, const Vertex& second, float px,
               float py); // -1 inside, 1 outside, 0 on
int SideOfLine(const Vertex& first, const Vertex& second, const Vertex& point); // all integers
int LocateSector(float px, float py); // first sector holding the point, or -1
// The viewer at (x, y) looking along yaw and pitch in the given sector, eye EyeHeight above
// its floor.
void SetViewer(float x, float y, int yaw, int pitch, int sector);
// The same in the first sector holding the point; 0, with ViewState.sector -1 and the eye
// unchanged, when no sector holds it.
int PlaceViewer(float x, float y, int yaw, int pitch);
void MovePlayer(int distance, int angle);
void HandleMovementKeys();
// Mouse motion since the last frame turns and tilts the view in whole degrees, within the
// keys' limits, with MouseSensitivity thousandths of a degree per unit of motion; the
// fraction left over carries to the next frame.
void ApplyMouseLook(int32_t dx, int32_t dy);
// Drops the carried fractions, at the start of a run.
void ResetMouseLook();
