// Holding Up from the start, walked with the engine's own movement over the map's geometry:
// whether the walk stops dead on a portal line, where the player is in neither sector.
#pragma once

#include "map_text.h"

struct WalkStop {
    float startX; // map units, the scale applied: where the walk began
    float startY;
    float x; // the point the refused step would have reached, exactly on the portal's line
    float y;
    int lineDef;     // the portal whose line holds that point (the player's sector's, if any)
    int sector;      // lineDef's sector
    int otherSector; // the sector beyond it
};

// Walks from the start along its yaw, one walking step after another, until a step is
// refused or leaves the player where it was (a solid wall ahead), or MaxWalkSteps have
// passed. 1, with *stop filled, when the walk ends on a refused step whose point lies on a
// portal between two sectors; 0 otherwise. The map must have passed CheckMapStructure.
// Uses WorldMap, ViewState and the angle tables, and leaves WorldMap empty.
int WalkStopsOnAPortal(const MapText& map, WalkStop* stop);

constexpr int MaxWalkSteps = 4096; // 36864 map units of walking
