// Tool runs for the tests of the content tools.
#include "support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

std::string ReadWhole(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int ExitStatus(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

ToolRun RunTool(const std::string& tool, const std::string& arguments)
{
    int raw = std::system((tool + " " + arguments + " > tool-output.txt 2>&1").c_str());
    return {ExitStatus(raw), ReadWhole("tool-output.txt")};
}

ToolStreams RunToolStreams(const std::string& tool, const std::string& arguments)
{
    int raw =
        std::system((tool + " " + arguments + " > tool-stdout.txt 2> tool-stderr.txt").c_str());
    return {ExitStatus(raw), ReadWhole("tool-stdout.txt"), ReadWhole("tool-stderr.txt")};
}
