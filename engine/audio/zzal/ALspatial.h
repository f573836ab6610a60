// The per-source 3-D step the mixer runs for every source it mixes, every block: from the source's position,
// velocity, direction, cone and distance settings, the context's listener and doppler settings and the
// device's layout and panning table, one gain per output channel and a pitch factor. It runs on the device
// thread with the context lock held and changes nothing.
#pragma once

#include "zzal/ALCdevice.h"
#include "zzal/ALsource.h"

namespace ZZOpenAL {

// What the step takes of the listener for a source that is not relative to it, the same for every source of a
// block: the listener's axes (right, up, and the at-vector), normalised, and its velocity along them.
struct ListenerSpace {
    float right[3];
    float up[3];
    float at[3];
    float velocity[3];
};
ListenerSpace ListenerSpaceOf(const ALCcontext& context);

// gain is the source's target gain; panning off gives every channel the same gain.
SourceMixParams ComputeMixParams(const ALsource& source, const ALCcontext& context, const ALCdevice_struct& device,
                                 float gain, bool panning);
// The same with the listener's space made once for all the sources of a block.
SourceMixParams ComputeMixParams(const ALsource& source, const ALCcontext& context, const ListenerSpace& space,
                                 const ALCdevice_struct& device, float gain, bool panning);

// The distance attenuation of a model at a distance.
float DistanceAttenuation(uint32_t model, float distance, float reference, float maximum, float rolloff);

} // namespace ZZOpenAL
