// What the rollback layer reaches of the shell above it: the frame's phases, the step callback, the room change and the end of the game; and the command line. The shell installs them at start-up; until then every
// entry does nothing (a room change reports that the loop goes on, a launch parameter is empty). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RollbackShellHooks {
    void (*setStepCallback)(void (*callback)(void*), const void* argument, size_t bytes);
    void (*update)();
    void (*framePrologue)();
    void (*inputPhase)();
    void (*drawPhase)();
    void (*collectPhase)();
    // True when the main loop must stop (the end of the game, a change of game).
    bool (*handleRoomChange)();
    void (*switchRoom)(int32_t room);
    // The game ends at the end of this frame with the exit code.
    void (*endGame)(int32_t exitCode);
};
void Rollback_SetHooks(const RollbackShellHooks& hooks);
const RollbackShellHooks& Rollback_Hooks();

// The launch parameters, installed with the rollback variables (they read one): the first command-line parameter after
// the program's that begins with the key and holds "=", the text after it; "" for none.
using RollbackLaunchParameter = std::string (*)(const char* key);
void Rollback_SetLaunchParameterSource(RollbackLaunchParameter source);
std::string Rollback_GetLaunchParameter(const char* key);
