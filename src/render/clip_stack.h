// The sectors on the current portal path and, per path depth, the screen region through
// which the sector at that depth is seen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video.h"

constexpr int StackCapacity = 128; // root marker plus 127 portals in a row
// Every sector index a map can hold: LineDef and Sector store them in 16 bits.
constexpr int SectorIndexCapacity = 32768;
constexpr int MaxScreenRows = MaxScreenHeight;

struct SectorStackRecord {
    int entries[StackCapacity]; // sector indices, bottom first; entry 0 is the root marker -1
    int depth;                  // entries in use
};
extern thread_local constinit SectorStackRecord SectorStack;

struct RowSpan {
    int16_t left;  // first visible column; left > right shows nothing
    int16_t right; // last visible column, inclusive
};

// A level's header; its rows lie in the block the levels were placed in, one span per row
// of the tallest mode enabled (480 without extra modes).
struct BoundaryLevel {
    int32_t top;    // first row of the region
    int32_t bottom; // last row, inclusive
    int32_t left;   // least visible column over the rows
    int32_t right;  // greatest visible column, inclusive
    RowSpan* rows;  // BoundaryRows spans; only top..bottom carry meaning
};

// 128 levels, allocated by the driver (AllocBoundaries); null when absent. The path and the
// levels are per thread: each band's thread walks the whole path with its own.
extern thread_local constinit BoundaryLevel* Boundaries;
// Rows per level of the levels last placed on this thread: 480, or the tallest extra mode's
// height.
extern thread_local constinit int32_t BoundaryRows;

// Bytes of one block of 128 levels of `rows` rows: the headers, then the rows of each level
// in turn (247808 for 480 rows, as the levels of the three original modes always took).
size_t BoundaryBlockBytes(int32_t rows);
// Lays the 128 levels out in block (BoundaryBlockBytes(rows) bytes, aligned for a pointer)
// and makes them the Boundaries; the rows are left as they were.
BoundaryLevel* PlaceBoundaryLevels(uint8_t* block, int32_t rows);
// A new block for LargestModeHeight() rows, placed; null without memory. Released by
// FreeBoundaryLevels, which tolerates null.
BoundaryLevel* AllocBoundaryLevels();
void FreeBoundaryLevels(BoundaryLevel* levels);
// Level `to` becomes a copy of level `from`, header and every row.
void CopyBoundaryLevel(int to, int from);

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
