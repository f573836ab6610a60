#include "shell/MainLoop.h"

#include "assets/VectorSpriteCache.h"
#include "audio/Audio_Startup.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameHeader.h"
#include "core/JobManager.h"
#include "core/Nursery.h"
#include "core/Profiler_Scope.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"
#include "data/Buffer_Manager.h"
#include "debug/Debug_Link.h"
#include "debug/Profiler.h"
#include "input/IO_VirtualKeys.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/SharedRunnerBlock.h"
#include "render/StateManagerM.h"
#include "render/SwapChain.h"
#include "script/Variable_RunState.h"
#include "sequences/Sequence_Startup.h"
#include "shell/FrameTimer.h"
#include "shell/Options.h"
#include "shell/RunState.h"
#include "shell/Run_Room.h"
#include "shell/Run_Step.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kLongestWait = 1000000;
constexpr int32_t kRateWithoutFixedStep = 60;
// A refresh rate this many times the game speed or more no longer paces by the swap interval.
constexpr int32_t kLargestSwapRatio = 5;
constexpr int32_t kCursorDefault = 0;

FrameLoopState g_loop;

// The timing wait: until the deadline the pacing sets, main-thread jobs run and recycled objects are deleted, the
// vector shape cache is trimmed, then the rest is slept.
void TimingWait(const FramePacingChoice& pacing, int64_t now)
{
    if (pacing.swapInterval >= 0)
        g_SyncInterval = pacing.swapInterval;
    ProfilerScope section(PROFILE_SECTION, RS_RoomSpeedSync);
    const int64_t deadline = now + pacing.wait;
    if (JobManager* jobs = JobManager_Get())
        jobs->RunMainThreadJobs(std::max<int64_t>(0, deadline - Timing_GetTimeMicros()));
    if (deadline > Timing_GetTimeMicros())
        ZZObjectBase_TrimPools(deadline);
    VectorSpriteCache_Trim();
    Timing_Sleep(deadline - Timing_GetTimeMicros(), true);
}

// fps counts the frames of each whole second of the clock.
void CountFrame(int64_t now)
{
    if (now / kMicrosPerSecond > g_loop.secondMark / kMicrosPerSecond) {
        g_loop.fps = g_loop.framesThisSecond;
        g_loop.secondMark = now;
        g_loop.framesThisSecond = 0;
    }
    ++g_loop.framesThisSecond;
    ++g_loop.frameCounter;
}

// A pending display reset: a new window size counts down, then the device is reset.
void ApplyDisplayReset()
{
    int32_t& countdown = g_DisplayRequests.resetCountdown;
    if (countdown > 1) {
        GR_ApplyWindowSize();
        --countdown;
    } else if (countdown == 1) {
        GR_D3D_Reset();
        countdown = 0;
    }
}

// The body of the frame under the frame lock; true when the main loop must stop.
bool FrameBody()
{
    ApplyDisplayReset();
    {
        ProfilerScope section(PROFILE_SECTION, RS_StartFrame);
        Start_Frame();
    }
    if (g_ProfilerActive)
        Profiler_BeginStep();
    Run_StepAndDraw();
    if (g_ProfilerActive)
        Profiler_EndStep();
    IO_VirtualKeys_Draw();
    {
        ProfilerScope section(PROFILE_SECTION, RS_EndFrame);
        End_Frame(g_RunState.nextRoom.load() < 0 && Run_DrawingEnabled());
    }
    g_loop.frameToPresent = Timing_GetTimeMicros() - g_loop.wakeTime;
    return Run_HandleRoomChange();
}

void MeasureFrame()
{
    int64_t now = Timing_GetTimeMicros();
    int64_t presented = Timing_ReadFrameStatistics();
    g_loop.deltaTime = presented > 0 ? presented : now - g_loop.frameEndTime;
    // The profiler's own time is not the game's.
    if (g_ProfilerActive)
        g_loop.deltaTime -= g_ProfilerPreviousOverhead;
    g_loop.frameWork = now - g_loop.wakeTime;
    g_loop.frameEndTime = now;
}

} // namespace

void Game_Prepare()
{
    GR_Draw_SetColour(Option_Get().drawColour);
    g_FrameTimer.SetFPS(GameHeader_Get().hasGameSpeed ? GameHeader_Get().gameSpeed : 30.0);
    g_VariableRunState.lives = -1;
    g_VariableRunState.score = 0;
    g_VariableRunState.transitionKind = 0;
    g_VariableRunState.cursorSprite = -1;
    Run_ResetFramesRun();
    Window_SetCursor(kCursorDefault);
    GR_Texture_SetInterpolation(g_Display.interpolate);
}

FramePacingChoice MainLoop_ChoosePacing(const FramePacingInput& in)
{
    FramePacingChoice choice{-1, 0};
    if (in.fixedStep) {
        float left = in.rate > 0 ? float(kMicrosPerSecond) / float(in.rate) - float(in.busy) : float(kLongestWait);
        choice.wait = std::min<int64_t>(int64_t(std::max(left, 0.0f)), kLongestWait);
    }
    if (in.timingMethod == 2)
        return FramePacingChoice{-1, 0};
    if ((in.timingMethod == 1 || in.timingMethod == 3) && !in.sleepFallback) {
        choice.swapInterval = in.vsync ? 1 : 0;
        if (in.fixedStep && in.rate > 0) {
            // The nearest whole number, an exact half going down.
            int32_t ratio = int32_t(std::ceil(in.refreshRate / float(in.rate) - 0.5f));
            if (ratio < kLargestSwapRatio) {
                choice.swapInterval = std::max(choice.swapInterval, ratio);
                choice.wait = 0;
            }
        }
    }
    return choice;
}

namespace {

void FrameTick()
{
    int64_t now = Timing_GetTimeMicros();
    int64_t elapsed = now - g_loop.previousTickTime;
    g_loop.previousTickTime = now;
    g_loop.wakeTime = std::min(g_loop.wakeTime, now);
    TimeSource_AdvanceRealTime(elapsed);
    // Timing method 2 runs frames back to back on the clock.
    g_FrameTimer.fixedStep = g_FramePacing.timingMethod != 2;
    g_FrameTimer.Tick();
    bool fixed = g_FrameTimer.fixedStep;
    int32_t rate = fixed ? int32_t(g_FrameTimer.GetFPS()) : kRateWithoutFixedStep;
    g_FramePacing.targetFrameRate = rate;
    g_FramePacing.frameLimited = fixed;
    // The debugger may ask for frames back to back (its status request).
    if (g_FramePacing.timingMethod != 2 && g_FramePacing.timingWaitEnabled && Debug_FrameWaitEnabled()) {
        FramePacingInput input{g_FramePacing.timingMethod, g_FramePacing.vblankTimingFailed, g_Sync,
                               g_FramePacing.refreshRate, fixed, rate, now - g_loop.wakeTime};
        TimingWait(MainLoop_ChoosePacing(input), now);
    }
    if (!g_RunState.running)
        return;
    g_loop.wakeTime = Timing_GetTimeMicros();
    CountFrame(g_loop.wakeTime);
    GC_SetFrameTiming(g_loop.wakeTime, g_FrameTimer.GetFPS(), g_loop.frameEndTime);

    // A game the debugger holds only serves the debugger (after the frame, below).
    if (Debug_IsPaused())
        return;
    BufferFrameLock lock;
    Audio_Tick();
    if (g_RunState.waitingForDebugger)
        return;
    if (Run_CatchScriptException(FrameBody))
        return;
    MeasureFrame();
    // The frame's log lines reach the log files at its end.
    Console_Flush();
}

} // namespace

// The profiler's frame ends on every path out of the frame, the early ones included; the debugger is served after
// it, so that its status request finds the frame whole.
void MainLoop_Tick()
{
    Nursery_Reset();
    Profiler_BeginFrame();
    FrameTick();
    Profiler_EndFrame();
    Debug_Tick();
}

const FrameLoopState& MainLoop_State()
{
    return g_loop;
}

void MainLoop_Enter()
{
    // Nothing of a previous game's frames carries over (another game run in the same process): the first frame
    // has no measured length and waits one period from its own start.
    g_loop = FrameLoopState{};
    FramePacing_ResetTiming();
    int64_t now = Timing_GetTimeMicros();
    g_loop.wakeTime = now;
    g_loop.secondMark = now;
    // Cached vector shapes age by the frames the loop counts.
    VectorCacheBufferLayer vectorCache = VectorCache_DefaultLayer();
    vectorCache.frameCount = [] { return g_loop.frameCounter; };
    VectorCache_SetLayer(vectorCache);
}

void MainLoop_MarkFrameEnd()
{
    g_loop.frameEndTime = Timing_GetTimeMicros();
}

float MainLoop_WorkRate()
{
    return g_loop.frameWork > 0 ? float(kMicrosPerSecond) / float(g_loop.frameWork) : 0.0f;
}
