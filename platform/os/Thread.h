// Operating-system threads, locks and condition variables.
#pragma once

#include <condition_variable>
#include <mutex>

// A recursive lock (a critical section) and a plain exclusive lock (a slim reader/writer lock).
using OSRecursiveLock = std::recursive_mutex;
using OSLock = std::mutex;
using OSCondition = std::condition_variable_any;

struct OSThread;
using OSThreadProc = void (*)(void* argument);

// Thread priorities as the engine names them; normal is 1.
enum OSThreadPriority : int {
    kOSPriorityLowest = -2,
    kOSPriorityBelowNormal = -1,
    kOSPriorityNormal = 1,
    kOSPriorityAboveNormal = 2,
    kOSPriorityHighest = 3,
};

// Starts a thread running proc(argument). The name is cut to what the system keeps (15 bytes).
// Priorities below normal lower the thread's nice value; higher ones need privileges and are
// taken as far as the system allows. Null when the thread cannot be made (errno says why).
OSThread* OS_ThreadStart(OSThreadProc proc, void* argument, const char* name, int priority);
// Waits for the thread to end and frees its record.
void OS_ThreadJoin(OSThread* thread);
// Hardware threads of the machine, at least 1.
int OS_HardwareThreads();
