/*
 * Keeps the single listener object and the global listener mask in g_listener. The position,
 * velocity and orientation setters only store values, and Update later copies them to the current
 * context, so several changes between two updates cost one transfer. SetGain differs in that it
 * writes to the context immediately. The three setters report an error until Listener_Create has
 * run; the mask works without a listener.
 */
#include "zzal/Audio_Listener.h"

#include "zzal/ALsource.h"
#include "zzal/Audio_Host.h"

#include <algorithm>

namespace {

constexpr const char* kZZALModule = "Audio_Listener";

struct ListenerState {
    AudioListenerState* listener = nullptr;
    uint32_t globalMask = 1;
};

ListenerState g_listener;

ZZAL_Result NoListener()
{
    return ZZAL_SetError(ZZAL_NOT_INITIALISED, "Audio listener has not been initialised\n");
}

} // namespace

AudioListenerState* Listener()
{
    return g_listener.listener;
}

void Listener_Create()
{
    // A second call keeps the existing listener and its values.
    if (!g_listener.listener)
        g_listener.listener = ZZAL_New<AudioListenerState>();
}

void Listener_Destroy()
{
    ZZAL_Delete(g_listener.listener);
    // Cleared so that later setters report the absence and a repeated destroy finds nothing to
    // delete.
    g_listener.listener = nullptr;
}

ZZAL_Result Listener_SetPosition(float x, float y, float z)
{
    AudioListenerState* listener = Listener();
    if (!listener)
        return NoListener();
    listener->position[0] = x;
    listener->position[1] = y;
    listener->position[2] = z;
    return ZZAL_OK;
}

ZZAL_Result Listener_SetVelocity(float x, float y, float z)
{
    AudioListenerState* listener = Listener();
    if (!listener)
        return NoListener();
    listener->velocity[0] = x;
    listener->velocity[1] = y;
    listener->velocity[2] = z;
    return ZZAL_OK;
}

ZZAL_Result Listener_SetOrientation(const float atAndUp[6])
{
    AudioListenerState* listener = Listener();
    if (!listener)
        return NoListener();
    std::copy(atAndUp, atAndUp + 6, listener->orientation);
    return ZZAL_OK;
}

// The caller must pass an existing listener; unlike the setters above, this does not test for
// null.
void SetGain(AudioListenerState* listener, float gain)
{
    listener->gain = gain;
    ZZOpenAL::Listenerf(ZZOpenAL::AL_GAIN, gain);
    ZZAL_CHECK_AL("Setting listener gain", "SetGain");
}

void Update(const AudioListenerState* listener)
{
    // Without a context there is nowhere to send the values; they stay stored for a later update.
    if (!ZZOpenAL::GetCurrentContext())
        return;
    ZZOpenAL::Listenerfv(ZZOpenAL::AL_POSITION, listener->position);
    ZZAL_CHECK_AL("Setting listener position", "Update");
    ZZOpenAL::Listenerfv(ZZOpenAL::AL_VELOCITY, listener->velocity);
    ZZAL_CHECK_AL("Setting listener velocity", "Update");
    ZZOpenAL::Listenerfv(ZZOpenAL::AL_ORIENTATION, listener->orientation);
    ZZAL_CHECK_AL("Setting listener orientation", "Update");
}

uint32_t Listener_GlobalMask()
{
    return g_listener.globalMask;
}

void Listener_SetGlobalMask(uint32_t mask)
{
    g_listener.globalMask = mask;
}
