/*
 * Turns the tracks of a playing sequence into things in the room: instances, particle systems,
 * nested sequences and the messages of sprites with their own sequence. Instances are made ahead
 * by walking the keys and are stored in the sequence instance under the current path, the chain of
 * tracks, keyframes, keys and nested sequences passed through. The step functions build the same
 * path during evaluation to find them again, so both sides must put the same things on it in the
 * same order. Particle systems are instead made when their key is reached.
 * SequenceInstance_DestroyTrackObjects empties both maps at the end.
 */
#include "sequences/Sequence_TrackSteps.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/GC.h"
#include "objects/CInstance.h"
#include "objects/Instance_Create.h"
#include "particles/Particle_Chunks.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayerElement.h"
#include "rooms/CLayer.h"
#include "rooms/Room_Hooks.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Events.h"
#include "sequences/Sequence_Manager.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Both bits are set at each step and cleared together when an instance that is not owned is let
// go. SequenceInstance_ReleaseTrackInstances clears INSTANCE_IN_SEQUENCE alone.
constexpr uint32_t kInSequence = INSTANCE_IN_SEQUENCE | 0x800000;
constexpr uint32_t kOnUILayer = 0x2000000;
// Negative, so that angles turn the other way from atan2: a matrix axis with m[0] = 0 and m[1] = 1
// gives 1.5708 radians and an angle of -90.
constexpr float kDegreesPerRadian = -57.2957763671875f;

bool Has(uint64_t mask, int32_t id)
{
    return mask & Parameter_Bit(id);
}

// --- instances of instance tracks

CInstance* MakeInstance(CSequenceInstance* owner, int32_t object, int32_t layerId)
{
    // A layer id of -1 means no layer, and the instance is then created at depth 0. The position
    // 0, 0 is a starting value that DriveInstance overwrites once a position applies.
    CInstance* made = layerId != -1 ? Instance_CreateOnLayer(object, 0, 0, layerId, owner, nullptr)
                                    : Instance_CreateDepth(object, 0, 0, 0, owner, nullptr);
    if (made)
        GC_WriteBarrier(owner, made);
    return made;
}

// Entries that are not owned refer to an instance that was handed in as a replacement, and those
// are left alive. The lookup by id copes with an instance that is already gone.
void DestroyOwned(const TrackInstanceEntry& entry)
{
    if (!entry.owned)
        return;
    if (CInstance* instance = Instance_FindById(entry.instance))
        CInstance::DestroyWithEvents(instance);
}

// Handles one instance key in one of two ways. If the filter matches, where -3 matches every
// object, it just records the replacement and creates nothing. Otherwise it makes the instance,
// unless the path already has one, so repeated calls add no duplicates.
void CreateForKey(CSequenceInstance* owner, CTrackKeyBase* key, int32_t object, int32_t filter, int32_t replacement,
                  int32_t layerId)
{
    auto& map = owner->m_trackInstances;
    const SequencePathKey path = SequencePath_Key();
    auto entry = map.find(path);
    if (filter == -3 || filter == object) {
        if (entry != map.end()) {
            DestroyOwned(entry->second);
            map.erase(entry);
        }
        // A replacement from INSTANCE_FIRST_ID upwards is an existing instance and is not owned. A
        // lower one is an object index, kept with instance -1 until a later call whose filter does
        // not match. For example, filter 5 with replacement 9 on a key of object 5 stores override
        // 9, and the later call creates object 9.
        map[path] = replacement >= INSTANCE_FIRST_ID ? TrackInstanceEntry{key, -1, replacement, false}
                                                      : TrackInstanceEntry{key, replacement, -1, true};
        return;
    }
    if (entry != map.end()) {
        if (entry->second.overrideObject != -1 && entry->second.instance == -1) {
            // The entry is looked up by path again and not written through the iterator, as
            // creating an instance can run game code that alters the map.
            if (CInstance* made = MakeInstance(owner, entry->second.overrideObject, layerId))
                map[path].instance = made->m_id;
        }
        return;
    }
    // When creation fails no entry is stored, so a later call tries this key again.
    if (CInstance* made = MakeInstance(owner, object, layerId))
        map[path] = TrackInstanceEntry{key, -1, made->m_id, true};
}

// Visits the keys of one track if it has the wanted type, or descends through its keys if it is a
// sequence track. Together with SequencePath_WalkOwnKeys it recurses through nested sequences to
// any depth.
void WalkKeysOf(CSequenceBaseTrack* track, int32_t type, const std::function<void(CTrackKeyBase*)>& visit)
{
    CKeyFrameStore* store = track->m_store;
    const bool own = track->m_type == type, nested = track->m_type == TRACK_SEQUENCE;
    for (int32_t i = 0; store && (own || nested) && i < store->GetKeyframeCount(); ++i) {
        CKeyframe* keyframe = store->At(i);
        // Each scope keeps its object on the path until its block ends. Keyframe, key, then
        // sequence is the order SequenceInstanceTrack_Step and SequenceSequenceTrack_Step use; a
        // different order here would give keys that the steps never find.
        SequencePathScope keyframeOnPath(keyframe);
        for (auto [channel, key] : *keyframe->m_channels) {
            if (!key)
                continue;
            SequencePathScope keyOnPath(key);
            if (own) {
                visit(key);
                continue;
            }
            const int32_t index = key->m_keyType == KEY_SEQUENCE ? static_cast<CIndexTrackKey*>(key)->index : -1;
            CSequence* sequence = CSequenceManager::GetSequenceFromID(index);
            // A sequence that is already on the path contains itself, directly or through others,
            // and descending again would never end.
            if (!sequence || SequencePath_Contains(sequence))
                continue;
            SequencePathScope sequenceOnPath(sequence);
            SequencePath_WalkOwnKeys(sequence->m_tracks.first, type, visit);
        }
    }
}

// --- driving an instance

struct Placement {
    float angle, xscale, yscale, x, y;
};

// Splits a matrix into angle, scale and position. The lengths of the two axes are always positive,
// so a mirrored matrix, seen by its negative determinant, gets the sign put back on one scale.
Placement PlacementOf(const Matrix4& matrix, float nodeRotation)
{
    const float* m = matrix.m;
    Placement p{std::atan2(m[1], m[0]) * kDegreesPerRadian, std::sqrt(m[0] * m[0] + m[1] * m[1]),
                std::sqrt(m[4] * m[4] + m[5] * m[5]), m[12], m[13]};
    if (m[0] * m[5] - m[4] * m[1] < 0) {
        // Decides which axis was mirrored. With no rotation and a horizontal scale of -2, atan2
        // gives about -180 against a node rotation of 0, so the result is angle -360 and xscale
        // -2. With a vertical scale of -1 the angle agrees with the rotation, and yscale is
        // negated instead.
        if (std::fabs(p.angle - nodeRotation) > 0.0001f) {
            p.angle -= 180;
            p.xscale = -p.xscale;
        } else {
            p.yscale = -p.yscale;
        }
    }
    return p;
}

// The frame of a sprite's own sequence at position p, -1 when no key holds it; false when it has no frames track.
bool OwnSequenceIndex(const CSequence& inner, float p, float* index)
{
    // The position is wrapped by the inner sequence's own rules. It is a copy, and the direction
    // and flags are dropped, so nothing of this reaches the caller.
    float direction = 1;
    bool finished = false, wrapped = false;
    inner.WrapHeadPosition(&p, &direction, &finished, &wrapped);
    const CSequenceBaseTrack* first = inner.m_tracks.first;
    if (!first || first->m_type != TRACK_SPRITE_FRAMES || !first->m_store)
        return false;
    const CKeyframe* keyframe = first->m_store->At(first->m_store->FindKeyframeAt(p, inner.m_length));
    const CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    *index = key && key->m_keyType == KEY_SPRITE_FRAMES ? float(static_cast<const CIndexTrackKey*>(key)->index) : -1;
    return true;
}

void DriveImage(CInstance* q, const TrackEvalNode& node, const CSequence& owner)
{
    const uint64_t v = node.valueMask;
    if (Has(v, PARAM_IMAGE_SPEED)) {
        q->i_imagespeed = node.imagespeed;
        const CSprite* sprite = Sprite_Exists(q->i_spriteindex) ? Sprite_Data(q->i_spriteindex) : nullptr;
        const CSequence* inner = Sprite_OwnSequence(sprite);
        // The frame is worked out from elapsed play just when no image index is driven, since a
        // driven index wins below. The test of the owner's speed also prevents a division by zero.
        if (!Has(v, PARAM_IMAGE_INDEX) && inner && node.imagePosition >= 0 && owner.m_playbackSpeed != 0) {
            // Sprite frames per owner frame. A speed of 0.5 per game frame at 60 frames per second
            // under an owner speed of 30 gives 0.5 * 60 / 30 = 1. A speed of 15 per second under
            // the same owner gives 15 / 30 = 0.5.
            const float rate = inner->m_playbackSpeedType != 0
                                   ? inner->m_playbackSpeed * float(Room_FramesPerSecond() / owner.m_playbackSpeed)
                                   : inner->m_playbackSpeed / owner.m_playbackSpeed;
            float index = 0;
            if (OwnSequenceIndex(*inner, node.imagePosition * rate, &index))
                q->i_imageindex = index;
        }
    }
    if (Has(v, PARAM_IMAGE_INDEX))
        q->i_imageindex = node.imageindex;
}

void DriveColour(CInstance* q, const TrackEvalNode& node, const CLayerSequenceElement* element)
{
    const uint32_t blend = element ? uint32_t(element->image_blend) : 0xFFFFFFFF;
    const float alpha = element ? element->image_alpha : 1;
    // With no colour track and a plain white, opaque element there is nothing to apply, so the
    // instance keeps the blend and alpha it has, including values set by the game.
    if (!Has(node.valueMask, PARAM_COLOUR_MULTIPLY) && (blend & 0xFFFFFF) == 0xFFFFFF && alpha == 1)
        return;
    const bool white = (blend & 0xFFFFFF) == 0xFFFFFF;
    uint32_t colour = 0;
    for (int channel = 0; channel < 3; ++channel) {
        // The conversion to integer drops the fraction, so a multiplier of 0.5 becomes 127.
        // Channel 0 goes to the lowest byte; the fourth multiplier is alpha and is applied
        // separately below.
        float value = node.colourMultiply[channel] * 255;
        if (!white)
            value *= float((blend >> (8 * channel)) & 0xFF) / 255;
        colour |= (uint32_t(int32_t(value)) & 0xFF) << (8 * channel);
    }
    q->i_imageblend = colour;
    q->UpdateSimpleDrawFlag();
    q->i_imagealpha = alpha * node.colourMultiply[3];
    q->UpdateSimpleDrawFlag();
}

void DriveInstance(CInstance* q, const TrackVisit& visit, const Placement& p)
{
    const SequenceEvaluation& e = visit.evaluation;
    TrackEvalNode& node = *visit.node;
    const uint64_t v = node.valueMask;
    const uint64_t changed = e.element ? e.element->dirty : 0;
    const CLayer* layer = e.element ? e.element->layer : nullptr;
    node.instanceID = q->m_id;
    // Undoes the hiding that SequenceInstanceTrack_Step applies while another keyframe is current.
    q->m_Instflags |= INSTANCE_VISIBLE;
    // A property is written when a track drives it or the element marked it dirty; otherwise the
    // instance keeps its own value. Position is also written on UI layers and on layers with an
    // offset, where it has to be renewed without either mark.
    if ((q->m_Instflags & kOnUILayer) || Has(v | changed, PARAM_POSITION) ||
        (layer && (layer->xoffset != 0 || layer->yoffset != 0)))
        q->SetPosition(p.x, p.y);
    if (Has(v | changed, PARAM_ROTATION))
        q->SetImageAngle(p.angle);
    if (Has(v | changed, PARAM_SCALE)) {
        q->SetImageXScale(p.xscale);
        q->SetImageYScale(p.yscale);
    }
    DriveColour(q, node, e.element);
    DriveImage(q, node, *e.sequence);
}

// --- particle systems

void BurstOnWrap(int32_t systemId)
{
    CParticleSystem* system = ParticleSystem_Get(systemId);
    for (size_t i = 0; system && i < system->emitters.size(); ++i) {
        CParticleEmitter* emitter = system->emitters[i];
        if (!emitter || !emitter->exists)
            continue;
        // The delay is rolled again for every existing emitter, but a burst follows just for
        // enabled burst emitters whose new delay is zero or less.
        ParticleEmitter_RollDelay(emitter);
        if (emitter->enabled && emitter->mode == kEmitterBurst && emitter->delay <= 0)
            ParticleEmitter_Burst(systemId, int32_t(i), emitter->parttype, emitter->number);
    }
}

void KeepSystem(TrackParticleEntry& entry, CTrackKeyBase* key)
{
    // A system is made when the entry has none, so a new map entry has to start at -1. A failed
    // creation leaves -1 and is tried again at the next step. Automatic update is switched off
    // because SequenceParticleTrack_Step updates the system itself, and leaving it on would
    // advance it twice.
    if (entry.system == -1) {
        const int32_t asset = static_cast<CIndexTrackKey*>(key)->index;
        const int32_t made = ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1);
        if (made != -1) {
            ParticleSystem_SetAutomaticDraw(made, false);
            ParticleSystem_SetAutomaticUpdate(made, false);
        }
        entry.system = made;
    }
    entry.key = key;
}

// --- nested sequences

float NestedRate(const CSequence& outer, const CSequence& nested)
{
    // Nested frames per outer frame: a nested speed of 30 in an outer sequence of 60 gives 0.5. A
    // stopped outer sequence gets 1, which avoids dividing by zero.
    if (outer.m_playbackSpeed == 0)
        return 1;
    return outer.m_playbackSpeedType == 0 ? nested.m_playbackSpeed / outer.m_playbackSpeed : nested.m_playbackSpeed;
}

} // namespace

// Turns the previous and current head of the owning sequence into positions in the sprite's own
// sequence, and queues the messages between them. Nothing is queued when the image index is
// driven, as the sprite's sequence is then not what picks the frame.
void SequenceGraphicTrack_QueueSpriteMessages(const TrackVisit& visit)
{
    const SequenceEvaluation& e = visit.evaluation;
    const TrackEvalNode& node = *visit.node;
    const CSprite* sprite = Sprite_Data(node.spriteIndex);
    CSequence* inner = Sprite_OwnSequence(sprite);
    CKeyFrameStore* store = visit.track->GetKeyframeStore();
    if (!inner || !e.instance || (node.flags & EVALNODE_IMAGE_INDEX) || !store || sprite->numFrames < 2 ||
        e.sequence->m_playbackSpeed == 0)
        return;
    const int32_t index = store->FindKeyframeAt(e.head, e.sequence->m_length);
    const CKeyframe* keyframe = store->At(index);
    if (!keyframe)
        return;
    // Sprite frames per sequence frame, from the owning sequence's speed and the frame rate.
    const double fps = Room_FramesPerSecond();
    const float rate = inner->m_playbackSpeedType != 0
                           ? inner->m_playbackSpeed * float(fps / e.sequence->m_playbackSpeed)
                           : inner->m_playbackSpeed / e.sequence->m_playbackSpeed;
    const float end = keyframe->m_frame + store->GetKeyLength(index, e.sequence->m_length);
    // Clamps the head to the keyframe before scaling. For a key at frame 10 lasting 20 at rate
    // 0.5, head 25 gives 7.5, head 5 gives 0 and head 40 gives 10. With an image speed track the
    // evaluated image position is used instead, but it is known for the current head only.
    auto position = [&](float head) {
        if ((node.flags & EVALNODE_IMAGE_SPEED) && node.imagePosition >= 0 && head == e.head)
            return node.imagePosition * rate;
        return (std::min(std::max(head, keyframe->m_frame), end) - keyframe->m_frame) * rate;
    };
    if (inner->m_tracks.first && inner->m_tracks.first->m_type == TRACK_SPRITE_FRAMES)
        Sequence_QueueMessageEvents(inner, e.instance->m_id, fps, 0, e.direction, position(e.previousHead),
                                    position(e.head));
}

void SequenceInstanceTrack_Step(const TrackVisit& visit)
{
    const SequenceEvaluation& e = visit.evaluation;
    // This value stands until DriveInstance stores a real id, so a node whose current key has no
    // instance does not keep the id of an earlier step.
    visit.node->instanceID = -4;
    CKeyFrameStore* store = visit.track->GetKeyframeStore();
    if (!store || !e.instance)
        return;
    const Placement placement = PlacementOf(visit.matrix, visit.node->rotation);
    const int32_t current = store->FindKeyframeAt(e.head, e.sequence->m_length);
    // All keyframes are visited, not just the current one, because the instances of the others
    // have to be hidden.
    for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
        CKeyframe* keyframe = store->At(k);
        SequencePathScope keyframeOnPath(keyframe);
        for (auto [channel, key] : *keyframe->m_channels) {
            if (!key)
                continue;
            SequencePathScope keyOnPath(key);
            auto entry = e.instance->m_trackInstances.find(SequencePath_Key());
            // An entry still waiting for its replacement object has instance -1 and is skipped, as
            // is one whose instance no longer exists.
            CInstance* q = entry != e.instance->m_trackInstances.end() && entry->second.instance >= 0
                               ? Instance_FindById(entry->second.instance)
                               : nullptr;
            if (!q)
                continue;
            q->m_Instflags |= kInSequence;
            q->m_pSequenceInstance = e.instance;
            GC_WriteBarrier(q, e.instance);
            if (k == current)
                DriveInstance(q, visit, placement);
            else
                q->m_Instflags &= ~uint32_t(INSTANCE_VISIBLE);
        }
    }
}

void SequenceParticleTrack_Step(const TrackVisit& visit)
{
    const SequenceEvaluation& e = visit.evaluation;
    visit.node->particleSystemID = -1;
    if (!e.instance)
        return;
    const CKeyframe* keyframe = SequenceTrack_KeyframeAt(visit.track, e.head, e.sequence->m_length);
    CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    if (key && key->m_keyType != KEY_PARTICLE)
        key = nullptr;
    // The path ends at the track and leaves out keyframe and key, so a track has one particle
    // system at a time, while instance tracks have one instance for each key.
    SequencePathScope onPath(visit.track);
    const SequencePathKey path = SequencePath_Key();
    auto found = e.instance->m_trackParticles.find(path);
    // A change of key ends the old system, and so does leaving the last key, when key is null.
    // Resetting the id to -1 lets KeepSystem make a new system in the same entry.
    if (found != e.instance->m_trackParticles.end() && found->second.system != -1 && found->second.key != key) {
        ParticleSystem_Destroy(found->second.system);
        found->second.system = -1;
    }
    if (!key || static_cast<CIndexTrackKey*>(key)->index == -1)
        return;
    TrackParticleEntry& entry = e.instance->m_trackParticles[path];
    KeepSystem(entry, key);
    if (entry.system == -1)
        return;
    visit.node->particleSystemID = entry.system;
    ParticleSystem_SetMatrix(entry.system, visit.matrix);
    if (e.instance->m_wrapped)
        BurstOnWrap(entry.system);
    ParticleSystem_Update(entry.system);
}

// Runs in two parts: phase 0 adds the nested sequence's origin to the node, and any other phase
// evaluates the nested tracks below the node with the visit's matrix.
void SequenceSequenceTrack_Step(const TrackVisit& visit, int32_t phase)
{
    const SequenceEvaluation& e = visit.evaluation;
    TrackEvalNode* node = visit.node;
    node->sequence = nullptr;
    node->sequenceID = -1;
    CKeyFrameStore* store = visit.track->GetKeyframeStore();
    if (!store || !e.sequence)
        return;
    const int32_t index = store->FindKeyframeAt(e.head, e.sequence->m_length);
    CKeyframe* keyframe = store->At(index);
    CTrackKeyBase* key = keyframe ? keyframe->GetFirstChannel() : nullptr;
    CSequence* nested = key && key->m_keyType == KEY_SEQUENCE
                            ? CSequenceManager::GetSequenceFromID(static_cast<CIndexTrackKey*>(key)->index)
                            : nullptr;
    if (!nested || SequencePath_Contains(nested))
        return;
    SequencePathScope keyframeOnPath(keyframe), keyOnPath(key), nestedOnPath(nested);
    if (phase == 0) {
        // The origin is added onto the node's value, so this must not run for a node that was not
        // evaluated afresh, or the offset would grow with each step.
        if (!visit.reevaluated)
            return;
        if (!(node->flags & EVALNODE_XORIGIN_SET))
            node->xorigin += nested->m_xorigin;
        if (!(node->flags & EVALNODE_YORIGIN_SET))
            node->yorigin += nested->m_yorigin;
        return;
    }
    node->sequence = nested;
    node->sequenceID = nested->m_index;
    GC_WriteBarrier(node, nested);
    const float t = keyframe->m_frame;
    const CKeyframe* after = store->At(index + 1);
    // A stretched key lasts until the next keyframe or the end of the sequence: at frame 10 of 60
    // with no key after it, the span is 50. Other keys use their own length.
    const float span = keyframe->m_stretch ? (after ? after->m_frame : e.sequence->m_length) - t : keyframe->m_length;
    const float rate = NestedRate(*e.sequence, *nested);
    // Maps an outer head to nested frames. With t = 10, span 50 and rate 0.5, head 30 becomes 10
    // and head 5 is held at 0.
    auto local = [&](float head) { return (std::min(std::max(head, t), t + span) - t) * rate; };
    float head = local(e.head);
    float direction = e.head < e.previousHead ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    // Applies the nested sequence's own wrapping, which may also change the direction. The
    // finished and wrapped flags are dropped, so the end of a nested sequence does not end the
    // outer one.
    nested->WrapHeadPosition(&head, &direction, &finished, &wrapped);
    const SequenceEvaluation inner{e.instance, nested, e.element, head, local(e.previousHead), direction};
    Matrix4 matrix = visit.matrix;
    Sequence_EvaluateTrackList(inner, &node->firstChild, node, node, matrix, visit.track, nested->m_tracks.first,
                               visit.reevaluated);
}

void SequencePath_WalkOwnKeys(CSequenceBaseTrack* first, int32_t type,
                              const std::function<void(CTrackKeyBase*)>& visit)
{
    // Goes depth first: a track's own keys come before its sub-tracks, and the track stays on the
    // path for both, so equal keys under different tracks get different paths.
    for (CSequenceBaseTrack* track = first; track; track = track->m_next) {
        SequencePathScope onPath(track);
        WalkKeysOf(track, type, visit);
        SequencePath_WalkOwnKeys(track->m_subTracks.first, type, visit);
    }
}

// The stored paths begin with whatever is on the path at the time of the call, so this has to
// start from the same point as the evaluation that later looks the entries up. Keys of another
// type, or with object -1, are skipped.
void SequenceInstance_CreateTrackInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t filter,
                                           int32_t replacement, int32_t layerId)
{
    SequencePath_WalkOwnKeys(first, TRACK_INSTANCE, [&](CTrackKeyBase* key) {
        const int32_t object = key->m_keyType == KEY_INSTANCE ? static_cast<CIndexTrackKey*>(key)->index : -1;
        if (object != -1)
            CreateForKey(instance, key, object, filter, replacement, layerId);
    });
}

void SequenceInstance_ReleaseTrackInstances(CSequenceInstance* instance)
{
    // The map entries and the link to the sequence instance stay, so a later step finds the
    // instances and sets the bit again.
    for (auto& [path, entry] : instance->m_trackInstances) {
        if (CInstance* q = Instance_FindById(entry.instance))
            q->m_Instflags &= ~uint32_t(INSTANCE_IN_SEQUENCE);
    }
}

void SequenceInstance_DestroyTrackObjects(CSequenceInstance* instance)
{
    // The map is moved out and cleared before anything is destroyed, because destroy events run
    // game code that may reach the same map. Looping over the local copy stays valid whatever they
    // change.
    auto instances = std::move(instance->m_trackInstances);
    instance->m_trackInstances.clear();
    for (auto& [path, entry] : instances) {
        CInstance* q = Instance_FindById(entry.instance);
        if (!q)
            continue;
        // Owned instances are destroyed with their events. A replacement handed in from outside
        // lives on and just loses its flags and its link to the sequence instance.
        if (entry.owned) {
            CInstance::DestroyWithEvents(q);
        } else {
            q->m_Instflags &= ~kInSequence;
            q->m_pSequenceInstance = nullptr;
        }
    }
    auto systems = std::move(instance->m_trackParticles);
    instance->m_trackParticles.clear();
    for (auto& [path, entry] : systems) {
        if (entry.system != -1)
            ParticleSystem_Destroy(entry.system);
    }
}
