// The sequence chunk ("SEQN"): u32 (not read, 0 here), u32 count N, N u32 positions (absolute; 0 an empty slot) of
// sequence records. A sprite's embedded sequence is one u32 (0 here) followed by a sequence record.
//
// Sequence record: name, i32 play mode, f32 speed, i32 speed type, f32 length, i32 x origin, i32 y origin, f32 volume,
// two reserved words, then u32 M and M message keyframes, u32 T and T track records, u32 F and F event functions
// {i32 event, name}, u32 K and K moment keyframes.
// Event keyframe: f32 frame, f32 length, i32 stretch, i32 disabled, u32 C and C channels: a message channel is i32
// channel, u32 m and m texts; a moment channel is i32 channel, i32 n and, when n > 0, one function name.
// Track record: type name ("TQ" and the type's name), name, i32 subType, i32 traits, i32 allowScriptOverride,
// u32 G, u32 U, u32 S; G tags (i32 kind, and for kind 0 the linked id); U own-curve slots (0, or "TQAnimCurve" and a
// curve body, Chunk_ACRV.h); S sub-track records; then for tracks with keys the keyframe block: zeros to the next
// multiple of 4 from the file's start, i32 interpolation (real, colour and audio-effect tracks), u32 K and K keyframes
// of f32 frame, f32 length, i32 stretch, i32 disabled, u32 C and C channel records of the track's type:
//   graphic, sequence, sprite frames, instance, particle: i32 channel, i32 index
//   audio: i32 channel, i32 sound, i32 emitter, i32 playback mode
//   real, audio effect: i32 channel, f32 value, i32 embedded flag, i32 curve index (+ a curve body when embedded)
//   colour: i32 channel, u32 colour, i32 embedded flag, i32 curve index (+ a curve body when embedded)
//   bool: i32 channel, u32 word; string: i32 channel, text
//   text: i32 channel, text, i32 wrap, u32 alignment, i32 font, i32 wrap mode, i32 origin
// Empty texts are written as no text (0).
#pragma once

#include "Chunk_ACRV.h"
#include "Writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datafile {

// One channel record of a keyframe; the fields its track type writes.
struct SequenceKeyRecord {
    int32_t channel = 0;
    int32_t index = -1; // graphic, sequence, sprite frames, instance, particle
    int32_t sound = -1, emitter = -1, playbackMode = 0;
    float value = 0;              // real, audio effect
    uint32_t colour = 0xFFFFFFFF; // colour
    int32_t curveIndex = -1;
    std::optional<CurveRecord> curve; // embedded: the flag 1 and the body after the record
    uint32_t word = 0;                // bool
    std::string text;                 // string, text
    int32_t wrap = 0;
    uint32_t alignment = 0;
    int32_t font = -1;
    int32_t wrapMode = 0;
    int32_t origin = 0;
};

struct SequenceKeyframeRecord {
    float frame = 0, length = 1;
    bool stretch = false, disabled = false;
    std::vector<SequenceKeyRecord> channels;
};

struct SequenceTagRecord {
    int32_t kind = 0;
    int32_t linkedId = -1; // kind 0
};

struct SequenceTrackRecord {
    int32_t type = 1;     // the track type number; it chooses the name and the records
    std::string typeName; // when not empty, written in place of "TQ" and the type's name
    std::string name;
    int32_t subType = 0, traits = 0, allowScriptOverride = 0;
    std::vector<SequenceTagRecord> tags;
    std::vector<std::optional<CurveRecord>> ownCurves; // an absent one is a 0 word
    std::vector<SequenceTrackRecord> subTracks;
    int32_t interpolation = 0;
    std::vector<SequenceKeyframeRecord> keyframes;
};

struct SequenceMessageChannel {
    int32_t channel = 0;
    std::vector<std::string> messages;
};

struct SequenceMomentChannel {
    int32_t channel = 0;
    std::string function;       // written when count > 0
    int32_t count = -1;         // -1: 1 with a function, else 0
};

struct SequenceEventKeyframe {
    float frame = 0, length = 0;
    bool stretch = false, disabled = false;
    std::vector<SequenceMessageChannel> messages; // message keyframes
    std::vector<SequenceMomentChannel> moments;   // moment keyframes
};

struct SequenceEventFunction {
    int32_t event = 0;
    std::string name;
};

struct SequenceRecord {
    std::string name;
    int32_t loopmode = 0;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    float length = 60;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1;
    uint32_t reserved[2] = {0, 0};
    std::vector<SequenceEventKeyframe> messageKeyframes;
    std::vector<SequenceTrackRecord> tracks;
    std::vector<SequenceEventFunction> functions;
    std::vector<SequenceEventKeyframe> momentKeyframes;
};

// A parameter track by its name: its sub-type (the parameter id), its channel count, and whether it is a colour
// track (else a real track).
struct SequenceParameterKind {
    const char* name;
    int32_t id;
    int32_t channels;
    bool colour;
};
// Null for a name no parameter has.
const SequenceParameterKind* SequenceParameter_ByName(std::string_view name);
std::vector<std::string> SequenceParameter_Names();

// "TQ" and the type's name (the name table of the track types); "TQUnknown" for a number none has.
std::string SequenceTrackTypeName(int32_t type);
// A sequence record at the current position.
void WriteSequenceRecord(Writer& writer, const SequenceRecord& sequence);
// An absent sequence is an empty slot.
void WriteSEQN(Writer& writer, const std::vector<std::optional<SequenceRecord>>& sequences);

} // namespace datafile
