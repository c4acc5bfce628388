// The engine's map file as the tools see it: the engine's own reader (world/map_text.h),
// its fault as a line-numbered message, and the checks of every invariant the renderer,
// the movement and the start rely on beyond what that reader refuses.
#pragma once

#include <string>
#include <vector>

#include "world/map_text.h"

struct MapFault {
    int line; // 1-based line of the file the fault belongs to; 0 for the file as a whole
    std::string message;
};

// The records of one map text, released with their holder.
struct MapText : MapTextRecord {
    MapText() : MapTextRecord{} {}
    ~MapText() { FreeMapText(this); }
    MapText(const MapText&) = delete;
    MapText& operator=(const MapText&) = delete;
};

// Reads map text with the engine's reader: 1 when it holds a whole map, 0 with the first
// fault the reader met added to faults. The reader stops there, as the engine does: after
// a broken form nothing that follows can be placed.
int ParseMapText(const std::string& text, MapText* map, std::vector<MapFault>* faults);

// The same for a file or stream, read whole as the engine reads it: 0 and no fault when it
// cannot be opened or read, else 1 with any fault in faults (a file over MaxMapFileBytes
// gets one on line 0).
int ReadMapFile(const char* path, MapText* map, std::vector<MapFault>* faults);

// Every invariant the reader does not refuse: a scale factor of at least 1, closed clockwise
// convex loops of at least 3 linedefs, heights in 16 bits with the ceiling not below the
// floor, no zero-length linedef, a start yaw in 0..359 and the start strictly inside a
// sector by the engine's own test. (Closed runs and symmetric partners on the same edge in
// another sector are the shared map reader's own rules: a map that breaks them never reads.)
// Textures are not looked at. Does nothing for a map that did not read whole.
void CheckMapStructure(const MapText& map, std::vector<MapFault>* faults);

// Sorts faults by line, keeping the order of faults on one line.
void SortFaults(std::vector<MapFault>* faults);
