// The timer handler's chaining and both tick rates from the virtual counter, and the
// pump that idles only when neither a key nor a tick was due.
#include <gtest/gtest.h>

#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace
{

constexpr uint64_t OneSecond = 1193182; // headless counter units

class TimerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        UseHeadlessBackend();
        RestoreTimer();
        chainCount = 0;
    }
    void TearDown() override { RestoreTimer(); }

    // Pumps until the virtual counter has moved by `units`.
    static void PumpFor(uint64_t units)
    {
        uint64_t end = Headless.clock + units;
        while (Headless.clock < end)
            PumpEvents();
    }
};

TEST_F(TimerTest, EveryFourthInterruptRunsThePreviousHandler)
{
    InstallTimer();
    const struct {
        int interrupts;
        uint32_t previousRuns;
        uint32_t chain;
    } cases[] = {{3, 0, 3}, {1, 1, 0}, {4, 1, 0}, {2, 0, 2}, {2, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interrupts);
        uint32_t ticks = TickCounter, bios = BiosTickCount;
        for (int i = 0; i < c.interrupts; i++)
            TimerInterrupt();
        EXPECT_EQ(TickCounter - ticks, static_cast<uint32_t>(c.interrupts));
        EXPECT_EQ(BiosTickCount - bios, c.previousRuns);
        EXPECT_EQ(chainCount, c.chain);
    }
}

TEST_F(TimerTest, EightInterruptsAfterInstallRunTheBiosTwice)
{
    InstallTimer();
    uint32_t bios = BiosTickCount;
    for (int i = 0; i < 8; i++)
        TimerInterrupt();
    EXPECT_EQ(BiosTickCount - bios, 2u);
    EXPECT_EQ(chainCount, 0u);
}

TEST_F(TimerTest, InstallAndRestoreProgramTheDivisorOnce)
{
    TimerDivisor = 65536;
    RestoreTimer(); // nothing installed: the timer is not touched
    EXPECT_EQ(TimerDivisor, 65536u);
    InstallTimer();
    EXPECT_EQ(TimerDivisor, 16384u);
    InstallTimer(); // must not remember itself as the previous handler
    RestoreTimer();
    EXPECT_EQ(TimerDivisor, 65535u);
    // Vector 8 is the BIOS handler again: time passing moves only the BIOS count.
    uint32_t ticks = TickCounter, bios = BiosTickCount;
    PumpFor(OneSecond);
    EXPECT_EQ(TickCounter, ticks);
    EXPECT_EQ(BiosTickCount - bios, 18u);
}

TEST_F(TimerTest, OneVirtualSecondGives73TicksAnd18BiosTicks)
{
    uint32_t bios = BiosTickCount;
    PumpFor(OneSecond);
    EXPECT_EQ(BiosTickCount - bios, 18u); // 65536 at power-up: 18.2 Hz without us

    InstallTimer();
    uint32_t ticks = TickCounter;
    bios = BiosTickCount;
    PumpFor(OneSecond);
    EXPECT_GE(TickCounter - ticks, 72u);
    EXPECT_LE(TickCounter - ticks, 73u);
    EXPECT_EQ(BiosTickCount - bios, 18u);
}

TEST_F(TimerTest, TicksFollowTheAbsoluteClockWithoutDrift)
{
    // An idle step that is no divisor of the period: summed per-wait rounding would drift.
    Headless.idleStep = 777;
    InstallTimer();
    uint64_t start = Headless.clock;
    uint32_t ticks = TickCounter;
    PumpFor(10 * OneSecond);
    EXPECT_EQ(TickCounter - ticks, (Headless.clock - start) / 16384);
}

TEST_F(TimerTest, ALongStallFiresAtMostAThousandPeriods)
{
    InstallTimer();
    ServiceTimer();
    uint32_t ticks = TickCounter;
    Headless.clock += 3600 * OneSecond; // an hour asleep
    EXPECT_EQ(ServiceTimer(), 1000);
    EXPECT_EQ(TickCounter - ticks, 1000u);
    EXPECT_EQ(ServiceTimer(), 0); // the rest were dropped, not kept for later
    Headless.clock += 16384;
    EXPECT_EQ(ServiceTimer(), 1);
}

TEST_F(TimerTest, PumpIdlesOnlyWhenNothingHappened)
{
    RestoreKeyboard();
    InstallTimer();
    ServiceTimer();
    uint64_t clock = Headless.clock;
    PumpEvents(); // no key, no period due
    EXPECT_EQ(Headless.clock, clock + Headless.idleStep);

    HeadlessScriptKey(0, 0, 0x1E);
    clock = Headless.clock;
    PumpEvents(); // a key went out: no sleep
    EXPECT_EQ(Headless.keysDelivered, 1);
    EXPECT_EQ(Headless.clock, clock);

    Headless.clock += 16384; // a period came due
    clock = Headless.clock;
    uint32_t ticks = TickCounter;
    PumpEvents();
    EXPECT_EQ(TickCounter - ticks, 1u);
    EXPECT_EQ(Headless.clock, clock);
}

} // namespace
