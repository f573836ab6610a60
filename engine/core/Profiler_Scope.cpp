/*
 * Holds the shared profiler hooks, which start as empty functions so they can be called before any
 * are installed.
 */
#include "core/Profiler_Scope.h"

namespace {

void EnterNothing(uint32_t, uint32_t) {}
void LeaveNothing() {}

} // namespace

ProfilerHooks g_ProfilerHooks{EnterNothing, LeaveNothing};

bool g_ProfilerActive = false;
int64_t g_ProfilerPreviousOverhead = 0;

void Profiler_InstallHooks(const ProfilerHooks& hooks)
{
    g_ProfilerHooks = hooks;
}
