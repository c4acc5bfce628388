// Noise, layouts and lighting for the generated art. Everything is a pure function of
// coordinates and fixed seeds, so two runs write the same bytes.
#include "procedural.h"
#include "common/arith.h"

#include <cmath>

// The one work canvas: a picture is painted into it, lit, and then read out of Art.rgb by the
// caller, so only one picture can exist at a time and ResetCanvas wipes the last one.
Canvas Art;

namespace
{

double ReliefCopy[CanvasMaxWidth * CanvasMaxHeight];

int Wrap(int v, int n)
{
    // The remainder takes the sign of v, so -1 % 128 is -1 and needs n added to become 127.
    int m = v % n;
    return m < 0 ? m + n : m;
}

double Fade(double t)
{
    // The slope and curvature of this quintic are zero at t = 0 and t = 1, so neighbouring noise
    // cells join without a visible crease.
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

} // namespace

void ResetCanvas(int width, int height)
{
    // The rows are packed at this width, not at CanvasMaxWidth, and width * height must fit the
    // canvas arrays. Wrapping in PixelAt and ReliefAt follows the size set here.
    Art.width = width;
    Art.height = height;
    for (int i = 0; i < width * height; i++) {
        Art.rgb[i * 3] = Art.rgb[i * 3 + 1] = Art.rgb[i * 3 + 2] = 0.0;
        Art.relief[i] = 0.0;
    }
}

double* PixelAt(int x, int y)
{
    return Art.rgb + (Wrap(y, Art.height) * Art.width + Wrap(x, Art.width)) * 3;
}

double& ReliefAt(int x, int y)
{
    return Art.relief[Wrap(y, Art.height) * Art.width + Wrap(x, Art.width)];
}

void SetPixel(int x, int y, double r, double g, double b)
{
    double* p = PixelAt(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

void ScalePixel(int x, int y, double factor)
{
    double* p = PixelAt(x, y);
    p[0] *= factor;
    p[1] *= factor;
    p[2] *= factor;
}

uint32_t NextRandom(RandomSequence& sequence)
{
    uint64_t z = (sequence.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

double NextUnit(RandomSequence& sequence)
{
    return NextRandom(sequence) / 4294967296.0;
}

double NextRange(RandomSequence& sequence, double low, double high)
{
    return low + (high - low) * NextUnit(sequence);
}

uint32_t HashPoint(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic makes negative coordinates and overflow well defined, so the hash is the
    // same on every run.
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double HashUnit(int x, int y, uint32_t seed)
{
    return HashPoint(x, y, seed) / 4294967296.0;
}

double ValueNoise(double x, double y, int cellsX, int cellsY, int period, uint32_t seed)
{
    double fx = x * cellsX / period, fy = y * cellsY / period;
    double x0 = std::floor(fx), y0 = std::floor(fy);
    double tx = Fade(fx - x0), ty = Fade(fy - y0);
    int ix = TruncToInt(x0), iy = TruncToInt(y0);
    // Wrapping the lattice corners makes the noise periodic. With 4 cells over 128 texels, x =
    // 127.5 lies in cell 3, whose right corner 4 wraps to 0, the corner that x = 0 starts from.
    double v00 = HashUnit(Wrap(ix, cellsX), Wrap(iy, cellsY), seed);
    double v10 = HashUnit(Wrap(ix + 1, cellsX), Wrap(iy, cellsY), seed);
    double v01 = HashUnit(Wrap(ix, cellsX), Wrap(iy + 1, cellsY), seed);
    double v11 = HashUnit(Wrap(ix + 1, cellsX), Wrap(iy + 1, cellsY), seed);
    return Mix(Mix(v00, v10, tx), Mix(v01, v11, tx), ty);
}

double Fbm(double x, double y, int cellsX, int cellsY, int octaves, double gain, int period,
           uint32_t seed)
{
    double sum = 0.0, weight = 1.0, total = 0.0;
    for (int o = 0; o < octaves; o++) {
        // Doubling whole cell counts keeps every octave periodic over the same period, and the
        // seed step stops the octaves from being scaled copies of each other.
        sum += weight * ValueNoise(x, y, cellsX << o, cellsY << o, period, seed + 977u * o);
        total += weight;
        weight *= gain;
    }
    return sum / total;
}

CellPoint Worley(double x, double y, int cells, int period, uint32_t seed, double jitter)
{
    double size = static_cast<double>(period) / cells;
    int cx = TruncToInt(std::floor(x / size)), cy = TruncToInt(std::floor(y / size));
    CellPoint result = {1e9, 1e9, 0};
    // Two rings of cells are needed: a point two cells away can be one cell size off, while the
    // one in the own cell can be 1.41 sizes off. With jitter up to 1, a third ring is at least 2
    // sizes away and cannot hold either result.
    for (int oy = -2; oy <= 2; oy++) {
        for (int ox = -2; ox <= 2; ox++) {
            int gx = cx + ox, gy = cy + oy;
            int wx = Wrap(gx, cells), wy = Wrap(gy, cells);
            // The hash uses the wrapped cell but the position the unwrapped one, so a feature
            // point across the texture edge is measured at its near copy and keeps the same id.
            double px = (gx + 0.5 + (HashUnit(wx, wy, seed) - 0.5) * jitter) * size;
            double py = (gy + 0.5 + (HashUnit(wx, wy, seed + 1u) - 0.5) * jitter) * size;
            double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < result.nearest) {
                result.second = result.nearest;
                result.nearest = d;
                result.id = wy * cells + wx;
            } else if (d < result.second) {
                result.second = d;
            }
        }
    }
    return result;
}

double Clamp(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

double SmoothStep(double edge0, double edge1, double v)
{
    // The edges may be given in falling order for a falling step: SmoothStep(3.0, 1.5, 2.25) is
    // 0.5. They must differ, since their difference is the divisor.
    double t = Clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double Mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

double JointDistance(double x, const double* cuts, int count, int period, int* segment)
{
    double best = 1e9;
    int seg = count - 1; // before the first cut lies the wrapped last segment
    for (int i = 0; i < count; i++) {
        double d = x - cuts[i];
        // With period 128, x = 1 and a cut at 120 give d = -119, which becomes 9 across the edge.
        d -= period * std::floor(d / period + 0.5); // nearest copy of the cut
        if (std::fabs(d) < best)
            best = std::fabs(d);
        // The last cut at or left of x wins, so the cuts must be ascending.
        if (x >= cuts[i])
            seg = i;
    }
    if (segment)
        *segment = seg;
    return best;
}

void ApplyRelief(double strength, int wrap)
{
    int w = Art.width, h = Art.height;
    for (int i = 0; i < w * h; i++)
        ReliefCopy[i] = Art.relief[i];
    auto at = [&](int x, int y) {
        if (wrap)
            return ReliefCopy[Wrap(y, h) * w + Wrap(x, w)];
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return ReliefCopy[y * w + x];
    };
    // Light from the upper left and in front: (-1, -1, 1.2) in texel axes (x right, y down).
    const double lx = -1.0, ly = -1.0, lz = 1.2;
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double gx = (at(x + 1, y) - at(x - 1, y)) * 0.5;
            double gy = (at(x, y + 1) - at(x, y - 1)) * 0.5;
            double nx = -gx, ny = -gy, nz = 1.0;
            double n = std::sqrt(nx * nx + ny * ny + nz * nz);
            double lit = (nx * lx + ny * ly + nz * lz) / (n * length);
            double flat = lz / length;
            // A flat texel has lit equal to flat and gets factor 1. The best-lit slope gains about
            // 0.55 times strength, as flat is 0.647; the clamp keeps steep slopes facing away from
            // turning black.
            double factor = 1.0 + strength * (lit - flat) / flat;
            ScalePixel(x, y, Clamp(factor, 0.25, 1.8));
        }
    }
}
