// The runner's time: microseconds since timing started, on the one monotonic clock; the timer period and the
// sleep margin of the frame pacing.
#pragma once

#include <cstdint>

// Takes the timing start; called once per game start, before anything reads the time.
void Timing_Init();
// Microseconds since the timing start.
int64_t Timing_GetTimeMicros();
// The raw clock reading taken when timing started (randomize adds it to the time for its seed).
int64_t Timing_GetStartValue();
// Sleeps the calling thread: nothing for 0 or less, at most 3 s. Busy: whole milliseconds are slept but for the sleep
// margin, and the rest is spun on the clock until the end (or until the clock reads below the start).
void Timing_Sleep(int64_t micros, bool busy);
// The renderer's name of the same sleep.
void Graphics_Sleep(int64_t micros, bool busy);

// --- the timer period and the sleep margin (main thread)
// The frame pacing's sleep margin in milliseconds: the run options' ("-sleepmargin", 10 by default), handed over at
// start-up; a timer period in force lowers it to the period.
void Timing_SetSleepMargin(int32_t milliseconds);
int32_t Timing_GetSleepMargin();
// Sets the timer period in milliseconds (clamped to 1 .. 1000000; 0 or less only ends the one in force) and
// logs it on the diagnostics console; while a period is in force the sleep margin is at most the period, and
// ending it gives the margin back.
void Timer_SetResolution(int32_t milliseconds);
// The period in force, -1 when none.
int32_t Timer_GetResolution();
