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

#include <cmath>
#include <cstring>
#include <thread>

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

// The fast form's corners of a visit: its floor's and its ceiling's rings, looked up once
// and used again by every wall, step wall and opening of the sector. Copies, since a later
// fill of the same vertex (at another height, or in a deeper visit) may take the cache entry
// a corner came from; one pair per path depth, each visit's own. floor[0] is the first
// linedef's start, floor[k] linedef k - 1's end; ceiling[0] the last linedef's end,
// ceiling[k] linedef n - k's start: the points in the order the floor and the ceiling are
// drawn. In a run that closes on itself linedef i then starts at floor[i] and ceiling[n - i]
// and ends at floor[i + 1] and ceiling[n - 1 - i].
struct VisitRings {
    CornerRecord floor[MaxSectorLines + 1];
    CornerRecord ceiling[MaxSectorLines + 1];
};
thread_local VisitRings Rings[StackCapacity];

// What Hidden gathers of a floor or a ceiling before its tests: whether every corner is in
// front, and the least and greatest screen point (column, row).
struct KeptExtent {
    float least[2];
    float greatest[2];
    int32_t front;
};

// A sector is visited again and again by the wide views (the open grid's diagonal views enter
// each sector they reach six or seven times), and its corners are the same on every path of a
// frame: a visit keeps its rings, once filled, in the frame's pool, and a later visit of the
// sector in the same frame takes them from there, with its floor's and ceiling's extents. A
// pool that fills up sends the frame's further sectors back to the rings per path depth.
// The pool (5.5 MB with the stamps and extents) is too large to be thread-local: a thread's
// local areas come out of its stack, 8 MB by default. It is the areas of the thread that
// started the program, which draws every view that is not split into bands; a band's own
// thread takes the rings per path depth, which gives the same picture.
constexpr uint32_t RingPoolRecords = 1u << 17; // the 90 x 90 grid's 8100 rooms take 81 000
CornerRecord RingPool[RingPoolRecords];
uint32_t RingPoolLimit = RingPoolRecords; // of which a frame may use; less for a test
uint32_t RingPoolUsed = 0;                // records handed out in this frame
uint32_t RingFrame = 0;                   // the frame being drawn; never 0 once one began
// Per sector: the frame its rings in the pool belong to, and where they start (the floor's
// n + 1 corners, then the ceiling's). Only a run that closes on itself ever gets there.
uint32_t SectorRingFrame[SectorIndexCapacity];
uint32_t SectorRingAt[SectorIndexCapacity];
// And the extents of its floor and its ceiling, which are the same on every visit too.
struct SectorExtentsRecord {
    KeptExtent floor, ceiling;
};
SectorExtentsRecord SectorExtents[SectorIndexCapacity];
const std::thread::id RingPoolOwner = std::this_thread::get_id();
// 1 on the pool's thread, from the frame's root call on.
thread_local constinit int OwnsRingPool = 0;

// An opening's screen polygon is the same on every visit of its sector in a frame, and so is
// its edge table: the pool's thread keeps the table's rows of each opening it clips for the
// rest of the frame, and clips the opening again from them. 2 MB; an opening that does not
// fit has its edges walked every time.
constexpr uint32_t OpeningRowsCapacity = 1u << 18;
int32_t OpeningLeft[OpeningRowsCapacity];
int32_t OpeningRight[OpeningRowsCapacity];
uint32_t OpeningRowsUsed = 0; // rows kept in this frame
// Per linedef (its index is held in 16 bits): the frame its opening's rows belong to, where
// they start in the pool and the rows kept, first..last.
constexpr int LineIndexCapacity = 32768;
uint32_t OpeningFrame[LineIndexCapacity];
uint32_t OpeningAt[LineIndexCapacity];
int32_t OpeningFirst[LineIndexCapacity];
int32_t OpeningLast[LineIndexCapacity];

// Per linedef, for a portal with steps: the frame its step corners in the ring pool belong
// to, and where they start.
uint32_t StepFrame[LineIndexCapacity];
uint32_t StepAt[LineIndexCapacity];

// ClipProjectedOpening of the opening through linedef l, on the pool's thread.
int ClipKeptOpening(int l)
{
    const int32_t top = PolygonBounds.top, bottom = PolygonBounds.bottom;
    if (OpeningFrame[l] == RingFrame && top >= OpeningFirst[l] && bottom <= OpeningLast[l]) {
        const uint32_t at = OpeningAt[l] + static_cast<uint32_t>(top - OpeningFirst[l]);
        const size_t bytes = static_cast<size_t>(bottom - top + 1) * sizeof(int32_t);
        std::memcpy(EdgeTable.LeftX + top, OpeningLeft + at, bytes);
        std::memcpy(EdgeTable.RightX + top, OpeningRight + at, bytes);
        return ClipTabledOpening();
    }
    BuildEdgeTable();
    // Going round a polygon, its rows rise from the lowest point to the highest one way and
    // fall back the other, so every row from the first to the last the walk reaches has both
    // of its columns written, when the points' rows are numbers inside int32.
    const ScreenPolygonRecord& sp = ScreenPolygon;
    float minY = sp.y[0], maxY = sp.y[0];
    for (int k = 1; k < 4; k++) {
        minY = sp.y[k] < minY ? sp.y[k] : minY;
        maxY = sp.y[k] > maxY ? sp.y[k] : maxY;
    }
    if (minY > -2147483648.0f && maxY < 2147483648.0f) {
        const int32_t lastRow =
            (Viewport.viewHeight < EdgeTableRows ? Viewport.viewHeight : EdgeTableRows) - 1;
        const int32_t first = CeilOfFloat(minY) > 0 ? CeilOfFloat(minY) : 0;
        const int32_t ceiling = CeilOfFloat(maxY) - 1;
        const int32_t last = ceiling < lastRow ? ceiling : lastRow;
        const uint32_t rows = last >= first ? static_cast<uint32_t>(last - first + 1) : 0;
        if (rows > 0 && rows <= OpeningRowsCapacity - OpeningRowsUsed) {
            const size_t bytes = rows * sizeof(int32_t);
            std::memcpy(OpeningLeft + OpeningRowsUsed, EdgeTable.LeftX + first, bytes);
            std::memcpy(OpeningRight + OpeningRowsUsed, EdgeTable.RightX + first, bytes);
            OpeningFrame[l] = RingFrame;
            OpeningAt[l] = OpeningRowsUsed;
            OpeningFirst[l] = first;
            OpeningLast[l] = last;
            OpeningRowsUsed += rows;
        }
    }
    return ClipTabledOpening();
}

// A corner's screen point (column, row) in the low lanes.
inline __m128 ScreenPointOf(const CornerRecord& c)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.col)));
}

// The corners of one polygon as the traversal sets them up, slot by slot: a quad's four
// corners, or a run of a visit's ring (Slots above 4). The fast form gathers the corners'
// screen extent, so that a polygon wholly in front of the eye whose extent misses the clip
// level is known to draw nothing before anything is written for it: on the open grid's wide
// views four polygons in five end there. Only one that goes on has its corners written into
// CameraPoints (and their screen points into ScreenPolygon's slots, which are scratch until
// the polygon's own projection fills them and from which an opening hands them on). The twin
// transforms every corner into CameraPoints afresh and leaves every decision to the callee.
template <int Cached, int Slots> struct PolygonCorners {
    int allFront = 1;
    int count = 0;
    PolygonBoundsRecord bounds; // BoundExtent's, when Hidden found the polygon in the level
    const CornerRecord* corner[Cached && Slots == 4 ? 4 : 1];
    const CornerRecord* run = nullptr; // Slots above 4: slot k is run[k]

    const CornerRecord& At(int k) const
    {
        if constexpr (Slots == 4)
            return *corner[k];
        return run[k];
    }

    // The next slot: in the fast form the copy c (a run's slots follow on from its first), in
    // the twin the vertex at that height.
    void Set(const CornerRecord& c, int vertex, int tableAngle, float height)
    {
        if constexpr (Cached) {
            if constexpr (Slots == 4)
                corner[count] = &c;
            else if (count == 0)
                run = &c;
            (void)vertex;
            (void)tableAngle;
            (void)height;
        } else {
            (void)c;
            TransformVertex(vertex, count, tableAngle, height);
        }
        count += 1;
    }

    // 1 when the polygon certainly draws nothing in the level. With every point in front the
    // projection keeps them all, in slot order, so BoundPolygon would see this very extent:
    // its least and greatest points, gathered in that order by the comparisons it makes (min
    // and max instructions keep their operands' order, so a NaN lands where it puts it).
    // Most polygons end at the first of its tests, made here on the floats.
    // A floor or a ceiling whose rings are kept for the frame keeps its extent beside them:
    // `kept` is where, and `known` says it was gathered on an earlier visit.
    int Hidden(const BoundaryLevel& level, const LevelRect& rect, KeptExtent* kept = nullptr,
               int known = 0)
    {
        if constexpr (Cached) {
            // A quad always has its four slots set.
            const int points = Slots == 4 ? 4 : count;
            int front = 1;
            __m128 least = _mm_setzero_ps(), greatest = least;
            if (!known) {
                front = At(0).front;
                least = ScreenPointOf(At(0));
                greatest = least;
                for (int k = 1; k < points; k++) {
                    front &= At(k).front;
                    const __m128 p = ScreenPointOf(At(k));
                    least = _mm_min_ps(p, least);
                    greatest = _mm_max_ps(p, greatest);
                }
                if (kept) {
                    kept->front = front;
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(kept->least),
                                     _mm_castps_si128(least));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(kept->greatest),
                                     _mm_castps_si128(greatest));
                }
            }
            // A kept extent is tested as it was kept, on the first visit as on the others.
            if (kept) {
                front = kept->front;
                least = _mm_castsi128_ps(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kept->least)));
                greatest = _mm_castsi128_ps(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kept->greatest)));
            }
            allFront = front;
            if (front) {
                if (PackedExtentBeside(least, greatest, rect))
                    return 1;
                const ScreenExtent e = {_mm_cvtss_f32(least), _mm_cvtss_f32(greatest),
                                        _mm_cvtss_f32(_mm_shuffle_ps(least, least, 1)),
                                        _mm_cvtss_f32(_mm_shuffle_ps(greatest, greatest, 1))};
                if (!BoundExtentNotBeside(e, level, bounds))
                    return 1;
            }
            for (int k = 0; k < points; k++) {
                CameraPoints[k] = At(k).point;
                ScreenPolygon.x[k] = At(k).col;
                ScreenPolygon.y[k] = At(k).row;
            }
        }
        (void)level;
        (void)rect;
        (void)kept;
        (void)known;
        return 0;
    }

    // Before the polygon goes to a rasterizer: when Hidden found it all in front and in the
    // level, its projection and bounds are left for the rasterizer to take.
    void Prepare(const BoundaryLevel& level)
    {
        if constexpr (Cached) {
            if (allFront)
                PreparedPolygon = {Slots == 4 ? 4 : count, &level, bounds};
        }
        (void)level;
    }

    // The polygon drawn as a wall of the given texture extent, or as a floor or ceiling at
    // height h: its projection and bounds handed to the rasterizer and dropped after it.
    void DrawAsWall(const BoundaryLevel& level, float length, float height, const uint8_t* texture)
    {
        WallLength = length;
        WallHeight = height;
        Prepare(level);
        RenderPaths.drawWall(texture);
        DropPreparedPolygon();
    }

    void DrawAsFlat(const BoundaryLevel& level, int points, const uint8_t* texture, float h)
    {
        Prepare(level);
        DrawFloorOrCeiling(points, texture, h, ViewState.x, ViewState.y, ViewState.yaw,
                           ViewState.pitch);
        DropPreparedPolygon();
    }

    // PortalClip of the quad, once pushed; when its projection is already known (every point
    // in front, found in the level by Hidden) from the edge walk on.
    int ClipOpening(int line)
    {
        if constexpr (Cached) {
            if (allFront) {
                ScreenPolygon.count = 4;
                PolygonBounds = bounds;
                return OwnsRingPool ? ClipKeptOpening(line) : ClipProjectedOpening();
            }
            return PortalClip();
        }
        (void)line;
        return PortalClipReference();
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

void SetRingPoolRecords(uint32_t records)
{
    RingPoolLimit = records == 0 || records > RingPoolRecords ? RingPoolRecords : records;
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
        OwnsRingPool = std::this_thread::get_id() == RingPoolOwner;
        if (OwnsRingPool) {
            RingPoolUsed = 0;
            OpeningRowsUsed = 0;
            RingFrame += 1;
            // After 2^32 frames the stamps of long ago would match again.
            if (RingFrame == 0) {
                for (uint32_t& frame : SectorRingFrame)
                    frame = 0;
                for (uint32_t& frame : OpeningFrame)
                    frame = 0;
                for (uint32_t& frame : StepFrame)
                    frame = 0;
                RingFrame = 1;
            }
        }
    }
    Traverse(s);
}

namespace
{

template <int Cached> void DrawSectorOn(int s)
{
    const Sector& sector = WorldMap.sectors[s];
    const LineDef* lines = WorldMap.lineDefs;
    const int first = sector.firstLine, last = sector.lastLine;
    // n + 1 points must fit CameraPoints; the loader refuses larger sectors, and a sector
    // that got past it anyway keeps its walls but loses its floor and ceiling.
    const int n = last - first + 1;
    // Rings kept from an earlier visit in this frame: the run is known to close.
    const int kept = Cached && OwnsRingPool && SectorRingFrame[s] == RingFrame;
    if (Cached && !kept) {
        // The rings hold a run the reader accepts: one that closes on itself, of at most
        // MaxSectorLines linedefs. Anything else the twin draws, with all that lies behind.
        int closed = n >= 1 && n <= MaxSectorLines;
        for (int l = first; closed && l < last; l++)
            closed = lines[l].endVertex == lines[l + 1].startVertex;
        if (!closed || lines[last].endVertex != lines[first].startVertex) {
            DrawSectorOn<0>(s);
            return;
        }
    }
    Nesting++;
    DrawnInFrame++;
    JitterIndex = 0;
    BandEpoch += 1;
    SectorsVisited += 1;
    WorkCharged += WorkPerLine * static_cast<uint64_t>(last >= first ? last - first + 1 : 0);
    const int a = TableAngle(ViewState.yaw);
    const float hF = static_cast<float>(static_cast<double>(ViewState.eyeZ) - sector.floorHeight);
    const float hC = static_cast<float>(static_cast<double>(ViewState.eyeZ) - sector.ceilingHeight);

    // In the twin the rings are never read: every corner is transformed where it is set.
    // A visit runs at depth 1 (the root marker alone) to StackCapacity.
    VisitRings& rings = Rings[SectorStack.depth - 1];
    // The level every polygon of the visit is tested against: this sector's own, the
    // parent of the levels its openings push.
    const BoundaryLevel& level = CurrentLevel();
    const LevelRect rect = RectOf(level);
    // Looking level, a point's depth is its distance ahead whatever its height, so the
    // corners of one vertex at every height share their column and whether they are in front.
    const int columnsByVertex =
        SinTable[ViewState.pitch] == 0.0f && CosTable[ViewState.pitch] == 1.0f;
    const CornerRecord* F = rings.floor;
    const CornerRecord* C = rings.ceiling;
    // Where the floor's and the ceiling's extents are kept, when the rings are.
    SectorExtentsRecord* extents = nullptr;
    if constexpr (Cached) {
        if (kept) {
            F = RingPool + SectorRingAt[s];
            C = F + n + 1;
            extents = &SectorExtents[s];
        } else {
            CornerRecord* floor = rings.floor;
            CornerRecord* ceiling = rings.ceiling;
            const uint32_t records = 2 * static_cast<uint32_t>(n + 1);
            if (OwnsRingPool && RingPoolUsed + records <= RingPoolLimit) {
                floor = RingPool + RingPoolUsed;
                ceiling = floor + n + 1;
                SectorRingAt[s] = RingPoolUsed;
                SectorRingFrame[s] = RingFrame;
                RingPoolUsed += records;
                extents = &SectorExtents[s];
            }
            floor[0] = CachedCorner(lines[first].startVertex, a, hF);
            for (int k = 1; k <= n; k++)
                floor[k] = CachedCorner(lines[first + k - 1].endVertex, a, hF);
            ceiling[0] = CachedCorner(lines[last].endVertex, a, hC);
            for (int k = 1; k <= n; k++)
                ceiling[k] = CachedCorner(lines[last - k + 1].startVertex, a, hC);
            F = floor;
            C = ceiling;
        }
    }

    for (int l = first; l <= last; l++) {
        const LineDef& line = lines[l];
        if (IsPortal(line))
            continue;
        const int i = l - first;
        PolygonCorners<Cached, 4> wall;
        wall.Set(C[n - i], line.startVertex, a, hC);
        wall.Set(C[n - 1 - i], line.endVertex, a, hC);
        wall.Set(F[i + 1], line.endVertex, a, hF);
        wall.Set(F[i], line.startVertex, a, hF);
        if (wall.Hidden(level, rect))
            continue;
        wall.DrawAsWall(level, line.length, static_cast<float>(static_cast<double>(hF) - hC),
                        WorldMap.textures[line.texture].image);
    }

    if (n <= MaxSectorLines) {
        PolygonCorners<Cached, MaxSectorLines + 1> floor;
        floor.Set(F[0], lines[first].startVertex, a, hF);
        for (int k = 1; k <= n; k++)
            floor.Set(F[k], lines[first + k - 1].endVertex, a, hF);
        if (!floor.Hidden(level, rect, extents ? &extents->floor : nullptr, kept))
            floor.DrawAsFlat(level, n + 1, WorldMap.textures[sector.floorTexture].image, hF);

        // Seen from below the screen mirrors the loop, so the ceiling runs backwards.
        PolygonCorners<Cached, MaxSectorLines + 1> ceiling;
        ceiling.Set(C[0], lines[last].endVertex, a, hC);
        for (int k = 1; k <= n; k++)
            ceiling.Set(C[k], lines[last - k + 1].startVertex, a, hC);
        if (!ceiling.Hidden(level, rect, extents ? &extents->ceiling : nullptr, kept))
            ceiling.DrawAsFlat(level, n + 1, WorldMap.textures[sector.ceilingTexture].image, hC);
    }

    for (int l = first; l <= last; l++) {
        const LineDef& line = lines[l];
        if (!IsPortal(line))
            continue;
        // A frame that has done its work draws nothing more: no step wall, no sector behind
        // a portal, here or in the sectors on the path back to the root.
        if (WorkSpent() >= WorkBudgetNow)
            break;
        const int i = l - first;
        if constexpr (Cached) {
            // Then the step walls and the opening span the columns of the floor's two corners,
            // and when those alone put them beside the level all three are hidden: the
            // portal is passed over before anything of it is set up.
            if (columnsByVertex && F[i].front && F[i + 1].front) {
                const __m128 start = ScreenPointOf(F[i]), end = ScreenPointOf(F[i + 1]);
                // No row is tested: NaN rows compare false.
                const __m128 rows = _mm_set1_ps(NAN);
                if (PackedExtentBeside(_mm_move_ss(rows, _mm_min_ss(end, start)),
                                       _mm_move_ss(rows, _mm_max_ss(end, start)), rect))
                    continue;
            }
        }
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
        // The opening's corners: the ceiling's and the floor's, or a step's where it has one
        // (looked up into steps, the fast form only).
        // A step's corners come from the ring pool too once looked up in the frame: [0] and
        // [1] the upper step's end and start, [2] and [3] the lower step's start and end.
        CornerRecord local[4];
        CornerRecord* steps = local;
        int keptSteps = 0;
        if constexpr (Cached) {
            if ((dC > 0 || dF < 0) && OwnsRingPool) {
                if (StepFrame[l] == RingFrame) {
                    steps = RingPool + StepAt[l];
                    keptSteps = 1;
                } else if (RingPoolUsed + 4 <= RingPoolLimit) {
                    steps = RingPool + RingPoolUsed;
                    StepAt[l] = RingPoolUsed;
                    StepFrame[l] = RingFrame;
                    RingPoolUsed += 4;
                }
            }
        }
        const CornerRecord* startTop = &C[n - i];
        const CornerRecord* endTop = &C[n - 1 - i];
        const CornerRecord* startBottom = &F[i];
        const CornerRecord* endBottom = &F[i + 1];

        // Only the steps that face s: a higher ceiling or lower floor behind the portal is
        // the neighbour's own step wall, drawn when seen from its side.
        if (dC > 0) {
            if constexpr (Cached) {
                if (!keptSteps) {
                    steps[0] = CachedCorner(line.endVertex, a, hUpper);
                    steps[1] = CachedCorner(line.startVertex, a, hUpper);
                }
                endTop = &steps[0];
                startTop = &steps[1];
            }
            PolygonCorners<Cached, 4> upper;
            upper.Set(C[n - i], line.startVertex, a, hC);
            upper.Set(C[n - 1 - i], line.endVertex, a, hC);
            upper.Set(*endTop, line.endVertex, a, hUpper);
            upper.Set(*startTop, line.startVertex, a, hUpper);
            if (!upper.Hidden(level, rect))
                upper.DrawAsWall(level, line.length, static_cast<float>(dC), texture);
        }
        if (dF < 0) {
            if constexpr (Cached) {
                if (!keptSteps) {
                    steps[2] = CachedCorner(line.startVertex, a, hLower);
                    steps[3] = CachedCorner(line.endVertex, a, hLower);
                }
                startBottom = &steps[2];
                endBottom = &steps[3];
            }
            PolygonCorners<Cached, 4> lower;
            lower.Set(*startBottom, line.startVertex, a, hLower);
            lower.Set(*endBottom, line.endVertex, a, hLower);
            lower.Set(F[i + 1], line.endVertex, a, hF);
            lower.Set(F[i], line.startVertex, a, hF);
            if (!lower.Hidden(level, rect))
                lower.DrawAsWall(level, line.length, static_cast<float>(-dF), texture);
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
        PolygonCorners<Cached, 4> opening;
        opening.Set(*startTop, line.startVertex, a, top);
        opening.Set(*endTop, line.endVertex, a, top);
        opening.Set(*endBottom, line.endVertex, a, bottom);
        opening.Set(*startBottom, line.startVertex, a, bottom);
        // The level it would be clipped against is this sector's own, the parent once pushed.
        if (opening.Hidden(level, rect))
            continue;
        SectorStackPush(s);
        if (opening.ClipOpening(l)) {
            WorkCharged += static_cast<uint64_t>(PolygonBounds.bottom - PolygonBounds.top + 1);
            DrawSectorOn<Cached>(b);
        }
        SectorStackPop();
    }
    Nesting--;
}

} // namespace
