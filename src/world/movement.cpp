// Sector location, movement that slides along the nearest solid wall to keep 16 units of
// clearance and never steps through one, and the per-frame key step (turn, walk, strafe,
// look). Reads WorldMap, the angle tables and KeyState; writes ViewState and QuitRequested.
#include "world/movement.h"

#include <cmath>

#include "common/options.h"
#include "platform/bindings.h"
#include "world/view.h"

namespace
{

constexpr double WallClearance = 16; // map units kept between the player and a solid wall
constexpr int WalkStep = 9;          // map units per frame
constexpr int StrafeStep = 4;
constexpr int TurnStep = 3; // degrees per frame
constexpr int LookStep = 3;
constexpr int LookDownLimit = 90;
constexpr int LookUpLimit = 270;

// The one-step corrections bring every angle the key step forms back into 0..359; an
// angle from elsewhere that is still outside would index past the tables, so it is taken
// modulo 360.
long long IntoTableRange(long long angle)
{
    if (angle >= 360)
        angle -= 360;
    if (angle < 0)
        angle += 360;
    if (angle < 0 || angle >= 360)
        angle = (angle % 360 + 360) % 360;
    return angle;
}

// Mouse motion not yet turned into whole degrees, in thousandths of a degree; carried
// from frame to frame so slow motion still turns.
int64_t MouseYawCarry = 0;
int64_t MousePitchCarry = 0;

// Whole degrees out of the carry, truncated toward zero; the rest stays for later.
int TakeWholeDegrees(int64_t& carry, int64_t add)
{
    carry += add;
    int64_t whole = carry / 1000;
    carry -= whole * 1000;
    // A degree count past a full turn says nothing more than its remainder would.
    if (whole > 3600)
        whole = 3600;
    if (whole < -3600)
        whole = -3600;
    return static_cast<int>(whole);
}

// Exact signs for the crossing test. Every coordinate it meets, an int32 vertex or a float
// position, is m 2^e with an integer m of at most 32 bits; a product of two is one integer
// of at most 62 bits at the sum of the exponents, and any sum of such products is an exact
// integer at the scale of 2^ExactLowBit, held in ExactLimbs 64-bit words, two's complement.
// Floats run from 2^-149 to below 2^128, so their products from 2^-344 to below 2^256.
struct Dyadic {
    int64_t m; // |m| < 2^32
    int e;
};
constexpr int ExactLowBit = -400;
constexpr int ExactLimbs = 16;

Dyadic FromInt(int32_t v)
{
    return Dyadic{v, 0};
}

// A finite float: its 24-bit significand as an integer (fewer bits for a subnormal).
Dyadic FromFloat(float v)
{
    int e = 0;
    double f = std::frexp(static_cast<double>(v), &e);
    return Dyadic{static_cast<int64_t>(std::ldexp(f, 24)), e - 24};
}

struct ExactSum {
    uint64_t limb[ExactLimbs] = {};
};

// Adds (or, with negate, subtracts) a b to the sum.
void AddProduct(ExactSum& sum, const Dyadic& a, const Dyadic& b, int negate)
{
    int64_t m = a.m * b.m;
    if (m == 0)
        return;
    if (negate)
        m = -m;
    uint64_t u = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
    int shift = a.e + b.e - ExactLowBit;
    int k = shift / 64, r = shift % 64;
    uint64_t part[2] = {u << r, r ? u >> (64 - r) : 0};
    if (m > 0) {
        uint64_t carry = 0;
        for (int i = k; i < ExactLimbs; i++) {
            uint64_t add = i - k < 2 ? part[i - k] : 0;
            uint64_t before = sum.limb[i];
            uint64_t after = before + add + carry;
            carry = (after < before || (carry && after == before)) ? 1 : 0;
            sum.limb[i] = after;
            if (i - k >= 1 && !carry)
                break;
        }
    } else {
        uint64_t borrow = 0;
        for (int i = k; i < ExactLimbs; i++) {
            uint64_t sub = i - k < 2 ? part[i - k] : 0;
            uint64_t before = sum.limb[i];
            uint64_t after = before - sub - borrow;
            borrow = (before < sub || (borrow && before == sub)) ? 1 : 0;
            sum.limb[i] = after;
            if (i - k >= 1 && !borrow)
                break;
        }
    }
}

int SignOf(const ExactSum& sum)
{
    if (sum.limb[ExactLimbs - 1] >> 63)
        return -1;
    for (int i = 0; i < ExactLimbs; i++)
        if (sum.limb[i])
            return 1;
    return 0;
}

struct ExactPoint {
    Dyadic x, y;
};

// The sign of (b - a) x (c - a), exactly: negative when c lies on the inner side of a
// linedef from a to b.
int Orientation(const ExactPoint& a, const ExactPoint& b, const ExactPoint& c)
{
    ExactSum sum;
    AddProduct(sum, b.x, c.y, 0);
    AddProduct(sum, b.x, a.y, 1);
    AddProduct(sum, a.x, c.y, 1);
    AddProduct(sum, b.y, c.x, 1);
    AddProduct(sum, b.y, a.x, 0);
    AddProduct(sum, a.y, c.x, 0);
    return SignOf(sum);
}

// 1 when the step from p to q passes out through the solid linedef a to b: p on its inner
// side or on its line, q on its outer side or on its line (a step lying along the line
// passes through nothing), and the linedef, ends included, meeting the step's line.
int StepLeavesThrough(const Vertex& va, const Vertex& vb, float px, float py, float qx, float qy)
{
    // Only a wall that the step's bounding box reaches can be met; the comparisons of
    // floats with int32 coordinates are exact in double.
    double lowX = px < qx ? px : qx, highX = px < qx ? qx : px;
    double lowY = py < qy ? py : qy, highY = py < qy ? qy : py;
    if ((va.x < lowX && vb.x < lowX) || (va.x > highX && vb.x > highX) ||
        (va.y < lowY && vb.y < lowY) || (va.y > highY && vb.y > highY))
        return 0;
    const ExactPoint a{FromInt(va.x), FromInt(va.y)}, b{FromInt(vb.x), FromInt(vb.y)};
    const ExactPoint p{FromFloat(px), FromFloat(py)}, q{FromFloat(qx), FromFloat(qy)};
    int sp = Orientation(a, b, p), sq = Orientation(a, b, q);
    if (sp > 0 || sq < 0 || (sp == 0 && sq == 0))
        return 0;
    return Orientation(p, q, a) * Orientation(p, q, b) <= 0;
}

// 1 when the step from p to q passes through a solid linedef of any sector. Every solid
// linedef is tried, not only those of the sectors at the two ends: a step of up to the
// clearance and a stride can cross a sector narrower than itself, or pass a corner where
// several meet, and the wall it goes through may belong to neither end. The walk over all
// linedefs costs what the location of the end point already does.
int StepCrossesSolidWall(float px, float py, float qx, float qy)
{
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) || !std::isfinite(qy))
        return 1;
    const WorldMapRecord& m = WorldMap;
    for (int l = 0; l < m.lineDefCount; l++) {
        const LineDef& line = m.lineDefs[l];
        if (IsPortal(line))
            continue;
        if (StepLeavesThrough(m.vertices[line.startVertex], m.vertices[line.endVertex], px, py, qx,
                              qy))
            return 1;
    }
    return 0;
}

} // namespace

int SideOfLine(const Vertex& first, const Vertex& second, float px, float py)
{
    // Integer differences in 64 bits: int32 coordinates may lie more than 2^31 apart.
    float ex = static_cast<float>(static_cast<long long>(second.x) - first.x);
    float ey = static_cast<float>(static_cast<long long>(second.y) - first.y);
    float qx = static_cast<float>(static_cast<double>(px) - first.x);
    float qy = static_cast<float>(static_cast<double>(py) - first.y);
    float cross = static_cast<float>(static_cast<double>(ex) * qy - static_cast<double>(ey) * qx);
    if (cross < 0)
        return -1;
    return cross > 0 ? 1 : 0;
}

int SideOfLine(const Vertex& first, const Vertex& second, const Vertex& point)
{
    // Exact: differences need 33 bits, so their products need 128-bit arithmetic.
    __int128 ex = static_cast<long long>(second.x) - first.x;
    __int128 ey = static_cast<long long>(second.y) - first.y;
    __int128 qx = static_cast<long long>(point.x) - first.x;
    __int128 qy = static_cast<long long>(point.y) - first.y;
    __int128 cross = ex * qy - ey * qx;
    if (cross < 0)
        return -1;
    return cross > 0 ? 1 : 0;
}

int LocateSector(float px, float py)
{
    const WorldMapRecord& m = WorldMap;
    for (int s = 0; s < m.sectorCount; s++) {
        const Sector& sector = m.sectors[s];
        int inside = 1;
        for (int l = sector.firstLine; l <= sector.lastLine && inside; l++) {
            const LineDef& line = m.lineDefs[l];
            if (SideOfLine(m.vertices[line.startVertex], m.vertices[line.endVertex], px, py) != -1)
                inside = 0;
        }
        if (inside)
            return s;
    }
    return -1;
}

void MovePlayer(int distance, int angle)
{
    const WorldMapRecord& m = WorldMap;
    long long d = distance;
    long long a = angle;
    if (d < 0) {
        d = -d;
        a += 180;
    }
    a = IntoTableRange(a);
    float mx = static_cast<float>(static_cast<double>(d) * CosTable[a]);
    float my = static_cast<float>(static_cast<double>(d) * SinTable[a]);

    // The nearest wall of the current sector that the proposed position comes within
    // clearance of; a portal can be the nearest, and then nothing is pushed back.
    int nearest = -1;
    float nearestD = 0;
    double nearestEx = 0, nearestEy = 0, nearestLen = 0;
    int current = ViewState.sector;
    if (current >= 0 && current < m.sectorCount) {
        const Sector& sector = m.sectors[current];
        for (int l = sector.firstLine; l <= sector.lastLine; l++) {
            const LineDef& line = m.lineDefs[l];
            double len = line.length;
            if (len == 0)
                continue; // a wall without direction has no side and no span to measure
            const Vertex& s = m.vertices[line.startVertex];
            const Vertex& e = m.vertices[line.endVertex];
            float ax = static_cast<float>(s.x), ay = static_cast<float>(s.y);
            float ex = static_cast<float>(static_cast<long long>(e.x) - s.x);
            float ey = static_cast<float>(static_cast<long long>(e.y) - s.y);
            double nx = static_cast<double>(ViewState.x) + mx - ax;
            double ny = static_cast<double>(ViewState.y) + my - ay;
            float dist = static_cast<float>((nx * ey - ny * ex) / len);
            float t = static_cast<float>((nx * ex + ny * ey) / (len * len));
            if (dist < WallClearance && t > -WallClearance / len && t < 1 + WallClearance / len &&
                (nearest < 0 || dist < nearestD)) {
                nearest = l;
                nearestD = dist;
                nearestEx = ex;
                nearestEy = ey;
                nearestLen = len;
            }
        }
    }

    // Along the wall's inward normal to exactly the clearance; the motion along the wall
    // is kept, which is what makes the player slide.
    if (nearest >= 0 && !IsPortal(m.lineDefs[nearest])) {
        float w = static_cast<float>(WallClearance - nearestD);
        mx = static_cast<float>(mx + w * nearestEy / nearestLen);
        my = static_cast<float>(my - w * nearestEx / nearestLen);
    }

    float x = static_cast<float>(static_cast<double>(ViewState.x) + mx);
    float y = static_cast<float>(static_cast<double>(ViewState.y) + my);
    int n = LocateSector(x, y);
    if (n < 0)
        return; // the end point lies outside the map, or beyond a second wall
    // Only one wall is slid along, so the end point can lie in a sector behind another.
    if (StepCrossesSolidWall(ViewState.x, ViewState.y, x, y))
        return;
    ViewState.x = x;
    ViewState.y = y;
    ViewState.sector = n;
    ViewState.eyeZ = static_cast<float>(m.sectors[n].floorHeight + EyeHeight);
}

void SetViewer(float x, float y, int yaw, int pitch, int sector)
{
    ViewState.x = x;
    ViewState.y = y;
    ViewState.yaw = yaw;
    ViewState.pitch = pitch;
    ViewState.sector = sector;
    ViewState.eyeZ = static_cast<float>(WorldMap.sectors[sector].floorHeight + EyeHeight);
}

int PlaceViewer(float x, float y, int yaw, int pitch)
{
    int sector = LocateSector(x, y);
    if (sector < 0) {
        ViewState.sector = -1;
        return 0;
    }
    SetViewer(x, y, yaw, pitch, sector);
    return 1;
}

void HandleMovementKeys()
{
    ViewStateRecord& v = ViewState;
    if (HeldAction(ActionQuit))
        QuitRequested = 1;

    if (HeldAction(ActionStrafe)) {
        int s = HeldAction(ActionTurnLeft) - HeldAction(ActionTurnRight);
        if (s != 0)
            MovePlayer(StrafeStep, v.yaw + 90 * s);
    } else {
        int left = HeldAction(ActionTurnLeft), right = HeldAction(ActionTurnRight);
        if (left || right)
            v.yaw = static_cast<int>(
                IntoTableRange(static_cast<long long>(v.yaw) + TurnStep * (left - right)));
    }

    // Keys of their own for sidestepping (unbound unless the settings bind them).
    int side = HeldAction(ActionStrafeLeft) - HeldAction(ActionStrafeRight);
    if (side != 0)
        MovePlayer(StrafeStep, v.yaw + 90 * side);

    int w = HeldAction(ActionForward) - HeldAction(ActionBack);
    if (w != 0)
        MovePlayer(WalkStep * w, v.yaw);

    if (HeldAction(ActionLookUp)) {
        v.pitch = static_cast<int>(IntoTableRange(static_cast<long long>(v.pitch) - LookStep));
        if (v.pitch > LookDownLimit && v.pitch < LookUpLimit)
            v.pitch = LookUpLimit;
    }
    if (HeldAction(ActionLookDown)) {
        v.pitch = static_cast<int>(IntoTableRange(static_cast<long long>(v.pitch) + LookStep));
        if (v.pitch > LookDownLimit && v.pitch < LookUpLimit)
            v.pitch = LookDownLimit;
    }
    if (HeldAction(ActionLookLevel))
        v.pitch = 0;
}

void ApplyMouseLook(int32_t dx, int32_t dy)
{
    ViewStateRecord& v = ViewState;
    const int64_t scale = MouseSensitivity;
    // Motion to the right turns right, as the Right key does: the yaw goes down.
    int turn = TakeWholeDegrees(MouseYawCarry, static_cast<int64_t>(dx) * scale);
    if (turn != 0)
        v.yaw = static_cast<int>(IntoTableRange(static_cast<long long>(v.yaw) - turn));
    // Motion down looks down (the pitch grows), unless inverted; the limits are the keys',
    // straight down (90) and straight up (270), reached and held rather than passed.
    int look =
        TakeWholeDegrees(MousePitchCarry, static_cast<int64_t>(MouseInvert ? -dy : dy) * scale);
    if (look != 0) {
        int signedPitch = v.pitch <= LookDownLimit ? v.pitch : v.pitch - 360;
        long long next = static_cast<long long>(signedPitch) + look;
        if (next > LookDownLimit)
            next = LookDownLimit;
        if (next < LookUpLimit - 360)
            next = LookUpLimit - 360;
        v.pitch = static_cast<int>(next < 0 ? next + 360 : next);
    }
}

void ResetMouseLook()
{
    MouseYawCarry = 0;
    MousePitchCarry = 0;
}
