// The single point where waits hand control to the back end: its key events, then the
// timer periods that came due, and a short sleep when there was neither.
#include "platform/events.h"

#include "common/options.h"
#include "platform/backend.h"
#include "platform/bindings.h"
#include "platform/signals.h"
#include "platform/timer.h"

int CloseRequested = 0;

int PollEvents()
{
    ReleaseSeenTaps();
    int delivered = ActiveBackend->pollEvents();
    // The signal's own record outlives the run's reset of these two, so a signal that came
    // before the run started still ends it at its first wait.
    if (StopRequested()) {
        QuitRequested = 1;
        CloseRequested = 1;
    }
    return delivered;
}

void PumpEvents()
{
    int delivered = PollEvents();
    int fired = ServiceTimer();
    // Sleeping only when nothing happened keeps a busy wait off the core without
    // delaying a key or tick that is already due.
    if (delivered == 0 && fired == 0)
        ActiveBackend->idle();
}
