// The program's icon for desktop menus: a portal arch in a brick wall, a corridor seen through
// it in perspective and a lit doorway at its end, in the shared palette with a clear outside.
#pragma once

constexpr int IconSizes[] = {64, 256}; // pixels a side, one PNG each

// Writes folder/icons/vorn-N.png for every N of IconSizes (RGBA, every opaque colour a
// palette entry), making the icons folder; 0 when a file cannot be written.
int WriteIcons(const char* folder);
