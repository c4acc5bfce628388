// The recipes of the demo textures and of the status bar, each painting the Art canvas.
#pragma once

constexpr int FirstTexture = 1;
constexpr int LastTexture = 14;

// Paints texture number (FirstTexture..LastTexture) as a 128 x 128 seamless picture into
// Art. Returns 0 for a number without a recipe.
int PaintTexture(int number);

constexpr int StatusBarArtWidth = 320; // the engine copies the bar as 34 rows of 320
constexpr int StatusBarArtHeight = 34;

// Paints the status-bar panel into Art.
void PaintStatusBar();

// Colour of a continuous shade (0 darkest .. 15 lightest, clamped) of a palette ramp,
// interpolated between its entries, so painted colours fall inside the palette's ramps.
void RampColour(int ramp, double shade, double* rgb);
