// The one monotonic clock of the process, in microseconds, and sleeping.
#pragma once

#include <cstdint>

// Microseconds of the monotonic clock (CLOCK_MONOTONIC); the origin is arbitrary.
int64_t OS_ClockMicros();

// Nanoseconds of the same monotonic clock, never replaced: for code that keeps its own seam (the audio library).
int64_t OS_ClockNanos();

// Tests replace the clock with their own; null restores the monotonic clock.
using OSClockSource = int64_t (*)();
void OS_SetClockSource(OSClockSource source);

// Sleeps the calling thread; 0 or less yields.
void OS_SleepMicros(int64_t micros);

// Tests that replace the clock replace sleeping with it (their sleep moves their clock); null restores the
// system's sleep.
using OSSleepHook = void (*)(int64_t micros);
void OS_SetSleepHook(OSSleepHook hook);

// Resolution of the sleep timer reported to the frame pacing, in microseconds.
constexpr int64_t kOSTimerResolutionMicros = 1000;
