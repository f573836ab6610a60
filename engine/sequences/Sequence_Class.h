// Sequences and playing sequences.
//
// CSequence (kind 8, class "Sequence"): a timeline of tracks with its play mode, speed, length, origin and volume, its
// message and moment events (two keyframe stores) and the functions its record names for its event members
// ("event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin", "event_step_end",
// "event_async_system", "event_broadcast_message": each the number -1 until a method is bound). Tracks added at the
// front end up in the reverse of the order they were added in.
//
// CSequenceInstance (kind 9, class "SequenceInstance"): a playing sequence - the head, its direction and speed scale,
// paused, finished, and the tree of evaluated nodes. Its behaviour is the sequence manager's (Sequence_Manager.h).
// Main thread only.
#pragma once

#include "core/Hash.h"
#include "sequences/Sequence_Tracks.h"

#include <cstdint>
#include <map>

class TrackEvalNode;

enum SequencePlayMode : int32_t {
    SEQUENCE_ONESHOT = 0,
    SEQUENCE_LOOP = 1,
    SEQUENCE_PINGPONG = 2,
};

class CSequence final : public CSequenceBaseClass {
public:
    CSequence();
    ~CSequence() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;

    void SetName(const char* name);
    // A top-level track, first or last.
    void AddTrack(CSequenceBaseTrack* track, bool atEnd);
    void RemoveTrack(CSequenceBaseTrack* track);
    // Applies the play mode to a new head: one-shot clamps to [0, length] (finished when the head runs off the end it
    // moves towards), loop wraps with the float remainder, ping-pong reflects and turns the direction. A length of 0
    // or less keeps a ping-pong head where it is. wrapped: the mode moved or clamped the head.
    void WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const;

    int32_t m_index = 0;
    char* m_name = nullptr;
    int32_t m_loopmode = SEQUENCE_ONESHOT;
    float m_playbackSpeed = 30.0f;
    int32_t m_playbackSpeedType = 0; // 0 frames per second, 1 frames per game frame
    float m_length = 0;
    float m_xorigin = 0, m_yorigin = 0;
    float m_volume = 1;
    int32_t m_reserved[2] = {0, 0};
    uint8_t m_fromDataFile = 0;
    CKeyFrameStore* m_messageEventKeyframes;
    CKeyFrameStore* m_momentKeyframes;
    SequenceTrackList m_tracks;
    int32_t m_eventFunctionCount = 0;
    CHashMap<int32_t, int32_t> m_eventFunctions{8}; // event index -> function id
};

// The sequence's canvas: the box the sprites of its graphic tracks cover at rest (those of its group tracks and of the
// sequences its sequence tracks play included), each sprite's origin at the sequence's origin, before any parameter
// track moves, scales or turns it. A UI layer measures a sequence element by it. (0, 0) when it shows no sprite.
struct SequenceCanvas {
    float width = 0, height = 0;
};
SequenceCanvas Sequence_Canvas(const CSequence* sequence);

// What an instance track made (or was handed) for one key channel, keyed by the evaluation path down to the key.
struct TrackInstanceEntry {
    CTrackKeyBase* key = nullptr;
    int32_t overrideObject = -1;
    int32_t instance = -1;
    bool owned = false; // made by the track: destroyed with the playing sequence
};

// The particle system of a particle track's current key, keyed by the evaluation path down to the track.
struct TrackParticleEntry {
    CTrackKeyBase* key = nullptr;
    int32_t system = -1;
};

// The emitter and voice of an audio key channel, keyed by the evaluation path down to the key.
struct TrackAudioEntry {
    int32_t voice = -1;
    int32_t direction = 1;
    int32_t emitter = -1;
};

class CSequenceInstance final : public CSequenceBaseClass {
public:
    CSequenceInstance();
    ~CSequenceInstance() override = default;

    void Mark(uint32_t* markBits, int32_t capacity) override;

    void Pause();
    void Play();

    int32_t m_id = -1;
    TrackEvalNode* m_activeTracks = nullptr;
    int32_t m_sequence = -1;
    float m_headPosition = 0;
    float m_lastHeadPosition = 0;
    float m_headDirection = 1;
    float m_speedScale = 1;
    float m_volume = 1;
    uint8_t m_paused = 0;
    uint8_t m_finished = 0;
    uint8_t m_started = 0;
    uint8_t m_wrapped = 0;
    int32_t m_elementIdCache = -1;
    std::map<SequencePathKey, TrackInstanceEntry> m_trackInstances;
    std::map<SequencePathKey, TrackParticleEntry> m_trackParticles;
    std::map<SequencePathKey, TrackAudioEntry> m_trackAudio;
};
