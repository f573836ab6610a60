/*
 * Turns the sequence chunk of the data file into CSequence objects held by the manager's table,
 * and later gives them their script methods. Control runs down from Sequence_LoadChunk to
 * Sequence_Load to SequenceTrack_Load, which calls itself for sub-tracks and ends with the
 * keyframes. The readers of one record share a single SequenceCursor, so the order of the reads is
 * the file format. A failed read shows in the cursor's failed flag, which stops the loops and
 * travels up as false or null. Sequence_Prepare is a second pass for after the load, when the
 * functions named by the records can be found.
 */
#include "sequences/Sequence_Load.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence_Class.h"
#include "sequences/Sequence_Cursor.h"
#include "sequences/Sequence_Manager.h"

#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Declared ahead because Sequence_Load calls it before its definition.
CSequenceBaseTrack* SequenceTrack_Load(SequenceCursor& cursor, int32_t depth);

constexpr float kEventFrameSnap = 0.0002f;
constexpr char kEmbeddedCurveTag[] = "TQAnimCurve";
constexpr size_t kTypePrefixLength = 2;

// The copy belongs to the key that receives it; BindMoments, for one, frees such a copy through
// MemoryManager. A missing text stays null, which BindMoments takes as nothing to bind.
char* CopyText(const char* text)
{
    return text ? MemoryManager::StrDup(text) : nullptr;
}

// A map of keys handed to a store: freed here unless the store took it.
struct PendingChannels {
    std::unique_ptr<KeyChannelMap> map = std::make_unique<KeyChannelMap>(1);

    // The map is keyed by the channel, so m_channel must be set before the key is put in.
    void Put(CTrackKeyBase* key) { map->Insert(key->m_channel, key); }
    // Ownership passes on only when AddKeyframe returns true. With a null store or a refused
    // keyframe the unique_ptr still holds the map and drops it at the end of the caller's loop
    // turn.
    void HandTo(CKeyFrameStore* store, float frame, float length, bool stretch, bool disabled)
    {
        if (store && store->AddKeyframe(frame, length, stretch, disabled, map.get()))
            map.release();
    }
};

struct KeyframeHeader {
    float frame;
    float length;
    bool stretch;
    bool disabled;
    int32_t channels;
};

// The five fields are read in file order, one statement each. Failure is not tested here: the
// callers check the cursor before they loop over the channels and before they store the keyframe.
KeyframeHeader ReadHeader(SequenceCursor& c)
{
    KeyframeHeader h;
    h.frame = c.F32("the frame of a keyframe");
    h.length = c.F32("the length of a keyframe");
    h.stretch = c.I32("the stretch flag of a keyframe") != 0;
    h.disabled = c.I32("the disabled flag of a keyframe") != 0;
    h.channels = c.I32("the channel count of a keyframe");
    return h;
}

// Event keyframes just short of the sequence's end fire at the end.
float SnapEventFrame(float frame, float length)
{
    // With a length of 60, a frame of 59.9999 lies above 59.9998 and becomes 60, while 59.9 stays.
    // A frame at or beyond the length is returned unchanged.
    return frame < length && frame > length - kEventFrameSnap ? length : frame;
}

// --- event keys

CTrackKeyBase* ReadMessageChannel(SequenceCursor& c)
{
    const int32_t channel = c.I32("the channel of a message");
    const int32_t count = c.I32("the message count of a message channel");
    // Each message takes a 4-byte text offset, so a count too large for the chunk fails before a
    // key is made. The product is taken in 64 bits: a count of 0x40000000 gives 4294967296, where
    // 32 bits would wrap to 0. The test for a positive count keeps a negative one from turning
    // into a huge unsigned size; it then reads as an empty channel.
    if (count > 0 && !c.Need(uint64_t(count) * 4, "the messages of a message channel"))
        return nullptr;
    if (c.failed)
        return nullptr;
    auto* key = new CMessageEventKey();
    key->m_channel = channel;
    for (int32_t i = 0; i < count && !c.failed; ++i)
        key->messages.push_back(CopyText(c.Text("a message")));
    return c.failed ? nullptr : key;
}

// The count tells only whether a name follows: with a count of 3 the cursor still moves past a
// single text. The name is kept as text until BindMoments turns it into a method.
CTrackKeyBase* ReadMomentChannel(SequenceCursor& c)
{
    const int32_t channel = c.I32("the channel of a moment");
    const int32_t count = c.I32("the function count of a moment channel");
    const char* name = count > 0 ? c.Text("the function of a moment") : nullptr;
    if (c.failed)
        return nullptr;
    auto* key = new CMomentEventKey();
    key->m_channel = channel;
    key->functionName = CopyText(name);
    return key;
}

using ChannelReader = CTrackKeyBase* (*)(SequenceCursor& c);

// Message and moment lists share this loop and differ in the reader passed in. The sequence's
// m_length must already be filled, since the frames are snapped against it; Sequence_Load reads it
// before either list.
bool ReadEventKeyframes(SequenceCursor& c, CSequence* sequence, CKeyFrameStore* store, ChannelReader readChannel,
                        const char* what)
{
    const int32_t count = c.I32(what);
    for (int32_t i = 0; i < count && !c.failed; ++i) {
        const KeyframeHeader h = ReadHeader(c);
        PendingChannels channels;
        for (int32_t k = 0; k < h.channels && !c.failed; ++k) {
            if (CTrackKeyBase* key = readChannel(c))
                channels.Put(key);
        }
        // A keyframe cut short by a failed read is not stored; its channels go when the pending
        // map leaves scope.
        if (!c.failed)
            channels.HandTo(store, SnapEventFrame(h.frame, sequence->m_length), 0.0f, h.stretch, h.disabled);
    }
    return !c.failed;
}

// --- track keys: the fields after the channel, by key type

void ReadIndexKey(SequenceCursor& c, CTrackKeyBase* key)
{
    static_cast<CIndexTrackKey*>(key)->index = c.I32("the index of a key");
}

void ReadAudioKey(SequenceCursor& c, CTrackKeyBase* key)
{
    auto* k = static_cast<CAudioTrackKey*>(key);
    k->soundIndex = c.I32("the sound of an audio key");
    k->emitterIndex = c.I32("the emitter of an audio key");
    k->playbackMode = c.I32("the playback mode of an audio key");
}

// Serves the real, colour and audio-effect keys. Their value is one 32-bit word in each case, read
// as colour bits or as a float by the key's own type, so the fields behind it line up for all
// three.
void ReadCurveKey(SequenceCursor& c, CTrackKeyBase* key)
{
    auto* k = static_cast<CCurveTrackKey*>(key);
    if (key->m_keyType == KEY_COLOUR)
        k->colour = c.U32("the colour of a colour key");
    else
        k->value = c.F32("the value of a key");
    k->hasEmbeddedCurve = c.I32("the embedded-curve flag of a key");
    k->curveIndex = c.I32("the curve index of a key");
    // A curve body follows only when the flag is set. Without it the cursor already stands at the
    // next key, and reading a curve here would eat that key.
    if (k->hasEmbeddedCurve == 0 || c.failed)
        return;
    k->embeddedCurve = AnimCurve_LoadEmbedded(c, false);
    // The key now refers to another collected object, and the collector has to be told of the new
    // reference.
    if (k->embeddedCurve)
        GC_WriteBarrier(k, k->embeddedCurve);
}

void ReadBoolKey(SequenceCursor& c, CTrackKeyBase* key)
{
    // Only the low byte of the word counts: 0x100 gives 0 and 0x101 gives 1.
    static_cast<CBoolTrackKey*>(key)->value = (c.U32("the value of a bool key") & 0xFF) != 0 ? 1 : 0;
}

void ReadStringKey(SequenceCursor& c, CTrackKeyBase* key)
{
    static_cast<CStringTrackKey*>(key)->value = CopyText(c.Text("the text of a string key"));
}

void ReadTextKey(SequenceCursor& c, CTrackKeyBase* key)
{
    auto* k = static_cast<CTextTrackKey*>(key);
    k->text = CopyText(c.Text("the text of a text key"));
    // Exactly 1 turns wrapping on; another nonzero word, such as 2, gives 0, unlike the value of a
    // bool key.
    k->wrap = c.I32("the wrap of a text key") == 1 ? 1 : 0;
    k->alignment = c.I32("the alignment of a text key");
    k->fontIndex = c.I32("the font of a text key");
    k->wrapMode = c.I32("the wrap mode of a text key");
    k->origin = c.I32("the origin of a text key");
}

using KeyReader = void (*)(SequenceCursor& c, CTrackKeyBase* key);
// Indexed by SequenceKeyType, so the rows must keep the order of that enum. The two null rows
// belong to keys read by ReadEventKeyframes; a track type must not use them as its key type,
// because ReadKeyframeBlock calls the entry without a test. A row left out at the end would be
// null as well.
constexpr KeyReader kKeyReaders[KEY_TYPE_COUNT] = {
    ReadIndexKey,  // graphic
    ReadAudioKey,  // audio
    ReadCurveKey,  // real
    ReadCurveKey,  // colour
    ReadBoolKey,   // bool
    ReadStringKey, // string
    ReadIndexKey,  // sequence
    ReadIndexKey,  // sprite frames
    ReadIndexKey,  // instance
    ReadTextKey,   // text
    ReadIndexKey,  // particle
    ReadCurveKey,  // audio effect
    nullptr,       // message (sequence events)
    nullptr,       // moment (sequence events)
};

// The parameter flag must come from the track's own type info: it decides both whether an
// interpolation word is present and whether the cast to CSequenceParameterTrack is valid.
bool ReadKeyframeBlock(SequenceCursor& c, CSequenceBaseTrack* track, SequenceKeyType keyType, bool parameter)
{
    c.Align("the keyframe block of a track");
    if (parameter)
        static_cast<CSequenceParameterTrack*>(track)->m_interpolation = c.I32("the interpolation of a track");
    const int32_t count = c.I32("the keyframe count of a track");
    // Fetched after ReadTags has run, so a link tag of this track can already decide which store
    // receives the keys.
    CKeyFrameStore* store = track->GetKeyframeStore();
    for (int32_t i = 0; i < count && !c.failed; ++i) {
        const KeyframeHeader h = ReadHeader(c);
        PendingChannels channels;
        for (int32_t k = 0; k < h.channels && !c.failed; ++k) {
            CTrackKeyBase* key = TrackKey_Create(keyType);
            key->m_channel = c.I32("the channel of a key");
            kKeyReaders[keyType](c, key);
            channels.Put(key);
        }
        if (!c.failed)
            channels.HandTo(store, h.frame, h.length, h.stretch, h.disabled);
    }
    return !c.failed;
}

// A link tag carries one more word, the invisible and disable tags none. An unknown kind is
// dropped after its own word, with nothing further skipped.
void ReadTags(SequenceCursor& c, CSequenceBaseTrack* track, int32_t count)
{
    for (int32_t i = 0; i < count && !c.failed; ++i) {
        const int32_t kind = c.I32("the kind of a track tag");
        if (kind == TAG_LINK)
            track->AddTag(TAG_LINK, c.I32("the linked track of a tag"));
        else if (kind == TAG_INVISIBLE || kind == TAG_DISABLE)
            track->AddTag(kind);
    }
}

// The offset is checked before the image is read at that place, so strcmp does not start from an
// offset that holds no valid string.
bool IsEmbeddedCurveTag(uint32_t offset)
{
    return offset != 0 && GameData_StringIsValid(offset) &&
           std::strcmp(reinterpret_cast<const char*>(GameData_Image() + offset), kEmbeddedCurveTag) == 0;
}

void ReadOwnCurves(SequenceCursor& c, CSequenceBaseTrack* track, int32_t count)
{
    for (int32_t i = 0; i < count && !c.failed; ++i) {
        // A slot with another word has no curve body behind it, so the next slot starts right
        // after that word.
        if (!IsEmbeddedCurveTag(c.U32("an own-curve slot of a track")))
            continue;
        if (CAnimCurve* curve = AnimCurve_LoadEmbedded(c, true))
            track->AddOwnCurve(curve);
    }
}

const SequenceTrackTypeInfo* ReadTrackType(SequenceCursor& c)
{
    // Taken before the read moves the cursor, so the error message points at the type name's own
    // word and not at the one behind it.
    const uint64_t at = c.at;
    const char* name = c.Text("the type of a track");
    if (c.failed)
        return nullptr;
    // The length test keeps the pointer from stepping past the terminator of a name shorter than
    // the prefix. A null or short name ends in the same error as an unknown one.
    const SequenceTrackTypeInfo* info =
        name && std::strlen(name) >= kTypePrefixLength ? SequenceTrack_TypeByName(name + kTypePrefixLength) : nullptr;
    if (!info) {
        c.failed = true;
        GameData_LoadError(c.chunk, at, "a track type name of the track-type table, found \"%s\"", name ? name : "");
    }
    return info;
}

// The count covers records that have a name, whether or not the function is found; the map takes
// only those with an event other than -1 and a known function. Of three records, one without a
// name and one with event -1, the count becomes 2 and the map gets at most one entry.
void ReadFunctions(SequenceCursor& c, CSequence* sequence)
{
    const int32_t count = c.I32("the event-function count of a sequence");
    sequence->m_eventFunctionCount = 0;
    for (int32_t i = 0; i < count && !c.failed; ++i) {
        const int32_t event = c.I32("the event of an event function");
        const char* name = c.Text("the name of an event function");
        if (c.failed || !name || !*name)
            continue;
        ++sequence->m_eventFunctionCount;
        int32_t id = -1;
        if (event != -1 && Function_Find(name, &id) && id != -1)
            sequence->m_eventFunctions.Insert(event, id);
    }
}

// The position is the event index stored in the file: 3 gives "event_step". The manager finds the
// members by these same names, so a spelling changed here must change in its kEventMembers too.
const char* const kEventMemberNames[] = {"event_create",     "event_destroy",  "event_clean_up",    "event_step",
                                         "event_step_begin", "event_step_end", "event_async_system"};

// Works from the function ids gathered by ReadFunctions. An event index outside the name table is
// passed over, and a member is added only when a method object really came out of the id.
void BindEventMembers(CSequence* sequence)
{
    for (auto [event, id] : sequence->m_eventFunctions) {
        if (event < 0 || size_t(event) >= std::size(kEventMemberNames))
            continue;
        RValue method;
        RValue_InitUnset(&method);
        Method_FromFunctionId(&method, id);
        if (method.Kind() == VALUE_OBJECT)
            sequence->AddValue(kEventMemberNames[event], &method, ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE);
        RValue_Free(&method);
    }
}

// Looks at the first channel of each keyframe. The name is freed and cleared whether or not its
// function was found, so a second run passes these keys over and a name unknown now is not tried
// again.
void BindMoments(CSequence* sequence)
{
    CKeyFrameStore* store = sequence->m_momentKeyframes;
    for (int32_t i = 0; i < store->GetKeyframeCount(); ++i) {
        CTrackKeyBase* first = store->At(i)->GetFirstChannel();
        if (!first || first->m_keyType != KEY_MOMENT)
            continue;
        auto* key = static_cast<CMomentEventKey*>(first);
        if (!key->functionName)
            continue;
        int32_t id = -1;
        if (Function_Find(key->functionName, &id)) {
            key->AddReal("event", -1, ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE);
            RValue method;
            RValue_InitUnset(&method);
            Method_FromFunctionId(&method, id);
            key->AddValue("event", &method, ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE);
            RValue_Free(&method);
        }
        MemoryManager::Free(key->functionName);
        key->functionName = nullptr;
    }
}

} // namespace

bool Sequence_LoadChunk(const GameDataChunk& chunk)
{
    SequenceCursor head(chunk, chunk.offset);
    head.U32("the SEQN chunk's first word");
    const int32_t n = head.I32("the sequence count");
    // Checked before the table is reset, so a count that does not fit the chunk leaves the present
    // sequences in place.
    if (n > 0 && !head.Need(uint64_t(n) * 4, "the sequence positions"))
        return false;
    if (head.failed)
        return false;
    CSequenceManager::ResetSequences(n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t record = head.U32("a sequence position");
        // An empty position still uses up its slot, which keeps a sequence's id equal to its place
        // in the file.
        if (record == 0)
            continue;
        auto* sequence = new CSequence();
        // Placed in the table before its record is read, so the sequence has its index and is
        // known to the collector while the load creates further objects. When the record fails,
        // the partly filled sequence stays in its slot.
        CSequenceManager::SetSequence(i, sequence);
        sequence->m_fromDataFile = 1;
        if (!Sequence_Load(sequence, chunk, record))
            return false;
    }
    return true;
}

bool Sequence_Load(CSequence* sequence, const GameDataChunk& chunk, uint32_t record)
{
    if (!sequence)
        return true;
    SequenceCursor c(chunk, record);
    // Positions are absolute, so one below the chunk's start would have the cursor read data
    // belonging to something else.
    if (record < chunk.offset) {
        c.Fail("a sequence record");
        return false;
    }
    if (!GameData_MeetRecord(chunk, record, record, "a sequence record"))
        return false;
    sequence->SetName(c.Text("the name of a sequence"));
    sequence->m_loopmode = c.I32("the play mode of a sequence");
    sequence->m_playbackSpeed = c.F32("the playback speed of a sequence");
    sequence->m_playbackSpeedType = c.I32("the playback speed type of a sequence");
    sequence->m_length = c.F32("the length of a sequence");
    sequence->m_xorigin = float(c.I32("the x origin of a sequence"));
    sequence->m_yorigin = float(c.I32("the y origin of a sequence"));
    sequence->m_volume = c.F32("the volume of a sequence");
    // Read to move the cursor past the two words; the fields after them depend on it.
    sequence->m_reserved[0] = c.I32("a sequence record");
    sequence->m_reserved[1] = c.I32("a sequence record");
    if (!ReadEventKeyframes(c, sequence, sequence->m_messageEventKeyframes, ReadMessageChannel,
                            "the message keyframe count of a sequence"))
        return false;
    const int32_t tracks = c.I32("the track count of a sequence");
    for (int32_t i = 0; i < tracks && !c.failed; ++i) {
        CSequenceBaseTrack* track = SequenceTrack_Load(c, 0);
        if (!track)
            return false;
        sequence->AddTrack(track, false);
    }
    // Returns nothing: a failure in it stays in the cursor, stops the moment loop below before its
    // first turn, and comes out as that call's false.
    ReadFunctions(c, sequence);
    return ReadEventKeyframes(c, sequence, sequence->m_momentKeyframes, ReadMomentChannel,
                              "the moment keyframe count of a sequence");
}

namespace {

// One track record at the cursor, with its sub-tracks and keys; the cursor behind it. Null when it fails.
CSequenceBaseTrack* SequenceTrack_Load(SequenceCursor& c, int32_t depth)
{
    // Top-level tracks come in at depth 0, so a sub-track at depth 256 still loads and one at 257
    // fails. The test stands before any read and bounds the recursion whatever the file holds.
    if (depth > kSequenceMaxTrackDepth) {
        c.Fail("sub-tracks nested at most 256 deep");
        return nullptr;
    }
    const SequenceTrackTypeInfo* info = ReadTrackType(c);
    if (!info)
        return nullptr;
    CSequenceBaseTrack* track = SequenceTrack_Create(info->type);
    track->SetName(c.Text("the name of a track"));
    track->m_subType = c.I32("the subType of a track");
    track->m_traits = c.I32("the traits of a track");
    track->m_allowScriptOverride = c.I32("the allowScriptOverride of a track") != 0 ? 1 : 0;
    // The three counts stand together ahead of their lists, so all of them are read before the
    // first list is.
    const int32_t tags = c.I32("the tag count of a track");
    const int32_t curves = c.I32("the own-curve count of a track");
    const int32_t subTracks = c.I32("the sub-track count of a track");
    ReadTags(c, track, tags);
    ReadOwnCurves(c, track, curves);
    for (int32_t i = 0; i < subTracks && !c.failed; ++i) {
        CSequenceBaseTrack* sub = SequenceTrack_Load(c, depth + 1);
        if (!sub)
            return nullptr;
        track->AddSubTrack(sub, false);
    }
    // KEY_TYPE_COUNT marks a track type without keys, which has no keyframe block in the file. The
    // block's result can be dropped because it only mirrors the cursor's flag, tested next.
    if (info->keyType != KEY_TYPE_COUNT && !c.failed)
        ReadKeyframeBlock(c, track, info->keyType, info->parameter);
    return c.failed ? nullptr : track;
}

} // namespace

// Run it after the load and once Function_Find knows the scripts: a moment name not found by then
// is lost. Empty slots are skipped, and the result is always true.
bool Sequence_Prepare()
{
    const int32_t count = CSequenceManager::SequenceCount();
    for (int32_t i = 0; i < count; ++i) {
        CSequence* sequence = CSequenceManager::GetSequenceFromID(i);
        if (!sequence)
            continue;
        BindEventMembers(sequence);
        BindMoments(sequence);
    }
    return true;
}
