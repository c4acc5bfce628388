// getopt_long over a table of our own; the table is converted once per call into
// getopt's records, at most 32 options.
#include "platform/arguments.h"

#include <getopt.h>

namespace
{

constexpr int MaxOptions = 32;

} // namespace

void BeginArguments()
{
    // 0 makes glibc's getopt reinitialise its scan.
    optind = 0;
}

int NextArgument(int argc, char** argv, const LongOption* options, const char* shortCodes,
                 const char** value)
{
    option table[MaxOptions + 1];
    int n = 0;
    for (; options[n].name && n < MaxOptions; n++)
        table[n] = option{options[n].name, options[n].takesValue ? required_argument : no_argument,
                          nullptr, options[n].code};
    table[n] = option{nullptr, 0, nullptr, 0};
    int c = getopt_long(argc, argv, shortCodes, table, nullptr);
    *value = optarg;
    if (c == -1)
        return ArgumentsDone;
    return c;
}

int FirstOperand()
{
    return optind;
}
