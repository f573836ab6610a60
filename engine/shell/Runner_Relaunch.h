// The shared runner block and the relaunch of the runner (a game change in a new process).
//
// The window's state lives in the shared runner block (render/SharedRunnerBlock.h). At the first start of a process
// the block's page is replaced by a memory file: a new one holding the defaults, or, when the process was started
// by another runner, the one that runner handed over (its handle, hexadecimal, in "TOVRICK_RUNNER_BLOCK_HANDLE",
// which is then removed from the environment). Parent and child thus see the same block: the child takes the
// window's state over, and its renderer raises the presented-frame counter (offset 88) at its first frame, which is
// the parent's signal to go.
//
// A relaunch starts this program again, never another: the argument text is split into arguments the way the
// command line is (no shell reads it), and the working folder is the current folder followed by the given folder
// text, which must stay inside the current folder. The parent waits for the child's first frame polling with
// short sleeps; when the child ends first or does not present within the time allowed, the child is stopped, the
// failure logged, and the current game goes on. Only once the child has presented does the parent release its
// audio, graphics, buffers and collector and end with code 0.
// Main thread only.
#pragma once

#include <cstdint>

constexpr const char* kRunnerBlockVariable = "TOVRICK_RUNNER_BLOCK_HANDLE";
constexpr int64_t kRelaunchTimeoutMicros = 30 * 1000000;

// Once per process (later calls do nothing). A handle that names no memory file (a stale variable) is logged and
// a new block made; a memory file that cannot be mapped prints "Unable to map inherited SharedRunnerBlock (error
// %u)!\n" on the diagnostics console and ends the process with code 1. When no memory file can be made or mapped
// the block stays the process's own ("... game_change() will be unavailable\n") and a relaunch is refused.
void SharedRunnerBlock_Init();
// This runner was started by another one and took its block over.
bool SharedRunnerBlock_StartedByParent();

// Starts this program again with the arguments in the working folder, the window's state stored in the block
// (Window_StoreForRelaunch), and waits for its first frame; true once it has presented it. False (logged:
// "CreateProcess() failed with error code: 0x%x\n" when it could not start) with the child stopped and the
// environment variable removed.
bool Runner_StartAndWait(const char* programPath, const char* arguments, const char* workingFolder,
                         int64_t timeoutMicros);
// Runner_StartAndWait with the standard time; on success this game's audio, graphics, buffers, data structures and
// collector are released and the process ends with code 0. Returns false when the relaunch failed.
bool Runner_Relaunch(const char* programPath, const char* arguments, const char* workingFolder);
