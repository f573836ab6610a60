/*
 * Implements the lifetime, garbage marking, change stamps and lookup of keys, keyframes and
 * stores. Marking runs down the chain from store to keyframe to key to curve or sequence, while
 * change stamps are pulled up it by the Refresh methods. AddKeyframe keeps a store's array sorted
 * by frame, and the binary searches in FindKeyframeAt and GetKeyframeIndexRange depend on that
 * order. GetKeyframesCrossed cuts a head's move into one or two straight runs and hands each to
 * GetKeyframeIndexRange. Destructors free text, maps and arrays but not the linked keys and
 * keyframes, which live by being greyed in Mark.
 */
#include "sequences/Sequence_Keys.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Manager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The keyframes of real and audio-effect keys refresh from the curves their keys name.
bool AsksCurves(SequenceKeyType type)
{
    return type == KEY_REAL || type == KEY_AUDIO_EFFECT;
}

} // namespace

// --- keys

CTrackKeyBase::CTrackKeyBase(SequenceKeyType type) : m_keyType(type)
{
    m_kind = OBJECT_KIND_TRACK_KEY;
}

CIndexTrackKey::CIndexTrackKey(SequenceKeyType type) : CTrackKeyBase(type), index(type == KEY_SPRITE_FRAMES ? 0 : -1)
{
}

void CIndexTrackKey::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity) || m_keyType != KEY_SEQUENCE)
        return;
    if (CSequence* sequence = CSequenceManager::GetSequenceFromID(index))
        GC_Grey(sequence, false);
}

CStringTrackKey::~CStringTrackKey()
{
    // The key owns its text, so a string stored here must be a MemoryManager block that nothing
    // else frees.
    MemoryManager::Free(value);
}

CCurveTrackKey::CCurveTrackKey(SequenceKeyType type) : CTrackKeyBase(type) {}

void CCurveTrackKey::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    // Both curves are greyed whatever hasEmbeddedCurve says, although Curve() returns just one of
    // them.
    if (CAnimCurve* listed = CAnimCurveManager::GetFromID(curveIndex))
        GC_Grey(listed, false);
    if (embeddedCurve)
        GC_Grey(embeddedCurve, false);
}

CAnimCurve* CCurveTrackKey::Curve() const
{
    return hasEmbeddedCurve ? embeddedCurve : CAnimCurveManager::GetFromID(curveIndex);
}

CTextTrackKey::~CTextTrackKey()
{
    MemoryManager::Free(text);
}

CMessageEventKey::~CMessageEventKey()
{
    // The vector releases only its own array of pointers, so each message has to be freed here.
    for (char* message : messages)
        MemoryManager::Free(message);
}

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(KEY_MOMENT)
{
    AddReal("event", -1, ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE);
}

CMomentEventKey::~CMomentEventKey()
{
    MemoryManager::Free(functionName);
}

// Types that share a class stay distinguishable because the type is passed on to m_keyType. A
// value outside the listed types, KEY_TYPE_COUNT included, gives null, and m_channel is still -1
// on the new key.
CTrackKeyBase* TrackKey_Create(SequenceKeyType type)
{
    switch (type) {
    case KEY_GRAPHIC:
    case KEY_INSTANCE:
    case KEY_PARTICLE:
    case KEY_SEQUENCE:
    case KEY_SPRITE_FRAMES: return new CIndexTrackKey(type);
    case KEY_AUDIO: return new CAudioTrackKey();
    case KEY_REAL:
    case KEY_COLOUR:
    case KEY_AUDIO_EFFECT: return new CCurveTrackKey(type);
    case KEY_BOOL: return new CBoolTrackKey();
    case KEY_STRING: return new CStringTrackKey();
    case KEY_TEXT: return new CTextTrackKey();
    case KEY_MESSAGE: return new CMessageEventKey();
    case KEY_MOMENT: return new CMomentEventKey();
    default: return nullptr;
    }
}

// --- keyframes

CKeyframe::CKeyframe(SequenceKeyType keyType) : m_keyType(keyType), m_channels(new KeyChannelMap(1))
{
    m_kind = OBJECT_KIND_KEYFRAME;
}

CKeyframe::~CKeyframe()
{
    delete m_channels;
}

void CKeyframe::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    for (auto [channel, key] : *m_channels) {
        if (key)
            GC_Grey(key, false);
    }
}

void CKeyframe::Refresh()
{
    // The stamp is saved before the loop so that each key is compared with the old value, not with
    // one already raised by an earlier key.
    const int32_t stamp = m_changeStamp;
    for (auto [channel, key] : *m_channels) {
        if (!key)
            continue;
        CSequenceBaseClass* asked = key;
        // The cast is unchecked: a keyframe of these two types must hold only CCurveTrackKey
        // objects. An index without a curve gives null, which the test below skips.
        if (AsksCurves(m_keyType))
            asked = CAnimCurveManager::GetFromID(static_cast<CCurveTrackKey*>(key)->curveIndex);
        if (asked && asked->HasChangedSince(stamp))
            m_changeStamp = std::max(m_changeStamp, asked->m_changeStamp);
    }
}

// Null can mean a missing channel or an entry that stores a null key.
CTrackKeyBase* CKeyframe::GetChannel(int32_t channel)
{
    CTrackKeyBase** key = m_channels->Find(channel);
    return key ? *key : nullptr;
}

CTrackKeyBase* CKeyframe::GetFirstChannel() const
{
    for (int32_t slot = 0; slot < m_channels->Capacity(); ++slot) {
        if (const KeyChannelMap::Entry* entry = m_channels->EntryAt(slot))
            return entry->value;
    }
    return nullptr;
}

// The map passed in must not be the one already held, since that one is deleted first.
void CKeyframe::TakeChannels(KeyChannelMap* channels)
{
    delete m_channels;
    m_channels = channels;
}

// --- stores

CKeyFrameStore::CKeyFrameStore(SequenceKeyType keyType) : m_keyType(keyType)
{
    m_kind = OBJECT_KIND_KEYFRAME_STORE;
}

CKeyFrameStore::~CKeyFrameStore()
{
    MemoryManager::Free(m_keyframes);
}

void CKeyFrameStore::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    for (int32_t i = 0; i < m_count; ++i)
        GC_Grey(m_keyframes[i], false);
}

void CKeyFrameStore::Refresh()
{
    const int32_t stamp = m_changeStamp;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_keyframes[i]->HasChangedSince(stamp))
            m_changeStamp = std::max(m_changeStamp, m_keyframes[i]->m_changeStamp);
    }
}

bool CKeyFrameStore::AddKeyframe(float frame, float length, bool stretch, bool, KeyChannelMap* channels)
{
    // Frames are compared for exact float equality, so 10 and 10.001 can coexist. Both failure
    // returns come before the map is taken or the count changed, which leaves the map with the
    // caller.
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_keyframes[i]->m_frame == frame)
            return false;
    }
    if (m_count == m_capacity) {
        const int32_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        void* grown = MemoryManager::ReAlloc(m_keyframes, sizeof(CKeyframe*) * size_t(capacity), __FILE__, __LINE__, false);
        if (!grown)
            return false;
        m_keyframes = static_cast<CKeyframe**>(grown);
        m_capacity = capacity;
    }
    // The place is the first keyframe with a greater frame, or the end. Adding 10 to frames 0 and
    // 20 gives place 1, and the memmove below shifts one pointer.
    int32_t place = m_count;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_keyframes[i]->m_frame > frame) {
            place = i;
            break;
        }
    }
    auto* keyframe = new CKeyframe(m_keyType);
    keyframe->m_frame = frame;
    keyframe->m_length = length;
    keyframe->m_stretch = stretch ? 1 : 0;
    keyframe->TakeChannels(channels);
    // The collector is told of each new reference: keyframe to key here, and store to keyframe
    // once it is in the array.
    for (auto [channel, key] : *channels) {
        if (key)
            GC_WriteBarrier(keyframe, key);
    }
    std::memmove(m_keyframes + place + 1, m_keyframes + place, sizeof(CKeyframe*) * size_t(m_count - place));
    m_keyframes[place] = keyframe;
    ++m_count;
    GC_WriteBarrier(this, keyframe);
    keyframe->Touch();
    Touch();
    return true;
}

// The index must be valid, as it is not checked here, unlike in GetKeyLength.
float CKeyFrameStore::Span(int32_t index) const
{
    const CKeyframe* k = m_keyframes[index];
    if (!k->m_stretch)
        return k->m_length;
    return index + 1 < m_count ? m_keyframes[index + 1]->m_frame - k->m_frame : FLT_MAX;
}

int32_t CKeyFrameStore::FindKeyframeAt(float t, float end) const
{
    const int32_t n = m_count;
    if (n == 0)
        return -1;
    auto holds = [this, t](int32_t i) {
        const float s = m_keyframes[i]->m_frame;
        return s <= t && t < s + Span(i);
    };
    // Each probe returns at once if its span holds t; otherwise the search goes on until m meets
    // lo, which leaves one candidate to test. With frames 0, 10, 20 of length 5, t = 22 probes 1,
    // then finds 2; t = 7 ends on 0 and gives -1.
    int32_t lo = 0, hi = n, m = n / 2;
    while (m != lo) {
        if (holds(m))
            return m;
        if (m_keyframes[m]->m_frame <= t)
            lo = m;
        else
            hi = m;
        m = (lo + hi) / 2;
    }
    if (holds(m))
        return m;
    // Spans exclude their end, so a head resting exactly on the sequence's end would otherwise
    // miss a last keyframe that finishes there, such as [20, 25) with t and end both 25.
    if (m == n - 1 && t == end && m_keyframes[m]->m_frame + Span(m) == end)
        return m;
    return -1;
}

bool CKeyFrameStore::GetKeyframeIndexRange(float t0, float t1, int32_t* first, int32_t* last, float direction,
                                           bool includeEnd, float end) const
{
    const int32_t n = m_count;
    if (n == 0)
        return false;
    const float lo = std::min(t0, t1), hi = std::max(t0, t1);
    const bool reversed = t0 > t1;
    // The high bound is tested against a keyframe's start and the low bound against its end.
    // Forward, one starting at hi is left out and one ending at lo counts; backward it is the
    // other way round. includeEnd opens the closed-off side only at end, or at 0 when going
    // backward.
    bool lowInclusive, highInclusive;
    if (direction > 0) {
        lowInclusive = true;
        highInclusive = includeEnd && hi == end;
    } else {
        highInclusive = true;
        lowInclusive = includeEnd && lo == 0;
    }
    auto frame = [this](int32_t i) { return m_keyframes[i]->m_frame; };
    auto endOf = [this](int32_t i) { return m_keyframes[i]->m_frame + m_keyframes[i]->m_length; };
    if (highInclusive ? frame(0) > hi : frame(0) >= hi)
        return false;
    if (!m_keyframes[n - 1]->m_stretch) {
        const float e = endOf(n - 1);
        if (lo > e || (!lowInclusive && lo == e))
            return false;
    }
    // Finds the last keyframe starting at or before lo, or index 0 if there is none. If that one
    // has already ended, the next is first, so a keyframe still running at lo is part of the
    // range.
    int32_t l = 0, h = n, m = n / 2;
    while (m != l) {
        if (frame(m) <= lo)
            l = m;
        else
            h = m;
        m = (l + h) / 2;
    }
    if (lo > endOf(m) || (!lowInclusive && lo == endOf(m)))
        ++m;
    const int32_t firstIndex = m;
    l = 0, h = n, m = n / 2;
    while (m != l) {
        const bool below = highInclusive ? !(frame(m) > hi) : frame(m) < hi;
        if (below)
            l = m;
        else
            h = m;
        m = (l + h) / 2;
    }
    const int32_t lastIndex = m;
    // The range is empty when the move lies in a gap. Frames 0, 10, 20 of length 1, moving forward
    // from 5 to 10, give first 1 and last 0; a move from 10 to 15 gives 1 and 1.
    if (lastIndex < firstIndex)
        return false;
    *first = reversed ? lastIndex : firstIndex;
    *last = reversed ? firstIndex : lastIndex;
    return true;
}

bool CKeyFrameStore::GetKeyframesCrossed(int32_t mode, float stepInverse, float length, float t0, float t1,
                                         float direction, int32_t first[2], int32_t last[2], bool includeEnd,
                                         bool wrapped) const
{
    first[0] = first[1] = last[0] = last[1] = -1;
    bool any = false;
    auto range = [&](float a, float b, int i, float d, bool inc, float e) {
        any = GetKeyframeIndexRange(a, b, &first[i], &last[i], d, inc, e) || any;
    };
    switch (mode) {
    case 0:
        range(t0, t1, 0, direction, includeEnd, length);
        break;
    case 1:
        if (direction > 0) {
            if (!wrapped && t0 <= t1) {
                range(t0, t1, 0, direction, includeEnd, length);
                break;
            }
            // Output 0 is the run up to the wrap and output 1 the run after it: length 100, from
            // 95 to 5, gives 95 to 100 and 0 to 5. The first run is dropped when the head already
            // stood on the included end.
            if (!(includeEnd && t0 == length))
                range(t0, length, 0, direction, includeEnd, length);
            range(0, t1, 1, direction, includeEnd, length);
        } else {
            if (!wrapped && t1 <= t0) {
                range(t0, t1, 0, direction, includeEnd, length);
                break;
            }
            if (!(includeEnd && t0 == 0))
                range(t0, 0, 0, direction, includeEnd, length);
            range(length, t1, 1, direction, includeEnd, length);
        }
        break;
    case 2: {
        const float step = stepInverse > 0 ? 1.0f / stepInverse : 0.0f;
        // A bounce can leave t1 beyond t0, so a move shorter than a full step also counts as one.
        // With step 4, going from 1 down to 0 and up to 3 advances only 2, below 3.96, and is
        // split.
        const float tolerance = step * 0.99f;
        if (direction > 0) {
            if (!wrapped && t0 <= t1 && !(t1 - t0 < tolerance)) {
                range(t0, t1, 0, direction, false, -1.0f);
                break;
            }
            // direction is the one after the bounce, so the run towards the turning point is
            // searched with its opposite.
            if (!(includeEnd && t0 <= 0))
                range(t0, 0, 0, -direction, false, -1.0f);
            range(0, t1, 1, direction, includeEnd, length);
        } else {
            if (!wrapped && t1 <= t0 && !(t0 - t1 < tolerance)) {
                range(t0, t1, 0, direction, false, -1.0f);
                break;
            }
            if (!(includeEnd && length <= t0))
                range(t0, length, 0, -direction, false, -1.0f);
            range(length, t1, 1, direction, includeEnd, length);
        }
        break;
    }
    default:
        break;
    }
    return any;
}

float CKeyFrameStore::GetKeyLength(int32_t index, float end) const
{
    if (index < 0 || index >= m_count)
        return 0;
    const CKeyframe* k = m_keyframes[index];
    if (!k->m_stretch)
        return k->m_length;
    // For a stretched keyframe at 10 followed by one at 20 this gives 9, where Span gives 10.
    const float next = index + 1 < m_count ? m_keyframes[index + 1]->m_frame : end;
    return next - k->m_frame - 1.0f;
}
