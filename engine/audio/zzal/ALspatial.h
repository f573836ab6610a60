// The per-source 3-D step the mixer runs for every source it mixes, every block: from the source's position,
// velocity, direction, cone and distance settings, the context's listener and doppler settings and the
// device's layout and panning table, one gain per output channel and a pitch factor. It runs on the device
// thread with the context lock held and changes nothing.
#pragma once

#include "zzal/ALCdevice.h"
#include "zzal/ALsource.h"

namespace ZZOpenAL {

// gain is the source's target gain; panning off gives every channel the same gain.
SourceMixParams ComputeMixParams(const ALsource& source, const ALCcontext& context, const ALCdevice_struct& device,
                                 float gain, bool panning);

// The distance attenuation of a model at a distance.
float DistanceAttenuation(uint32_t model, float distance, float reference, float maximum, float rolloff);

} // namespace ZZOpenAL
