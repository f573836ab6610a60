/*
 * Keeps the session's active flag, current frame and confirmed frame in one file-level state: the
 * setters write it, and the instances read it through getters installed as hooks, so each call
 * sees the latest value.
 */
#include "rollback/Rollback_Frame.h"

#include "objects/Instance_Hooks.h"

namespace {

struct FrameState {
    bool active = false;
    int64_t currentFrame = 0;
    int64_t confirmedFrame = 0;
};

FrameState g_frame;

} // namespace

void Rollback_SetActive(bool active)
{
    g_frame.active = active;
}

namespace {

bool Rollback_IsActive()
{
    return g_frame.active;
}

} // namespace

void Rollback_SetCurrentFrame(int64_t frame)
{
    g_frame.currentFrame = frame;
}

namespace {

int64_t Rollback_GetCurrentFrame()
{
    return g_frame.currentFrame;
}

} // namespace

void Rollback_SetConfirmedFrame(int64_t frame)
{
    g_frame.confirmedFrame = frame;
}

namespace {

int64_t Rollback_GetConfirmedFrame()
{
    return g_frame.confirmedFrame;
}

} // namespace

void Rollback_InstallHooks()
{
    // Filled by position: the two frame getters share a type, so swapping them would still
    // compile.
    Instance_SetRollbackHooks({Rollback_IsActive, Rollback_GetCurrentFrame, Rollback_GetConfirmedFrame});
}
