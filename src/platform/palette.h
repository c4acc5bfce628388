// The 256 DAC colour registers, written and read through the VGA port protocol, and the
// wait for the vertical retrace.
#pragma once

#include <cstdint>

// The program's colours: 256 entries of red, green, blue, 6 bits each. Every image read
// at start-up writes its file's palette here, and a mode switch loads it into the DAC.
extern uint8_t Palette[768];

// The DAC as the port protocol leaves it: 256 entries of red, green, blue, 6 bits each.
extern uint8_t DacRegisters[768];

// VGA port writes and reads (3C7h, 3C8h, 3C9h) on the DAC model; a completed write triple
// goes to the back end.
void DacOut(int port, int value);
int DacIn(int port);

void WritePalette(const uint8_t* palette); // all 256 entries, 768 bytes
void WritePaletteEntry(int index, int red, int green, int blue);
void ReadPaletteEntry(int index, int* red, int* green, int* blue);
void ReadPalette(uint8_t* palette);
void WaitRetrace();
