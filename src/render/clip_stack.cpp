// The portal path and its clip levels. Level 0 is rebuilt on every display-mode change;
// deeper levels are written by portal clipping.
#include "render/clip_stack.h"

#include <cstring>
#include <new>

#include "platform/video.h"

thread_local constinit SectorStackRecord SectorStack{};
thread_local constinit BoundaryLevel* Boundaries = nullptr;
thread_local constinit int32_t BoundaryRows = MaxScreenRows;

size_t BoundaryBlockBytes(int32_t rows)
{
    return StackCapacity * (sizeof(BoundaryLevel) + static_cast<size_t>(rows) * sizeof(RowSpan));
}

BoundaryLevel* PlaceBoundaryLevels(uint8_t* block, int32_t rows)
{
    BoundaryLevel* levels = reinterpret_cast<BoundaryLevel*>(block);
    RowSpan* spans = reinterpret_cast<RowSpan*>(block + StackCapacity * sizeof(BoundaryLevel));
    for (int i = 0; i < StackCapacity; i++) {
        levels[i] = BoundaryLevel{0, -1, 0, -1, spans + static_cast<size_t>(i) * rows};
    }
    BoundaryRows = rows;
    Boundaries = levels;
    return levels;
}

BoundaryLevel* AllocBoundaryLevels()
{
    const int32_t rows = LargestModeHeight();
    uint8_t* block = new (std::nothrow) uint8_t[BoundaryBlockBytes(rows)];
    return block ? PlaceBoundaryLevels(block, rows) : nullptr;
}

void FreeBoundaryLevels(BoundaryLevel* levels)
{
    delete[] reinterpret_cast<uint8_t*>(levels);
}

void CopyBoundaryLevel(int to, int from)
{
    BoundaryLevel& t = Boundaries[to];
    const BoundaryLevel& f = Boundaries[from];
    RowSpan* rows = t.rows;
    std::memcpy(rows, f.rows, static_cast<size_t>(BoundaryRows) * sizeof(RowSpan));
    t = f;
    t.rows = rows;
}

namespace
{

// How often each sector index is on the stack, kept by push and pop, so that the traversal's
// path test is one load instead of a walk down a path up to 127 portals long. A count rather
// than a flag, since nothing stops a sector being pushed twice; 128 entries fit a byte.
// One per thread, as the path it counts.
thread_local uint8_t OnStack[SectorIndexCapacity];

inline int Counted(int sector)
{
    return sector >= 0 && sector < SectorIndexCapacity;
}

} // namespace

void SectorStackReset()
{
    for (int i = 0; i < SectorStack.depth && i < StackCapacity; i++)
        if (Counted(SectorStack.entries[i]))
            OnStack[SectorStack.entries[i]] -= 1;
    SectorStack.depth = 0;
}

void SectorStackPush(int sector)
{
    SectorStack.entries[SectorStack.depth] = sector;
    SectorStack.depth += 1;
    if (Counted(sector))
        OnStack[sector] += 1;
}

void SectorStackPop()
{
    SectorStack.depth -= 1;
    const int sector = SectorStack.entries[SectorStack.depth];
    if (Counted(sector))
        OnStack[sector] -= 1;
}

int SectorStackContains(int sector)
{
    if (Counted(sector))
        return OnStack[sector] != 0;
    // The root marker and anything a sector index cannot be: the walk from the top.
    for (int i = SectorStack.depth - 1; i >= 0; i--)
        if (SectorStack.entries[i] == sector)
            return 1;
    return 0;
}

void ResetBoundaries()
{
    if (!Boundaries)
        return;
    SectorStackReset();
    SectorStackPush(-1);
    BoundaryLevel& root = Boundaries[0];
    root.top = 0;
    root.bottom = Viewport.viewHeight - 1;
    root.left = 0;
    root.right = Viewport.width - 1;
    for (int row = 0; row < Viewport.viewHeight && row < BoundaryRows; row++) {
        root.rows[row].left = 0;
        root.rows[row].right = static_cast<int16_t>(Viewport.width - 1);
    }
}
