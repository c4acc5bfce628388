// Per-texel cell words for the filtered mapper: everything one filtered pixel needs from its
// texel, built once when a texture loads so that drawing reads one 64-bit word per pixel
// instead of a code, a rule and a texel one after the other.
#pragma once

#include <cstdint>

// One word per texel of the 128 x 128 texels, row by row (index row x 128 + col).
constexpr int FilterCellCount = 128 * 128;

// A cell word: bytes 0..3 the texels S, R, B and D of the cell (block offsets 0, 1, 256 and
// 257 from the texel, so a code that breaks the edge rules reads here what the block form
// would read); bytes 4..7 the rule at each pair of half tests, the byte for
// h = 2 x upper-u-half + upper-v-half at byte 7 - h, so that shifting the high half left by
// 8 h puts that rule byte on top. A rule byte's bits:
constexpr uint32_t CellStepU = 0x80;      // fu is added to DitherAccU
constexpr uint32_t CellStepV = 0x40;      // fv is added to DitherAccV
constexpr uint32_t CellTriangle = 0x20;   // a triangle rule: bits 0..2 hold the code - 8, and
                                          // neither DitherAcc is stepped
constexpr uint32_t CellUseCarryV = 0x10;  // the lower row if DitherAccV overflowed
constexpr uint32_t CellUseCarryU = 0x08;  // the right column if DitherAccU overflowed
constexpr uint32_t CellFixedBelow = 0x04; // the lower row, chosen by the half tests alone
constexpr uint32_t CellFixedRight = 0x02; // the right column, likewise

// In a triangle rule, bits 3 and 4 say which side of the cut blends its corner on CornerAcc
// (a corner not blended is sharp). The points on the cut (a + b = 256, a = b) belong to D's
// side across R-B and to B's side across S-D, except under code 11, to R's.
constexpr uint32_t CellBlendOffCut = 0x08; // the side without them: an overflow hands over
                                           // to the pair
constexpr uint32_t CellBlendOnCut = 0x10;  // the side with them: an overflow takes the corner

// The cell words of a 129-row texture block.
void BuildFilterCells(const uint8_t* block, uint64_t* cells);

// Builds and keeps the cell words of a texture block, for the mappers to find by the block's
// address; a block added again is built again. 1, or 0 when memory ran out. Called when a
// texture loads: drawing never allocates them.
int AddFilterCells(const uint8_t* block);
// Frees a block's cell words; called before the block itself is freed, so that a later
// block at the same address is never taken for it. A block without them is ignored.
void RemoveFilterCells(const uint8_t* block);
// The block's cell words, or null when it has none (the mappers then read the block).
const uint64_t* FilterCellsOf(const uint8_t* block);
