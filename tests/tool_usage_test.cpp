// The command line every tool keeps: --help and -h print the usage on stdout and exit 0;
// an unknown option, a missing or extra argument or a bad number prints the usage on
// stderr and exits 2, before the tool does anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "support/world_fixtures.h"

namespace
{

struct ToolLine {
    const char* tool;
    std::vector<std::string> usageErrors; // argument lines the tool must refuse
};

std::string ToolPath(const std::string& tool)
{
    return VORN_BINARY_DIR "/tools/" + tool + "/" + tool;
}

TEST(ToolUsage, HelpOnStdoutAndUsageErrorsOnStderr)
{
    MapFolder folder = EnterMapFolder(); // a usage error that slipped through writes here
    const std::vector<ToolLine> tools = {
        {"vorn-assets", {"", "out more"}},
        {"vorn-mapbuild", {"", "world.txt", "-o map.map", "world.txt -o", "a b -o map.map"}},
        {"vorn-mapcheck", {"", "map.map --data", "a.map b.map"}},
        {"vorn-texture", {"", "import in.png", "export in.png out.pcx", "import a b c"}},
        {"vorn-fontconv", {"", "in.psf", "in.psf out.fnt more"}},
        // With no argument at all the bench runs, so only the refusals are listed.
        {"vorn-bench",
         {"--passes", "--passes many", "--cpu-seconds 1e999", "more", "--frames 0", "--setting 2,1",
          "--setting 3,1,0", "--setting 2,1,2", "--setting 2,1,0,", "--setting 2,,0"}},
        {"vorn-soak", {"", "10 1", "10 1 data more", "ten 1 data", "10 1x data"}},
        {"vorn-demo", {"", "t.tour", "t.tour --data d", "t.tour -o t.demo", "a b --data d -o x"}},
    };
    for (const ToolLine& t : tools) {
        const std::string path = ToolPath(t.tool);
        const std::string usage = std::string("usage: ") + t.tool + " ";
        for (const char* help : {"--help", "-h"}) {
            ToolStreams run = RunToolStreams(path, help);
            EXPECT_EQ(run.status, 0) << t.tool << " " << help << "\n" << run.err;
            EXPECT_EQ(run.out.compare(0, usage.size(), usage), 0)
                << t.tool << " " << help << " printed\n"
                << run.out;
            EXPECT_TRUE(!run.out.empty() && run.out.back() == '\n') << t.tool << " " << help;
            EXPECT_EQ(run.err, "") << t.tool << " " << help;
        }
        std::vector<std::string> refused = t.usageErrors;
        refused.push_back("--no-such-option");
        for (const std::string& arguments : refused) {
            ToolStreams run = RunToolStreams(path, arguments);
            EXPECT_EQ(run.status, 2) << t.tool << " " << arguments << "\n" << run.out << run.err;
            EXPECT_NE(run.err.find(usage), std::string::npos)
                << t.tool << " " << arguments << " printed on stderr\n"
                << run.err;
            EXPECT_EQ(run.out, "") << t.tool << " " << arguments;
        }
    }
    LeaveMapFolder(folder);
}

// The instruction count differences two runs of --frames: the second must draw exactly the
// path's frames again, in the setting asked for, and nothing else may run (no paced child).
TEST(ToolUsage, BenchFramesDrawsThePathInTheSettingAskedFor)
{
    const std::string bench = ToolPath("vorn-bench");
    const std::string data = std::string(" --data ") + VORN_BINARY_DIR "/data";
    ToolStreams once = RunToolStreams(bench, "--frames 1 --setting 0,2,1" + data);
    ToolStreams twice = RunToolStreams(bench, "--frames 2 --setting 0,2,1" + data);
    ASSERT_EQ(once.status, 0) << once.err;
    ASSERT_EQ(twice.status, 0) << twice.err;
    long frames1 = 0, frames2 = 0, pixels = 0;
    ASSERT_EQ(
        std::sscanf(once.out.c_str(), "frames %ld\nview pixels per frame %ld", &frames1, &pixels),
        2)
        << once.out;
    ASSERT_EQ(std::sscanf(twice.out.c_str(), "frames %ld", &frames2), 1) << twice.out;
    EXPECT_GT(frames1, 0);
    EXPECT_EQ(frames2, 2 * frames1);
    EXPECT_EQ(pixels, 320 * 166); // mode 0's view
}

} // namespace
