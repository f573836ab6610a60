// Profiler scopes for every layer: the profiler itself (debug/Profiler.h) stands above the code it measures, so it
// installs its enter and leave here when it starts, and publishes whether the current frame is being profiled.
//
// A caller tests g_ProfilerActive inline before entering or leaving, so a profiler that is off costs one byte test
// per scope. ProfilerScope does that for a block, and leaves on the unwinding path too, so that a script exception
// thrown through a profiled scope still closes it. Main thread only.
#pragma once

#include <cstdint>

// Scope categories.
enum ProfileCategory : uint32_t {
    PROFILE_BUILTIN = 0, // a built-in function called from bytecode, by its row
    PROFILE_CODE = 1,    // a bytecode code block, by its code index
    PROFILE_SECTION = 6, // a runner section (RunnerSection)
};

// The runner's sections, in table order (their names are the profiler's).
enum RunnerSection : uint32_t {
    RS_HandleCollision = 0,
    RS_CollisionInstance = 1,
    RS_ComputeBoundingBox = 2,
    RS_PreciseCollision = 3,
    RS_HandleStep = 4,
    RS_HandleInstanceMovement = 5,
    RS_PhysicsWorldUpdate = 6,
    RS_UpdateActiveLists = 7,
    RS_HandleAlarm = 8,
    RS_HandleMouse = 9,
    RS_HandleOther = 10,
    RS_ParticleSystemUpdateAll = 11,
    RS_DrawRoom = 12,
    RS_DrawTheRoom = 13,
    RS_GraphicsFlush = 14,
    RS_SpriteDraw = 15,
    RS_SpriteDrawSimple = 16,
    RS_SoundTick = 17,
    RS_ProcessMessages = 18,
    RS_MainloopProcess = 19,
    RS_RoomSpeedSync = 20,
    RS_DoAStep = 21,
    RS_RoundTrip = 22,
    RS_ProfileCode = 23,
    RS_TickDebugger = 24,
    RS_StartFrame = 25,
    RS_EndFrame = 26,
    RS_COUNT = 27,
};

struct ProfilerHooks {
    void (*enter)(uint32_t category, uint32_t id);
    void (*leave)();
};

// True while the current frame is being profiled; only the profiler sets it, after installing its hooks.
extern bool g_ProfilerActive;
// The profiler's own microseconds of the previous frame, which the frame tick takes off the measured frame time.
extern int64_t g_ProfilerPreviousOverhead;

// The installed enter and leave (at first ones that do nothing).
extern ProfilerHooks g_ProfilerHooks;
void Profiler_InstallHooks(const ProfilerHooks& hooks);

class ProfilerScope {
public:
    ProfilerScope(uint32_t category, uint32_t id)
    {
        if (g_ProfilerActive)
            g_ProfilerHooks.enter(category, id);
    }
    ~ProfilerScope()
    {
        if (g_ProfilerActive)
            g_ProfilerHooks.leave();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;
};
