#include "platform/os/Thread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct OSThread {
    pthread_t handle;
    OSThreadProc proc;
    void* argument;
    char name[16];
    int priority;
};

namespace {

int NiceFor(int priority)
{
    switch (priority) {
    case kOSPriorityLowest: return 10;
    case kOSPriorityBelowNormal: return 5;
    case kOSPriorityAboveNormal: return -5;
    case kOSPriorityHighest: return -10;
    default: return 0;
    }
}

void* Trampoline(void* raw)
{
    OSThread* thread = static_cast<OSThread*>(raw);
    pthread_setname_np(pthread_self(), thread->name);
    int nice = NiceFor(thread->priority);
    if (nice != 0) {
        // Raising priority needs privileges; an ordinary user keeps the normal priority.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), nice);
    }
    thread->proc(thread->argument);
    return nullptr;
}

} // namespace

OSThread* OS_ThreadStart(OSThreadProc proc, void* argument, const char* name, int priority)
{
    OSThread* thread = new OSThread{};
    thread->proc = proc;
    thread->argument = argument;
    thread->priority = priority;
    std::strncpy(thread->name, name ? name : "", sizeof thread->name - 1);
    int error = pthread_create(&thread->handle, nullptr, Trampoline, thread);
    if (error != 0) {
        delete thread;
        errno = error;
        return nullptr;
    }
    return thread;
}

void OS_ThreadJoin(OSThread* thread)
{
    if (!thread)
        return;
    pthread_join(thread->handle, nullptr);
    delete thread;
}

int OS_HardwareThreads()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}
