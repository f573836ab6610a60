#include "core/Timing.h"

#include "platform/os/Clock.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_timingStart{0};
}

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

void Graphics_Sleep(int64_t micros, bool busy)
{
    if (!busy) {
        OS_SleepMicros(micros);
        return;
    }
    int64_t end = OS_ClockMicros() + micros;
    int64_t coarse = micros - kOSTimerResolutionMicros;
    if (coarse > 0)
        OS_SleepMicros(coarse);
    while (OS_ClockMicros() < end) {
    }
}
