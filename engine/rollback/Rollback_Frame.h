// The rollback session's frame bookkeeping that the instances read: whether a session runs, its current frame and
// the frame its backend last confirmed. The session sets them; instance destruction defers a managed instance's
// destruction to the current frame while a session runs, and the room's purge carries it out once that frame is
// confirmed. Main thread only.
#pragma once

#include <cstdint>

void Rollback_SetActive(bool active);
void Rollback_SetCurrentFrame(int64_t frame);
void Rollback_SetConfirmedFrame(int64_t frame);

// Hands the instances the three readings above (their rollback hooks).
void Rollback_InstallHooks();
