// Voices: the library's playing instances of sounds (it calls them noises). The voice table holds at most the
// voice count of AudioCore; voice n plays on source n of the source array, for the life of the table, and a
// voice is reused from play to play. This module gives the voice record, the play request and its check, the
// start of a voice from a request (with a fresh handle) and ConfigureSource, which pushes the voice's sound,
// gain, pitch, offset, bus and placement onto its source; the loop points of a playing voice; and the derived
// gain, pitch, offset and bus. Choosing, starting and stopping a voice are in Audio_Asset.
//
// Everything here runs on the main thread.
#pragma once

#include "zzal/Audio_Host.h"
#include "zzal/GainRamp.h"

#include <cstdint>

struct AudioAsset;
struct AudioEmitter;
class AudioBus;

// The first handle; handles grow by one for every voice started and are never reset within the run.
constexpr uint32_t kFirstVoiceHandle = 400001;

struct AudioPlayRequest {
    int32_t kind = 0; // 0 plain, 1 at a position, 2 on an emitter
    float position[3] = {};
    float falloffRef = 0.0f;
    float falloffMax = 1.0f;
    float falloffFactor = 1.0f;
    AudioAsset* sound = nullptr;
    uint32_t soundId = 0;
    AudioEmitter* emitter = nullptr;
    uint32_t emitterIndex = uint32_t(-1);
    float priority = 0.0f;
    uint8_t loop = 0;
    float gain = 1.0f;
    float offset = -1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
};

struct AudioNoise {
    AudioNoise();

    uint8_t active = 0;
    uint8_t stopping = 0;
    uint8_t decoded = 0;
    int32_t sourceIndex = -1;
    uint32_t handle = 0;
    uint32_t soundId = 0;
    float priority = 1.0f;
    uint8_t looping = 0;
    GainRamp gainRamp{1.0f};
    float offset = 0.0f;
    float pitch = 1.0f;
    uint32_t listenerMask;
    AudioEmitter* emitter = nullptr;
    double loopStart = 0.0;
    double loopEnd = 0.0;
};

// A request from the host's play parameters; the sound and the active emitter are looked up.
AudioPlayRequest AudioPlayRequest_FromParams(const AudioPlayParams& params);
// The request of a sync-group track: plain, the largest priority, the group's looping.
AudioPlayRequest AudioPlayRequest_ForSyncTrack(uint32_t soundId, bool looping);
// False when refused: no sound; its audio group not loaded ("Error: Audio group for %s (%d) is not loaded\n");
// an emitter play without an active emitter ("Error: No emitter found for index %d\n").
bool AudioPlayRequest_Validate(const AudioPlayRequest& request);

// Starts a voice on a request: a new handle, the request's values, the sound's loop points, the emitter's voice
// list, then ConfigureSource.
void AudioNoise_Init(AudioNoise* voice, const AudioPlayRequest& request);

// The voice's ramp x its sound's x its emitter's x its audio group's.
float AudioNoise_Gain(const AudioNoise* voice);
// Sound x voice x emitter, clipped to [1/256, 4] for a decoded voice and [1/256, 256] otherwise (with the
// warning "Warning: Source pitch was clipped to %f\n").
float AudioNoise_Pitch(const AudioNoise* voice);
AudioAsset* AudioNoise_Sound(const AudioNoise* voice);

// Active, not stopping, with a source.
bool AudioNoise_IsLive(const AudioNoise* voice);
// The voice's source id (0 when it has none).
uint32_t AudioNoise_SourceId(const AudioNoise* voice);

// Loop points of a playing voice, clipped with warnings; a decoded voice tells its decoding task.
void SetLoopStart(AudioNoise* voice, double seconds);
void SetLoopEnd(AudioNoise* voice, double seconds);
void SetLoopState(AudioNoise* voice, bool on);
// 0 (false) when the voice is not live.
double AudioNoise_LoopStart(const AudioNoise* voice);
double AudioNoise_LoopEnd(const AudioNoise* voice);
bool AudioNoise_LoopState(const AudioNoise* voice);

// --- The voice table and the source array.
ZZALVector<AudioNoise*>& Voices();
// The source id of a voice index, 0 when there is none.
uint32_t Voices_SourceId(int32_t index);
const ZZALVector<uint32_t>& Voices_SourceIds();
// Makes count AL sources into a new source array ("Generating sources").
void Audio_CreateSources(uint32_t count);
// Deletes as many sources as the array holds ("Deleting sources" in the function named) and frees it.
void Audio_DeleteSources(const char* function);
bool Audio_SourcesExist();
// Every voice destroyed, the table emptied.
void Voices_DestroyAll();

// The falloff model number (0-8) kept for the distance model of positional voices; 0 at program start.
void Audio_SetFalloffModel(int32_t model);
// The distance model of a falloff model number; -1 for a number that is none.
int32_t Audio_FalloffDistanceModel(int32_t model);
