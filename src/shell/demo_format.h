// The demo file: a text form of everything the frame loop read from the keyboard and the
// mouse, with the state the run started in and checksums of the data it was made on. One
// reader from memory, shared by the engine, vorn-demo and the fuzz target, and one writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/start_state.h"

constexpr int DemoFormatVersion = 1;
constexpr size_t DemoMaxFileBytes = size_t(16) << 20; // a larger file is refused unread
constexpr int DemoLineChars = 255;                    // characters a line may hold
constexpr int DemoNameChars = 127;                    // characters of a file name
constexpr int DemoMaxTextures = 1024;                 // texture files one demo lists
constexpr int32_t DemoMaxEntries = 1 << 20;           // frame and wait lines
// About 32 hours of frames at the paced 36 a second, and as many reads of keys held
// through the waits: more is no walk but a demo made to keep a replay going.
constexpr uint32_t DemoMaxFrames = 1u << 22;
constexpr uint32_t DemoMaxWaitReads = 1u << 26;
constexpr int DemoFaultChars = 160;

// 64-bit FNV-1a: the checksum of the data files, and the start of the frame hash.
constexpr uint64_t Fnv64Start = 14695981039346656037ull;
constexpr uint64_t Fnv64Prime = 1099511628211ull;
uint64_t Fnv1a64(const uint8_t* bytes, size_t size);

// The files a run read that shape what it shows, each with the FNV-1a 64 of its bytes.
struct DemoDataRecord {
    char mapName[DemoNameChars + 1]; // the map file's own name, without its folder
    uint64_t mapSum;
    uint64_t fontSum;                        // 8x8rus.fnt
    int32_t textureCount;                    // distinct texture files the map names
    int32_t textureNumbers[DemoMaxTextures]; // ascending: the files N.pcx
    uint64_t textureSums[DemoMaxTextures];
};

// The settings the frame loop starts from, whatever the player's settings file says.

// The two places the loop reads keys: once per frame before the movement step, and after
// each pump of a wait for a command key's release. Every key test until the next pump
// reads the same keys, so one mask of held actions answers all of them.
enum DemoReadKind : uint8_t {
    DemoFrameRead = 1,
    DemoWaitRead = 2,
};

// `count` consecutive reads of one kind that found the same keys (and, for frames with
// mouse look, the same motion).
struct DemoEntry {
    uint8_t kind;     // DemoReadKind
    uint32_t count;   // 1 and more
    uint32_t actions; // bit (1 << Action) for each action held
    int32_t mouseX;   // frames with mouse look: the motion taken, in the pointer's units
    int32_t mouseY;
    int32_t line; // line of the demo text it was read from; 0 when recorded
};

struct DemoRecord {
    DemoDataRecord data;
    StartStateRecord start;
    DemoEntry* entries; // owned; null when empty
    int32_t entryCount;
    int32_t entryCapacity;
    uint32_t frames;    // the frame reads of all entries
    uint32_t waitReads; // the wait reads of all entries
};

struct DemoFault {
    int32_t line; // 1-based line of the text where reading stopped
    char message[DemoFaultChars];
};

// Reads demo text from memory into *demo (whose entries it allocates; release them with
// FreeDemoEntries). 1 when the whole text is a sound demo; 0 with the first fault's line
// and reason in *fault, and *demo left empty.
int ReadDemo(const char* text, size_t size, DemoRecord* demo, DemoFault* fault);
void FreeDemoEntries(DemoRecord* demo); // tolerates an empty record

// The demo as text into out, NUL-terminated when it fits; returns the length of the
// whole text (without the NUL), so a call with size 0 measures it.
size_t FormatDemo(const DemoRecord& demo, char* out, size_t size);
