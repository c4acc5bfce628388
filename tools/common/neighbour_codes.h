// Chooses the NeighbourCode of every texel of a texture block from the colour edges of its
// 2x2 cell, so the filtered span mapper blends smooth areas and keeps real edges sharp.
#pragma once

#include <cstdint>

// Weighted colour distance (see ColourDistanceSquared) from which two texels of a cell count
// as separated by a real edge, and from which an edge counts as strong.
constexpr double EdgeDistance = 64.0;
constexpr double StrongEdgeDistance = 128.0;

// Code for one cell given the palette indices of its texels: s the texel itself, r its right
// neighbour, b the one below, d the one below-right. palette is 768 bytes of 8-bit RGB.
// The result is one of 0..13; the codes for the last column and row are not chosen here.
int ChooseCellCode(const uint8_t* palette, int s, int r, int b, int d);

// Fills bytes 128..255 of each of the 128 rows of a 256-byte-wide texture block from the
// texels in bytes 0..127, including the codes the last column and row must carry.
void DeriveNeighbourCodes(uint8_t* block, const uint8_t* palette);
