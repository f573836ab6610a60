// Compressed and streamed sounds are decoded ahead of playback. Every playing voice of such a sound owns one
// DecodingTask: its stream, a buffer queue shared with the voice's source, and the messages of the game thread
// (loop settings, seeks, stop). The DecodingTaskManager runs the tasks on four worker slots, each with its own
// thread that wakes every 16 ms (mode 1), or stepped by ZZAL_SubTick on the main thread (mode 0).
//
// Threads: the main thread makes tasks, posts messages and collects the finished ones; a slot's worker alone
// steps its tasks (and touches their streams and message lists); each slot's lock guards its lists. Nothing is
// allocated per block on a worker: the lists keep room for the voice count.
#pragma once

#include "zzal/Audio_Host.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class BufferQueue;
class CompressedAudioStream;
struct AudioAsset;
struct AudioNoise;

enum TaskMessageKind : int32_t {
    kTaskLoopFlag = 0,
    kTaskLoopStart = 1,
    kTaskLoopEnd = 2,
    kTaskSeek = 3,
    kTaskStop = 4,
};

struct TaskMessage {
    int32_t kind;
    double value;
};

class DecodingTask {
public:
    enum State : int32_t { kNew = 0, kOpening = 1, kRunning = 2, kFinished = 3, kFailed = 4 };

    // Main thread: a queue from the pool named after the sound, the stream of the sound's kind, the queue given
    // to the voice's source, and the voice's loop settings and start offset as the first messages.
    static DecodingTask* Create(AudioAsset* sound, AudioNoise* voice);
    DecodingTask(CompressedAudioStream* stream, BufferQueue* queue, uint32_t handle);
    ~DecodingTask();

    void Start();
    void CheckOpen();
    void Run();
    void Post(const TaskMessage& message);

    int32_t GetState() const { return m_state; }
    bool Done() const { return m_state == kFinished || m_state == kFailed; }
    uint32_t Handle() const { return m_handle; }
    const char* ErrorText() const;
    BufferQueue* Queue() const { return m_queue; }

private:
    void Apply(const TaskMessage& message);

    CompressedAudioStream* m_stream;
    BufferQueue* m_queue;
    int32_t m_state = kNew;
    ZZALVector<TaskMessage> m_messages;
    uint32_t m_handle;
};

class DecodingTaskManager;

struct DecodingWorker {
    explicit DecodingWorker(DecodingTaskManager* manager, size_t room);

    void* thread = nullptr;
    ZZALMutex lock;
    ZZALVector<DecodingTask*> active;
    ZZALVector<DecodingTask*> incoming;
    ZZALVector<DecodingTask*> finished;
    ZZALVector<std::pair<uint32_t, TaskMessage>> pendingMessages;
    DecodingTaskManager* owner;
};

class DecodingTaskManager {
public:
    static constexpr int32_t kWorkers = 4;
    static constexpr int64_t kCycleNanos = 16000000;

    // room: the tasks a slot holds without growing its lists (the voice count).
    DecodingTaskManager(int32_t mode, size_t room);
    ~DecodingTaskManager();

    // The slot with the fewest tasks takes it (the first of equal ones).
    void AddTask(DecodingTask* task);
    // To the slot that runs the task with the handle; refused with a warning when the task has finished and
    // waits to be collected, with an error when no slot has it.
    void PostMessage(uint32_t handle, const TaskMessage& message);
    // Every slot's finished tasks, slot by slot; the caller destroys them.
    void CollectFinished(ZZALVector<DecodingTask*>& finished);
    void Step(DecodingWorker& worker);
    // Mode 0 only: every slot once.
    void StepAll();
    // Threads stopped and joined, lists and tasks destroyed; then made anew.
    void StopWorkers();
    void StartWorkers();

    int32_t Mode() const { return m_mode; }
    // The tasks a slot holds (incoming, active and finished), for tests and the debug view.
    size_t TaskCount(int32_t slot);

private:
    static void WorkerLoop(void* raw);
    void PauseCheck();

    DecodingWorker* m_workers[kWorkers] = {};
    int32_t m_mode;
    size_t m_room;
    // The host tables have no condition variable: the timed sleep and the pause handshake use the platform's.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::atomic<int64_t> m_pausedCount{0};
    std::atomic<uint8_t> m_pauseRequested{0};
    std::atomic<bool> m_stopping{false};
};
