/*
 * Writes the sequence chunk and the sequence records in it, and looks up track kinds and
 * parameters by type or name. WriteSEQN fills a position table and calls WriteSequenceRecord for
 * each present sequence. That emits the head, the message keyframes, the tracks, the event
 * functions and the moment keyframes, in this order and in one stream without inner positions.
 * WriteTrack recurses into sub-tracks and uses kTrackKinds to choose the form of its keys.
 */
#include "Chunk_SEQN.h"

namespace datafile {

namespace {

// The form of a key's data after its channel number. None means that the track stores no keyframe
// section at all.
enum class Records { None, Index, Audio, Real, Colour, Bool, String, Text };

// Ties a track type number to its name, without the TQ prefix, and to the form of its keys.
struct TrackKind {
    int32_t type;
    const char* name;
    Records records;
    bool interpolation; // parameter tracks
};

// Type numbers have gaps (12, 15 and 16 are absent), so the table is searched by type and not
// indexed.
const TrackKind kTrackKinds[] = {
    {1, "GraphicTrack", Records::Index, false},      {2, "AudioTrack", Records::Audio, false},
    {3, "RealTrack", Records::Real, true},           {4, "ColourTrack", Records::Colour, true},
    {5, "BoolTrack", Records::Bool, false},          {6, "StringTrack", Records::String, false},
    {7, "SequenceTrack", Records::Index, false},     {8, "ClipMaskTrack", Records::None, false},
    {9, "ClipMask_Mask", Records::None, false},      {10, "ClipMask_Subject", Records::None, false},
    {11, "GroupTrack", Records::None, false},        {13, "SpriteFramesTrack", Records::Index, false},
    {14, "InstanceTrack", Records::Index, false},    {17, "TextTrack", Records::Text, false},
    {18, "ParticleTrack", Records::Index, false},    {19, "AudioEffectTrack", Records::Real, true},
};

// Gives null for a type that is not in the table; both callers handle that.
const TrackKind* KindOf(int32_t type)
{
    for (const TrackKind& kind : kTrackKinds) {
        if (kind.type == type)
            return &kind;
    }
    return nullptr;
}

// Writes only the fields that the track's form uses; values set in the key's other fields are
// ignored.
void WriteKey(Writer& w, Records records, const SequenceKeyRecord& key)
{
    w.I32(key.channel);
    switch (records) {
    case Records::Index: w.I32(key.index); break;
    case Records::Audio:
        w.I32(key.sound);
        w.I32(key.emitter);
        w.I32(key.playbackMode);
        break;
    case Records::Real:
    case Records::Colour:
        // Number and colour keys differ only in this word; the curve fields after it are the same.
        if (records == Records::Real)
            w.F32(key.value);
        else
            w.U32(key.colour);
        // The flag says whether a curve body follows the index. The index is written in either
        // case, so a reader can step over it without knowing which applies.
        w.I32(key.curve ? 1 : 0);
        w.I32(key.curveIndex);
        if (key.curve)
            WriteCurveBody(w, *key.curve);
        break;
    case Records::Bool: w.U32(key.word); break;
    case Records::String: WriteOptionalText(w, key.text); break;
    case Records::Text:
        WriteOptionalText(w, key.text);
        w.I32(key.wrap);
        w.U32(key.alignment);
        w.I32(key.font);
        w.I32(key.wrapMode);
        w.I32(key.origin);
        break;
    case Records::None: break;
    }
}

// The head shared by track, message and moment keyframes. The channel count comes last, and the
// caller must write exactly that many channels next.
void WriteKeyframeHeader(Writer& w, float frame, float length, bool stretch, bool disabled, size_t channels)
{
    w.F32(frame);
    w.F32(length);
    w.I32(stretch ? 1 : 0);
    w.I32(disabled ? 1 : 0);
    w.U32(uint32_t(channels));
}

void WriteTrack(Writer& w, const SequenceTrackRecord& track)
{
    const TrackKind* kind = KindOf(track.type);
    // A given typeName replaces only the text in the file. The key form still follows the numeric
    // type, so an override does not change the layout below.
    w.StringRef(track.typeName.empty() ? SequenceTrackTypeName(track.type) : track.typeName);
    WriteOptionalText(w, track.name);
    w.I32(track.subType);
    w.I32(track.traits);
    w.I32(track.allowScriptOverride);
    // The three counts stand together ahead of their data, so the loops below must keep the same
    // order: tags, curves, sub-tracks.
    w.U32(uint32_t(track.tags.size()));
    w.U32(uint32_t(track.ownCurves.size()));
    w.U32(uint32_t(track.subTracks.size()));
    for (const SequenceTagRecord& tag : track.tags) {
        w.I32(tag.kind);
        // Only kind 0 carries a linked id; a tag of another kind is a single word.
        if (tag.kind == 0)
            w.I32(tag.linkedId);
    }
    for (const std::optional<CurveRecord>& curve : track.ownCurves) {
        // An empty curve is one zero word in place of the type name, and no body follows it.
        if (!curve) {
            w.U32(0);
            continue;
        }
        w.StringRef("TQAnimCurve");
        WriteCurveBody(w, *curve);
    }
    // Sub-tracks are written whole, with their own keyframes, before this track's keyframes begin.
    for (const SequenceTrackRecord& sub : track.subTracks)
        WriteTrack(w, sub);
    // Types such as GroupTrack end here, and so do unknown types. Keyframes set on such a track
    // are not written.
    if (!kind || kind->records == Records::None)
        return;
    // Pads to a multiple of four: position 102 gets 2 bytes. The outer remainder turns 4 into 0
    // when the position is already aligned, as at 104.
    w.Zeros((4 - w.Position() % 4) % 4);
    // Present only for the real, colour and audio effect tracks; in other types the keyframe count
    // comes straight after the padding.
    if (kind->interpolation)
        w.I32(track.interpolation);
    w.U32(uint32_t(track.keyframes.size()));
    for (const SequenceKeyframeRecord& keyframe : track.keyframes) {
        WriteKeyframeHeader(w, keyframe.frame, keyframe.length, keyframe.stretch, keyframe.disabled,
                            keyframe.channels.size());
        for (const SequenceKeyRecord& key : keyframe.channels)
            WriteKey(w, kind->records, key);
    }
}

// Each channel holds its own count and list of message texts, so channels of one keyframe can
// differ in length.
void WriteMessageKeyframes(Writer& w, const std::vector<SequenceEventKeyframe>& keyframes)
{
    w.U32(uint32_t(keyframes.size()));
    for (const SequenceEventKeyframe& k : keyframes) {
        WriteKeyframeHeader(w, k.frame, k.length, k.stretch, k.disabled, k.messages.size());
        for (const SequenceMessageChannel& channel : k.messages) {
            w.I32(channel.channel);
            w.U32(uint32_t(channel.messages.size()));
            for (const std::string& message : channel.messages)
                WriteOptionalText(w, message);
        }
    }
}

void WriteMomentKeyframes(Writer& w, const std::vector<SequenceEventKeyframe>& keyframes)
{
    w.U32(uint32_t(keyframes.size()));
    for (const SequenceEventKeyframe& k : keyframes) {
        WriteKeyframeHeader(w, k.frame, k.length, k.stretch, k.disabled, k.moments.size());
        for (const SequenceMomentChannel& channel : k.moments) {
            // A negative count asks for it to be derived: 0 without a function name, 1 with one. A
            // count of 0 or more is written as it stands, even if it disagrees with the name.
            const int32_t count = channel.count >= 0 ? channel.count : (channel.function.empty() ? 0 : 1);
            w.I32(channel.channel);
            w.I32(count);
            // The name is written once however large the count is, and left out when the count is
            // 0.
            if (count > 0)
                WriteOptionalText(w, channel.function);
        }
    }
}

} // namespace

namespace {

// The parameters a graphic track's own tracks can drive, with the ids the file gives them.
const SequenceParameterKind kParameters[] = {
    {"rotation", 8, 1, false},       {"blend_add", 9, 1, true},      {"blend_multiply", 10, 1, true},
    {"position", 14, 2, false},      {"scale", 15, 2, false},        {"origin", 16, 2, false},
    {"image_speed", 17, 1, false},   {"image_index", 18, 1, false},
};

} // namespace

// Matches the exact, case-sensitive name and gives null if there is none. The result points into a
// static table, so the caller does not own it.
const SequenceParameterKind* SequenceParameter_ByName(std::string_view name)
{
    for (const SequenceParameterKind& kind : kParameters) {
        if (name == kind.name)
            return &kind;
    }
    return nullptr;
}

// Names come in table order, and each of them is found by SequenceParameter_ByName.
std::vector<std::string> SequenceParameter_Names()
{
    std::vector<std::string> names;
    for (const SequenceParameterKind& kind : kParameters)
        names.emplace_back(kind.name);
    return names;
}

std::string SequenceTrackTypeName(int32_t type)
{
    const TrackKind* kind = KindOf(type);
    // Unknown types give "TQUnknown" instead of failing; GraphicTrack becomes "TQGraphicTrack".
    return std::string("TQ") + (kind ? kind->name : "Unknown");
}

// Writes at the current position and adds no position table or chunk head, which are left to the
// caller.
void WriteSequenceRecord(Writer& w, const SequenceRecord& s)
{
    WriteOptionalText(w, s.name);
    w.I32(s.loopmode);
    w.F32(s.playbackSpeed);
    w.I32(s.playbackSpeedType);
    w.F32(s.length);
    w.I32(s.xorigin);
    w.I32(s.yorigin);
    w.F32(s.volume);
    w.U32(s.reserved[0]);
    w.U32(s.reserved[1]);
    WriteMessageKeyframes(w, s.messageKeyframes);
    w.U32(uint32_t(s.tracks.size()));
    for (const SequenceTrackRecord& track : s.tracks)
        WriteTrack(w, track);
    w.U32(uint32_t(s.functions.size()));
    for (const SequenceEventFunction& function : s.functions) {
        w.I32(function.event);
        WriteOptionalText(w, function.name);
    }
    WriteMomentKeyframes(w, s.momentKeyframes);
}

void WriteSEQN(Writer& w, const std::vector<std::optional<SequenceRecord>>& sequences)
{
    w.BeginChunk("SEQN");
    w.U32(0);
    w.U32(uint32_t(sequences.size()));
    const uint32_t list = w.Position();
    w.Zeros(4 * sequences.size());
    for (size_t i = 0; i < sequences.size(); ++i) {
        // The table was zeroed above, so skipping leaves position 0 for an empty slot, and later
        // sequences keep their indices.
        if (!sequences[i])
            continue;
        w.PatchU32(list + uint32_t(4 * i), w.Position());
        WriteSequenceRecord(w, *sequences[i]);
    }
    w.EndChunk();
}

} // namespace datafile
