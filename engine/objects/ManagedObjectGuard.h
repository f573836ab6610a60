// Managed-object protection of the rollback layer: while it is on, the variables of instances of managed object
// types take no writes during the layer's resets, and no references to unmanaged instances. The rollback layer
// switches it on when a multiplayer game is created or joined and raises the read-only depth while it resets the
// game state; the variable access reads it. Main thread only.
#pragma once

#include <cstdint>

struct ManagedObjectGuard {
    bool on = false;
    int32_t readOnlyDepth = 0;
    const char* reason = "No error"; // shown in the read-only report
};

inline ManagedObjectGuard g_ManagedObjectGuard;
