// The tracks that act on the world while a playing sequence is evaluated: instance tracks make one game instance per
// key channel when the sequence starts and drive the current key's instance (the others hidden); particle tracks
// keep the particle system of their current key, placed by the track's transform and stepped once per visit (burst
// emitters fire again when the head wraps); sequence tracks evaluate a nested sequence under their node with a head
// derived from the outer one. What the tracks made is kept in the playing sequence's maps, keyed by the evaluation
// path, so that drawing and scripts find it.
//
// Nested keys are matched with the exact head (a key starting at a fractional frame is not found a frame late), and
// also while the head stands still. A sequence already on the evaluation path is not nested again. Main thread only.
#pragma once

#include "render/Matrix4.h"

#include <cstdint>
#include <functional>

class CSequenceBaseTrack;
class CSequenceInstance;
class CTrackKeyBase;
class TrackEvalNode;
struct SequenceEvaluation;

// One visit of a track: its node, the accumulated matrix (the parent's before the node's transform, the node's
// after), and whether the node was evaluated again.
struct TrackVisit {
    const SequenceEvaluation& evaluation;
    CSequenceBaseTrack* track;
    TrackEvalNode* node;
    const Matrix4& matrix;
    bool reevaluated;
};

// A graphic track playing a sprite with its own sequence: that sequence's message keys the track's move crossed, for
// the sprite-event list with the playing sequence's index as owner.
void SequenceGraphicTrack_QueueSpriteMessages(const TrackVisit& visit);
void SequenceInstanceTrack_Step(const TrackVisit& visit);
void SequenceParticleTrack_Step(const TrackVisit& visit);
// Phase 0 (before the transform) adds the nested sequence's origin; phase 1 evaluates it under the node.
void SequenceSequenceTrack_Step(const TrackVisit& visit, int32_t phase);

// Walks a track list as a playing sequence's first update does, each track on the evaluation path: for a track of
// the type, every channel key of its own store (keyframe and key on the path) goes to visit; a sequence track
// descends into the sequences its keys name (keyframe, key and sequence on the path); then the sub-tracks. A
// sequence already on the path is not entered again.
void SequencePath_WalkOwnKeys(CSequenceBaseTrack* first, int32_t type,
                              const std::function<void(CTrackKeyBase*)>& visit);
// Instances for the instance tracks of a track list (nested sequences included); filter -1 makes the missing ones;
// filter -3 or an object index puts the replacement (an object, or from 100000 on an instance id) in place of the
// matching keys' instances. layerId -1: at depth 0.
void SequenceInstance_CreateTrackInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t filter,
                                           int32_t replacement, int32_t layerId);
// The playing sequence's instances let go (no longer in sequence): it finished or was paused.
void SequenceInstance_ReleaseTrackInstances(CSequenceInstance* instance);
// The end of a playing sequence: owned instances destroyed, the others let go, particle systems destroyed.
void SequenceInstance_DestroyTrackObjects(CSequenceInstance* instance);
