// Operating-system threads, locks and condition variables.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// A recursive lock (a critical section) and a plain exclusive lock (a slim reader/writer lock).
using OSRecursiveLock = std::recursive_mutex;
using OSLock = std::mutex;
using OSCondition = std::condition_variable_any;

// A recursive lock for state that one thread works on nearly all the time and other threads touch seldom. The
// favoured thread enters and leaves with a plain store and a load: no atomic read-modify-write, whose full fence
// would hold back every memory read after it (a tight loop of short locked calls would wait out each cache miss
// in turn). Another thread pays for both sides: it announces itself, makes every thread of the process pass a
// full barrier (membarrier), and waits until the favoured thread is outside; a favoured thread that finds it
// announced waits on an ordinary lock. Where the system offers no such barrier, every thread takes the ordinary
// lock. The caller says on each call whether it is the favoured thread; that is always the same thread.
class OSBiasedLock {
public:
    OSBiasedLock();
    OSBiasedLock(const OSBiasedLock&) = delete;
    OSBiasedLock& operator=(const OSBiasedLock&) = delete;

    void Lock(bool favoured)
    {
        // One test for the common entry: the favoured thread outside, on a system with barriers.
        if (!favoured || m_favouredState != 0) {
            LockOther(favoured);
            return;
        }
        m_favouredState = 1;
        m_favouredIn.store(true, std::memory_order_relaxed);
        // Only the compiler is held here: another thread's barrier orders this store before the load on the
        // processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_otherIn.load(std::memory_order_acquire))
            WaitForOthers();
    }

    // The favoured thread's common entry alone, for a caller that has a general path to fall back on: true when it
    // is inside (it leaves with LeaveFavoured); false, nothing taken, when it must take Lock instead (it is inside
    // already, another thread is announced, or the system has no barriers).
    bool TryEnterFavoured()
    {
        if (!TryEnterBrief())
            return false;
        m_favouredState = 1;
        return true;
    }
    void LeaveFavoured()
    {
        m_favouredState = 0;
        LeaveBrief();
    }
    // TryEnterFavoured for a stretch that enters this lock no further and calls nothing that may: the depth is not
    // counted, so entering and leaving store only the flag the other threads read. It leaves with LeaveBrief.
    bool TryEnterBrief()
    {
        if (m_favouredState != 0)
            return false;
        m_favouredIn.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_otherIn.load(std::memory_order_acquire)) [[unlikely]] {
            // Stepped back as WaitForOthers steps back: the announced thread goes on.
            m_favouredIn.store(false, std::memory_order_release);
            return false;
        }
        return true;
    }
    void LeaveBrief() { m_favouredIn.store(false, std::memory_order_release); }

    void Unlock(bool favoured)
    {
        // The common exit: the favoured thread's only entry, which did not wait.
        if (!favoured || m_favouredState != 1) {
            UnlockOther(favoured);
            return;
        }
        m_favouredState = 0;
        m_favouredIn.store(false, std::memory_order_release);
    }

private:
    // Every entry but the favoured thread's first, and every exit but its last after a first that did not wait.
    void LockOther(bool favoured);
    void UnlockOther(bool favoured);
    // The favoured thread found another announced: it steps back and takes the ordinary lock.
    void WaitForOthers();

    // The favoured thread's state: how deeply it is inside, plus kWaited while it holds m_others; kNoBarriers on
    // a system without barriers (every entry takes m_others).
    static constexpr int kWaited = 1 << 30;
    static constexpr int kNoBarriers = -1;

    // Held by another thread while it is inside, and by the favoured thread when it had to wait.
    std::recursive_mutex m_others;
    std::atomic<bool> m_favouredIn{false};
    std::atomic<bool> m_otherIn{false};
    int m_favouredState = kNoBarriers; // the favoured thread's alone
    int m_otherDepth = 0;              // the holder of m_others's alone
    bool m_barriers = false;
};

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
