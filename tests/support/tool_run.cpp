// Tool runs for the tests of the content tools: standard output through a pipe, so tests
// running side by side never share a file; standard error, when kept apart, through a
// temporary file of its own.
#include "support/tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// Runs the shell command and returns its exit code (-1 when it did not run), with what it
// wrote to standard output in *output.
int RunPiped(const std::string& command, std::string* output)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output->append(chunk, n);
    const int raw = pclose(pipe);
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

ToolRun RunTool(const std::string& tool, const std::string& arguments)
{
    ToolRun run{-1, ""};
    run.status = RunPiped(tool + " " + arguments + " 2>&1", &run.output);
    return run;
}

ToolStreams RunToolStreams(const std::string& tool, const std::string& arguments)
{
    ToolStreams run{-1, "", ""};
    char errPath[] = "/tmp/vorn-tool-stderr-XXXXXX";
    const int fd = mkstemp(errPath);
    if (fd < 0)
        return run;
    close(fd);
    run.status = RunPiped(tool + " " + arguments + " 2>'" + errPath + "'", &run.out);
    if (std::FILE* f = std::fopen(errPath, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            run.err.append(chunk, n);
        std::fclose(f);
    }
    std::remove(errPath);
    return run;
}
