// SIGINT, SIGTERM and SIGHUP end the run as Esc does, with the banner and status 0: the real
// program, started headless, signalled in each state it can be in (start-up reads that wait,
// the frame loop, a frame that would take tens of seconds, demos), and in this process the
// waits for a key's release and the traversal's own test of the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/options.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "render/clip_stack.h"
#include "render/render.h"
#include "resources/whole_file.h"
#include "span/span.h"
#include "support/program_fixtures.h"
#include "support/render_fixtures.h"
#include "support/world_fixtures.h"
#include "world/map.h"
#include "world/movement.h"
#include "world/view.h"
#include "worldgen.h"

namespace
{

using Clock = std::chrono::steady_clock;

const std::string BannerEnd = "\u2518\n";

std::string ReadAll(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// k copies of the square 0..100 whose runs close but cross their north edge 2k - 1 times,
// each eastward copy but the last a portal into another square: the reader accepts it, and
// a frame from inside follows portals until its sector budget is spent, which on this map
// takes tens of seconds, since every sector overdraws its whole opening.
GenWorld CrossingSquares(int k)
{
    GenWorld world = GenOverlappingSquares(k, 100, {0, 128, 0, 0, 0});
    world.textureFiles = {1};
    return world;
}

// The crossing squares behind a room of their own, which holds the start: no point lies
// inside a crossing square, so the program could not place its viewer there. The room's
// north edge is a portal into the first square's south edge; the view looks through it.
GenWorld HeavyWorld()
{
    const int k = 12, lines = 2 * k + 2;
    GenWorld world = CrossingSquares(k);
    world.vertices.push_back({0, -100});
    world.vertices.push_back({100, -100});
    const int room = static_cast<int>(world.lines.size());
    world.lines[lines - 1].partner = room + 1;
    world.lines.push_back({4, 0, -1, 0});
    world.lines.push_back({0, 3, lines - 1, 0});
    world.lines.push_back({3, 5, -1, 0});
    world.lines.push_back({5, 4, -1, 0});
    world.sectors.push_back({room, room + 3, 0, 128, 0, 0});
    world.startX = 50;
    world.startY = -50;
    return world;
}

// The real program, started in `folder` with its output in files there.
struct Child {
    pid_t pid = -1;
    std::string out, err;
};

Child Start(const std::string& folder, const std::vector<std::string>& args)
{
    Child child;
    child.out = folder + "/stdout.txt";
    child.err = folder + "/stderr.txt";
    const std::string vorn = VORN_BINARY_DIR "/vorn";
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    copy.insert(copy.begin(), vorn);
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        const int out = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0)
            _exit(120);
        dup2(out, 1);
        dup2(err, 2);
        execv(vorn.c_str(), argv.data());
        _exit(121);
    }
    return child;
}

// 1 once the child's standard output holds `text`, 0 after `seconds` without it.
int WaitForOutput(const Child& child, const std::string& text, double seconds)
{
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (ReadAll(child.out).find(text) != std::string::npos)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// The exit status, or -1 (the child killed) when it has not exited within `seconds`, or
// -2 - signal when a signal ended it.
int WaitForExit(Child& child, double seconds)
{
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    int raw = 0;
    for (;;) {
        pid_t done = waitpid(child.pid, &raw, WNOHANG);
        if (done == child.pid)
            break;
        if (Clock::now() >= until) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -2 - WTERMSIG(raw);
}

class SignalsTest : public ::testing::Test
{
  protected:
    ProgramData data;
    void SetUp() override { data = MakeProgramData(); }
    void TearDown() override { RemoveProgramData(data); }
};

// Each state: how its folder is prepared, the arguments, the output that shows the state is
// reached, and the signal. The bound on the exit is for correctness, far above the second a
// run is given to end.
TEST_F(SignalsTest, EveryStateEndsWithTheBannerAndStatusZero)
{
    enum Prepare { Plain, MapFifoNoWriter, MapFifoStalled, HeavyMap, LongDemo };
    struct Case {
        const char* name;
        Prepare prepare;
        std::vector<std::string> args;
        const char* reached; // printed once the state is under way
        int signal;
        int loopRan; // 1: the statistics come before the banner
    };
    const std::string frames = "--frames=100000000";
    const std::vector<Case> cases = {
        {"frame loop, SIGTERM", Plain, {"--headless", frames}, "Textures:", SIGTERM, 1},
        {"frame loop, SIGINT", Plain, {"--headless", frames}, "Textures:", SIGINT, 1},
        {"frame loop, SIGHUP", Plain, {"--headless", frames}, "Textures:", SIGHUP, 1},
        {"map from a FIFO with no writer",
         MapFifoNoWriter,
         {"--headless"},
         "Loading    StatusBar : OK\n",
         SIGTERM,
         0},
        {"map from a pipe that stalls",
         MapFifoStalled,
         {"--headless"},
         "Loading    StatusBar : OK\n",
         SIGINT,
         0},
        {"a frame of tens of seconds",
         HeavyMap,
         {"--headless", frames, "--mode=2"},
         "Textures:",
         SIGTERM,
         1},
        {"recording",
         Plain,
         {"--headless", frames, "--record", "rec.demo"},
         "Textures:",
         SIGHUP,
         1},
        {"replay", LongDemo, {"--headless", "--playdemo", "long.demo"}, "Textures:", SIGTERM, 1},
        {"timed replay",
         LongDemo,
         {"--headless", "--timedemo", "long.demo"},
         "Textures:",
         SIGINT,
         1},
    };
    const std::string map = data.dir + "/map.map";
    const std::string mapText = ReadAll(map);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(map, mapText);
        std::remove((data.dir + "/rec.demo").c_str());
        int stalled = -1; // the test's own end of a stalled pipe
        if (c.prepare == MapFifoNoWriter || c.prepare == MapFifoStalled) {
            ASSERT_EQ(unlink(map.c_str()), 0);
            ASSERT_EQ(mkfifo(map.c_str(), 0600), 0);
        }
        if (c.prepare == MapFifoStalled) {
            // Read and write: the program's open finds a writer and its read gets half the
            // map, then waits for the rest, which never comes.
            stalled = open(map.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(stalled, 0);
            ASSERT_EQ(write(stalled, mapText.data(), mapText.size() / 2),
                      static_cast<ssize_t>(mapText.size() / 2));
        }
        if (c.prepare == HeavyMap)
            WriteTextFile(map, GenMapText(HeavyWorld()));
        if (c.prepare == LongDemo) {
            // A short recording on this data, its one frame line stretched to the most
            // frames a demo holds.
            Child rec = Start(data.dir, {"--headless", "--frames=3", "--record", "short.demo"});
            ASSERT_EQ(WaitForExit(rec, 30), 0);
            std::string demo = ReadAll(data.dir + "/short.demo");
            const size_t line = demo.find("\nframe 2 -\nend 2\n");
            ASSERT_NE(line, std::string::npos) << demo;
            demo.replace(line, std::string::npos, "\nframe 4000000 -\nend 4000000\n");
            WriteTextFile(data.dir + "/long.demo", demo);
        }

        Child child = Start(data.dir, c.args);
        ASSERT_GT(child.pid, 0);
        const int reached = WaitForOutput(child, c.reached, 30);
        EXPECT_TRUE(reached) << ReadAll(child.out) << ReadAll(child.err);
        // Well into the state: the open or read waiting, the loop or the frame under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child.pid, c.signal);
        const int status = WaitForExit(child, 5);
        if (stalled >= 0)
            close(stalled);
        const std::string out = ReadAll(child.out), err = ReadAll(child.err);
        EXPECT_EQ(status, 0) << out << err;
        // The banner ends the output; a timed replay's line follows it, for the frames shown.
        const size_t banner = out.rfind(BannerEnd);
        ASSERT_NE(banner, std::string::npos) << out;
        const std::string after = out.substr(banner + BannerEnd.size());
        if (c.args.size() > 1 && c.args[1] == "--timedemo")
            EXPECT_EQ(after.rfind("timedemo: ", 0), 0u) << out;
        else
            EXPECT_EQ(after, "") << out;
        EXPECT_NE(out.find("The Vorn Engine v1.0"), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.find("Textures:") != std::string::npos, c.loopRan == 1) << out;
        if (c.prepare == MapFifoNoWriter || c.prepare == MapFifoStalled) {
            // The interrupted read is not reported: neither OK nor ERROR for the map.
            EXPECT_EQ(out.find("Loading    Map"), std::string::npos) << out;
            unlink(map.c_str());
        }
        if (c.args.size() > 2 && c.args[2] == "--record") {
            // The run ended as on Esc, so the demo of its frames was written.
            const std::string demo = ReadAll(data.dir + "/rec.demo");
            EXPECT_NE(demo.find("\nend "), std::string::npos) << demo;
        }
    }
}

// In this process: a key held for ever keeps the driver in its wait for the release, where
// no frame is drawn; a signal that comes meanwhile ends the run all the same.
TEST_F(SignalsTest, WaitsForAKeysReleaseEndOnASignal)
{
    struct Case {
        const char* name;
        uint8_t code;
        int automapFirst; // 1: Tab goes down and up first, so the zoom keys act
    };
    const Case cases[] = {
        {"automap key", ScanTab, 0},
        {"retrace key", ScanV, 0},
        {"mode key", ScanR, 0},
        {"screenshot", ScanS, 0},
        {"zoom in the automap", ScanPadPlus, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallStopSignals();
        UseHeadlessBackend();
        Headless.closeAtFrame = 5000; // a run the signal does not end stops here
        uint32_t frame = 2;
        if (c.automapFirst) {
            ASSERT_TRUE(HeadlessScriptTap(frame, 3, ScanTab, 0));
            frame += 4;
        }
        ASSERT_TRUE(HeadlessScriptKey(frame, 0, c.code)); // never let go
        static uint32_t signalAt;
        signalAt = frame + 1;
        // The signal comes while the last frame before the wait is shown.
        Headless.onShowFrame = [] {
            if (Headless.framesShown == signalAt)
                raise(SIGTERM);
        };
        std::string out;
        const int status = RunWholeProgram(data, {"vorn"}, &out);
        const uint32_t shown = Headless.framesShown;
        RemoveStopSignals();
        EXPECT_EQ(status, 0) << out;
        EXPECT_LE(shown, signalAt + 1u) << out;
        ASSERT_GE(out.size(), BannerEnd.size());
        EXPECT_EQ(out.substr(out.size() - BannerEnd.size()), BannerEnd) << out;
    }
}

// A signal that comes just before the start-up opens a FIFO with no writer (after the
// start-up tested the record) must not leave that open waiting: the whole-file reader, begun
// after the signal, gives up. Should it wait anyway, a writer opens the FIFO after 20 s, so
// the read succeeds and the test fails instead of hanging.
TEST_F(SignalsTest, AReadBegunAfterTheSignalStillEnds)
{
    const std::string fifo = data.dir + "/late.map";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<int> done{0};
    std::thread rescue([&] {
        for (int i = 0; i < 2000 && !done; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    });
    InstallStopSignals();
    raise(SIGTERM);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const int read = ReadWholeFile(fifo.c_str(), 1024, &bytes, &size);
    done = 1;
    rescue.join();
    RemoveStopSignals();
    FreeWholeFile(bytes);
    EXPECT_EQ(read, 0);
    unlink(fifo.c_str());
}

// A stop signal that has come makes the traversal follow no portal: a frame into the crossing
// squares, which follows portals to its whole budget otherwise, draws the room it starts in.
TEST(SignalsTraversal, AFrameFollowsNoPortalOnceASignalCame)
{
    ASSERT_TRUE(SetupRenderScreen(0));
    FreeMap();
    ASSERT_TRUE(FillWorldMap(HeavyWorld()));
    WorldMap.textureCount = 1;
    WorldMap.textures = new TextureSlot[1]();
    WorldMap.textures[0].width = 256;
    WorldMap.textures[0].height = 128;
    WorldMap.textures[0].image = new uint8_t[TextureBlockBytes]();
    SetSectorBudget(2000);     // enough to show the portals are followed without the signal
    SetWorkBudget(UINT64_MAX); // the squares overdraw: only the sector budget may end it
    for (int signalled : {0, 1}) {
        SCOPED_TRACE(signalled);
        InstallStopSignals();
        if (signalled)
            raise(SIGINT);
        EXPECT_EQ(StopRequested(), signalled);
        ASSERT_TRUE(PlaceViewer(50, -50, 90, 0));
        SectorsVisited = 0;
        StartRecording();
        DrawSector(ViewState.sector);
        RemoveStopSignals();
        EXPECT_EQ(SectorsVisited, signalled ? 1u : 2000u);
        EXPECT_EQ(SectorStack.depth, 1);
    }
    SetSectorBudget(0);
    SetWorkBudget(0);
    FreeRenderFixtures();
}

} // namespace
