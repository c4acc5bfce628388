// Usage output, exit statuses and number arguments shared by the tools' option parsing.
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The print helpers hand back an exit status, and the parsers store a result only after every
// check passes.
int PrintHelp(const char* usage)
{
    std::fputs(usage, stdout);
    return 0;
}

int UsageError(const char* usage)
{
    std::fputs(usage, stderr);
    return ExitUsageError;
}

int ParseWholeNumber(const char* text, long min, long max, long* value)
{
    // Without this test, empty text would leave end at the terminator and pass as 0.
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    // strtol never clears errno, so a stale ERANGE would refuse good input.
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno == ERANGE || *end != '\0' || parsed < min || parsed > max)
        return 0;
    *value = parsed;
    return 1;
}

int ParseRealNumber(const char* text, double min, double max, double* value)
{
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(text, &end);
    // "nan" parses and compares false with both bounds, so only isfinite refuses it.
    if (errno == ERANGE || *end != '\0' || !std::isfinite(parsed) || parsed < min || parsed > max)
        return 0;
    *value = parsed;
    return 1;
}
