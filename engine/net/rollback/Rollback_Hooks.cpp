/*
 * Holds one table of callbacks whose initial entries do nothing or answer false or an empty
 * string, so every entry is callable before Rollback_SetHooks replaces the table.
 */
#include "rollback/Rollback_Hooks.h"

namespace {

void Nothing() {}

RollbackShellHooks g_hooks = {
    [](void (*)(void*), const void*, size_t) {},
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    [](bool) {},
    [](int64_t) {},
    [](int64_t) {},
    [] { return false; },
    [](int32_t) {},
    [](const char*) { return std::string(); },
    [](int32_t) {},
};

} // namespace

void Rollback_SetHooks(const RollbackShellHooks& hooks)
{
    g_hooks = hooks;
}

const RollbackShellHooks& Rollback_Hooks()
{
    return g_hooks;
}
