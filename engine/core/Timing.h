// The runner's time: microseconds since timing started, on the one monotonic clock.
#pragma once

#include <cstdint>

// Takes the timing start; called once per game start, before anything reads the time.
void Timing_Init();
// Microseconds since the timing start.
int64_t Timing_GetTimeMicros();
// The raw clock reading taken when timing started (randomize adds it to the time for its seed).
int64_t Timing_GetStartValue();
// Sleeps the calling thread. With busy set the last stretch is spun for precision.
void Graphics_Sleep(int64_t micros, bool busy);
