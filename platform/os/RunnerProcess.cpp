/*
 * Starts a child program in a given folder with a fixed set of descriptors, and later polls or
 * ends it by process id. Whichever of the other two functions sees the end also reaps the child,
 * after which the id no longer belongs to it.
 */
#include "platform/os/RunnerProcess.h"

#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int OS_StartRunner(const std::vector<std::string>& argv, const std::string& workingFolder, int blockDescriptor,
                   int* pid)
{
    if (argv.empty())
        return EINVAL;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int result = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (result == 0 && blockDescriptor >= 0)
        result = posix_spawn_file_actions_adddup2(&actions, blockDescriptor, kOSInheritedBlockDescriptor);
    // The child performs the actions in the order added, so the block is copied to 3 before
    // everything from 4 up is closed; without a block, closing starts at 3.
    int firstClosed = blockDescriptor >= 0 ? kOSInheritedBlockDescriptor + 1 : kOSInheritedBlockDescriptor;
    if (result == 0)
        result = posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);
    pid_t child = -1;
    if (result == 0)
        result = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result == 0)
        *pid = int(child);
    return result;
}

bool OS_RunnerHasEnded(int pid)
{
    int status = 0;
    pid_t reaped = waitpid(pid_t(pid), &status, WNOHANG);
    // ECHILD counts as ended, so asking again about a child already reaped still gives true.
    return reaped == pid_t(pid) || (reaped < 0 && errno == ECHILD);
}

void OS_StopRunner(int pid)
{
    if (OS_RunnerHasEnded(pid))
        return;
    kill(pid_t(pid), SIGTERM);
    int status = 0;
    waitpid(pid_t(pid), &status, 0);
}
