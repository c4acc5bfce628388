// The single point where waits hand control to the back end: its key events, then the
// timer periods that came due, and a short sleep when there was neither.
#include "platform/events.h"

#include "platform/backend.h"
#include "platform/timer.h"

int CloseRequested = 0;

void PumpEvents()
{
    int delivered = ActiveBackend->pollEvents();
    int fired = ServiceTimer();
    // Sleeping only when nothing happened keeps a busy wait off the core without
    // delaying a key or tick that is already due.
    if (delivered == 0 && fired == 0)
        ActiveBackend->idle();
}
