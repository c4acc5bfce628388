// The nearest-texel inner loop: one run of Screen bytes from a 128 x 128 texel block whose
// rows are 256 bytes apart, wrapping in both directions by masking alone.
#include "span/span.h"

namespace
{

// The row's 7 bits land in the high byte and the column's in the low byte, so the index
// never reaches the NeighbourCode half (bit 7) nor a row past 127.
inline uint32_t TexelIndex(uint32_t u, uint32_t v)
{
    return ((v >> 8) & 0x7F00u) | ((u >> 16) & 0x7Fu);
}

} // namespace

void MapSpanPlainReference(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v,
                           int32_t du, int32_t dv, int32_t count)
{
    // 16.16 coordinates stepped in uint32_t so that running off either end of int32 wraps
    // instead of being undefined.
    uint32_t uu = static_cast<uint32_t>(u);
    uint32_t vv = static_cast<uint32_t>(v);
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);

    // Per pixel: two masks, one or-ed index, one texel load, one store, two additions.
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = texture[TexelIndex(uu, vv)];
        uu += su;
        vv += sv;
    }
}

void MapSpanPlain(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                  int32_t dv, int32_t count)
{
    if (count <= 0)
        return;
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);
    const uint32_t su2 = su + su;
    const uint32_t sv2 = sv + sv;
    const uint32_t su4 = su2 + su2;
    const uint32_t sv4 = sv2 + sv2;

    // Four coordinate chains, each four pixels apart, so the four loads of a pass need no
    // addition from the pixel before them. Wrapping sums make u + k du exact whatever the
    // order of the additions, so the texels are the reference loop's.
    uint32_t u0 = static_cast<uint32_t>(u);
    uint32_t v0 = static_cast<uint32_t>(v);
    uint32_t u1 = u0 + su;
    uint32_t v1 = v0 + sv;
    uint32_t u2 = u0 + su2;
    uint32_t v2 = v0 + sv2;
    uint32_t u3 = u1 + su2;
    uint32_t v3 = v1 + sv2;

    // Per pixel: two masks, one or-ed index, one texel load, one store, two additions.
    for (int32_t pass = count >> 2; pass > 0; --pass) {
        destination[0] = texture[TexelIndex(u0, v0)];
        destination[1] = texture[TexelIndex(u1, v1)];
        destination[2] = texture[TexelIndex(u2, v2)];
        destination[3] = texture[TexelIndex(u3, v3)];
        destination += 4;
        u0 += su4;
        v0 += sv4;
        u1 += su4;
        v1 += sv4;
        u2 += su4;
        v2 += sv4;
        u3 += su4;
        v3 += sv4;
    }
    for (int32_t i = 0; i < (count & 3); ++i) {
        destination[i] = texture[TexelIndex(u0, v0)];
        u0 += su;
        v0 += sv;
    }
}
