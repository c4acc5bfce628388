// Recipes of the fourteen demo textures and the status bar. Each paints colour and relief
// at texel centres with noise that repeats every 128 texels, then lights the relief from
// the upper left, so every texture tiles without a seam and reads as a surface from afar.
#include "texture_recipes.h"
#include "common/arith.h"

#include <cmath>

#include "procedural.h"
#include "tool_palette.h"

namespace
{

constexpr int Side = 128; // texture period in texels
constexpr double Pi = 3.14159265358979323846;

// Rows of blocks (bricks, stones, tiles): every row rowHeight texels high, each split at its
// own joint positions.
constexpr int MaxCourses = 16;
// This is also the stride of block ids in FindBlock. Block ids feed hashes and noise seeds, so
// changing it repaints the textures built from courses.
constexpr int MaxJoints = 16;
// For a seamless texture rows * rowHeight must be 128, as it is in each recipe here: 8 x 16, 4 x
// 32 or 2 x 64.
struct Courses {
    int rows;
    int rowHeight;
    int jointCount[MaxCourses];
    double joints[MaxCourses][MaxJoints]; // x of each vertical joint, ascending, in 0..127
};

struct BlockHit {
    int id;       // unique per block
    double joint; // distance (texels) from the point to the nearest joint
    double u, v;  // position inside the block, texels from its upper-left corner
};

// Finds the block under a point by its row first and then by that row's own joints. A block that
// runs over the left or right edge is one block with one id, so its tone and noise seed agree on
// both sides of the seam.
BlockHit FindBlock(const Courses& c, double x, double y)
{
    BlockHit hit;
    // Taking the floor before the remainder sends a y just above the texture to the row before,
    // and the correction below brings a negative row back into range: row -1 of 8 becomes 7.
    int row = TruncToInt(std::floor(y / c.rowHeight)) % c.rows;
    if (row < 0)
        row += c.rows;
    double inRow = y - std::floor(y / c.rowHeight) * c.rowHeight;
    // Distance to the nearer of the row's upper and lower edges, which are its horizontal joints.
    double jy = inRow < c.rowHeight - inRow ? inRow : c.rowHeight - inRow;
    int segment;
    double jx = JointDistance(x, c.joints[row], c.jointCount[row], Side, &segment);
    // Row 2, segment 3 gives id 35. Segments stay below MaxJoints, so ids of different rows cannot
    // collide.
    hit.id = row * MaxJoints + segment;
    hit.joint = jx < jy ? jx : jy;
    double u = x - c.joints[row][segment];
    // Brings u back for a block that wraps. In a brick row with joints 16, 48, 80 and 112, x = 4.5
    // belongs to the block starting at 112: u is -107.5 and becomes 20.5.
    hit.u = u - Side * std::floor(u / Side);
    hit.v = inRow;
    return hit;
}

// Regular bond: joints every blockWidth, every other row shifted by shift.
void RegularCourses(Courses& c, int rows, int rowHeight, int blockWidth, int shift)
{
    // blockWidth must divide 128 and shift must be less than blockWidth. The shifted joints then
    // stay ascending and inside the texture, as with width 32 and shift 16, where the last one is
    // 112.
    c.rows = rows;
    c.rowHeight = rowHeight;
    for (int r = 0; r < rows; r++) {
        c.jointCount[r] = Side / blockWidth;
        for (int j = 0; j < c.jointCount[r]; j++)
            c.joints[r][j] = j * blockWidth + ((r & 1) ? shift : 0);
    }
}

// Random bond: each row split into blocks of minWidth..maxWidth in steps of 8 texels, with
// a random start, joints of neighbouring rows kept at least 8 texels apart where possible.
void RandomCourses(Courses& c, int rows, int rowHeight, int minWidth, int maxWidth,
                   RandomSequence& random)
{
    c.rows = rows;
    c.rowHeight = rowHeight;
    for (int r = 0; r < rows; r++) {
        // Each attempt lays out a whole row afresh and the first one without a clash is kept.
        // Rejected attempts also use up random numbers, so a change to the clash rule alters the
        // rows that follow.
        for (int attempt = 0; attempt < 64; attempt++) {
            int start = 8 * static_cast<int>(NextRandom(random) % 16);
            int count = 0, at = 0;
            double joints[MaxJoints];
            while (at < Side && count < MaxJoints) {
                // Positions wrap, so they may come out of order: a start of 96 and a first width
                // of 40 give 96 and then 8. JointDistance needs them ascending, hence the sort.
                joints[count++] = (start + at) % Side;
                // The number of possible widths: 32..64 in steps of 8 gives five, from 32 to 64.
                int steps = (maxWidth - minWidth) / 8 + 1;
                int width = minWidth + 8 * static_cast<int>(NextRandom(random) % steps);
                // A remainder too narrow for a block of its own is added to this one, so the last
                // block can exceed maxWidth. With minWidth 32, at = 40 and width = 64 leave 24,
                // and the block becomes 88 wide.
                if (Side - at - width < minWidth)
                    width = Side - at;
                at += width;
            }
            // Sort the wrapped joint positions.
            for (int i = 1; i < count; i++)
                for (int k = i; k > 0 && joints[k] < joints[k - 1]; k--) {
                    double t = joints[k];
                    joints[k] = joints[k - 1];
                    joints[k - 1] = t;
                }
            bool clash = false;
            // The first row has no row above to compare with. The last attempt skips the test, so
            // that every row ends up with joints even if all earlier attempts clashed.
            if (r > 0 && attempt < 63) {
                for (int i = 0; i < count; i++)
                    if (JointDistance(joints[i], c.joints[r - 1], c.jointCount[r - 1], Side,
                                      nullptr) < 8.0)
                        clash = true;
            }
            // The row is stored only now, so a rejected layout never reaches c.
            if (!clash) {
                c.jointCount[r] = count;
                for (int i = 0; i < count; i++)
                    c.joints[r][i] = joints[i];
                break;
            }
        }
    }
}

// Shades are fractional: RampColour blends between neighbouring ramp entries and clamps
// out-of-range values, so recipes can add up offsets freely.
void Paint(int x, int y, int ramp, double shade)
{
    double c[3];
    RampColour(ramp, shade, c);
    SetPixel(x, y, c[0], c[1], c[2]);
}

// Blend between two painted colours.
void PaintMix(int x, int y, int rampA, double shadeA, int rampB, double shadeB, double t)
{
    // The blend is made between the two finished colours, since shades of different ramps have no
    // common scale. t = 0 gives the first colour and t = 1 the second.
    double a[3], b[3];
    RampColour(rampA, shadeA, a);
    RampColour(rampB, shadeB, b);
    SetPixel(x, y, Mix(a[0], b[0], t), Mix(a[1], b[1], t), Mix(a[2], b[2], t));
}

// Distance of (x, y) from (cx, cy) in units of radius, the nearest copy around the texture:
// below 1 inside a round feature (rivet, screw) of that radius.
double Dome(double x, double y, double cx, double cy, double radius)
{
    double dx = x - cx, dy = y - cy;
    // Takes the nearest copy around the texture: with cx = 126, x = 2 gives -124, which becomes 4.
    dx -= Side * std::floor(dx / Side + 0.5);
    dy -= Side * std::floor(dy / Side + 0.5);
    return std::sqrt(dx * dx + dy * dy) / radius;
}

// The pattern most block recipes follow: find the block, paint joints and leave early, then shade
// the face from a tone per block plus noise, and set the relief that ApplyRelief lights at the
// end.
void PaintBrick()
{
    Courses c;
    RegularCourses(c, 8, 16, 32, 16);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            double rough = Fbm(px, py, 16, 16, 2, 0.5, Side, 11);
            // The noise moves the brick's outline by up to 0.7 texels either way, so the mortar
            // line looks uneven instead of ruled.
            double j = hit.joint + (rough - 0.5) * 1.4;
            double grain = Fbm(px, py, 8, 8, 4, 0.55, Side, 12);
            if (j < 1.1) {
                Paint(x, y, RampStone, 9.5 + (grain - 0.5) * 3.0);
                ReliefAt(x, y) = 0.3 * grain;
                continue;
            }
            // Hashing the id gives one tone to the whole brick, including a brick split by the
            // texture's edge.
            double tone = HashUnit(hit.id, 0, 101);
            double shade = 7.6 + (tone - 0.5) * 2.6 + (grain - 0.5) * 3.5;
            // Burnt patches and pits in clusters, never lone texels.
            double burn = Fbm(px, py, 4, 4, 3, 0.5, Side, 13 + hit.id);
            shade -= 2.0 * SmoothStep(0.58, 0.75, burn);
            double pits = Fbm(px, py, 32, 32, 2, 0.5, Side, 14);
            shade -= 1.6 * SmoothStep(0.68, 0.78, pits);
            // About 22 in 100 bricks are tinted with dirt, decided per id so that a brick is never
            // tinted in part.
            if (HashUnit(hit.id, 1, 102) < 0.22)
                PaintMix(x, y, RampBrick, shade, RampDirt, shade + 0.5, 0.45);
            else
                Paint(x, y, RampBrick, shade);
            // The rise starts at 1.1, the same limit as the mortar test, so the rounded shoulder
            // begins where the mortar ends. Change the two together.
            ReliefAt(x, y) =
                1.8 * SmoothStep(1.1, 3.6, j) + 0.5 * grain - 0.4 * SmoothStep(0.68, 0.78, pits);
        }
    }
    // Lighting has to wait until every texel is painted, because it reads the relief of the
    // neighbours and scales the colours already there. A second call would light the picture
    // twice.
    ApplyRelief(0.9, 1);
}

void PaintStoneBlocks()
{
    // The sequence starts from a fixed value on each call, so the layout does not depend on which
    // textures were painted before.
    RandomSequence random = {0x5701E};
    Courses c;
    RandomCourses(c, 4, 32, 32, 64, random);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            double rough = Fbm(px, py, 16, 16, 3, 0.5, Side, 21);
            // Wobbles the outline by up to one texel, more than for bricks, and the wider shoulder
            // in the relief below gives rounder stones.
            double j = hit.joint + (rough - 0.5) * 2.0;
            // Adding the block's id to the seed keeps the grain from running on from one stone to
            // the next.
            double grain = Fbm(px, py, 8, 8, 5, 0.55, Side, 22 + hit.id);
            if (j < 1.2) {
                Paint(x, y, RampStone, 3.0 + grain * 1.5);
                ReliefAt(x, y) = 0.0;
                continue;
            }
            double tone = HashUnit(hit.id, 0, 201);
            double shade = 8.0 + (tone - 0.5) * 3.0 + (grain - 0.5) * 4.0;
            // Chisel marks: soft diagonal strokes in each block.
            double chisel = Fbm(px + py * 0.6, py - px * 0.3, 16, 4, 2, 0.5, Side, 23 + hit.id);
            shade += (chisel - 0.5) * 1.5;
            double stain = Fbm(px, py, 4, 4, 4, 0.5, Side, 24);
            shade -= 1.5 * SmoothStep(0.55, 0.75, stain);
            Paint(x, y, RampStone, shade);
            ReliefAt(x, y) = 2.6 * SmoothStep(1.2, 5.5, j) + 1.4 * grain + 0.4 * chisel;
        }
    }
    ApplyRelief(1.0, 1);
}

void PaintWoodPlanks()
{
    // Joints and knots are drawn from one sequence in this order. An extra draw in between would
    // move everything drawn after it.
    RandomSequence random = {0x3000D};
    const int planks = 8, plankHeight = 16;
    // Two butt joints per plank, 40..88 texels apart, so every plank row holds two boards.
    double joints[planks][2];
    for (int p = 0; p < planks; p++) {
        double first = std::floor(NextRange(random, 0.0, 128.0));
        // The gap is 40..87, which leaves 41..88 for the other board of the row. A first joint at
        // 100 and a gap of 50 give 150, wrapped to 22.
        double second = first + std::floor(NextRange(random, 40.0, 88.0));
        if (second >= Side)
            second -= Side;
        // JointDistance needs ascending cuts, so the pair is ordered after the wrap.
        joints[p][0] = first < second ? first : second;
        joints[p][1] = first < second ? second : first;
    }
    double knotX[planks], knotY[planks];
    for (int p = 0; p < planks; p++) {
        knotX[p] = NextRange(random, 0.0, 128.0);
        // Knots stay 5 to 11 texels down their 16-texel plank, so their dark heart keeps clear of
        // the joints above and below.
        knotY[p] = p * plankHeight + NextRange(random, 5.0, 11.0);
    }
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            int p = y / plankHeight;
            double v = py - p * plankHeight;
            double jy = v < plankHeight - v ? v : plankHeight - v;
            int segment;
            double jx = JointDistance(px, joints[p], 2, Side, &segment);
            double j = jx < jy ? jx : jy;
            if (j < 0.75) {
                Paint(x, y, RampWood, 1.5);
                ReliefAt(x, y) = 0.0;
                continue;
            }
            // Two boards per row give ids 0..15. The board that wraps around the edge is segment 1
            // on both sides.
            int board = p * 2 + segment;
            double tone = HashUnit(board, 0, 301);
            double kx = px - knotX[p];
            // Only x takes the nearest copy, as boards wrap sideways; a knot is measured only from
            // texels of its own plank row, so ky needs no wrap.
            kx -= Side * std::floor(kx / Side + 0.5);
            double ky = py - knotY[p];
            // An elliptical distance: 1 lies 3.2 texels to the side of the knot and 1.8 above or
            // below it.
            double knotD = std::sqrt((kx / 3.2) * (kx / 3.2) + (ky / 1.8) * (ky / 1.8));
            // The grain bends around the knot.
            double bend = 3.0 * ky / (1.0 + knotD * knotD);
            double warp = Fbm(px, py, 2, 8, 3, 0.5, Side, 302 + board);
            // The grain coordinate: the height in the plank, pushed aside near the knot and
            // shifted by up to 9 texels of slow noise. Lines of equal g are the grain lines.
            double g = v + bend + 9.0 * warp;
            // One light and dark cycle takes about 3.9 texels of g; the tone shifts the phase so
            // that neighbouring boards do not line up.
            double rings = 0.5 + 0.5 * std::sin(g * 1.6 + tone * 6.0);
            // With 4 cells along and 64 across, the first octave makes streaks 32 texels long and
            // 2 thick.
            double streak = Fbm(px, py, 4, 64, 2, 0.5, Side, 303 + board);
            double shade = 8.0 + (tone - 0.5) * 3.0 + (rings - 0.5) * 2.2 + (streak - 0.5) * 3.0;
            // The dark heart of the knot: 4 shades at its centre, about 0.9 at knotD = 1. The next
            // line adds fainter rings that reach further out.
            shade -= 4.0 * std::exp(-knotD * knotD * 1.5);
            shade -= 1.0 * std::exp(-knotD * knotD * 0.25) * (0.5 + 0.5 * std::sin(knotD * 4.0));
            Paint(x, y, RampWood, shade);
            ReliefAt(x, y) = 1.2 * SmoothStep(0.75, 2.0, j) + 0.25 * rings;
        }
    }
    ApplyRelief(0.8, 1);
}

// Rivet positions inside a 64 x 64 plate.
const double RivetSpots[8][2] = {{6, 6},   {32, 6}, {58, 6},  {6, 32},
                                 {58, 32}, {6, 58}, {32, 58}, {58, 58}};

void PaintMetalPlates()
{
    Courses c;
    // Two rows of two plates without a shift, so the rivet positions inside a 64 x 64 plate fit
    // each of them.
    RegularCourses(c, 2, 64, 64, 0);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            // Cells 64 texels wide and 2 high make the horizontal brush marks. The seed is shared,
            // so the marks run on across plates.
            double brushed = Fbm(px, py, 2, 64, 2, 0.5, Side, 401);
            if (hit.joint < 1.0) {
                Paint(x, y, RampMetal, 2.0);
                ReliefAt(x, y) = 0.0;
                continue;
            }
            double tone = HashUnit(hit.id, 0, 402);
            double stain = Fbm(px, py, 4, 4, 4, 0.5, Side, 403);
            double shade = 8.5 + (tone - 0.5) * 2.0 + (brushed - 0.5) * 2.4;
            shade -= 2.2 * SmoothStep(0.55, 0.78, stain);
            double relief = 1.6 * SmoothStep(1.0, 3.0, hit.joint) + 0.15 * brushed;
            for (const auto& spot : RivetSpots) {
                // Block coordinates repeat the same eight rivets on every plate. They are at most
                // 58 texels from a spot, so the wrap in Dome has no effect here.
                double d = Dome(hit.u, hit.v, spot[0], spot[1], 2.6);
                if (d < 1.0) {
                    // The height of a half sphere: full at the centre and 0 at d = 1, so the head
                    // meets the plate without a step.
                    relief += 1.6 * std::sqrt(1.0 - d * d);
                    shade += 1.0;
                } else if (d < 1.35) {
                    // A dark ring from 2.6 to about 3.5 texels sets the rivet off from the plate.
                    // It changes only the shade, not the relief.
                    shade -= 2.0;
                }
            }
            Paint(x, y, RampMetal, shade);
            ReliefAt(x, y) = relief;
        }
    }
    ApplyRelief(1.0, 1);
}

void PaintFloorTiles()
{
    Courses c;
    RegularCourses(c, 4, 32, 32, 0);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            double cloud = Fbm(px, py, 8, 8, 4, 0.55, Side, 501);
            // No noise is added to the joint distance here, so the grout lines stay straight.
            if (hit.joint < 1.0) {
                Paint(x, y, RampStone, 5.5 + cloud);
                ReliefAt(x, y) = 0.0;
                continue;
            }
            double tone = HashUnit(hit.id, 0, 502) - 0.5;
            // The checker matches the blocks only because the courses are 32 x 32 without a shift.
            // Four tiles each way is an even number, so the alternation also holds across the
            // texture's edges.
            bool light = ((x / 32) + (y / 32)) & 1;
            // A soft sheen towards the upper left of each tile, like light on a glaze.
            double sheen = 0.6 * (1.0 - (hit.u + hit.v) / 64.0);
            if (light)
                Paint(x, y, RampTile, 10.8 + tone * 0.8 + (cloud - 0.5) * 2.0 + sheen);
            else
                Paint(x, y, RampSlate, 8.5 + tone * 0.8 + (cloud - 0.5) * 2.2 + sheen);
            ReliefAt(x, y) = 1.0 * SmoothStep(1.0, 2.6, hit.joint);
        }
    }
    ApplyRelief(0.7, 1);
}

void PaintMarble()
{
    Courses c;
    RegularCourses(c, 2, 64, 64, 0);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            if (hit.joint < 0.9) {
                Paint(x, y, RampMarble, 6.0);
                ReliefAt(x, y) = 0.0;
                continue;
            }
            // Each slab gets its own veins. The stride of 17 per id leaves room for the offsets 5
            // and 9 used below before the next id's seed.
            uint32_t seed = 600u + 17u * hit.id;
            // Veins follow the level lines of slow fBm: a thin dark core in a wide grey haze.
            double flow = Fbm(px, py, 2, 2, 5, 0.55, Side, seed);
            double d = std::fabs(flow - 0.5);
            // At d = 0.008 the core has dropped to 0.37 while the haze is still about 0.97, which
            // gives a thin line inside a wide soft band.
            double core = std::exp(-(d / 0.008) * (d / 0.008));
            double haze = std::exp(-(d / 0.045) * (d / 0.045));
            double flow2 = Fbm(px, py, 4, 4, 4, 0.5, Side, seed + 5);
            double d2 = std::fabs(flow2 - 0.5);
            double fine = std::exp(-(d2 / 0.014) * (d2 / 0.014));
            double cloud = Fbm(px, py, 4, 4, 4, 0.5, Side, seed + 9);
            double shade = 12.6 + (cloud - 0.5) * 2.6 - 1.6 * haze;
            // Where the vein kinds meet, the weights can add up to 1.35. Without the clamp the
            // blend would run past the stone colour.
            double veins = Clamp(0.8 * core + 0.3 * fine + 0.25 * haze, 0.0, 1.0);
            PaintMix(x, y, RampMarble, shade, RampStone, shade - 4.0, veins);
            ReliefAt(x, y) = 1.0 * SmoothStep(0.9, 2.2, hit.joint);
        }
    }
    ApplyRelief(0.6, 1);
}

// Shade offsets (ramp shades) of the grass blades, per texel, row by row.
double BladeShade[Side * Side];

void PaintGrass()
{
    RandomSequence random = {0x6A55};
    // The array keeps its contents between calls, so it is cleared to make every painting start
    // from the same state.
    for (int i = 0; i < Side * Side; i++)
        BladeShade[i] = 0.0;
    // Short blades in tufts: each stroke 3..6 texels, mostly upright, lighter or darker.
    for (int tuft = 0; tuft < 260; tuft++) {
        // Separate initialisers run from left to right, which fixes the order of the draws. As
        // arguments of a single call their order would be unspecified and the picture could differ
        // between compilers.
        double cx = NextRange(random, 0, Side), cy = NextRange(random, 0, Side);
        int blades = 3 + static_cast<int>(NextRandom(random) % 4);
        for (int b = 0; b < blades; b++) {
            double x = cx + NextRange(random, -2.5, 2.5), y = cy + NextRange(random, -1.5, 1.5);
            // Radians from upright, about 40 degrees to either side. The tip lies upward, which is
            // why y falls along the stroke.
            double angle = NextRange(random, -0.7, 0.7);
            double length = NextRange(random, 3.0, 6.0);
            double shade = NextRange(random, -1.8, 2.2);
            // Half-texel steps leave no gaps in a slanted blade.
            for (double t = 0; t < length; t += 0.5) {
                int bx = TruncToInt(std::floor(x + std::sin(angle) * t));
                int by = TruncToInt(std::floor(y - std::cos(angle) * t));
                // Blades near the border continue on the opposite side. The second remainder
                // handles negative positions: -1 becomes 127.
                bx = ((bx % Side) + Side) % Side;
                by = ((by % Side) + Side) % Side;
                // A later blade replaces an earlier one instead of adding to it, so crowded spots
                // do not build up extreme shades. The offset fades towards 60% at the tip: 2.0
                // falls to about 1.2.
                BladeShade[by * Side + bx] = shade * (1.0 - 0.4 * t / length);
            }
        }
    }
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            double base = Fbm(px, py, 4, 4, 5, 0.5, Side, 701);
            double clump = Fbm(px, py, 16, 16, 3, 0.5, Side, 702);
            double dry = Fbm(px, py, 4, 4, 3, 0.5, Side, 703);
            double shade =
                7.2 + (base - 0.5) * 4.0 + (clump - 0.5) * 3.5 + BladeShade[y * Side + x];
            double dryness = SmoothStep(0.55, 0.72, dry);
            // The share of moss stops at 0.7, so even the driest patch keeps some of the grass
            // colour.
            PaintMix(x, y, RampGrass, shade, RampMoss, shade + 1.5, dryness * 0.7);
            ReliefAt(x, y) = 2.0 * clump + 0.3 * BladeShade[y * Side + x];
        }
    }
    ApplyRelief(0.5, 1);
}

void PaintDirt()
{
    RandomSequence random = {0xD127};
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            double base = Fbm(px, py, 4, 4, 5, 0.55, Side, 801);
            double fine = Fbm(px, py, 32, 32, 2, 0.5, Side, 802);
            double crackNoise = Fbm(px, py, 4, 4, 4, 0.5, Side, 803);
            // Cracks follow the line where the noise crosses 0.5: full there, half at 0.515 and
            // gone at 0.53.
            double crack = 1.0 - SmoothStep(0.0, 0.03, std::fabs(crackNoise - 0.5));
            double shade = 7.0 + (base - 0.5) * 5.0 + (fine - 0.5) * 1.6 - 3.0 * crack;
            Paint(x, y, RampDirt, shade);
            ReliefAt(x, y) = 3.0 * base + 0.6 * fine - 0.8 * crack;
        }
    }
    // Pebbles: small rounded stones pressed into the ground.
    for (int i = 0; i < 70; i++) {
        double cx = NextRange(random, 0, Side), cy = NextRange(random, 0, Side);
        // ry is derived from rx and is never larger, so pebbles lie flat: rx = 3 gives a ry of 1.8
        // to 3.
        double rx = NextRange(random, 1.4, 3.6), ry = rx * NextRange(random, 0.6, 1.0);
        double shade = NextRange(random, 6.0, 10.5);
        bool grey = NextUnit(random) < 0.5;
        // Five texels each way cover the largest radius of 3.6 wherever the centre falls within
        // its texel.
        for (int oy = -5; oy <= 5; oy++) {
            for (int ox = -5; ox <= 5; ox++) {
                // These may lie outside the texture and are left unwrapped so that the distance
                // stays right. Paint, PaintMix and ReliefAt wrap them when they write.
                int x = TruncToInt(std::floor(cx)) + ox, y = TruncToInt(std::floor(cy)) + oy;
                double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                double d = std::sqrt(dx * dx + dy * dy);
                if (d >= 1.0)
                    continue;
                double shadeHere = shade + 0.8 * (1.0 - d);
                if (grey)
                    Paint(x, y, RampStone, shadeHere);
                else
                    PaintMix(x, y, RampDirt, shadeHere + 1.0, RampStone, shadeHere, 0.5);
                // The height is added to the ground's, so a pebble follows the bumps below it.
                // This needs the ground finished first, since the loop above assigns the relief.
                ReliefAt(x, y) += 2.2 * std::sqrt(1.0 - d * d);
            }
        }
    }
    ApplyRelief(0.8, 1);
}

void PaintCeilingPanels()
{
    Courses c;
    RegularCourses(c, 2, 64, 64, 0);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            // Three texels on each side of a joint make a grid bar 6 texels wide.
            if (hit.joint < 3.0) {
                // The T-bar grid the panels rest on.
                Paint(x, y, RampMetal, 9.5 - 2.0 * SmoothStep(2.0, 3.0, hit.joint));
                // The edges are in falling order: the bar is 2 high up to 1.5 texels from the
                // joint, 1 at 2.25 and 0 at 3, where the panel begins.
                ReliefAt(x, y) = 2.0 * SmoothStep(3.0, 1.5, hit.joint);
                continue;
            }
            double fissure = Fbm(px, py, 16, 16, 3, 0.5, Side, 901 + hit.id);
            // The feature points lie about 4 texels apart, and the small radius tested below turns
            // them into pinholes.
            CellPoint pit = Worley(px, py, 32, Side, 902, 0.9);
            double shade = 11.2 + (fissure - 0.5) * 2.2;
            if (pit.nearest < 0.8)
                shade -= 1.5;
            // Panels sag a little towards their middle and darken near the grid.
            shade -= 1.2 * (1.0 - SmoothStep(3.0, 7.0, hit.joint));
            Paint(x, y, RampPlaster, shade);
            // The height goes below 0 towards the middle. That is harmless, since ApplyRelief uses
            // only differences between neighbours.
            ReliefAt(x, y) = -0.5 * SmoothStep(3.0, 10.0, hit.joint) + 0.3 * fissure;
        }
    }
    ApplyRelief(0.8, 1);
}

void PaintWater()
{
    // Whole numbers of waves across and down the texture, the sign giving the direction. They must
    // stay integers, or the sines would not meet at the edges.
    const int waves[5][2] = {{1, 2}, {3, -1}, {-2, 3}, {4, 1}, {1, -5}};
    const double amps[5] = {1.0, 0.7, 0.5, 0.35, 0.25};
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            double warp = Fbm(px, py, 4, 4, 3, 0.5, Side, 1001);
            double h = 0.0;
            for (int i = 0; i < 5; i++)
                h += amps[i] * std::sin(2.0 * Pi * (waves[i][0] * px + waves[i][1] * py) / Side +
                                        6.0 * warp + i * 1.3);
            double n = Fbm(px, py, 8, 8, 3, 0.5, Side, 1002);
            // A peak of 1 where n is 0.5, made narrow by the power: at n = 0.6 it is 0.8 to the
            // seventh, about 0.21. This draws thin bright lines along that level.
            double caustic = std::pow(1.0 - std::fabs(2.0 * n - 1.0), 7.0);
            double depth = Fbm(px, py, 2, 2, 3, 0.5, Side, 1003);
            double shade = 7.0 + h * 0.9 + (depth - 0.5) * 3.0 + caustic * 5.0;
            Paint(x, y, RampWater, shade);
            // Only the waves shape the surface; the caustics are light and stay in the colour.
            ReliefAt(x, y) = h * 1.2;
        }
    }
    ApplyRelief(0.4, 1);
}

void PaintDoor()
{
    const int frame = 8;
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            bool stile = x < frame || x >= Side - frame;
            // The upright pieces own the corners, so the horizontal ones run between them.
            bool rail = !stile && (y < frame || y >= Side - frame);
            double shade, relief;
            if (stile || rail) {
                // Frame pieces: grain along their length.
                double along = stile ? py : px, across = stile ? px : py;
                // The axes are swapped for the horizontal pieces, so the noise has 4 cells across
                // and 2 along the wood in both cases.
                double warp = Fbm(stile ? px : py, stile ? py : px, 4, 2, 3, 0.5, Side, 1101);
                double rings = 0.5 + 0.5 * std::sin(across * 1.7 + 8.0 * warp);
                // Scaling the coordinates stretches the cells to 4 texels across the grain and 64
                // along it.
                double streak = Fbm(across * 4.0, along * 0.25, 8, 8, 2, 0.5, Side, 1102);
                double edge = std::fmin(std::fmin(px, Side - px), std::fmin(py, Side - py));
                double inner = stile ? std::fabs(px < 64 ? frame - px : px - (Side - frame))
                                     : std::fabs(py < 64 ? frame - py : py - (Side - frame));
                shade = 6.0 + (rings - 0.5) * 2.0 + (streak - 0.5) * 2.0;
                // The product falls to 0 at both the outer edge and the border with the boards,
                // which rounds the frame on both sides.
                relief = 2.5 * SmoothStep(0.0, 2.0, edge) * SmoothStep(0.0, 2.0, inner);
            } else {
                // Four vertical boards between the frame pieces.
                double bx = px - frame;
                // The opening is 128 - 16 = 112 texels, exactly four boards of 28. bx is at least
                // 0.5 here, so truncation acts as a floor, and its largest value 111.5 gives board
                // 3.
                int board = TruncToInt(bx / 28.0);
                double inBoard = bx - board * 28.0;
                double gap = std::fmin(inBoard, 28.0 - inBoard);
                double warp = Fbm(px, py, 2, 4, 3, 0.5, Side, 1103 + board);
                double rings = 0.5 + 0.5 * std::sin(inBoard * 1.3 + 10.0 * warp + board);
                double streak = Fbm(px, py, 32, 2, 2, 0.5, Side, 1104 + board);
                double tone = HashUnit(board, 0, 1105) - 0.5;
                shade = 7.5 + tone * 1.6 + (rings - 0.5) * 2.2 + (streak - 0.5) * 2.4;
                relief = 1.0 * SmoothStep(0.5, 2.0, gap);
                if (gap < 0.75)
                    shade = 1.5;
                // Shadow cast by the frame on the boards.
                double fromFrame = std::fmin(std::fmin(px - frame, Side - frame - px),
                                             std::fmin(py - frame, Side - frame - py));
                // Up to two shades darker next to the frame, fading out within 3 texels.
                shade -= 2.0 * (1.0 - SmoothStep(0.0, 3.0, fromFrame));
            }
            // The wood is painted first and the fittings over it: straps, then back plate, then
            // ring. Each later part overwrites both colour and relief, so their order decides what
            // lies on top.
            Paint(x, y, RampDoorWood, shade);
            ReliefAt(x, y) = relief;
            // Iron straps across the door, studded with rivets.
            const double straps[2] = {24.0, 94.0};
            for (double top : straps) {
                if (py >= top && py < top + 10.0) {
                    double fine = Fbm(px, py, 16, 16, 2, 0.5, Side, 1106);
                    double s = 6.5 + (fine - 0.5) * 2.0;
                    // The second step has its edges in falling order, so the strap is bevelled
                    // over 1.5 texels at the top and at the bottom.
                    double r = 3.0 + 1.2 * SmoothStep(top, top + 1.5, py) *
                                         SmoothStep(top + 10.0, top + 8.5, py);
                    double spacing = 16.0;
                    // Offset from the rivet in the middle of each 16-texel stretch, at 8, 24, 40
                    // and so on: px = 20.5 gives -3.5. Since 16 divides 128, the spacing also
                    // holds across the edge.
                    double rx = px - (std::floor(px / spacing) * spacing + spacing / 2);
                    double ry = py - (top + 5.0);
                    double d = std::sqrt(rx * rx + ry * ry) / 2.2;
                    if (d < 1.0) {
                        r += 1.4 * std::sqrt(1.0 - d * d);
                        s += 1.5;
                    }
                    Paint(x, y, RampMetal, s - 2.5);
                    ReliefAt(x, y) = r;
                }
            }
            // A ring handle on a round back plate.
            double hx = px - 104.0, hy = py - 62.0;
            double plate = std::sqrt(hx * hx + hy * hy);
            if (plate < 4.5) {
                Paint(x, y, RampMetal, 4.5);
                ReliefAt(x, y) = 3.5 + 0.5 * (1.0 - plate / 4.5);
            }
            double rx = hx, ry = py - 70.0;
            // Distance from the ring's centre line. The factor 1.4 on x narrows the ring to about
            // 5.1 texels on either side, against 6 up and down.
            double ring = std::fabs(std::sqrt(rx * rx * 1.4 + ry * ry) - 6.0);
            if (ring < 1.3 && py > 62.0) {
                Paint(x, y, RampMetal, 8.0);
                // The test above keeps ring / 1.3 below 1, so the root is defined. The profile is
                // round, highest along the centre line.
                ReliefAt(x, y) = 4.5 + 1.0 * std::sqrt(1.0 - (ring / 1.3) * (ring / 1.3));
            }
        }
    }
    ApplyRelief(0.9, 1);
}

void PaintSandstone()
{
    Courses c;
    // Two blocks of 64 per row, every other row moved by half a block.
    RegularCourses(c, 4, 32, 64, 32);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            BlockHit hit = FindBlock(c, px, py);
            double erosion = Fbm(px, py, 16, 16, 3, 0.5, Side, 1201);
            // Moves the outline by up to 1.5 texels, the strongest wobble of the three walls built
            // from courses.
            double j = hit.joint + (erosion - 0.5) * 3.0;
            double fine = Fbm(px, py, 32, 32, 2, 0.5, Side, 1202);
            if (j < 1.2) {
                // The joints are lighter than the average face, shade 11 against 9, so it is the
                // relief that makes them read as recessed.
                Paint(x, y, RampSandstone, 11.0 + (fine - 0.5) * 1.5);
                ReliefAt(x, y) = 0.0;
                continue;
            }
            double tone = HashUnit(hit.id, 0, 1203) - 0.5;
            double strataWarp = Fbm(px, py, 4, 4, 3, 0.5, Side, 1204);
            // Five whole bands over the height of the texture, bent by the noise. A fractional
            // count would break the bands at the top and bottom edges.
            double strata = std::sin(2.0 * Pi * 5.0 * py / Side + 5.0 * strataWarp);
            double shade = 9.0 + tone * 2.0 + strata * 1.0 + (fine - 0.5) * 1.5;
            CellPoint pit = Worley(px, py, 16, Side, 1205 + hit.id, 0.9);
            // Roughly a third of the feature points become pits. The choice hashes the point's id,
            // so all texels around one point agree.
            double pitted = pit.nearest < 1.3 && HashUnit(pit.id, 0, 1206) < 0.35 ? 1.0 : 0.0;
            shade -= 1.6 * pitted;
            Paint(x, y, RampSandstone, shade);
            ReliefAt(x, y) = 2.4 * SmoothStep(1.2, 6.0, j) + 0.5 * fine - 0.6 * pitted;
        }
    }
    ApplyRelief(0.8, 1);
}

void PaintMossyCobble()
{
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            // Each of the 8 x 8 cells becomes one cobble about 16 texels across, and its wrapped
            // id keeps a cobble whole over the edge.
            CellPoint cell = Worley(px, py, 8, Side, 1301, 0.85);
            // Zero on the border between two cobbles, where both feature points are equally far,
            // and growing towards the middle of each.
            double edge = cell.second - cell.nearest;
            // The root makes steep sides and a flatter crown: an edge of 0.8 gives 0, 3.05 gives
            // 0.5, and 9.8 or more gives 1.
            double height = std::sqrt(Clamp((edge - 0.8) / 9.0, 0.0, 1.0));
            double grain = Fbm(px, py, 16, 16, 3, 0.5, Side, 1302);
            double tone = HashUnit(cell.id, 0, 1303) - 0.5;
            double mossNoise = Fbm(px, py, 4, 4, 4, 0.55, Side, 1304);
            // Low places get a bonus of up to 0.25, so moss fills the gaps first. Noise of 0.4
            // gives about 0.87 moss in a gap and none on a crown.
            double moss = SmoothStep(0.55, 0.68, mossNoise + (1.0 - height) * 0.25);
            double mossDetail = Fbm(px, py, 32, 32, 2, 0.5, Side, 1305);
            double stoneShade = 4.0 + height * 5.5 + tone * 2.4 + (grain - 0.5) * 3.0;
            double mossShade = 5.0 + height * 3.5 + (mossDetail - 0.5) * 3.0;
            if (edge < 1.0)
                stoneShade = 1.5 + grain;
            if (HashUnit(cell.id, 1, 1306) < 0.4) // some cobbles of warmer, sandier stone
                PaintMix(x, y, RampStone, stoneShade, RampSandstone, stoneShade - 1.0, 0.35);
            else
                Paint(x, y, RampStone, stoneShade);
            // Points at the stone colour just painted. The three mixes below are worked out before
            // SetPixel overwrites that same texel.
            double* stone = PixelAt(x, y);
            double mossColour[3];
            RampColour(RampMoss, mossShade, mossColour);
            SetPixel(x, y, Mix(stone[0], mossColour[0], moss), Mix(stone[1], mossColour[1], moss),
                     Mix(stone[2], mossColour[2], moss));
            ReliefAt(x, y) = 3.0 * height + 0.6 * grain + 0.8 * moss * mossDetail;
        }
    }
    ApplyRelief(1.0, 1);
}

void PaintLightPanel()
{
    const double frame = 12.0;
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            double px = x + 0.5, py = y + 0.5;
            double edge = std::fmin(std::fmin(px, Side - px), std::fmin(py, Side - py));
            if (edge < frame) {
                double brushed = Fbm(px, py, 8, 8, 2, 0.5, Side, 1401);
                double shade = 8.0 + (brushed - 0.5) * 1.5;
                double relief =
                    2.0 * SmoothStep(0.0, 2.5, edge) * SmoothStep(frame, frame - 2.5, edge);
                // Screws in the four corners, slotted.
                const double spots[4][2] = {{6, 6}, {122, 6}, {6, 122}, {122, 122}};
                for (const auto& spot : spots) {
                    double dx = px - spot[0], dy = py - spot[1];
                    double d = std::sqrt(dx * dx + dy * dy) / 2.5;
                    if (d < 1.0) {
                        relief += 1.0 * std::sqrt(1.0 - d * d);
                        shade += 1.0;
                        // The slot is the diagonal where dx + dy is near 0. It takes 4 from a head
                        // that was raised by 1, so it ends 3 shades below the frame.
                        if (std::fabs(dx + dy) < 0.8)
                            shade -= 4.0;
                    } else if (d < 1.35) {
                        shade -= 2.5;
                    }
                }
                Paint(x, y, RampMetal, shade);
                ReliefAt(x, y) = relief;
                continue;
            }
            // The diffuser: brightest in the middle, a faint prism grid every 8 texels.
            double cx = (px - 64.0) / 52.0, cy = (py - 64.0) / 52.0;
            // 1 at the centre, 0.5 at the middle of each side and 0 in the corners of the
            // 104-texel opening.
            double glow = 1.0 - 0.5 * (cx * cx + cy * cy);
            double grid = (x % 8 == 0 || y % 8 == 0) ? 1.0 : 0.0;
            double lip = 1.0 - SmoothStep(frame, frame + 2.0, edge);
            // The centre reaches 15 between the grid lines. The lip darkens the first two texels
            // next to the frame by up to 5 shades.
            double shade = 10.5 + 4.5 * glow - 0.8 * grid - 5.0 * lip;
            Paint(x, y, RampLamp, shade);
            // The diffuser is level, so away from the frame ApplyRelief leaves its colour as
            // painted.
            ReliefAt(x, y) = 0.0;
        }
    }
    ApplyRelief(0.8, 1);
}

} // namespace

// Turns a ramp and a fractional shade into a colour between two neighbouring palette entries. It
// reads ToolPalette, so BuildToolPalette must have run before, as main does.
void RampColour(int ramp, double shade, double* rgb)
{
    shade = Clamp(shade, 0.0, RampShades - 1.0);
    int low = TruncToInt(std::floor(shade));
    // The top shade would otherwise read one entry past its ramp. It uses the last pair instead,
    // with t = 1, which gives exactly the last entry.
    if (low > RampShades - 2)
        low = RampShades - 2;
    double t = shade - low;
    // The ramps follow the standard colours, RampShades entries each and three bytes per entry, so
    // b is the next shade of the same ramp.
    const uint8_t* a = ToolPalette + (StandardColours + ramp * RampShades + low) * 3;
    const uint8_t* b = a + 3;
    for (int c = 0; c < 3; c++)
        rgb[c] = Mix(a[c], b[c], t);
}

int PaintTexture(int number)
{
    // Clears the canvas before the number is checked, so an unknown number returns 0 and leaves a
    // black 128 x 128 canvas. WriteTexture then stops without writing a file.
    ResetCanvas(Side, Side);
    switch (number) {
    case 1:
        PaintBrick();
        return 1;
    case 2:
        PaintStoneBlocks();
        return 1;
    case 3:
        PaintWoodPlanks();
        return 1;
    case 4:
        PaintMetalPlates();
        return 1;
    case 5:
        PaintFloorTiles();
        return 1;
    case 6:
        PaintMarble();
        return 1;
    case 7:
        PaintGrass();
        return 1;
    case 8:
        PaintDirt();
        return 1;
    case 9:
        PaintCeilingPanels();
        return 1;
    case 10:
        PaintWater();
        return 1;
    case 11:
        PaintDoor();
        return 1;
    case 12:
        PaintSandstone();
        return 1;
    case 13:
        PaintMossyCobble();
        return 1;
    case 14:
        PaintLightPanel();
        return 1;
    default:
        return 0;
    }
}
