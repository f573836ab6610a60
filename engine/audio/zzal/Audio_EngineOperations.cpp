// The host's operations on emitters, the listener, buses and effects, audio groups, recording inputs, sync
// groups and the engine itself.
#include "zzal/ALCcapture.h"
#include "zzal/ALCdevice.h"
#include "zzal/ALsource.h"
#include "zzal/AudioCore.h"
#include "zzal/AudioEffects.h"
#include "zzal/Audio_Asset.h"
#include "zzal/Audio_Emitter.h"
#include "zzal/Audio_Group.h"
#include "zzal/Audio_Inputs.h"
#include "zzal/Audio_Listener.h"
#include "zzal/DecodingTask.h"
#include "zzal/SourceMessageQueue.h"
#include "zzal/SyncGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ZZOpenAL;

namespace {

constexpr const char* kZZALModule = "Audio_Main";

ZZAL_Result NullParameter()
{
    return ZZAL_SetError(ZZAL_NULL_PARAMETER, "A given parameter was nullptr\n");
}

ZZAL_Result NoEmitter()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio emitter\n");
}

ZZAL_Result NoListener()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio listener\n");
}

ZZAL_Result ListenerMissing()
{
    return ZZAL_SetError(ZZAL_NOT_INITIALISED, "Audio listener has not been initialised\n");
}

ZZAL_Result NoBusManager()
{
    return ZZAL_SetError(ZZAL_NOT_INITIALISED, "Audio bus manager has not been initialised\n");
}

ZZAL_Result NoBus()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Handle did not map to an existing audio bus\n");
}

ZZAL_Result NoEffect()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Handle did not map to an existing audio effect\n");
}

ZZAL_Result NoGroup()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio group\n");
}

ZZAL_Result NoInput()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Handle did not map to an active audio input\n");
}

ZZAL_Result NoSyncGroup()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing sync group\n");
}

// An operation on the active emitter of an index; without one, the error that there is none.
template <class Op>
ZZAL_Result WithEmitter(int32_t index, Op op)
{
    // NoEmitter goes in uncalled, because calling it here would record the error even when the
    // emitter is found.
    return ZZAL_WithFound(Emitter_FindActive(index), NoEmitter, op);
}

// An operation on the listener of an index: until the listener is made, the error that it is not; for any index but
// 0, the error that there is no such listener.
template <class Op>
ZZAL_Result WithListener(int32_t index, Op op)
{
    AudioListenerState* listener = Listener();
    // A missing listener is reported before a bad index, whatever the index is.
    if (!listener)
        return ListenerMissing();
    return index == 0 ? op(listener) : NoListener();
}

// Every voice of the emitter that is active, not stopping and has a source.
template <class F>
void ForLiveVoices(AudioEmitter* emitter, F f)
{
    for (AudioNoise* voice : emitter->voices) {
        // The source index is tested before AudioNoise_SourceId is asked, so f gets only voices
        // that hold a source.
        if (voice && voice->active && !voice->stopping && voice->sourceIndex >= 0)
            f(voice, AudioNoise_SourceId(voice));
    }
}

// An operation on a bus, with the manager that holds it: without the manager, the error that it is not made; without
// the bus, the error that there is none.
template <class Op>
ZZAL_Result WithBus(int32_t busId, Op op)
{
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    // A negative id is turned away before the cast, since -1 would otherwise become 4294967295 and
    // be looked up as a bus id.
    AudioBus* bus = busId < 0 ? nullptr : manager->FindBus(uint32_t(busId));
    return bus ? op(manager, bus) : NoBus();
}

// Without a current context or a device this gives a default-constructed info, so
// ZZAL_EffectCreate can go on before there is an output device.
AudioDeviceInfo DeviceInfo()
{
    ALCcontext* context = GetCurrentContext();
    return context && context->device ? context->device->Info() : AudioDeviceInfo{};
}

// --- Recording inputs

struct AudioInput {
    // One recording device opened by name. The record owns its device, and RemoveInput deletes
    // both. The capturing flag is set only once the device has been started, and the functions
    // that read or stop an input go by that flag.
    ZZALString name;
    ALCdevice_capture* device = nullptr;
    uint8_t capturing = 0;
};

// All inputs by handle, with the handles to give out next. A handle is either a key of the map, in
// the free list, or not below nextHandle.
struct InputTable {
    ZZALMap<int32_t, AudioInput*> inputs;
    ZZALVector<int32_t> freeHandles; // oldest first
    int32_t nextHandle = 0;
    // ZZAL_InputGetInfo hands out pointers into these strings, so they are good only until a
    // refresh replaces the list.
    ZZALVector<ZZALString> names; // the recording devices as last listed
};

InputTable g_inputs;

// The kept list takes the new names unless both hold the same names as often (in any order).
void RefreshDeviceNames()
{
    ZZALVector<ZZALString> listed;
    // The listing is a run of zero-terminated strings closed by an empty one, so each step goes
    // over a name and its terminator. Two names give two entries, and an empty first string gives
    // none.
    for (const char* entry = ListCaptureDevices(); *entry; entry += std::strlen(entry) + 1)
        listed.emplace_back(entry);
    // Sorted copies are compared so that a mere change of order keeps the old list, and with it
    // the device indices the host already holds. With A, B kept and B, A listed, A stays index 0;
    // if only B is listed, the list is replaced and B becomes index 0.
    ZZALVector<ZZALString> sortedOld = g_inputs.names;
    ZZALVector<ZZALString> sortedNew = listed;
    std::sort(sortedOld.begin(), sortedOld.end());
    std::sort(sortedNew.begin(), sortedNew.end());
    if (listed.empty() || sortedOld != sortedNew)
        g_inputs.names.swap(listed);
}

// Freed handles come back in the order they were freed, before any new number is used. After 0, 1
// and 2 are given out and 1 and then 0 are freed, the next three calls give 1, 0 and 3.
int32_t TakeHandle()
{
    if (g_inputs.freeHandles.empty())
        return g_inputs.nextHandle++;
    int32_t handle = g_inputs.freeHandles.front();
    g_inputs.freeHandles.erase(g_inputs.freeHandles.begin());
    return handle;
}

// Deletes the device before the record that points to it, and makes the handle free again. An
// unknown handle is ignored. ZZAL_InputStart also comes here after a failed open, when the device
// is null.
void RemoveInput(int32_t handle)
{
    auto at = g_inputs.inputs.find(handle);
    if (at == g_inputs.inputs.end())
        return;
    ZZAL_Delete(at->second->device);
    ZZAL_Delete(at->second);
    g_inputs.inputs.erase(at);
    g_inputs.freeHandles.push_back(handle);
}

// An input that is in the table but not capturing counts as missing, so callers that get a record
// may use its device.
AudioInput* CapturingInput(int32_t handle)
{
    auto at = g_inputs.inputs.find(handle);
    return at != g_inputs.inputs.end() && at->second->capturing ? at->second : nullptr;
}

} // namespace

void Audio_Inputs_DestroyAll()
{
    // Each round takes the first entry afresh, because RemoveInput erases it from the map and an
    // iterator kept across the call would be invalid.
    while (!g_inputs.inputs.empty())
        RemoveInput(g_inputs.inputs.begin()->first);
    // This must follow the loop, as RemoveInput puts every handle on the free list. Left there
    // while counting restarts at 0, the same handle could be given out twice. Handles from before
    // this call may name new inputs afterwards.
    g_inputs.freeHandles.clear();
    g_inputs.nextHandle = 0;
}

// --- Emitters

ZZAL_Result ZZAL_EmitterCreate(int32_t* index)
{
    if (!index)
        return NullParameter();
    *index = Emitter_Acquire();
    return ZZAL_OK;
}

// An index outside the table or of a freed emitter is no error here; it simply gives 0.
ZZAL_Result ZZAL_EmitterExists(int32_t index, uint8_t* exists)
{
    if (!exists)
        return NullParameter();
    *exists = Emitter_FindActive(index) != nullptr;
    return ZZAL_OK;
}

// Slots counts freed emitters too, and highest is -1 when no emitter is active. For slots active,
// inactive, active, inactive the results are 2 active, highest 2 and 4 slots.
ZZAL_Result ZZAL_EmitterCount(int32_t* active, int32_t* highest, int32_t* slots)
{
    if (!active || !highest || !slots)
        return NullParameter();
    *active = 0;
    *highest = -1;
    *slots = int32_t(Emitters().size());
    for (int32_t index = 0; index < *slots; ++index) {
        if (Emitter_FindActive(index)) {
            ++*active;
            *highest = index;
        }
    }
    return ZZAL_OK;
}

// From here on the index is refused by the other emitter calls, until Emitter_Acquire reuses the
// slot and the same index names the new emitter.
ZZAL_Result ZZAL_EmitterFree(int32_t index)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        Emitter_Release(emitter);
        return ZZAL_OK;
    });
}

// Stores the position only; Emitters_PushToSources carries it to the playing sources, so several
// moves between two ticks cost one update. A missing emitter is reported before a bad coordinate,
// and a refused call leaves all three old values in place.
ZZAL_Result ZZAL_EmitterSetPosition(int32_t index, double x, double y, double z)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio emitter position", {x, y, z}))
            return refused;
        emitter->position[0] = float(x), emitter->position[1] = float(y), emitter->position[2] = float(z);
        return ZZAL_OK;
    });
}

// Works as the position does: checked as a whole, stored, and passed to the sources by the tick.
ZZAL_Result ZZAL_EmitterSetVelocity(int32_t index, double x, double y, double z)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio emitter velocity", {x, y, z}))
            return refused;
        emitter->velocity[0] = float(x), emitter->velocity[1] = float(y), emitter->velocity[2] = float(z);
        return ZZAL_OK;
    });
}

// Fills three floats with the stored position, which the sources may not have received yet if it
// was set since the last tick.
ZZAL_Result ZZAL_EmitterGetPosition(int32_t index, float* xyz)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        std::copy(emitter->position, emitter->position + 3, xyz);
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterGetVelocity(int32_t index, float* xyz)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        std::copy(emitter->velocity, emitter->velocity + 3, xyz);
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio emitter falloff", {reference, maximum, factor}))
            return refused;
        emitter->falloffRef = float(reference);
        emitter->falloffMax = float(maximum);
        emitter->falloffFactor = float(factor);
        // The tick pushes only position and velocity, so voices already playing must get the new
        // falloff here. The stored fields remain for voices that start later.
        ForLiveVoices(emitter, [emitter](AudioNoise*, uint32_t source) {
            Sourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffRef);
            ZZAL_CHECK_AL("Setting source reference distance", "ZZAL_EmitterSetFalloff");
            Sourcef(source, AL_MAX_DISTANCE, emitter->falloffMax);
            ZZAL_CHECK_AL("Setting source max distance", "ZZAL_EmitterSetFalloff");
            Sourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
            ZZAL_CHECK_AL("Setting source rolloff factor", "ZZAL_EmitterSetFalloff");
        });
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterSetGain(int32_t index, double gain, uint32_t milliseconds)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio emitter gain", {gain}))
            return refused;
        // A negative gain becomes 0. The time arrives unsigned and is capped before the signed
        // conversion, so 3000000000 ms becomes 2147483647 and not a negative number.
        emitter->gain.SetTarget(float(std::max(gain, 0.0)), int32_t(std::min<uint32_t>(milliseconds, INT32_MAX)));
        ForLiveVoices(emitter, [](AudioNoise* voice, uint32_t source) {
            // The source gets the gain worked out for the voice, not the emitter's bare gain, so
            // that the other factors of the voice's gain are not overwritten.
            Sourcef(source, AL_GAIN, AudioNoise_Gain(voice));
            ZZAL_CHECK_AL("Setting source gain", "ZZAL_EmitterSetGain");
        });
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterGetGain(int32_t index, float* gain)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        *gain = emitter->gain.Current();
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterSetPitch(int32_t index, double pitch)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio emitter pitch", {pitch}))
            return refused;
        // Zero and negative pitches both become 0. As with the gain, each source then gets the
        // pitch worked out for its voice and not this value alone.
        emitter->pitch = pitch > 0.0 ? float(pitch) : 0.0f;
        ForLiveVoices(emitter, [](AudioNoise* voice, uint32_t source) {
            Sourcef(source, AL_PITCH, AudioNoise_Pitch(voice));
            ZZAL_CHECK_AL("Setting source pitch", "ZZAL_EmitterSetPitch");
        });
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterGetPitch(int32_t index, float* pitch)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        *pitch = emitter->pitch;
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterSetListenerMask(int32_t index, uint32_t mask)
{
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        emitter->listenerMask = mask;
        // The mask replaces whatever mask each live voice had, both in the voice record and on its
        // source, so the two stay equal.
        ForLiveVoices(emitter, [mask](AudioNoise* voice, uint32_t source) {
            voice->listenerMask = mask;
            SetSourceListenerMask(source, mask);
            ZZAL_CHECK_AL("Setting source listener mask", "ZZAL_EmitterSetListenerMask");
        });
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterGetListenerMask(int32_t index, uint32_t* mask)
{
    if (!mask)
        return NullParameter();
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        *mask = emitter->listenerMask;
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EmitterSetBus(int32_t index, int32_t busId)
{
    // The bus is looked up first, so with a bad bus and a bad emitter the bus error is the one
    // reported. The change goes through the manager because the bus has its own list of emitters,
    // which setting emitter->bus alone would leave out of step.
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
            manager->SetEmitterBus(emitter, bus);
            return ZZAL_OK;
        });
    });
}

ZZAL_Result ZZAL_EmitterGetBus(int32_t index, int32_t* busId)
{
    if (!busId)
        return NullParameter();
    return WithEmitter(index, [&](AudioEmitter* emitter) -> ZZAL_Result {
        // An emitter made while there was no bus manager has no bus until one is set, and then
        // this gives the bus error.
        if (!emitter->bus)
            return NoBus();
        *busId = int32_t(emitter->bus->id);
        return ZZAL_OK;
    });
}

// --- The listener

ZZAL_Result ZZAL_ListenerGetCount(int32_t* count)
{
    if (!count)
        return NullParameter();
    *count = 1;
    return ZZAL_OK;
}

// Needs no listener object, so it also answers before the listener is made. Only index 0 gets past
// the check, which makes the mask 1u << 0, or 1.
ZZAL_Result ZZAL_ListenerGetInfo(int32_t index, ZZAL_ListenerInfo* info)
{
    if (index != 0)
        return NoListener();
    *info = {"default", 1u << index, index};
    return ZZAL_OK;
}

// Fills twelve floats: position in 0 to 2, velocity in 3 to 5 and orientation in 6 to 11. The
// array must have room for all of them.
ZZAL_Result ZZAL_ListenerGetData(int32_t index, float* data)
{
    if (!data)
        return NullParameter();
    return WithListener(index, [&](AudioListenerState* listener) -> ZZAL_Result {
        std::copy(listener->position, listener->position + 3, data);
        std::copy(listener->velocity, listener->velocity + 3, data + 3);
        std::copy(listener->orientation, listener->orientation + 6, data + 6);
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_ListenerSetPosition(int32_t index, double x, double y, double z)
{
    return WithListener(index, [&](AudioListenerState*) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio listener position", {x, y, z}))
            return refused;
        // The setter's own result goes back to the host, so a failure there is not hidden by an OK
        // from here.
        return Listener_SetPosition(float(x), float(y), float(z));
    });
}

ZZAL_Result ZZAL_ListenerSetVelocity(int32_t index, double x, double y, double z)
{
    return WithListener(index, [&](AudioListenerState*) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio listener velocity", {x, y, z}))
            return refused;
        return Listener_SetVelocity(float(x), float(y), float(z));
    });
}

ZZAL_Result ZZAL_ListenerSetOrientation(int32_t index, double atX, double atY, double atZ, double upX, double upY,
                                        double upZ)
{
    return WithListener(index, [&](AudioListenerState*) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio listener orientation", {atX, atY, atZ, upX, upY, upZ}))
            return refused;
        // The order matters: the forward vector in the first three values, the up vector in the
        // last three.
        const float values[6] = {float(atX), float(atY), float(atZ), float(upX), float(upY), float(upZ)};
        return Listener_SetOrientation(values);
    });
}

ZZAL_Result ZZAL_ListenerSetGain(int32_t index, double gain)
{
    return WithListener(index, [&](AudioListenerState* listener) -> ZZAL_Result {
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio listener gain", {gain}))
            return refused;
        // A negative gain is raised to 0 and does not count as an error.
        SetGain(listener, float(std::max(gain, 0.0)));
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_ListenerGetGain(int32_t index, float* gain)
{
    if (!gain)
        return NullParameter();
    return WithListener(index, [&](AudioListenerState* listener) -> ZZAL_Result {
        *gain = listener->gain;
        return ZZAL_OK;
    });
}

// Works without a listener. Emitters created or reset after this start with the new mask, as their
// constructor reads it.
ZZAL_Result ZZAL_ListenerSetGlobalMask(uint32_t mask)
{
    Listener_SetGlobalMask(mask);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_ListenerGetGlobalMask(uint32_t* mask)
{
    if (!mask)
        return NullParameter();
    *mask = Listener_GlobalMask();
    return ZZAL_OK;
}

// --- Buses and effects

ZZAL_Result ZZAL_BusCreate(int32_t* busId)
{
    if (!busId)
        return NullParameter();
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    *busId = int32_t(manager->CreateBus());
    return ZZAL_OK;
}

ZZAL_Result ZZAL_BusDestroy(int32_t busId)
{
    // Bus 0 is the main bus, where emitters are sent when they are released or their bus is
    // cleared, so it has to outlast them. The refusal comes before the manager is even looked for.
    if (busId == 0)
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Cannot free main audio bus\n");
    AudioBusManager* manager = BusManager();
    // Without a manager there is no bus left to destroy, so this succeeds where the other bus
    // calls report an error.
    if (!manager)
        return ZZAL_OK;
    AudioBus* bus = busId < 0 ? nullptr : manager->FindBus(uint32_t(busId));
    if (!bus)
        return NoBus();
    manager->RemoveBus(bus);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_BusSetEffect(int32_t busId, int32_t slot, int32_t effectId)
{
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        // An unknown effect id is an error and not a way to empty the slot; emptying one is left
        // to ZZAL_BusClearEffect.
        AudioEffectRef effect = manager->FindEffect(effectId);
        if (!effect)
            return NoEffect();
        manager->SetEffect(bus, slot, std::move(effect));
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_BusClearEffect(int32_t busId, int32_t slot)
{
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    // Slots count from 0, so kSlots itself is the first number refused. This is tested before the
    // bus is looked up.
    if (slot >= AudioBus::kSlots)
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Attempted to clear a non-existent effect slot\n");
    AudioBus* bus = busId < 0 ? nullptr : manager->FindBus(uint32_t(busId));
    if (!bus)
        return NoBus();
    // Clearing a slot that holds nothing is reported as an error, so a second clear of the same
    // slot fails.
    if (!manager->GetEffect(bus, slot))
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Attempted to clear an empty bus slot\n");
    manager->SetEffect(bus, slot, nullptr);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_BusGetEffect(int32_t busId, int32_t slot, int32_t* effectId)
{
    if (!effectId)
        return NullParameter();
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        // An empty slot is not an error; it gives -1.
        AudioEffectRef effect = manager->GetEffect(bus, slot);
        *effectId = effect ? effect->Id() : -1;
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_BusGetParameter(int32_t busId, int32_t parameter, double* value)
{
    if (!value)
        return NullParameter();
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        // Parameter 0 is the bypass switch, given as 1.0 or 0.0, and parameter 1 is the gain. For
        // any other number the value is left as it was.
        if (parameter == 0)
            *value = manager->GetBypass(bus) ? 1.0 : 0.0;
        else if (parameter == 1)
            *value = manager->GetBusGain(bus);
        else
            return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Attempted to get unknown bus parameter\n");
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_BusSetParameter(int32_t busId, int32_t parameter, double value)
{
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        // The check has to come before the bypass test, since a NaN compares unequal to 0.0 and
        // would switch the bypass on.
        if (ZZAL_Result refused = ZZAL_RequireFiniteDouble("Audio bus parameter", value))
            return refused;
        // Any value but 0 turns the bypass on, so 0.1 and -1 do as well. The gain is rounded to
        // float precision on its way: 0.1 arrives as about 0.1000000015.
        if (parameter == 0)
            manager->SetBypass(bus, value != 0.0);
        else if (parameter == 1)
            manager->SetBusGain(bus, double(float(value)));
        else
            return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Attempted to set unknown bus parameter\n");
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_BusClearEmitters(int32_t busId)
{
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    // Emitters taken off the main bus would be routed straight back to it, so the loop below could
    // not empty its list.
    if (busId == 0)
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Cannot clear emitters on the main audio bus\n");
    AudioBus* bus = busId < 0 ? nullptr : manager->FindBus(uint32_t(busId));
    if (!bus)
        return NoBus();
    // Moving an emitter to the main bus takes it off this list, which is what ends the loop.
    // Taking the last one each time avoids holding an iterator into a list that changes under it.
    while (!bus->emitters.empty())
        manager->SetEmitterMainBus(bus->emitters.back());
    return ZZAL_OK;
}

ZZAL_Result ZZAL_BusGetEmitterCount(int32_t busId, int32_t* count)
{
    if (!count)
        return NullParameter();
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        *count = int32_t(bus->emitters.size());
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_BusGetEmitterIds(int32_t busId, int32_t* ids)
{
    if (!ids)
        return NullParameter();
    return WithBus(busId, [&](AudioBusManager* manager, AudioBus* bus) -> ZZAL_Result {
        const ZZALVector<AudioEmitter*>& emitters = Emitters();
        // The array needs room for as many ids as ZZAL_BusGetEmitterCount reports, and the loop
        // stops at that number. Ids come out in rising table order, and inactive emitters are
        // passed over, so fewer may be written.
        int32_t room = int32_t(bus->emitters.size());
        int32_t written = 0;
        for (size_t i = 0; i < emitters.size() && written < room; ++i) {
            if (emitters[i]->active && emitters[i]->bus == bus)
                ids[written++] = int32_t(i);
        }
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_EffectCreate(int32_t type, const double* values, int32_t count, int32_t* effectId)
{
    if (!effectId)
        return NullParameter();
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    // Values may be null, and then the check is skipped whatever the count says. One bad value
    // refuses the whole effect before anything is created.
    for (int32_t i = 0; values && i < count; ++i) {
        if (ZZAL_Result refused = ZZAL_RequireFiniteDouble("Audio effect parameter", values[i]))
            return refused;
    }
    *effectId = manager->CreateEffect(type, values, count, DeviceInfo());
    // A negative id from the manager means the type is not known; the host's variable then holds
    // that negative id.
    if (*effectId < 0)
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Value does not map to an audio effect type\n");
    return ZZAL_OK;
}

// Succeeds without a manager too, and whether the id named an effect is not reported.
ZZAL_Result ZZAL_EffectDestroy(int32_t effectId)
{
    if (AudioBusManager* manager = BusManager())
        manager->RemoveEffect(effectId);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EffectSetParameter(int32_t effectId, int32_t parameter, double value)
{
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    // The effect is looked up before the value is checked, so an unknown id is the error reported
    // when both are bad.
    AudioEffectRef effect = manager->FindEffect(effectId);
    if (!effect)
        return NoEffect();
    if (ZZAL_Result refused = ZZAL_RequireFiniteDouble("Audio effect parameter", value))
        return refused;
    effect->SetParameter(parameter, value);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EffectSetBand(int32_t eqEffectId, int32_t band, int32_t effectId)
{
    AudioBusManager* manager = BusManager();
    if (!manager)
        return NoBusManager();
    // The cast gives null both when the id finds no effect and when it finds an effect of another
    // kind, so both end in the same error.
    auto* eq = dynamic_cast<EQEffect*>(manager->FindEffect(eqEffectId).get());
    if (!eq)
        return NoEffect();
    // The band's effect is not checked here: an id that finds nothing passes an empty reference
    // on.
    eq->SetBand(band, manager->FindEffect(effectId));
    return ZZAL_OK;
}

// Reports the rate of the current context's output device, so it needs both a context and a
// device.
ZZAL_Result ZZAL_EngineGetSampleRate(uint32_t* rate)
{
    if (!rate)
        return NullParameter();
    ALCcontext* context = GetCurrentContext();
    if (!context || !context->device)
        return ZZAL_SetError(ZZAL_NOT_INITIALISED, "Audio output device has not been initialised\n");
    *rate = context->device->frequency;
    return ZZAL_OK;
}

// Amplitude scale, 20 dB to a factor of ten: 20 dB gives 10, 0 dB gives 1 and -20 dB gives 0.1.
ZZAL_Result ZZAL_DbToLin(double decibels, double* linear)
{
    if (!linear)
        return NullParameter();
    *linear = std::pow(10.0, decibels / 20.0);
    return ZZAL_OK;
}

// The inverse of ZZAL_DbToLin: 10 gives 20 dB and 0.5 about -6.02 dB. A linear value of 0 gives
// minus infinity and a negative one NaN, both returned with OK.
ZZAL_Result ZZAL_LinToDb(double linear, double* decibels)
{
    if (!decibels)
        return NullParameter();
    *decibels = 20.0 * std::log10(linear);
    return ZZAL_OK;
}

// --- Audio groups

ZZAL_Result ZZAL_GroupCreate(const char* name, const char* filePath, int32_t* id)
{
    if (!id)
        return NullParameter();
    AudioGroup* group = Group_Create(name, filePath);
    if (!group)
        return ZZAL_SetError(ZZAL_FAILED, "Failed to create audio group\n");
    // Sounds may have been created with this group id before the group existed, so the table is
    // searched for them now. Empty slots are skipped.
    for (AudioAsset* asset : Audio_SoundTable()) {
        if (asset && asset->groupId == group->id)
            Group_AddAsset(group, asset);
    }
    *id = group->id;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupGetCount(int32_t* count)
{
    if (!count)
        return NullParameter();
    *count = int32_t(Groups().size());
    return ZZAL_OK;
}

// An unknown id gives a placeholder text with OK instead of an error. For a known group the
// pointer leads into the group's own string and is good only as long as that string is.
ZZAL_Result ZZAL_GroupGetName(int32_t id, const char** name)
{
    if (!name)
        return NullParameter();
    const AudioGroup* group = Group_Find(id);
    *name = group ? group->name.c_str() : "<undefined>";
    return ZZAL_OK;
}

// Treats an unknown id as ZZAL_GroupGetName does, and the same limit holds for the pointer.
ZZAL_Result ZZAL_GroupGetPath(int32_t id, const char** path)
{
    if (!path)
        return NullParameter();
    const AudioGroup* group = Group_Find(id);
    *path = group ? group->filePath.c_str() : "<undefined>";
    return ZZAL_OK;
}

// Here an unknown id is an error, as there is no state that could stand for it.
ZZAL_Result ZZAL_GroupGetState(int32_t id, uint32_t* state)
{
    if (!state)
        return NullParameter();
    const AudioGroup* group = Group_Find(id);
    if (!group)
        return NoGroup();
    *state = uint32_t(group->state);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupGetLoadProgress(int32_t id, double* progress)
{
    if (!progress)
        return NullParameter();
    const AudioGroup* group = Group_Find(id);
    *progress = 0.0;
    // Group 0 counts as fully loaded even if no such group is in the table. A loading group gives
    // its progress through an atomic read, since the loader works on another thread. Unknown
    // groups and the other states give 0 with OK.
    if (id == 0 || (group && group->state == kGroupLoaded))
        *progress = 100.0;
    else if (group && group->state == kGroupLoading)
        *progress = double(group->progress.load());
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupGetAssetCount(int32_t id, int32_t* count)
{
    if (!count)
        return NullParameter();
    const AudioGroup* group = Group_Find(id);
    if (!group)
        return NoGroup();
    *count = int32_t(group->assets.size());
    return ZZAL_OK;
}

// Goes by the group id in each sound, not by the group's own asset list, so an unknown group
// writes nothing and still succeeds. The slot serves as the id because sound ids start at 0. The
// array must have room for every sound of the group.
ZZAL_Result ZZAL_GroupGetAssetIds(int32_t id, int32_t* ids)
{
    if (!ids)
        return NullParameter();
    const ZZALVector<AudioAsset*>& sounds = Audio_SoundTable();
    for (size_t slot = 0; slot < sounds.size(); ++slot) {
        if (sounds[slot] && sounds[slot]->groupId == id)
            *ids++ = int32_t(slot);
    }
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupLoad(int32_t id, const uint8_t* groupData)
{
    if (!Group_Load(id, groupData))
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Failed to load audio group\n");
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupUnload(int32_t id)
{
    if (!Group_Unload(id))
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Failed to unload audio group\n");
    return ZZAL_OK;
}

// Gives OK whatever the id, as Group_StopAll's outcome is not looked at.
ZZAL_Result ZZAL_GroupStopAll(int32_t id)
{
    Group_StopAll(id);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupSetGain(int32_t id, float gain, uint32_t milliseconds)
{
    AudioGroup* group = Group_Find(id);
    if (!group)
        return NoGroup();
    if (ZZAL_Result refused = ZZAL_RequireFinite("Audio group gain", {gain}))
        return refused;
    // The fade time is capped as in ZZAL_EmitterSetGain, so that a large unsigned value does not
    // turn negative.
    Group_SetGain(group, gain, int32_t(std::min<uint32_t>(milliseconds, INT32_MAX)));
    return ZZAL_OK;
}

ZZAL_Result ZZAL_GroupGetGain(int32_t id, float* gain)
{
    if (!gain)
        return NullParameter();
    AudioGroup* group = Group_Find(id);
    if (!group)
        return NoGroup();
    *gain = group->gain.Current();
    return ZZAL_OK;
}

// Made for polling: with nothing waiting it returns ZZAL_NOTHING_TO_DELIVER and records no error,
// so the host can call it until that result comes.
ZZAL_Result ZZAL_GroupPopLoaded(int32_t* id)
{
    if (!id)
        return NullParameter();
    return Group_PopLoaded(id) ? ZZAL_OK : ZZAL_NOTHING_TO_DELIVER;
}

// Polled in the same way as ZZAL_GroupPopLoaded, one pointer for each call.
ZZAL_Result ZZAL_GroupPopReleasedData(const uint8_t** data)
{
    if (!data)
        return NullParameter();
    return Group_PopReleasedData(data) ? ZZAL_OK : ZZAL_NOTHING_TO_DELIVER;
}

// --- Recording

ZZAL_Result ZZAL_InputGetCount(int32_t* count)
{
    if (!count)
        return NullParameter();
    RefreshDeviceNames();
    *count = int32_t(g_inputs.names.size());
    return ZZAL_OK;
}

ZZAL_Result ZZAL_InputGetInfo(int32_t device, const char** name)
{
    if (!name)
        return NullParameter();
    // The refresh may replace the list, so the index is checked only after it, and a name pointer
    // from an earlier call may no longer be good.
    RefreshDeviceNames();
    if (device < 0 || size_t(device) >= g_inputs.names.size())
        return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio input device\n");
    *name = g_inputs.names[size_t(device)].c_str();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_InputStart(int32_t device, int32_t* handle)
{
    if (!handle)
        return NullParameter();
    RefreshDeviceNames();
    if (device < 0 || size_t(device) >= g_inputs.names.size())
        return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index does not map to an existing audio input device\n");
    // This refers into the kept list and not to an input record, so it stays valid when
    // RemoveInput deletes the record below. Nothing further down refreshes the list.
    const ZZALString& name = g_inputs.names[size_t(device)];
    int32_t found = -1;
    // Inputs are matched by name, because a device's index can shift between listings. A device
    // thus has at most one input at a time.
    for (auto& [inputHandle, input] : g_inputs.inputs) {
        if (input->name == name)
            found = inputHandle;
    }
    if (found < 0) {
        // The record enters the table before the device is opened, so that a failed open can be
        // undone by RemoveInput, which deletes the record and frees the handle.
        found = TakeHandle();
        auto* input = ZZAL_New<AudioInput>();
        input->name = name;
        g_inputs.inputs[found] = input;
        input->device = OpenCaptureDevice(name.c_str());
        if (!input->device) {
            ZZAL_Log(ZZAL_LOG_ERROR, "Error: Unable to open audio input device '%s'\n", name.c_str());
            RemoveInput(found);
            return ZZAL_SetError(ZZAL_FAILED, "Failed to open audio input device\n");
        }
    }
    AudioInput* input = g_inputs.inputs[found];
    // A second start of a recording device is refused, and the host's handle variable is not
    // written.
    if (input->capturing)
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Audio input device is already active\n");
    if (!input->device) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Unable to capture from audio input device '%s'\n", name.c_str());
        return ZZAL_SetError(ZZAL_FAILED, "Failed to start audio input device\n");
    }
    input->device->Start();
    // Set only after the start, because CapturingInput lets other calls use the device as soon as
    // this flag is on.
    input->capturing = 1;
    *handle = found;
    return ZZAL_OK;
}

// Stopping also closes the device and gives up the handle. A later start opens the device again
// and may return another handle.
ZZAL_Result ZZAL_InputStop(int32_t handle)
{
    AudioInput* input = CapturingInput(handle);
    if (!input)
        return NoInput();
    input->device->Stop();
    RemoveInput(handle);
    return ZZAL_OK;
}

// Gives the number of handles that ZZAL_InputGetActiveHandles writes, so it can be used to size
// that array.
ZZAL_Result ZZAL_InputGetActiveCount(int32_t* count)
{
    if (!count)
        return NullParameter();
    *count = int32_t(g_inputs.inputs.size());
    return ZZAL_OK;
}

// Writes one handle for each input in the table; the array must have room for all of them.
ZZAL_Result ZZAL_InputGetActiveHandles(int32_t* handles)
{
    if (!handles)
        return NullParameter();
    for (auto& [handle, input] : g_inputs.inputs)
        *handles++ = handle;
    return ZZAL_OK;
}

// The device counts in samples of two bytes, the host in bytes, so 480 waiting samples are
// reported as 960 bytes.
ZZAL_Result ZZAL_InputGetAvailable(int32_t handle, int32_t* bytes)
{
    if (!bytes)
        return NullParameter();
    AudioInput* input = CapturingInput(handle);
    if (!input)
        return NoInput();
    *bytes = input->device->Available() * 2;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_InputRead(int32_t handle, void* destination, int32_t bytes)
{
    if (!destination)
        return NullParameter();
    if (bytes < 0)
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Requested audio input data size cannot be less than 0\n");
    // An odd size would cut a two-byte sample in half.
    if (bytes % 2 != 0)
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Requested audio input data size must be a multiple of 2\n");
    AudioInput* input = CapturingInput(handle);
    if (!input)
        return NoInput();
    // The byte count goes back to samples here: 960 bytes ask the device for 480. A size of 0
    // passes the checks and asks for none.
    input->device->Read(destination, bytes / 2);
    return ZZAL_OK;
}

// --- Sync groups

ZZAL_Result ZZAL_SyncGroupCreate(uint8_t looping, int32_t* id)
{
    if (!id)
        return NullParameter();
    *id = SyncGroup_Create(looping != 0);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_SyncGroupFree(int32_t id)
{
    return SyncGroup_Free(id) ? ZZAL_OK : NoSyncGroup();
}

// Failures are reported in a fixed order: the asset, then its audio group, then the sync group.
// The track variable is written only on success.
ZZAL_Result ZZAL_SyncGroupAddSound(int32_t id, int32_t soundId, int32_t* track)
{
    if (!track)
        return NullParameter();
    AudioAsset* asset = Audio_FindAsset(soundId);
    if (!asset)
        return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio asset\n");
    if (!Group_IsLoaded(asset->groupId))
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Audio group for asset has not been loaded\n");
    SyncGroup* group = SyncGroup_Get(id);
    if (!group)
        return NoSyncGroup();
    // The new track is taken to be the last one, so its number is the count after the addition
    // less 1: the third sound added gets track 2.
    group->AddSound(uint32_t(soundId));
    *track = int32_t(group->TrackCount()) - 1;
    return ZZAL_OK;
}

namespace {

// Shared by play, stop, pause and resume: finds the group, then calls the member function it was
// given. The group's action has no result, so OK means only that the group exists.
ZZAL_Result OnSyncGroup(int32_t id, void (SyncGroup::*action)())
{
    SyncGroup* group = SyncGroup_Get(id);
    if (!group)
        return NoSyncGroup();
    (group->*action)();
    return ZZAL_OK;
}

} // namespace

ZZAL_Result ZZAL_SyncGroupPlay(int32_t id)
{
    return OnSyncGroup(id, &SyncGroup::Play);
}

ZZAL_Result ZZAL_SyncGroupStop(int32_t id)
{
    return OnSyncGroup(id, &SyncGroup::Stop);
}

ZZAL_Result ZZAL_SyncGroupPause(int32_t id)
{
    return OnSyncGroup(id, &SyncGroup::Pause);
}

ZZAL_Result ZZAL_SyncGroupResume(int32_t id)
{
    return OnSyncGroup(id, &SyncGroup::Resume);
}

ZZAL_Result ZZAL_SyncGroupIsPlaying(int32_t id, uint8_t* playing)
{
    if (!playing)
        return NullParameter();
    SyncGroup* group = SyncGroup_Get(id);
    if (!group)
        return NoSyncGroup();
    *playing = group->GetState() == SyncGroup::kPlaying || group->GetState() == SyncGroup::kPaused;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_SyncGroupIsPaused(int32_t id, uint8_t* paused)
{
    if (!paused)
        return NullParameter();
    SyncGroup* group = SyncGroup_Get(id);
    if (!group)
        return NoSyncGroup();
    *paused = group->GetState() == SyncGroup::kPaused;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_SyncGroupGetPlaybackPosition(int32_t id, float* seconds)
{
    if (!seconds)
        return NullParameter();
    SyncGroup* group = SyncGroup_Get(id);
    if (!group)
        return NoSyncGroup();
    *seconds = group->GetPlaybackPosition();
    return ZZAL_OK;
}

// --- The engine

ZZAL_Result ZZAL_EngineSetNumVoices(int32_t count)
{
    // Negative counts become 0 silently, while counts above the maximum are clipped with a
    // warning.
    count = std::max(count, 0);
    if (count > kMaxVoiceCount) {
        ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Audio channel count %d was clipped to %d\n", count, kMaxVoiceCount);
        count = kMaxVoiceCount;
    }
    // The comparison uses the clipped count. With no change it returns before any voice is
    // stopped, so repeating the same count does not interrupt playback.
    if (uint64_t(count) == AudioCore_VoiceCount())
        return ZZAL_OK;
    ZZAL_Log(ZZAL_LOG_INFORMATION, "Setting audio channel count to %d\n", count);
    // Playback has to end first, because the pool, the sources and the voices it uses are all
    // replaced below.
    Audio_StopAllVoices();
    if (AudioCore* core = Core()) {
        // The workers are stopped around the resize so that no decoding runs while the pool
        // changes, and they start again only when it has its new size.
        core->decoder->StopWorkers();
        // Up to 32 voices the pool matches the count, from 33 to 63 it stays at 32, and from 64 it
        // is half the count: 20 gives 20, 48 gives 32 and 128 gives 64.
        core->pool->Resize(count >= 64 ? count / 2 : (count <= 32 ? count : 32));
        core->decoder->StartWorkers();
        core->voiceCount = uint64_t(count);
    }
    if (Audio_SourcesExist())
        Audio_DeleteSources("ZZAL_EngineSetNumVoices");
    // The old sources and voices go before the message queue is flushed, and the new sources are
    // made last, so messages queued for the old set do not meet the new one.
    Voices_DestroyAll();
    if (SourceMessageQueue* messages = SourceMessages())
        messages->FlushAll();
    Audio_CreateSources(uint32_t(count));
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EngineSetFalloffModel(int32_t model)
{
    // The host's model number is translated to the one the audio library uses. A negative result
    // means an unknown number, and the call ends before the current model is touched.
    int32_t distanceModel = Audio_FalloffDistanceModel(model);
    if (distanceModel < 0)
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Value does not map to an audio falloff model\n");
    DistanceModel(distanceModel);
    ZZAL_CHECK_AL("Setting distance model", "ZZAL_EngineSetFalloffModel");
    // What is kept is the host's number, not the translated one passed to DistanceModel.
    Audio_SetFalloffModel(model);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EngineIsAvailable(uint8_t* available)
{
    if (!available)
        return NullParameter();
    *available = 1;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EngineSetDebugMode(uint8_t on)
{
    // Without a core the request is dropped and OK is returned. Relaxed order is enough for the
    // flag by itself, but it orders no other data between threads.
    if (AudioCore* core = Core())
        core->debugMode.store(on, std::memory_order_relaxed);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EngineAcquireDebugSignal(ZZAL_DebugSignal* signal)
{
    if (!signal)
        return NullParameter();
    SignalDoubleBuffer* debug = AudioCore_DebugSignal();
    if (!debug)
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    // The signal points into the acquired block and copies no samples, so the host must finish
    // reading before it calls ZZAL_EngineReleaseDebugSignal. Each acquire is to be paired with one
    // release.
    const AudioBuffer& block = debug->Acquire();
    *signal = {block.Data(), block.Frames(), block.Channels()};
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EngineReleaseDebugSignal()
{
    SignalDoubleBuffer* debug = AudioCore_DebugSignal();
    if (!debug)
        return ZZAL_SetError(ZZAL_NOT_ALLOWED, "Debug mode is not enabled\n");
    debug->Release();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_EngineGetNumSources(int32_t* count)
{
    if (!count)
        return NullParameter();
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return ZZAL_SetError(ZZAL_NOT_INITIALISED, "Audio context has not been initialised\n");
    // The list is read under the context's lock, so it cannot change under a count taken by this
    // thread while others keep to the same lock.
    ZZALLock lock(context->lock);
    *count = int32_t(context->sources.size());
    return ZZAL_OK;
}

namespace {

// Turns the audio library's state values into the small codes of the debug rows, 0 to 5. A state
// that is not in the table gives 0, the same as AL_INITIAL.
uint32_t DebugState(uint32_t state)
{
    static const uint32_t kStates[][2] = {{AL_INITIAL, 0}, {AL_PENDING, 1}, {AL_PLAYING, 2},
                                          {AL_PAUSED, 3},  {AL_STOPPING, 4}, {AL_STOPPED, 5}};
    for (const auto& [al, code] : kStates) {
        if (al == state)
            return code;
    }
    return 0;
}

} // namespace

// Writes one row for each source in the context, so the array must be sized from
// ZZAL_EngineGetNumSources. The lock is not held between the two calls, so no sources may be added
// in the meantime.
ZZAL_Result ZZAL_EngineGetDebugInfo(ZZAL_DebugSourceRow* rows)
{
    if (!rows)
        return NullParameter();
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return ZZAL_SetError(ZZAL_NOT_INITIALISED, "The audio context has not been initialised\n");
    ZZALLock lock(context->lock);
    for (const ALsource* source : context->sources) {
        const ALbuffer* buffer = source->currentBuffer;
        ZZAL_DebugSourceRow& row = *rows++;
        row.sourceId = source->id;
        // Missing objects are shown as uint32_t(-1), that is 4294967295, both for the buffer and
        // for the sync source.
        row.bufferId = buffer ? buffer->id : uint32_t(-1);
        // The text none covers both a source without a buffer and a buffer without a name; the
        // buffer id tells which it is.
        row.bufferName = buffer && !buffer->name.empty() ? buffer->name.c_str() : "none";
        row.syncSourceId = source->syncMaster ? source->syncMaster->id : uint32_t(-1);
        row.buffersQueued = uint32_t(source->buffersQueued);
        // The gain is scaled to a whole number and cut, not rounded: 1.0 gives 65535 and 0.5 gives
        // 32767.
        row.gain = uint32_t(source->gain * 65535.0f);
        row.positionFrames = source->playPosition;
        // The part of the buffer already played: frame 24000 of 48000 gives 0.5. The length test
        // keeps an empty buffer from dividing by zero.
        row.positionFraction = buffer && buffer->length ? float(source->playPosition) / float(buffer->length) : 0.0f;
        row.state = DebugState(source->state);
    }
    return ZZAL_OK;
}
