// A back end on the real clock for the paced CPU measurement: frames go to memory, the
// counter is the monotonic clock, and idle sleeps about a millisecond as the SDL back end's
// wait does. The run ends by a close request once its time is up.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bench.h"
#include "platform/backend.h"
#include "platform/events.h"
#include "shell/driver.h"
#include "shell/program.h"

namespace
{

uint8_t Display[640 * 480]; // the "display memory" of the window writes
int DisplayPosition = 0;    // window position, 64 KB units
uint32_t FramesShown = 0;
uint64_t RunEnd = 0; // counter value at which the run asks to close, ns

uint64_t Now()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void NoMode() {}
int VesaInfo(int, uint8_t* block)
{
    std::memset(block, 0, 256);
    block[4] = 64; // granularity, KB
    return 1;
}
int VesaSet(int)
{
    return 1;
}
void Position(int window, int position)
{
    if (window == 0)
        DisplayPosition = position;
}
void Write(const uint8_t* source, int count)
{
    int64_t offset = static_cast<int64_t>(DisplayPosition) * 65536;
    if (offset < 0 || offset >= static_cast<int64_t>(sizeof Display) || count <= 0)
        return;
    int64_t room = static_cast<int64_t>(sizeof Display) - offset;
    std::memcpy(Display + offset, source, static_cast<size_t>(count < room ? count : room));
}
void Show()
{
    FramesShown += 1;
}
void PaletteEntry(int, int, int, int) {}
void Refresh() {}
uint64_t Counter()
{
    return Now();
}
uint64_t Frequency()
{
    return 1000000000ull;
}
int Poll()
{
    if (Now() >= RunEnd)
        CloseRequested = 1;
    return 0;
}
void Idle()
{
    timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

const Backend RealClockBackend = {NoMode,    NoMode,  VesaInfo,     VesaSet, Position,
                                  Write,     Show,    PaletteEntry, Refresh, Counter,
                                  Frequency, Poll,    Idle,         nullptr, nullptr,
                                  nullptr,   nullptr, nullptr,      nullptr};

} // namespace

CpuRun RunPacedOnRealClock(double seconds)
{
    CpuRun result = {};
    int channel[2];
    if (pipe(channel) != 0)
        return result;
    std::fflush(stdout);
    const uint64_t start = Now();
    pid_t child = fork();
    if (child < 0)
        return result;
    if (child == 0) {
        // The engine's start-up lines and banner are not the bench's output.
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(2);
        close(channel[0]);
        RunEnd = Now() + static_cast<uint64_t>(seconds * 1e9);
        ActiveBackend = &RealClockBackend;
        char name[] = "vorn";
        char* argv[] = {name, nullptr};
        int status = RunVorn(1, argv);
        if (write(channel[1], &FramesShown, sizeof FramesShown) != sizeof FramesShown)
            status = 2;
        _exit(status);
    }
    close(channel[1]);
    int status = 0;
    rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child)
        return result;
    result.wallSeconds = static_cast<double>(Now() - start) / 1e9;
    if (read(channel[0], &result.frames, sizeof result.frames) != sizeof result.frames)
        result.frames = 0;
    close(channel[0]);
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}
