// Which keys stand for which action: the movement step and the command keys test actions,
// and the settings file may bind any key to any of them. The defaults are the original's
// keys, so with no settings every key acts as it always did.
#pragma once

#include <cstdint>

enum Action : uint8_t {
    ActionForward,
    ActionBack,
    ActionTurnLeft,
    ActionTurnRight,
    ActionStrafe, // held with the turn keys, they sidestep instead
    ActionStrafeLeft,
    ActionStrafeRight,
    ActionLookUp,
    ActionLookDown,
    ActionLookLevel,
    ActionQuit,
    ActionAutomap,
    ActionZoomIn,
    ActionZoomOut,
    ActionRetrace,
    ActionMode,
    ActionSubdiv,
    ActionFilter,
    ActionScreenshot,
    ActionCount
};

constexpr int KeysPerAction = 2;

// Set-1 make codes per action; 0 leaves a slot unbound. Both arrow blocks, both Alt keys
// and both End keys send the same make code, so one code covers the pair. Holds the
// defaults from the start of the program, so code that never reads settings (tests, the
// soak, the bench) sees the original's keys.
struct BindingsRecord {
    uint8_t keys[ActionCount][KeysPerAction];
};
extern BindingsRecord Bindings;

// The name an action has in the settings file ("forward", "turn_left", ...), and back;
// -1 for a name that is none.
const char* ActionName(int action);
int ActionByName(const char* name);

// The original's keys: Up, Down, Left, Right, Alt, none, none, A, Z, End, Esc, Tab,
// keypad + and -, V, R, T, F, S.
void ResetBindings();

// 1 while any key bound to the action is held: by HeldActionHook when one is installed,
// else by HeldActionOnKeys. Notes the action as read, for ReleaseSeenTaps.
int HeldAction(int action);
// The test on the keys themselves: 1 while any key bound to the action is held in KeyState
// or still latched in KeyTapped.
int HeldActionOnKeys(int action);

// Short taps. Every read between two pumps sees the same keys, and a latched press stays
// visible until reads that could act on it have seen it: all of one frame's reads, or a read
// of its own action.
// - FrameKeyReadsBegin: the frame's reads of the keys start; every latch there now will have
//   been seen by all of them when FrameKeyReadsEnd comes (after the frame's last read, its
//   waits included), which lets those latches go. A tap that came during one of the frame's
//   waits is left for the next frame.
// - ReleaseSeenTaps: each pump calls it before it delivers new key events; it lets go the
//   latches of the actions read since the last pump, so a wait for a key's release ends.
// A held key reads exactly as without the latch, since a latch is let go at the latest one
// frame after its press.
void FrameKeyReadsBegin();
void FrameKeyReadsEnd();
void ReleaseSeenTaps();
// Null, or what answers every HeldAction instead of the keys: a demo being recorded or
// played back installs one, so each of the frame loop's key tests is copied or replayed.
using HeldActionSource = int (*)(int action);
extern HeldActionSource HeldActionHook;

// Key names for the settings file: letters and digits as themselves, "Up", "Esc", "Tab",
// "Space", "KeypadPlus", "F1" and so on. 0 for a name that is no key.
uint8_t KeyByName(const char* name);
// The name of a make code, or null for a code without one.
const char* KeyName(uint8_t code);
