// The job system: short jobs (a callback and its user data) run on a pool of worker threads, and one extra queue
// that only the main thread drains, inside the frame's timing wait (RunMainThreadJobs).
//
// Workers: hardware threads - 2, at least 1, and the main-thread worker. A worker keeps a ring of jobs and runs
// them one at a time in queue order, except that a job naming dependency tokens waits while any of them is still
// in the token table. Its thread starts with the first job queued to it, sleeps on its condition when idle, and
// ends after 10 s idle; the next job queued to it starts a new one, and the main thread joins ended threads,
// one worker per call of RunMainThreadJobs, round robin.
//
// Task tokens: NewTaskToken enters a token with one hold (the caller's); a job queued with the token takes
// another and gives it back when it has run; the token leaves the table with its last hold, and the jobs that
// depend on it may run from then on.
//
// Locks, in this order: a worker's thread lifetime lock, its thread's lock (CThread), its "JobWorker" mutex,
// then "JobManager" (the token table). The lifetime lock is held by whoever starts, joins or frees the worker's
// thread and by producers while they reach it, so no producer touches a thread the main thread is freeing.
// Queued counts, states and current job ids are atomics, read without locks to choose a worker. Any thread may
// queue jobs and take or release tokens.
#pragma once

#include "core/Hash.h"
#include "core/MemoryManager.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CThread;
class JobManager;

using JobCallback = void (*)(void* userData);

struct Job {
    int64_t id;
    JobCallback callback;
    void* callerValue; // kept with the job, not handed to the callback
    void* userData;
    int32_t taskToken; // -1 none
    int32_t* dependencies; // a copy of the caller's tokens, or null
    int32_t dependencyCount;
};

// The states of a worker's thread.
enum JobWorkerState : int32_t {
    JOBWORKER_NO_THREAD = 0,
    JOBWORKER_RUNNING = 1,
    JOBWORKER_WAITING = 2,
    JOBWORKER_STOPPING = 3,
    JOBWORKER_ENDED = 4,
};

class JobWorker {
public:
    // A pool worker (index 0 or more, with a thread of its own) or the main-thread worker (index -1, none).
    void Init(JobManager* manager, int32_t index, bool hasThread);
    // Stops and joins the thread and frees the jobs still queued (they do not run).
    void Shutdown();

    // Queues the job and wakes or starts the thread. The job id, or -1 for a null callback or an unknown token.
    int64_t QueueJob(JobCallback callback, void* callerValue, void* userData, int32_t taskToken,
                     const int32_t* dependencies, int32_t dependencyCount);
    // Runs the first job that may run; false when jobs are queued but none may run yet.
    bool RunOneJob();
    // One turn of the worker: a job when one is queued, else the idle handling (the thread's wait or its end).
    void Step();
    // Joins and frees the thread once it ended (the main thread's reaping).
    void Reap();

    int32_t QueuedCount() const { return m_queued.load(std::memory_order_acquire); }
    int32_t State() const { return m_state.load(std::memory_order_acquire); }
    int64_t CurrentJobId() const { return m_currentJob.load(std::memory_order_acquire); }
    int32_t Index() const { return m_index; }
    int32_t Capacity() const { return m_capacity; }
    int32_t HighWaterMark() const { return m_highWater; }
    // Whether a thread object exists (under the lifetime lock).
    bool HasThreadObject();
    // Wakes the thread when it waits (as a queued job would).
    void Wake();

private:
    static void ThreadBody(void* self);
    // Under "JobWorker": whether every dependency token of the job has left the table.
    bool CanRun(const Job* job);
    void Grow();
    // With the lifetime lock and "JobWorker" held: joins and frees an ended thread (giving up the hold on its lock
    // first), wakes a waiting one, and starts a thread when none runs.
    void ManageThread(CThread*& held);
    void FreeThread();

    JobManager* m_manager = nullptr;
    bool m_hasThread = false;
    CThread* m_thread = nullptr;
    Job** m_ring = nullptr;
    int32_t m_read = 0;
    int32_t m_write = 0;
    std::atomic<int32_t> m_queued{0};
    int32_t m_capacity = 0;
    int32_t m_highWater = 0;
    int32_t m_index = -1;
    std::atomic<int32_t> m_state{JOBWORKER_NO_THREAD};
    std::atomic<int64_t> m_currentJob{-1};
    Mutex m_mutex{"JobWorker"};
    std::mutex m_lifetime;
    int64_t m_idleSince = -1;
    int64_t m_lastStartMicros = 0; // how long the last thread took to start
};

class JobManager {
public:
    JobManager();
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // The pool of hardware threads - 2 workers (at least 1) and the main-thread worker; no thread starts yet.
    void Init(int32_t hardwareThreads);
    // Stops and joins every thread; queued jobs are dropped. The manager can be started again with Init.
    void Shutdown();

    // Queues a job on a chosen worker (the main-thread worker with mainThread set). taskToken: a token the job
    // holds until it has run (-1 none); dependencies: tokens that must have left the table before it runs (the
    // array is copied). The job id, or -1 when the callback is null or no worker can be chosen.
    int64_t AddJob(JobCallback callback, void* callerValue, void* userData, int32_t taskToken,
                   const int32_t* dependencies, int32_t dependencyCount, bool mainThread);
    // A new token with one hold, the caller's.
    int32_t NewTaskToken();
    // Gives one hold back; "JobManager::ReleaseTaskToken() - token %d doesn't exist\n" for an unknown token.
    void ReleaseTaskToken(int32_t token);
    // Takes one more hold (a queued job's); false after "JobManager::AcquireTaskToken() - token %d doesn't
    // exist\n" for an unknown token.
    bool AcquireTaskToken(int32_t token);
    // Whether the token is in the table.
    bool TokenExists(int32_t token);

    // Main thread, during the timing wait: runs main-thread jobs until none is left or the budget (microseconds)
    // is spent, then reaps one pool worker's ended thread. The microseconds left, at least 0.
    int64_t RunMainThreadJobs(int64_t budgetMicros);

    int32_t WorkerCount() const { return m_workerCount; }
    JobWorker* Worker(int32_t index) { return index < 0 ? &m_mainWorker : &m_workers[index]; }

private:
    JobWorker* ChooseWorker(bool mainThread);

    JobWorker* m_workers = nullptr;
    int32_t m_workerCount = 0;
    JobWorker m_mainWorker;
    CHashMap<int32_t, uint32_t> m_tokens{8};
    int32_t m_nextToken = 0;
    Mutex m_mutex{"JobManager"};
    uint32_t m_reapTurn = 0;
};

// The process's job manager: made and initialised by JobManager_Start (start-up, once per process; later game
// passes keep it); null before.
JobManager* JobManager_Get();
void JobManager_Start();
// The end of the process: every worker thread is stopped and joined.
void JobManager_Stop();
