// CThread: one thread of the runner's own (the collector, the job workers, the debugger, the audio library's)
// with a lock, a condition variable and a stop flag.
//
// The lock is recursive and counts its holds. Wait gives up every hold the calling thread has, so a worker that
// checked its queue under the lock sleeps without a window in which a producer's Signal could be lost: a producer
// takes the same lock, queues and signals. A Signal while nobody waits is lost, and Wait ends only by a Signal or
// its time-out (never spuriously).
//
// The stop flag lives under its own lock, "TermMutex", which guards nothing else. Threads of the owner: Start,
// Join and Close; any thread: Lock, Unlock, Signal, RequestStop, StopRequested.
#pragma once

#include "platform/os/Thread.h"

#include <atomic>
#include <cstdint>

class CThread {
public:
    using Procedure = void (*)(void* argument);

    CThread() = default;
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Priorities as the engine asks for them; any other value leaves the system's default.
    enum Priority : int32_t { kBelowNormal = 0, kNormal = 1, kTimeCritical = 2 };

    // Makes the lock record, then starts the thread running procedure(argument), or procedure(this) when pass self
    // is set. False when the thread could not be made: LastError() holds the system's error then.
    bool Start(Procedure procedure, void* argument, const char* name, int32_t priority);
    // Whether the procedure is still running (cleared when it returns or the thread could not be made).
    bool IsRunning() const;
    // Hand the procedure this CThread instead of the argument (set before Start).
    void SetPassSelf(bool passSelf) { m_passSelf = passSelf; }
    void* Argument() const { return m_argument; }
    uint32_t LastError() const { return m_lastError; }

    // The thread's lock (recursive; the holds are counted).
    void Lock();
    void Unlock();
    // Takes the lock, gives up every hold beyond that one (the caller's own included), and sleeps until Signal or
    // the time-out (microseconds, in whole milliseconds; negative waits for ever). Returns with the lock not held:
    // 0 when signalled, 1 on time-out, -1 when there is no lock record.
    int32_t Wait(int64_t timeoutMicros);
    // Under the lock: wakes the thread when it waits.
    void Signal();
    // True while a thread sleeps in Wait.
    bool IsWaiting();

    // The stop flag, under "TermMutex".
    void RequestStop();
    bool StopRequested();

    // Waits without time-out for the thread to end.
    void Join();
    // Forgets the thread and deletes the lock record (after Join).
    void Close();

private:
    struct LockRecord;
    static void StartRoutine(void* self);

    OSThread* m_handle = nullptr;
    uint32_t m_lastError = 0;
    bool m_stop = false;
    std::atomic<bool> m_running{false};
    bool m_passSelf = false;
    void* m_argument = nullptr;
    Procedure m_procedure = nullptr;
    OSRecursiveLock m_stopMutex; // "TermMutex"
    bool m_waiting = false;
    LockRecord* m_lock = nullptr;
};
