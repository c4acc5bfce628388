// Key state from set-1 scan codes: the keyboard handler's rules (make and break codes,
// prefix bytes, the 16-code ring) fed by the back end's translated key events.
#pragma once

#include <cstdint>

// Scan codes the engine tests.
enum : uint8_t {
    ScanEsc = 0x01,
    ScanTab = 0x0F,
    ScanR = 0x13,
    ScanT = 0x14,
    ScanA = 0x1E,
    ScanS = 0x1F,
    ScanF = 0x21,
    ScanZ = 0x2C,
    ScanV = 0x2F,
    ScanAlt = 0x38,
    ScanUp = 0x48,
    ScanPadMinus = 0x4A,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanPadPlus = 0x4E,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
};

// 1 while the key whose make code is the index is held. Entries 80h..FFh stay 0.
extern volatile uint8_t KeyState[256];
// Non-zero from the key's press until the reads have had their chance to see it (bindings.h
// says when it is let go), whether or not the key is still held: a press and its release
// that both arrive between two reads of the keys still read as one press.
extern uint8_t KeyTapped[256];

struct KeyRingRecord {
    uint8_t slots[16]; // make codes in order of arrival
    int16_t tail;      // oldest stored code
    int16_t head;      // where the next code goes
    uint8_t count;     // stored codes, 0..16
};
extern KeyRingRecord KeyRing;

// Upper-case US layout characters by scan code; 0 for keys without one.
extern uint8_t ScanCodeChars[256];

// The BIOS keyboard flag byte (0040h:0017h): bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt.
// Kept by the BIOS handler while ours is not installed.
extern uint8_t BiosKeyboardFlags;

// Every byte from the keyboard goes through the handler on "vector 9": ours once
// installed, the BIOS's (which keeps BiosKeyboardFlags) otherwise.
void DeliverScanCode(uint8_t code);
void KeyboardInterrupt(uint8_t code);

void WaitModifiersReleased();
void InstallKeyboard();
void RestoreKeyboard();
int KeysWaiting();
uint8_t NextScanCode();
uint8_t ReadKey();
void FlushKeys();
int AnyKeyDown();
