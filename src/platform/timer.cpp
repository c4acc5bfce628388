// The timer handler's rules on an emulated vector 8, driven from the back end's monotonic
// counter: every whole period of the interval timer that has passed since a fixed origin
// runs the handler once, so the tick rates never drift however the waits are spaced.
#include "platform/timer.h"

#include "platform/backend.h"

volatile uint32_t TickCounter = 0;
uint32_t chainCount = 0;
uint32_t BiosTickCount = 0;
uint32_t TimerDivisor = 65536;

namespace
{

using TimerHandler = void (*)();

constexpr uint64_t TimerInputHz = 1193182; // the 8253/8254 input clock
// After a long stall (the machine slept, a debugger stopped us) only this many periods
// are run at once and the rest are dropped, so the catch-up cannot run away.
constexpr uint64_t MaxPeriodsAtOnce = 1000;

void BiosTimerHandler()
{
    BiosTickCount += 1;
}

TimerHandler Vector8 = BiosTimerHandler;     // the handler each period runs
TimerHandler PreviousTimerHandler = nullptr; // vector 8 before ours; null when not installed

// Where time is measured from, in back-end counter units, and the end of the last period
// that ran, in timer input clocks since that origin.
struct TimerClock {
    const Backend* backend; // the back end the origin belongs to; null before the first use
    uint64_t originCount;   // counter value at the origin
    uint64_t lastPeriodEnd; // timer input clocks from the origin to the end of the last period run
};
TimerClock Clock;

// Timer input clocks since the origin, from one absolute counter difference. Whole seconds
// and the remainder are scaled apart, so delta x 1193182 never overflows 64 bits.
uint64_t ClocksSinceOrigin()
{
    uint64_t frequency = ActiveBackend->counterFrequency();
    if (frequency == 0)
        return 0;
    uint64_t delta = ActiveBackend->counter() - Clock.originCount;
    uint64_t seconds = delta / frequency;
    uint64_t remainder = delta % frequency;
    return seconds * TimerInputHz + remainder * TimerInputHz / frequency;
}

// Channel 0 of the interval timer, reached through ports 43h and 40h. Only the access mode
// the engine uses (36h: low byte, then high byte) is modelled.
struct PitChannel {
    int expectHigh;   // 1 after the low byte of a new divisor
    uint32_t lowByte; // low byte received
};
PitChannel Pit;

void PitOut(int port, int value)
{
    if (port == 0x43) {
        Pit.expectHigh = 0;
        return;
    }
    if (port != 0x40)
        return;
    if (!Pit.expectHigh) {
        Pit.lowByte = static_cast<uint32_t>(value & 0xFF);
        Pit.expectHigh = 1;
        return;
    }
    Pit.expectHigh = 0;
    uint32_t divisor = Pit.lowByte | (static_cast<uint32_t>(value & 0xFF) << 8);
    TimerDivisor = divisor == 0 ? 65536 : divisor; // a count of 0 means 65536
    // A new count starts a fresh period now, as reloading the counter does.
    if (ActiveBackend && Clock.backend == ActiveBackend)
        Clock.lastPeriodEnd = ClocksSinceOrigin();
}

void ProgramTimer(uint32_t divisor)
{
    PitOut(0x43, 0x36);
    PitOut(0x40, static_cast<int>(divisor & 0xFF));
    PitOut(0x40, static_cast<int>((divisor >> 8) & 0xFF));
}

} // namespace

void RestartTimerClock()
{
    Clock.backend = ActiveBackend;
    Clock.originCount = ActiveBackend ? ActiveBackend->counter() : 0;
    Clock.lastPeriodEnd = 0;
}

int ServiceTimer()
{
    if (!ActiveBackend)
        return 0;
    if (Clock.backend != ActiveBackend)
        RestartTimerClock();
    uint64_t now = ClocksSinceOrigin();
    if (now < Clock.lastPeriodEnd || TimerDivisor == 0)
        return 0;
    uint64_t due = (now - Clock.lastPeriodEnd) / TimerDivisor;
    if (due > MaxPeriodsAtOnce) {
        Clock.lastPeriodEnd += (due - MaxPeriodsAtOnce) * TimerDivisor;
        due = MaxPeriodsAtOnce;
    }
    for (uint64_t i = 0; i < due; i++) {
        Clock.lastPeriodEnd += TimerDivisor;
        Vector8();
    }
    return static_cast<int>(due);
}

void TimerInterrupt()
{
    // Written as plain stores: the count is read afresh by the busy waits.
    TickCounter = TickCounter + 1;
    chainCount += 1;
    if (chainCount == 4) {
        chainCount = 0;
        // Every fourth tick keeps the BIOS's own handler, and so its 18.2 Hz count, going.
        if (PreviousTimerHandler)
            PreviousTimerHandler();
    }
    // No interrupt controller stands behind the emulated vector: there is no EOI to send.
}

void InstallTimer()
{
    if (PreviousTimerHandler)
        return;
    PreviousTimerHandler = Vector8;
    Vector8 = TimerInterrupt;
    ProgramTimer(16384); // 1193182 / 16384 = 72.8 Hz, four times the BIOS rate
}

void RestoreTimer()
{
    if (!PreviousTimerHandler)
        return;
    Vector8 = PreviousTimerHandler;
    PreviousTimerHandler = nullptr;
    ProgramTimer(65535); // bytes FFh FFh, the slowest count short of the power-up 65536
}

int32_t ReadBiosTicks()
{
    return static_cast<int32_t>(BiosTickCount);
}
