// The nearest-texel inner loop: one run of Screen bytes from a 128 x 128 texel block whose
// rows are 256 bytes apart, wrapping in both directions by masking alone.
#include "span/span.h"

void MapSpanPlain(uint8_t* destination, const uint8_t* texture, int32_t u, int32_t v, int32_t du,
                  int32_t dv, int32_t count)
{
    // 16.16 coordinates stepped in uint32_t so that running off either end of int32 wraps
    // instead of being undefined.
    uint32_t uu = static_cast<uint32_t>(u);
    uint32_t vv = static_cast<uint32_t>(v);
    const uint32_t su = static_cast<uint32_t>(du);
    const uint32_t sv = static_cast<uint32_t>(dv);

    // Per pixel: two masks, one or-ed index, one texel load, one store, two additions.
    // The row's 7 bits land in the high byte and the column's in the low byte, so the
    // index never reaches the NeighbourCode half (bit 7) nor a row past 127.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = ((vv >> 8) & 0x7F00u) | ((uu >> 16) & 0x7Fu);
        destination[i] = texture[index];
        uu += su;
        vv += sv;
    }
}
