// The VGA DAC as the port protocol sees it (an index port, then three data accesses per
// entry), with every completed entry handed to the back end, and the retrace wait.
#include "platform/palette.h"

#include "platform/backend.h"

uint8_t Palette[768];
uint8_t DacRegisters[768];

namespace
{

constexpr int PortDacReadIndex = 0x3C7;
constexpr int PortDacWriteIndex = 0x3C8;
constexpr int PortDacData = 0x3C9;

// The DAC keeps one position for writing and one for reading; each counts components
// 0..2 and steps to the next entry after the third, as the hardware auto-increments.
struct DacState {
    int writeIndex;     // entry the next completed write triple goes to, 0..255
    int writeComponent; // components of the pending triple received, 0..2
    uint8_t pending[3]; // red, green, blue of the triple being written (6 bits)
    int readIndex;      // entry the next read comes from, 0..255
    int readComponent;  // components of that entry already read, 0..2
};
DacState Dac;

} // namespace

void DacOut(int port, int value)
{
    switch (port) {
    case PortDacWriteIndex:
        Dac.writeIndex = value & 0xFF;
        Dac.writeComponent = 0;
        break;
    case PortDacReadIndex:
        Dac.readIndex = value & 0xFF;
        Dac.readComponent = 0;
        break;
    case PortDacData:
        // The DAC holds 6 bits per component; the two top bits of a written byte are lost.
        Dac.pending[Dac.writeComponent] = static_cast<uint8_t>(value & 0x3F);
        Dac.writeComponent += 1;
        if (Dac.writeComponent == 3) {
            // The register changes only once the triple is complete.
            uint8_t* entry = &DacRegisters[Dac.writeIndex * 3];
            entry[0] = Dac.pending[0];
            entry[1] = Dac.pending[1];
            entry[2] = Dac.pending[2];
            ActiveBackend->setPaletteEntry(Dac.writeIndex, entry[0], entry[1], entry[2]);
            Dac.writeComponent = 0;
            Dac.writeIndex = (Dac.writeIndex + 1) & 0xFF;
        }
        break;
    default:
        break;
    }
}

int DacIn(int port)
{
    if (port == PortDacWriteIndex)
        return Dac.writeIndex;
    if (port != PortDacData)
        return 0xFF; // nothing else answers here: an open bus reads all ones
    int value = DacRegisters[Dac.readIndex * 3 + Dac.readComponent];
    Dac.readComponent += 1;
    if (Dac.readComponent == 3) {
        Dac.readComponent = 0;
        Dac.readIndex = (Dac.readIndex + 1) & 0xFF;
    }
    return value;
}

void WritePaletteEntry(int index, int red, int green, int blue)
{
    DacOut(PortDacWriteIndex, index);
    DacOut(PortDacData, red);
    DacOut(PortDacData, green);
    DacOut(PortDacData, blue);
}

void WritePalette(const uint8_t* palette)
{
    // The index goes out again for every entry rather than trusting the auto-increment,
    // so a triple left half written by someone else cannot shift the whole palette.
    for (int i = 0; i < 256; i++)
        WritePaletteEntry(i, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
}

void ReadPaletteEntry(int index, int* red, int* green, int* blue)
{
    DacOut(PortDacReadIndex, index);
    *red = DacIn(PortDacData);
    *green = DacIn(PortDacData);
    *blue = DacIn(PortDacData);
}

void ReadPalette(uint8_t* palette)
{
    for (int i = 0; i < 256; i++) {
        int red, green, blue;
        ReadPaletteEntry(i, &red, &green, &blue);
        palette[3 * i] = static_cast<uint8_t>(red);
        palette[3 * i + 1] = static_cast<uint8_t>(green);
        palette[3 * i + 2] = static_cast<uint8_t>(blue);
    }
}

void WaitRetrace()
{
    // There is no status port to spin on: the back end waits for its next refresh or
    // returns at once, and never for a signal that does not come.
    ActiveBackend->waitRefresh();
}
