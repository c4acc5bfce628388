// Renderer test worlds built straight into WorldMap (no map file), the screen and clip
// levels a frame needs, and a recorder of the runs handed to the span dispatch.
#pragma once

#include <cstdint>

#include "render/camera.h"
#include "world/movement.h"
#include "worldgen.h"

// Textures every fixture world carries. Texel (col, row) of texture t is
// FixtureTexel(t, col, row): a 16-texel checker in the texture's own colour group whose
// shade brightens down the rows (so an upside-down texture shows), and a white 8 x 8 corner
// at the origin (so the texture's origin shows).
constexpr int FixtureTextureCount = 6;
uint8_t FixtureTexel(int texture, int col, int row);

// The filter code at (col, row) of a 128 x 128 picture whose codes are `inside` elsewhere:
// 254 down the last column, 253 along the last row and 255 at their corner, which keep the
// filtered mapper's fixed neighbour offsets from reading past the texels.
uint8_t EdgeSafeCode(int col, int row, uint8_t inside);

// Builder: vertices are shared by position; a sector lists its corners clockwise on a map
// drawn with y upward (seen from inside, each wall runs left to right). Every wall gets the
// style's wall texture; an edge listed by two sectors in opposite directions becomes a portal.
// Texture numbers are slots of the fixture textures. Returns the sector's index.
void FixtureBegin();
int FixtureSector(const std::vector<GenPoint>& corners, const GenRoomStyle& style);
// Links the portals and moves everything into WorldMap with the fixture textures; 1 on success.
int FixtureFinish();
void FreeFixtureWorld();

// The fixture worlds.
// Single: one square room (-128, -128)..(256, 256), no portals.
int BuildSingleRoomWorld();
// Rooms: a hexagonal hall (sector 0) joined to an east room with a higher floor and lower
// ceiling (1), a far-east room level with it (2), a north room with a lower floor and
// higher ceiling (3), a closed door (4) and a room behind the door (5). Room 5 alone uses
// texture 5, room 1's floor alone texture 4.
int BuildRoomsWorld();
// Step: a long room (-400..200 along x) and a square beyond it; the second's ceiling 20 lower and
// floor 10 higher (sector 1), the portal's linedef with texture 3, nothing else with it.
int BuildStepWorld();
// Chain: `count` thin sectors in a row along x (4 units each, 100 wide), entered from x = 0.
int BuildChainWorld(int count);
// Grid: n x n open square rooms of 64 units from (0, 0), every shared side a portal.
int BuildGridWorld(int n);

// The angle and jitter tables built, Screen (307200 bytes) and Boundaries (128 levels)
// allocated, the headless back end in use and the display mode set; 1 on success. Release with
// FreeRenderScreen.
int SetupRenderScreen(int mode);
void FreeRenderScreen();
// What a render test leaves behind, taken away: the recorder, the fixture world and the screen
// released, the display options back at their defaults.
void FreeRenderFixtures();

// A fixed viewpoint of a golden frame: the world it is in and where the eye stands.
struct FixtureView {
    const char* name;
    int (*build)(); // one of the Build...World functions above
    float x, y;
    int yaw, pitch;
};

// A view-space point at depth 1 that projects exactly onto screen point (col, row): with a
// power-of-two projection scale the round trip is exact.
void SetScreenPoint(int slot, float col, float row);

// One recorded DrawSpan call, with the state the traversal had at that moment.
struct RecordedRun {
    int32_t offset; // destination - Screen
    const uint8_t* texture;
    int32_t u, v, du, dv, count;
    int32_t depth; // SectorStack.depth
    float wallLength, wallHeight;
};
constexpr int RecordCapacity = 200000;
extern RecordedRun* RecordedRuns; // RecordCapacity entries while recording
extern int RecordedCount;         // stops at RecordCapacity
extern int RecordOverflow;        // 1 when a run did not fit
// Per-pixel write counts of the Screen, filled by the recorder.
extern uint16_t* PixelWrites;

// Installs the recorder as DrawSpanHook (allocating its tables once) and clears them.
void StartRecording();
void StopRecording();
void FreeRecording();
