// Running one of the built tools from a test and taking what it printed.
#pragma once

#include <string>

struct ToolRun {
    int status;         // exit code, -1 when the tool did not run
    std::string output; // stdout and stderr together
};

// Runs "tool arguments" through the shell in the current directory.
ToolRun RunTool(const std::string& tool, const std::string& arguments);
