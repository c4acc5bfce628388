// Whole-program runs of the driver on the headless back end with a key script: the
// start-up report, the failure paths, the HUD after each command key, screenshots in each
// mode, the unavailable-mode message and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/options.h"
#include "platform/bindings.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "render/bands.h"
#include "resources/pcx.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "support/pcx_fixtures.h"
#include "support/program_fixtures.h"
#include "world/view.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace
{

const std::string StartupLines = "Allocating Boundaries: OK\n"
                                 "Allocating Screen    : OK\n"
                                 "Allocating Z-Buffer  : OK\n"
                                 "Loading    Font      : OK\n"
                                 "Loading    StatusBar : OK\n"
                                 "Loading    Map       : OK\n";

std::string Banner()
{
    std::string rule;
    for (int i = 0; i < 47; i++)
        rule += "\u2500";
    return "\u250C" + rule + "\u2510\n" +
           "\u2502              The Vorn Engine v1.0             \u2502\n" +
           "\u2502  Sectors and portals, drawn one span at a time\u2502\n" +
           "\u2502  Rebuilt for the Linux desktop on SDL2        \u2502\n" +
           "\u2502  Made by the Vorn developers, 2026            \u2502\n" + "\u2514" + rule +
           "\u2518\n";
}

// The last frame shown, as the Screen held it, and the last one shown while R was down.
struct Captured {
    std::vector<uint8_t> pixels;
    int width = 0;
    int modeIndex = -1;
    int threads = 0; // threads drawing the view
};
Captured LastFrame;
Captured LastFrameWithR;

void CaptureFrame(Captured& into)
{
    into.pixels.assign(Screen, Screen + static_cast<size_t>(Viewport.width) * ShownRows());
    into.width = Viewport.width;
    into.modeIndex = Viewport.modeIndex;
    into.threads = DrawThreadCount();
}

void ObserveFrame()
{
    CaptureFrame(LastFrame);
    if (KeyState[ScanR])
        CaptureFrame(LastFrameWithR);
}

struct HudLine {
    int x, y;
    std::string text;
};

// The HUD's lines for the settings shown, the frame rate's value only when fps is given.
std::vector<HudLine> Hud(const char* mode, const char* subdiv, const char* retrace,
                         const char* filtering, const char* fps = nullptr)
{
    std::vector<HudLine> lines = {{0, 0, "FPS:"},     {0, 8, "Mode:"},  {40, 8, mode},
                                  {0, 16, "SubDiv:"}, {56, 16, subdiv}, {0, 24, retrace},
                                  {0, 32, filtering}};
    if (fps)
        lines.push_back({32, 0, fps});
    return lines;
}

class ProgramTest : public ::testing::Test
{
  protected:
    ProgramData data;
    uint32_t nextFrame = 2;

    void SetUp() override
    {
        data = MakeProgramData();
        NewScript();
        LastFrame = Captured{};
        LastFrameWithR = Captured{};
    }

    // A fresh back end for the next run: no keys scripted yet, every frame shown observed.
    void NewScript()
    {
        UseHeadlessBackend();
        Headless.closeAtFrame = 3000; // a script that goes wrong must not hang the suite
        Headless.onShowFrame = ObserveFrame;
        nextFrame = 2;
    }

    void TearDown() override { RemoveProgramData(data); }

    // Taps keys one after the other, three frames apart.
    void Tap(uint8_t code, uint32_t holdTicks = 3)
    {
        ASSERT_TRUE(HeadlessScriptTap(nextFrame, holdTicks, code, 0));
        nextFrame += 3;
    }

    int Run(std::vector<std::string> args, std::string* out)
    {
        return RunWholeProgram(data, args, out);
    }

    // The program as main runs it, with `setup` (null for none), from the data folder or
    // `from`; standard error is captured too when err is given.
    int RunWith(std::vector<std::string> args, const ProgramSetup* setup, std::string* out,
                std::string* err, const std::string& from = "", std::string* after = nullptr)
    {
        return RunWholeProgram(data, args, out, setup, err, from, after);
    }

    int RunToEsc(std::string* out)
    {
        Tap(ScanEsc);
        return Run({"vorn"}, out);
    }

    // A new script of these keys tapped in turn, then Esc; the run's exit status.
    int RunKeys(const std::vector<uint8_t>& keys, std::string* out)
    {
        NewScript();
        for (uint8_t key : keys)
            Tap(key);
        return RunToEsc(out);
    }

    // Pixels of colour 10 in the HUD rows must be exactly the glyph pixels of the lines.
    void ExpectHud(const std::vector<HudLine>& lines)
    {
        ASSERT_FALSE(LastFrame.pixels.empty());
        int w = LastFrame.width;
        std::vector<uint8_t> expected(static_cast<size_t>(w) * 40, 0);
        for (const HudLine& line : lines)
            for (size_t i = 0; i < line.text.size(); i++) {
                uint8_t c = static_cast<uint8_t>(line.text[i]);
                for (int r = 0; r < 8; r++)
                    for (int k = 0; k < 8; k++)
                        if (data.font[c * 8 + r] & (0x80 >> k))
                            expected[(line.y + r) * w + line.x + static_cast<int>(i) * 8 + k] = 1;
            }
        int wrong = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < w; x++)
                if ((LastFrame.pixels[y * w + x] == 10) != (expected[y * w + x] == 1))
                    wrong++;
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(ProgramTest, GoodStartPrintsReportStatisticsAndBanner)
{
    std::string out;
    EXPECT_EQ(RunToEsc(&out), 0);
    EXPECT_EQ(out,
              StartupLines + "\nVertices: 6\nLineDefs: 8\nSectors : 2\nTextures: 1\n" + Banner());
}

TEST_F(ProgramTest, FailedStartsReportEveryStepAndEndWithTheBanner)
{
    struct Case {
        const char* name;
        const char* removeFile;
        const char* mapText; // replaces map.map when set
        const char* expectedLines;
    };
    const std::string outside = TwoRoomMap(600, 600, 0);
    const Case cases[] = {
        {"missing font", "8x8rus.fnt", nullptr,
         "Allocating Boundaries: OK\nAllocating Screen    : OK\nAllocating Z-Buffer  : OK\n"
         "Loading    Font      : ERROR\nLoading    StatusBar : OK\nLoading    Map       : OK\n"},
        {"missing status bar", "stbar.pcx", nullptr,
         "Allocating Boundaries: OK\nAllocating Screen    : OK\nAllocating Z-Buffer  : OK\n"
         "Loading    Font      : OK\nLoading    StatusBar : ERROR\nLoading    Map       : OK\n"},
        {"missing texture", "1.pcx", nullptr,
         "Allocating Boundaries: OK\nAllocating Screen    : OK\nAllocating Z-Buffer  : OK\n"
         "Loading    Font      : OK\nLoading    StatusBar : OK\nLoading    Map       : ERROR\n"},
        {"start in no sector", nullptr, outside.c_str(), StartupLines.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveProgramData(data);
        data = MakeProgramData();
        if (c.removeFile)
            std::remove((data.dir + "/" + c.removeFile).c_str());
        if (c.mapText)
            WriteTextFile(data.dir + "/map.map", c.mapText);
        UseHeadlessBackend();
        std::string out;
        EXPECT_EQ(Run({"vorn"}, &out), 1);
        EXPECT_EQ(out, std::string(c.expectedLines) + Banner());
        EXPECT_EQ(Headless.framesShown, 0u); // never reached graphics
    }
}

TEST_F(ProgramTest, FirstArgumentIsTheMapAndFurtherOnesAreIgnored)
{
    // A one-room map under another name: its statistics show which file was read.
    WriteTextFile(data.dir + "/other.map",
                  "max_vertices 4\nmax_linedefs 4\nmax_sectors 1\nmax_textures 1\nscale_factor 1\n"
                  "player_pos 64 64 90\nvertex 0 0 0\nvertex 1 0 128\nvertex 2 128 128\n"
                  "vertex 3 128 0\nlinedef 0 0 1 -1 0\nlinedef 1 1 2 -1 0\nlinedef 2 2 3 -1 0\n"
                  "linedef 3 3 0 -1 0\nsector 0 0 3 0 128 0 0\ntexture 0 1\n");
    Tap(ScanEsc);
    std::string out;
    EXPECT_EQ(Run({"vorn", "other.map", "map.map"}, &out), 0);
    EXPECT_NE(out.find("Vertices: 4\nLineDefs: 4\nSectors : 1\nTextures: 1\n"), std::string::npos);
}

TEST_F(ProgramTest, ClosingTheWindowEndsTheRunLikeEsc)
{
    Headless.closeAtFrame = 5;
    std::string out;
    EXPECT_EQ(Run({"vorn"}, &out), 0);
    EXPECT_NE(out.find(Banner()), std::string::npos);
}

TEST_F(ProgramTest, InitialHudAndFpsBeforeTheFirstWindow)
{
    Headless.closeAtFrame = 3;
    std::string out;
    Run({"vorn"}, &out);
    ExpectHud(Hud("320x200", "16-pxl", "No retrace waiting", "No filtering"));
}

TEST_F(ProgramTest, FpsCountsTheFramesOfOneEighteenTickWindow)
{
    // Paced at two 72.8 Hz ticks a frame, 18 BIOS ticks hold 36 frames.
    Headless.closeAtFrame = 80;
    std::string out;
    Run({"vorn"}, &out);
    int fps = std::atoi(FpsText);
    EXPECT_GE(fps, 35);
    EXPECT_LE(fps, 37);
    ExpectHud(Hud("320x200", "16-pxl", "No retrace waiting", "No filtering", FpsText));
}

TEST_F(ProgramTest, CommandKeysChangeTheSettingsAndTheHud)
{
    struct Case {
        std::vector<uint8_t> keys;
        const char* mode;
        const char* subdiv;
        const char* retrace;
        const char* filtering;
    };
    const Case cases[] = {
        {{ScanT}, "320x200", "32-pxl", "No retrace waiting", "No filtering"},
        {{ScanT, ScanT}, "320x200", "8-pxl", "No retrace waiting", "No filtering"},
        {{ScanT, ScanT, ScanT}, "320x200", "16-pxl", "No retrace waiting", "No filtering"},
        {{ScanV}, "320x200", "16-pxl", "Retrace waiting", "No filtering"},
        {{ScanF}, "320x200", "16-pxl", "No retrace waiting", "Filtering"},
        {{ScanR}, "640x400", "16-pxl", "No retrace waiting", "No filtering"},
        {{ScanR, ScanR}, "640x480", "16-pxl", "No retrace waiting", "No filtering"},
        {{ScanR, ScanR, ScanR}, "320x200", "16-pxl", "No retrace waiting", "No filtering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.subdiv + " " + c.retrace + " " + c.filtering);
        std::string out;
        EXPECT_EQ(RunKeys(c.keys, &out), 0);
        ExpectHud(Hud(c.mode, c.subdiv, c.retrace, c.filtering));
    }
}

TEST_F(ProgramTest, ScreenshotsCoverTheViewAreaOfEachMode)
{
    struct Case {
        int modeSwitches;
        int width, height;
    };
    for (const Case& c : {Case{0, 320, 166}, Case{1, 640, 332}, Case{2, 640, 412}}) {
        SCOPED_TRACE(c.modeSwitches);
        std::remove((data.dir + "/vorn.pcx").c_str());
        std::vector<uint8_t> keys(c.modeSwitches, ScanR);
        keys.push_back(ScanS);
        std::string out;
        EXPECT_EQ(RunKeys(keys, &out), 0);
        int32_t w = 0, h = 0;
        uint8_t palette[768];
        uint8_t* image = ReadPcx((data.dir + "/vorn.pcx").c_str(), &w, &h, palette);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The view was drawn: the picture is not all cleared.
        int drawn = 0;
        for (int i = 0; i < w * h; i++)
            drawn += image[i] != 0;
        EXPECT_GT(drawn, w * h / 2);
        FreePixels(image);
    }
}

// A screenshot is written whole: through a temporary file renamed over vorn.pcx, so a link
// of that name is replaced, not written through, and a write that fails leaves what was
// there and says so once on standard error.
TEST_F(ProgramTest, ScreenshotsAreWrittenWholeAndNeverThroughALink)
{
    WriteTextFile(data.dir + "/precious.txt", "precious");
    ASSERT_EQ(symlink("precious.txt", (data.dir + "/vorn.pcx").c_str()), 0);
    Tap(ScanS);
    std::string out, err;
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, &err), 0);
    struct stat info;
    ASSERT_EQ(lstat((data.dir + "/vorn.pcx").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFileBytes(data.dir + "/precious.txt"),
              std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(err, "");

    // A folder in the way: the rename fails, the folder stays, no temporary is left.
    std::remove((data.dir + "/vorn.pcx").c_str());
    ASSERT_EQ(mkdir((data.dir + "/vorn.pcx").c_str(), 0755), 0);
    UseHeadlessBackend();
    nextFrame = 2;
    Tap(ScanS);
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, &err), 0);
    EXPECT_NE(out.find("Screenshot: vorn.pcx not written"), std::string::npos) << out;
    EXPECT_NE(err.find("the screenshot could not be written in full in " + data.dir),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ASSERT_EQ(lstat((data.dir + "/vorn.pcx").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data.dir))
        leftovers += entry.path().filename().string().rfind("vorn.pcx.", 0) == 0;
    EXPECT_EQ(leftovers, 0);
    rmdir((data.dir + "/vorn.pcx").c_str());
}

// Beside vorn.pcx, each S writes the next free vorn-NNNN.png: the whole frame as the window
// shows it, at 4:3, each row the frame's row r x rows / shown height through the palette.
TEST_F(ProgramTest, ScreenshotsAlsoWriteNumberedPngsAtFourThree)
{
    struct Case {
        int modeSwitches;
        int width, height, frameRows;
    };
    for (const Case& c : {Case{0, 320, 240, 200}, Case{1, 640, 480, 400}, Case{2, 640, 480, 480}}) {
        SCOPED_TRACE(c.modeSwitches);
        UseHeadlessBackend();
        Headless.closeAtFrame = 3000;
        Headless.onShowFrame = ObserveFrame;
        nextFrame = 2;
        for (int i = 1; i <= 3; i++)
            std::remove((data.dir + "/vorn-000" + std::to_string(i) + ".png").c_str());
        WriteTextFile(data.dir + "/vorn-0001.png", "taken"); // a name in use is skipped
        for (int i = 0; i < c.modeSwitches; i++)
            Tap(ScanR);
        Tap(ScanS);
        Tap(ScanS);
        std::string out;
        EXPECT_EQ(RunToEsc(&out), 0);
        EXPECT_NE(out.find("Screenshot: vorn.pcx, vorn-0002.png\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Screenshot: vorn.pcx, vorn-0003.png\n"), std::string::npos) << out;
        int w = 0, h = 0, channels = 0;
        uint8_t* png = stbi_load((data.dir + "/vorn-0003.png").c_str(), &w, &h, &channels, 3);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // The still view was the same in the last frame shown as when S was pressed.
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t index = LastFrame.pixels[(y * c.frameRows / h) * w + x];
                for (int k = 0; k < 3; k++)
                    wrong += png[(y * w + x) * 3 + k] !=
                             (Headless.palette[index * 3 + k] * 255 + 31) / 63;
            }
        EXPECT_EQ(wrong, 0);
        stbi_image_free(png);
    }
}

// With --hires on a 1920x1080 desktop R goes on from 640x480 to 1280x960 and 1920x1080 and
// back to 320x200; the HUD names each. A desktop past 3840x2160 is held to it. A screenshot
// of an extra mode holds its view at its size and the PNG the whole frame, square pixels.
TEST_F(ProgramTest, HiresCyclesIntoTheExtraModesAndScreenshotsThem)
{
    struct Case {
        int desktopWidth, desktopHeight;
        int lastWidth, lastHeight;
    };
    for (const Case& c : {Case{1920, 1080, 1920, 1080}, Case{5120, 2880, 3840, 2160}}) {
        SCOPED_TRACE(c.desktopWidth);
        NewScript();
        Headless.desktopWidth = c.desktopWidth;
        Headless.desktopHeight = c.desktopHeight;
        for (int i = 1; i <= 9; i++)
            std::remove((data.dir + "/vorn-000" + std::to_string(i) + ".png").c_str());
        for (int i = 0; i < 4; i++)
            Tap(ScanR);
        Tap(ScanS); // in the desktop's mode
        Tap(ScanR);
        std::string out;
        Tap(ScanEsc);
        EXPECT_EQ(Run({"vorn", "--hires"}, &out), 0);
        EXPECT_EQ(LastFrame.modeIndex, 0);
        EXPECT_EQ(DisplayModeCount(), 3); // nothing of the run's modes stays behind
        int32_t w = 0, h = 0;
        uint8_t palette[768];
        uint8_t* image = ReadPcx((data.dir + "/vorn.pcx").c_str(), &w, &h, palette);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(w, c.lastWidth);
        EXPECT_EQ(h, c.lastHeight - 34 * std::min(c.lastWidth / 320, c.lastHeight / 240));
        FreePixels(image);
        int pw = 0, ph = 0, channels = 0;
        uint8_t* png = stbi_load((data.dir + "/vorn-0001.png").c_str(), &pw, &ph, &channels, 3);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(pw, c.lastWidth);
        EXPECT_EQ(ph, c.lastHeight);
        stbi_image_free(png);
    }
    // Without --hires the desktop's size is no mode: four presses of R come back to 640x400.
    NewScript();
    Headless.desktopWidth = 1920;
    Headless.desktopHeight = 1080;
    for (int i = 0; i < 4; i++)
        Tap(ScanR);
    std::string out;
    EXPECT_EQ(RunToEsc(&out), 0);
    EXPECT_EQ(LastFrame.modeIndex, 1);
}

// --mode WxH starts in that size: the HUD names it, vorn.pcx holds exactly the view of the
// frame shown (an odd width too), and R then goes on to 320x200.
TEST_F(ProgramTest, ModeSizeStartsThereAndScreenshotsTheView)
{
    for (const char* size : {"333x201", "1280x960"}) {
        SCOPED_TRACE(size);
        NewScript();
        Tap(ScanS);
        std::string out;
        Tap(ScanEsc);
        EXPECT_EQ(Run({"vorn", "--mode", size}, &out), 0);
        const int width = std::atoi(size), height = std::atoi(std::strchr(size, 'x') + 1);
        const int viewRows = height - 34 * std::max(1, std::min(width / 320, height / 240));
        ASSERT_EQ(LastFrame.width, width);
        int32_t w = 0, h = 0;
        uint8_t palette[768];
        uint8_t* image = ReadPcx((data.dir + "/vorn.pcx").c_str(), &w, &h, palette);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, viewRows);
        EXPECT_EQ(std::memcmp(image, LastFrame.pixels.data(), static_cast<size_t>(w) * h), 0);
        FreePixels(image);
        // The mode line: "Mode:" and the size, in colour 10, below the first line.
        int hudPixels = 0;
        const int scale = std::max(1, height / 480);
        for (int y = 8 * scale; y < 16 * scale; y++)
            for (int x = 40 * scale; x < (40 + 8 * static_cast<int>(std::strlen(size))) * scale;
                 x++)
                hudPixels += LastFrame.pixels[y * width + x] == 10;
        EXPECT_GT(hudPixels, 0);
    }
    NewScript();
    Tap(ScanR);
    Tap(ScanEsc);
    std::string out;
    EXPECT_EQ(Run({"vorn", "--mode", "333x201"}, &out), 0);
    EXPECT_EQ(LastFrame.modeIndex, 0);
}

TEST_F(ProgramTest, UnavailableModeShowsTheMessageAndKeepsTheMode)
{
    Headless.vesaAvailable[0] = 0;
    Tap(ScanR);
    Tap(ScanR);
    std::string out;
    EXPECT_EQ(RunToEsc(&out), 0);

    // While R is held the screen is black but for the message in colour 10.
    ASSERT_FALSE(LastFrameWithR.pixels.empty());
    const char* message = "Hi-res graphics mode isn't available.";
    std::vector<uint8_t> expected(320 * 200, 0);
    for (size_t i = 0; i < std::strlen(message); i++)
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                if (data.font[static_cast<uint8_t>(message[i]) * 8 + r] & (0x80 >> k))
                    expected[r * 320 + static_cast<int>(i) * 8 + k] = 10;
    EXPECT_EQ(LastFrameWithR.modeIndex, 0);
    EXPECT_EQ(0, std::memcmp(LastFrameWithR.pixels.data(), expected.data(), expected.size()));
    EXPECT_EQ(LastFrame.modeIndex, 0);
}

TEST_F(ProgramTest, AutomapKeysAndZoomLimits)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        int automapOn;
        int zoom;
    };
    const Case cases[] = {
        {"tab toggles", {ScanTab}, 1, 5},
        {"tab twice", {ScanTab, ScanTab}, 0, 5},
        {"zoom in three steps", {ScanTab, ScanPadPlus, ScanPadPlus, ScanPadPlus}, 1, 8},
        {"zoom out", {ScanTab, ScanPadMinus}, 1, 4},
        {"zoom keys without the automap", {ScanPadPlus, ScanPadMinus, ScanPadMinus}, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(RunKeys(c.keys, &out), 0);
        EXPECT_EQ(AutomapOn, c.automapOn);
        EXPECT_EQ(AutomapZoom, c.zoom);
        if (c.automapOn) {
            // The player's dot at the centre of the view.
            EXPECT_EQ(LastFrame.pixels[83 * 320 + 160], 15);
        }
    }
}

TEST_F(ProgramTest, HoldingTabTogglesOnceAndZoomStaysInItsRange)
{
    // Tab held for many ticks still toggles once; 40 presses of + stop at 32.
    ASSERT_TRUE(HeadlessScriptTap(nextFrame, 40, ScanTab, 0));
    nextFrame += 3;
    for (int i = 0; i < 40; i++)
        Tap(ScanPadPlus);
    std::string out;
    EXPECT_EQ(RunToEsc(&out), 0);
    EXPECT_EQ(AutomapOn, 1);
    EXPECT_EQ(AutomapZoom, 32);
}

// ---- The desktop program: command line, data folder, settings file, keys, vsync, mouse.

// An environment variable set for one test and put back as it was.
class ScopedEnvironment
{
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool hadOld_ = false;
    std::string old_;
};

struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    const char* onStdout; // text the output holds, or null
    const char* onStderr;
};

// A press and its release that both arrive between two reads of the keys (here in one poll
// of the back end) act exactly once, as a press held over a frame does: never lost, never
// twice. So does a tap that comes while the driver waits for another key's release.
TEST_F(ProgramTest, ShortTapsActOnceEach)
{
    // Press and release in the same poll, once `frame` frames were shown; E0h before both
    // bytes of a cursor-block key.
    auto tapBetweenReads = [](uint32_t frame, uint8_t code, int extended) {
        const uint8_t bytes[] = {0xE0, code, 0xE0, static_cast<uint8_t>(code | 0x80)};
        for (int i = 0; i < 4; i++) {
            if (i % 2 == 0 && !extended)
                continue;
            ASSERT_TRUE(HeadlessScriptKey(frame, 0, bytes[i]));
        }
    };
    auto screenshots = [](const std::string& out) {
        int n = 0;
        for (size_t at = out.find("Screenshot: "); at != std::string::npos;
             at = out.find("Screenshot: ", at + 1))
            n++;
        return n;
    };
    struct Case {
        const char* name;
        std::function<void()> script; // the keys, before the Esc that ends the run
        std::function<void(const std::string& out)> check;
    };
    const Case cases[] = {
        {"Tab", [&] { tapBetweenReads(4, ScanTab, 0); },
         [](const std::string&) { EXPECT_EQ(AutomapOn, 1); }},
        {"V", [&] { tapBetweenReads(4, ScanV, 0); },
         [](const std::string&) { EXPECT_EQ(RetraceWait, 1); }},
        {"R", [&] { tapBetweenReads(4, ScanR, 0); },
         [](const std::string&) { EXPECT_EQ(LastFrame.modeIndex, 1); }},
        {"R twice",
         [&] {
             tapBetweenReads(4, ScanR, 0);
             tapBetweenReads(8, ScanR, 0);
         },
         [](const std::string&) { EXPECT_EQ(LastFrame.modeIndex, 2); }},
        {"T", [&] { tapBetweenReads(4, ScanT, 0); },
         [](const std::string&) { EXPECT_EQ(SubDiv, 2); }},
        {"F", [&] { tapBetweenReads(4, ScanF, 0); },
         [](const std::string&) { EXPECT_EQ(Filtering, 1); }},
        {"S", [&] { tapBetweenReads(4, ScanS, 0); },
         [&](const std::string& out) { EXPECT_EQ(screenshots(out), 1) << out; }},
        {"keypad plus in the automap",
         [&] {
             tapBetweenReads(4, ScanTab, 0);
             tapBetweenReads(8, ScanPadPlus, 0);
         },
         [](const std::string&) { EXPECT_EQ(AutomapZoom, 6); }},
        {"Up moves one step", [&] { tapBetweenReads(4, ScanUp, 1); },
         [](const std::string&) {
             EXPECT_TRUE(ViewState.x != 128 || ViewState.y != 128)
                 << ViewState.x << ", " << ViewState.y;
         }},
        {"R and F together",
         [&] {
             tapBetweenReads(4, ScanR, 0);
             tapBetweenReads(4, ScanF, 0);
         },
         [](const std::string&) {
             EXPECT_EQ(LastFrame.modeIndex, 1);
             EXPECT_EQ(Filtering, 1);
         }},
        {"Tab while S is held", // the frame's last wait: Tab acts in the next frame
         [&] {
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanS));
             ASSERT_TRUE(HeadlessScriptKey(4, 5, ScanTab));
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanTab | 0x80));
             ASSERT_TRUE(HeadlessScriptKey(4, 5, ScanS | 0x80));
         },
         [&](const std::string& out) {
             EXPECT_EQ(screenshots(out), 1) << out;
             EXPECT_EQ(AutomapOn, 1);
         }},
        {"Up while R is held", // its action was read before the wait began
         [&] {
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanR));
             ASSERT_TRUE(HeadlessScriptKey(4, 5, 0xE0));
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanUp));
             ASSERT_TRUE(HeadlessScriptKey(4, 0, 0xE0));
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanUp | 0x80));
             ASSERT_TRUE(HeadlessScriptKey(4, 5, ScanR | 0x80));
         },
         [](const std::string&) {
             EXPECT_EQ(LastFrame.modeIndex, 1);
             EXPECT_TRUE(ViewState.x != 128 || ViewState.y != 128);
         }},
        {"F while R is held", // the tap comes during R's wait for its release
         [&] {
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanR));
             ASSERT_TRUE(HeadlessScriptKey(4, 5, ScanF));
             ASSERT_TRUE(HeadlessScriptKey(4, 0, ScanF | 0x80));
             ASSERT_TRUE(HeadlessScriptKey(4, 5, ScanR | 0x80));
         },
         [](const std::string&) {
             EXPECT_EQ(LastFrame.modeIndex, 1);
             EXPECT_EQ(Filtering, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewScript();
        c.script();
        nextFrame = 14;
        std::string out;
        ASSERT_EQ(RunToEsc(&out), 0) << out;
        EXPECT_LT(Headless.framesShown, 30u) << "Esc was not seen";
        c.check(out);
    }
    // Esc itself, tapped between two reads, ends the run.
    NewScript();
    tapBetweenReads(4, ScanEsc, 0);
    std::string out;
    ASSERT_EQ(Run({"vorn"}, &out), 0) << out;
    EXPECT_LT(Headless.framesShown, 30u);
}

TEST_F(ProgramTest, CommandLineHelpVersionAndUsageErrors)
{
    const CommandLineCase cases[] = {
        {{"vorn", "--help"}, 0, "Usage: vorn [OPTIONS] [MAP]", nullptr},
        {{"vorn", "-h"}, 0, "--data DIR", nullptr},
        {{"vorn", "--version"}, 0, "vorn 1.0", nullptr},
        {{"vorn", "--bogus"}, 2, nullptr, "Usage: vorn"},
        {{"vorn", "--mode", "3"}, 2, nullptr, "--mode takes 0, 1, 2 or WIDTHxHEIGHT"},
        {{"vorn", "--mode", "319x200"}, 2, nullptr, "--mode takes 0, 1, 2 or WIDTHxHEIGHT"},
        {{"vorn", "--mode", "320x199"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--mode", "3841x2160"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--mode", "3840x2161"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--mode", "1920x"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--mode", "x1080"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--mode", "1920x1080x"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--mode", "-640x480"}, 2, nullptr, "--mode takes"},
        {{"vorn", "--hires=1"}, 2, nullptr, "Usage: vorn"},
        {{"vorn", "--mode"}, 2, nullptr, "Usage: vorn"},
        {{"vorn", "--subdiv", "12"}, 2, nullptr, "--subdiv takes 8, 16 or 32"},
        {{"vorn", "--window", "100x100"}, 2, nullptr, "--window takes"},
        {{"vorn", "--window", "640"}, 2, nullptr, "--window takes"},
        {{"vorn", "--frames", "0"}, 2, nullptr, "--frames takes"},
        {{"vorn", "--threads", "0"}, 2, nullptr, "--threads takes"},
        {{"vorn", "--threads", "65"}, 2, nullptr, "--threads takes"},
        {{"vorn", "--threads", "2x"}, 2, nullptr, "--threads takes"},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.args[1]);
        UseHeadlessBackend();
        std::string out, err;
        EXPECT_EQ(RunWith(c.args, nullptr, &out, &err), c.status);
        if (c.onStdout) {
            EXPECT_NE(out.find(c.onStdout), std::string::npos) << out;
        }
        if (c.onStderr) {
            EXPECT_NE(err.find(c.onStderr), std::string::npos) << err;
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(out.find("Allocating"), std::string::npos); // no run was started
        EXPECT_EQ(Headless.framesShown, 0u);
    }
}

TEST_F(ProgramTest, OptionsSetWhatTheRunStartsWith)
{
    Tap(ScanEsc);
    std::string out;
    EXPECT_EQ(RunWith({"vorn", "--mode", "1", "--filter", "--subdiv", "32", "--threads", "3"},
                      nullptr, &out, nullptr),
              0);
    EXPECT_EQ(LastFrame.modeIndex, 1);
    EXPECT_EQ(Filtering, 1);
    EXPECT_EQ(SubDiv, 2);
    EXPECT_EQ(LastFrame.threads, 3);
    // The pool lives as long as the run.
    EXPECT_EQ(DrawThreadCount(), 1);

    // Without the option, one thread per core, at most 8.
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, nullptr), 0);
    EXPECT_EQ(LastFrame.threads, DefaultDrawThreads());
    EXPECT_GE(DefaultDrawThreads(), 1);
    EXPECT_LE(DefaultDrawThreads(), 8);
}

TEST_F(ProgramTest, DataFolderIsReadFromAnywhereAndLeftAfterwards)
{
    Tap(ScanEsc);
    std::string out;
    std::string after;
    EXPECT_EQ(RunWith({"vorn", "--data", data.dir}, nullptr, &out, nullptr, "/", &after), 0);
    EXPECT_EQ(out.substr(0, StartupLines.size()), StartupLines);
    EXPECT_EQ(after, "/"); // the data folder was left for the one the program started in

    UseHeadlessBackend();
    std::string err;
    EXPECT_EQ(RunWith({"vorn", "--data", data.dir + "/none"}, nullptr, &out, &err), 1);
    EXPECT_NE(err.find("cannot open the data folder"), std::string::npos);
}

// With no map in the working folder and no --data, the user's data folder is read, and
// screenshots stay where the program was started (an installed data folder is not the
// player's to write).
TEST_F(ProgramTest, DataFolderIsFoundInTheUsersDataFolder)
{
    ProgramData home = MakeProgramData();
    ASSERT_EQ(symlink(data.dir.c_str(), (home.dir + "/vorn").c_str()), 0);
    ScopedEnvironment xdg("XDG_DATA_HOME", home.dir.c_str());
    const std::string started = MakeTempFolder("vorn-started");
    ASSERT_FALSE(started.empty());
    Tap(ScanS);
    Tap(ScanEsc);
    std::string out;
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, nullptr, started), 0);
    EXPECT_EQ(out.substr(0, StartupLines.size()), StartupLines);
    EXPECT_EQ(access((started + "/vorn.pcx").c_str(), F_OK), 0);
    EXPECT_EQ(access((started + "/vorn-0001.png").c_str(), F_OK), 0);
    EXPECT_NE(access((data.dir + "/vorn.pcx").c_str(), F_OK), 0);
    EXPECT_NE(out.find("Screenshot: " + started + "/vorn.pcx, " + started + "/vorn-0001.png"),
              std::string::npos)
        << out;
    RemoveTempFolder(started);
    std::remove((home.dir + "/vorn").c_str());
    RemoveProgramData(home);
}

TEST_F(ProgramTest, AFailedResourceNamesItsFolderAndTheMapTheChecker)
{
    std::remove((data.dir + "/8x8rus.fnt").c_str());
    WriteTextFile(data.dir + "/map.map", "max_vertices 0\n");
    std::string out, err;
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, &err), 1);
    // The six lines themselves are as ever; the explanations go to standard error.
    EXPECT_NE(out.find("Loading    Font      : ERROR\nLoading    StatusBar : OK\n"),
              std::string::npos);
    EXPECT_NE(err.find("8x8rus.fnt did not load from " + data.dir), std::string::npos) << err;
    EXPECT_NE(err.find("vorn-mapcheck map.map --data " + data.dir), std::string::npos) << err;
    EXPECT_EQ(err.find("stbar.pcx"), std::string::npos);
}

// The windowed program's setup with the headless back end standing in for the window, so
// the settings file is read and written as a person's run does.
int KeepTheActiveBackend()
{
    return 1;
}
const ProgramSetup SettingsSetup = {KeepTheActiveBackend, nullptr, nullptr, nullptr, 1};

int NoDisplay()
{
    return 1;
}
int WindowMustNotOpen()
{
    ADD_FAILURE() << "a window was opened with no display";
    return 0;
}

// With nowhere to show a window the program says so and stops, rather than running unseen.
TEST_F(ProgramTest, NoDisplayIsAnErrorNotAnInvisibleRun)
{
    const ProgramSetup setup = {WindowMustNotOpen, nullptr, NoDisplay, nullptr, 0};
    std::string out, err;
    EXPECT_EQ(RunWith({"vorn"}, &setup, &out, &err), 1);
    EXPECT_NE(err.find("no display found"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Headless.framesShown, 0u);
}

class SettingsTest : public ProgramTest
{
  protected:
    ProgramData config;
    std::string file;
    void SetUp() override
    {
        ProgramTest::SetUp();
        config = MakeProgramData();
        file = config.dir + "/vorn/vorn.cfg";
        setenv("XDG_CONFIG_HOME", config.dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        std::remove(file.c_str());
        rmdir((config.dir + "/vorn").c_str());
        RemoveProgramData(config);
        ProgramTest::TearDown();
    }
    std::string Saved() const { return ReadFileText(file); }
    void Restart()
    {
        UseHeadlessBackend();
        Headless.closeAtFrame = 3000;
        Headless.onShowFrame = ObserveFrame;
        LastFrame = Captured{};
        nextFrame = 2;
    }
};

// Pressing R and then Esc, and starting again, opens in 640 x 400 with no key pressed.
TEST_F(SettingsTest, WhatWasChosenIsWrittenAtExitAndReadAtStart)
{
    Tap(ScanR);
    Tap(ScanF);
    Tap(ScanEsc);
    std::string out, err;
    EXPECT_EQ(RunWith({"vorn"}, &SettingsSetup, &out, &err), 0);
    const std::string saved = Saved();
    EXPECT_NE(saved.find("mode = 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("filter = yes"), std::string::npos) << saved;
    EXPECT_NE(saved.find("key_forward = Up"), std::string::npos) << saved;
    EXPECT_NE(access((file + ".new").c_str(), F_OK), 0); // written through a rename
    EXPECT_EQ(err, "");

    Restart();
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn"}, &SettingsSetup, &out, &err), 0);
    EXPECT_EQ(LastFrame.modeIndex, 1);
    EXPECT_EQ(Filtering, 1);

    // The command line wins over the file.
    Restart();
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn", "--mode", "2"}, &SettingsSetup, &out, &err), 0);
    EXPECT_EQ(LastFrame.modeIndex, 2);
}

TEST_F(SettingsTest, ThreadsComeFromTheFileAndTheCommandLineWins)
{
    struct Case {
        const char* line;
        const char* option; // --threads value, or null
        int threads;        // 0: the default
        int warned;
        const char* saved;
    };
    const Case cases[] = {
        {"threads = 3\n", nullptr, 3, 0, "threads = 3 "},
        {"threads = auto\n", nullptr, 0, 0, "threads = auto "},
        {"threads = 2\n", "5", 5, 0, "threads = 2 "},
        {"threads = 0\n", nullptr, 0, 1, "threads = auto "},
        {"threads = 65\n", nullptr, 0, 1, "threads = auto "},
    };
    ASSERT_EQ(mkdir((config.dir + "/vorn").c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteTextFile(file, c.line);
        Restart();
        Tap(ScanEsc);
        std::string out, err;
        std::vector<std::string> args = {"vorn"};
        if (c.option) {
            args.push_back("--threads");
            args.push_back(c.option);
        }
        EXPECT_EQ(RunWith(args, &SettingsSetup, &out, &err), 0);
        EXPECT_EQ(LastFrame.threads, c.threads ? c.threads : DefaultDrawThreads());
        EXPECT_EQ(err.find(file + ":1:") != std::string::npos, c.warned != 0) << err;
        EXPECT_NE(Saved().find(c.saved), std::string::npos) << Saved();
    }
}

TEST_F(SettingsTest, ABadLineWarnsWithFileAndLineAndKeepsTheDefault)
{
    ASSERT_EQ(mkdir((config.dir + "/vorn").c_str(), 0755), 0);
    WriteTextFile(file, "# mine\nmode = 7\nnonsense\nfilter = yes\nkey_forward = NoSuchKey\n"
                        "subdiv = 32   # the finest\n");
    Tap(ScanEsc);
    std::string out, err;
    EXPECT_EQ(RunWith({"vorn"}, &SettingsSetup, &out, &err), 0);
    EXPECT_NE(err.find(file + ":2:"), std::string::npos) << err;
    EXPECT_NE(err.find(file + ":3:"), std::string::npos) << err;
    EXPECT_NE(err.find(file + ":5:"), std::string::npos) << err;
    EXPECT_EQ(err.find(file + ":4:"), std::string::npos) << err;
    EXPECT_EQ(LastFrame.modeIndex, 0);
    EXPECT_EQ(Filtering, 1);
    EXPECT_EQ(SubDiv, 2);
}

TEST_F(SettingsTest, AnUnwritableFileNeverStopsTheProgram)
{
    // A file where the folder should be: neither reading nor writing can succeed.
    WriteTextFile(config.dir + "/vorn", "in the way");
    Tap(ScanEsc);
    std::string out, err;
    EXPECT_EQ(RunWith({"vorn"}, &SettingsSetup, &out, &err), 0);
    EXPECT_NE(err.find("cannot write the settings"), std::string::npos) << err;
    std::remove((config.dir + "/vorn").c_str());
}

TEST_F(SettingsTest, KeysAreBoundFromTheFile)
{
    ASSERT_EQ(mkdir((config.dir + "/vorn").c_str(), 0755), 0);
    WriteTextFile(file, "key_forward = W\nkey_quit = Q Esc\n");
    const uint8_t ScanW = 0x11, ScanQ = 0x10;
    ASSERT_TRUE(HeadlessScriptTap(nextFrame, 20, ScanW, 0));
    nextFrame += 12;
    ASSERT_TRUE(HeadlessScriptTap(nextFrame, 20, ScanUp, 1)); // no longer bound
    nextFrame += 12;
    Tap(ScanQ);
    std::string out;
    EXPECT_EQ(RunWith({"vorn"}, &SettingsSetup, &out, nullptr), 0);
    EXPECT_GT(ViewState.x, 128.0f); // the start faces along +x and W walked
    const float walked = ViewState.x;
    // Back to the original's keys afterwards, for whoever runs next.
    EXPECT_EQ(Bindings.keys[ActionForward][0], ScanUp);

    Restart();
    ASSERT_EQ(unlink(file.c_str()), 0);
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn"}, &SettingsSetup, &out, nullptr), 0);
    EXPECT_LT(ViewState.x, walked);
}

TEST_F(ProgramTest, RetraceKeyTurnsTheWindowsVsyncOnAndOff)
{
    Tap(ScanV);
    Tap(ScanEsc);
    std::string out;
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, nullptr), 0);
    EXPECT_EQ(RetraceWait, 1);
    EXPECT_EQ(Headless.vsync, 1);

    UseHeadlessBackend();
    nextFrame = 2;
    Tap(ScanV);
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn", "--no-vsync"}, nullptr, &out, nullptr), 0);
    EXPECT_EQ(RetraceWait, 1);
    EXPECT_EQ(Headless.vsync, 0); // the HUD says waiting; the window never does
}

// Motion delivered while the mouse looks turns the view: 300 units right at 0.1 degree
// each is 30 degrees to the right.
void MoveMouseOnFrameFive()
{
    ObserveFrame();
    if (Headless.framesShown == 5)
        DeliverMouseMotion(300, 0);
}

TEST_F(ProgramTest, MouseLookCapturesTheMouseAndTurns)
{
    Headless.onShowFrame = MoveMouseOnFrameFive;
    nextFrame = 10;
    Tap(ScanEsc);
    std::string out;
    EXPECT_EQ(RunWith({"vorn", "--mouse"}, nullptr, &out, nullptr), 0);
    EXPECT_EQ(ViewState.yaw, 330);
    EXPECT_EQ(Headless.mouseCaptured, 0); // given back at the end

    UseHeadlessBackend();
    Headless.onShowFrame = MoveMouseOnFrameFive;
    nextFrame = 10;
    Tap(ScanEsc);
    EXPECT_EQ(RunWith({"vorn"}, nullptr, &out, nullptr), 0);
    EXPECT_EQ(ViewState.yaw, 0); // without --mouse the motion is not read
}

} // namespace
