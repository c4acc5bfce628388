// How a texel's NeighbourCode is chosen.
//
// The filtered span mapper draws every pixel from the 2x2 cell of the texel T = S at
// (col, row) and its neighbours R (col + 1, row), B (col, row + 1) and D (col + 1, row + 1),
// and the code of S decides which boundaries of that cell it blends (an accumulator picks the
// texel by weight) and which it keeps sharp (the nearer texel wins outright). A boundary of
// the cell is a real edge when its two texels are at least EdgeDistance apart in weighted
// RGB. Cells are judged with the picture wrapping at 128, the way the engine repeats it.
// The six relations looked at are the four sides, top S|R, bottom B|D, left S|B and right
// R|D, and the two diagonals S-D and R-B. The code is the one whose sharp sides match:
//
//   no side is an edge                        0   bilinear blend of all four texels
//   left and right (the rows differ)          1   blend along u, sharp between the rows
//   top and bottom (the columns differ)       2   blend along v, sharp between the columns
//   a single side                             1 or 2, the one that keeps that side sharp
//   left, right and top (B and D alike)       4
//   top, bottom and right (S and B alike)     5
//   left, right and bottom (S and R alike)    6
//   top, bottom and left (R and D alike)      7
//   two sides meeting at one corner, the other three texels alike: a triangle code cut
//   along the diagonal that separates that corner. Corner S: 10 when its edge is strong
//   (S sharp), 8 when it is only moderate (S blended in); corner D: 8 strong, 10 moderate;
//   corner R: 11 strong, 9 moderate; corner B: 9 strong, 11 moderate.
//   all four sides with R and B alike          12  both corners S and D sharp
//   all four sides with S and D alike          13  both corners R and B sharp
//   anything else (a checkerboard, four different texels, a corner whose other three
//   texels are not alike)                      3   nearest texel, sharp everywhere
//
// Then the rule of the block's edge, which is not a preference: the mapper reads R and D at
// fixed offsets without wrapping, so in column 127 they would be the codes of column 0, and
// in row 127 B and D would lie past the block. Column 127 carries 254 (blend along v only)
// when S|B is smooth, else 255; row 127 carries 253 (blend along u only) when S|R is smooth,
// else 255; texel (127, 127) carries 255, T itself.
#include "neighbour_codes.h"

#include "tool_palette.h"

namespace
{

constexpr int PictureSide = 128;
constexpr int BlockRowBytes = 256;
constexpr int CodeColumnOffset = 128;

constexpr int SideTop = 1, SideBottom = 2, SideLeft = 4, SideRight = 8;

} // namespace

int ChooseCellCode(const uint8_t* palette, int s, int r, int b, int d)
{
    auto edge = [palette](int x, int y) { return PaletteDistance(palette, x, y) >= EdgeDistance; };
    // A corner is strong when it stands off strongly from both texels it touches along sides.
    auto strong = [palette](int corner, int x, int y) {
        return PaletteDistance(palette, corner, x) >= StrongEdgeDistance &&
               PaletteDistance(palette, corner, y) >= StrongEdgeDistance;
    };
    int sides = (edge(s, r) ? SideTop : 0) | (edge(b, d) ? SideBottom : 0) |
                (edge(s, b) ? SideLeft : 0) | (edge(r, d) ? SideRight : 0);
    bool diagonalSD = edge(s, d), diagonalRB = edge(r, b);

    switch (sides) {
    case 0:
        return 0;
    case SideLeft | SideRight:
    case SideLeft:
    case SideRight:
        return 1;
    case SideTop | SideBottom:
    case SideTop:
    case SideBottom:
        return 2;
    case SideLeft | SideRight | SideTop:
        return 4;
    case SideTop | SideBottom | SideRight:
        return 5;
    case SideLeft | SideRight | SideBottom:
        return 6;
    case SideTop | SideBottom | SideLeft:
        return 7;
    case SideTop | SideLeft: // S stands alone; R, B and D must form one side of the cut
        if (diagonalRB)
            return 3;
        return strong(s, r, b) ? 10 : 8;
    case SideBottom | SideRight: // D alone
        if (diagonalRB)
            return 3;
        return strong(d, r, b) ? 8 : 10;
    case SideTop | SideRight: // R alone
        if (diagonalSD)
            return 3;
        return strong(r, s, d) ? 11 : 9;
    case SideBottom | SideLeft: // B alone
        if (diagonalSD)
            return 3;
        return strong(b, s, d) ? 9 : 11;
    default: // all four sides
        if (!diagonalRB && diagonalSD)
            return 12;
        if (!diagonalSD && diagonalRB)
            return 13;
        return 3;
    }
}

void DeriveNeighbourCodes(uint8_t* block, const uint8_t* palette)
{
    auto texel = [block](int col, int row) {
        return block[(row & (PictureSide - 1)) * BlockRowBytes + (col & (PictureSide - 1))];
    };
    auto smooth = [palette](int x, int y) { return PaletteDistance(palette, x, y) < EdgeDistance; };
    const int last = PictureSide - 1;
    for (int row = 0; row < PictureSide; row++) {
        for (int col = 0; col < PictureSide; col++) {
            int s = texel(col, row), r = texel(col + 1, row);
            int b = texel(col, row + 1), d = texel(col + 1, row + 1);
            int code;
            if (col == last && row == last)
                code = 255;
            else if (col == last)
                code = smooth(s, b) ? 254 : 255;
            else if (row == last)
                code = smooth(s, r) ? 253 : 255;
            else
                code = ChooseCellCode(palette, s, r, b, d);
            block[row * BlockRowBytes + CodeColumnOffset + col] = static_cast<uint8_t>(code);
        }
    }
}
