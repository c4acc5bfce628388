// Ending the run from outside: SIGINT, SIGTERM and SIGHUP ask the run to end as Esc or the
// window's close does. The handler only records the signal; the waits, the frame loop, the
// start-up steps and the portal traversal test the record.
#pragma once

#include <csignal>

// The signal that asked the run to end, or 0. Written only by the handler.
extern volatile std::sig_atomic_t StopSignal;

// Installs the handlers and clears the record (the program does this once, before anything
// else). A blocking open or read that the signal interrupts returns at once instead of being
// restarted, so a map named as a FIFO with no writer cannot hold the run; one that begins
// after the signal is interrupted a second later by an alarm the handler sets (SIGALRM is
// handled too, and does nothing but interrupt). After the first signal the handlers give
// way to the defaults: a second signal ends the process at once.
void InstallStopSignals();

// 1 once a stop signal arrived.
int StopRequested();

// Tests only: the default handlers back, the alarm cancelled and the record cleared.
void RemoveStopSignals();
