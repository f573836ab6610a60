// ZZAL, the engine's own audio library: what its host calls. The library knows nothing of the runner. Everything
// it needs of its host (memory, files, log output, locks, threads) comes through five tables of host functions
// installed before ZZAL_Init; every operation answers with a numbered result and writes what it answers through
// out parameters, while the text of the last failure stays in one buffer (ZZAL_GetErrorMessage).
//
// Rules shared by the operations:
// - Every operation runs on the host's main thread. The library's own threads (the output device, the decoding
//   workers, a group's loader) reach shared state only through its locks.
// - An id below 400000 names an asset: 0-99999 a sound asset, 100000-199999 a buffer sound, 200000-299999 a play
//   queue, 300000-399999 a stream. An id of 400000 or more is a voice handle; handles start at 400001 and are
//   never given twice in one run. A negative id names nothing.
// - A null out parameter gives 3 "A given parameter was nullptr\n" before anything else happens, unless the
//   operation says it takes no such test.
// - A value that reaches the mix (a gain, pitch, position, velocity, orientation, falloff, offset, loop point, bus
//   or effect parameter) must be finite once kept as a 32-bit float: another gives 7 "<what> must be finite\n"
//   and changes nothing.
// - Results 0 and 8 are the two successes; a failure leaves its text in the last-error buffer, which a later
//   success does not clear.
#pragma once

#include <cstddef>
#include <cstdint>

enum ZZAL_Result : int32_t {
    ZZAL_OK = 0,
    ZZAL_FAILED = 1,
    ZZAL_NOT_INITIALISED = 2,
    ZZAL_NULL_PARAMETER = 3,
    ZZAL_NOT_ALLOWED = 4,
    ZZAL_NO_SUCH_OBJECT = 5, // asset, queue, stream, emitter, listener, bus, effect, group, input or sync group
    ZZAL_NO_SUCH_VOICE = 6,
    ZZAL_OUT_OF_RANGE = 7,
    ZZAL_NOTHING_TO_DELIVER = 8,
};

// Log levels of the host's log entry.
enum ZZAL_LogLevel : int32_t {
    ZZAL_LOG_UNSUPPORTED = 1,
    ZZAL_LOG_ERROR = 2,       // texts beginning "Error: "
    ZZAL_LOG_WARNING = 3,     // "Warning: "
    ZZAL_LOG_INFORMATION = 4, // "Note: ", "Decoding %s...\n"
    ZZAL_LOG_DETAIL = 5,
};

// --- Host tables. Each setter takes a table or null (null installs the library's default table); a table with
// an empty entry is refused with 3 and the previous table stays.

// allocate gives a zero-filled block (null when there is no memory); free takes null.
struct ZZAL_AllocatorFunctions {
    void* (*allocate)(size_t size);
    void* (*allocateAligned)(size_t alignment, size_t size);
    void (*free)(void* block);
};

// open completes by calling onOpened or onFailed, at once or later on another thread. seek origins: 0 start,
// 1 current, 2 end; seek and close give 0 on success.
struct ZZAL_FilesystemFunctions {
    void (*open)(const char* path, void* user, void (*onOpened)(void* file, void* user), void (*onFailed)(void* user));
    int32_t (*close)(void* file);
    size_t (*read)(void* buffer, size_t size, size_t count, void* file);
    int32_t (*seek)(void* file, int32_t offset, int32_t origin);
    int64_t (*tell)(void* file);
};

struct ZZAL_LoggingFunctions {
    void (*log)(int32_t level, const char* text);
};

// Locks must let the thread that holds one take it again.
struct ZZAL_MutexFunctions {
    void* (*create)();
    void (*destroy)(void* lock);
    void (*lock)(void* lock);
    void (*unlock)(void* lock);
};

// create writes the thread's handle to *thread before the function starts running (a long-running thread
// polls stopRequested with it); a null handle means no thread was made. stopAndJoin asks the thread to stop,
// waits for it and frees its handle; a thread never stops and joins itself.
struct ZZAL_ThreadFunctions {
    void (*create)(void** thread, void (*function)(void* argument), void* argument);
    void (*stopAndJoin)(void* thread);
    void (*sleep)(uint32_t milliseconds);
    int32_t (*stopRequested)(void* thread);
};

ZZAL_Result ZZAL_SetAllocatorFunctions(const ZZAL_AllocatorFunctions* table);
ZZAL_Result ZZAL_SetFilesystemFunctions(const ZZAL_FilesystemFunctions* table);
ZZAL_Result ZZAL_SetLoggingFunctions(const ZZAL_LoggingFunctions* table);
ZZAL_Result ZZAL_SetMutexFunctions(const ZZAL_MutexFunctions* table);
ZZAL_Result ZZAL_SetThreadFunctions(const ZZAL_ThreadFunctions* table);

// The library's one clock, in nanoseconds (gain ramps, the tick time, the mixer's time stamps, the device's
// catch-up). Monotonic unless a test installs its own; null restores the monotonic clock.
using ZZAL_ClockSource = int64_t (*)();
void ZZAL_SetClockSource(ZZAL_ClockSource source);

// --- Start options, taken by the next ZZAL_Init.
enum ZZAL_OutputKind : int32_t {
    ZZAL_OUTPUT_SYSTEM = 0, // the system's default output (SDL2); the null device when it cannot open
    ZZAL_OUTPUT_NULL = 1,   // the null device: keeps time, heard by nobody
    ZZAL_OUTPUT_MEMORY = 2, // renders only through ZZAL_MemoryDeviceRender and keeps what it rendered
};

struct ZZAL_StartOptions {
    ZZAL_OutputKind output = ZZAL_OUTPUT_SYSTEM;
    int32_t memoryFormat = 0x10011;   // the memory device's sample format (an AL format; 16-bit or float)
    uint32_t memoryFrequency = 48000; // and its rate
    int32_t decodingMode = 1;         // 1: the decoding workers run on threads; 0: ZZAL_SubTick steps them
};

// Null restores the defaults.
ZZAL_Result ZZAL_SetStartOptions(const ZZAL_StartOptions* options);

// --- Life cycle.
ZZAL_Result ZZAL_Init();
ZZAL_Result ZZAL_Tick();
ZZAL_Result ZZAL_SubTick();
ZZAL_Result ZZAL_Quit();
// Never null; empty before the first failure.
const char* ZZAL_GetErrorMessage();

// --- The memory device (ZZAL_OUTPUT_MEMORY). Rendering mixes as the device thread of a real output would,
// on the calling thread: 2 when the current output is not a memory device.
ZZAL_Result ZZAL_MemoryDeviceRender(int32_t frames);
// The samples rendered since the device opened or was last cleared, in its format; no null test of bytes.
ZZAL_Result ZZAL_MemoryDeviceSamples(const void** samples, size_t* bytes);
ZZAL_Result ZZAL_MemoryDeviceClear();

// --- Sounds and voices.

// What the sound-chunk reader hands over for one sound entry. A placeholder entry: name "unused", no path,
// kind 104, gain 1, group -1, duration -1.
struct ZZAL_SoundDescription {
    const char* name;
    const char* filePath; // null for none
    int32_t kind;
    float gain;
    int32_t groupId;
    int32_t groupIndex;
    float duration; // seconds, -1 when unknown
};

// A play request as the host fills it.
struct AudioPlayParams {
    int32_t kind = 0; // 0 plain, 1 at a position, 2 on an emitter
    int32_t sound = -1;
    double priority = 0.0;
    bool loop = false;
    double gain = 1.0;
    double offset = -1.0; // seconds; -1 for none
    double pitch = 1.0;
    uint32_t listenerMask = 1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float falloffRef = 0.0f;
    float falloffMax = 0.0f;
    float falloffFactor = 1.0f;
    int32_t emitter = -1;
};

// One end of playback: the voice, the sound it played and whether the host stopped it.
struct SourceMessage {
    uint32_t handle;
    uint32_t soundId;
    uint8_t stopped;
};

// One finished buffer of a play queue that reports them.
struct ZZAL_QueueEvent {
    uint32_t queueId;
    uint32_t bufferId; // the owner buffer id the finished buffer read, -1 when none matched
    uint8_t shutdown;  // 1 while the queue is being freed
};

ZZAL_Result ZZAL_AudioCreate(const ZZAL_SoundDescription* description, int32_t* id);
// data: the asset's bytes in the group's data, a 32-bit little-endian length and the samples.
ZZAL_Result ZZAL_AudioSetGroupData(int32_t groupId, int32_t groupIndex, const uint8_t* data);
// handle is the new voice, or -1 when nothing plays (result 0 all the same, unless a value is not finite).
ZZAL_Result ZZAL_AudioPlay(const AudioPlayParams* params, int32_t* handle);
ZZAL_Result ZZAL_AudioStop(int32_t id);
ZZAL_Result ZZAL_AudioStopAll(uint8_t atOnce);
ZZAL_Result ZZAL_AudioPause(int32_t id);
ZZAL_Result ZZAL_AudioResume(int32_t id);
ZZAL_Result ZZAL_AudioPauseAll();
ZZAL_Result ZZAL_AudioResumeAll();
ZZAL_Result ZZAL_AudioIsPlaying(int32_t id, uint8_t* playing);
ZZAL_Result ZZAL_AudioIsPaused(int32_t id, uint8_t* paused);
// milliseconds above 0 fade; 0 sets at once, also on the sources; below 0 sets at once for the next tick.
ZZAL_Result ZZAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds);
ZZAL_Result ZZAL_AudioGetGain(int32_t id, float* gain);
ZZAL_Result ZZAL_AudioSetPitch(int32_t id, float pitch);
ZZAL_Result ZZAL_AudioGetPitch(int32_t id, float* pitch);
ZZAL_Result ZZAL_AudioSetListenerMask(int32_t handle, uint32_t mask);
ZZAL_Result ZZAL_AudioGetListenerMask(int32_t id, uint32_t* mask);
ZZAL_Result ZZAL_AudioSetPlaybackPosition(int32_t id, float seconds);
ZZAL_Result ZZAL_AudioGetPlaybackPosition(int32_t id, float* seconds);
ZZAL_Result ZZAL_AudioGetDuration(int32_t id, float* seconds);
ZZAL_Result ZZAL_AudioGetType(int32_t id, uint32_t* type);
ZZAL_Result ZZAL_AudioGetGroupId(int32_t id, int32_t* groupId);
ZZAL_Result ZZAL_AudioGetIdFromVoice(int32_t handle, uint32_t* soundId);
ZZAL_Result ZZAL_AudioGetName(int32_t id, const char** name);
ZZAL_Result ZZAL_AudioGetFilePath(int32_t id, const char** path);
ZZAL_Result ZZAL_AudioFind(const char* name, int32_t* id);
ZZAL_Result ZZAL_AudioExists(int32_t id, uint8_t* exists);
ZZAL_Result ZZAL_AudioListCount(uint32_t* count);
// The caller gives room for ZZAL_AudioListCount ids.
ZZAL_Result ZZAL_AudioList(int32_t* ids);
// The next end of playback, oldest first; 8 when there is none.
ZZAL_Result ZZAL_NextEnded(SourceMessage* record);

// --- Loop points, in seconds (play queues refuse them).
ZZAL_Result ZZAL_LoopSetStart(int32_t id, double seconds);
ZZAL_Result ZZAL_LoopSetEnd(int32_t id, double seconds);
ZZAL_Result ZZAL_LoopSetState(int32_t handle, uint32_t state);
ZZAL_Result ZZAL_LoopGetStart(int32_t id, double* seconds);
ZZAL_Result ZZAL_LoopGetEnd(int32_t id, double* seconds);
ZZAL_Result ZZAL_LoopGetState(int32_t handle, uint8_t* state);

// --- Play queues: buffers of the host's memory played one after the other. format 1 is 8-bit samples, any
// other 16-bit; channels 1 is stereo, any other mono. The host's memory is read until the queue reports the
// buffer finished.
ZZAL_Result ZZAL_QueueCreate(int32_t format, uint32_t sampleRate, int32_t channels, uint8_t events, int32_t* id);
ZZAL_Result ZZAL_QueueBuffer(int32_t queueId, const uint8_t* data, int32_t ownerBufferId, int32_t offset,
                             int32_t length, int32_t* handle);
ZZAL_Result ZZAL_QueueFree(int32_t queueId);
ZZAL_Result ZZAL_QueueGetNumBuffers(int32_t queueId, int32_t* count);
ZZAL_Result ZZAL_QueueGetEventCount(uint32_t* count);
// Copies every waiting record, oldest first, and empties the list; no null test (room for the count).
ZZAL_Result ZZAL_QueueTakeEvents(ZZAL_QueueEvent* events);

// --- Buffer sounds: one sound over the host's memory, read while the sound lives.
ZZAL_Result ZZAL_BufferSoundCreate(const uint8_t* data, int32_t ownerBufferId, int32_t format, uint32_t sampleRate,
                                   int32_t offset, int32_t length, int32_t channels, int32_t* id);
ZZAL_Result ZZAL_BufferSoundFree(int32_t id, int32_t* ownerBufferId);

// --- Streams: sounds read from a file while they play; compressed nonzero for Ogg Vorbis, else WAV. The path
// goes to the host's file open as it is.
ZZAL_Result ZZAL_StreamCreate(const char* path, uint8_t compressed, int32_t* id);
ZZAL_Result ZZAL_StreamFree(int32_t id);

// --- Emitters. An emitter's index is its slot; freeing makes it inactive and the next creation takes it again.
// Setters of values the tick pushes (position, velocity) only store them; the others reach the emitter's live
// voices at once. 5 "Index did not map to an existing audio emitter\n" for an index naming no active emitter.
ZZAL_Result ZZAL_EmitterCreate(int32_t* index);
ZZAL_Result ZZAL_EmitterExists(int32_t index, uint8_t* exists);
// The active emitters, the highest index of one (-1 for none) and the slots of the table.
ZZAL_Result ZZAL_EmitterCount(int32_t* active, int32_t* highest, int32_t* slots);
ZZAL_Result ZZAL_EmitterFree(int32_t index);
ZZAL_Result ZZAL_EmitterSetPosition(int32_t index, double x, double y, double z);
ZZAL_Result ZZAL_EmitterSetVelocity(int32_t index, double x, double y, double z);
ZZAL_Result ZZAL_EmitterGetPosition(int32_t index, float* xyz);
ZZAL_Result ZZAL_EmitterGetVelocity(int32_t index, float* xyz);
ZZAL_Result ZZAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor);
ZZAL_Result ZZAL_EmitterSetGain(int32_t index, double gain, uint32_t milliseconds);
ZZAL_Result ZZAL_EmitterGetGain(int32_t index, float* gain);
ZZAL_Result ZZAL_EmitterSetPitch(int32_t index, double pitch);
ZZAL_Result ZZAL_EmitterGetPitch(int32_t index, float* pitch);
ZZAL_Result ZZAL_EmitterSetListenerMask(int32_t index, uint32_t mask);
ZZAL_Result ZZAL_EmitterGetListenerMask(int32_t index, uint32_t* mask);
ZZAL_Result ZZAL_EmitterSetBus(int32_t index, int32_t busId);
ZZAL_Result ZZAL_EmitterGetBus(int32_t index, int32_t* busId);

// --- The listener: one, index 0 ("default", mask 1); 5 for any other index.
struct ZZAL_ListenerInfo {
    const char* name;
    uint32_t mask;
    int32_t index;
};
ZZAL_Result ZZAL_ListenerGetCount(int32_t* count);
ZZAL_Result ZZAL_ListenerGetInfo(int32_t index, ZZAL_ListenerInfo* info);
// Position, velocity, the at-vector and the up-vector: twelve floats.
ZZAL_Result ZZAL_ListenerGetData(int32_t index, float* data);
ZZAL_Result ZZAL_ListenerSetPosition(int32_t index, double x, double y, double z);
ZZAL_Result ZZAL_ListenerSetVelocity(int32_t index, double x, double y, double z);
ZZAL_Result ZZAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                        double upZ);
ZZAL_Result ZZAL_ListenerSetGain(int32_t index, double gain);
ZZAL_Result ZZAL_ListenerGetGain(int32_t index, float* gain);
ZZAL_Result ZZAL_ListenerSetGlobalMask(uint32_t mask);
ZZAL_Result ZZAL_ListenerGetGlobalMask(uint32_t* mask);

// --- Buses (bus 0 is the main bus) and effects (types 0-11). Every bus operation needs the bus manager (2
// without it). Slots are 0-7: another slot is refused, never read.
ZZAL_Result ZZAL_BusCreate(int32_t* busId);
ZZAL_Result ZZAL_BusDestroy(int32_t busId);
ZZAL_Result ZZAL_BusSetEffect(int32_t busId, int32_t slot, int32_t effectId);
ZZAL_Result ZZAL_BusClearEffect(int32_t busId, int32_t slot);
ZZAL_Result ZZAL_BusGetEffect(int32_t busId, int32_t slot, int32_t* effectId);
// Parameter 0 the bypass (0 or 1), 1 the gain.
ZZAL_Result ZZAL_BusGetParameter(int32_t busId, int32_t parameter, double* value);
ZZAL_Result ZZAL_BusSetParameter(int32_t busId, int32_t parameter, double value);
ZZAL_Result ZZAL_BusClearEmitters(int32_t busId);
ZZAL_Result ZZAL_BusGetEmitterCount(int32_t busId, int32_t* count);
// The caller gives room for ZZAL_BusGetEmitterCount ids.
ZZAL_Result ZZAL_BusGetEmitterIds(int32_t busId, int32_t* ids);
// values: the type's parameters in index order (count of them).
ZZAL_Result ZZAL_EffectCreate(int32_t type, const double* values, int32_t count, int32_t* effectId);
ZZAL_Result ZZAL_EffectDestroy(int32_t effectId);
ZZAL_Result ZZAL_EffectSetParameter(int32_t effectId, int32_t parameter, double value);
ZZAL_Result ZZAL_EffectSetBand(int32_t eqEffectId, int32_t band, int32_t effectId);
ZZAL_Result ZZAL_EngineGetSampleRate(uint32_t* rate);
ZZAL_Result ZZAL_DbToLin(double decibels, double* linear);
ZZAL_Result ZZAL_LinToDb(double linear, double* decibels);

// --- Audio groups (states 0 unloaded, 1 loading, 2 loaded, 3 unloading).
ZZAL_Result ZZAL_GroupCreate(const char* name, const char* filePath, int32_t* id);
ZZAL_Result ZZAL_GroupGetCount(int32_t* count);
ZZAL_Result ZZAL_GroupGetName(int32_t id, const char** name);
ZZAL_Result ZZAL_GroupGetPath(int32_t id, const char** path);
ZZAL_Result ZZAL_GroupGetState(int32_t id, uint32_t* state);
ZZAL_Result ZZAL_GroupGetLoadProgress(int32_t id, double* progress);
ZZAL_Result ZZAL_GroupGetAssetCount(int32_t id, int32_t* count);
// The slots of every sound asset of the group id; the caller gives room for ZZAL_GroupGetAssetCount.
ZZAL_Result ZZAL_GroupGetAssetIds(int32_t id, int32_t* ids);
// The group's data: the host's image of its group file, which the library keeps until the group unloads.
ZZAL_Result ZZAL_GroupLoad(int32_t id, const uint8_t* groupData);
ZZAL_Result ZZAL_GroupUnload(int32_t id);
ZZAL_Result ZZAL_GroupStopAll(int32_t id);
ZZAL_Result ZZAL_GroupSetGain(int32_t id, float gain, uint32_t milliseconds);
ZZAL_Result ZZAL_GroupGetGain(int32_t id, float* gain);
// Oldest first; 8 when there is none.
ZZAL_Result ZZAL_GroupPopLoaded(int32_t* id);
ZZAL_Result ZZAL_GroupPopReleasedData(const uint8_t** data);

// --- Recording: inputs by handle, each capturing one recording device as 16-bit mono at 16000 Hz. Handles are
// given oldest freed first, else 0, 1, 2 ...
ZZAL_Result ZZAL_InputGetCount(int32_t* count);
ZZAL_Result ZZAL_InputGetInfo(int32_t device, const char** name);
ZZAL_Result ZZAL_InputStart(int32_t device, int32_t* handle);
ZZAL_Result ZZAL_InputStop(int32_t handle);
ZZAL_Result ZZAL_InputGetActiveCount(int32_t* count);
// The handles of the live inputs, in handle order; the caller gives room for ZZAL_InputGetActiveCount.
ZZAL_Result ZZAL_InputGetActiveHandles(int32_t* handles);
ZZAL_Result ZZAL_InputGetAvailable(int32_t handle, int32_t* bytes);
ZZAL_Result ZZAL_InputRead(int32_t handle, void* destination, int32_t bytes);

// --- Sync groups.
ZZAL_Result ZZAL_SyncGroupCreate(uint8_t looping, int32_t* id);
ZZAL_Result ZZAL_SyncGroupFree(int32_t id);
ZZAL_Result ZZAL_SyncGroupAddSound(int32_t id, int32_t soundId, int32_t* track);
ZZAL_Result ZZAL_SyncGroupPlay(int32_t id);
ZZAL_Result ZZAL_SyncGroupStop(int32_t id);
ZZAL_Result ZZAL_SyncGroupPause(int32_t id);
ZZAL_Result ZZAL_SyncGroupResume(int32_t id);
ZZAL_Result ZZAL_SyncGroupIsPlaying(int32_t id, uint8_t* playing);
ZZAL_Result ZZAL_SyncGroupIsPaused(int32_t id, uint8_t* paused);
ZZAL_Result ZZAL_SyncGroupGetPlaybackPosition(int32_t id, float* seconds);

// --- The engine and its debug views.
struct ZZAL_DebugSourceRow {
    uint32_t sourceId;
    uint32_t bufferId; // -1 when none
    const char* bufferName;
    uint32_t syncSourceId; // -1 when none
    uint32_t buffersQueued;
    uint32_t gain; // x 65535
    uint32_t positionFrames;
    float positionFraction;
    uint32_t state; // 0 initial, 1 pending, 2 playing, 3 paused, 4 stopping, 5 stopped
};
struct ZZAL_DebugSignal {
    const float* samples;
    int32_t frames;
    int32_t channels;
};
// Every playing sound is stopped and reported ended; the voices and sources are made anew for the count. A count
// above 1024 is taken as 1024, with "Warning: Audio channel count %d was clipped to %d\n" (level 3).
ZZAL_Result ZZAL_EngineSetNumVoices(int32_t count);
// 0-8; 7 "Value does not map to an audio falloff model\n" for another number.
ZZAL_Result ZZAL_EngineSetFalloffModel(int32_t model);
ZZAL_Result ZZAL_EngineIsAvailable(uint8_t* available);
ZZAL_Result ZZAL_EngineSetDebugMode(uint8_t on);
ZZAL_Result ZZAL_EngineAcquireDebugSignal(ZZAL_DebugSignal* signal);
ZZAL_Result ZZAL_EngineReleaseDebugSignal();
ZZAL_Result ZZAL_EngineGetNumSources(int32_t* count);
// The caller gives room for ZZAL_EngineGetNumSources rows.
ZZAL_Result ZZAL_EngineGetDebugInfo(ZZAL_DebugSourceRow* rows);
