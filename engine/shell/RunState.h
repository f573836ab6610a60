// The run state of one game: what Run_PreInit sets up, the last step of a pass (RunState_Free) and the process's
// exit code. The end of a pass: Run_Shutdown (when the game ended) -> Run_Finish -> Audio_Quit -> the quit message
// posted -> Run_FreeAll -> Run_PrepareGameChange -> RunState_Free -> the next pass, or the end of the process.
// Main thread only, except the requested next room, which the error path writes from any thread.
#pragma once

#include "script/Script_Error.h"

#include <atomic>
#include <cstdint>

// Codes of the requested next room; 0 and above name a room.
constexpr int32_t kNextRoomNone = -1;
constexpr int32_t kNextRoomEndGame = -100;
constexpr int32_t kNextRoomRestart = -200;
constexpr int32_t kNextRoomChangeGame = -400;

// The score, lives, health, their captions, the cursor sprite and the view being drawn are the run-state values of
// script/Variable_RunState.h; the game id is the header's; the application surface the renderer's.
struct RunState {
    bool running;                  // the main loop runs while set; Run_Start sets it
    bool waitingForDebugger;       // the game start waits for the remote debugger
    bool quitRequested;            // the quit message was pumped
    std::atomic<int32_t> nextRoom; // the requested next room
};

extern RunState g_RunState;

// A catch site of the script exception (start-up and shutdown steps): an exception the work lets out is handled
// as unhandled, which ends the process. Returns what the work returns.
template <typename Work>
auto Run_CatchScriptException(Work work) -> decltype(work())
{
    try {
        return work();
    } catch (const DEDUDEvoruvuvu& e) {
        Exception_HandleUnhandled(e.Value());
    }
}

// The initial run state (Run_PreInit), the run-state values of the script variables included.
void RunState_Init();
// The last step of a pass: the game file name and the working directory are forgotten, the run state reset, the
// application surface unset, the global object dropped, a full collection run and the collector's recycled
// objects freed.
void RunState_Free();

// The process's exit code: 0 at entry; the game-end built-ins and the unhandled-exception path set it.
int32_t Run_GetExitCode();
void Run_SetExitCode(int32_t code);

