/*
 * Measures time from a stored start reading and puts threads to sleep, precisely when asked.
 * Timing_Init stores the clock reading that Timing_GetTimeMicros subtracts, so it has to run
 * first. A busy Timing_Sleep takes its sleep margin from g_timer, the same state in which
 * Timer_SetResolution lowers the margin and EndTimerPeriod restores it.
 */
#include "core/Timing.h"

#include "core/Console.h"
#include "platform/os/Clock.h"

#include <atomic>

namespace {

constexpr int32_t kMinimumTimerPeriod = int32_t(kOSTimerResolutionMicros / 1000);
constexpr int32_t kMaximumTimerPeriod = 1000000;
constexpr int32_t kDefaultSleepMargin = 10;
constexpr int64_t kLongestSleep = 3000000;

// Relaxed order is enough, since the value stands alone and no other data is published through it.
std::atomic<int64_t> g_timingStart{0};

struct TimerPeriod {
    bool inForce;
    int32_t period;
    int32_t savedSleepMargin;
};

struct TimerState {
    TimerPeriod period{};
    int32_t sleepMargin = kDefaultSleepMargin;
};

TimerState g_timer;

void EndTimerPeriod()
{
    if (!g_timer.period.inForce)
        return;
    g_DiagnosticsConsole.Output("Unsetting previous scheduler resolution of %d\n", g_timer.period.period);
    g_timer.sleepMargin = g_timer.period.savedSleepMargin;
    g_timer.period.inForce = false;
}

} // namespace

void Timing_Init()
{
    g_timingStart.store(OS_ClockMicros(), std::memory_order_relaxed);
}

int64_t Timing_GetTimeMicros()
{
    return OS_ClockMicros() - g_timingStart.load(std::memory_order_relaxed);
}

int64_t Timing_GetStartValue()
{
    return g_timingStart.load(std::memory_order_relaxed);
}

void Timing_Sleep(int64_t micros, bool busy)
{
    if (micros <= 0)
        return;
    if (micros > kLongestSleep)
        micros = kLongestSleep;
    if (!busy) {
        OS_SleepMicros(micros);
        return;
    }
    const int64_t start = Timing_GetTimeMicros();
    const int64_t end = start + micros;
    // With a margin of 10, 16667 us gives (16667 - 10000) / 1000 = 6, so 6 ms are slept and about
    // 10.7 ms spun; 5000 us gives -5 and is spun entirely. The cast keeps the product from
    // overflowing 32 bits.
    const int64_t wholeMillis = (micros - int64_t(g_timer.sleepMargin) * 1000) / 1000;
    if (wholeMillis > 0)
        OS_SleepMicros(wholeMillis * 1000);
    // A clock that went back ends the spin rather than stretching it.
    for (int64_t now = Timing_GetTimeMicros(); now < end && now >= start; now = Timing_GetTimeMicros()) {
    }
}

void Graphics_Sleep(int64_t micros, bool busy)
{
    Timing_Sleep(micros, busy);
}

void Timing_SetSleepMargin(int32_t milliseconds)
{
    // While a period is in force this lasts only until the period ends, when the saved margin
    // replaces it.
    g_timer.sleepMargin = milliseconds;
}

int32_t Timing_GetSleepMargin()
{
    return g_timer.sleepMargin;
}

void Timer_SetResolution(int32_t milliseconds)
{
    // Must come before the margin is saved below. With margin 10, period 5 lowers it to 5; a later
    // period 8 first restores 10, saves 10 and then lowers it to 8.
    EndTimerPeriod();
    if (milliseconds <= 0)
        return;
    int32_t period = milliseconds < kMinimumTimerPeriod ? kMinimumTimerPeriod : milliseconds;
    if (period > kMaximumTimerPeriod)
        period = kMaximumTimerPeriod;
    g_timer.period = TimerPeriod{true, period, g_timer.sleepMargin};
    g_DiagnosticsConsole.Output("Setting scheduler resolution to %d\n", period);
    // Compared unsigned, so a negative margin counts as huge and also becomes the period.
    if (uint32_t(g_timer.sleepMargin) > uint32_t(period))
        g_timer.sleepMargin = period;
}

int32_t Timer_GetResolution()
{
    return g_timer.period.inForce ? g_timer.period.period : -1;
}
