// Sector location by side tests, player movement that slides along the nearest solid wall
// to keep 16 units of clearance, and the per-frame key step (turn, walk, strafe, look).
// Reads WorldMap, the angle tables and KeyState; writes ViewState and QuitRequested.
#include "world/movement.h"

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
