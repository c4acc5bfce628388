// Running one of the built tools (or any command line) from a test and taking what it printed.
#pragma once

#include <string>

struct ToolRun {
    int status;         // exit code, -1 when the tool did not run or did not exit
    std::string output; // stdout and stderr together
};

// Runs "tool arguments" through the shell in the current directory, reading its output
// through a pipe, so nothing is written beside the test.
ToolRun RunTool(const std::string& tool, const std::string& arguments);

// A run whose two output streams are kept apart, for what goes where.
struct ToolStreams {
    int status; // exit code, -1 when the tool did not run
    std::string out;
    std::string err;
};

// Runs "tool arguments" through the shell in the current directory; standard error passes
// through a temporary file of its own.
ToolStreams RunToolStreams(const std::string& tool, const std::string& arguments);
