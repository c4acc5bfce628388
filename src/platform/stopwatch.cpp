// The monotonic clock of the operating system, never set back by a change of the date.
#include "platform/stopwatch.h"

#include <time.h>

uint64_t StopwatchNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}
