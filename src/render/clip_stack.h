// The sectors on the current portal path and, per path depth, the screen region through
// which the sector at that depth is seen.
#pragma once

#include <cstdint>

#include "platform/video.h"

constexpr int StackCapacity = 128; // root marker plus 127 portals in a row
constexpr int MaxScreenRows = MaxScreenHeight;

struct SectorStackRecord {
    int entries[StackCapacity]; // sector indices, bottom first; entry 0 is the root marker -1
    int depth;                  // entries in use
};
extern SectorStackRecord SectorStack;

struct RowSpan {
    int16_t left;  // first visible column; left > right shows nothing
    int16_t right; // last visible column, inclusive
};

struct BoundaryLevel {
    int32_t top;                 // first row of the region
    int32_t bottom;              // last row, inclusive
    int32_t left;                // least visible column over the rows
    int32_t right;               // greatest visible column, inclusive
    RowSpan rows[MaxScreenRows]; // only top..bottom carry meaning
};
static_assert(sizeof(BoundaryLevel) == 1936, "a level is 16 + 480 x 4 bytes");

constexpr int BoundariesBytes = StackCapacity * static_cast<int>(sizeof(BoundaryLevel)); // 247808

// 128 levels, allocated by the driver (AllocBoundaries); null when absent.
extern BoundaryLevel* Boundaries;

void SectorStackReset();
void SectorStackPush(int sector);
void SectorStackPop();
int SectorStackContains(int sector);
void ResetBoundaries();

// The level the sector being drawn is clipped to: depth - 1.
inline BoundaryLevel& CurrentLevel()
{
    return Boundaries[SectorStack.depth - 1];
}
