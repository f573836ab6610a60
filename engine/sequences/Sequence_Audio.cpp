/*
 * Plays the sounds of a sequence's audio tracks and keeps their effects and emitters up to date.
 * Each audio key has an entry in the instance's m_trackAudio, found by the path of objects leading
 * to it, which holds an emitter and the current voice. SequenceInstance_CreateTrackEmitters must
 * fill that map first, because the step skips keys without an entry. The step then starts,
 * restarts or stops voices as the head moves, and effect sub-tracks reach the sound through a bus
 * stored on the audio track. Pausing and stopping walk the same map.
 */
#include "sequences/Sequence_Audio.h"

#include "audio/Audio_BusStruct.h"
#include "audio/Audio_Interface.h"
#include "core/GC.h"
#include "core/Runtime_Error.h"
#include "rooms/Room_Hooks.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_TrackSteps.h"
#include "zzal/AudioEffects.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kBusParameter = 34;
// The range must match kEffectTypes entry for entry, since EnsureEffect indexes it with the
// subType less 35: subType 36 reads entry 1, which is 11.
constexpr int32_t kFirstEffect = 35, kLastEffect = 45;
// The effect type of subTypes 35 to 45.
constexpr int32_t kEffectTypes[] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};

// m_audio is one field used for a bus on audio tracks and for an effect on effect sub-tracks, so
// the object's kind is checked before the cast.
AudioBusStruct* BusOf(const CSequenceBaseTrack* track)
{
    return track && track->m_audio && track->m_audio->m_kind == OBJECT_KIND_AUDIO_BUS
               ? static_cast<AudioBusStruct*>(track->m_audio)
               : nullptr;
}

AudioEffectStruct* EffectOf(const CSequenceBaseTrack* track)
{
    return track && track->m_audio && track->m_audio->m_kind == OBJECT_KIND_AUDIO_EFFECT
               ? static_cast<AudioEffectStruct*>(track->m_audio)
               : nullptr;
}

// Made on first need, so a track without effects never gets a bus. The write barrier tells the
// collector about the new reference from the track.
AudioBusStruct* EnsureBus(CSequenceBaseTrack* track)
{
    if (!BusOf(track)) {
        AudioBusStruct* bus = Audio_BusCreate();
        track->m_audio = bus;
        if (bus)
            GC_WriteBarrier(track, bus);
    }
    return BusOf(track);
}

// --- the step

struct EmitterValues {
    float x, y, gain, pitch;
    const float* falloff;
};

// The handle goes back to -1, which the rest of the code reads as no voice, so the step can start
// the key again. The bus lets go of its emitters here; StartVoice and KeepBus attach the emitter
// again.
void StopVoice(TrackAudioEntry& entry, AudioBusStruct* bus)
{
    Audio_SoundStop(entry.voice);
    entry.voice = -1;
    if (bus)
        Audio_BusClearEmitters(bus);
}

// Seconds into the key: frames over frames per second.
double OffsetOf(const CKeyframe& key, const TrackAudioEntry& entry, const SequenceEvaluation& e)
{
    // For a key at frame 10 with length 20 and the head at 14, playing forwards gives 4 frames and
    // backwards 10 + 20 - 1 - 14 = 15.
    const float frames = entry.direction > 0 ? e.head - key.m_frame
                                             : std::max(0.0f, key.m_frame + key.m_length - 1 - e.head);
    // At 30 frames per second and a speed scale of 2 this is 60, so 15 frames come to 0.25
    // seconds.
    double perSecond = double(e.instance->m_speedScale) * e.sequence->m_playbackSpeed;
    if (e.sequence->m_playbackSpeedType == 1)
        perSecond *= Room_FramesPerSecond();
    // A rate of zero or below can't be divided by, so the frame count is returned unchanged.
    return perSecond > 0 ? frames / perSecond : frames;
}

void StartVoice(TrackAudioEntry& entry, const CAudioTrackKey& key, const CKeyframe& keyframe,
                const SequenceEvaluation& e, AudioBusStruct* bus, const EmitterValues& v)
{
    // Must come before OffsetOf, which reads the entry's direction; the step also compares later
    // head movement with it.
    entry.direction = int32_t(e.instance->m_headDirection);
    if (bus)
        Audio_EmitterSetBus(entry.emitter, bus);
    AudioPlayParams params;
    params.kind = 2;
    params.emitter = entry.emitter;
    params.sound = key.soundIndex;
    params.priority = 1.0;
    params.loop = key.playbackMode == 1;
    params.offset = OffsetOf(keyframe, entry, e);
    // The emitter is on its bus and in position before the sound starts, so the first moment is
    // already heard from the right place.
    Audio_EmitterSetPosition(entry.emitter, v.x, v.y, 0);
    entry.voice = Audio_SoundPlay(params);
}

// The effect sub-tracks take slots 7 down; the slots below the last are emptied.
void KeepBus(CSequenceBaseTrack* track, int32_t emitter)
{
    int32_t slot = AudioBusStruct::kSlots - 1;
    // Slots are given out in list order, so the first effect sub-track gets slot 7 and the second
    // slot 6; sub-tracks without an effect use none.
    for (CSequenceBaseTrack* sub = track->m_subTracks.first; sub; sub = sub->m_next) {
        AudioEffectStruct* effect = sub->m_type == TRACK_AUDIO_EFFECT ? EffectOf(sub) : nullptr;
        if (!effect)
            continue;
        AudioBusStruct* bus = EnsureBus(track);
        if (slot < 0) {
            Runtime_Error("Failed to assign effect to bus. Audio tracks cannot hold more than %d audio effect "
                          "tracks\n",
                          AudioBusStruct::kSlots);
            break;
        }
        // Only a changed slot is written, as this runs on each step while the key plays.
        if (bus && bus->GetEffect(slot) != effect)
            bus->SetEffect(slot, effect);
        --slot;
    }
    AudioBusStruct* bus = BusOf(track);
    if (!bus)
        return;
    for (; slot >= 0; --slot) {
        if (bus->GetEffect(slot))
            bus->SetEffect(slot, nullptr);
    }
    if (Audio_EmitterGetBus(emitter) != bus)
        Audio_EmitterSetBus(emitter, bus);
}

// Gain and pitch are sent here and not by StartVoice; the step calls this right after a start, so
// a new voice gets them in the same step.
void UpdateEmitter(const TrackAudioEntry& entry, const EmitterValues& v)
{
    Audio_EmitterSetGain(entry.emitter, v.gain, 0);
    Audio_EmitterSetPitch(entry.emitter, v.pitch);
    Audio_EmitterSetFalloff(entry.emitter, v.falloff[0], v.falloff[1], v.falloff[2]);
    Audio_EmitterSetPosition(entry.emitter, v.x, v.y, 0);
}

// --- parameters

const AudioParamDesc* DescsOf(const CSequenceBaseTrack& effectTrack, int32_t* count)
{
    *count = 0;
    // The bus descriptions are static, so they can be had before the track has a bus.
    if (effectTrack.m_subType == kBusParameter)
        return AudioBusStruct::GetParamDescs(count);
    const AudioEffectStruct* effect = EffectOf(&effectTrack);
    return effect ? effect->GetParamDescs(count) : nullptr;
}

// The effect of subType 35-45 made and put in the highest free slot of the parent's bus; false after the error.
bool EnsureEffect(CSequenceBaseTrack* parent, CSequenceParameterTrack* effectTrack)
{
    // An effect that was made earlier is kept, and no slot is searched for it again.
    if (EffectOf(effectTrack))
        return true;
    AudioEffectStruct* effect = Audio_EffectStructCreate(kEffectTypes[effectTrack->m_subType - kFirstEffect], nullptr);
    if (!effect)
        return false;
    effectTrack->m_audio = effect;
    GC_WriteBarrier(effectTrack, effect);
    AudioBusStruct* bus = EnsureBus(parent);
    for (int32_t slot = AudioBusStruct::kSlots - 1; bus && slot >= 0; --slot) {
        if (!bus->GetEffect(slot)) {
            bus->SetEffect(slot, effect);
            return true;
        }
    }
    Runtime_Error("Failed to push effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n",
                  AudioBusStruct::kSlots);
    return false;
}

} // namespace

void SequenceInstance_CreateTrackEmitters(CSequenceInstance* instance, CSequenceBaseTrack* first)
{
    // One emitter per path: a key reached by two paths gets two entries, so its sounds can play
    // side by side.
    SequencePath_WalkOwnKeys(first, TRACK_AUDIO, [&](CTrackKeyBase* key) {
        if (key->m_keyType != KEY_AUDIO || static_cast<CAudioTrackKey*>(key)->soundIndex == -1)
            return;
        const SequencePathKey path = SequencePath_Key();
        // An existing entry is left alone, so a second pass neither leaks its emitter nor loses
        // its voice.
        if (instance->m_trackAudio.count(path))
            return;
        // The entry is stored only if the emitter was really made; otherwise the key stays silent,
        // because the step finds nothing for it.
        const int32_t emitter = Audio_EmitterCreate();
        if (Audio_EmitterExists(emitter))
            instance->m_trackAudio[path] = TrackAudioEntry{-1, 1, emitter};
    });
}

void SequenceAudioTrack_Step(const TrackVisit& visit)
{
    const SequenceEvaluation& e = visit.evaluation;
    TrackEvalNode& node = *visit.node;
    node.emitterIndex = -1;
    node.soundIndex = -1;
    CKeyFrameStore* store = visit.track->GetKeyframeStore();
    if (!store || !e.instance)
        return;
    // Elements 12 and 13 of the matrix are its x and y translation. The gain is the product of
    // node, instance and sequence volume, so a zero in any of them mutes the sound.
    const EmitterValues values{visit.matrix.m[12], visit.matrix.m[13],
                               node.gain * e.instance->m_volume * e.sequence->m_volume, node.pitch, node.falloff};
    const bool playing = !e.instance->m_finished && !e.instance->m_paused && visit.track->IsVisible();
    // While finished, paused or invisible this is -1, which matches no k, so the loop below stops
    // whatever voice the track's keys still have.
    const int32_t current = playing ? store->FindKeyframeAt(e.head, e.sequence->m_length) : -1;
    for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
        CKeyframe* keyframe = store->At(k);
        // Keyframe and key are both put on the path, because the entry was stored under the path
        // of the single key.
        SequencePathScope keyframeOnPath(keyframe);
        for (auto [channel, key] : *keyframe->m_channels) {
            if (!key || key->m_keyType != KEY_AUDIO)
                continue;
            SequencePathScope keyOnPath(key);
            auto found = e.instance->m_trackAudio.find(SequencePath_Key());
            if (found == e.instance->m_trackAudio.end())
                continue;
            TrackAudioEntry& entry = found->second;
            AudioBusStruct* bus = BusOf(visit.track);
            if (k != current) {
                if (entry.voice != -1)
                    StopVoice(entry, bus);
                continue;
            }
            // A voice can't follow the head backwards, so it is stopped when the direction flips
            // or the head moves against it. A loop from 58 to 2 moves by -56 while playing
            // forwards, and the sound starts again at the new offset.
            if (entry.voice != -1 && (entry.direction * e.instance->m_headDirection < 0 ||
                                      (e.head - e.previousHead) * float(entry.direction) < 0))
                StopVoice(entry, bus);
            // Only the handle is tested, not whether the sound is still running, so a sound
            // shorter than its key is not repeated by this line.
            if (entry.voice == -1)
                StartVoice(entry, *static_cast<CAudioTrackKey*>(key), *keyframe, e, bus, values);
            if (entry.voice != -1 && Audio_EmitterExists(entry.emitter)) {
                UpdateEmitter(entry, values);
                KeepBus(visit.track, entry.emitter);
            }
            node.emitterIndex = entry.emitter;
            node.soundIndex = entry.voice;
        }
    }
}

void SequenceAudioEffect_Evaluate(CSequenceBaseTrack* parent, CSequenceParameterTrack* effectTrack, float head,
                                  float length, const TrackEvalNode& node)
{
    const int32_t id = effectTrack->m_subType;
    if (id == kBusParameter && (!parent || parent->m_kind != OBJECT_KIND_SEQUENCE_TRACK)) {
        Runtime_Error("Error: eT_AudioEffect_Bus sequence track has NULL parent");
        return;
    }
    if (!parent || parent->m_type != TRACK_AUDIO || id < kBusParameter || id > kLastEffect)
        return;
    // The effect is made before the override test, so it exists even when a script has taken over
    // its parameters.
    if (id != kBusParameter && !EnsureEffect(parent, effectTrack))
        return;
    AudioBusStruct* bus = EnsureBus(parent);
    AudioEffectStruct* effect = EffectOf(effectTrack);
    if (effectTrack->m_allowScriptOverride && (node.valueMask & Parameter_Bit(id)))
        return;
    int32_t count = 0;
    DescsOf(*effectTrack, &count);
    for (int32_t i = 0; i < count; ++i) {
        // Starts from the present value, so a parameter for which the lookup writes nothing keeps
        // what it had.
        float value = float(id == kBusParameter ? (bus ? bus->Parameter(i) : 0) : effect->Parameter(i));
        SequenceTrack_GetLinkedValue(effectTrack, i, head, length, &value);
        if (id == kBusParameter) {
            if (bus)
                bus->SetParameter(i, value);
        } else {
            effect->SetParameter(i, value);
        }
    }
}

bool SequenceAudioEffect_ValueAt(const CSequenceParameterTrack& track, int32_t k,
                                 const std::vector<SequencePoint>& points, float t, float* out)
{
    if (points.empty())
        return false;
    // After the last point its value is held.
    if (t > points.back().time) {
        *out = points.back().value;
        return true;
    }
    const size_t lo = SequencePoints_IndexAt(points, t);
    int32_t count = 0;
    const AudioParamDesc* descs = DescsOf(track, &count);
    const bool known = descs && k >= 0 && k < count;
    // The default stands in for the time before the first point; a channel without a description
    // uses 0.
    const float fallback = known ? float(descs[k].defaultValue) : 0.0f;
    const bool before = t < points.front().time;
    if (track.m_interpolation == 0 || lo + 1 == points.size()) {
        *out = before ? fallback : points[lo].value;
        return true;
    }
    // The default counts as a point at time 0. With a default of 0 and a first point of 1 at time
    // 10, time 5 gives 0.5.
    const SequencePoint left = before ? SequencePoint{0, fallback} : points[lo];
    const SequencePoint right = before ? points.front() : points[lo + 1];
    if (k == 0) {
        *out = left.value;
        return true;
    }
    const float gap = right.time - left.time;
    if (!(gap > 0))
        return left.value != 0;
    float value = left.value + (t - left.time) / gap * (right.value - left.value);
    // Halfway between 2 and 5 the blend is 3.5, and an integer parameter gets 3.
    if (known && descs[k].integer)
        value = std::floor(value);
    *out = value;
    return true;
}

void SequenceInstance_StopAudio(CSequenceInstance* instance, bool freeEmitters)
{
    for (auto& [path, entry] : instance->m_trackAudio) {
        if (entry.voice != -1)
            Audio_SoundStop(entry.voice);
        // The entry and its emitter stay unless they are to be freed, so the step can start the
        // sound again later.
        entry.voice = -1;
        if (freeEmitters && entry.emitter != -1)
            Audio_EmitterFree(entry.emitter);
    }
    // Once the map is empty the step plays nothing until emitters are created again.
    if (freeEmitters)
        instance->m_trackAudio.clear();
}

// The handles are kept, so a resume carries on with the same voices; entries without a voice are
// skipped.
void SequenceInstance_PauseAudio(CSequenceInstance* instance, bool pause)
{
    for (auto& [path, entry] : instance->m_trackAudio) {
        if (entry.voice == -1)
            continue;
        if (pause)
            Audio_SoundPause(entry.voice);
        else
            Audio_SoundResume(entry.voice);
    }
}
