// Draws the 3D view sector by sector through portals, with no depth buffer: each sector is
// clipped to the region of its portal's opening, which convex sectors never overlap, and a
// frame draws a bounded number of sectors. Reads WorldMap, ViewState and the Viewport.
#include "platform/signals.h"
#include "platform/video.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/clip_stack.h"
#include "render/polygon.h"
#include "render/render.h"
#include "render/span_dispatch.h"
#include "world/map.h"

thread_local constinit float WallLength{};
thread_local constinit float WallHeight{};
thread_local constinit uint32_t SectorsVisited = 0;

namespace
{

thread_local int Nesting = 0; // DrawSector calls under way; 0 before a frame's root call
thread_local uint32_t DrawnInFrame =
    0; // DrawSector calls since the frame's root call, root included
thread_local uint32_t FrameBudget = 0; // sectors this frame may draw
uint32_t BudgetSet = 0;                // a budget set for a test; 0 takes it from the view

// A frame's work, in units of about one pixel drawn: the pixels the rasterizers hand on, the
// rows PortalClip builds, and WorkPerLine for every linedef of every sector visited (its
// walls, floor, ceiling and portals are set up, if not drawn).
constexpr uint64_t WorkPerLine = 4;
// Per thread: every band's thread walks the whole tree and charges the same lines and rows,
// but counts only its own band's pixels.
thread_local uint64_t PixelsAtStart = 0; // SpanPixels at the frame's root call
thread_local uint64_t WorkCharged = 0;   // lines and clip rows charged since then
thread_local uint64_t WorkBudgetNow = 0; // the work this frame may do
uint64_t WorkBudgetSet = 0;              // a work budget set for a test; 0 takes it from the view

inline uint64_t WorkSpent()
{
    return SpanPixels - PixelsAtStart + WorkCharged;
}

// The corners of one polygon as the traversal sets them up in CameraPoints, slot by slot.
// The fast form takes them from the frame's corner cache and gathers their screen extent, so
// that a polygon wholly in front of the eye whose extent misses the clip level is known to
// draw nothing before its rasterizer or PortalClip projects it again: on the open grid's wide
// views four polygons in five end there. The twin transforms every corner afresh and leaves
// every decision to the callee.
template <int Cached> struct PolygonCorners {
    int allFront = 1;
    ScreenExtent extent;
    PolygonBoundsRecord bounds; // BoundExtent's, when Hidden found the polygon in the level

    // Also the screen point into ScreenPolygon's slot, which is scratch until the polygon's
    // own projection fills it; an opening hands it on from there.
    void Set(int vertex, int slot, int tableAngle, float height)
    {
        if constexpr (Cached) {
            const CornerRecord& c = CachedCorner(vertex, tableAngle, height);
            CameraPoints[slot] = c.point;
            ScreenPolygon.x[slot] = c.col;
            ScreenPolygon.y[slot] = c.row;
            if (!c.front)
                allFront = 0;
            else if (slot == 0)
                ExtentStart(extent, c.col, c.row);
            else
                ExtentAdd(extent, c.col, c.row);
        } else {
            TransformVertex(vertex, slot, tableAngle, height);
        }
    }

    // 1 when the polygon certainly draws nothing in the level. With every point in front the
    // projection keeps them all, in slot order, so BoundPolygon would see this very extent.
    int Hidden(const BoundaryLevel& level)
    {
        if constexpr (Cached)
            return allFront && !BoundExtent(extent, level, bounds);
        (void)level;
        return 0;
    }

    // PortalClip of the quad, once pushed; when its projection is already known (every point
    // in front, found in the level by Hidden) from the edge walk on.
    int ClipOpening()
    {
        if constexpr (Cached) {
            if (allFront) {
                ScreenPolygon.count = 4;
                PolygonBounds = bounds;
                return ClipProjectedOpening();
            }
        }
        return PortalClip();
    }
};

template <int Cached> void DrawSectorOn(int s);
// The form a frame's root call takes, chosen by SetTraversalReference.
void (*Traverse)(int s) = DrawSectorOn<1>;

} // namespace

void SetTraversalReference(int on)
{
    Traverse = on ? DrawSectorOn<0> : DrawSectorOn<1>;
}

// Each sector drawn behind a portal shows at least one pixel, and in a valid map the regions
// drawn at one depth do not overlap, so a view draws at most one sector per pixel at each
// depth. The widest views found, the largest grid of open rooms a map can hold (90 x 90)
// seen along its diagonal, draw 0.57 sectors per pixel (320 x 166, level), 1.09 tilted 10
// degrees, and 0.51 (640 x 412, tilted 20 degrees); two per pixel leaves them room. The
// larger views of the extra modes see little more of a map (that grid at 3840 x 2160:
// 233 000 sectors at most, 0.03 per pixel), while a sector costs about the same at every
// size, so no view gets more than 640 x 480 does: two per pixel there would let a frame of
// the largest mode draw 14 million sectors, some 8 s of a map whose every sector is a pixel.
constexpr uint64_t SectorBudgetCap = 2 * 640 * 412;

uint32_t SectorBudget()
{
    if (BudgetSet)
        return BudgetSet;
    uint64_t width = Viewport.width > 0 ? static_cast<uint64_t>(Viewport.width) : 0;
    uint64_t rows = Viewport.viewHeight > 0 ? static_cast<uint64_t>(Viewport.viewHeight) : 0;
    uint64_t budget = 2 * width * rows;
    if (budget < 1)
        return 1;
    return static_cast<uint32_t>(budget > SectorBudgetCap ? SectorBudgetCap : budget);
}

void SetSectorBudget(uint32_t sectors)
{
    BudgetSet = sectors;
}

// In a valid map every view pixel is drawn once, and the work besides is a few lines per
// sector visited and a few rows per opening: the widest views found (the open 90 x 90 grid
// along its diagonal, level and tilted, in every mode) spend at most 25 times the view's
// pixels (320 x 166, tilted 10 degrees; 15 at 640 x 412). 128 times leaves them five times
// that, and holds a map whose sectors overdraw each other's openings (non-convex, or piled
// on one another) to some 34 million pixels a frame at 640 x 480, where the sector budget
// alone let one frame draw 44 billion. The larger views of the extra modes spend little more
// than their pixels (that grid at 3840 x 2160: 21 million units at most, 3 views' worth), so
// their budget stops at WorkBudgetCap, six times that, which keeps a frame that overdraws
// to some 150 ms.
constexpr uint64_t WorkBudgetCap = 1u << 27;

uint64_t WorkBudget()
{
    if (WorkBudgetSet)
        return WorkBudgetSet;
    uint64_t width = Viewport.width > 0 ? static_cast<uint64_t>(Viewport.width) : 0;
    uint64_t rows = Viewport.viewHeight > 0 ? static_cast<uint64_t>(Viewport.viewHeight) : 0;
    const uint64_t budget = 128 * width * rows;
    if (budget < 1)
        return 1;
    return budget > WorkBudgetCap ? WorkBudgetCap : budget;
}

void SetWorkBudget(uint64_t work)
{
    WorkBudgetSet = work;
}

uint64_t FrameWork()
{
    return WorkSpent();
}

void DrawSector(int s)
{
    if (Nesting == 0) {
        DrawnInFrame = 0;
        FrameBudget = SectorBudget();
        PixelsAtStart = SpanPixels;
        WorkCharged = 0;
        WorkBudgetNow = WorkBudget();
        BeginVertexFrame();
    }
    Traverse(s);
}

namespace
{

template <int Cached> void DrawSectorOn(int s)
{
    Nesting++;
    DrawnInFrame++;
    JitterIndex = 0;
    BandEpoch += 1;
    SectorsVisited += 1;
    const Sector& sector = WorldMap.sectors[s];
    const LineDef* lines = WorldMap.lineDefs;
    const int first = sector.firstLine, last = sector.lastLine;
    WorkCharged += WorkPerLine * static_cast<uint64_t>(last >= first ? last - first + 1 : 0);
    const int a = TableAngle(ViewState.yaw);
    const float hF = static_cast<float>(static_cast<double>(ViewState.eyeZ) - sector.floorHeight);
    const float hC = static_cast<float>(static_cast<double>(ViewState.eyeZ) - sector.ceilingHeight);

    for (int l = first; l <= last; l++) {
        const LineDef& line = lines[l];
        if (IsPortal(line))
            continue;
        PolygonCorners<Cached> wall;
        wall.Set(line.startVertex, 0, a, hC);
        wall.Set(line.endVertex, 1, a, hC);
        wall.Set(line.endVertex, 2, a, hF);
        wall.Set(line.startVertex, 3, a, hF);
        if (wall.Hidden(CurrentLevel()))
            continue;
        WallLength = line.length;
        WallHeight = static_cast<float>(static_cast<double>(hF) - hC);
        RenderPaths.drawWall(WorldMap.textures[line.texture].image);
    }

    // n + 1 points must fit CameraPoints; the loader refuses larger sectors, and a sector
    // that got past it anyway keeps its walls but loses its floor and ceiling.
    const int n = last - first + 1;
    if (n <= MaxSectorLines) {
        PolygonCorners<Cached> floor;
        floor.Set(lines[first].startVertex, 0, a, hF);
        for (int k = 1; k <= n; k++)
            floor.Set(lines[first + k - 1].endVertex, k, a, hF);
        if (!floor.Hidden(CurrentLevel()))
            DrawFloorOrCeiling(n + 1, WorldMap.textures[sector.floorTexture].image, hF, ViewState.x,
                               ViewState.y, ViewState.yaw, ViewState.pitch);

        // Seen from below the screen mirrors the loop, so the ceiling runs backwards.
        PolygonCorners<Cached> ceiling;
        ceiling.Set(lines[last].endVertex, 0, a, hC);
        for (int k = 1; k <= n; k++)
            ceiling.Set(lines[last - k + 1].startVertex, k, a, hC);
        if (!ceiling.Hidden(CurrentLevel()))
            DrawFloorOrCeiling(n + 1, WorldMap.textures[sector.ceilingTexture].image, hC,
                               ViewState.x, ViewState.y, ViewState.yaw, ViewState.pitch);
    }

    for (int l = first; l <= last; l++) {
        const LineDef& line = lines[l];
        if (!IsPortal(line))
            continue;
        // A frame that has done its work draws nothing more: no step wall, no sector behind
        // a portal, here or in the sectors on the path back to the root.
        if (WorkSpent() >= WorkBudgetNow)
            break;
        const int b = line.partnerSector;
        // Tested before the push: the stack holds the path up to but not including s, so
        // the portal back to where s was entered from is skipped here.
        if (SectorStackContains(b))
            continue;
        const Sector& behind = WorldMap.sectors[b];
        const int dC = sector.ceilingHeight - behind.ceilingHeight;
        const int dF = sector.floorHeight - behind.floorHeight;
        const float hUpper = static_cast<float>(static_cast<double>(dC) + hC);
        const float hLower = static_cast<float>(static_cast<double>(dF) + hF);
        const uint8_t* texture = WorldMap.textures[line.texture].image;

        // Only the steps that face s: a higher ceiling or lower floor behind the portal is
        // the neighbour's own step wall, drawn when seen from its side.
        if (dC > 0) {
            PolygonCorners<Cached> upper;
            upper.Set(line.startVertex, 0, a, hC);
            upper.Set(line.endVertex, 1, a, hC);
            upper.Set(line.endVertex, 2, a, hUpper);
            upper.Set(line.startVertex, 3, a, hUpper);
            if (!upper.Hidden(CurrentLevel())) {
                WallLength = line.length;
                WallHeight = static_cast<float>(dC);
                RenderPaths.drawWall(texture);
            }
        }
        if (dF < 0) {
            PolygonCorners<Cached> lower;
            lower.Set(line.startVertex, 0, a, hLower);
            lower.Set(line.endVertex, 1, a, hLower);
            lower.Set(line.endVertex, 2, a, hF);
            lower.Set(line.startVertex, 3, a, hF);
            if (!lower.Hidden(CurrentLevel())) {
                WallLength = line.length;
                WallHeight = static_cast<float>(-dF);
                RenderPaths.drawWall(texture);
            }
        }

        // A path already StackCapacity long has no entry or level left for one more
        // portal: the sector behind it is not drawn on this path, rather than writing past
        // the stacks. The step walls above are still drawn.
        if (SectorStack.depth >= StackCapacity)
            continue;
        // A frame that has drawn its budget of sectors follows no further portal, nor one
        // asked by a stop signal to end the run.
        if (DrawnInFrame >= FrameBudget || StopSignal)
            continue;

        // The opening between the lower ceiling and the higher floor, set up after the step
        // walls so they cannot disturb it.
        const float top = dC > 0 ? hUpper : hC;
        const float bottom = dF < 0 ? hLower : hF;
        PolygonCorners<Cached> opening;
        opening.Set(line.startVertex, 0, a, top);
        opening.Set(line.endVertex, 1, a, top);
        opening.Set(line.endVertex, 2, a, bottom);
        opening.Set(line.startVertex, 3, a, bottom);
        // The level it would be clipped against is this sector's own, the parent once pushed.
        if (opening.Hidden(CurrentLevel()))
            continue;
        SectorStackPush(s);
        if (opening.ClipOpening()) {
            WorkCharged += static_cast<uint64_t>(PolygonBounds.bottom - PolygonBounds.top + 1);
            DrawSectorOn<Cached>(b);
        }
        SectorStackPop();
    }
    Nesting--;
}

} // namespace
