// Keys, keyframes and keyframe stores: the timeline data of tracks and of a sequence's message and moment events.
//
// A key (kind 16) holds one channel's value in the form of its track type; a keyframe (kind 15) is a span on the
// frame axis holding one key per channel; a store (kind 14) holds a track's keyframes sorted by frame, no two at
// the same frame when only AddKeyframe filled it.
//
// Spans: a keyframe covers [frame, frame + length); a stretched one lasts until the next keyframe's frame, the last
// stretched one without end (the largest float stands for its span). FindKeyframeAt searches by span; the index
// range of keys crossed between two heads uses frame + length.
//
// Change stamps: a keyframe refreshes from its keys, except those of real and audio-effect keys, which ask the curve
// each key names in the curve table; a store refreshes from its keyframes. AddKeyframe touches the new keyframe,
// then the store. Main thread only.
#pragma once

#include "core/Hash.h"
#include "sequences/Sequence_Objects.h"

#include <cstdint>
#include <vector>

class CAnimCurve;

enum SequenceKeyType : int32_t {
    KEY_GRAPHIC,
    KEY_AUDIO,
    KEY_REAL,
    KEY_COLOUR,
    KEY_BOOL,
    KEY_STRING,
    KEY_SEQUENCE,
    KEY_SPRITE_FRAMES,
    KEY_INSTANCE,
    KEY_TEXT,
    KEY_PARTICLE,
    KEY_AUDIO_EFFECT,
    KEY_MESSAGE,
    KEY_MOMENT,
    KEY_TYPE_COUNT,
};

// --- keys

class CTrackKeyBase : public CSequenceBaseClass {
public:
    explicit CTrackKeyBase(SequenceKeyType type);
    ~CTrackKeyBase() override = default;

    SequenceKeyType m_keyType;
    int32_t m_channel = -1;
};

// A new key of the type with its defaults.
CTrackKeyBase* TrackKey_Create(SequenceKeyType type);

// Graphic (sprite), instance (object), particle (particle system), sequence (sequence table index) and sprite-frames
// (image) keys: one index each.
class CIndexTrackKey final : public CTrackKeyBase {
public:
    explicit CIndexTrackKey(SequenceKeyType type);
    // A sequence key greys the sequence its index names.
    void Mark(uint32_t* markBits, int32_t capacity) override;

    int32_t index; // -1, or 0 for sprite frames
};

class CBoolTrackKey final : public CTrackKeyBase {
public:
    CBoolTrackKey() : CTrackKeyBase(KEY_BOOL) {}
    uint8_t value = 0;
};

class CStringTrackKey final : public CTrackKeyBase {
public:
    CStringTrackKey() : CTrackKeyBase(KEY_STRING) {}
    ~CStringTrackKey() override;
    char* value = nullptr;
};

class CAudioTrackKey final : public CTrackKeyBase {
public:
    CAudioTrackKey() : CTrackKeyBase(KEY_AUDIO) {}
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};

// Real, audio-effect and colour keys: a value, or a curve (embedded, or a slot of the curve table).
class CCurveTrackKey final : public CTrackKeyBase {
public:
    explicit CCurveTrackKey(SequenceKeyType type);
    void Mark(uint32_t* markBits, int32_t capacity) override;

    // A curve index or an embedded curve.
    bool HoldsCurve() const { return curveIndex != -1 || embeddedCurve; }
    // The embedded curve when the key says so, else the table's entry (null when there is none).
    CAnimCurve* Curve() const;

    float value = 0;            // real and audio-effect keys
    uint32_t colour = 0xFFFFFFFF; // colour keys (a ColourWord)
    int32_t hasEmbeddedCurve = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
};

class CTextTrackKey final : public CTrackKeyBase {
public:
    CTextTrackKey() : CTrackKeyBase(KEY_TEXT) {}
    ~CTextTrackKey() override;
    char* text = nullptr;
    uint8_t wrap = 0;
    int32_t wrapMode = 0;
    int32_t alignment = 0; // horizontal in bits 0-7, vertical above
    int32_t origin = 0;    // 0 to 8: column + 3 x row of the box
    int32_t fontIndex = -1;
};

class CMessageEventKey final : public CTrackKeyBase {
public:
    CMessageEventKey() : CTrackKeyBase(KEY_MESSAGE) {}
    ~CMessageEventKey() override;
    std::vector<char*> messages; // owned; a null entry for a message without text
};

// Its "event" member holds -1 until Sequence_Prepare binds the named function.
class CMomentEventKey final : public CTrackKeyBase {
public:
    CMomentEventKey();
    ~CMomentEventKey() override;
    char* functionName = nullptr;
};

// --- keyframes

using KeyChannelMap = CHashMap<int32_t, CTrackKeyBase*>;

class CKeyframe final : public CSequenceBaseClass {
public:
    explicit CKeyframe(SequenceKeyType keyType);
    ~CKeyframe() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Refresh() override;

    // The key of the channel; null when the keyframe has none.
    CTrackKeyBase* GetChannel(int32_t channel);
    // The first occupied entry of the channel map in its slot order; null when empty.
    CTrackKeyBase* GetFirstChannel() const;
    // The map becomes the keyframe's (the old one freed).
    void TakeChannels(KeyChannelMap* channels);

    float m_frame = 0;
    float m_length = 0;
    uint8_t m_stretch = 0;
    uint8_t m_disabled = 0;
    SequenceKeyType m_keyType;
    KeyChannelMap* m_channels;
};

// --- stores

class CKeyFrameStore final : public CSequenceBaseClass {
public:
    explicit CKeyFrameStore(SequenceKeyType keyType);
    ~CKeyFrameStore() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Refresh() override;

    int32_t GetKeyframeCount() const { return m_count; }
    CKeyframe* At(int32_t index) const { return index >= 0 && index < m_count ? m_keyframes[index] : nullptr; }

    // Adds a keyframe at its place in frame order, taking the map; false (the map stays the caller's) when a
    // keyframe of that frame exists. The disabled flag is not applied.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels);
    // The index of the keyframe whose span holds t (the last one also when t and its end both equal end); -1.
    int32_t FindKeyframeAt(float t, float end) const;
    // The span FindKeyframeAt gives keyframe i.
    float Span(int32_t index) const;
    // The index range of the keyframes met moving from t0 to t1; the first output nearer t0. False when none.
    bool GetKeyframeIndexRange(float t0, float t1, int32_t* first, int32_t* last, float direction, bool includeEnd,
                               float end) const;
    // Up to two index ranges crossed by a head's move in a play mode (0 one-shot, 1 loop, 2 ping-pong); every
    // output starts at -1. stepInverse is 1 / |the head's advance per step| (0: no bounce tolerance).
    bool GetKeyframesCrossed(int32_t mode, float stepInverse, float length, float t0, float t1, float direction,
                             int32_t first[2], int32_t last[2], bool includeEnd, bool wrapped) const;
    // A keyframe's length as drawing and the sprite steps use it: 0 outside [0, count); a stretched one's reaches
    // the next keyframe (the last: end) less 1.
    float GetKeyLength(int32_t index, float end) const;

    SequenceKeyType m_keyType;
    CKeyframe** m_keyframes = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0; // doubles, from 1
};
