// A demo is recorded into a buffer made before the loop and replayed from one read before
// it: recording, replaying and timing allocate nothing while frames are drawn. Every
// allocation of this test program is counted, from the second frame shown to the last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "alloc_count.h" // every allocation of this test program is counted
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "shell/program.h"

namespace
{

long AtSecondFrame = -1; // the count when the second frame was shown
long AtLastFrame = -1;   // the count when the last one was

void CountAtFrame()
{
    if (Headless.framesShown == 2)
        AtSecondFrame = Allocations.load();
    AtLastFrame = Allocations.load();
}

int RunVornWithArgs(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = RunProgram(static_cast<int>(args.size()), argv.data(), nullptr);
    testing::internal::GetCapturedStdout();
    return status;
}

void Fresh()
{
    UseHeadlessBackend();
    Headless.closeAtFrame = 3000;
    Headless.onShowFrame = CountAtFrame;
    AtSecondFrame = AtLastFrame = -1;
}

TEST(DemoAllocations, RecordingReplayingAndTimingAllocateNothingWhileDrawing)
{
    char pattern[] = "/tmp/vorn-demo-alloc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string demo = std::string(pattern) + "/walk.demo";
    const std::string data = VORN_BINARY_DIR "/data";

    // Walking, turning, two mode switches and filtering, each held through its wait.
    Fresh();
    const uint8_t keys[] = {ScanUp, ScanR, ScanLeft, ScanF, ScanR, ScanUp};
    uint32_t frame = 3;
    for (uint8_t key : keys) {
        ASSERT_TRUE(HeadlessScriptTap(frame, 20, key, 0));
        frame += 12;
    }
    ASSERT_TRUE(HeadlessScriptTap(frame, 3, ScanEsc, 0));
    ASSERT_EQ(RunVornWithArgs({"vorn", "--mouse", "--record", demo, "--data", data}), 0);
    EXPECT_GT(Headless.framesShown, 60u);
    EXPECT_EQ(AtLastFrame, AtSecondFrame);

    for (const char* option : {"--playdemo", "--timedemo"}) {
        SCOPED_TRACE(option);
        Fresh();
        ASSERT_EQ(RunVornWithArgs({"vorn", option, demo, "--data", data}), 0);
        EXPECT_GT(Headless.framesShown, 60u);
        EXPECT_EQ(AtLastFrame, AtSecondFrame);
    }
    std::remove(demo.c_str());
    rmdir(pattern);
}

} // namespace
