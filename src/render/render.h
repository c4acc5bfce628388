// The 3D view: portal traversal and the rasterizers it drives.
#pragma once

#include <cstddef>
#include <cstdint>

// Texture extents of the next wall piece, set by the traversal before every DrawWall.
extern thread_local constinit float
    WallLength; // along the top edge, P0 to P1: the linedef's length
extern thread_local constinit float WallHeight; // down the left edge, P0 to P3: the piece's height

// Draws the sector and what is visible through its portals, clipped to the current level.
void DrawSector(int sector);
// DrawSector calls since it was last cleared: the bench's count of sectors visited. One
// addition per sector, so the engine keeps it too.
extern thread_local constinit uint32_t SectorsVisited;
// The sectors one frame may draw, root included: two per pixel of the view (at most what
// 640 x 480 gets), several times what the widest views of valid maps draw. Once a frame has drawn
// them it follows no more portals, so a map whose portals lead every way at once still ends its
// frames.
uint32_t SectorBudget();
// For tests: a budget of the given sectors per frame; 0 goes back to the view's own.
void SetSectorBudget(uint32_t sectors);
// Gives the wall's texture-coordinate slots room for a run `width` pixels long (never less
// than 640, which needs no allocation); 0 without memory, keeping room for 640. Called at
// start-up, never during a frame.
int SizeWallSlots(int32_t width);
// The work one frame may do, in units of about one pixel drawn: the pixels drawn, the rows of
// the clip levels built and 4 for each linedef of each sector visited. 128 times the view's
// pixels (at most 2^27), far above what any valid view spends; once a frame has done it, the frame
// draws nothing more, so sectors that overdraw each other's openings still end their frames.
uint64_t WorkBudget();
// For tests: a work budget of the given units; 0 goes back to the view's own.
void SetWorkBudget(uint64_t work);
// The work of the frame under way, or of the last one once it is drawn.
uint64_t FrameWork();
// Tests and the bench: 1 draws the view through the traversal's straightforward twin, which
// transforms every corner afresh, the oracle its per-frame vertex cache must match; 0 (the
// default) the fast form.
void SetTraversalReference(int on);
// For tests: the fast traversal keeps at most `records` corners of the sectors' rings for a
// frame, so that the visits past them take the rings per path depth; 0 gives back the whole
// pool.
void SetRingPoolRecords(uint32_t records);
// The slots of one set for runs up to `width` pixels: the start, one end for each of the
// (width + 7) / 8 shortest segments, and a spare, since they are formed two or four at a time.
constexpr size_t WallSlotsPerSet(int32_t width)
{
    return (static_cast<size_t>(width) + 7) / 8 + 2;
}
// The values of both sets' u and v: what UseWallSlots takes.
constexpr size_t WallSlotValues(int32_t width)
{
    return 4 * WallSlotsPerSet(width);
}
// Points the calling thread's slots at `block`, WallSlotValues(width) values, for runs up to
// `width` pixels: a thread drawing a band of the view has slots of its own.
void UseWallSlots(int32_t* block, int32_t width);
// CameraPoints 0..3: P0, P1 the top edge, P2, P3 the bottom edge; texture origin at P0.
void DrawWall(const uint8_t* texture);
// The same picture with four segment ends formed per pass in 256-bit lanes: only where
// SpanAvx2Available().
void DrawWallAvx2(const uint8_t* texture);
// The straightforward twin of DrawWall, one reciprocal and one DrawSpan per segment in
// turn: the oracle the fast one must match byte for byte.
void DrawWallReference(const uint8_t* texture);
// CameraPoints 0..count-1; h is eye height minus plane height.
void DrawFloorOrCeiling(int count, const uint8_t* texture, float h, float viewX, float viewY,
                        int yaw, int pitch);
// Builds the clip level depth - 1 from the portal quad in CameraPoints 0..3; 1 when any
// pixel of it shows.
int PortalClip();
// PortalClip with every row through the one-row loop: the twin its packed rows must match,
// which the traversal's own twin clips with.
int PortalClipReference();
// PortalClip from its edge walk on, for an opening whose projection and bounds are known:
// ScreenPolygon and PolygonBounds hold what ProjectPolygon and BoundPolygon against the
// parent level made of it, and the bounds passed.
int ClipProjectedOpening();
// ClipProjectedOpening from its rows on, with EdgeTable already holding the opening's
// LeftX and RightX for the rows of PolygonBounds.
int ClipTabledOpening();
