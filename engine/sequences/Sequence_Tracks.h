// Tracks: the typed timelines of a sequence, in doubly linked lists (a sequence's top-level tracks, a track's
// sub-tracks) walked from the first through the next-sibling links.
//
// Every track takes the next id of one counter that is never reset and is entered in the track registry under it;
// a link tag names another track by that id, resolved through the registry and cached. A track reads and writes the
// keyframes of the last track of its link chain (a chain that comes back to a track already visited ends there).
// A track leaves the registry, and its own curves the curve table, when it is freed or its weak references are
// cleared: both happen on the main thread for every track the collector frees.
//
// Parameter tracks (real, colour, audio effect) are not evaluated into nodes of their own: each is a sub-track of the
// track it animates and fills the property of that track's node its subType names. Main thread only.
#pragma once

#include "sequences/Sequence_Keys.h"

#include <cstdint>
#include <vector>

class CAnimCurve;
class CSprite;
class CSequenceBaseTrack;
class TrackEvalNode;

enum SequenceTrackType : int32_t {
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIPMASK = 8,
    TRACK_CLIPMASK_MASK = 9,
    TRACK_CLIPMASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
    TRACK_PARTICLE = 18,
    TRACK_AUDIO_EFFECT = 19,
};

struct SequenceTrackTypeInfo {
    int32_t type;
    const char* name;        // in the data file, after the two-letter prefix
    SequenceKeyType keyType; // KEY_TYPE_COUNT: the track has no keys
    bool parameter;          // real, colour and audio-effect tracks
};
// Null for a number no track type has.
const SequenceTrackTypeInfo* SequenceTrack_TypeInfo(int32_t type);
const SequenceTrackTypeInfo* SequenceTrack_TypeByName(const char* name);
// Tracks that give values to their parent's node and are not evaluated themselves (real, colour, bool, string,
// audio effect).
inline bool SequenceTrack_IsValueTrack(int32_t type)
{
    constexpr uint32_t kValueTypes = 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 19;
    return type >= 0 && type < 32 && (kValueTypes >> type) & 1u;
}

enum TrackTagKind : int32_t {
    TAG_LINK = 0,
    TAG_INVISIBLE = 1,
    TAG_DISABLE = 2,
};

// A list of tracks (a sequence's or a track's own).
struct SequenceTrackList {
    CSequenceBaseTrack* first = nullptr;
    CSequenceBaseTrack* last = nullptr;
};

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    // Registered under the next track id; an empty store of the type's key class when the type has keys.
    explicit CSequenceBaseTrack(int32_t type);
    ~CSequenceBaseTrack() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    // Both leave the registry and take the own curves out of the curve table first.
    void Free(bool keepMap) override;
    void ClearWeakRefs() override;

    // --- tags: at most one per kind; a later one of a kind replaces the earlier
    void AddTag(int32_t kind, int32_t linkedId = -1);
    bool HasTag(int32_t kind) const { return kind >= TAG_LINK && kind <= TAG_DISABLE && (m_tags & (1u << kind)); }
    void RemoveTag(int32_t kind);
    bool IsEnabled() const { return !(m_tags & (1u << TAG_DISABLE)); }
    bool IsVisible() const { return !(m_tags & (1u << TAG_INVISIBLE)); }
    // The track the link tag names (cached once found); null without a link or when no track has that id.
    CSequenceBaseTrack* GetLinkedTrack();
    // The last track of the link chain: this track without a link; a chain that comes back to a track it passed
    // ends there.
    CSequenceBaseTrack* GetLinkChainEnd() { return (m_tags & (1u << TAG_LINK)) ? FollowLinks() : this; }
    // The own store of the last track of the link chain.
    CKeyFrameStore* GetKeyframeStore() { return GetLinkChainEnd()->m_store; }
    int32_t GetKeyframeCount();

    // --- sub-tracks: a track already in a list leaves it first ("Sequence track has invalid parent" when its
    // parent is neither a sequence nor a track)
    void AddSubTrack(CSequenceBaseTrack* track, bool atEnd);
    // Nothing unless this track is the sub-track's parent.
    void RemoveSubTrack(CSequenceBaseTrack* track);

    void SetName(const char* name);
    void AddOwnCurve(CAnimCurve* curve);

    int32_t m_trackId;
    int32_t m_type;
    char* m_name = nullptr;
    int32_t m_subType = 0;
    int32_t m_traits = 0; // bit 0: the sub-tracks are not moved by this track's origin
    uint8_t m_allowScriptOverride = 0;
    std::vector<CAnimCurve*> m_ownCurves;
    ZZObjectBase* m_parent = nullptr; // a sequence or a track
    SequenceTrackList m_subTracks;
    CSequenceBaseTrack* m_next = nullptr;
    CSequenceBaseTrack* m_previous = nullptr;
    CKeyFrameStore* m_store = nullptr; // own keys; null for tracks without keys
    uint8_t m_tags = 0;                // one bit per tag kind
    int32_t m_linkedId = -1;
    CSequenceBaseTrack* m_linked = nullptr; // the resolved link
    // An audio track's bus, an audio-effect track's effect: made when first needed, kept with the track.
    ZZObjectBase* m_audio = nullptr;

private:
    CSequenceBaseTrack* FollowLinks();
};

// A new track of the type with an empty store when the type has keys; null for an unknown type.
CSequenceBaseTrack* SequenceTrack_Create(int32_t type);
// The registered track of that id; null when none.
CSequenceBaseTrack* SequenceTrackRegistry_Find(int32_t id);

// --- list operations shared by sequences and tracks (each an edit, Sequence_Objects.h, as are tag changes)
// Detaches the track from its parent, then links it first or last in the owner's list.
void SequenceTrack_Attach(ZZObjectBase* owner, SequenceTrackList& list, CSequenceBaseTrack* track, bool atEnd);
// Nothing unless the owner is the track's parent: the neighbours are joined and the track's links cleared.
void SequenceTrack_Detach(ZZObjectBase* owner, SequenceTrackList& list, CSequenceBaseTrack* track);
// The track, taken from its parent first, takes old's place in the owner's list; old is left without parent and
// siblings. Nothing when they are the same track.
void SequenceTrack_Replace(ZZObjectBase* owner, SequenceTrackList& list, CSequenceBaseTrack* old,
                           CSequenceBaseTrack* track);

// Typed track classes with operations of their own; the others are plain CSequenceBaseTrack of their type.
class CSequenceGraphicTrack final : public CSequenceBaseTrack {
public:
    CSequenceGraphicTrack() : CSequenceBaseTrack(TRACK_GRAPHIC) {}
    // The sprite of the key under the head into the node (-1 for none), with what the look-up found for the draw;
    // with addOrigin its origin is added to the node's, unless a script set that. The sprite, or null.
    const CSprite* Step(TrackEvalNode* node, float head, float length, bool addOrigin);
};

class CSequenceTextTrack final : public CSequenceBaseTrack {
public:
    CSequenceTextTrack() : CSequenceBaseTrack(TRACK_TEXT) {}
    // With addOrigin the text key's alignment within its box (the frame size when it wraps, else the measured text)
    // moves the node's origin; the effect flags follow the node's text-effect values.
    void Step(TrackEvalNode* node, float head, float length, bool addOrigin);
};

class CSequenceSpriteFramesTrack final : public CSequenceBaseTrack {
public:
    CSequenceSpriteFramesTrack() : CSequenceBaseTrack(TRACK_SPRITE_FRAMES) {}
    // The fractional frame at a position (between the frame values of the key there and the next); -1 when none.
    float GetImageIndexAt(float x);
};

struct SequencePoint {
    float time, value;
};

// Real (3), colour (4) and audio-effect (19) tracks.
class CSequenceParameterTrack final : public CSequenceBaseTrack {
public:
    explicit CSequenceParameterTrack(int32_t type) : CSequenceBaseTrack(type) {}

    // The channel's value at t from its point lists (rebuilt when the keys changed); false without points.
    bool EvaluateAt(int32_t channel, float t, float length, float* out);
    // False for a disabled track or one without keys.
    bool EvaluateIfEnabled(int32_t channel, float t, float length, float* out);
    // A colour track's four channels (alpha, red, green, blue) packed into a ColourWord, each 255 x its value
    // truncated and held to 255; false when a channel gives no value.
    bool EvaluateColourIfEnabled(float t, float length, uint32_t* out);
    // Whether EvaluateIfEnabled gives the channel's one value at any time without a search: the track enabled with
    // keys, and the channel's points all of one value (stepped, or a single point) with nothing changed since its
    // lists were checked.
    bool GivesOneValue(int32_t channel) const;
    // Channel k's points made anew from the keys and curves of the linked store (an edit, Sequence_Objects.h).
    void BuildPointList(int32_t channel, float length);
    bool KeysChangedSince(int32_t stamp);
    int32_t GetKeysStamp();
    // A zeroed point appended to the channel's list.
    SequencePoint* AddPoint(int32_t channel);
    // The area under the channel between a and b (step or linear); false when it cannot be read.
    bool Integrate(int32_t channel, float a, float b, float* out);

    int32_t m_interpolation = 0; // 0 step, 1 linear
    struct PointList {
        bool built = false;
        // Every point holds the same value: found when the list is built, cleared by any point added after.
        bool oneValue = false;
        std::vector<SequencePoint> points;
    };
    std::vector<PointList> m_pointLists;

private:
    // GivesOneValue less the track's own checks.
    bool HoldsOneValue(int32_t channel) const;
};

// The value of the last track of the link chain: a real or audio-effect track's channel, a colour track's word;
// false for any other track and for one that gives no value.
bool SequenceTrack_GetLinkedValue(CSequenceBaseTrack* track, int32_t channel, float t, float length, float* out);
// The parameter id of a track name (without regard to case); 0 for a missing or unknown name.
int32_t SequenceTrack_SubTypeFromName(const char* name);
