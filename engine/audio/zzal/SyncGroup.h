// A sync group plays several sounds that start, pause, resume and stop together, to the sample: each track
// gets its own voice, and the tracks' sources are linked to the first track's source, so that the source layer
// holds all of them back until every one has data and starts them in the same mixer block.
//
// States: 0 stopped, 1 playing, 2 paused, 3 stopping (the tracks fade out). Every refused operation logs its
// error (level 2) and leaves the group as it was. Main thread only.
#pragma once

#include "zzal/Audio_Host.h"

#include <cstdint>

struct AudioNoise;

class SyncGroup {
public:
    enum State : uint32_t { kStopped = 0, kPlaying = 1, kPaused = 2, kStopping = 3 };

    explicit SyncGroup(bool looping);

    void AddSound(uint32_t soundId);
    // A track that cannot start leaves the group stopped, with the voices it had taken released.
    void Play();
    void Pause();
    void Resume();
    void Stop();
    void ForceStop();
    // The tick's step: back to stopped once no track's voice still plays the sound it was started with.
    void Update();
    float GetPlaybackPosition();

    uint32_t GetState() const { return m_state; }
    size_t TrackCount() const { return m_tracks.size(); }

private:
    struct Track {
        uint32_t soundId;
        AudioNoise* voice;
        int32_t handle;
    };

    bool StartTrack(Track& track);
    void ReleaseTakenVoices();
    void ReleaseVoices();
    void Reset();

    ZZALVector<Track> m_tracks;
    ZZALVector<uint32_t> m_sourceIds;
    ZZALVector<uint8_t> m_stoppedNow;
    uint32_t m_state = kStopped;
    uint8_t m_looping;
};

// The sync groups of AudioCore: a group's index is its id; a new group takes the first empty slot.
int32_t SyncGroup_Create(bool looping);
SyncGroup* SyncGroup_Get(int32_t index);
// Not stopped: ForceStop first. False when the index names no group.
bool SyncGroup_Free(int32_t index);
void SyncGroups_UpdateAll();
void SyncGroups_DestroyAll();
