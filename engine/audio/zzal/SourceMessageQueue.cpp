/*
 * Carries end-of-playback notifications from a sound's start to the host. Post files one under its
 * source id, Cancel or ReleaseEnded adds that id to the released list, Drain moves one pending
 * notification per released id to the ended list, and NextEnded hands them out singly. Until Drain
 * runs, a released notification still counts as pending.
 */
#include "zzal/SourceMessageQueue.h"

#include "zzal/Audio_Noise.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<SourceMessageQueue*> g_messages{nullptr};

} // namespace

SourceMessageQueue::SourceMessageQueue()
{
    m_released.reserve(256);
}

void SourceMessageQueue::Post(int32_t sourceIndex, uint32_t handle, uint32_t soundId)
{
    const ZZALVector<uint32_t>& sources = Voices_SourceIds();
    if (sourceIndex < 0 || size_t(sourceIndex) >= sources.size())
        return;
    ZZALLock lock(m_lock);
    m_pending[sources[size_t(sourceIndex)]].push_back({handle, soundId, 0});
    ++m_pendingCount;
    // Growing here, on the posting thread, keeps room for each pending notification: the 257th
    // finds a capacity of 256 and reserves 514.
    if (m_released.capacity() < m_pendingCount)
        m_released.reserve(m_pendingCount * 2);
}

bool SourceMessageQueue::HasUnreleased(uint32_t sourceId) const
{
    auto pending = m_pending.find(sourceId);
    if (pending == m_pending.end())
        return false;
    // With two notifications pending and the id released once, one is left to release; released
    // twice, none is, and a further release is ignored.
    size_t released = size_t(std::count(m_released.begin(), m_released.end(), sourceId));
    return released < pending->second.size();
}

void SourceMessageQueue::CancelSource(uint32_t sourceId)
{
    if (!HasUnreleased(sourceId))
        return;
    m_pending[sourceId].back().stopped = 1;
    m_released.push_back(sourceId);
}

void SourceMessageQueue::Cancel(int32_t sourceIndex)
{
    uint32_t sourceId = Voices_SourceId(sourceIndex);
    ZZALLock lock(m_lock);
    CancelSource(sourceId);
}

void SourceMessageQueue::ReleaseEnded(const ResetSourceRecord* sources, size_t count)
{
    ZZALLock lock(m_lock);
    for (size_t i = 0; i < count; ++i) {
        if (sources[i].cut)
            CancelSource(sources[i].sourceId);
        else if (HasUnreleased(sources[i].sourceId))
            m_released.push_back(sources[i].sourceId);
    }
}

void SourceMessageQueue::Drain()
{
    ZZALLock lock(m_lock);
    for (uint32_t sourceId : m_released) {
        auto& queue = m_pending[sourceId];
        if (queue.empty())
            continue;
        // The oldest notification of a source leaves first, matching the order its sounds were
        // started in.
        m_ended.push_back(queue.front());
        queue.pop_front();
        --m_pendingCount;
    }
    m_released.clear();
}

void SourceMessageQueue::FlushAll()
{
    ZZALLock lock(m_lock);
    for (auto& [sourceId, queue] : m_pending) {
        for (SourceMessage message : queue) {
            message.stopped = 1;
            m_ended.push_back(message);
        }
    }
    m_pending.clear();
    // Released ids must go together with the notifications they stand for, or the next Drain would
    // use them on sounds posted later.
    m_released.clear();
    m_pendingCount = 0;
}

ZZAL_Result SourceMessageQueue::NextEnded(SourceMessage* record)
{
    if (!record)
        return ZZAL_SetError(ZZAL_NULL_PARAMETER, "A given parameter was nullptr\n");
    if (m_ended.empty())
        return ZZAL_NOTHING_TO_DELIVER;
    *record = m_ended.front();
    m_ended.pop_front();
    return ZZAL_OK;
}

SourceMessageQueue* SourceMessages()
{
    return g_messages.load(std::memory_order_acquire);
}

void SourceMessages_Create()
{
    if (!SourceMessages())
        g_messages.store(ZZAL_New<SourceMessageQueue>(), std::memory_order_release);
}

void SourceMessages_Destroy()
{
    ZZAL_Delete(g_messages.exchange(nullptr, std::memory_order_acq_rel));
}

void SourceMessages_ReleaseEnded(const ResetSourceRecord* sources, size_t count)
{
    if (SourceMessageQueue* queue = SourceMessages())
        queue->ReleaseEnded(sources, count);
}
