// Presentation and frame pacing: how each finished frame is presented and how long the main loop waits between
// frames, by timing method: 0 sleep-based timing in the frame tick and a plain present; 1 the frame wait done just
// before presenting; 2 no frame limiting, presenting after a wait for the vertical blank; 3 whole vertical blanks
// waited, then a sleep to a deadline kept in phase with the measured vertical blank.
//
// The graphics layer can neither wait for a vertical blank nor give frame statistics: the waits fail, and methods
// 1 and 3 fall back to sleep-based timing with the messages their Parts give (the recording fake scripts the
// other outcomes). Deadlines carry their lateness into the next frame (bounded by one refresh or frame period), and
// the fractional part of the period is accumulated, so that the average frame time is exact.
// Times are microseconds of the runner's clock (Timing_GetTimeMicros, core/Timing.h). Main thread only.
#pragma once

#include <cstdint>

struct FramePacing {
    // Settings
    int32_t timingMethod = 1;
    bool frameLimited = true;  // set by the frame tick: off only for method 2
    int32_t targetFrameRate = 60;
    float composeRate = 60.0f;
    float refreshRate = 60.0f;
    bool allowSoftVSync = true;
    bool tearing = true;       // debug_event "WinAllowTearingOn" / "Off"
    bool presentRestart = true;
    bool presentDoNotWait = true;
    bool vblankTimingFailed = false;
    bool timingWaitEnabled = true; // off while live-wallpaper frames run from the frame timer
    // Timing state
    int64_t lastFrameTime = -1;
    int64_t previousFrameTime = -1;
    int64_t drift = 0;
    double fraction = 0.0;
    int64_t lastVBlank = -1;
    int64_t lastSyncCount = -1;
    int32_t lastPresentCount = -1;
    int64_t measuredInterval = 0;
    int64_t vblankRing[60] = {};
    int32_t ringWrite = 0, ringRead = 0, slowCount = 0;
    int64_t presentWait = 0;
    int32_t presentCount = 0;
    int32_t waitCount = 0;
    int32_t overrideCount = 4094;
    bool haveMonitor = false;
    char lastMonitor[64] = {};
};

extern FramePacing g_FramePacing;
extern bool g_Sync;
extern int32_t g_SyncInterval;

// Presents the back buffer (Flip only).
void GR_D3D_Present();
// The frame wait of methods 0 and 1; true when the frame should present with sync.
bool Timing_WaitFrame();
// The frame wait of method 3; the time left before the deadline goes to the main thread's jobs first.
bool Timing_WaitFrameVBlank();
// Waits count vertical blanks, watching how long each takes.
void Timing_WaitVBlanks(int32_t count);
// The measured refresh interval in microseconds, or -1.
int64_t Timing_ReadFrameStatistics();
// The steps of Flip after the present: refresh and compose rates, and a display reset when the window moved to
// another output.
void Timing_AfterPresent();
// The swap-chain creation forgets the frame statistics.
void Timing_ResetFrameStatistics();
// Back to the state at process start.
void FramePacing_Reset();
// The timing state back to the one at process start, the settings kept: a new game's first frame waits one period
// from its own start, not from the last frame of an earlier game in the process.
void FramePacing_ResetTiming();
