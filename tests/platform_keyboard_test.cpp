// The keyboard handler's rules (make, break, prefix bytes, the 16-code ring), the BIOS
// handler that holds the modifier flags until ours is installed, and the waits on keys.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/bindings.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace
{

class KeyboardTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        UseHeadlessBackend();
        RestoreKeyboard();
        RestoreTimer();
        BiosKeyboardFlags = 0;
        InstallKeyboard();
    }
    void TearDown() override
    {
        RestoreKeyboard();
        RestoreTimer();
    }

    static void Send(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            DeliverScanCode(static_cast<uint8_t>(b));
    }
    static std::vector<int> HeldKeys()
    {
        std::vector<int> held;
        for (int k = 0; k < 256; k++)
            if (KeyState[k])
                held.push_back(k);
        return held;
    }
};

TEST_F(KeyboardTest, MakeBreakAndPrefixSequences)
{
    const struct {
        const char* what;
        std::vector<int> bytes;
        std::vector<int> held; // KeyState entries that are 1 afterwards
    } cases[] = {
        {"A pressed", {0x1E}, {0x1E}},
        {"A pressed and released", {0x1E, 0x9E}, {}},
        {"cursor Up", {0xE0, 0x48}, {0x48}},
        {"cursor Up released", {0xE0, 0x48, 0xE0, 0xC8}, {}},
        // E0h is the break code of 60h: it clears that entry as any break would.
        {"prefix clears 60h", {0x60, 0xE0}, {}},
        {"keypad and cursor Up share one entry", {0x48, 0xE0, 0xC8}, {}},
        {"right Alt drives the Alt entry", {0xE0, 0x38}, {0x38}},
        {"release of a key never pressed", {0x9F}, {}},
        {"auto-repeat", {0x4B, 0x4B, 0x4B, 0x50}, {0x4B, 0x50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreKeyboard();
        InstallKeyboard();
        for (int b : c.bytes)
            DeliverScanCode(static_cast<uint8_t>(b));
        EXPECT_EQ(HeldKeys(), c.held);
    }
}

TEST_F(KeyboardTest, RingKeepsSixteenMakeCodesInOrder)
{
    Send({0x10, 0x90, 0x4B, 0x4B});
    EXPECT_EQ(KeysWaiting(), 3); // make codes only, repeats included
    EXPECT_EQ(NextScanCode(), 0x10);
    EXPECT_EQ(NextScanCode(), 0x4B);
    EXPECT_EQ(NextScanCode(), 0x4B);
    FlushKeys();

    for (int i = 0; i < 17; i++)
        DeliverScanCode(static_cast<uint8_t>(0x02 + i));
    EXPECT_EQ(KeyRing.count, 16);
    EXPECT_EQ(KeyRing.head, 0);
    EXPECT_EQ(KeyRing.tail, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(KeyRing.slots[i], 0x02 + i);
    EXPECT_EQ(KeyState[0x02 + 16], 1); // the dropped seventeenth still counts as held
    EXPECT_EQ(AnyKeyDown(), 1);

    // The ring wraps: after reading two, two more fit, and order is kept.
    NextScanCode();
    NextScanCode();
    Send({0x30, 0x31, 0x32});
    EXPECT_EQ(KeyRing.count, 16);
    for (int i = 2; i < 16; i++)
        EXPECT_EQ(NextScanCode(), 0x02 + i);
    EXPECT_EQ(NextScanCode(), 0x30);
    EXPECT_EQ(NextScanCode(), 0x31);
    EXPECT_EQ(KeysWaiting(), 0);
}

TEST_F(KeyboardTest, ReadKeyGivesUpperCaseUsCharacters)
{
    const struct {
        uint8_t code;
        uint8_t character;
    } cases[] = {{0x1E, 'A'},  {0x02, '1'}, {0x0B, '0'}, {0x1C, 0x0D}, {0x01, 0x1B}, {0x29, '`'},
                 {0x2B, '\\'}, {0x35, '/'}, {0x39, ' '}, {0x37, '*'},  {0x4A, '-'},  {0x4E, '+'},
                 {0x38, 0},    {0x2A, 0},   {0x48, 0},   {0x3B, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        DeliverScanCode(c.code);
        EXPECT_EQ(ReadKey(), c.character);
    }
}

TEST_F(KeyboardTest, SecondInstallAndSecondRestoreChangeNothing)
{
    Send({0x1E, 0x11});
    InstallKeyboard();
    EXPECT_EQ(KeyState[0x1E], 1);
    EXPECT_EQ(KeysWaiting(), 2);

    RestoreKeyboard();
    RestoreKeyboard();
    // Back on the BIOS handler: KeyState stands still, the flags follow Shift.
    Send({0x2A, 0x9E});
    EXPECT_EQ(KeyState[0x1E], 1);
    EXPECT_EQ(KeyState[0x2A], 0);
    EXPECT_EQ(BiosKeyboardFlags, 0x02);

    InstallKeyboard();
    EXPECT_EQ(KeyState[0x1E], 0);
    EXPECT_EQ(KeysWaiting(), 0);
    // Ours again: the BIOS flags are frozen while it is installed.
    Send({0xAA, 0x1E});
    EXPECT_EQ(BiosKeyboardFlags, 0x02);
    EXPECT_EQ(KeyState[0x1E], 1);
}

TEST_F(KeyboardTest, BiosHandlerKeepsModifierFlags)
{
    RestoreKeyboard();
    const struct {
        std::vector<int> bytes;
        uint8_t flags;
    } cases[] = {
        {{0x36}, 0x01},
        {{0x2A}, 0x02},
        {{0x1D}, 0x04},
        {{0xE0, 0x1D}, 0x04},
        {{0x38}, 0x08},
        {{0xE0, 0x38}, 0x08},
        {{0x36, 0x2A, 0x1D, 0x38}, 0x0F},
        {{0x36, 0xB6}, 0x00},
        {{0x1D, 0xE0, 0x9D}, 0x00},
        {{0xE0, 0x38, 0xB8}, 0x00},
        // The keyboard's fake Shift around cursor keys is not a held Shift.
        {{0xE0, 0x2A, 0xE0, 0x48}, 0x00},
        {{0x1E, 0x48}, 0x00},
    };
    for (const auto& c : cases) {
        BiosKeyboardFlags = 0;
        for (int b : c.bytes)
            DeliverScanCode(static_cast<uint8_t>(b));
        EXPECT_EQ(BiosKeyboardFlags, c.flags) << "first byte " << c.bytes[0];
    }
}

TEST_F(KeyboardTest, WaitModifiersReleasedReturnsOnceTheScriptReleasesThem)
{
    RestoreKeyboard();
    InstallTimer(); // the script's delay counts timer ticks
    Send({0x2A, 0x38});
    HeadlessScriptKey(0, 5, 0xAA);
    HeadlessScriptKey(0, 5, 0xB8);
    uint32_t start = TickCounter;
    WaitModifiersReleased();
    EXPECT_EQ(BiosKeyboardFlags & 0x0F, 0);
    EXPECT_EQ(Headless.keysDelivered, 2);
    EXPECT_GE(TickCounter - start, 10u); // it really waited for both releases

    // A closed window ends the wait even while a modifier is held.
    Send({0x1D});
    CloseRequested = 1;
    WaitModifiersReleased();
    EXPECT_EQ(BiosKeyboardFlags, 0x04);
}

TEST_F(KeyboardTest, NextScanCodeWaitsThroughPumpEventsAndGivesUpOnClose)
{
    InstallTimer();
    uint32_t start = TickCounter;
    HeadlessScriptKey(0, 3, 0x21);
    EXPECT_EQ(NextScanCode(), 0x21);
    EXPECT_GE(TickCounter - start, 3u);
    EXPECT_GT(Headless.clock, 0u);

    Headless.closeAtFrame = 1;
    HeadlessScriptKey(5, 0, 0x22); // never due: no frame is shown
    Headless.framesShown = 1;
    EXPECT_EQ(NextScanCode(), 0);
    EXPECT_EQ(CloseRequested, 1);
}

// The tap latch through the headless back end, one key (S) and its action. Each case is a
// sequence: p and r script S's press and release (delivered at the next pump), P pumps,
// B and E are the start and end of a frame's reads, 1 and 0 are reads of the action that
// must find it held or not.
TEST_F(KeyboardTest, TapsStayVisibleUntilTheReadsHaveSeenThem)
{
    struct Case {
        const char* name;
        const char* steps;
    };
    const Case cases[] = {
        {"a tap between two pumps reads as held until read, then pumped", "prP11P0"},
        {"a tap no read asked for goes at the end of the frame's reads", "prPBE0"},
        {"a tap read in the frame goes at the end as well", "prPB1E0"},
        {"a tap in one of the frame's waits is left for the next frame", "BprPE1P0"},
        {"a tap read in a wait goes at the wait's next pump", "BprP1P0E0"},
        {"a held key reads as held, and as let go once let go", "pP1P1BE1P1rP0"},
        {"a repeat of a held key is no new press", "pPB1EP1prP0"},
        {"released and pressed again in one poll: held", "pP1PrpP1P1"},
        {"pressed and released again after a release: a tap", "pP1PrprP1P0"},
    };
    ResetBindings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseHeadlessBackend();
        RestoreKeyboard();
        InstallKeyboard();
        for (const char* step = c.steps; *step; step++) {
            switch (*step) {
            case 'p':
                ASSERT_TRUE(HeadlessScriptKey(0, 0, ScanS));
                break;
            case 'r':
                ASSERT_TRUE(HeadlessScriptKey(0, 0, ScanS | 0x80));
                break;
            case 'P':
                PumpEvents();
                break;
            case 'B':
                FrameKeyReadsBegin();
                break;
            case 'E':
                FrameKeyReadsEnd();
                break;
            default:
                EXPECT_EQ(HeldAction(ActionScreenshot), *step - '0')
                    << "step " << step - c.steps << " of " << c.steps;
            }
        }
    }
}

} // namespace
