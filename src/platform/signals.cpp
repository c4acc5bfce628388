// The stop signals through sigaction: a handler that records the signal and hands each of
// them back to its default, installed without SA_RESTART, and a one-second alarm after it.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

volatile std::sig_atomic_t StopSignal = 0;

namespace
{

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Handle(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an open of a FIFO with no writer, or a read of a stalled pipe, must
    // come back with EINTR so the start-up can end instead of waiting on.
    action.sa_flags = 0;
    sigaction(number, &action, nullptr);
}

// Interrupts whatever call is blocked, and does nothing else.
void OnLateAlarm(int) {}

void OnStopSignal(int number)
{
    StopSignal = number;
    // A run that does not end on the first signal (stuck where nothing tests the record)
    // ends on the second, as a program without handlers would. sigaction is safe here.
    for (int s : StopSignals)
        Handle(s, SIG_DFL);
    // The signal may come just after the start-up tested the record and just before it
    // opens a FIFO with no writer: that open would wait for ever. The alarm interrupts it a
    // second later (EINTR, the record set). alarm is safe here too.
    alarm(1);
}

} // namespace

void InstallStopSignals()
{
    StopSignal = 0;
    for (int s : StopSignals)
        Handle(s, OnStopSignal);
    Handle(SIGALRM, OnLateAlarm);
}

int StopRequested()
{
    return StopSignal != 0 ? 1 : 0;
}

void RemoveStopSignals()
{
    alarm(0);
    for (int s : StopSignals)
        Handle(s, SIG_DFL);
    Handle(SIGALRM, SIG_DFL);
    StopSignal = 0;
}
