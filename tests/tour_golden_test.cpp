// The tour of the demo world (assets/tour.tour, made into data/tour.demo by the build)
// replayed by the program itself, "vorn --timedemo tour.demo --headless", twice: the same
// frame count and hash each time, and those of tests/golden/tour_golden.txt. A change to
// the renderer, the data, the tour or the loop's reads shows here; VORN_UPDATE_GOLDEN=1
// rewrites the file (look at the tour's frames, and say why in the commit).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/pcx_fixtures.h"
#include "support/tool_run.h"

namespace
{

const char* const GoldenPath = VORN_SOURCE_DIR "/tests/golden/tour_golden.txt";

struct Timed {
    std::string frames; // as printed
    std::string hash;
};

// "timedemo: N frames, S s, F fps, hash H", the run's last line.
Timed TimedLine(const std::string& out)
{
    Timed t;
    size_t at = out.find("timedemo: ");
    if (at == std::string::npos)
        return t;
    size_t frames = out.find(" frames, ", at);
    size_t hash = out.find(", hash ", at);
    if (frames == std::string::npos || hash == std::string::npos)
        return t;
    t.frames = out.substr(at + 10, frames - at - 10);
    t.hash = out.substr(hash + 7, 16);
    return t;
}

// A fresh folder made the working one for a test's runs, whose output streams pass through
// files there; left and removed afterwards.
struct RunFolder {
    std::string dir;
    char here[4096] = "";
    RunFolder()
    {
        char pattern[] = "/tmp/vorn-tour-XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "";
        EXPECT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~RunFolder()
    {
        EXPECT_EQ(chdir(here), 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

TEST(TourGolden, TimedTourGivesTheCommittedHashEveryRun)
{
    RunFolder folder;
    const std::string vorn = VORN_BINARY_DIR "/vorn";
    const std::string args = "--timedemo " VORN_BINARY_DIR "/data/tour.demo --headless --data " +
                             std::string(VORN_BINARY_DIR "/data");
    Timed runs[2];
    for (Timed& run : runs) {
        ToolStreams s = RunToolStreams(vorn, args);
        EXPECT_EQ(s.status, 0) << s.out << s.err;
        EXPECT_EQ(s.err, "");
        run = TimedLine(s.out);
        ASSERT_EQ(run.hash.size(), 16u) << s.out;
    }
    EXPECT_EQ(runs[1].frames, runs[0].frames);
    EXPECT_EQ(runs[1].hash, runs[0].hash);

    const std::string computed = "# vorn --timedemo tour.demo --headless on the demo data: "
                                 "frames and the frames' hash\nframes " +
                                 runs[0].frames + "\nhash " + runs[0].hash + "\n";
    if (std::getenv("VORN_UPDATE_GOLDEN")) {
        FILE* f = std::fopen(GoldenPath, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(computed.c_str(), f);
        ASSERT_EQ(std::fclose(f), 0);
        return;
    }
    EXPECT_EQ(ReadFileText(GoldenPath), computed);
}

// The bench replays the tour with its references drawn between the frames: they must not
// change what the replay draws, so its hash is the program's.
TEST(TourGolden, BenchTimesTheTourToTheSameHash)
{
    const std::string golden = ReadFileText(GoldenPath);
    const size_t at = golden.find("hash ");
    ASSERT_NE(at, std::string::npos) << golden;
    RunFolder folder;
    ToolStreams s =
        RunToolStreams(VORN_BINARY_DIR "/tools/vorn-bench/vorn-bench",
                       "--data " VORN_BINARY_DIR "/data --demo " VORN_BINARY_DIR "/data/tour.demo");
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("ms/frame     fps  floor ms  ref ms  x floor  x ref  hash\n"),
              std::string::npos)
        << s.out;
    EXPECT_NE(s.out.find("  " + golden.substr(at + 5, 16) + "\n"), std::string::npos) << s.out;
}

// A tour line vorn-demo cannot use is named with its line, and nothing is written.
TEST(TourGolden, ToursWithFaultsNameTheirLine)
{
    RunFolder folder;
    struct Case {
        const char* tour;
        const char* fault;
    };
    const Case cases[] = {
        {"hold 3 forward\nhold 2 jump\n", "t.tour:2: \"jump\" is no action"},
        {"# a walk\nhold forward 3\n", "t.tour:2: the line is \"hold N ACTION...\""},
        {"tap mode\nstart mode 1\n", "t.tour:2: the start line comes before"},
        {"start subdiv 12\n", "t.tour:1: \"subdiv 12\" is no start setting"},
        {"walk 3\n", "t.tour:1: \"walk\" is not hold, tap, wait or start"},
        {"# nothing\n", "t.tour:2: the tour holds no frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tour);
        FILE* f = std::fopen("t.tour", "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.tour, f);
        std::fclose(f);
        ToolStreams s = RunToolStreams(VORN_BINARY_DIR "/tools/vorn-demo/vorn-demo",
                                       "t.tour --data " VORN_BINARY_DIR "/data -o t.demo");
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.err.find(c.fault), std::string::npos) << s.err;
        EXPECT_NE(access("t.demo", F_OK), 0);
    }
}

} // namespace
