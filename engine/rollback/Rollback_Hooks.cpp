/*
 * Holds the one hook table and the launch parameter source; Rollback_Hooks returns a reference to
 * that table, so a later Rollback_SetHooks shows through references already taken.
 */
#include "rollback/Rollback_Hooks.h"

namespace {

void Nothing() {}

// Each entry has a default, so callers need no null test.
RollbackShellHooks g_hooks = {
    [](void (*)(void*), const void*, size_t) {},
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    [] { return false; },
    [](int32_t) {},
    [](int32_t) {},
};

RollbackLaunchParameter g_launchParameter = nullptr;

} // namespace

void Rollback_SetHooks(const RollbackShellHooks& hooks)
{
    g_hooks = hooks;
}

const RollbackShellHooks& Rollback_Hooks()
{
    return g_hooks;
}

void Rollback_SetLaunchParameterSource(RollbackLaunchParameter source)
{
    g_launchParameter = source;
}

std::string Rollback_GetLaunchParameter(const char* key)
{
    return g_launchParameter ? g_launchParameter(key) : std::string();
}
