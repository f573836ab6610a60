// The end-of-playback notifications: one for every sound the library starts (play queues aside), from the
// start, over the mixing thread that sees its source stop, to the tick, where the host takes them.
//
// A notification is posted for a source when its sound starts. It is released when the source is reset (the
// mixer hands the reset sources over) or when the host stops the voice (cancelled: reported as stopped). A
// source reset because its decoder gave up before the end of the stream is cancelled too: its sound did not end
// by itself, whichever of the mixer and the tick sees the failed decoder first. The count test (released
// entries of a source against its pending notifications) keeps a notification from being released twice by the
// ways a source can end. The tick drains the released ones into the ended list.
//
// Threads: the mixer calls ReleaseEnded; the main thread everything else. The lock is never held together
// with the context lock.
#pragma once

#include "zzal/Audio_Host.h"

#include <cstdint>

// A source the layer reset, as the mixer hands it over.
struct ResetSourceRecord {
    uint32_t sourceId;
    uint8_t cut; // its decoder released the stream before the end
};

class SourceMessageQueue {
public:
    SourceMessageQueue();

    // For the source at this index of the voices' source array.
    void Post(int32_t sourceIndex, uint32_t handle, uint32_t soundId);
    void Cancel(int32_t sourceIndex);
    // In order; a cut source is cancelled, any other released as ended.
    void ReleaseEnded(const ResetSourceRecord* sources, size_t count);
    void Drain();
    // Every outstanding notification, as stopped, sources in ascending id order.
    void FlushAll();
    // Main thread; 8 when nothing has ended.
    ZZAL_Result NextEnded(SourceMessage* record);

private:
    // Whether a source has a pending notification not yet released; lock held.
    bool HasUnreleased(uint32_t sourceId) const;
    void CancelSource(uint32_t sourceId);

    ZZALMap<uint32_t, ZZALDeque<SourceMessage>> m_pending;
    ZZALVector<uint32_t> m_released; // room for every pending notification, so that the mixer never grows it
    ZZALDeque<SourceMessage> m_ended;
    size_t m_pendingCount = 0;
    ZZALMutex m_lock;
};

SourceMessageQueue* SourceMessages();
void SourceMessages_Create();
void SourceMessages_Destroy();
// The mixer's call: nothing when the queue does not exist.
void SourceMessages_ReleaseEnded(const ResetSourceRecord* sources, size_t count);
