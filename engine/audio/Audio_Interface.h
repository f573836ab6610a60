// The audio bridge: the runner's only road to the audio library. One function per library operation the runner
// uses, named Audio_ plus the area and the verb. Each passes the same guard and turns the library's answer into
// runner values:
//   - audio off ("-noaudio"): the function's default at once, nothing printed, the library never touched;
//   - the bridge not ready (before Audio_Init, after Audio_Quit): "Warning: Prevented call into an uninitialised
//     zzal from %s\n" with the function's name, and the default;
//   - else the library is called and its result goes to Audio_CheckResult.
// The defaults are the values given in brackets below (or the value named "default" in a comment).
//
// Main thread only. The library's own threads never call in: what they produce waits in the library until
// Audio_Tick collects it and posts the asynchronous events (80 playback ended, 74 queue, 72 group loaded,
// 73 recording; 75 at start-up).
#pragma once

#include "zzal/ZZAL.h"

#include <cstdint>
#include <vector>

class AudioBusStruct;
class AudioEffectStruct;
class ZZObjectBase;

// What the bridge takes of the command line, before anything of audio runs. debugFlags: the debug overlay's
// flag word, which Audio_EngineSetDebugMode replaces.
struct AudioRunOptions {
    bool audioOff = false;
    bool wallpaper = false;
    uint32_t* debugFlags = nullptr;
};
void Audio_SetRunOptions(const AudioRunOptions& options);
bool Audio_IsOff();
bool Audio_IsWallpaper();
// True in state 1 (ready).
bool Audio_IsReady();

// --- reporting
// 0 and 8 pass; 1, 2, 3 and 6 print "Error: %s" with the library's last error through Runtime_Warning; 4, 5
// and 7 hand that text to Audio_ReportError; any other code "Unknown zzal error - please report this as a
// bug!\n". The code comes back unchanged.
ZZAL_Result Audio_CheckResult(ZZAL_Result result);
void Audio_SetThrowOnError(bool on);

// --- the life of the bridge
// Hands the runner's tables to the library, starts it and makes the main bus struct; ready afterwards even
// when the library failed to start (which then answers 2 to everything).
void Audio_Init();
// Once per frame: the library's tick, then events 80, 74, 72 (with the group files handed over and released
// group data freed) and 73, and the library calls of structs the collector freed on its thread.
void Audio_Tick();
void Audio_SubTick();
// Silent once shut down; shut down afterwards whatever the library answered.
void Audio_Quit();
// The system event (75) of start-up: "audio_system_status" "available" or "unavailable".
void Audio_RaiseSystemStatus();

// --- playing
// AudioPlayParams (zzal/ZZAL.h) carries the defaults. From a script struct: "sound", "priority", "loop",
// "gain" (above 0, else 0), "offset" (-1 kept, else above 0, else 0), "pitch" (at least the smallest normal
// double), "emitter" (kind 2, its listener mask when it exists), else "position" (kind 1; a struct whose "x",
// "y", "z", "falloff_ref", "falloff_max", "falloff_fac" are read, any other value refused with a script error),
// "listener_mask" last. False after a script error.
bool AudioPlayParams_FromStruct(ZZObjectBase* source, AudioPlayParams* params);
// The voice handle, or -1. A streamed sound's file is looked for on its first play; missing, "Failed to find
// streamed sound with path '%s'\n" and -1 on every try.
int32_t Audio_SoundPlay(AudioPlayParams params);

// --- buffer sounds, queues and streams. A buffer that a sound or a queued play reads keeps an audio use count
// above 0 while it does; buffer_delete and buffer_resize refuse such a buffer.
int32_t Audio_BufferSoundCreate(int32_t bufferId, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
bool Audio_BufferSoundFree(int32_t soundId);
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueBuffer(int32_t queueId, int32_t bufferId, int32_t offset, int32_t length);
// The queue events of the freeing are posted before it returns.
bool Audio_QueueFree(int32_t queueId);
int32_t Audio_QueueGetNumBuffers(int32_t queueId);
int32_t Audio_StreamCreate(const char* path);
int32_t Audio_StreamFree(int32_t streamId);

// --- sounds and voices
bool Audio_SoundExists(int32_t id);
float Audio_SoundGetDuration(int32_t id);  // (-1)
float Audio_SoundGetGain(int32_t id);      // (0)
int32_t Audio_SoundGetGroupId(int32_t id); // (-1)
int32_t Audio_SoundGetIdFromVoice(int32_t handle); // (-1)
int32_t Audio_SoundGetListenerMask(int32_t id);    // (0)
// "<undefined>" also when the library gives none.
const char* Audio_SoundGetName(int32_t id);
float Audio_SoundGetPitch(int32_t id); // (1)
float Audio_SoundGetPlaybackPosition(int32_t id);
int32_t Audio_SoundGetType(int32_t id); // 1 streamed, 0 in memory (-1)
bool Audio_SoundIsPaused(int32_t id);
bool Audio_SoundIsPlaying(int32_t id);
void Audio_SoundPause(int32_t id);
void Audio_SoundResume(int32_t id);
void Audio_SoundStop(int32_t id);
void Audio_SoundPauseAll();
void Audio_SoundResumeAll();
void Audio_SoundStopAll(bool atOnce);
void Audio_SoundSetGain(int32_t id, float gain, uint32_t milliseconds);
void Audio_SoundSetListenerMask(int32_t id, uint32_t mask);
void Audio_SoundSetPitch(int32_t id, float pitch);
void Audio_SoundSetPlaybackPosition(int32_t id, float seconds);
// Prints nothing for a name that is no sound (the asset lookup tries sounds among other kinds). (-1)
int32_t Audio_Find(const char* name);
double Audio_LoopGetStart(int32_t id);
double Audio_LoopGetEnd(int32_t id);
bool Audio_LoopGetState(int32_t handle);
void Audio_LoopSetStart(int32_t id, double seconds);
void Audio_LoopSetEnd(int32_t id, double seconds);
void Audio_LoopSetState(int32_t handle, bool on);

// --- emitters
int32_t Audio_EmitterCreate(); // (-1)
bool Audio_EmitterExists(int32_t emitter);
// The active emitters, the highest index of one (-1 for none) and the table's slots; also before the audio starts.
int32_t Audio_EmitterCountLive(int32_t* highest, int32_t* slots);
void Audio_EmitterFree(int32_t emitter);
void Audio_EmitterGetPosition(int32_t emitter, float out[3]);
void Audio_EmitterGetVelocity(int32_t emitter, float out[3]);
void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z);
void Audio_EmitterSetVelocity(int32_t emitter, double x, double y, double z);
void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor);
float Audio_EmitterGetGain(int32_t emitter);
void Audio_EmitterSetGain(int32_t emitter, double gain, uint32_t milliseconds);
float Audio_EmitterGetPitch(int32_t emitter); // (1)
void Audio_EmitterSetPitch(int32_t emitter, double pitch);
uint32_t Audio_EmitterGetListenerMask(int32_t emitter); // (1)
void Audio_EmitterSetListenerMask(int32_t emitter, uint32_t mask);
// The bus struct of the emitter's bus (null).
AudioBusStruct* Audio_EmitterGetBus(int32_t emitter);
void Audio_EmitterSetBus(int32_t emitter, AudioBusStruct* bus);

// --- the listener; the maps return their id, or -1 when the library call fails
int32_t Audio_ListenerGetCount();
int32_t Audio_ListenerGetInfo(int32_t listener); // "name", "mask", "index"
int32_t Audio_ListenerGetData(int32_t listener); // "x" ... "up_z"
float Audio_ListenerGetGain(int32_t listener);
void Audio_ListenerSetGain(int32_t listener, float gain);
int32_t Audio_ListenerGetGlobalMask();
void Audio_ListenerSetGlobalMask(uint32_t mask);
void Audio_ListenerSetPosition(int32_t listener, double x, double y, double z);
void Audio_ListenerSetVelocity(int32_t listener, double x, double y, double z);
void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ);

// --- buses and effects (the structs: audio/Audio_BusStruct.h)
// A new bus struct entered in the bus table (null also when the library fails).
AudioBusStruct* Audio_BusCreate();
// The library bus is destroyed unless the struct is the main bus's; the struct leaves the bus table. Silent
// once shut down.
void Audio_BusDestroy(AudioBusStruct* bus);
void Audio_BusClearEmitters(AudioBusStruct* bus);
std::vector<int32_t> Audio_BusGetEmitterIds(AudioBusStruct* bus);
double Audio_BusGetParameter(AudioBusStruct* bus, int32_t parameter);
void Audio_BusSetParameter(AudioBusStruct* bus, int32_t parameter, double value);
AudioEffectStruct* Audio_EffectStructCreate(int32_t type, ZZObjectBase* parameters);
double Audio_DbToLin(double decibels);
double Audio_LinToDb(double linear); // (minus infinity)

// --- audio groups (Audio_GroupLoad and the group files: audio/Audio_SoundChunks.h)
std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group);
float Audio_GroupGetGain(int32_t group);
double Audio_GroupGetLoadProgress(int32_t group);
const char* Audio_GroupGetName(int32_t group); // ("<undefined>")
bool Audio_GroupIsLoaded(int32_t group);
void Audio_GroupSetGain(int32_t group, float gain, uint32_t milliseconds);
void Audio_GroupStopAll(int32_t group);
bool Audio_GroupUnload(int32_t group);

// --- recording
int32_t Audio_InputGetCount();
int32_t Audio_InputGetInfo(int32_t device); // map "name", "index", "data_format", "sample_rate", "channels"
int32_t Audio_InputStart(int32_t device);   // handle (-1)
int32_t Audio_InputStop(int32_t handle);    // 0, or -1

// --- sync groups
int32_t Audio_SyncGroupCreate(bool looping);
int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound);
void Audio_SyncGroupFree(int32_t group);
void Audio_SyncGroupPlay(int32_t group);
void Audio_SyncGroupStop(int32_t group);
void Audio_SyncGroupPause(int32_t group);
void Audio_SyncGroupResume(int32_t group);
float Audio_SyncGroupGetPlaybackPosition(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
bool Audio_SyncGroupIsPaused(int32_t group);

// --- the engine
bool Audio_EngineIsAvailable();
void Audio_EngineSetNumVoices(int32_t count);
void Audio_EngineSetFalloffModel(int32_t model);
// The debug overlay's flag word becomes 0x40000010 (on) or 0, every other flag of it replaced.
void Audio_EngineSetDebugMode(bool on);
// The library's debug signal alone switched on (the overlay's audio window), the overlay's flags untouched.
void Audio_EngineSwitchOnDebugSignal();
ZZAL_DebugSignal Audio_EngineAcquireDebugSignal();
void Audio_EngineReleaseDebugSignal();
std::vector<ZZAL_DebugSourceRow> Audio_EngineGetDebugInfo();

// --- for the bridge's own modules (chunks, structs)
// The guard alone: false (with the warning when not ready) when the library must not be called.
bool Audio_Guard(const char* function);
