// The DAC port protocol on its model: index port, three data accesses per entry, the
// automatic step to the next entry, read-back, and what the back end receives.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/palette.h"

namespace
{

class PaletteTest : public ::testing::Test
{
  protected:
    void SetUp() override { UseHeadlessBackend(); }
};

TEST_F(PaletteTest, WritePaletteLoadsEveryEntryAndReadsBack)
{
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; i++)
        palette[i] = static_cast<uint8_t>((i * 5 + i / 3) % 64);
    palette[15] = 63; // entry 5 pure red
    palette[16] = 0;
    palette[17] = 0;
    // A triple left half written must not shift the palette: the index resets the count.
    DacOut(0x3C9, 1);
    WritePalette(palette.data());

    int red = -1, green = -1, blue = -1;
    ReadPaletteEntry(5, &red, &green, &blue);
    EXPECT_EQ(red, 63);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(blue, 0);
    std::vector<uint8_t> back(768, 0xEE);
    ReadPalette(back.data());
    EXPECT_EQ(back, palette);
    EXPECT_EQ(std::vector<uint8_t>(Headless.palette, Headless.palette + 768), palette);
    EXPECT_EQ(std::vector<uint8_t>(DacRegisters, DacRegisters + 768), palette);
}

TEST_F(PaletteTest, PortProtocolCompletesTriplesAndSteps)
{
    WritePaletteEntry(5, 0, 0, 0);
    WritePaletteEntry(6, 1, 2, 3);
    DacOut(0x3C8, 5);
    DacOut(0x3C9, 63);
    DacOut(0x3C9, 0);
    // Two of three components: the register and the back end still hold the old colour.
    EXPECT_EQ(Headless.palette[15], 0);
    EXPECT_EQ(DacRegisters[15], 0);
    DacOut(0x3C9, 0);
    EXPECT_EQ(Headless.palette[15], 63);
    EXPECT_EQ(DacRegisters[15], 63);
    // The write position moved on to entry 6 by itself; only 6 bits are kept.
    DacOut(0x3C9, 0xFF);
    DacOut(0x3C9, 0x40);
    DacOut(0x3C9, 7);
    EXPECT_EQ(DacRegisters[18], 63);
    EXPECT_EQ(DacRegisters[19], 0);
    EXPECT_EQ(DacRegisters[20], 7);
    EXPECT_EQ(DacIn(0x3C8), 7);

    // Reading also steps from entry to entry after the third component.
    DacOut(0x3C7, 5);
    const int expected[6] = {63, 0, 0, 63, 0, 7};
    for (int value : expected)
        EXPECT_EQ(DacIn(0x3C9), value);
}

TEST_F(PaletteTest, WaitRetraceAsksTheBackEndOnceAndReturns)
{
    WaitRetrace();
    ASSERT_EQ(Headless.callCount, 1);
    EXPECT_EQ(Headless.calls[0].kind, CallWaitRefresh);
}

} // namespace
