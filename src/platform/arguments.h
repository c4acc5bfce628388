// The program's arguments through the C library's getopt_long, so the shell can read
// options without naming the operating system's headers.
#pragma once

struct LongOption {
    const char* name; // without the leading "--"
    int takesValue;   // 1: "--name VALUE" or "--name=VALUE"
    int code;         // what NextArgument returns for it
};

constexpr int ArgumentsDone = -1;    // no option left; FirstOperand gives the rest
constexpr int ArgumentUnknown = '?'; // an unknown option or a missing value, already named
                                     // on standard error

// Starts reading argv afresh (a second run in one process parses from the beginning).
void BeginArguments();
// The next option's code, with *value its value (or null); ArgumentsDone at the end.
// `options` ends with an entry whose name is null; shortCodes lists the one-letter
// options ("h"), each returning its letter.
int NextArgument(int argc, char** argv, const LongOption* options, const char* shortCodes,
                 const char** value);
// The index of the first argument that is no option, once NextArgument returned
// ArgumentsDone (options and operands may come in any order: operands are moved last).
int FirstOperand();
