// Key state from set-1 scan codes. The bytes the back end translates from its key events
// pass through an emulated vector 9: the BIOS handler (which keeps the Shift, Ctrl and Alt
// flags) until ours is installed, then ours, which keeps KeyState and the ring.
#include "platform/keyboard.h"

#include <cstring>

#include "platform/events.h"

volatile uint8_t KeyState[256];
uint8_t KeyTapped[256];
KeyRingRecord KeyRing;
uint8_t ScanCodeChars[256];
uint8_t BiosKeyboardFlags;

namespace
{

using KeyboardHandler = void (*)(uint8_t code);

// Make codes of the keys the BIOS flag byte follows, and their bits.
struct ModifierKey {
    uint8_t code;
    uint8_t bit;
};
const ModifierKey BiosModifiers[] = {
    {0x36, 0x01}, // right Shift
    {0x2A, 0x02}, // left Shift
    {0x1D, 0x04}, // Ctrl (E0h 1Dh is the right one)
    {0x38, 0x08}, // Alt (E0h 38h is the right one)
};

uint8_t BiosPrefixPending; // 1 when the last byte was E0h

void BiosKeyboardHandler(uint8_t code)
{
    if (code == 0xE0) {
        BiosPrefixPending = 1;
        return;
    }
    int extended = BiosPrefixPending;
    BiosPrefixPending = 0;
    uint8_t make = code & 0x7F;
    // E0h 2Ah and E0h 36h are the keyboard's fake Shifts around cursor keys, not a
    // Shift the user holds.
    if (extended && (make == 0x2A || make == 0x36))
        return;
    for (const ModifierKey& key : BiosModifiers) {
        if (key.code != make)
            continue;
        if (code & 0x80)
            BiosKeyboardFlags = static_cast<uint8_t>(BiosKeyboardFlags & ~key.bit);
        else
            BiosKeyboardFlags = static_cast<uint8_t>(BiosKeyboardFlags | key.bit);
    }
}

KeyboardHandler Vector9 = BiosKeyboardHandler;     // whoever receives the next byte
KeyboardHandler PreviousKeyboardHandler = nullptr; // vector 9 before ours; null when not installed

// Characters of scan codes 01h..3Ah, upper-case US layout; 0 for Ctrl, the Shifts, Alt and
// Caps Lock. One keyboard row per line.
// clang-format off
const uint8_t LayoutChars[0x3A] = {
    0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0x08,
    0x09, 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']', 0x0D,
    0, 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', '`',
    0, '\\', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/',
    0, '*', 0, ' ', 0,
};
// clang-format on

} // namespace

void KeyboardInterrupt(uint8_t code)
{
    // The byte comes from the back end, not port 60h, so there is no keyboard interface
    // to acknowledge through port 61h and no interrupt controller to send an EOI to.
    if (code > 0x7F) {
        KeyState[code & 0x7F] = 0;
        return;
    }
    // A repeat of a key still held is no new press: latching it would make the key read as
    // held once more after its release.
    if (!KeyState[code])
        KeyTapped[code] = 1;
    KeyState[code] = 1;
    if (KeyRing.count < 16) {
        KeyRing.slots[KeyRing.head] = code;
        KeyRing.head = static_cast<int16_t>(KeyRing.head + 1 == 16 ? 0 : KeyRing.head + 1);
        KeyRing.count = static_cast<uint8_t>(KeyRing.count + 1);
    }
}

void DeliverScanCode(uint8_t code)
{
    Vector9(code);
}

void WaitModifiersReleased()
{
    // A close request ends the wait too, or a window closed while a modifier is still
    // recorded as held would never let the program reach its teardown.
    while ((BiosKeyboardFlags & 0x0F) != 0 && !CloseRequested)
        PumpEvents();
}

void InstallKeyboard()
{
    if (PreviousKeyboardHandler)
        return;
    for (int i = 0; i < 256; i++)
        KeyState[i] = 0;
    std::memset(KeyTapped, 0, sizeof KeyTapped);
    std::memset(ScanCodeChars, 0, sizeof ScanCodeChars);
    std::memcpy(&ScanCodeChars[0x01], LayoutChars, sizeof LayoutChars);
    ScanCodeChars[0x4A] = '-';
    ScanCodeChars[0x4E] = '+';
    KeyRing.tail = 0;
    KeyRing.head = 0;
    KeyRing.count = 0;
    PreviousKeyboardHandler = Vector9;
    Vector9 = KeyboardInterrupt;
}

void RestoreKeyboard()
{
    if (!PreviousKeyboardHandler)
        return;
    Vector9 = PreviousKeyboardHandler;
    PreviousKeyboardHandler = nullptr;
    // Taps still latched belong to the run that ends; whatever reads the keys next must not
    // take them for its own.
    std::memset(KeyTapped, 0, sizeof KeyTapped);
}

int KeysWaiting()
{
    return KeyRing.count;
}

uint8_t NextScanCode()
{
    // Without the close test a closed window would leave this wait with no way out.
    while (KeyRing.count == 0) {
        if (CloseRequested)
            return 0;
        PumpEvents();
    }
    uint8_t code = KeyRing.slots[KeyRing.tail];
    KeyRing.tail = static_cast<int16_t>(KeyRing.tail + 1 == 16 ? 0 : KeyRing.tail + 1);
    KeyRing.count = static_cast<uint8_t>(KeyRing.count - 1);
    return code;
}

uint8_t ReadKey()
{
    return ScanCodeChars[NextScanCode()];
}

void FlushKeys()
{
    // Key bytes arrive only from PumpEvents on this same thread, so nothing can run
    // between these stores and no interrupt needs to be held off.
    KeyRing.tail = 0;
    KeyRing.head = 0;
    KeyRing.count = 0;
}

int AnyKeyDown()
{
    for (int code = 0x01; code <= 0x58; code++)
        if (KeyState[code])
            return 1;
    return 0;
}
