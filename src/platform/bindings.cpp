// The action table and the key names of the settings file.
#include "platform/bindings.h"

#include <cstring>
#include <strings.h>

#include "platform/keyboard.h"

namespace
{

// One row of the action table: the settings-file name and the make code that goes into the
// action's first key slot.
struct ActionEntry {
    const char* name;
    uint8_t defaultKey;
};

// Rows are found by position, so their order must follow enum Action exactly: ActionQuit is 10 and
// the eleventh row is "quit". A default key of 0 leaves the action unbound until the settings name
// a key.
constexpr ActionEntry Actions[ActionCount] = {
    {"forward", ScanUp},       {"back", ScanDown},         {"turn_left", ScanLeft},
    {"turn_right", ScanRight}, {"strafe", ScanAlt},        {"strafe_left", 0},
    {"strafe_right", 0},       {"look_up", ScanA},         {"look_down", ScanZ},
    {"look_level", ScanEnd},   {"quit", ScanEsc},          {"automap", ScanTab},
    {"zoom_in", ScanPadPlus},  {"zoom_out", ScanPadMinus}, {"retrace", ScanV},
    {"mode", ScanR},           {"subdivision", ScanT},     {"filter", ScanF},
    {"screenshot", ScanS},
};

// Being constexpr, this lets Bindings be filled at compile time, before any start-up code could
// read it.
constexpr BindingsRecord DefaultBindings()
{
    // The empty braces zero every slot, so the second key of each action stays unbound; the loop
    // fills only the first.
    BindingsRecord b{};
    for (int a = 0; a < ActionCount; a++)
        b.keys[a][0] = Actions[a].defaultKey;
    return b;
}

struct KeyNameEntry {
    const char* name;
    uint8_t code;
};

// Set-1 make codes of the keys one would bind; the cursor block shares its codes with the
// keypad's arrows, Home, End and the page keys.
const KeyNameEntry KeyNames[] = {
    {"Esc", 0x01},        {"1", 0x02},           {"2", 0x03},
    {"3", 0x04},          {"4", 0x05},           {"5", 0x06},
    {"6", 0x07},          {"7", 0x08},           {"8", 0x09},
    {"9", 0x0A},          {"0", 0x0B},           {"Minus", 0x0C},
    {"Equals", 0x0D},     {"Backspace", 0x0E},   {"Tab", 0x0F},
    {"Q", 0x10},          {"W", 0x11},           {"E", 0x12},
    {"R", 0x13},          {"T", 0x14},           {"Y", 0x15},
    {"U", 0x16},          {"I", 0x17},           {"O", 0x18},
    {"P", 0x19},          {"LeftBracket", 0x1A}, {"RightBracket", 0x1B},
    {"Enter", 0x1C},      {"Ctrl", 0x1D},        {"A", 0x1E},
    {"S", 0x1F},          {"D", 0x20},           {"F", 0x21},
    {"G", 0x22},          {"H", 0x23},           {"J", 0x24},
    {"K", 0x25},          {"L", 0x26},           {"Semicolon", 0x27},
    {"Apostrophe", 0x28}, {"Grave", 0x29},       {"LeftShift", 0x2A},
    {"Backslash", 0x2B},  {"Z", 0x2C},           {"X", 0x2D},
    {"C", 0x2E},          {"V", 0x2F},           {"B", 0x30},
    {"N", 0x31},          {"M", 0x32},           {"Comma", 0x33},
    {"Period", 0x34},     {"Slash", 0x35},       {"RightShift", 0x36},
    {"KeypadStar", 0x37}, {"Alt", 0x38},         {"Space", 0x39},
    {"CapsLock", 0x3A},   {"F1", 0x3B},          {"F2", 0x3C},
    {"F3", 0x3D},         {"F4", 0x3E},          {"F5", 0x3F},
    {"F6", 0x40},         {"F7", 0x41},          {"F8", 0x42},
    {"F9", 0x43},         {"F10", 0x44},         {"Home", 0x47},
    {"Up", 0x48},         {"PageUp", 0x49},      {"KeypadMinus", 0x4A},
    {"Left", 0x4B},       {"Keypad5", 0x4C},     {"Right", 0x4D},
    {"KeypadPlus", 0x4E}, {"End", 0x4F},         {"Down", 0x50},
    {"PageDown", 0x51},   {"Insert", 0x52},      {"Delete", 0x53},
    {"F11", 0x57},        {"F12", 0x58},
};

} // namespace

BindingsRecord Bindings = DefaultBindings();

const char* ActionName(int action)
{
    return action >= 0 && action < ActionCount ? Actions[action].name : nullptr;
}

// The match is exact, case included, unlike KeyByName.
int ActionByName(const char* name)
{
    for (int a = 0; a < ActionCount; a++)
        if (std::strcmp(Actions[a].name, name) == 0)
            return a;
    return -1;
}

void ResetBindings()
{
    Bindings = DefaultBindings();
}

// A hook that needs the real keys must ask HeldActionOnKeys, because HeldAction would call the
// hook again.
HeldActionSource HeldActionHook = nullptr;

namespace
{

static_assert(ActionCount <= 32, "one bit per action");
// A read of ActionQuit, for example, sets bit 10 (0x400).
uint32_t ReadSincePump = 0; // bit per action: HeldAction asked for it since the last pump

} // namespace

int HeldAction(int action)
{
    // The read is noted before the hook is asked, so taps are let go at the next pump whoever
    // answers. The range test keeps the shift within the 32 bits.
    if (action >= 0 && action < ActionCount)
        ReadSincePump |= 1u << action;
    // One test per read, never per pixel: the hook costs nothing that matters.
    if (HeldActionHook)
        return HeldActionHook(action);
    return HeldActionOnKeys(action);
}

// The action indexes Bindings directly, so it must be from 0 to ActionCount - 1.
int HeldActionOnKeys(int action)
{
    for (int k = 0; k < KeysPerAction; k++) {
        uint8_t code = Bindings.keys[action][k];
        // Code 0 marks an empty slot and must not be looked up as a key. Either latch value, 1 or
        // 2, counts as held.
        if (code != 0 && (KeyState[code] || KeyTapped[code]))
            return 1;
    }
    return 0;
}

// A latch is 1 from the press, 2 once a frame's reads began with it there.
void FrameKeyReadsBegin()
{
    for (uint8_t& tapped : KeyTapped)
        if (tapped)
            tapped = 2;
}

// A tap latched after FrameKeyReadsBegin is still 1 here and survives; the next frame's begin
// raises it to 2 and that frame's end clears it.
void FrameKeyReadsEnd()
{
    for (uint8_t& tapped : KeyTapped)
        if (tapped == 2)
            tapped = 0;
}

// Latches belong to keys, not actions, so reading one action also lets go the tap for another
// bound to the same key. Empty slots clear entry 0, which HeldActionOnKeys never reads.
void ReleaseSeenTaps()
{
    for (int action = 0; action < ActionCount; action++)
        if (ReadSincePump & (1u << action))
            for (int k = 0; k < KeysPerAction; k++)
                KeyTapped[Bindings.keys[action][k]] = 0;
    ReadSincePump = 0;
}

uint8_t KeyByName(const char* name)
{
    // Names are matched without regard to case: "esc", "ESC" and "Esc" are one key.
    for (const KeyNameEntry& k : KeyNames)
        if (strcasecmp(k.name, name) == 0)
            return k.code;
    // 0 is also the empty-slot value, so an unknown name stored unchecked would unbind the slot.
    return 0;
}

const char* KeyName(uint8_t code)
{
    for (const KeyNameEntry& k : KeyNames)
        if (k.code == code)
            return k.name;
    return nullptr;
}
