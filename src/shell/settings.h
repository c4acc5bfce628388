// Settings that stay from one run to the next: vorn.cfg in the user's configuration folder,
// `key = value` lines with # comments, read at start and written at exit.
#pragma once

#include <cstddef>

#include "platform/backend.h"
#include "platform/bindings.h"
#include "platform/video.h"

struct SettingsRecord {
    WindowPlacement window; // size, position and fullscreen as the player left them
    int mode;               // 0..2: the display mode to start in
    ExtraModeSize modeSize; // > 0: start in an extra mode of this size instead
    int hires;              // 0, 1: the extra modes 1280x960 and the desktop's size
    int filter;             // 0, 1
    int subdiv;             // 0..2 for 8, 16, 32 pixels
    int retraceWait;        // 0, 1
    int mouse;              // 0, 1: mouse look
    int mouseSensitivity;   // thousandths of a degree per unit of motion, 1..100000
    int mouseInvert;        // 0, 1
    int threads;            // threads drawing the 3D view, 1..64; 0 for one per core, at most 8
    BindingsRecord bindings;
};

// What a run starts from when there is no settings file: the original's start values.
void DefaultSettings(SettingsRecord* settings);

// Reads settings text over *settings (which holds the defaults): every good line sets its
// value; a bad line prints one warning naming `fileName` and the line to standard error
// and leaves that value as it was.
void ParseSettings(const char* text, size_t size, const char* fileName, SettingsRecord* settings);
// The file, as ParseSettings; a missing file changes nothing, silently, and an unreadable
// one warns. Never fails the run.
void ReadSettingsFile(const char* path, SettingsRecord* settings);
// The settings as text into out (NUL-terminated); the number of bytes, or 0 when out is
// too small.
size_t FormatSettings(const SettingsRecord& settings, char* out, size_t size);
// Writes the file through a temporary one and a rename, making its folder first; 0 (and a
// warning on standard error) when it cannot.
int WriteSettingsFile(const char* path, const SettingsRecord& settings);
