// The few things about folders and files that need the operating system: the working
// folder, the user's configuration and data folders, the installed data folder, making a
// folder and replacing a file in one step.
#pragma once

#include <cstddef>

// 1 when the working folder is now `path`.
int ChangeFolder(const char* path);
// The working folder into out; 0 when it does not fit or cannot be read.
int CurrentFolder(char* out, size_t size);
// 1 when path names something that can be opened for reading.
int FileReadable(const char* path);
// 1 when something of that name exists, readable or not.
int FileExists(const char* path);
// path made absolute against the working folder into out (unchanged when it already is);
// 0 when it does not fit.
int AbsolutePath(const char* path, char* out, size_t size);

// $XDG_CONFIG_HOME/vorn, or ~/.config/vorn, into out; 0 when neither variable gives one.
int ConfigFolder(char* out, size_t size);
// $XDG_DATA_HOME/vorn, or ~/.local/share/vorn, into out; 0 when neither gives one.
int UserDataFolder(char* out, size_t size);
// share/vorn beside the bin/ folder the running program lies in (so an install under any
// prefix or DESTDIR finds its data), into out; 0 when the program's place is unknown.
int InstalledDataFolder(char* out, size_t size);

// The folder and every missing one above it; 1 when it exists afterwards.
int MakeFolders(const char* path);
// Puts `from` in place of `to` in one step, so a reader never sees half a file; a link
// named `to` is replaced, never followed.
int ReplaceFile(const char* from, const char* to);
// A new, empty file of our own beside `path` (same folder, so ReplaceFile can move it
// there), made so that nothing already of that name, a link included, is opened; its name
// into out. 0 when none could be made.
int MakeTemporaryBeside(const char* path, char* out, size_t size);
