// The portal path and its clip levels. Level 0 is rebuilt on every display-mode change;
// deeper levels are written by portal clipping.
#include "render/clip_stack.h"

#include "platform/video.h"

SectorStackRecord SectorStack;
BoundaryLevel* Boundaries = nullptr;

void SectorStackReset()
{
    SectorStack.depth = 0;
}

void SectorStackPush(int sector)
{
    SectorStack.entries[SectorStack.depth] = sector;
    SectorStack.depth += 1;
}

void SectorStackPop()
{
    SectorStack.depth -= 1;
}

int SectorStackContains(int sector)
{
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
    for (int row = 0; row < Viewport.viewHeight && row < MaxScreenRows; row++) {
        root.rows[row].left = 0;
        root.rows[row].right = static_cast<int16_t>(Viewport.width - 1);
    }
}
