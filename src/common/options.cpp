// The run-time settings; every run starts from the same values, since there is no
// configuration.
#include "common/options.h"

int AutomapOn = 0;
int AutomapZoom = 5;
int RetraceWait = 0;
int SubDiv = 1;
int Filtering = 0;
int QuitRequested = 0;
int MouseLook = 0;
int MouseSensitivity = DefaultMouseSensitivity;
int MouseInvert = 0;

void ResetDisplayOptions()
{
    AutomapOn = 0;
    AutomapZoom = 5;
    RetraceWait = 0;
    SubDiv = 1;
    Filtering = 0;
    QuitRequested = 0;
    MouseLook = 0;
    MouseSensitivity = DefaultMouseSensitivity;
    MouseInvert = 0;
}
