/*
 * Hands the running game over to a new process of the same program by way of one shared page of
 * memory. SharedRunnerBlock_Init puts a memory file under the block's page and keeps its
 * descriptor; Runner_StartAndWait passes that descriptor on, so it refuses to work until Init has
 * succeeded. The child learns of the block from an environment variable that is set just around
 * its start. The parent then polls the block's presentCount, and Runner_Relaunch gives up its own
 * resources only after that number has changed.
 */
#include "shell/Runner_Relaunch.h"

#include "audio/Audio_Startup.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/Timing.h"
#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "platform/os/Clock.h"
#include "platform/os/Process.h"
#include "platform/os/RunnerProcess.h"
#include "platform/os/SharedMemory.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"
#include "shell/Window_Geometry.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// With the standard limit of 30,000,000 microseconds this allows at most about 15,000 looks at the
// counter.
constexpr int64_t kPollMicros = 2000;

struct BlockState {
    bool initialised = false;
    int descriptor = -1; // the memory file behind the block's page; -1: the page is the process's own
    bool startedByParent = false;
};

BlockState g_block;

// The handle's text as a descriptor; -1 for text that is none.
int ParseHandle(const std::string& text)
{
    // The whole text must be hexadecimal: "1F" gives 31, while "1G" leaves end on the G and gives
    // -1. Empty text needs its own test, because end then points at the terminator as if all had
    // been read. Values above 0x7FFFFFFF would not fit the int.
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 16);
    return !text.empty() && end && *end == '\0' && value <= 0x7FFFFFFF ? int(value) : -1;
}

// The inherited block: true when mapped; false when the variable names no memory file (logged). A memory file that
// cannot be mapped ends the process.
bool TakeInheritedBlock(const std::string& handle)
{
    int fd = ParseHandle(handle);
    if (!OS_SharedMemory_IsMemoryFile(fd)) {
        g_DiagnosticsConsole.Output("%s=%s names no shared runner block: this runner makes its own\n",
                                    kRunnerBlockVariable, handle.c_str());
        return false;
    }
    // The file takes the place of the page at the same address, so code using g_SharedRunnerBlock
    // needs no new pointer. Nothing is copied in: the parent's values are the ones to keep.
    int error = OS_SharedMemory_MapOver(fd, SharedRunnerBlock_Page(), kSharedRunnerBlockPageBytes);
    if (error != 0) {
        g_DiagnosticsConsole.Output("Unable to map inherited SharedRunnerBlock (error %u)!\n", unsigned(error));
        std::exit(1);
    }
    g_block.descriptor = fd;
    g_block.startedByParent = true;
    return true;
}

// A new memory file with the block's present contents in place of its page.
void MakeOwnBlock()
{
    int error = 0;
    int fd = OS_SharedMemory_Create(kSharedRunnerBlockPageBytes, &error);
    if (fd < 0) {
        g_DiagnosticsConsole.Output("Unable to create file mapping for SharedRunnerBlock (error %u), game_change() "
                                    "will be unavailable\n", unsigned(error));
        return;
    }
    // The copy must be taken before the mapping, which hides the old page behind the new file's
    // bytes; writing it back keeps the values set so far.
    SharedRunnerBlock contents = g_SharedRunnerBlock;
    error = OS_SharedMemory_MapOver(fd, SharedRunnerBlock_Page(), kSharedRunnerBlockPageBytes);
    if (error != 0) {
        g_DiagnosticsConsole.Output("Unable to map SharedRunnerBlock (error %u), game_change() will be "
                                    "unavailable\n", unsigned(error));
        // The descriptor is still -1 here, which is what later makes Runner_StartAndWait refuse.
        return;
    }
    g_SharedRunnerBlock = contents;
    g_block.descriptor = fd;
}

// The working folder of a relaunch: the current folder followed by the text; empty when the text leads outside it.
std::string WorkingFolder(const char* text)
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error)
        return std::string();
    // Normalising first exposes a path that climbs out: "a/../../b" becomes "../b" and is refused,
    // while "levels/../two" becomes "two" and is accepted. Null or empty text means the current
    // folder itself.
    fs::path given = fs::path(text ? text : "").lexically_normal();
    if (given.is_absolute() || (!given.empty() && *given.begin() == ".."))
        return std::string();
    return (current / given).lexically_normal().string();
}

std::vector<std::string> Arguments(const char* program, const char* text)
{
    // The program comes first, as argv[0]. The token buffer is reused, so each token is copied
    // into the list before the next read; a null position ends the loop.
    std::vector<std::string> argv = {program};
    char token[kCommandLineTokenBytes];
    for (const char* p = text ? text : ""; (p = CommandLine_ReadToken(p, token));)
        argv.push_back(token);
    return argv;
}

// The child, once started: true at its first presented frame; false when it ended first or the time ran out.
bool WaitForFirstFrame(int pid, int32_t countBefore, int64_t timeoutMicros)
{
    // Another process changes this number, so it is volatile; otherwise the compiler could read it
    // once and loop on the old value.
    volatile const int32_t* counter = &g_SharedRunnerBlock.presentCount;
    int64_t deadline = Timing_GetTimeMicros() + timeoutMicros;
    while (*counter == countBefore) {
        // Tested before the deadline, so a child that has already ended is not stopped as well.
        if (OS_RunnerHasEnded(pid)) {
            g_DiagnosticsConsole.Output("The new runner ended before its first frame: this game goes on\n");
            return false;
        }
        if (Timing_GetTimeMicros() >= deadline) {
            g_DiagnosticsConsole.Output("The new runner showed no frame within %d ms: it is stopped and this game "
                                        "goes on\n", int32_t(timeoutMicros / 1000));
            OS_StopRunner(pid);
            return false;
        }
        OS_SleepMicros(kPollMicros);
    }
    return true;
}

// What this runner lets go of before it ends.
void ReleaseForTheNewRunner()
{
    // None of this can be undone, so it must not run before the child has presented; until then
    // the current game may have to go on.
    Audio_Quit();
    GR_D3D_Shutdown();
    Buffer_FreeAll();
    GC_Shutdown();
    DS_FreeAll();
    GC_Collect();
    GC_Reset();
}

} // namespace

void SharedRunnerBlock_Init()
{
    if (g_block.initialised)
        return;
    // Set before the work, so a failed attempt is not repeated by a later call.
    g_block.initialised = true;
    if (std::optional<std::string> handle = OS_GetEnvironmentVariable(kRunnerBlockVariable)) {
        // Removed before the handle is even tested, so that processes started from here do not
        // inherit it.
        OS_SetEnvironmentVariable(kRunnerBlockVariable, nullptr);
        if (TakeInheritedBlock(*handle))
            return;
    }
    MakeOwnBlock();
}

bool SharedRunnerBlock_StartedByParent()
{
    return g_block.startedByParent;
}

namespace {

// Sets the environment variable to the handle a started runner finds the block under; nothing without a block.
void SharedRunnerBlock_PassToChild()
{
    if (g_block.descriptor < 0)
        return;
    char handle[32];
    // This is the descriptor number as the child will see it, not the parent's own, which goes to
    // OS_StartRunner. It is written in base 16 because ParseHandle reads it so.
    std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(kOSInheritedBlockDescriptor));
    OS_SetEnvironmentVariable(kRunnerBlockVariable, handle);
}

void SharedRunnerBlock_ClearHandle()
{
    OS_SetEnvironmentVariable(kRunnerBlockVariable, nullptr);
}

} // namespace

bool Runner_StartAndWait(const char* programPath, const char* arguments, const char* workingFolder,
                         int64_t timeoutMicros)
{
    const char* program = Program_GetPath();
    // Null, empty or exactly this program's path is accepted.
    if (programPath && programPath[0] && std::strcmp(programPath, program) != 0) {
        g_DiagnosticsConsole.Output("A relaunch starts this runner only, not %s\n", programPath);
        return false;
    }
    std::string folder = WorkingFolder(workingFolder);
    if (folder.empty()) {
        g_DiagnosticsConsole.Output("A relaunch's working folder stays inside the current folder, not %s\n",
                                    workingFolder ? workingFolder : "");
        return false;
    }
    g_DiagnosticsConsole.Output("Setting workingdir to %s\n", folder.c_str());
    if (g_block.descriptor < 0) {
        g_DiagnosticsConsole.Output("game_change() is unavailable: this runner has no shared block\n");
        return false;
    }
    // The window's state has to be in the block before the child starts, since the child takes it
    // over from there.
    Window_StoreForRelaunch();
    SharedRunnerBlock_PassToChild();
    // Read before the start: if a quick child had already raised the counter, its first frame
    // would be missed.
    int32_t countBefore = g_SharedRunnerBlock.presentCount;
    int pid = -1;
    int error = OS_StartRunner(Arguments(program, arguments), folder, g_block.descriptor, &pid);
    // Done before the error test, so the variable is gone after a failed start too.
    SharedRunnerBlock_ClearHandle();
    if (error != 0) {
        g_DiagnosticsConsole.Output("CreateProcess() failed with error code: 0x%x\n", unsigned(error));
        return false;
    }
    g_SharedRunnerBlock.mainThreadId = uint32_t(pid);
    if (g_SharedRunnerBlock.fullscreenWanted && !g_SharedRunnerBlock.borderlessFullscreen)
        g_DiagnosticsConsole.Output("WARNING: game_change() called while in full-screen mode! This will not "
                                    "transition cleanly due to mode switching. Use of windowed/borderless full-screen "
                                    "is suggested instead.");
    return WaitForFirstFrame(pid, countBefore, timeoutMicros);
}

bool Runner_Relaunch(const char* programPath, const char* arguments, const char* workingFolder)
{
    if (!Runner_StartAndWait(programPath, arguments, workingFolder, kRelaunchTimeoutMicros))
        return false;
    ReleaseForTheNewRunner();
    // Success therefore never returns to the caller.
    std::exit(0);
}
