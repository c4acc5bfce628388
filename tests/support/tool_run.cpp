// Tool runs for the tests of the content tools.
#include "support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

ToolRun RunTool(const std::string& tool, const std::string& arguments)
{
    int raw = std::system((tool + " " + arguments + " > tool-output.txt 2>&1").c_str());
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ""};
    std::ifstream in("tool-output.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}
