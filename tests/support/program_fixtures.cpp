// Builds the whole-program test data folder in code; nothing binary is committed.
#include "support/program_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/program.h"
#include "support/pcx_fixtures.h"
#include "support/render_fixtures.h"

// Writes a small data folder and runs the whole program against it inside the test process.
// MakeProgramData fills the folder, RunWholeProgram enters it, captures the output around
// RunProgram and goes back, and RemoveProgramData deletes it. The current folder and the captured
// streams belong to the process, so runs must not overlap.
void WriteTextFile(const std::string& path, const std::string& text)
{
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void WriteSimplePcx(const std::string& path, int width, int height, const uint8_t* pixels)
{
    WriteFileBytes(path, MakePcxBytes(width, height, pixels, nullptr, width));
}

std::string TwoRoomMap(float startX, float startY, int yaw)
{
    char start[96];
    std::snprintf(start, sizeof start, "player_pos %g %g %d\n", startX, startY, yaw);
    // Linedefs 2 and 4 run between vertices 2 and 3 in opposite directions and name each other in
    // their fourth number, which is -1 on the other lines. Renumbering one side means changing its
    // partner too.
    return std::string("// two rooms side by side, joined along x = 256\n"
                       "max_vertices 6\nmax_linedefs 8\nmax_sectors 2\nmax_textures 1\n"
                       "scale_factor 1\n") +
           start +
           "vertex 0 0 0\nvertex 1 0 256\nvertex 2 256 256\nvertex 3 256 0\n"
           "vertex 4 512 256\nvertex 5 512 0\n"
           "linedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 3 4 0\nlinedef 3 3 0 -1 0\n"
           "linedef 4 3 2 2 0\nlinedef 5 2 4 -1 0\nlinedef 6 4 5 -1 0\nlinedef 7 5 3 -1 0\n"
           "sector 0 0 3 0 128 0 0\nsector 1 4 7 16 160 0 0\n"
           "texture 0 1\n";
}

ProgramData MakeProgramData()
{
    ProgramData data;
    data.dir = MakeTempFolder("vorn-program");
    if (data.dir.empty()) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return data;
    }

    WriteTextFile(data.dir + "/map.map", TwoRoomMap(128, 128, 0));

    // Texels in colours 16..255, codes 0 with the edge rules of the filtered mapper.
    std::vector<uint8_t> texture(256 * 128);
    for (int r = 0; r < 128; r++)
        for (int c = 0; c < 128; c++) {
            // The left half holds the texels, 8-texel squares with a diagonal ramp: c = 8, r = 0
            // gives 16 + 100 + 8 = 124, and the largest value is 147.
            texture[r * 256 + c] =
                static_cast<uint8_t>(16 + ((c / 8 + r / 8) % 2) * 100 + (c + r) % 32);
            texture[r * 256 + 128 + c] = EdgeSafeCode(c, r, 0);
        }
    WriteSimplePcx(data.dir + "/1.pcx", 256, 128, texture.data());

    std::vector<uint8_t> bar(320 * 34);
    for (int y = 0; y < 34; y++)
        for (int x = 0; x < 320; x++)
            bar[y * 320 + x] = static_cast<uint8_t>(16 + (x + y) % 200);
    WriteSimplePcx(data.dir + "/stbar.pcx", 320, 34, bar.data());

    // Every glyph different, so two texts never draw the same pixels.
    data.font.resize(2048);
    // Since 37 is odd, c * 37 differs modulo 256 for all 256 glyphs, which keeps rows 1 to 7
    // distinct. The bit forced on in row 0 means no glyph is blank.
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 8; r++)
            data.font[c * 8 + r] =
                static_cast<uint8_t>((c * 37 + r * 73 + 1) | (r == 0 ? 0x80 : 0));
    WriteFileBytes(data.dir + "/8x8rus.fnt", data.font);
    return data;
}

int RunWholeProgram(const ProgramData& data, std::vector<std::string> args, std::string* out,
                    const ProgramSetup* setup, std::string* err, const std::string& from,
                    std::string* folderAfter)
{
    char previous[4096];
    const std::string& folder = from.empty() ? data.dir : from;
    // Failing here returns before any capture starts, so *out is left untouched.
    if (!getcwd(previous, sizeof previous) || chdir(folder.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << folder;
        return -1;
    }
    // The pointers refer to this function's own copy of args, which must not be resized while argv
    // is in use.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    if (err)
        testing::internal::CaptureStderr();
    const int status = RunProgram(static_cast<int>(args.size()), argv.data(), setup);
    *out = testing::internal::GetCapturedStdout();
    if (err)
        *err = testing::internal::GetCapturedStderr();
    // Read before the switch back below, which would hide where the program ended up.
    if (folderAfter) {
        char after[4096];
        *folderAfter = getcwd(after, sizeof after) ? after : "";
    }
    EXPECT_EQ(chdir(previous), 0);
    return status;
}

void RemoveProgramData(const ProgramData& data)
{
    RemoveTempFolder(data.dir);
}
