// Everything that can be played is an AudioAsset in one of four tables, and one 32-bit id names any of them or
// a voice: 0-99999 the sound table, 100000-199999 buffer sounds, 200000-299999 play queues, 300000-399999
// streams, 400000 and up voice handles. This module gives the asset record and its kinds, the tables and their
// lookups, the choice of a voice for a new play (reuse, growth, stealing by priority), the start, pause,
// resume and stop of a voice, and the preparation (Prepare, DecodeMemoryStream) and release (FreeALBuffer) of
// an asset's samples. Runs on the main thread; an audio group's loader prepares assets on its own thread
// while the sound table holds still.
#pragma once

#include "zzal/Audio_Host.h"
#include "zzal/Audio_Noise.h"
#include "zzal/GainRamp.h"

#include <cstdint>

constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kQueueBase = 200000;
constexpr int32_t kStreamBase = 300000;
constexpr int32_t kVoiceHandleBase = 400000;

struct AudioAsset {
    ZZALString name;
    GainRamp gainRamp{1.0f};
    float pitch = 1.0f;
    double loopStart = 0.0;
    double loopEnd = 0.0; // 0: the end of the sound
    const uint8_t* data = nullptr; // a 32-bit little-endian length, then that many bytes
    int32_t ownerBufferId = 0;
    int32_t groupIndex = 0;
    int32_t alBuffer = -1;
    uint8_t streamed = 0;
    uint8_t compressed = 0;
    uint8_t decompressOnLoad = 0;
    uint8_t hidden = 0;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedLength = 0;
    ZZALString filePath;
    double duration = -1.0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    float startPosition = 0.0f;
    int32_t groupId = 0;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    AudioNoise* queueVoice = nullptr;
    uint8_t isQueue = 0;
    uint8_t queueEvents = 0;
};

// Streamed or compressed: played from a decoding task.
bool Audio_IsDecoded(const AudioAsset* asset);

// --- Tables. A slot may be empty; a new asset takes the first empty slot of its table, else is appended.
ZZALVector<AudioAsset*>& Audio_SoundTable();
ZZALVector<AudioAsset*>& Audio_BufferSoundTable();
ZZALVector<AudioAsset*>& Audio_QueueTable();
ZZALVector<AudioAsset*>& Audio_StreamTable();
// The name entries of the sound table, slot by slot.
ZZALVector<ZZALString>& Audio_SoundNames();
// The slot of the first sound asset of a name; -1 when there is none.
int32_t Audio_FindSoundByName(const char* name);
// The first empty slot of a table, else a new one at its end.
size_t Audio_FreeSlot(ZZALVector<AudioAsset*>& table);

// The asset an id names, or null (negative ids, empty slots, slots past a table's end).
AudioAsset* Audio_FindAsset(int32_t id);
bool Audio_IsQueueId(uint32_t id);

// ZZAL_AudioCreate: the asset of a sound entry, in the sound table.
ZZAL_Result Audio_CreateSoundAsset(const ZZAL_SoundDescription* description, int32_t* id);
// FreeALBuffer, the queue voice forgotten, the gain ramp off the active list, the record freed.
void Audio_DestroyAsset(AudioAsset* asset);
void Audio_DestroyAllAssets();

void Prepare(AudioAsset* asset);
void FreeALBuffer(AudioAsset* asset);
// The asset's bytes become data (null: none); the buffer and the compressed bytes made of the earlier ones go, so that
// nothing points into bytes the group has let go of. Prepare makes them again from the new bytes.
void Asset_SetData(AudioAsset* asset, const uint8_t* data);

// Loop points of an asset whose duration is above 0, clipped with warnings.
void Asset_SetLoopStart(AudioAsset* asset, double seconds);
void Asset_SetLoopEnd(AudioAsset* asset, double seconds);

// --- Voices.
// The first active, not stopping voice with the handle.
AudioNoise* Audio_FindVoice(uint32_t handle);
// The first voice, active or not, that plays the sound and is not stopping.
AudioNoise* Audio_FindVoiceBySound(uint32_t soundId);
AudioNoise* Audio_GetSoundSourceToPlay(uint32_t soundId, float priority);
void Audio_StopSoundNoise(AudioNoise* voice, bool atOnce);
void Audio_PauseSoundNoise(AudioNoise* voice);
void Audio_ResumeSoundNoise(AudioNoise* voice);
bool Audio_NoiseIsPlaying(const AudioNoise* voice);
bool Audio_NoiseIsPaused(const AudioNoise* voice);
// Not active, not stopping, off its emitter.
void Audio_FinishVoice(AudioNoise* voice);
// A voice taken for another sound than the play queue it last played is no longer that queue's voice.
void Audio_ReleaseQueueVoice(AudioNoise* voice, uint32_t soundId);
// The play of a request (check, voice, start, end notification): the new handle, or -1.
int32_t Audio_Play(const AudioPlayRequest& request);
// Every voice stopped at once.
void Audio_StopAllVoices();
