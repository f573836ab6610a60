/*
 * Keeps the frame clock and lets scripts read and change it. Tick moves the shared g_FrameTimer
 * on, while SetFPS stores a rate and restarts the clock through Reset. Some script functions are
 * registered here directly, and others are handed out as rows for the caller to register.
 */
#include "shell/FrameTimer.h"

#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/Timing.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>

FrameTimer g_FrameTimer;

namespace {

constexpr double kMicrosPerSecond = 1000000.0;
constexpr double kRateWithoutFrameTime = 30.0;
// game_get_speed and game_set_speed: frames per second, or microseconds per frame.
constexpr int32_t kSpeedFramesPerSecond = 0;
constexpr int32_t kSpeedMicrosPerFrame = 1;

void F_Sleep(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Scaled by 1000 before truncation, so a fraction survives: 1.5 becomes 1500.
    Timing_Sleep(int64_t(ZZGR(args, 0) * 1000.0), false);
}

void F_SchedulerResolutionSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Timer_SetResolution(ZZGI32(args, 0));
}

void F_SchedulerResolutionGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Number(&result, Timer_GetResolution());
}

void F_GameGetSpeed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    double rate = g_FrameTimer.GetFPS();
    // Any kind other than 0 gives the frame length: a rate of 50 returns 20000.
    BuiltinResult_Number(&result, ZZGI32(args, 0) == kSpeedFramesPerSecond ? rate : kMicrosPerSecond / rate);
}

void F_GameSetSpeed(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    double value = ZZGR(args, 0);
    int32_t kind = ZZGI32(args, 1);
    if (value < 0) {
        Runtime_Error("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is handled before the kind is looked at, which keeps it out of the division below.
    if (value == 0) {
        g_FrameTimer.SetFPS(0);
        return;
    }
    if (kind == kSpeedFramesPerSecond)
        g_FrameTimer.SetFPS(value);
    else if (kind == kSpeedMicrosPerFrame)
        g_FrameTimer.SetFPS(kMicrosPerSecond / value);
}

const BuiltinFunction kGameRows[] = {
    {"sleep", F_Sleep, 1},
    {"scheduler_resolution_set", F_SchedulerResolutionSet, 1},
    {"scheduler_resolution_get", F_SchedulerResolutionGet, 0},
};

} // namespace

void FrameTimer::Tick()
{
    int64_t now = Timing_GetTimeMicros();
    // The period is truncated to whole microseconds, so a rate of 60 adds 16666 per tick.
    int64_t next = fixedStep && targetRate > 0 ? lastTimestamp + int64_t(kMicrosPerSecond / targetRate) : now;
    frameTime = next - lastTimestamp;
    lastTimestamp = next;
}

void FrameTimer::SetFPS(double rate)
{
    targetRate = rate;
    Reset();
}

void FrameTimer::Reset()
{
    lastTimestamp = targetRate > 0 ? Timing_GetTimeMicros() : 0;
    frameTime = 0;
}

double FrameTimer::GetFPS() const
{
    if (targetRate > 0 && fixedStep)
        return targetRate;
    // A measured frame of 20000 gives 50. The test also keeps a zero frame time out of the
    // division.
    return frameTime < 1 ? kRateWithoutFrameTime : kMicrosPerSecond / double(frameTime);
}

const BuiltinFunction* FrameTimer_GameRows(size_t* count)
{
    *count = std::size(kGameRows);
    return kGameRows;
}

void FrameTimer_RegisterBuiltins()
{
    Function_Add("game_set_speed", F_GameSetSpeed, 2, 0);
    Function_Add("game_get_speed", F_GameGetSpeed, 2, 0);
}
