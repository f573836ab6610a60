/*
 * Decodes compressed and streamed sounds ahead of playback, in tasks spread over the worker slots.
 * A task enters a slot's incoming list, is moved to the active list by Step, opens its stream,
 * decodes while it runs, and ends on the finished list until the main thread collects it. Messages
 * follow by handle: PostMessage leaves them with the slot, Step passes them to the task, and Run
 * applies them once the stream is open. The slot lock guards the lists only, so opening and
 * decoding happen outside it.
 */
#include "zzal/DecodingTask.h"

#include "zzal/ALsource.h"
#include "zzal/AudioCore.h"
#include "zzal/Audio_Asset.h"
#include "zzal/BufferQueue.h"
#include "zzal/CompressedAudioStream.h"

#include <algorithm>
#include <chrono>

namespace {

// Create posts at most four messages, so a task can take several more before its list has to grow
// on the worker.
constexpr size_t kMessageRoom = 16;

// The streamed flag is tested first: a sound that is not streamed is read from memory whatever its
// compressed flag says. The memory stream reads the asset's bytes in place, so they must outlive
// the task.
CompressedAudioStream* StreamFor(const AudioAsset* sound)
{
    if (!sound->streamed)
        return VorbisMemoryStream_Create(sound->compressedData, sound->compressedLength);
    if (sound->compressed)
        return VorbisFileStream_Create(sound->filePath.c_str());
    return WavFileStream_Create(sound->filePath.c_str());
}

void DestroyTasks(ZZALVector<DecodingTask*>& tasks)
{
    for (DecodingTask* task : tasks)
        ZZAL_Delete(task);
    tasks.clear();
}

} // namespace

// Nothing here needs a lock, because no worker knows the task until AddTask. Without a pool the
// result is null, which AddTask ignores.
DecodingTask* DecodingTask::Create(AudioAsset* sound, AudioNoise* voice)
{
    BufferQueuePool* pool = AudioCore_Pool();
    if (!pool)
        return nullptr;
    BufferQueue* queue = pool->Take();
    queue->NameBuffers(sound->name.c_str());
    auto* task = ZZAL_New<DecodingTask>(StreamFor(sound), queue, voice->handle);
    ZZOpenAL::SourcePtr(AudioNoise_SourceId(voice), ZZOpenAL::AL_SOURCE_STREAM_QUEUE, queue);
    // Messages are applied in the order posted, so the loop settings are in place before the seek.
    task->Post({kTaskLoopFlag, voice->looping ? 1.0 : 0.0});
    task->Post({kTaskLoopStart, voice->loopStart});
    task->Post({kTaskLoopEnd, voice->loopEnd});
    // An offset of -1 means that the voice names none and the asset's start position counts. With
    // a start position of 2.5, offset -1 seeks to 2.5, offset 4 seeks to 4, and offset 0 posts no
    // seek, so the sound begins at its start.
    if (voice->offset == -1.0f && sound->startPosition > 0.0f)
        task->Post({kTaskSeek, double(sound->startPosition)});
    else if (voice->offset > 0.0f)
        task->Post({kTaskSeek, double(voice->offset)});
    return task;
}

DecodingTask::DecodingTask(CompressedAudioStream* stream, BufferQueue* queue, uint32_t handle)
    : m_stream(stream), m_queue(queue), m_handle(handle)
{
    m_messages.reserve(kMessageRoom);
}

DecodingTask::~DecodingTask()
{
    // The task owns its stream but not the queue, which came from the pool.
    ZZAL_Delete(m_stream);
}

const char* DecodingTask::ErrorText() const
{
    return m_stream ? m_stream->ErrorText() : "";
}

void DecodingTask::Post(const TaskMessage& message)
{
    m_messages.push_back(message);
}

void DecodingTask::Start()
{
    m_state = kOpening;
    m_stream->Open();
}

// A stream still opening changes nothing here, so the next step asks again; a file's open may
// complete later on the host's thread.
void DecodingTask::CheckOpen()
{
    int32_t state = m_stream->GetState();
    if (state == CompressedAudioStream::kReady) {
        m_state = kRunning;
    } else if (state == CompressedAudioStream::kFailed) {
        m_queue->SetFlags(BufferQueue::kDecoderReleased);
        m_state = kFailed;
    }
}

void DecodingTask::Apply(const TaskMessage& message)
{
    switch (message.kind) {
    case kTaskLoopFlag: m_stream->SetLooping(message.value != 0.0); break;
    case kTaskLoopStart: m_stream->SetLoopStart(message.value); break;
    case kTaskLoopEnd: m_stream->SetLoopEnd(message.value); break;
    case kTaskSeek: m_stream->Seek(message.value); break;
    case kTaskStop: m_stream->Close(); break;
    default: break;
    }
}

// One cycle of a running task: apply messages, notice a released source, then fill free blocks
// until the queue has none left or the stream stops being ready.
void DecodingTask::Run()
{
    size_t taken = 0;
    // A message that closes the stream ends this loop. With loop flag, stop and seek waiting, the
    // first two are applied and the seek never is.
    while (taken < m_messages.size() && m_stream->IsOpen())
        Apply(m_messages[taken++]);
    m_messages.erase(m_messages.begin(), m_messages.begin() + ptrdiff_t(taken));
    // Once the source has let go of the queue nobody plays the blocks, so the stream is closed and
    // the switch below finishes the task.
    if (m_stream->IsOpen() && (m_queue->Flags() & BufferQueue::kSourceReleased) != 0)
        m_stream->Close();
    switch (m_stream->GetState()) {
    case CompressedAudioStream::kClosed:
        m_queue->SetFlags(BufferQueue::kDecoderReleased);
        m_state = kFinished;
        return;
    // An ended stream does not finish the task: a later seek or loop change can make it ready
    // again, so the task stays active until it is stopped or the source lets go.
    case CompressedAudioStream::kEnded:
        m_queue->SetFlags(BufferQueue::kEndOfStream);
        return;
    case CompressedAudioStream::kFailed:
        m_queue->SetFlags(BufferQueue::kDecoderReleased);
        m_state = kFailed;
        return;
    case CompressedAudioStream::kReady:
        break;
    default:
        return;
    }
    // The flag may be left from an earlier end that a seek has undone.
    m_queue->ClearEndOfStream();
    while (ZZOpenAL::StreamBlock* block = m_queue->TakeFree()) {
        m_stream->Decode(block);
        switch (m_stream->GetState()) {
        case CompressedAudioStream::kReady:
            m_queue->ClearEndOfStream();
            m_queue->SubmitFilled(block);
            continue;
        case CompressedAudioStream::kEnded:
            // The last block may be partly filled or empty. An empty one goes back unused, and a
            // filled one is submitted before the flag is set, so that the end is not announced
            // ahead of its data.
            if (block->Filled() == 0)
                m_queue->ReturnBlock(block);
            else
                m_queue->SubmitFilled(block);
            m_queue->SetFlags(BufferQueue::kEndOfStream);
            return;
        default:
            m_queue->ReturnBlock(block);
            m_queue->SetFlags(BufferQueue::kDecoderReleased);
            m_state = kFailed;
            return;
        }
    }
}

DecodingWorker::DecodingWorker(DecodingTaskManager* manager, size_t room) : owner(manager)
{
    active.reserve(room);
    incoming.reserve(room);
    finished.reserve(room);
    pendingMessages.reserve(room);
}

DecodingTaskManager::DecodingTaskManager(int32_t mode, size_t room) : m_mode(mode), m_room(room)
{
    StartWorkers();
}

DecodingTaskManager::~DecodingTaskManager()
{
    StopWorkers();
}

void DecodingTaskManager::StartWorkers()
{
    // Cleared before any thread is made, or a new worker would see the old stop and leave its loop
    // at once.
    m_stopping.store(false, std::memory_order_release);
    for (DecodingWorker*& worker : m_workers) {
        if (worker)
            continue;
        worker = ZZAL_New<DecodingWorker>(this, m_room);
        if (m_mode == 1)
            ZZAL_ThreadCreate(&worker->thread, WorkerLoop, worker);
    }
}

void DecodingTaskManager::StopWorkers()
{
    {
        // The flag changes under the lock the workers wait with; otherwise a worker that had just
        // tested it could go to sleep and miss the wake-up.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
    for (DecodingWorker*& worker : m_workers) {
        if (!worker)
            continue;
        // The join comes before the lists are destroyed, since the thread may still be inside one
        // of their tasks.
        ZZAL_ThreadStopAndJoin(worker->thread);
        DestroyTasks(worker->active);
        DestroyTasks(worker->incoming);
        DestroyTasks(worker->finished);
        ZZAL_Delete(worker);
        worker = nullptr;
    }
}

void DecodingTaskManager::AddTask(DecodingTask* task)
{
    if (!task)
        return;
    DecodingWorker* chosen = nullptr;
    size_t fewest = SIZE_MAX;
    for (DecodingWorker* worker : m_workers) {
        if (!worker)
            continue;
        ZZALLock lock(worker->lock);
        // Finished tasks do not count, as they cost no more decoding. With counts 2, 1, 1 and 3
        // the second slot is chosen.
        size_t count = worker->incoming.size() + worker->active.size();
        if (count < fewest) {
            fewest = count;
            chosen = worker;
        }
    }
    if (!chosen) {
        ZZAL_Delete(task);
        return;
    }
    ZZALLock lock(chosen->lock);
    chosen->incoming.push_back(task);
}

void DecodingTaskManager::PostMessage(uint32_t handle, const TaskMessage& message)
{
    auto holds = [handle](const ZZALVector<DecodingTask*>& tasks) {
        return std::any_of(tasks.begin(), tasks.end(), [handle](const DecodingTask* t) { return t->Handle() == handle; });
    };
    for (DecodingWorker* worker : m_workers) {
        if (!worker)
            continue;
        ZZALLock lock(worker->lock);
        if (holds(worker->active) || holds(worker->incoming)) {
            // The message is parked with the slot instead of given to the task, whose own message
            // list belongs to the worker.
            worker->pendingMessages.push_back({handle, message});
            return;
        }
        if (holds(worker->finished)) {
            ZZAL_Log(ZZAL_LOG_WARNING,
                     "Warning: Message for sound with id %d was rejected as it has finished and is waiting to "
                     "deinitialise\n",
                     int32_t(handle));
            return;
        }
    }
    ZZAL_Log(ZZAL_LOG_ERROR, "Error: Could not find decoding task for sound with id %d\n", int32_t(handle));
}

void DecodingTaskManager::CollectFinished(ZZALVector<DecodingTask*>& finished)
{
    for (DecodingWorker* worker : m_workers) {
        if (!worker)
            continue;
        ZZALLock lock(worker->lock);
        finished.insert(finished.end(), worker->finished.begin(), worker->finished.end());
        worker->finished.clear();
    }
}

void DecodingTaskManager::Step(DecodingWorker& worker)
{
    {
        ZZALLock lock(worker.lock);
        // Incoming tasks join before the messages are handed out, so a message posted right after
        // AddTask finds its task. One whose task has finished in the meantime matches nothing and
        // is dropped.
        worker.active.insert(worker.active.end(), worker.incoming.begin(), worker.incoming.end());
        worker.incoming.clear();
        for (const auto& [handle, message] : worker.pendingMessages) {
            for (DecodingTask* task : worker.active) {
                if (task->Handle() == handle) {
                    task->Post(message);
                    break;
                }
            }
        }
        worker.pendingMessages.clear();
    }
    // The list is read without the lock because only this worker changes it; the erase below locks
    // because other threads read it.
    for (size_t i = 0; i < worker.active.size();) {
        DecodingTask* task = worker.active[i];
        if (m_mode == 1)
            PauseCheck();
        // These are separate tests so that a stream which opens at once goes from new to running
        // and decodes its first blocks in the same step.
        if (task->GetState() == DecodingTask::kNew)
            task->Start();
        if (task->GetState() == DecodingTask::kOpening)
            task->CheckOpen();
        if (task->GetState() == DecodingTask::kRunning)
            task->Run();
        if (!task->Done()) {
            ++i;
            continue;
        }
        // The index stays put after an erase: when the second of three tasks is done, the third
        // moves into its place and is stepped next.
        ZZALLock lock(worker.lock);
        worker.active.erase(worker.active.begin() + ptrdiff_t(i));
        worker.finished.push_back(task);
    }
}

void DecodingTaskManager::StepAll()
{
    // In mode 1 the threads step the slots, and a second caller would put two threads on one
    // stream.
    if (m_mode != 0)
        return;
    for (DecodingWorker* worker : m_workers) {
        if (worker)
            Step(*worker);
    }
}

size_t DecodingTaskManager::TaskCount(int32_t slot)
{
    if (slot < 0 || slot >= kWorkers || !m_workers[slot])
        return 0;
    DecodingWorker& worker = *m_workers[slot];
    ZZALLock lock(worker.lock);
    return worker.incoming.size() + worker.active.size() + worker.finished.size();
}

void DecodingTaskManager::PauseCheck()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_pauseRequested.load(std::memory_order_acquire))
        return;
    if (m_pausedCount.fetch_add(1, std::memory_order_acq_rel) + 1 == kWorkers)
        m_wake.notify_all();
    // Stopping ends the wait too, or StopWorkers would join a thread that never wakes.
    m_wake.wait(lock, [this] {
        return !m_pauseRequested.load(std::memory_order_acquire) || m_stopping.load(std::memory_order_acquire);
    });
}

void DecodingTaskManager::WorkerLoop(void* raw)
{
    auto* worker = static_cast<DecodingWorker*>(raw);
    DecodingTaskManager* manager = worker->owner;
    while (!ZZAL_ThreadStopRequested(worker->thread) && !manager->m_stopping.load(std::memory_order_acquire)) {
        manager->PauseCheck();
        // Taken before the step, so decoding time is part of the cycle: 5 ms of work leaves 11 ms
        // of sleep, and 16 ms or more leaves none.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kCycleNanos);
        manager->Step(*worker);
        std::unique_lock<std::mutex> lock(manager->m_lock);
        manager->m_wake.wait_until(lock, deadline, [manager] {
            return manager->m_pauseRequested.load(std::memory_order_acquire) ||
                   manager->m_stopping.load(std::memory_order_acquire);
        });
    }
}
