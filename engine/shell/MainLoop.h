// One frame: MainLoop_Tick waits until the frame is due (the timing wait, which spends the time on main-thread jobs
// and on deleting recycled objects before it sleeps), then, holding the frame lock "g_pBufferMutex", runs the audio
// tick, begins the frame, steps and draws (Run_StepAndDraw), presents, carries out a pending room change, restart or
// game end (Run_HandleRoomChange) and measures the frame for delta_time. The profiler's frame (debug/Profiler.h)
// opens before all of it and closes after it on every path; the step runs as its section DoAStep.
//
// The timing wait: with fixed stepping (every timing method but 2) the frame waits out what is left of its period;
// with method 1 or 3, while vertical-blank timing works, the swap interval paces the frame instead whenever the
// refresh rate is a whole multiple below 5 of the game speed (the ratio taken to the nearest whole number, a half
// going down); method 2 never waits. Times are microseconds of the runner's clock (core/Timing.h).
// Main thread only.
#pragma once

#include <cstdint>

// "Game_Prepare()" of PrepareGame: the draw colour from the options, the frame timer at the header's game speed, the
// run state's score, lives, frames run, transition kind and cursor sprite reset, the window's cursor and the texture
// filtering.
void Game_Prepare();
// One frame.
void MainLoop_Tick();

// The frame loop's clock, readable by the built-in variables and the collector.
struct FrameLoopState {
    int64_t previousTickTime = 0;
    int64_t wakeTime = 0;      // when the last frame's work began (its timing wait ended)
    int64_t frameEndTime = 0;  // when the last frame ended
    int64_t deltaTime = 0;     // delta_time: the length of the last frame
    int32_t fps = 0;           // fps: frames counted in the last whole second of the clock
    int32_t framesThisSecond = 0;
    int64_t secondMark = 0;
    int64_t frameCounter = 0;  // ticks that got past the timing wait
    int64_t frameToPresent = 0; // the present's completion time less the wake time
    int64_t frameWork = 0;     // the last frame's own work, from its wake time to its end
};
const FrameLoopState& MainLoop_State();
// Entering the main loop (Run_Start): the loop's state and the frame pacing's timing as at the process's start, the
// wake time and the fps second mark now.
void MainLoop_Enter();
// The frame-end time is now (Run_Start, last before the first frame).
void MainLoop_MarkFrameEnd();
// fps_real: one million over the last frame's own work.
float MainLoop_WorkRate();

// The pacing the timing wait chooses for a frame: a swap interval (-1: the tick leaves it as it is) and the
// microseconds to wait.
struct FramePacingChoice {
    int32_t swapInterval;
    int64_t wait;
};
struct FramePacingInput {
    int32_t timingMethod;
    bool sleepFallback; // vertical-blank timing failed: sleep-based timing
    bool vsync;
    float refreshRate;
    bool fixedStep;
    int32_t rate;       // the whole frame rate the tick works with
    int64_t busy;       // microseconds since the frame's work began
};
FramePacingChoice MainLoop_ChoosePacing(const FramePacingInput& input);
