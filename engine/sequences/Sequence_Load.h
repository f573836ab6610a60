// Reading sequences from the data file: the SEQN chunk fills the sequence table; a sprite record may carry one more
// sequence of its own. Sequence_Prepare binds the functions the records name once every script is known.
//
// Little-endian; texts are u32 absolute offsets (0: none); records are read front to back with one cursor and no
// padding, except the 0 to 3 bytes that align a track's keyframe block to a multiple of 4 from the file's start.
//
// SEQN: +0 not read, +4 i32 N, +8 N u32 absolute record positions (0: an empty slot).
// Sequence record: name, i32 loopmode, f32 playbackSpeed, i32 playbackSpeedType, f32 length, i32 xorigin, i32 yorigin,
//   f32 volume, two words kept unread, then i32 M and M message keyframes, i32 T and T track records, i32 F and F
//   event functions {i32 event index, function name}, i32 K and K moment keyframes.
// Event keyframe: f32 frame (one within 0.0002 below the length is the length), f32 length (not used: 0), i32
//   stretch, i32 disabled, i32 C and C channel records: a message channel is i32 channel, i32 m and m message texts;
//   a moment channel is i32 channel, i32 n and, when n > 0, one function name.
// Track record: type name ("TQ" and a name of the track-type table), name, i32 subType, i32 traits,
//   i32 allowScriptOverride, i32 G, i32 U, i32 S; G tags (i32 kind; kind 0 adds the linked track's id); U own-curve
//   slots (a word; the text "TQAnimCurve" is followed by a curve body); S sub-track records; then, for tracks with
//   keys, the keyframe block: alignment, i32 interpolation (real, colour and audio-effect tracks), i32 K and K
//   keyframes of f32 frame, f32 length, i32 stretch, i32 disabled, i32 C and C channel records of the track's type
//   (each starting with its i32 channel; real, colour and audio-effect records are followed by a curve body when
//   their embedded flag is set).
// The keyframes of a track whose link already resolves go to the store at the end of its link chain. A track adds
// itself to the front of its list, so tracks list in the reverse of their record order.
//
// Anything that does not fit the chunk, a track type name the table lacks, or sub-tracks nested deeper than 256
// fails the load with a message naming the chunk and the offset. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

class CSequence;
class CSequenceBaseTrack;
struct SequenceCursor;

// Sub-tracks nested deeper than this fail the load.
constexpr int32_t kSequenceMaxTrackDepth = 256;

bool Sequence_LoadChunk(const GameDataChunk& chunk);
// Fills a constructed sequence from the record at the absolute position inside the chunk.
bool Sequence_Load(CSequence* sequence, const GameDataChunk& chunk, uint32_t record);
// The event members of the table's sequences and the moment keys take the methods of the functions they name.
bool Sequence_Prepare();
