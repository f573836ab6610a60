/*
 * Starts and joins named threads, and holds the slower paths of a lock biased towards one thread.
 * The starter fills a thread's record before creating it, the new thread reads it, and the join
 * frees it, so a thread must be joined exactly once.
 */
#include "platform/os/Thread.h"

#include <linux/membarrier.h>

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <thread>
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
    // The record starts zeroed and at most 15 bytes are copied, so the name keeps its terminating
    // zero.
    std::strncpy(thread->name, name ? name : "", sizeof thread->name - 1);
    int error = pthread_create(&thread->handle, nullptr, Trampoline, thread);
    if (error != 0) {
        delete thread;
        // pthread_create returns its error and does not promise to set errno; it is stored after
        // the delete, which might change errno.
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

// --- the biased lock

namespace {

long Membarrier(int command)
{
    return syscall(__NR_membarrier, command, 0, 0);
}

} // namespace

OSBiasedLock::OSBiasedLock()
{
    // The kernel refuses the private expedited barrier to a process that has not registered for
    // it.
    m_barriers = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    m_favouredState = m_barriers ? 0 : kNoBarriers;
}

void OSBiasedLock::LockOther(bool favoured)
{
    if (favoured && m_barriers) {
        ++m_favouredState; // the favoured thread is inside already
        return;
    }
    m_others.lock();
    // Only the outermost entry announces itself; m_others guards the depth count.
    if (!m_barriers || m_otherDepth++ > 0)
        return;
    m_otherIn.store(true, std::memory_order_relaxed);
    // After the barrier the favoured thread either shows that it is inside or sees this thread announced.
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    while (m_favouredIn.load(std::memory_order_acquire))
        std::this_thread::yield();
}

void OSBiasedLock::WaitForOthers()
{
    // The flag must drop before blocking: the announced thread may hold m_others while it spins on
    // this flag, and both would wait forever.
    m_favouredIn.store(false, std::memory_order_release);
    m_others.lock();
    m_favouredState |= kWaited;
}

void OSBiasedLock::UnlockOther(bool favoured)
{
    if (favoured && m_barriers) {
        // After a wait and one nested entry the state is kWaited + 2. The first exit leaves a
        // depth of 1 and returns; the second reaches 0 and releases m_others.
        if ((--m_favouredState & ~kWaited) > 0)
            return;
        m_favouredState = 0;
        m_others.unlock();
        return;
    }
    if (m_barriers && --m_otherDepth == 0)
        m_otherIn.store(false, std::memory_order_release);
    m_others.unlock();
}
