#include "platform/os/CThread.h"

#include <cerrno>
#include <chrono>

// The lock record: the recursive lock, the condition its holder sleeps on, and the number of holds the holding
// thread has (changed only by that thread).
struct CThread::LockRecord {
    OSRecursiveLock section;
    OSCondition condition;
    int32_t holders = 0;
};

namespace {

int OSPriorityFor(int32_t priority)
{
    switch (priority) {
    case CThread::kBelowNormal: return kOSPriorityBelowNormal;
    case CThread::kTimeCritical: return kOSPriorityHighest;
    default: return kOSPriorityNormal;
    }
}

} // namespace

CThread::~CThread()
{
    if (m_handle)
        Join();
    Close();
}

bool CThread::Start(Procedure procedure, void* argument, const char* name, int32_t priority)
{
    m_procedure = procedure;
    m_argument = argument;
    m_running.store(true, std::memory_order_release);
    // The record exists before the thread does: the thread's first step may already take its lock.
    if (!m_lock)
        m_lock = new LockRecord();
    m_handle = OS_ThreadStart(StartRoutine, this, name, OSPriorityFor(priority));
    if (!m_handle) {
        m_lastError = uint32_t(errno);
        m_running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CThread::StartRoutine(void* raw)
{
    CThread* self = static_cast<CThread*>(raw);
    self->m_procedure(self->m_passSelf ? self : self->m_argument);
    self->m_running.store(false, std::memory_order_release);
}

bool CThread::IsRunning() const
{
    return m_running.load(std::memory_order_acquire);
}

void CThread::Lock()
{
    m_lock->section.lock();
    ++m_lock->holders;
}

void CThread::Unlock()
{
    --m_lock->holders;
    m_lock->section.unlock();
}

int32_t CThread::Wait(int64_t timeoutMicros)
{
    if (!m_lock)
        return -1;
    Lock();
    while (m_lock->holders > 1)
        Unlock();
    m_waiting = true;
    // The condition gives the section up once, which with one hold left releases it entirely.
    m_lock->holders = 0;
    auto signalled = [this] { return !m_waiting; };
    bool woken = true;
    if (timeoutMicros < 0)
        m_lock->condition.wait(m_lock->section, signalled);
    else
        woken = m_lock->condition.wait_for(m_lock->section, std::chrono::milliseconds(timeoutMicros / 1000),
                                           signalled);
    m_lock->holders = 1;
    m_waiting = false;
    Unlock();
    return woken ? 0 : 1;
}

void CThread::Signal()
{
    Lock();
    if (m_waiting) {
        m_waiting = false;
        m_lock->condition.notify_all();
    }
    Unlock();
}

bool CThread::IsWaiting()
{
    Lock();
    bool waiting = m_waiting;
    Unlock();
    return waiting;
}

void CThread::RequestStop()
{
    std::lock_guard<OSRecursiveLock> hold(m_stopMutex);
    m_stop = true;
}

bool CThread::StopRequested()
{
    std::lock_guard<OSRecursiveLock> hold(m_stopMutex);
    return m_stop;
}

void CThread::Join()
{
    OS_ThreadJoin(m_handle);
    m_handle = nullptr;
}

void CThread::Close()
{
    delete m_lock;
    m_lock = nullptr;
}
