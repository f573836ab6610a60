/*
 * Keeps a replaceable clock and a replaceable sleep, each behind an atomic function pointer that
 * any thread may read while another sets it.
 */
#include "platform/os/Clock.h"

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <time.h>

namespace {

int64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::atomic<OSClockSource> g_source{MonotonicMicros};
std::atomic<OSSleepHook> g_sleepHook{nullptr};

} // namespace

int64_t OS_ClockMicros()
{
    return g_source.load(std::memory_order_relaxed)();
}

int64_t OS_ClockNanos()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void OS_SetClockSource(OSClockSource source)
{
    // Null is turned into the real clock here, so OS_ClockMicros can call the pointer without a
    // check.
    g_source.store(source ? source : MonotonicMicros, std::memory_order_relaxed);
}

void OS_SetSleepHook(OSSleepHook hook)
{
    g_sleepHook.store(hook, std::memory_order_relaxed);
}

void OS_SleepMicros(int64_t micros)
{
    // The hook sees every request, zero and negative ones included.
    if (OSSleepHook hook = g_sleepHook.load(std::memory_order_relaxed)) {
        hook(micros);
        return;
    }
    if (micros <= 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(micros / 1000000), long(micros % 1000000) * 1000};
    // nanosleep stores the time left in ts, so after a signal it sleeps the rest, not the whole
    // again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
