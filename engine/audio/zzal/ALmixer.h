// The mixer: turns the playing sources of the context into one block of output in the device's format, on the
// device's thread. MixBlock fills the block: every playing source is resampled by linear interpolation with a
// 14-bit fraction, weighted per output channel by its 3-D step (ramped over the block) and summed into its
// bus; the buses run their chains into the main bus, which is converted to 16-bit integers or copied as
// floats. AdvanceSources then moves every playing source on by the same frames, follows loops and queues and
// resets the sources that ended.
//
// The arithmetic is 32-bit float without fused multiply-add, so a block is the same on every run; the inner
// loops work on four floats at a time, each lane as the scalar code would. A block is mixed with subnormal
// floats flushed to zero (the thread's own mode comes back after it), so that effect tails end in silence.
// What leaves the mix is always finite. Buffers are reused from block to block: nothing is allocated once the
// first blocks have set their sizes.
#pragma once

#include "zzal/ALCdevice.h"

#include <cstdint>

namespace ZZOpenAL {

// Lock order: the bus manager, then the context lock (held until the sources are mixed).
void MixBlock(ALCdevice_struct* device, void* output, int32_t frames, bool rampGains);
// Moves every playing source on by frames output frames (a source's first block by the frames it was mixed);
// then hands the reset sources to the source message queue.
void AdvanceSources(ALCdevice_struct* device, int64_t frames);

// The step through a buffer in 1/16384 frame per output frame.
int32_t SourceStep(const ALsource& source, const ALbuffer& buffer, const ALCdevice_struct& device);
// The weight of source channel j in an output channel that carries the speaker.
float RoutingWeight(int32_t sourceChannels, int32_t sourceChannel, int32_t outputChannels, int32_t speaker);
// Floats to the device's samples: 2 bytes x 32768, clamped and truncated; 4 bytes copied; others untouched.
void ConvertBlock(const float* samples, size_t count, void* output, int32_t bytesPerSample);

// The clock of the mixer: the time the last block of a mask-1 device was finished (0 before the first), and
// that time plus the block's duration; the carry of the catch-up wait.
void SetLastMixTimeIfUnset(int64_t nanoseconds);
int64_t ClockBase();
double ClockCarry();
void SetClockCarry(double frames);
void ResetMixerClock();

} // namespace ZZOpenAL
