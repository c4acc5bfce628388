// The driver's run-time state that the other areas read; every run starts from the same
// values, since there is no configuration.
#include "shell/options.h"

#include <cstring>

int AutomapOn = 0;
int AutomapZoom = 5;
int RetraceWait = 0;
int SubDiv = 1;
int Filtering = 0;
int QuitRequested = 0;
char FpsText[8] = "";
uint8_t Palette[768];

void ResetDisplayOptions()
{
    AutomapOn = 0;
    AutomapZoom = 5;
    RetraceWait = 0;
    SubDiv = 1;
    Filtering = 0;
    QuitRequested = 0;
    FpsText[0] = '\0';
    std::memset(Palette, 0, sizeof Palette);
}
