// A process whose main thread is held inside the allocator, holding its lock (as a runner's main thread holds it
// in every large allocation and free), when a stop signal comes. It watches its display as the runner does, starts
// a child process of its own, writes the child's id into the file its argument names, then takes the lock, sends
// itself SIGTERM and waits for ever: only the runner's own end can end it.
#include "core/MemoryManager.h"
#include "platform/window/OSWindow.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    std::string error;
    if (argc != 2 || !OSWindow_StartVideo(&error)) {
        std::fprintf(stderr, "usage: held_allocator_process <child id file>, on a display (%s)\n", error.c_str());
        return 2;
    }
    char program[] = "sleep", seconds[] = "600";
    char* childArgs[] = {program, seconds, nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, childArgs, environ) != 0)
        return 2;
    std::ofstream(argv[1]) << child << '\n';
    const std::lock_guard<std::mutex> held(MemoryManager::HeapStatsLock());
    std::raise(SIGTERM);
    for (;;)
        pause();
}
