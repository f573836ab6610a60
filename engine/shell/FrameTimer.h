// The frame clock: one FrameTimer for the process, which the frame tick advances once per frame. With fixed step on
// (every timing method but 2) and a target rate above 0 its time advances by exactly one whole period per tick, so the
// game's idea of time never drifts with the machine's load; otherwise it follows the clock. Times are microseconds of
// the runner's clock (core/Timing.h).
//
// Also the built-ins of the frame's time: sleep, scheduler_resolution_set and scheduler_resolution_get (rows of the
// game group), game_get_speed and game_set_speed (the misc group). Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

class FrameTimer {
public:
    // The new timestamp: the last one plus 1000000 / rate (truncated) with fixed step on and a rate above 0, else
    // the clock; the frame time is the difference.
    void Tick();
    // Stores the target rate and restarts the clock (Reset).
    void SetFPS(double rate);
    // The last timestamp is the clock (0 while the rate is 0 or less); the frame time 0.
    void Reset();
    // The target rate while it is above 0 and fixed step is on; else the rate the frame time gives (30 while the frame
    // time is below 1).
    double GetFPS() const;

    int64_t lastTimestamp = 0;
    bool fixedStep = true;
    double targetRate = 0; // the game speed; Game_Prepare sets it from the header
    int64_t frameTime = 0;
};

extern FrameTimer g_FrameTimer;

// The game-group rows sleep, scheduler_resolution_set and scheduler_resolution_get.
const BuiltinFunction* FrameTimer_GameRows(size_t* count);
// game_set_speed and game_get_speed (the misc group).
void FrameTimer_RegisterBuiltins();
