// The frame of the library: AudioCore, start-up, the per-frame tick, the intermediate step and shutdown, and
// the memory device's entry points.
#include "zzal/ALCdevice.h"
#include "zzal/ALmixer.h"
#include "zzal/AudioCore.h"
#include "zzal/Audio_Asset.h"
#include "zzal/Audio_Emitter.h"
#include "zzal/Audio_Group.h"
#include "zzal/Audio_Inputs.h"
#include "zzal/Audio_Listener.h"
#include "zzal/Audio_Operations.h"
#include "zzal/DecodingTask.h"
#include "zzal/SourceMessageQueue.h"
#include "zzal/SyncGroup.h"

using namespace ZZOpenAL;

namespace {

constexpr const char* kZZALModule = "Audio_Main";

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// fully built core behind it.
std::atomic<AudioCore*> g_core{nullptr};

ALCdevice_struct* CurrentDevice()
{
    ALCcontext* context = GetCurrentContext();
    return context ? context->device : nullptr;
}

// The current output when it is the memory device; null otherwise.
ALCdevice_struct* MemoryDevice()
{
    ALCdevice_struct* device = CurrentDevice();
    return device && device->IsMemoryDevice() ? device : nullptr;
}

ZZAL_Result NotMemoryDevice()
{
    return ZZAL_SetError(ZZAL_NOT_INITIALISED, "The audio output device is not a memory device\n");
}

// A change of the default output: the device is replaced and every effect learns the new format.
void ReplaceDevice()
{
    ALCcontext* context = GetCurrentContext();
    // DeviceChange_Consume stands first in the condition, so it is called on each tick, even when
    // there is no context or device to act on.
    if (!DeviceChange_Consume() || !context || !context->device)
        return;
    // The old device is closed before the new one is opened, and the buses are told only once the
    // context holds the new device, whose Info they need.
    CloseOutputDevice(context->device);
    context->device = OpenOutputDevice();
    if (AudioBusManager* buses = BusManager())
        buses->NotifyDeviceChanged(context->device->Info());
}

// Voices whose source stopped by itself are free again.
void ReleaseStoppedVoices()
{
    for (AudioNoise* voice : Voices()) {
        if (!voice->active || voice->sourceIndex < 0)
            continue;
        int32_t state = 0;
        // The query uses the voice's source, which is why voices without a source index were
        // skipped above. Audio_FinishVoice runs inside this loop over Voices(), so it must not add
        // or remove entries of that list.
        GetSourcei(AudioNoise_SourceId(voice), AL_SOURCE_STATE, &state);
        ZZAL_CHECK_AL("Getting source state", "ZZAL_Tick");
        if (uint32_t(state) == AL_STOPPED)
            Audio_FinishVoice(voice);
    }
}

// Finished decoding tasks are destroyed; a failed one stops its voice, which is reported as stopped.
void HandleFinishedTasks()
{
    // CollectFinished fills a local list, and from there the tasks belong to this function: each
    // is deleted at the end of its pass, after its error text and handle have been read for the
    // last time. The voice is looked up by handle, since it may be gone by the time its task is
    // reported.
    DecodingTaskManager* decoder = AudioCore_Decoder();
    if (!decoder)
        return;
    ZZALVector<DecodingTask*> finished;
    decoder->CollectFinished(finished);
    for (DecodingTask* task : finished) {
        if (task->GetState() == DecodingTask::kFailed) {
            ZZAL_Log(ZZAL_LOG_ERROR, "Error: %s", task->ErrorText());
            if (AudioNoise* voice = Audio_FindVoice(task->Handle())) {
                // The cancel and the stop both need the voice's source, so they come before
                // Audio_FinishVoice gives the voice up.
                if (SourceMessageQueue* messages = SourceMessages())
                    messages->Cancel(voice->sourceIndex);
                SourceStop(AudioNoise_SourceId(voice));
                ZZAL_CHECK_AL("Stopping source", "HandleFailedDecodingTask");
                Audio_FinishVoice(voice);
            }
        }
        ZZAL_Delete(task);
    }
}

// Sends the combined gain of each active voice to its source. It runs after GainRamp::AdvanceAll,
// so a ramp's new value is heard from the same tick on. Stopping voices are left out, as a full
// gain written now would undo their fade-out.
void PushVoiceGains()
{
    for (AudioNoise* voice : Voices()) {
        if (!voice->active || voice->stopping)
            continue;
        Sourcef(AudioNoise_SourceId(voice), AL_GAIN, AudioNoise_Gain(voice));
        ZZAL_CHECK_AL("Setting source gain", "ZZAL_Tick");
    }
}

void KeepQueues()
{
    ZZALVector<AudioAsset*>& queues = Audio_QueueTable();
    for (size_t slot = 0; slot < queues.size(); ++slot) {
        if (!queues[slot])
            continue;
        // A queue's sound id is its slot added to kQueueBase, so slot 3 has the id kQueueBase + 3.
        // Emptied slots stay in the table as null, which keeps the ids of the others unchanged.
        uint32_t id = uint32_t(kQueueBase) + uint32_t(slot);
        Audio_QueueUpkeep(Audio_FindVoiceBySound(id), id, false);
    }
}

} // namespace

AudioCore::AudioCore(int32_t decodingMode)
    : pool(ZZAL_New<BufferQueuePool>()), decoder(ZZAL_New<DecodingTaskManager>(decodingMode, kDefaultVoiceCount))
{
}

AudioCore::~AudioCore()
{
    // The decoder goes first, so the pool still exists while the decoder and its tasks are torn
    // down.
    ZZAL_Delete(decoder);
    ZZAL_Delete(pool);
}

AudioCore* Core()
{
    return g_core.load(std::memory_order_acquire);
}

namespace {

void AudioCore_Create()
{
    if (!Core())
        g_core.store(ZZAL_New<AudioCore>(ZZAL_GetStartOptions().decodingMode), std::memory_order_release);
}

void AudioCore_Destroy()
{
    AudioCore* core = Core();
    if (!core)
        return;
    // The sync groups are destroyed while the core can still be reached. The pointer is then
    // cleared before the delete, so that Core() and the accessors built on it give null during the
    // teardown rather than a half-destroyed object.
    SyncGroups_DestroyAll();
    g_core.store(nullptr, std::memory_order_release);
    ZZAL_Delete(core);
}

} // namespace

DecodingTaskManager* AudioCore_Decoder()
{
    AudioCore* core = Core();
    return core ? core->decoder : nullptr;
}

BufferQueuePool* AudioCore_Pool()
{
    AudioCore* core = Core();
    return core ? core->pool : nullptr;
}

uint64_t AudioCore_VoiceCount()
{
    AudioCore* core = Core();
    return core ? core->voiceCount : kDefaultVoiceCount;
}

SignalDoubleBuffer* AudioCore_DebugSignal()
{
    AudioCore* core = Core();
    // Null also while debug mode is off, so callers need only the one test.
    return core && core->debugMode.load(std::memory_order_relaxed) ? &core->debugSignal : nullptr;
}

ZZAL_Result ZZAL_Init()
{
    // A context that is already current is kept, together with its device. The context must be
    // there before the sources, the distance model and the listener's values are set, since those
    // calls act on the current one.
    if (!GetCurrentContext()) {
        ALCdevice_struct* device = OpenOutputDevice();
        MakeContextCurrent(CreateContext(device));
    }
    AudioCore_Create();
    BusManager_Create();
    Listener_Create();
    // The number of sources comes from the core, so AudioCore_Create must have run; without a core
    // the count would fall back to kDefaultVoiceCount.
    Audio_CreateSources(uint32_t(AudioCore_VoiceCount()));
    DistanceModel(int32_t(AL_INVERSE_DISTANCE));
    ZZAL_CHECK_AL("Setting distance model", "ZZAL_Init");
    Listener_SetPosition(0.0f, 0.0f, 0.0f);
    // Replaces the orientation a new listener starts with: it now faces along +z with +y up. The
    // setters only store this, and the first tick with a context passes it on.
    const float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    Listener_SetOrientation(orientation);
    // Group 0 is brought up right here: its assets are prepared on the calling thread and the
    // state is set directly, without the loader thread that other groups go through.
    if (AudioGroup* group = Group_Find(0)) {
        for (AudioAsset* asset : group->assets)
            Prepare(asset);
        Group_SetState(group, kGroupLoaded);
    }
    SourceMessages_Create();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_Tick()
{
    ReplaceDevice();
    if (SourceMessageQueue* messages = SourceMessages())
        messages->Drain();
    ReleaseStoppedVoices();
    SyncGroups_UpdateAll();
    // The clock is read once, so all the steps below that depend on the tick time work with the
    // same moment.
    int64_t now = ZZAL_ClockNanos();
    SetLastMixTimeIfUnset(now);
    SetTickTime(now);
    Groups_Step();
    if (AudioListenerState* listener = Listener(); listener && GetCurrentContext())
        Update(listener);
    HandleFinishedTasks();
    // The ramps move after the tick time is set and before the gains are pushed; the other way
    // round, the sources would lag one tick behind.
    GainRamp::AdvanceAll();
    PushVoiceGains();
    Emitters_PushToSources();
    KeepQueues();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_SubTick()
{
    if (DecodingTaskManager* decoder = AudioCore_Decoder())
        decoder->StepAll();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_Quit()
{
    Audio_Inputs_DestroyAll();
    Audio_StopAllVoices();
    ALCcontext* context = GetCurrentContext();
    if (context && context->device) {
        // The output is closed before the sources, the decoder and the buses go, so that it no
        // longer asks for sound from objects being destroyed. The device pointer is cleared
        // because the context lives on for a few more steps.
        CloseOutputDevice(context->device);
        context->device = nullptr;
    }
    // Deleting sources acts on the current context, so this has to come before the context is
    // detached and destroyed below.
    Audio_DeleteSources("Audio_DeleteSources");
    AudioCore_Destroy();
    if (context) {
        MakeContextCurrent(nullptr);
        DestroyContext(context);
    }
    Listener_Destroy();
    Groups_DestroyAll();
    Emitters_DestroyAll();
    Audio_DestroyAllAssets();
    Voices_DestroyAll();
    BusManager_Destroy();
    SourceMessages_Destroy();
    Audio_ClearQueueEvents();
    ResetMixerClock();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_MemoryDeviceRender(int32_t frames)
{
    ALCdevice_struct* device = MemoryDevice();
    if (!device)
        return NotMemoryDevice();
    // A refused frame count is reported with its number, under a different code from the one for
    // an output that is not a memory device.
    if (!device->RenderMemory(frames))
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Cannot render %d frames\n", frames);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_MemoryDeviceSamples(const void** samples, size_t* bytes)
{
    // Tested before the device, and both errors return with *samples unwritten.
    if (!samples)
        return ZZAL_SetError(ZZAL_NULL_PARAMETER, "A given parameter was nullptr\n");
    ALCdevice_struct* device = MemoryDevice();
    if (!device)
        return NotMemoryDevice();
    *samples = OS_AudioMemorySamples(device->Output(), bytes);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_MemoryDeviceClear()
{
    ALCdevice_struct* device = MemoryDevice();
    if (!device)
        return NotMemoryDevice();
    OS_AudioClearMemory(device->Output());
    return ZZAL_OK;
}
