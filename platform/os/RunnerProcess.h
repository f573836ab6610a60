// Another runner started from this one: by an argument vector (never through a shell), in a working folder, with
// this process's environment, and with standard input, output and error and the shared block's memory file (as
// kOSInheritedBlockDescriptor, platform/os/SharedMemory.h) as its only open files.
#pragma once

#include <string>
#include <vector>

// 0 with the child's process id, else the system's error number (nothing started).
int OS_StartRunner(const std::vector<std::string>& argv, const std::string& workingFolder, int blockDescriptor,
                   int* pid);
// True once the child has ended (it is reaped then); false while it runs.
bool OS_RunnerHasEnded(int pid);
// Asks a running child to end and reaps it.
void OS_StopRunner(int pid);
