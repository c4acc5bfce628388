// Entry point of the desktop program: the SDL back end, then the driver.
#include <cstdio>

#include "platform/sdl/sdl_backend.h"
#include "shell/driver.h"

int main(int argc, char** argv)
{
    if (!UseSdlBackend()) {
        std::fprintf(stderr, "vorn: cannot open a window (SDL video did not start)\n");
        return 1;
    }
    int status = RunVorn(argc, argv);
    CloseSdlBackend();
    return status;
}
