/*
 * Stands between the script side and the zzal library, turning library results into warnings,
 * script errors or default answers. Wrappers pass through Audio_Guard, often by way of AUDIO_CALL,
 * and Audio_CheckResult then reports the outcome. Audio_SetRunOptions comes first, then
 * Audio_Init, repeated Audio_Tick and finally Audio_Quit, with g_bridge holding the options and
 * the state. Audio_Tick drains what the library has waiting (ended voices, queue buffers, loaded
 * groups, recorded data) and posts it as async events. Script buffers lent to the library are
 * counted in m_audioUseCount until they are given back.
 */
#include "audio/Audio_Interface.h"

#include "audio/Audio_BusStruct.h"
#include "audio/Audio_SoundChunks.h"
#include "audio/Audio_Startup.h"
#include "core/Console.h"
#include "core/JS_Object.h"
#include "core/ZZObjectBase.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/LoadSave.h"
#include "script/Script_Error.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace {

void Audio_ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Audio_Init sets kReady and Audio_Quit sets kShutDown. Audio_Guard lets calls through in kReady
// alone.
enum BridgeState : int32_t { kNotStarted = 0, kReady = 1, kShutDown = 2 };

struct BridgeStateRecord {
    AudioRunOptions options;
    int32_t state = kNotStarted;
    bool throwOnError = false;
    std::unordered_set<int32_t> foundStreams; // streamed sounds and streams whose file is known to exist
};

BridgeStateRecord g_bridge;

// It differs from ZZAL_OK, so a caller that tests for ZZAL_OK treats a blocked call as a failure.
// It is returned before Audio_CheckResult and is therefore not reported as an unknown error.
constexpr ZZAL_Result kGuarded = ZZAL_Result(-1); // the call did not reach the library

// The guard, then the library call and its check. The result, or kGuarded.
template <class Call>
ZZAL_Result Guarded(const char* function, Call call)
{
    // The library call arrives as a lambda, so its arguments are evaluated after the guard. With
    // audio off, an expression such as bus->LibraryBus() in a wrapper is not run.
    if (!Audio_Guard(function))
        return kGuarded;
    return Audio_CheckResult(call());
}

// __func__ is used outside the lambda, so a warning names the wrapper, such as Audio_SoundPause,
// and not the lambda.
#define AUDIO_CALL(...) Guarded(__func__, [&] { return __VA_ARGS__; })

// --- the runner's tables

void* HostAllocate(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}

void* HostAllocateAligned(size_t alignment, size_t size)
{
    // Aligned blocks are cleared here by hand; a null block goes back to the library as it is.
    void* block = MemoryManager::AllocAligned(size, int(alignment), __FILE__, __LINE__);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void HostFree(void* block)
{
    MemoryManager::Free(block);
}

// Errors and warnings are the game's warnings on the main thread; a library thread cannot raise script errors,
// so its lines go to the release console as they are.
void HostLog(int32_t level, const char* text)
{
    // The text is printed through %s because a library line may itself contain percent signs.
    bool warning = level == ZZAL_LOG_ERROR || level == ZZAL_LOG_WARNING;
    if (warning && Thread_IsMainThread())
        Runtime_Warning("%s", text);
    else if (warning)
        g_ReleaseConsole.Output("%s", text);
    else
        g_DebugConsole.Output("%s", text);
}

void* HostMutexCreate()
{
    return new Mutex("");
}

void HostMutexDestroy(void* lock)
{
    delete static_cast<Mutex*>(lock);
}

void HostMutexLock(void* lock)
{
    static_cast<Mutex*>(lock)->Lock();
}

void HostMutexUnlock(void* lock)
{
    static_cast<Mutex*>(lock)->Unlock();
}

const ZZAL_AllocatorFunctions kHostAllocator{HostAllocate, HostAllocateAligned, HostFree};
const ZZAL_LoggingFunctions kHostLogging{HostLog};
const ZZAL_MutexFunctions kHostMutex{HostMutexCreate, HostMutexDestroy, HostMutexLock, HostMutexUnlock};

// --- event maps

void PostEndedEvents()
{
    if (!Audio_Guard("Audio_GenerateEndOfPlaybackEvents"))
        return;
    SourceMessage record;
    // The loop ends at the first result other than ZZAL_OK. ZZAL_NOTHING_TO_DELIVER passes
    // Audio_CheckResult quietly, so asking on every tick raises no warnings.
    while (Audio_CheckResult(ZZAL_NextEnded(&record)) == ZZAL_OK) {
        // Each map entry takes three arguments, a name, a number and a string; a null string means
        // that the number counts. The leading 3 is the number of entries, not of arguments.
        int32_t map = DsMap_CreateFromPairs(3, "sound_id", double(record.handle), nullptr, "asset_id",
                                            double(int32_t(record.soundId)), nullptr, "was_stopped",
                                            double(record.stopped), nullptr);
        Async_PostMapEvent(map, ASYNC_AUDIO_PLAYBACK_ENDED);
    }
}

void ReleaseBufferUse(int32_t bufferId)
{
    // A buffer that no longer exists is skipped, because its count went with it.
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer)
        return;
    if (--buffer->m_audioUseCount < 0)
        g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
}

void GenerateQueueEvents()
{
    if (!Audio_Guard("Audio_GenerateQueueEvents"))
        return;
    uint32_t count = 0;
    if (Audio_CheckResult(ZZAL_QueueGetEventCount(&count)) != ZZAL_OK || count == 0)
        return;
    // ZZAL_QueueTakeEvents is not told how long the array is, so the array is sized from the count
    // read just before. Nothing that could add events may be put between the two calls.
    std::vector<ZZAL_QueueEvent> events(count);
    ZZAL_QueueTakeEvents(events.data());
    for (const ZZAL_QueueEvent& event : events) {
        // Gives back the use that Audio_QueueBuffer counted. This happens before the event is
        // posted, so the buffer is already released when the script hears of it.
        ReleaseBufferUse(int32_t(event.bufferId));
        int32_t map = DsMap_CreateFromPairs(3, "queue_id", double(event.queueId), nullptr, "buffer_id",
                                            double(int32_t(event.bufferId)), nullptr, "queue_shutdown",
                                            double(event.shutdown), nullptr);
        Async_PostMapEvent(map, ASYNC_AUDIO_PLAYBACK);
    }
}

// The group files' images the library let go of (groups unloaded, or destroyed with the library).
void FreeReleasedGroupData()
{
    const uint8_t* data = nullptr;
    // Checked but not guarded, because Audio_Quit calls this after the state has become kShutDown,
    // when the guard would refuse.
    while (Audio_CheckResult(ZZAL_GroupPopReleasedData(&data)) == ZZAL_OK)
        MemoryManager::Free(const_cast<uint8_t*>(data));
}

void TickGroups()
{
    if (!Audio_Guard("Audio_TickGroups"))
        return;
    // The file work comes first, so that a group it completes can be announced in the same tick.
    Audio_ProcessGroupFiles();
    int32_t group = -1;
    while (Audio_CheckResult(ZZAL_GroupPopLoaded(&group)) == ZZAL_OK) {
        int32_t map =
            DsMap_CreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", double(group), nullptr);
        Async_PostMapEvent(map, ASYNC_SAVE_LOAD);
    }
    FreeReleasedGroupData();
}

// The live handles, not 0 to n - 1: a handle freed earlier leaves a gap that a later input does not fill.
void TickInputs()
{
    if (!Audio_Guard("Audio_TickInputs"))
        return;
    int32_t count = 0;
    if (Audio_CheckResult(ZZAL_InputGetActiveCount(&count)) != ZZAL_OK || count <= 0)
        return;
    std::vector<int32_t> handles(static_cast<size_t>(count));
    ZZAL_InputGetActiveHandles(handles.data());
    for (int32_t handle : handles) {
        int32_t bytes = 0;
        if (Audio_CheckResult(ZZAL_InputGetAvailable(handle, &bytes)) != ZZAL_OK || bytes <= 0)
            continue;
        // Each input with waiting data gets a buffer of exactly that many bytes, which the event
        // hands to the script by id. After a failed read the buffer is deleted, since no event
        // will carry it.
        int32_t bufferId = Buffer_Create(bytes, BUFFER_FAST, 0);
        IBuffer* buffer = Buffer_Get(bufferId);
        if (!buffer || Audio_CheckResult(ZZAL_InputRead(handle, buffer->m_data, bytes)) != ZZAL_OK) {
            g_DebugConsole.Output("Error: Failed to fetch data for audio input handle %d\n", handle);
            if (buffer)
                Buffer_Delete(bufferId);
            return;
        }
        // The read wrote straight into m_data, so the used size has to be set by hand;
        // CheckedBuffer, for one, judges a buffer empty by that field.
        buffer->m_usedSize = std::min(bytes, buffer->m_size);
        int32_t map = DsMap_CreateFromPairs(3, "buffer_id", double(bufferId), nullptr, "channel_index",
                                            double(handle), nullptr, "data_len", double(bytes), nullptr);
        Async_PostBufferEvent(map, bufferId, ASYNC_AUDIO_RECORDING);
    }
}

// The checks of a script buffer lent to a buffer sound or a queue, in their order; the first that fails is
// reported with the built-in's name and gives null.
IBuffer* CheckedBuffer(const char* function, int32_t bufferId)
{
    // The order decides which message a script sees when several things are wrong. Emptiness is
    // judged by the used size, not by the allocated one.
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        Audio_ReportError("%s: invalid buffer id: %d\n", function, bufferId);
        return nullptr;
    }
    if (buffer->m_type == BUFFER_GROW) {
        Audio_ReportError("%s: unsupported buffer type (buffer_grow)\n", function);
        return nullptr;
    }
    if (buffer->m_usedSize == 0) {
        Audio_ReportError("%s: buffer with index %d is empty\n", function, bufferId);
        return nullptr;
    }
    return buffer;
}

bool OffsetAndLengthFit(const IBuffer* buffer, int32_t offset, int32_t length)
{
    // The sum is made in 64 bits: offset 2147483647 plus length 1 is 2147483648 and is refused,
    // where a 32-bit sum would overflow. A negative length can pass here, so callers test the
    // length on its own as well.
    return int64_t(offset) + int64_t(length) <= int64_t(buffer->m_usedSize);
}

bool RateInRange(int32_t rate)
{
    // Both ends are included: 8000 and 48000 pass, 7999 and 48001 do not.
    return rate >= 8000 && rate <= 48000;
}

bool SampleFormat(int32_t format)
{
    // These are the two formats the messages call buffer_u8 and buffer_s16. Callers pass format 1
    // to the library as 1 and format 4 as 2.
    return format == 1 || format == 4;
}

} // namespace

// --- options, state, reporting

namespace {

// The runner's tables; also before the data file's chunks hand their sounds over, so that everything the
// library ever allocates comes from, and goes back to, the runner's memory manager.
void InstallHostTables()
{
    Audio_CheckResult(ZZAL_SetAllocatorFunctions(&kHostAllocator));
    // The library's own file and thread tables are the runner's here: files opened by their UTF-8 path as the
    // sandbox made it, threads in CThread.
    Audio_CheckResult(ZZAL_SetFilesystemFunctions(nullptr));
    Audio_CheckResult(ZZAL_SetLoggingFunctions(&kHostLogging));
    Audio_CheckResult(ZZAL_SetMutexFunctions(&kHostMutex));
    Audio_CheckResult(ZZAL_SetThreadFunctions(nullptr));
}

} // namespace

void Audio_SetRunOptions(const AudioRunOptions& options)
{
    g_bridge.options = options;
    // With audio off the library is left without tables; Audio_Init returns early in that case
    // too.
    if (!options.audioOff)
        InstallHostTables();
}

bool Audio_IsOff()
{
    return g_bridge.options.audioOff;
}

bool Audio_IsWallpaper()
{
    return g_bridge.options.wallpaper;
}

bool Audio_IsReady()
{
    return g_bridge.state == kReady;
}

bool Audio_Guard(const char* function)
{
    // Audio switched off is a chosen mode, so calls are dropped in silence. A call before
    // Audio_Init or after Audio_Quit is dropped with a warning that names the caller.
    if (g_bridge.options.audioOff)
        return false;
    if (g_bridge.state != kReady) {
        Runtime_Warning("Warning: Prevented call into an uninitialised zzal from %s\n", function);
        return false;
    }
    return true;
}

ZZAL_Result Audio_CheckResult(ZZAL_Result result)
{
    // The first two results are quiet. The next four are warnings whatever the throw flag says,
    // while the three after them and unknown values go through Audio_ReportError and become script
    // errors when the flag is set. The result is returned unchanged, so callers can wrap a call
    // and still test it.
    switch (result) {
    case ZZAL_OK:
    case ZZAL_NOTHING_TO_DELIVER:
        break;
    case ZZAL_FAILED:
    case ZZAL_NOT_INITIALISED:
    case ZZAL_NULL_PARAMETER:
    case ZZAL_NO_SUCH_VOICE:
        Runtime_Warning("Error: %s", ZZAL_GetErrorMessage());
        break;
    case ZZAL_NOT_ALLOWED:
    case ZZAL_NO_SUCH_OBJECT:
    case ZZAL_OUT_OF_RANGE:
        Audio_ReportError("%s", ZZAL_GetErrorMessage());
        break;
    default:
        Audio_ReportError("Unknown zzal error - please report this as a bug!\n");
        break;
    }
    return result;
}

namespace {

// With the throw-on-error flag a script error with the text, else "Error: %s" through Runtime_Warning.
void Audio_ReportError(const char* format, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    // Longer texts are cut at 1023 characters, and vsnprintf still writes the closing zero. The
    // finished text goes on through %s, so a percent sign in a file name is not read as a format.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_bridge.throwOnError)
        Runtime_Error("%s", text);
    else
        Runtime_Warning("Error: %s", text);
}

} // namespace

void Audio_SetThrowOnError(bool on)
{
    g_bridge.throwOnError = on;
}

// --- life

void Audio_Init()
{
    if (g_bridge.options.audioOff)
        return;
    InstallHostTables();
    Audio_CheckResult(ZZAL_Init());
    g_bridge.state = kReady;
    // Made after ZZAL_Init, because the struct stands for the library's bus 0.
    AudioBusStruct::CreateMain();
}

void Audio_Tick()
{
    if (g_bridge.options.audioOff)
        return;
    if (!Audio_Guard("Audio_Tick"))
        return;
    // The library moves on first, so what it raises here can be delivered in the same call. The
    // collector's queue is worked off before the event maps are built.
    Audio_CheckResult(ZZAL_Tick());
    AudioStructs_RunCollectedCalls();
    PostEndedEvents();
    GenerateQueueEvents();
    TickGroups();
    TickInputs();
}

void Audio_SubTick()
{
    AUDIO_CALL(ZZAL_SubTick());
}

void Audio_Quit()
{
    // A second Audio_Quit ends here, so a running library is shut down once.
    if (g_bridge.state == kShutDown || g_bridge.options.audioOff)
        return;
    if (g_bridge.state == kNotStarted) {
        // A game that ended before Audio_Init leaves the sounds and groups its chunks declared: the next game
        // numbers its own from 0.
        ZZAL_Quit();
        Audio_FreeGroupFiles();
        return;
    }
    // The collector's queue is emptied while the library still runs, since its ids mean nothing
    // afterwards. Once the state is kShutDown, struct destructors make no more library calls. The
    // released images are fetched after ZZAL_Quit, because destroying the library releases groups
    // too.
    AudioStructs_RunCollectedCalls();
    Audio_CheckResult(ZZAL_Quit());
    g_bridge.state = kShutDown;
    Audio_FreeGroupFiles();
    FreeReleasedGroupData();
    AudioBusStruct::ForgetAll();
}

void Audio_RaiseSystemStatus()
{
    // The wrapper is guarded, so with audio off or not started it answers false and the event says
    // "unavailable".
    bool available = Audio_EngineIsAvailable();
    int32_t map = DsMap_CreateFromPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0,
                                        available ? "available" : "unavailable");
    Async_PostMapEvent(map, ASYNC_SYSTEM_EVENT);
}

// --- playing

namespace {

// An own member of the struct, when it is set.
bool OwnMember(ZZObjectBase* object, const char* name, RValue* out)
{
    RValue_InitUnset(out);
    JS_GetOwnProperty(object, out, name);
    return out->Kind() != VALUE_UNSET;
}

double MemberReal(const RValue& value)
{
    return value.Kind() == VALUE_NUMBER ? value.val : RValue_ToReal(&value);
}

// Reads each member the reader names, when present, and releases it.
template <class Read>
void WithMember(ZZObjectBase* object, const char* name, Read read)
{
    // The value is released as soon as read returns, so a reader has to copy out what it needs and
    // must not keep the RValue.
    RValue value;
    if (OwnMember(object, name, &value))
        read(value);
    RValue_Free(&value);
}

} // namespace

bool AudioPlayParams_FromStruct(ZZObjectBase* source, AudioPlayParams* params)
{
    *params = AudioPlayParams();
    // Each reader runs only when its member is present, so a member the struct lacks keeps the
    // default set above.
    WithMember(source, "sound", [&](const RValue& v) { params->sound = RValue_ToInt32(&v); });
    WithMember(source, "priority", [&](const RValue& v) { params->priority = MemberReal(v); });
    WithMember(source, "loop", [&](const RValue& v) { params->loop = RValue_ToBool(&v); });
    WithMember(source, "gain", [&](const RValue& v) {
        double gain = MemberReal(v);
        // Negative gains become 0, and so does not-a-number, because its comparison is false.
        params->gain = gain > 0.0 ? gain : 0.0;
    });
    WithMember(source, "offset", [&](const RValue& v) {
        double offset = MemberReal(v);
        // Exactly -1 is let through as a value of its own, while other negative offsets become 0:
        // -1 stays -1, -0.5 gives 0 and 2.5 stays 2.5.
        params->offset = offset == -1.0 ? offset : (offset > 0.0 ? offset : 0.0);
    });
    WithMember(source, "pitch", [&](const RValue& v) {
        double pitch = MemberReal(v);
        // Zero, negative and not-a-number pitches become DBL_MIN, the smallest normal double, so
        // the pitch handed on is above 0.
        params->pitch = pitch > DBL_MIN ? pitch : DBL_MIN;
    });
    bool emitter = false;
    WithMember(source, "emitter", [&](const RValue& v) {
        emitter = true;
        params->kind = 2;
        params->emitter = RValue_ToInt32(&v);
        // The mask is fetched only for an emitter that exists. Otherwise the default mask stays,
        // and the given emitter number is still passed on.
        if (Audio_EmitterExists(params->emitter))
            params->listenerMask = Audio_EmitterGetListenerMask(params->emitter);
    });
    // A return inside the reader leaves only the lambda, so a bad position is noted here and
    // reported below, after WithMember has released the value.
    bool refused = false;
    // An emitter wins over a position: with both present, the position is not even looked at, so a
    // malformed one causes no error.
    if (!emitter) {
        WithMember(source, "position", [&](const RValue& v) {
            if (v.Kind() != VALUE_OBJECT || !v.obj || v.obj->m_kind != OBJECT_KIND_STRUCT) {
                refused = true;
                return;
            }
            params->kind = 1;
            float* fields[] = {&params->x,          &params->y,          &params->z,
                               &params->falloffRef, &params->falloffMax, &params->falloffFactor};
            const char* names[] = {"x", "y", "z", "falloff_ref", "falloff_max", "falloff_fac"};
            for (int i = 0; i < 6; ++i)
                WithMember(v.obj, names[i], [&](const RValue& m) { *fields[i] = float(MemberReal(m)); });
        });
    }
    if (refused) {
        Runtime_Error("audio_play_sound_ext: \"position\" must be a struct");
        return false;
    }
    // Read last, so that an explicit listener_mask replaces the one taken from the emitter.
    WithMember(source, "listener_mask", [&](const RValue& v) { params->listenerMask = uint32_t(RValue_ToInt32(&v)); });
    return true;
}

int32_t Audio_SoundPlay(AudioPlayParams params)
{
    if (!Audio_Guard(__func__))
        return -1;
    // The path stays null when the library names no file, and the file check is then skipped. A
    // file found once is remembered, so later plays do not ask again; a missing one is looked for
    // at each play.
    const char* path = nullptr;
    Audio_CheckResult(ZZAL_AudioGetFilePath(params.sound, &path));
    if (path && !g_bridge.foundStreams.count(params.sound)) {
        if (!LoadSave_FileExists(path)) {
            Audio_ReportError("Failed to find streamed sound with path '%s'\n", path);
            return -1;
        }
        g_bridge.foundStreams.insert(params.sound);
    }
    int32_t handle = -1;
    Audio_CheckResult(ZZAL_AudioPlay(&params, &handle));
    return handle;
}

// --- buffer sounds, queues, streams

int32_t Audio_BufferSoundCreate(int32_t bufferId, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (!Audio_Guard(__func__))
        return -1;
    constexpr const char* kName = "audio_create_buffer_sound";
    IBuffer* buffer = CheckedBuffer(kName, bufferId);
    if (!buffer)
        return -1;
    if (!SampleFormat(format)) {
        Audio_ReportError("%s: unsupported format (use buffer_u8 or buffer_s16)\n", kName);
        return -1;
    }
    if (!RateInRange(rate)) {
        Audio_ReportError("%s: unsupported sample rate (use a value between 8kHz and 48kHz)\n", kName);
        return -1;
    }
    if (offset < 0) {
        Audio_ReportError("%s: offset cannot be a negative value\n", kName);
        return -1;
    }
    if (!OffsetAndLengthFit(buffer, offset, length)) {
        Audio_ReportError("%s: not enough data in buffer to create sound with offset %d length %d\n", kName, offset,
                          length);
        return -1;
    }
    // The cast refuses negative numbers as well, as -1 becomes 4294967295; 0, 1 and 2 remain.
    if (uint32_t(channels) > 2) {
        Audio_ReportError("%s: channels should be audio_mono, audio_stereo, or audio_3d\n", kName);
        return -1;
    }
    // This test is needed besides the one on offset and length: with 100 used bytes, offset 0 and
    // length -5 give a sum of -5, which fits.
    if (length <= 0) {
        Audio_ReportError("%s: length must be greater than zero\n", kName);
        return -1;
    }
    int32_t id = -1;
    Audio_CheckResult(ZZAL_BufferSoundCreate(buffer->m_data, bufferId, format == 1 ? 1 : 2, uint32_t(rate), offset,
                                             length, channels, &id));
    // Counted only when a sound was made. Audio_BufferSoundFree gives the use back by the buffer
    // id the library returns to it.
    if (id != -1)
        ++buffer->m_audioUseCount;
    return id;
}

bool Audio_BufferSoundFree(int32_t soundId)
{
    int32_t owner = -1;
    // owner stays -1 when the library names no buffer, and then no use is given back.
    if (AUDIO_CALL(ZZAL_BufferSoundFree(soundId, &owner)) == kGuarded || owner == -1)
        return false;
    ReleaseBufferUse(owner);
    return true;
}

int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels)
{
    if (!Audio_Guard(__func__))
        return -1;
    constexpr const char* kName = "audio_create_play_queue";
    if (uint32_t(channels) >= 3) {
        Audio_ReportError("%s: channels should be audio_mono, audio_stereo, or audio_3d\n", kName);
        return -1;
    }
    if (!RateInRange(rate)) {
        Audio_ReportError("%s: unsupported sample rate (use a value between 8kHz and 48kHz)\n", kName);
        return -1;
    }
    if (!SampleFormat(format)) {
        Audio_ReportError("%s: unsupported format (use buffer_u8 or buffer_s16)\n", kName);
        return -1;
    }
    int32_t id = -1;
    Audio_CheckResult(ZZAL_QueueCreate(format == 1 ? 1 : 2, uint32_t(rate), channels, 1, &id));
    return id;
}

int32_t Audio_QueueBuffer(int32_t queueId, int32_t bufferId, int32_t offset, int32_t length)
{
    if (!Audio_Guard(__func__))
        return -1;
    constexpr const char* kName = "audio_queue_sound";
    IBuffer* buffer = CheckedBuffer(kName, bufferId);
    if (!buffer)
        return -1;
    if (offset < 0) {
        Audio_ReportError("%s: offset cannot be a negative value\n", kName);
        return -1;
    }
    if (!OffsetAndLengthFit(buffer, offset, length)) {
        Audio_ReportError("%s: not enough data in buffer to queue sound with offset %d and length %d\n", kName,
                          offset, length);
        return -1;
    }
    if (length <= 0) {
        Audio_ReportError("%s: length must be greater than zero\n", kName);
        return -1;
    }
    int32_t handle = -1;
    Audio_CheckResult(ZZAL_QueueBuffer(queueId, buffer->m_data, bufferId, offset, length, &handle));
    // One use for each queued piece, so a buffer queued twice counts two. GenerateQueueEvents
    // takes them off again, one for each event.
    if (handle != -1)
        ++buffer->m_audioUseCount;
    return handle;
}

bool Audio_QueueFree(int32_t queueId)
{
    if (AUDIO_CALL(ZZAL_QueueFree(queueId)) != ZZAL_OK)
        return false;
    // Waiting events are handled now and not at the next tick, so buffers the freed queue gives
    // back can lose their use before the script goes on.
    GenerateQueueEvents();
    return true;
}

int32_t Audio_QueueGetNumBuffers(int32_t queueId)
{
    int32_t count = 0;
    AUDIO_CALL(ZZAL_QueueGetNumBuffers(queueId, &count));
    return count;
}

int32_t Audio_StreamCreate(const char* path)
{
    if (!Audio_Guard(__func__))
        return -1;
    char full[1024] = {};
    // The save area is asked before the bundle, so a saved file hides a bundled one with the same
    // path.
    if (LoadSave_SaveFileExists(path)) {
        LoadSave_SavePath(full, sizeof full, path);
    } else if (LoadSave_FileExists(path)) {
        LoadSave_BundlePath(full, sizeof full, path);
    } else {
        Audio_ReportError("audio_create_stream: could not find file '%s'\n", path);
        return -1;
    }
    // A RIFF file streams as WAV; anything else is taken for Ogg Vorbis.
    const char* dot = std::strrchr(full, '.');
    // The extension decides, not the content, and its case does not matter: "a.WAV" counts as WAV,
    // "a.wave" does not because a fifth character follows the dot. A short ending stops the chain
    // at its closing zero, so nothing past the string is read.
    bool wav = dot && std::tolower(uint8_t(dot[1])) == 'w' && std::tolower(uint8_t(dot[2])) == 'a' &&
               std::tolower(uint8_t(dot[3])) == 'v' && dot[4] == 0;
    int32_t id = -1;
    if (Audio_CheckResult(ZZAL_StreamCreate(full, wav ? 0 : 1, &id)) == ZZAL_OK)
        g_bridge.foundStreams.insert(id);
    return id;
}

int32_t Audio_StreamFree(int32_t streamId)
{
    if (AUDIO_CALL(ZZAL_StreamFree(streamId)) != ZZAL_OK)
        return -1;
    g_bridge.foundStreams.erase(streamId);
    return 1;
}

// --- sounds and voices

bool Audio_SoundExists(int32_t id)
{
    // The getters that follow share this pattern: the local starts with the answer for a blocked
    // call, and the library writes over it. Those answers differ: a duration is -1, a pitch 1, a
    // gain or position 0, and an id -1.
    uint8_t exists = 0;
    AUDIO_CALL(ZZAL_AudioExists(id, &exists));
    return exists != 0;
}

float Audio_SoundGetDuration(int32_t id)
{
    float seconds = -1.0f;
    AUDIO_CALL(ZZAL_AudioGetDuration(id, &seconds));
    return seconds;
}

float Audio_SoundGetGain(int32_t id)
{
    float gain = 0.0f;
    AUDIO_CALL(ZZAL_AudioGetGain(id, &gain));
    return gain;
}

int32_t Audio_SoundGetGroupId(int32_t id)
{
    int32_t group = -1;
    AUDIO_CALL(ZZAL_AudioGetGroupId(id, &group));
    return group;
}

int32_t Audio_SoundGetIdFromVoice(int32_t handle)
{
    uint32_t sound = uint32_t(-1);
    AUDIO_CALL(ZZAL_AudioGetIdFromVoice(handle, &sound));
    return int32_t(sound);
}

int32_t Audio_SoundGetListenerMask(int32_t id)
{
    uint32_t mask = 0;
    AUDIO_CALL(ZZAL_AudioGetListenerMask(id, &mask));
    // The bits are kept and read as signed, so a mask with all 32 bits set comes back as -1.
    // Audio_ListenerGetGlobalMask does the same.
    return int32_t(mask);
}

const char* Audio_SoundGetName(int32_t id)
{
    const char* name = nullptr;
    AUDIO_CALL(ZZAL_AudioGetName(id, &name));
    // Covers a blocked call as well as a null name from the library, so the caller does not get
    // null.
    return name ? name : "<undefined>";
}

float Audio_SoundGetPitch(int32_t id)
{
    float pitch = 1.0f;
    AUDIO_CALL(ZZAL_AudioGetPitch(id, &pitch));
    return pitch;
}

float Audio_SoundGetPlaybackPosition(int32_t id)
{
    float seconds = 0.0f;
    AUDIO_CALL(ZZAL_AudioGetPlaybackPosition(id, &seconds));
    return seconds;
}

int32_t Audio_SoundGetType(int32_t id)
{
    uint32_t type = uint32_t(-1);
    AUDIO_CALL(ZZAL_AudioGetType(id, &type));
    return int32_t(type);
}

bool Audio_SoundIsPaused(int32_t id)
{
    uint8_t paused = 0;
    AUDIO_CALL(ZZAL_AudioIsPaused(id, &paused));
    return paused != 0;
}

bool Audio_SoundIsPlaying(int32_t id)
{
    uint8_t playing = 0;
    AUDIO_CALL(ZZAL_AudioIsPlaying(id, &playing));
    return playing != 0;
}

void Audio_SoundPause(int32_t id)
{
    AUDIO_CALL(ZZAL_AudioPause(id));
}

void Audio_SoundResume(int32_t id)
{
    AUDIO_CALL(ZZAL_AudioResume(id));
}

void Audio_SoundStop(int32_t id)
{
    AUDIO_CALL(ZZAL_AudioStop(id));
}

void Audio_SoundPauseAll()
{
    AUDIO_CALL(ZZAL_AudioPauseAll());
}

void Audio_SoundResumeAll()
{
    AUDIO_CALL(ZZAL_AudioResumeAll());
}

void Audio_SoundStopAll(bool atOnce)
{
    AUDIO_CALL(ZZAL_AudioStopAll(atOnce ? 1 : 0));
}

void Audio_SoundSetGain(int32_t id, float gain, uint32_t milliseconds)
{
    // The library takes a signed time here, so longer times are capped: 3000000000 becomes
    // 2147483647, where a plain conversion would give a negative number.
    AUDIO_CALL(ZZAL_AudioSetGain(id, gain, int32_t(std::min<uint32_t>(milliseconds, INT32_MAX))));
}

void Audio_SoundSetListenerMask(int32_t id, uint32_t mask)
{
    AUDIO_CALL(ZZAL_AudioSetListenerMask(id, mask));
}

void Audio_SoundSetPitch(int32_t id, float pitch)
{
    AUDIO_CALL(ZZAL_AudioSetPitch(id, pitch));
}

void Audio_SoundSetPlaybackPosition(int32_t id, float seconds)
{
    AUDIO_CALL(ZZAL_AudioSetPlaybackPosition(id, seconds));
}

int32_t Audio_Find(const char* name)
{
    int32_t id = -1;
    // The result is not passed to Audio_CheckResult, so a name that is not found raises no warning
    // and simply gives -1.
    if (Audio_Guard(__func__))
        ZZAL_AudioFind(name, &id);
    return id;
}

double Audio_LoopGetStart(int32_t id)
{
    double seconds = 0.0;
    AUDIO_CALL(ZZAL_LoopGetStart(id, &seconds));
    return seconds;
}

double Audio_LoopGetEnd(int32_t id)
{
    double seconds = 0.0;
    AUDIO_CALL(ZZAL_LoopGetEnd(id, &seconds));
    return seconds;
}

bool Audio_LoopGetState(int32_t handle)
{
    uint8_t state = 0;
    AUDIO_CALL(ZZAL_LoopGetState(handle, &state));
    return state != 0;
}

void Audio_LoopSetStart(int32_t id, double seconds)
{
    AUDIO_CALL(ZZAL_LoopSetStart(id, seconds));
}

void Audio_LoopSetEnd(int32_t id, double seconds)
{
    AUDIO_CALL(ZZAL_LoopSetEnd(id, seconds));
}

void Audio_LoopSetState(int32_t handle, bool on)
{
    AUDIO_CALL(ZZAL_LoopSetState(handle, on ? 1 : 0));
}

// --- emitters

int32_t Audio_EmitterCreate()
{
    int32_t index = -1;
    AUDIO_CALL(ZZAL_EmitterCreate(&index));
    return index;
}

bool Audio_EmitterExists(int32_t emitter)
{
    uint8_t exists = 0;
    AUDIO_CALL(ZZAL_EmitterExists(emitter, &exists));
    return exists != 0;
}

int32_t Audio_EmitterCountLive(int32_t* highest, int32_t* slots)
{
    int32_t active = 0;
    // Neither guarded nor reported: a failure sets all three numbers to 0 in silence. highest and
    // slots are written on that path, so they must not be null.
    if (ZZAL_EmitterCount(&active, highest, slots) != ZZAL_OK)
        active = *highest = *slots = 0;
    return active;
}

void Audio_EmitterFree(int32_t emitter)
{
    AUDIO_CALL(ZZAL_EmitterFree(emitter));
}

void Audio_EmitterGetPosition(int32_t emitter, float out[3])
{
    // Cleared first, so a blocked call leaves zeros in the caller's array and not old values.
    out[0] = out[1] = out[2] = 0.0f;
    AUDIO_CALL(ZZAL_EmitterGetPosition(emitter, out));
}

void Audio_EmitterGetVelocity(int32_t emitter, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    AUDIO_CALL(ZZAL_EmitterGetVelocity(emitter, out));
}

void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z)
{
    AUDIO_CALL(ZZAL_EmitterSetPosition(emitter, x, y, z));
}

void Audio_EmitterSetVelocity(int32_t emitter, double x, double y, double z)
{
    AUDIO_CALL(ZZAL_EmitterSetVelocity(emitter, x, y, z));
}

void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor)
{
    AUDIO_CALL(ZZAL_EmitterSetFalloff(emitter, reference, maximum, factor));
}

float Audio_EmitterGetGain(int32_t emitter)
{
    float gain = 0.0f;
    AUDIO_CALL(ZZAL_EmitterGetGain(emitter, &gain));
    return gain;
}

void Audio_EmitterSetGain(int32_t emitter, double gain, uint32_t milliseconds)
{
    AUDIO_CALL(ZZAL_EmitterSetGain(emitter, gain, milliseconds));
}

float Audio_EmitterGetPitch(int32_t emitter)
{
    float pitch = 1.0f;
    AUDIO_CALL(ZZAL_EmitterGetPitch(emitter, &pitch));
    return pitch;
}

void Audio_EmitterSetPitch(int32_t emitter, double pitch)
{
    AUDIO_CALL(ZZAL_EmitterSetPitch(emitter, pitch));
}

uint32_t Audio_EmitterGetListenerMask(int32_t emitter)
{
    uint32_t mask = 1;
    AUDIO_CALL(ZZAL_EmitterGetListenerMask(emitter, &mask));
    return mask;
}

void Audio_EmitterSetListenerMask(int32_t emitter, uint32_t mask)
{
    AUDIO_CALL(ZZAL_EmitterSetListenerMask(emitter, mask));
}

AudioBusStruct* Audio_EmitterGetBus(int32_t emitter)
{
    int32_t bus = -1;
    if (AUDIO_CALL(ZZAL_EmitterGetBus(emitter, &bus)) != ZZAL_OK)
        return nullptr;
    // The library knows buses by id and scripts know them by struct, so the bus table translates.
    // The answer is null when no struct stands for the id or the collector has already freed it.
    return AudioBusStruct::FromLibraryBus(bus);
}

void Audio_EmitterSetBus(int32_t emitter, AudioBusStruct* bus)
{
    AUDIO_CALL(ZZAL_EmitterSetBus(emitter, bus ? bus->LibraryBus() : -1));
}

// --- the listener

int32_t Audio_ListenerGetCount()
{
    int32_t count = 0;
    AUDIO_CALL(ZZAL_ListenerGetCount(&count));
    return count;
}

int32_t Audio_ListenerGetInfo(int32_t listener)
{
    ZZAL_ListenerInfo info{"", 0, 0};
    // No map is made on failure, and -1 takes the place of its id; Audio_ListenerGetData and
    // Audio_InputGetInfo answer the same way.
    if (AUDIO_CALL(ZZAL_ListenerGetInfo(listener, &info)) != ZZAL_OK)
        return -1;
    return DsMap_CreateFromPairs(3, "name", 0.0, info.name, "mask", double(info.mask), nullptr, "index",
                                 double(info.index), nullptr);
}

int32_t Audio_ListenerGetData(int32_t listener)
{
    float d[12] = {};
    if (AUDIO_CALL(ZZAL_ListenerGetData(listener, d)) != ZZAL_OK)
        return -1;
    // The array holds four vectors of three numbers: position from 0, velocity from 3, look-at
    // from 6 and up from 9.
    return DsMap_CreateFromPairs(12, "x", double(d[0]), nullptr, "y", double(d[1]), nullptr, "z", double(d[2]),
                                 nullptr, "vx", double(d[3]), nullptr, "vy", double(d[4]), nullptr, "vz",
                                 double(d[5]), nullptr, "lookat_x", double(d[6]), nullptr, "lookat_y",
                                 double(d[7]), nullptr, "lookat_z", double(d[8]), nullptr, "up_x", double(d[9]),
                                 nullptr, "up_y", double(d[10]), nullptr, "up_z", double(d[11]), nullptr);
}

float Audio_ListenerGetGain(int32_t listener)
{
    float gain = 0.0f;
    AUDIO_CALL(ZZAL_ListenerGetGain(listener, &gain));
    return gain;
}

void Audio_ListenerSetGain(int32_t listener, float gain)
{
    AUDIO_CALL(ZZAL_ListenerSetGain(listener, gain));
}

int32_t Audio_ListenerGetGlobalMask()
{
    uint32_t mask = 0;
    AUDIO_CALL(ZZAL_ListenerGetGlobalMask(&mask));
    return int32_t(mask);
}

void Audio_ListenerSetGlobalMask(uint32_t mask)
{
    AUDIO_CALL(ZZAL_ListenerSetGlobalMask(mask));
}

void Audio_ListenerSetPosition(int32_t listener, double x, double y, double z)
{
    AUDIO_CALL(ZZAL_ListenerSetPosition(listener, x, y, z));
}

void Audio_ListenerSetVelocity(int32_t listener, double x, double y, double z)
{
    AUDIO_CALL(ZZAL_ListenerSetVelocity(listener, x, y, z));
}

void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ)
{
    AUDIO_CALL(ZZAL_ListenerSetOrientation(listener, atX, atY, atZ, upX, upY, upZ));
}

// --- buses and effects

AudioBusStruct* Audio_BusCreate()
{
    int32_t bus = -1;
    // No struct is made for a failed creation, so the bus table does not gain an entry without a
    // library bus.
    if (AUDIO_CALL(ZZAL_BusCreate(&bus)) != ZZAL_OK)
        return nullptr;
    return AudioBusStruct::Create(bus);
}

void Audio_BusDestroy(AudioBusStruct* bus)
{
    // Bus structs may be destroyed after Audio_Quit, when the library has been shut down and
    // ForgetAll has emptied the table, so nothing is left to undo.
    if (g_bridge.state == kShutDown || !bus)
        return;
    // The library's main bus is not destroyed through its struct. For other buses the id is read
    // from the struct, so this has to run while the struct is still intact, as it is in its
    // destructor.
    if (!bus->IsMain())
        AUDIO_CALL(ZZAL_BusDestroy(bus->LibraryBus()));
    AudioBusStruct::Forget(bus);
}

void Audio_BusClearEmitters(AudioBusStruct* bus)
{
    AUDIO_CALL(ZZAL_BusClearEmitters(bus->LibraryBus()));
}

std::vector<int32_t> Audio_BusGetEmitterIds(AudioBusStruct* bus)
{
    int32_t count = 0;
    if (AUDIO_CALL(ZZAL_BusGetEmitterCount(bus->LibraryBus(), &count)) != ZZAL_OK || count <= 0)
        return {};
    // The list is sized by the first call and starts as -1, so an entry the library leaves
    // unwritten does not look like id 0. The second call needs no guard, because the first has
    // just passed it.
    std::vector<int32_t> ids(size_t(count), -1);
    Audio_CheckResult(ZZAL_BusGetEmitterIds(bus->LibraryBus(), ids.data()));
    return ids;
}

double Audio_BusGetParameter(AudioBusStruct* bus, int32_t parameter)
{
    double value = 0.0;
    AUDIO_CALL(ZZAL_BusGetParameter(bus->LibraryBus(), parameter, &value));
    return value;
}

void Audio_BusSetParameter(AudioBusStruct* bus, int32_t parameter, double value)
{
    AUDIO_CALL(ZZAL_BusSetParameter(bus->LibraryBus(), parameter, value));
}

AudioEffectStruct* Audio_EffectStructCreate(int32_t type, ZZObjectBase* parameters)
{
    // Effect structs are made only while the bridge is ready, and their own library calls do
    // without the guard on that account.
    if (!Audio_Guard(__func__))
        return nullptr;
    return AudioEffectStruct::Create(type, parameters);
}

double Audio_DbToLin(double decibels)
{
    // The library does the conversion, so a blocked call gives 0 whatever the input.
    double linear = 0.0;
    AUDIO_CALL(ZZAL_DbToLin(decibels, &linear));
    return linear;
}

double Audio_LinToDb(double linear)
{
    // Minus infinity is the decibel value of a linear 0, which makes it the counterpart of the 0
    // that Audio_DbToLin falls back to.
    double decibels = -std::numeric_limits<double>::infinity();
    AUDIO_CALL(ZZAL_LinToDb(linear, &decibels));
    return decibels;
}

// --- audio groups

std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group)
{
    int32_t count = 0;
    if (AUDIO_CALL(ZZAL_GroupGetAssetCount(group, &count)) != ZZAL_OK || count <= 0)
        return {};
    std::vector<int32_t> ids(size_t(count), -1);
    Audio_CheckResult(ZZAL_GroupGetAssetIds(group, ids.data()));
    return ids;
}

float Audio_GroupGetGain(int32_t group)
{
    float gain = 0.0f;
    AUDIO_CALL(ZZAL_GroupGetGain(group, &gain));
    return gain;
}

double Audio_GroupGetLoadProgress(int32_t group)
{
    double progress = 0.0;
    AUDIO_CALL(ZZAL_GroupGetLoadProgress(group, &progress));
    return progress;
}

const char* Audio_GroupGetName(int32_t group)
{
    const char* name = "<undefined>";
    AUDIO_CALL(ZZAL_GroupGetName(group, &name));
    return name;
}

bool Audio_GroupIsLoaded(int32_t group)
{
    uint32_t state = 0;
    // The state counts only when the call succeeded, and 2 alone is taken as loaded; a group in
    // another state gives false.
    return AUDIO_CALL(ZZAL_GroupGetState(group, &state)) == ZZAL_OK && state == 2;
}

void Audio_GroupSetGain(int32_t group, float gain, uint32_t milliseconds)
{
    AUDIO_CALL(ZZAL_GroupSetGain(group, gain, milliseconds));
}

void Audio_GroupStopAll(int32_t group)
{
    AUDIO_CALL(ZZAL_GroupStopAll(group));
}

bool Audio_GroupUnload(int32_t group)
{
    return AUDIO_CALL(ZZAL_GroupUnload(group)) == ZZAL_OK;
}

// --- recording

int32_t Audio_InputGetCount()
{
    int32_t count = 0;
    AUDIO_CALL(ZZAL_InputGetCount(&count));
    return count;
}

int32_t Audio_InputGetInfo(int32_t device)
{
    const char* name = "";
    if (AUDIO_CALL(ZZAL_InputGetInfo(device, &name)) != ZZAL_OK)
        return -1;
    // Only the name and the index depend on the device. The format, the rate of 16000 and the
    // channel entry are fixed numbers.
    return DsMap_CreateFromPairs(5, "name", 0.0, name, "index", double(device), nullptr, "data_format", 4.0, nullptr,
                                 "sample_rate", 16000.0, nullptr, "channels", 0.0, nullptr);
}

int32_t Audio_InputStart(int32_t device)
{
    int32_t handle = -1;
    AUDIO_CALL(ZZAL_InputStart(device, &handle));
    return handle;
}

int32_t Audio_InputStop(int32_t handle)
{
    // Scripts get 0 for success and -1 for a failed or blocked call.
    return AUDIO_CALL(ZZAL_InputStop(handle)) == ZZAL_OK ? 0 : -1;
}

// --- sync groups

int32_t Audio_SyncGroupCreate(bool looping)
{
    int32_t id = -1;
    AUDIO_CALL(ZZAL_SyncGroupCreate(looping ? 1 : 0, &id));
    return id;
}

int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound)
{
    int32_t track = -1;
    AUDIO_CALL(ZZAL_SyncGroupAddSound(group, sound, &track));
    return track;
}

void Audio_SyncGroupFree(int32_t group)
{
    AUDIO_CALL(ZZAL_SyncGroupFree(group));
}

void Audio_SyncGroupPlay(int32_t group)
{
    AUDIO_CALL(ZZAL_SyncGroupPlay(group));
}

void Audio_SyncGroupStop(int32_t group)
{
    AUDIO_CALL(ZZAL_SyncGroupStop(group));
}

void Audio_SyncGroupPause(int32_t group)
{
    AUDIO_CALL(ZZAL_SyncGroupPause(group));
}

void Audio_SyncGroupResume(int32_t group)
{
    AUDIO_CALL(ZZAL_SyncGroupResume(group));
}

float Audio_SyncGroupGetPlaybackPosition(int32_t group)
{
    float seconds = 0.0f;
    AUDIO_CALL(ZZAL_SyncGroupGetPlaybackPosition(group, &seconds));
    return seconds;
}

bool Audio_SyncGroupIsPlaying(int32_t group)
{
    uint8_t playing = 0;
    AUDIO_CALL(ZZAL_SyncGroupIsPlaying(group, &playing));
    return playing != 0;
}

bool Audio_SyncGroupIsPaused(int32_t group)
{
    uint8_t paused = 0;
    AUDIO_CALL(ZZAL_SyncGroupIsPaused(group, &paused));
    return paused != 0;
}

// --- the engine

bool Audio_EngineIsAvailable()
{
    uint8_t available = 0;
    AUDIO_CALL(ZZAL_EngineIsAvailable(&available));
    return available != 0;
}

void Audio_EngineSetNumVoices(int32_t count)
{
    AUDIO_CALL(ZZAL_EngineSetNumVoices(count));
}

void Audio_EngineSetFalloffModel(int32_t model)
{
    AUDIO_CALL(ZZAL_EngineSetFalloffModel(model));
}

void Audio_EngineSetDebugMode(bool on)
{
    // Tested here as well as in the guard, because the flags below are written before the guarded
    // call.
    if (g_bridge.options.audioOff)
        return;
    // The flags do not depend on the bridge's state, so they change even before Audio_Init;
    // without a pointer this step is left out.
    if (g_bridge.options.debugFlags)
        *g_bridge.options.debugFlags = on ? 0x40000010u : 0u;
    AUDIO_CALL(ZZAL_EngineSetDebugMode(on ? 1 : 0));
}

void Audio_EngineSwitchOnDebugSignal()
{
    // Switches the library's debug mode on but, unlike Audio_EngineSetDebugMode, leaves the flags
    // behind debugFlags alone.
    if (!g_bridge.options.audioOff)
        AUDIO_CALL(ZZAL_EngineSetDebugMode(1));
}

ZZAL_DebugSignal Audio_EngineAcquireDebugSignal()
{
    // A blocked call returns this empty signal, so the caller has to expect a null first field.
    ZZAL_DebugSignal signal{nullptr, 0, 0};
    AUDIO_CALL(ZZAL_EngineAcquireDebugSignal(&signal));
    return signal;
}

void Audio_EngineReleaseDebugSignal()
{
    AUDIO_CALL(ZZAL_EngineReleaseDebugSignal());
}

std::vector<ZZAL_DebugSourceRow> Audio_EngineGetDebugInfo()
{
    int32_t count = 0;
    if (AUDIO_CALL(ZZAL_EngineGetNumSources(&count)) != ZZAL_OK || count <= 0)
        return {};
    // The library fills the rows without being told their number, so the count is asked first. If
    // the second call fails, an empty list is returned and not rows of zeros.
    std::vector<ZZAL_DebugSourceRow> rows(static_cast<size_t>(count));
    if (Audio_CheckResult(ZZAL_EngineGetDebugInfo(rows.data())) != ZZAL_OK)
        return {};
    return rows;
}
