// A complete little data folder for whole-program runs: two rooms joined by a portal, one
// texture, a synthetic font and a status bar, none of which use colour 10, so the HUD's
// pixels can be told apart from everything else on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramData {
    std::string dir;           // a fresh temporary folder holding every file
    std::vector<uint8_t> font; // the 2048 bytes of 8x8rus.fnt
};

// Writes map.map, 1.pcx, stbar.pcx and 8x8rus.fnt into a new temporary folder.
ProgramData MakeProgramData();
void RemoveProgramData(const ProgramData& data);

struct ProgramSetup;

// Runs the program as main runs it with these arguments (args[0] the program's name), with
// `setup` (null: the back end already active and no settings file), from the folder `from`
// (empty: the data folder). Gives its exit status and what it printed on stdout, and on
// stderr when err is given; *folderAfter, when given, is the folder the program left the
// process in. The current folder is as it was afterwards.
int RunWholeProgram(const ProgramData& data, std::vector<std::string> args, std::string* out,
                    const ProgramSetup* setup = nullptr, std::string* err = nullptr,
                    const std::string& from = "", std::string* folderAfter = nullptr);

// The two-room map with the start at (x, y); other.map variants are written by the tests.
std::string TwoRoomMap(float startX, float startY, int yaw);
void WriteTextFile(const std::string& path, const std::string& text);

// An 8-bit PCX of width x height with the given pixels and a grey palette.
void WriteSimplePcx(const std::string& path, int width, int height, const uint8_t* pixels);
