// The command line every tool keeps: -h or --help prints the usage on standard output and
// exits 0; a usage error prints it on standard error and exits 2. Options are read with
// getopt_long, which names an unknown option or a missing value on standard error itself.
#pragma once

#include <getopt.h>

constexpr int ExitUsageError = 2; // the command line could not be acted on

// Prints the usage (whole lines) on standard output; returns 0, the exit status of --help.
int PrintHelp(const char* usage);

// Prints the usage on standard error; returns ExitUsageError.
int UsageError(const char* usage);

// Reads the whole of text as a decimal integer in min..max (strtol, ERANGE checked).
// 1 and *value on success; 0, *value untouched, on anything else.
int ParseWholeNumber(const char* text, long min, long max, long* value);

// Reads the whole of text as a finite real number in min..max (strtod, ERANGE checked).
int ParseRealNumber(const char* text, double min, double max, double* value);
