// Entry point of the desktop program: the SDL window, or with --headless the in-memory back
// end, around one run of the program.
#include "platform/headless/headless.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/signals.h"
#include "shell/program.h"

namespace
{

void UseHeadlessFor(int frames)
{
    UseHeadlessBackend();
    Headless.closeAtFrame = frames;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all, so a signal at any point of the start-up ends the run with its banner.
    InstallStopSignals();
    const ProgramSetup setup = {UseSdlBackend, CloseSdlBackend, SdlDisplayMissing, UseHeadlessFor,
                                1};
    return RunProgram(argc, argv, &setup);
}
