// Emitters: points in space with their own gain, pitch, falloff, listener mask and bus, on which voices play.
// An emitter's index is its slot in the emitter table; slots are never removed while the library runs
// (freeing makes an emitter inactive, and the next creation resets and reuses it). Runs on the main thread.
#pragma once

#include "zzal/Audio_Host.h"
#include "zzal/GainRamp.h"

#include <cstdint>

class AudioBus;
struct AudioNoise;

struct AudioEmitter {
    AudioEmitter();

    float position[3] = {};
    float velocity[3] = {};
    uint8_t active = 0;
    float falloffRef = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    GainRamp gain{1.0f};
    float pitch = 1.0f;
    uint32_t listenerMask;
    ZZALVector<AudioNoise*> voices; // a slot may be empty
    AudioBus* bus = nullptr;
};

ZZALVector<AudioEmitter*>& Emitters();
// Any emitter of the table, active or not; null outside it.
AudioEmitter* Emitter_Find(int32_t index);
// An active emitter; null otherwise.
AudioEmitter* Emitter_FindActive(int32_t index);
// The first inactive emitter reset to its defaults, else a new one appended; routed to the main bus and made
// active. Its index.
int32_t Emitter_Acquire();
// Stops its live voices at once, routes it back to the main bus and makes it inactive; it keeps its slot,
// values and voice list until reused.
void Emitter_Release(AudioEmitter* emitter);
// The voice goes into the first slot that is empty or holds a voice no longer active, else is appended.
int32_t Emitter_AddVoice(AudioEmitter* emitter, AudioNoise* voice);
// Empties the voice's slot and clears the voice's emitter.
void Emitter_RemoveVoice(AudioEmitter* emitter, AudioNoise* voice);
// Stores the bus and gives the sources of every voice in the list that bus (the bus manager calls it).
void Emitter_SetBus(AudioEmitter* emitter, AudioBus* bus);
// The tick's step: position and velocity onto the sources of every voice of every active emitter.
void Emitters_PushToSources();
void Emitters_DestroyAll();
