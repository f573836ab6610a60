// Audio tracks: every audio key channel with a sound gets an emitter when its playing sequence starts; while a key
// holds the head its sound plays on that emitter (from the offset the head has gone into the key, counted from the
// key's end when playing backwards), and the emitter follows the track's node (position, gain, pitch, falloff).
// Audio-effect sub-tracks put their effects on a bus of the audio track (slots 7 down to 0, eight at most) and
// animate the effects' parameters, or the bus's bypass and gain (subType 34).
//
// Offsets are in seconds: frames into the key over the sequence's frames per second (a per-game-frame speed goes
// through the frame rate). Main thread only.
#pragma once

#include "sequences/Sequence_Tracks.h"

#include <cstdint>
#include <vector>

class CSequenceInstance;
class TrackEvalNode;
struct TrackVisit;

// The first update's emitter pass over a track list (nested sequences included).
void SequenceInstance_CreateTrackEmitters(CSequenceInstance* instance, CSequenceBaseTrack* first);
void SequenceAudioTrack_Step(const TrackVisit& visit);
// An audio-effect sub-track of the track being evaluated: its effect made and placed, its parameters set.
void SequenceAudioEffect_Evaluate(CSequenceBaseTrack* parent, CSequenceParameterTrack* effectTrack, float head,
                                  float length, const TrackEvalNode& node);
// Channel k of an audio-effect track at t from its points: the parameter's default before the first point, the
// bypass channel stepped, integer parameters rounded down.
bool SequenceAudioEffect_ValueAt(const CSequenceParameterTrack& track, int32_t k,
                                 const std::vector<SequencePoint>& points, float t, float* out);

// The voices of a playing sequence stopped (finished), paused or resumed; at its end the emitters freed too.
void SequenceInstance_StopAudio(CSequenceInstance* instance, bool freeEmitters);
void SequenceInstance_PauseAudio(CSequenceInstance* instance, bool pause);
