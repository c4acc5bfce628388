// Demos in the frame loop: the loop's key and mouse reads copied into a demo while it is
// recorded, answered from one while it plays back, and a replay timed and hashed. The
// driver calls these at the loop's read points; with no demo each of them does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/demo_format.h"

enum DemoRole : int {
    DemoRoleNone,   // a run of the player's own
    DemoRoleRecord, // --record: the reads go into Demo, written at the end
    DemoRolePlay,   // --playdemo: the reads come from Demo, paced as ever
    DemoRoleTime,   // --timedemo: the same, unpaced, timed and hashed
};

// The demo played back (read before the run) or being recorded.
extern DemoRecord Demo;
// The checksums of the data the current run loaded, for the header or the comparison.
extern DemoDataRecord RunData;

// Reads the demo file at path into Demo. 0 after one line on standard error: the file (as
// `name`) and line where it breaks and why, or that it cannot be read.
int LoadDemoFile(const char* path, const char* name);
void FreeDemo(); // tolerates no demo

// The checksums of the map text in memory, of every texture file it names and of the
// font, the files read from the working folder, into *out. 0 when the text is no map,
// a file cannot be read or the map names more than DemoMaxTextures texture files.
int SumDemoData(const char* mapPath, const uint8_t* map, size_t size, DemoDataRecord* out);
// LoadMap for a demo run: the map read once, its bytes summed into RunData with the rest
// of the data, then loaded from memory (so a map from a pipe is read only once).
int LoadMapWithSums(const char* mapPath);
// 1 when Demo was made on the data of RunData; else 0 after one line on standard error
// naming the file that differs.
int DemoMatchesData(const char* demoName);

// Recording: the fixed-size buffer the reads go into, allocated before the loop, and the
// start state and the data's checksums as the demo's header. 0 when there is no memory.
int StartRecording(const StartStateRecord& start);

// Around the frame loop: installs the hooks that copy or answer the reads and starts the
// filtered mapper's carried accumulators from zero, so a replay draws what the recording
// drew in whatever process it runs; and takes them away again.
void BeginDemoLoop(int role);
void EndDemoLoop();

// The read points. DemoFrameBegins: 0 when a replay has no frame left (the loop ends as
// it would after the window's close), else 1. DemoFrameDrawn: after DrawFrame, for the
// timing and the hash. TakeFrameKeys: before the frame's movement step. TakeWaitKeys:
// after every pump inside a wait for a key's release.
int DemoFrameBegins();
void DemoFrameDrawn();
void TakeFrameKeys();
void TakeWaitKeys();

int DemoReplaying(); // 1 while a demo plays back, timed or not
int DemoUnpaced();   // 1 during a timed replay: no frame pacing, no idling in the waits

// After the loop. 0 after one line on standard error when the replay found the demo out
// of step with the engine (the demo does not belong to this engine or was changed).
int DemoPlaybackSound(const char* demoName);
// Writes the recorded demo to path; 0 after one line on standard error.
int WriteRecordedDemo(const char* path, const char* demoName);
// The timed replay's line: frames, seconds, frames per second and the hash.
void PrintTimedemoLine();

// FNV-1a 64 over the view area of the Screen as 8-byte little-endian words, row by row,
// after the frame's width and view height; the HUD's frame-rate digits (columns 32..63 of
// rows 0..7), which follow the clock, are left out.
uint64_t HashDemoFrame(uint64_t hash);

// What the timed replay measured, valid after the loop.
struct DemoTimingRecord {
    uint32_t frames; // frames drawn
    uint64_t loopNs; // the replay's wall time without the hashing and DemoFrameHook
    uint64_t hash;   // HashDemoFrame over every frame, in order, from Fnv64Start
};
extern DemoTimingRecord DemoTiming;

// Null, or called in a timed replay after every frame with the nanoseconds DrawFrame took;
// its own time is not counted. The benchmark times its references here.
using DemoFrameTimer = void (*)(uint64_t drawNs);
extern DemoFrameTimer DemoFrameHook;
