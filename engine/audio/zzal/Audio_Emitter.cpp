/*
 * Keeps the table of emitters, whose slot numbers are the indices callers hold, and the list of
 * voices on each one. Emitter_Acquire hands out a slot, Emitter_Release only marks it inactive,
 * and the objects themselves live until Emitters_DestroyAll. A voice and its emitter point at each
 * other: Emitter_AddVoice fills only the list side, while Emitter_RemoveVoice clears both. A bus
 * change reaches the sources at once, but position and velocity wait for Emitters_PushToSources.
 */
#include "zzal/Audio_Emitter.h"

#include "zzal/ALsource.h"
#include "zzal/AudioBus.h"
#include "zzal/Audio_Asset.h"
#include "zzal/Audio_Listener.h"
#include "zzal/Audio_Noise.h"

namespace {

constexpr const char* kZZALModule = "Audio_Emitter";

ZZALVector<AudioEmitter*> g_emitters;

// Rebuilds the emitter in its own storage, so pointers to it stay valid while the constructor
// gives the other fields their defaults again. The voice list keeps its storage but loses its
// entries, and the old bus stays set for the routing that follows in Emitter_Acquire.
void Reset(AudioEmitter* emitter)
{
    ZZALVector<AudioNoise*> voices;
    voices.swap(emitter->voices);
    voices.clear();
    AudioBus* bus = emitter->bus;
    emitter->~AudioEmitter();
    new (emitter) AudioEmitter();
    emitter->voices.swap(voices);
    emitter->bus = bus;
}

void RouteToMainBus(AudioEmitter* emitter)
{
    if (AudioBusManager* buses = BusManager())
        buses->SetEmitterMainBus(emitter);
}

} // namespace

// Reset runs this too, so a reused emitter takes the global mask of that moment.
AudioEmitter::AudioEmitter() : listenerMask(Listener_GlobalMask()) {}

ZZALVector<AudioEmitter*>& Emitters()
{
    return g_emitters;
}

AudioEmitter* Emitter_Find(int32_t index)
{
    return index >= 0 && size_t(index) < g_emitters.size() ? g_emitters[size_t(index)] : nullptr;
}

AudioEmitter* Emitter_FindActive(int32_t index)
{
    AudioEmitter* emitter = Emitter_Find(index);
    return emitter && emitter->active ? emitter : nullptr;
}

int32_t Emitter_Acquire()
{
    int32_t index = 0;
    // With slots active, inactive, active the loop stops at index 1. With three active slots it
    // ends at index 3, which equals the table size, so a new emitter is appended.
    for (AudioEmitter* emitter : g_emitters) {
        if (!emitter->active) {
            Reset(emitter);
            break;
        }
        ++index;
    }
    if (size_t(index) == g_emitters.size())
        g_emitters.push_back(ZZAL_New<AudioEmitter>());
    AudioEmitter* emitter = g_emitters[size_t(index)];
    RouteToMainBus(emitter);
    emitter->active = 1;
    return index;
}

void Emitter_Release(AudioEmitter* emitter)
{
    // Emitter_RemoveVoice empties slots and never erases them, so a removal during this walk
    // leaves the iteration valid.
    for (AudioNoise* voice : emitter->voices) {
        if (voice && AudioNoise_IsLive(voice))
            Audio_StopSoundNoise(voice, true);
    }
    RouteToMainBus(emitter);
    emitter->active = 0;
}

int32_t Emitter_AddVoice(AudioEmitter* emitter, AudioNoise* voice)
{
    auto& voices = emitter->voices;
    for (size_t i = 0; i < voices.size(); ++i) {
        if (!voices[i] || !voices[i]->active) {
            voices[i] = voice;
            return int32_t(i);
        }
    }
    voices.push_back(voice);
    return int32_t(voices.size() - 1);
}

void Emitter_RemoveVoice(AudioEmitter* emitter, AudioNoise* voice)
{
    for (AudioNoise*& slot : emitter->voices) {
        if (slot == voice)
            slot = nullptr;
    }
    voice->emitter = nullptr;
}

void Emitter_SetBus(AudioEmitter* emitter, AudioBus* bus)
{
    emitter->bus = bus;
    for (AudioNoise* voice : emitter->voices) {
        if (voice && voice->sourceIndex >= 0)
            ZZOpenAL::SourcePtr(AudioNoise_SourceId(voice), ZZOpenAL::AL_SOURCE_BUS, bus);
    }
}

void Emitters_PushToSources()
{
    for (AudioEmitter* emitter : g_emitters) {
        if (!emitter->active)
            continue;
        for (AudioNoise* voice : emitter->voices) {
            if (!voice || voice->sourceIndex < 0)
                continue;
            uint32_t source = AudioNoise_SourceId(voice);
            ZZOpenAL::Source3f(source, ZZOpenAL::AL_POSITION, emitter->position[0], emitter->position[1],
                               emitter->position[2]);
            ZZAL_CHECK_AL("Setting source position", "ZZAL_Tick");
            ZZOpenAL::Source3f(source, ZZOpenAL::AL_VELOCITY, emitter->velocity[0], emitter->velocity[1],
                               emitter->velocity[2]);
            ZZAL_CHECK_AL("Setting source velocity", "ZZAL_Tick");
        }
    }
}

void Emitters_DestroyAll()
{
    for (AudioEmitter* emitter : g_emitters) {
        for (AudioNoise* voice : emitter->voices) {
            // A slot may still hold a voice that has since moved to another emitter; that voice's
            // link must stay.
            if (voice && voice->emitter == emitter)
                voice->emitter = nullptr;
        }
        ZZAL_Delete(emitter);
    }
    g_emitters.clear();
    g_emitters.shrink_to_fit();
}
