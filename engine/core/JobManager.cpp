/*
 * Runs short callbacks on a pool of workers and on one extra queue that the main thread drains.
 * AddJob picks a worker, and QueueJob stores the job in that worker's ring and wakes or starts its
 * thread, which loops over Step until it is asked to stop. Step runs a job through RunOneJob or
 * handles idling. Jobs and their dependents meet only in the manager's token table: a queued job
 * holds its token until its callback returns, and CanRun refuses jobs whose tokens are still
 * listed. Init must come before jobs are added, and Shutdown joins the threads before the workers
 * are deleted.
 */
#include "core/JobManager.h"

#include "core/Runtime_Error.h"
#include "core/Timing.h"
#include "platform/os/CThread.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kInitialCapacity = 8;
constexpr int32_t kMaxCandidates = 8;
// One microsecond below the wait, so a single wait that runs its full 10000000 already counts as
// too long.
constexpr int64_t kIdleLimitMicros = 9999999; // an idle thread ends once it waited longer than this
constexpr int64_t kIdleWaitMicros = 10000000;
constexpr int64_t kBlockedSleepMicros = 250;   // a worker whose jobs all wait on tokens
constexpr uint32_t kHighestRefCount = 2147483648u;

// One counter serves all workers, so ids are unique across them; they start at 0, which leaves -1
// free to mean failure or no job.
std::atomic<int64_t> g_nextJobId{0};
JobManager* g_jobManager = nullptr;

// Worker choice among more than 8 workers; the script's random generator must not be touched from here.
uint32_t RandomBelow(uint32_t bound)
{
    // Seeded from the variable's own address, which differs between live threads. The low bit is
    // forced on because xorshift would stay at 0 forever once its state is 0.
    thread_local uint32_t state = uint32_t(reinterpret_cast<uintptr_t>(&state)) | 1u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % bound;
}

// Frees the job and its copied dependency array; callerValue and userData are left alone.
void FreeJob(Job* job)
{
    delete[] job->dependencies;
    delete job;
}

} // namespace

// --- JobWorker

void JobWorker::Init(JobManager* manager, int32_t index, bool hasThread)
{
    m_manager = manager;
    m_index = index;
    m_hasThread = hasThread;
    m_ring = static_cast<Job**>(MemoryManager::Alloc(sizeof(Job*) * kInitialCapacity, __FILE__, __LINE__, true));
    // With a failed allocation the capacity is 0, and the first QueueJob then makes the ring
    // through Grow.
    m_capacity = m_ring ? kInitialCapacity : 0;
    m_read = m_write = 0;
    m_queued.store(0, std::memory_order_release);
    m_highWater = 0;
    m_idleSince = -1;
    m_state.store(JOBWORKER_NO_THREAD, std::memory_order_release);
}

void JobWorker::Shutdown()
{
    {
        std::lock_guard<std::mutex> lifetime(m_lifetime);
        if (m_thread) {
            // Under the thread's lock: the thread sees the stop before it waits, or is waiting and is woken.
            m_thread->Lock();
            m_thread->RequestStop();
            m_thread->Signal();
            m_thread->Unlock();
            FreeThread();
        }
        m_state.store(JOBWORKER_NO_THREAD, std::memory_order_release);
    }
    // The thread is joined by now, so no job of this worker is running and what is left in the
    // ring can be freed unrun, from the oldest on.
    m_mutex.Lock();
    for (; m_queued.load(std::memory_order_acquire) > 0; m_queued.fetch_sub(1, std::memory_order_acq_rel)) {
        FreeJob(m_ring[m_read]);
        m_read = (m_read + 1) % m_capacity;
    }
    MemoryManager::Free(m_ring);
    m_ring = nullptr;
    m_capacity = m_read = m_write = 0;
    m_mutex.Unlock();
}

int64_t JobWorker::QueueJob(JobCallback callback, void* callerValue, void* userData, int32_t taskToken,
                            const int32_t* dependencies, int32_t dependencyCount)
{
    if (!callback)
        return -1;
    // The hold is taken before the job becomes visible, so the token cannot leave the table
    // between queueing and running, even if the caller gives its own hold back at once.
    if (taskToken >= 0 && !m_manager->AcquireTaskToken(taskToken))
        return -1;
    int64_t id = g_nextJobId.fetch_add(1, std::memory_order_relaxed);
    Job* job = new Job{id, callback, callerValue, userData, taskToken, nullptr, 0};
    if (dependencies && dependencyCount > 0) {
        job->dependencies = new int32_t[size_t(dependencyCount)];
        std::memcpy(job->dependencies, dependencies, sizeof(int32_t) * size_t(dependencyCount));
        job->dependencyCount = dependencyCount;
    }

    // The main-thread worker has no thread to protect or signal, so it skips both outer locks and
    // takes only the ring's mutex.
    std::unique_lock<std::mutex> lifetime(m_lifetime, std::defer_lock);
    CThread* held = nullptr;
    if (m_hasThread) {
        lifetime.lock();
        held = m_thread;
        if (held)
            held->Lock();
    }
    m_mutex.Lock();
    // One slot stays free, so m_read == m_write can only mean an empty ring; RunOneJob's scan
    // relies on that. With capacity 8, the eighth waiting job finds 7 queued and doubles the ring
    // first.
    if (m_queued.load(std::memory_order_acquire) >= m_capacity - 1)
        Grow();
    m_ring[m_write] = job;
    m_write = (m_write + 1) % m_capacity;
    // Raised while the thread's lock is held. Step checks the count again under that lock before
    // it waits, so a job cannot slip in between the check and the wait unnoticed.
    int32_t queued = m_queued.fetch_add(1, std::memory_order_acq_rel) + 1;
    m_highWater = std::max(m_highWater, queued);
    if (m_hasThread)
        ManageThread(held);
    m_mutex.Unlock();
    if (held)
        held->Unlock();
    return id; // the job may have run and gone by now
}

// Called with the ring's mutex held. Doubles the capacity, or makes it 2 when there was no ring.
void JobWorker::Grow()
{
    int32_t old = m_capacity;
    int32_t capacity = old ? old * 2 : 2;
    auto* ring = static_cast<Job**>(
        MemoryManager::ReAlloc(m_ring, sizeof(Job*) * size_t(capacity), __FILE__, __LINE__, true));
    if (!ring) {
        std::fputs("JobWorker: cannot grow the job ring\n", stderr);
        std::abort();
    }
    // A wrapped ring continues behind its old end, so that the jobs stay in queue order.
    if (m_write < m_read) {
        // Example: capacity 8, read 5, write 4 holds seven jobs in slots 5 to 7 and 0 to 3. Slots
        // 0 to 3 move to 8 to 11 and write becomes 12, so the jobs run on from 5 to 11.
        std::memcpy(ring + old, ring, sizeof(Job*) * size_t(m_write));
        std::memset(ring, 0, sizeof(Job*) * size_t(m_write));
        m_write += old;
    }
    m_ring = ring;
    m_capacity = capacity;
}

void JobWorker::ManageThread(CThread*& held)
{
    // A thread asked to stop ends without taking any lock: the job just queued needs the next one.
    while (State() == JOBWORKER_STOPPING)
        OS_SleepMicros(0);
    if (State() == JOBWORKER_ENDED) {
        // The lock belongs to the thread object about to be deleted. Clearing held, which is the
        // caller's own variable, keeps QueueJob from unlocking it afterwards.
        if (held) {
            held->Unlock();
            held = nullptr;
        }
        FreeThread();
        m_state.store(JOBWORKER_NO_THREAD, std::memory_order_release);
    }
    if (State() == JOBWORKER_WAITING)
        m_thread->Signal();
    if (State() != JOBWORKER_NO_THREAD)
        return;
    int64_t start = Timing_GetTimeMicros();
    auto* thread = new CThread();
    thread->SetPassSelf(true);
    // Set before Start, because the new thread reads m_thread and the state in Step as soon as it
    // runs.
    m_thread = thread;
    m_state.store(JOBWORKER_RUNNING, std::memory_order_release);
    if (!thread->Start(ThreadBody, this, "Job Worker Thread", CThread::kNormal)) {
        // The jobs stay queued; the next job queued here tries again.
        m_state.store(JOBWORKER_NO_THREAD, std::memory_order_release);
        m_thread = nullptr;
        delete thread;
    }
    m_lastStartMicros = Timing_GetTimeMicros() - start;
}

// Needs the lifetime lock and a thread that has ended or been asked to stop; otherwise Join would
// block for as long as the thread keeps working. The caller must have let go of the thread's own
// lock, which is deleted here.
void JobWorker::FreeThread()
{
    m_thread->Join();
    delete m_thread;
    m_thread = nullptr;
}

void JobWorker::ThreadBody(void* self)
{
    auto* thread = static_cast<CThread*>(self);
    auto* worker = static_cast<JobWorker*>(thread->Argument());
    while (!thread->StopRequested())
        worker->Step();
    // The last thing the thread does with the worker; ManageThread and Reap take this state as
    // leave to join it.
    worker->m_state.store(JOBWORKER_ENDED, std::memory_order_release);
}

// A dependency counts as met once its token is gone, so a token that was never issued does not
// hold a job back.
bool JobWorker::CanRun(const Job* job)
{
    for (int32_t i = 0; i < job->dependencyCount; ++i) {
        if (m_manager->TokenExists(job->dependencies[i]))
            return false;
    }
    return true;
}

bool JobWorker::RunOneJob()
{
    // An empty queue returns true, so that Step sleeps only for jobs that are blocked.
    if (m_queued.load(std::memory_order_acquire) == 0)
        return true;
    m_mutex.Lock();
    Job* job = nullptr;
    int32_t slot = m_read;
    for (; slot != m_write; slot = (slot + 1) % m_capacity) {
        if (CanRun(m_ring[slot])) {
            job = m_ring[slot];
            break;
        }
    }
    if (!job) {
        m_mutex.Unlock();
        return false;
    }
    // The oldest job fills the hole, which avoids shifting the ring. With A and B blocked and C
    // runnable, C is taken and A moves to its slot, leaving B, then A.
    if (slot != m_read)
        m_ring[slot] = m_ring[m_read];
    m_ring[m_read] = nullptr;
    m_read = (m_read + 1) % m_capacity;
    m_queued.fetch_sub(1, std::memory_order_acq_rel);
    // Released before the callback, so a job may itself queue jobs on this worker.
    m_mutex.Unlock();

    // Freed also when a main-thread job's script error unwinds it.
    struct Finish {
        JobWorker* worker;
        Job* job;
        ~Finish()
        {
            worker->m_currentJob.store(-1, std::memory_order_release);
            FreeJob(job);
        }
    } finish{this, job};
    m_currentJob.store(job->id, std::memory_order_release);
    job->callback(job->userData);
    // Given back only after the callback returned, so dependent jobs start once this work is done.
    if (job->taskToken >= 0)
        m_manager->ReleaseTaskToken(job->taskToken);
    return true;
}

void JobWorker::Step()
{
    if (m_queued.load(std::memory_order_acquire) > 0) {
        m_state.store(JOBWORKER_RUNNING, std::memory_order_release);
        // Nothing signals a worker when a token leaves the table, so a blocked one looks again
        // after a short sleep. The main-thread worker has no thread object and returns at once
        // instead.
        if (!RunOneJob() && m_thread)
            Graphics_Sleep(kBlockedSleepMicros, false);
        return;
    }
    CThread* thread = m_thread;
    if (!thread)
        return;
    thread->Lock();
    m_mutex.Lock();
    // The first look at the count was made without locks; a job or a stop may have arrived since,
    // and its signal would be lost if the thread waited now.
    if (m_queued.load(std::memory_order_acquire) > 0 || thread->StopRequested()) {
        m_mutex.Unlock();
        thread->Unlock();
        return;
    }
    int64_t now = Timing_GetTimeMicros();
    // The idle clock starts only on the change to waiting. A wake-up that brings no job leaves it
    // running: woken after 4 s, the thread waits again, and the next full wait finds about 14 s
    // and ends it.
    if (State() != JOBWORKER_WAITING) {
        m_idleSince = now;
        m_state.store(JOBWORKER_WAITING, std::memory_order_release);
    } else if (now - m_idleSince > kIdleLimitMicros) {
        // Set under both locks, so a producer that gets them next sees the state and waits in
        // ManageThread for the end instead of signalling a thread that is leaving.
        m_state.store(JOBWORKER_STOPPING, std::memory_order_release);
        thread->Signal();
        thread->RequestStop();
        m_mutex.Unlock();
        thread->Unlock();
        return;
    }
    // Wait gives up only the thread's lock; with this mutex still held, producers would be blocked
    // for the whole wait.
    m_mutex.Unlock();
    thread->Wait(kIdleWaitMicros); // gives the thread's lock up
}

void JobWorker::Reap()
{
    std::lock_guard<std::mutex> lifetime(m_lifetime);
    if (!m_thread)
        return;
    m_thread->Lock();
    m_mutex.Lock();
    bool ended = State() == JOBWORKER_ENDED;
    m_mutex.Unlock();
    m_thread->Unlock();
    // Both locks are released by here, since FreeThread deletes the object that holds one of them.
    // The lifetime lock still keeps producers out.
    if (ended) {
        FreeThread();
        m_state.store(JOBWORKER_NO_THREAD, std::memory_order_release);
    }
}

bool JobWorker::HasThreadObject()
{
    std::lock_guard<std::mutex> lifetime(m_lifetime);
    return m_thread != nullptr;
}

void JobWorker::Wake()
{
    std::lock_guard<std::mutex> lifetime(m_lifetime);
    if (m_thread)
        m_thread->Signal();
}

// --- JobManager

JobManager::JobManager() = default;

JobManager::~JobManager()
{
    Shutdown();
}

void JobManager::Init(int32_t hardwareThreads)
{
    Shutdown();
    m_workerCount = std::max(1, hardwareThreads - 2);
    m_workers = new JobWorker[size_t(m_workerCount)];
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers[i].Init(this, i, true);
    m_mainWorker.Init(this, -1, false);
}

void JobManager::Shutdown()
{
    // Threads are joined before the array goes, and the token table is cleared last because a job
    // still finishing gives its token back. m_nextToken is kept, so numbers are not reused
    // straight after a restart.
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers[i].Shutdown();
    m_mainWorker.Shutdown();
    delete[] m_workers;
    m_workers = nullptr;
    m_workerCount = 0;
    m_mutex.Lock();
    m_tokens.Clear();
    m_mutex.Unlock();
}

// Takes the first candidate with an empty queue and a waiting thread, else the shortest queue, the
// earlier one on a tie. With queues 2, 0, 0, 1 and only the third thread waiting, the third wins
// over the second. The counts are read without locks, so the choice is a good guess and not a
// guarantee.
JobWorker* JobManager::ChooseWorker(bool mainThread)
{
    if (m_workerCount == 0 || mainThread)
        return &m_mainWorker;
    int32_t candidates = std::min(m_workerCount, kMaxCandidates);
    JobWorker* fewest = nullptr;
    for (int32_t i = 0; i < candidates; ++i) {
        // Above 8 workers, eight random draws keep the cost fixed; the same worker may be drawn
        // twice.
        JobWorker* worker =
            m_workerCount > kMaxCandidates ? &m_workers[RandomBelow(uint32_t(m_workerCount))] : &m_workers[i];
        int32_t queued = worker->QueuedCount();
        if (queued == 0 && worker->State() == JOBWORKER_WAITING)
            return worker;
        if (!fewest || queued < fewest->QueuedCount())
            fewest = worker;
    }
    return fewest;
}

int64_t JobManager::AddJob(JobCallback callback, void* callerValue, void* userData, int32_t taskToken,
                           const int32_t* dependencies, int32_t dependencyCount, bool mainThread)
{
    if (!callback)
        return -1;
    JobWorker* worker = ChooseWorker(mainThread);
    if (!worker)
        return -1;
    return worker->QueueJob(callback, callerValue, userData, taskToken, dependencies, dependencyCount);
}

int32_t JobManager::NewTaskToken()
{
    m_mutex.Lock();
    int32_t token = m_nextToken;
    // Wraps to 0 and not below it, since a negative token means none.
    m_nextToken = token == INT_MAX ? 0 : token + 1;
    m_tokens.Insert(token, 1);
    m_mutex.Unlock();
    return token;
}

bool JobManager::AcquireTaskToken(int32_t token)
{
    m_mutex.Lock();
    uint32_t* count = m_tokens.Find(token);
    if (count)
        ++*count;
    m_mutex.Unlock();
    // The pointer is only compared with null here; outside the mutex the entry may already be
    // gone.
    if (!count)
        Runtime_Error("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
    return count != nullptr;
}

void JobManager::ReleaseTaskToken(int32_t token)
{
    m_mutex.Lock();
    uint32_t* count = m_tokens.Find(token);
    // Copied because Remove ends the entry, while the checks after the unlock still need the old
    // count.
    uint32_t held = count ? *count : 0;
    if (held == 1)
        m_tokens.Remove(token);
    else if (count && held != 0 && held <= kHighestRefCount)
        --*count;
    m_mutex.Unlock();
    // Reported after the unlock. The number shown is the stored count less one, so a count of 0
    // prints as -1, and the entry is left as it was.
    if (!count)
        Runtime_Error("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
    else if (held == 0 || held > kHighestRefCount)
        Runtime_Error("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an "
                      "acquire?\n",
                      token, int32_t(held - 1));
}

bool JobManager::TokenExists(int32_t token)
{
    m_mutex.Lock();
    bool exists = m_tokens.Find(token) != nullptr;
    m_mutex.Unlock();
    return exists;
}

int64_t JobManager::RunMainThreadJobs(int64_t budgetMicros)
{
    int64_t deadline = Timing_GetTimeMicros() + budgetMicros;
    // The clock is checked after each step, so even a budget of 0 runs one step, and a long job
    // can overrun. Jobs that are all blocked are tried again until the deadline.
    while (m_mainWorker.QueuedCount() > 0) {
        m_mainWorker.Step();
        if (Timing_GetTimeMicros() >= deadline)
            break;
    }
    if (m_workerCount > 0)
        m_workers[m_reapTurn++ % uint32_t(m_workerCount)].Reap();
    return std::max<int64_t>(0, deadline - Timing_GetTimeMicros());
}

// --- the process's manager

JobManager* JobManager_Get()
{
    return g_jobManager;
}

void JobManager_Start()
{
    if (g_jobManager)
        return;
    g_jobManager = new JobManager();
    g_jobManager->Init(OS_HardwareThreads());
}

void JobManager_Stop()
{
    // The destructor joins the workers while the pointer is still set, so jobs that are finishing
    // can still reach the manager.
    delete g_jobManager;
    g_jobManager = nullptr;
}
