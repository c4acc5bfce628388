// Demos on the headless back end: a scripted walk recorded and replayed frame for frame,
// paced and timed; the timed hash the same on every run and with either mapper form; the
// start state taken from the demo, not the player's settings; demos from other data, and
// broken or hostile ones, refused with one line and exit 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "render/span_dispatch.h"
#include "shell/demo.h"
#include "shell/driver.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "span/span.h"
#include "support/pcx_fixtures.h"
#include "support/program_fixtures.h"

namespace
{

const std::string DemoData = VORN_BINARY_DIR "/data";

// Every frame the back end was shown: the view area, with the HUD's frame-rate digits,
// which follow the clock, cleared.
struct Shown {
    int width;
    std::vector<uint8_t> view;
    bool operator==(const Shown& o) const { return width == o.width && view == o.view; }
};
std::vector<Shown> Frames;
int MotionFromFrame = -1; // the frame from which every shown frame delivers mouse motion

void CaptureFrame()
{
    Shown s;
    s.width = Viewport.width;
    s.view.assign(Screen, Screen + Viewport.width * Viewport.viewHeight);
    for (int y = 0; y < 8; y++)
        std::memset(s.view.data() + y * s.width + 32, 0, 32);
    Frames.push_back(std::move(s));
    const int n = static_cast<int>(Headless.framesShown);
    if (MotionFromFrame >= 0 && n >= MotionFromFrame)
        DeliverMouseMotion(n % 7 - 3, n % 5 - 2);
}

// The hash of a timedemo line, or "" when there is none.
std::string TimedHash(const std::string& out)
{
    size_t at = out.find("timedemo: ");
    size_t hash = out.find(", hash ", at);
    return at == std::string::npos || hash == std::string::npos ? "" : out.substr(hash + 7, 16);
}

class DemoTest : public ::testing::Test
{
  protected:
    std::string dir; // a fresh folder for the demos
    std::string oldDir;

    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        char pattern[] = "/tmp/vorn-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        Fresh();
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        SetSpanUseAvx2(1); // the start-up choice: AVX2 where the processor has it
    }

    // A new back end with an empty script; a script that goes wrong cannot hang the suite.
    void Fresh()
    {
        UseHeadlessBackend();
        Headless.closeAtFrame = 5000;
        Headless.onShowFrame = CaptureFrame;
        Frames.clear();
        MotionFromFrame = -1;
    }

    void Hold(uint8_t code, uint32_t from, uint32_t to)
    {
        ASSERT_TRUE(HeadlessScriptKey(from, 0, code));
        ASSERT_TRUE(HeadlessScriptKey(to, 0, static_cast<uint8_t>(code | 0x80)));
    }
    // A command key held for some ticks, so its wait reads it down a few times.
    void Tap(uint8_t code, uint32_t at, uint32_t ticks = 6)
    {
        ASSERT_TRUE(HeadlessScriptTap(at, ticks, code, 0));
    }

    int Run(std::vector<std::string> args, std::string* out, std::string* err = nullptr,
            const ProgramSetup* setup = nullptr)
    {
        EXPECT_EQ(chdir(dir.c_str()), 0);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = RunProgram(static_cast<int>(args.size()), argv.data(), setup);
        *out = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        return status;
    }

    // The walk: forward, turning, sidestepping, every command key (held over several
    // reads of its wait), the automap and its zoom, looking up and level, mouse look,
    // all three modes, filtering, and Esc.
    void ScriptWalk()
    {
        Hold(ScanUp, 2, 30);
        Hold(ScanLeft, 31, 40);
        ASSERT_TRUE(HeadlessScriptKey(41, 0, ScanAlt));
        Hold(ScanRight, 41, 48);
        ASSERT_TRUE(HeadlessScriptKey(48, 0, ScanAlt | 0x80));
        Tap(ScanR, 50);
        Hold(ScanUp, 53, 63);
        Tap(ScanF, 64);
        Tap(ScanT, 67);
        Hold(ScanA, 69, 75);
        Tap(ScanEnd, 76, 3);
        Tap(ScanTab, 79);
        Tap(ScanPadPlus, 82);
        Tap(ScanTab, 85);
        Tap(ScanR, 88);
        Hold(ScanUp, 91, 101);
        Tap(ScanV, 102);
        Tap(ScanEsc, 106);
        MotionFromFrame = 20;
    }
};

TEST_F(DemoTest, RecordedWalkReplaysFrameForFrame)
{
    const std::string demo = dir + "/walk.demo";
    ScriptWalk();
    std::string out;
    ASSERT_EQ(Run({"vorn", "--mouse", "--record", demo, "--data", DemoData}, &out), 0);
    const std::vector<Shown> recorded = Frames;
    const std::string text = ReadFileText(demo);
    ASSERT_NE(text.find("start mode 0 filter 0 subdiv 16 retrace 0 mouse 1"), std::string::npos)
        << text;
    EXPECT_NE(text.find("wait "), std::string::npos) << text; // the command keys' waits
    EXPECT_NE(text.find(" mouse "), std::string::npos) << text;
    ASSERT_GT(recorded.size(), 100u);

    // The player's keys and pointer during a replay change nothing: the same frames, one by
    // one, paced and unpaced.
    for (const char* option : {"--playdemo", "--timedemo"}) {
        SCOPED_TRACE(option);
        Fresh();
        Hold(ScanDown, 5, 60);
        Tap(ScanR, 61);
        Tap(ScanTab, 65);
        MotionFromFrame = 1;
        EXPECT_EQ(Run({"vorn", option, demo, "--data", DemoData}, &out), 0);
        ASSERT_EQ(Frames.size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); i++)
            ASSERT_TRUE(Frames[i] == recorded[i]) << "frame " << i << " of " << recorded.size();
    }
    // The timed line counts the frames the demo holds.
    const size_t end = text.rfind("end ");
    ASSERT_NE(end, std::string::npos);
    const std::string frames = text.substr(end + 4, text.find('\n', end) - end - 4);
    EXPECT_NE(out.find("timedemo: " + frames + " frames, "), std::string::npos) << out;
}

// Presses whose release comes in the same poll, between two reads of the keys, are latched
// for the reads and recorded as they were read: the replay draws the same frames, and the
// taps acted (R's second mode, F's filtering) as they did while recording.
TEST_F(DemoTest, TapsBetweenReadsReplayAsRecorded)
{
    const std::string demo = dir + "/taps.demo";
    auto tapBetweenReads = [](uint32_t frame, uint8_t code) {
        ASSERT_TRUE(HeadlessScriptKey(frame, 0, code));
        ASSERT_TRUE(HeadlessScriptKey(frame, 0, static_cast<uint8_t>(code | 0x80)));
    };
    Hold(ScanUp, 3, 12);
    tapBetweenReads(6, ScanR);
    tapBetweenReads(9, ScanF);
    tapBetweenReads(14, ScanTab);
    tapBetweenReads(17, ScanTab);
    // One tap while R's wait holds the loop: it acts in the next frame.
    ASSERT_TRUE(HeadlessScriptKey(20, 0, ScanR));
    ASSERT_TRUE(HeadlessScriptKey(20, 4, ScanT));
    ASSERT_TRUE(HeadlessScriptKey(20, 0, ScanT | 0x80));
    ASSERT_TRUE(HeadlessScriptKey(20, 4, ScanR | 0x80));
    Tap(ScanEsc, 26);
    std::string out;
    ASSERT_EQ(Run({"vorn", "--record", demo, "--data", DemoData}, &out), 0) << out;
    const std::vector<Shown> recorded = Frames;
    ASSERT_GT(recorded.size(), 20u);
    EXPECT_EQ(recorded.back().width, 640); // R twice: mode 2
    EXPECT_EQ(Filtering, 1);
    EXPECT_EQ(SubDiv, 2);
    for (const char* option : {"--playdemo", "--timedemo"}) {
        SCOPED_TRACE(option);
        Fresh();
        EXPECT_EQ(Run({"vorn", option, demo, "--data", DemoData}, &out), 0) << out;
        ASSERT_EQ(Frames.size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); i++)
            ASSERT_TRUE(Frames[i] == recorded[i]) << "frame " << i << " of " << recorded.size();
        EXPECT_EQ(Filtering, 1);
        EXPECT_EQ(SubDiv, 2);
    }
}

TEST_F(DemoTest, TimedHashIsTheSameOnEveryRunAndWithEitherMapper)
{
    const std::string demo = dir + "/walk.demo";
    ScriptWalk();
    std::string out;
    ASSERT_EQ(Run({"vorn", "--mouse", "--record", demo, "--data", DemoData}, &out), 0);
    std::vector<std::string> hashes;
    for (int avx2 : {1, 0, 1}) {
        if (avx2 && !SpanAvx2Available())
            continue;
        SetSpanUseAvx2(avx2);
        Fresh();
        EXPECT_EQ(Run({"vorn", "--timedemo", demo, "--data", DemoData}, &out), 0);
        hashes.push_back(TimedHash(out));
        ASSERT_EQ(hashes.back().size(), 16u) << out;
        // The line comes after the banner, last.
        EXPECT_GT(out.find("timedemo: "), out.find("\u2518")) << out;
    }
    for (const std::string& h : hashes)
        EXPECT_EQ(h, hashes[0]);
}

// The hash leaves out exactly the frame-rate digits: the four glyph cells after "FPS:".
TEST_F(DemoTest, HashLeavesOutOnlyTheFrameRateDigits)
{
    ASSERT_TRUE(AllocBoundaries() && AllocScreen());
    InstallModeSwitchHook();
    ASSERT_TRUE(SetViewportMode(0));
    std::memset(Screen, 7, ScreenBytes);
    const uint64_t base = HashDemoFrame(Fnv64Start);
    struct Pixel {
        int x, y;
        bool counts;
    };
    const Pixel pixels[] = {{32, 0, false},  {63, 7, false}, {40, 3, false}, {31, 0, true},
                            {64, 0, true},   {32, 8, true},  {0, 165, true}, {319, 165, true},
                            {10, 166, false}}; // row 166 is the status bar's
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        Screen[p.y * 320 + p.x] = 9;
        EXPECT_EQ(HashDemoFrame(Fnv64Start) != base, p.counts);
        Screen[p.y * 320 + p.x] = 7;
    }
    FreeScreen();
    FreeBoundaries();
}

class SmallDataTest : public DemoTest
{
  protected:
    ProgramData data;
    void SetUp() override
    {
        DemoTest::SetUp();
        data = MakeProgramData();
    }
    void TearDown() override
    {
        RemoveProgramData(data);
        DemoTest::TearDown();
    }
    // A short walk in the two rooms, with a mode switch and a subdivision step.
    std::string RecordShortWalk()
    {
        const std::string demo = dir + "/short.demo";
        Fresh();
        Hold(ScanUp, 2, 20);
        Tap(ScanR, 21);
        Tap(ScanT, 24);
        Hold(ScanRight, 27, 33);
        Tap(ScanEsc, 36);
        std::string out;
        EXPECT_EQ(Run({"vorn", "--record", demo, "--data", data.dir}, &out), 0);
        return demo;
    }
};

int KeepTheActiveBackend()
{
    return 1;
}

// The demo holds the start state: a player's settings (another mode, filtering, a finer
// subdivision, mouse look, other keys) change nothing in the replay, and the settings file
// is left as it was.
TEST_F(SmallDataTest, ReplayStartsFromTheDemoWhateverTheSettingsSay)
{
    const std::string demo = RecordShortWalk();
    Fresh();
    std::string out;
    ASSERT_EQ(Run({"vorn", "--playdemo", demo, "--data", data.dir}, &out), 0);
    const std::vector<Shown> plain = Frames;
    ASSERT_GT(plain.size(), 30u);

    ProgramData config = MakeProgramData();
    const std::string file = config.dir + "/vorn/vorn.cfg";
    ASSERT_EQ(mkdir((config.dir + "/vorn").c_str(), 0755), 0);
    const std::string settings = "mode = 2\nfilter = yes\nsubdiv = 8\nmouse = yes\n"
                                 "key_forward = W\nkey_mode = F1\n";
    WriteTextFile(file, settings);
    setenv("XDG_CONFIG_HOME", config.dir.c_str(), 1);
    const ProgramSetup setup = {KeepTheActiveBackend, nullptr, nullptr, nullptr, 1};
    Fresh();
    EXPECT_EQ(Run({"vorn", "--playdemo", demo, "--data", data.dir}, &out, nullptr, &setup), 0);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(Frames == plain);
    EXPECT_EQ(ReadFileText(file), settings);
    RemoveProgramData(config);
}

TEST_F(SmallDataTest, ADemoFromOtherDataIsRefusedNamingTheFile)
{
    struct Case {
        const char* name;
        const char* file;    // written over in the data folder
        std::string content; // its new bytes
        const char* message;
    };
    std::vector<uint8_t> texture(256 * 128, 40);
    const Case cases[] = {
        {"map", "map.map", TwoRoomMap(128, 128, 0) + "// one more line\n",
         "was made on other data: the map map.map differs"},
        {"font", "8x8rus.fnt", std::string(2048, 'x'),
         "was made on other data: 8x8rus.fnt differs"},
        {"texture", "1.pcx", "", "was made on other data: 1.pcx differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveProgramData(data);
        data = MakeProgramData();
        const std::string demo = RecordShortWalk();
        if (c.content.empty())
            WriteSimplePcx(data.dir + "/" + c.file, 256, 128, texture.data());
        else
            WriteTextFile(data.dir + "/" + c.file, c.content);
        Fresh();
        std::string out, err;
        EXPECT_EQ(Run({"vorn", "--timedemo", demo, "--data", data.dir}, &out, &err), 1);
        EXPECT_NE(err.find("vorn: " + demo + " " + c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(Headless.framesShown, 0u);
        EXPECT_EQ(out.find("timedemo:"), std::string::npos);
    }
}

// A demo that does not read stops the program before it starts, naming the line where it
// breaks; one that reads but does not fit the engine's reads stops the replay there.
TEST_F(SmallDataTest, BrokenAndHostileDemosGiveTheirLineAndExitOne)
{
    const std::string good = ReadFileText(RecordShortWalk());
    const size_t bodyAt = good.find("\nframe ") + 1;
    const std::string header = good.substr(0, bodyAt);
    const int headerLines = static_cast<int>(std::count(header.begin(), header.end(), '\n'));
    auto at = [&](int bodyLine) { return ":" + std::to_string(headerLines + bodyLine) + ": "; };
    std::string longLine = "# " + std::string(300, 'x') + "\n";
    std::string garbage;
    for (int i = 0; i < 600; i++)
        garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    std::string swapped = header;
    swapped.replace(swapped.find("texture 1.pcx"), 13, "texture 0.pcx");
    swapped.insert(swapped.find("start "), "texture 0.pcx 0000000000000000\n");
    struct Case {
        const char* name;
        std::string text;
        std::string where; // ":LINE: "
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", ":1: ", "not a Vorn demo"},
        {"garbage", garbage, ":1: ", ""},
        {"another format", "P6\n320 200\n", ":1: ", "not a Vorn demo"},
        {"newer version", "vorn-demo 2\n" + good.substr(good.find('\n') + 1),
         ":1: ", "format version 2; this Vorn reads version 1"},
        {"cut in the header", good.substr(0, good.find("font") + 10),
         ":4: ", "the font line is not"},
        {"cut before the start", good.substr(0, good.find("start")),
         ":" + std::to_string(headerLines) + ": ", "ends before its start line"},
        {"cut in the body", header + "frame 3 forward\n", at(2), "ends before its end line"},
        {"bad checksum", "vorn-demo 1\nmap map.map 12345g7890abcdef\n",
         ":2: ", "the map line is not"},
        {"textures out of order", swapped + "end 0\n", "", "out of order"},
        {"bad start", good.substr(0, good.find("start")) + "start mode 5\n", "", "start line"},
        {"huge count", header + "frame 99999999999999999999 -\nend 1\n", at(1), "is not 1.."},
        {"too many frames", header + "frame 4194304 -\nframe 1 -\nend 4194305\n", at(2),
         "more than 4194304 frames"},
        {"unknown action", header + "frame 1 jump\nend 1\n", at(1), "\"jump\" is no action"},
        {"action twice", header + "frame 1 forward forward\nend 1\n", at(1), "named twice"},
        {"motion without mouse look", header + "frame 1 - mouse 3 4\nend 1\n", at(1),
         "without mouse look"},
        {"wait first", header + "wait 1 -\nend 0\n", at(1), "before the first frame"},
        {"miscounted end", header + "frame 2 -\nend 3\n", at(2), "counts 3 frames"},
        {"after the end", header + "end 0\nframe 1 -\n", at(2), "after the end line"},
        {"long line", header + longLine + "end 0\n", at(1), "longer than 255"},
        {"control character", header + "frame 1 -\x01\nend 1\n", at(1), "control character"},
        {"huge file", std::string(17 << 20, '#'), "", "larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string demo = dir + "/hostile.demo";
        WriteTextFile(demo, c.text);
        Fresh();
        std::string out, err;
        EXPECT_EQ(Run({"vorn", "--timedemo", demo, "--data", data.dir}, &out, &err), 1);
        EXPECT_NE(err.find("vorn: " + demo + c.where), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(out, ""); // nothing started
    }

    // Sound lines, but a wait where the engine waits for nothing: the replay stops there.
    const std::string demo = dir + "/step.demo";
    WriteTextFile(demo, header + "frame 2 forward\nwait 3 -\nframe 1 -\nend 3\n");
    Fresh();
    std::string out, err;
    EXPECT_EQ(Run({"vorn", "--timedemo", demo, "--data", data.dir}, &out, &err), 1);
    EXPECT_NE(err.find("vorn: " + demo + at(2) + "out of step"), std::string::npos) << err;
    EXPECT_NE(out.find("\u2518"), std::string::npos); // the banner, after a started run
    EXPECT_EQ(out.find("timedemo:"), std::string::npos);
    // The start's present, two frames, and the third, drawn before its keys are read.
    EXPECT_EQ(Frames.size(), 4u);
}

// Releases a demo leaves out read as every key up, so a demo written by hand needs no
// wait lines; and a replay ends with the demo's last frame.
TEST_F(SmallDataTest, HandWrittenTapsAndTheDemosEnd)
{
    const std::string good = ReadFileText(RecordShortWalk());
    const std::string header = good.substr(0, good.find("\nframe ") + 1);
    const std::string demo = dir + "/hand.demo";
    WriteTextFile(demo, header + "frame 4 forward\nframe 1 mode\nframe 1 subdivision\n"
                                 "frame 1 mode\nframe 2 -\nend 9\n");
    Fresh();
    std::string out;
    EXPECT_EQ(Run({"vorn", "--timedemo", demo, "--data", data.dir}, &out), 0);
    EXPECT_NE(out.find("timedemo: 9 frames, "), std::string::npos) << out;
    EXPECT_EQ(Viewport.modeIndex, -1); // back in text mode after the run
    // 1 start-up present, 9 frames and one black present per mode switch.
    EXPECT_EQ(Frames.size(), 12u);
    EXPECT_EQ(Frames.back().width, 640);
    EXPECT_EQ(SubDiv, 2);
}

TEST_F(SmallDataTest, CommandLineTakesOneDemoAndAWritableRecording)
{
    std::string out, err;
    EXPECT_EQ(Run({"vorn", "--record", "a.demo", "--timedemo", "b.demo"}, &out, &err), 2);
    EXPECT_NE(err.find("take one demo between them"), std::string::npos) << err;
    EXPECT_EQ(Run({"vorn", "--playdemo"}, &out, &err), 2);
    EXPECT_EQ(Run({"vorn", "--timedemo", dir + "/none.demo"}, &out, &err), 1);
    EXPECT_NE(err.find("cannot read the demo"), std::string::npos) << err;

    Fresh();
    Tap(ScanEsc, 3);
    EXPECT_EQ(
        Run({"vorn", "--record", dir + "/no/such/folder.demo", "--data", data.dir}, &out, &err), 1);
    EXPECT_NE(err.find("cannot write the demo"), std::string::npos) << err;
}

} // namespace
