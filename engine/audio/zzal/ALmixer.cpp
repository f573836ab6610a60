#include "zzal/ALmixer.h"

#include "zzal/ALspatial.h"
#include "zzal/AudioCore.h"
#include "zzal/AudioVector.h"
#include "zzal/BufferQueue.h"
#include "zzal/SourceMessageQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace ZZOpenAL {
namespace {

int64_t LastMixTime();

struct MixerState {
    std::atomic<int64_t> lastMixTime{0};
    std::atomic<int64_t> clockBase{0};
    std::atomic<double> clockCarry{0.0};
    // Blocks mixed so far, on the device thread: a stopping source that a block did not mix is reset by its
    // advance, since nothing else would ever ramp it to silence.
    std::atomic<uint64_t> blocks{0};
};

MixerState g_mixer;

constexpr uint32_t kFractionBits = 14;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;

template <int Bytes>
float Decode(const uint8_t* at);

template <>
float Decode<1>(const uint8_t* at)
{
    return float(int32_t(at[0]) - 128) * (1.0f / 128.0f);
}

template <>
float Decode<2>(const uint8_t* at)
{
    int16_t sample;
    std::memcpy(&sample, at, sizeof sample);
    return float(sample) * (1.0f / 32768.0f);
}

template <>
float Decode<4>(const uint8_t* at)
{
    float sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

// A frame of a buffer the kernel reads; frame < buffer->length always.
struct Cursor {
    const ALbuffer* buffer;
    uint64_t frame;
};

struct Walk {
    bool looping;
    bool streaming;
};

bool Loops(const Walk& walk, const ALbuffer* buffer)
{
    return walk.looping && buffer->loopEnd > buffer->loopStart;
}

// The buffer after this one on the play queue, when the source walks its queue and the buffer's frames have
// the same layout; a buffer of another format is never read with this one's kernel.
const ALbuffer* Following(const Walk& walk, const ALbuffer* buffer)
{
    const ALbuffer* next = walk.streaming ? buffer->queueNext : nullptr;
    return next && next->format == buffer->format ? next : nullptr;
}

// Moves a frame index on to where it lies: through the loop when it crossed the loop end, else through the
// following buffers. False when it ran past the end of the data.
bool Settle(Cursor& cursor, uint64_t previous, uint64_t offset, const Walk& walk)
{
    const ALbuffer* buffer = cursor.buffer;
    if (Loops(walk, buffer) && offset >= buffer->loopEnd && previous < buffer->loopEnd) {
        offset = (offset - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart) + buffer->loopStart;
    } else {
        while (offset >= buffer->length) {
            const ALbuffer* next = Following(walk, buffer);
            if (!next)
                return false;
            offset -= buffer->length;
            buffer = next;
        }
    }
    cursor = {buffer, offset};
    return true;
}

// The interpolation partner of a frame: the loop start at the loop end, the first frame of the following
// buffer at the end of this one, or the frame itself at the end of the data.
Cursor Partner(const Cursor& cursor, const Walk& walk)
{
    const ALbuffer* buffer = cursor.buffer;
    uint64_t next = cursor.frame + 1;
    if (Loops(walk, buffer) && next >= buffer->loopEnd && cursor.frame < buffer->loopEnd)
        return {buffer, buffer->loopStart};
    if (next >= buffer->length) {
        const ALbuffer* following = Following(walk, buffer);
        if (following && next - buffer->length < following->length)
            return {following, next - buffer->length};
        return cursor;
    }
    return {buffer, next};
}

// The frame before which a step needs neither the loop nor the following buffer.
uint64_t SafeEnd(const ALbuffer* buffer, const Walk& walk)
{
    return Loops(walk, buffer) ? buffer->loopEnd : buffer->length;
}

// How many frames of a run stay inside room frames: the frames j of the run lie (fraction + j x step) >> 14
// frames on, and the run ends before the first that lies room or more frames on (the partner of a frame must
// lie inside too). At least one frame, at most limit.
int32_t RunLength(uint64_t room, uint32_t fraction, int32_t step, int32_t limit)
{
    if (step <= 0)
        return limit;
    uint64_t span = (room << kFractionBits) - fraction;
    uint64_t count = (span + uint64_t(step) - 1) / uint64_t(step);
    return count < uint64_t(limit) ? int32_t(count) : limit;
}

// A sample as stored: the integer of an 8- or 16-bit sample (8-bit ones centred on 0), the float of a float one.
template <int Bytes>
auto Raw(const uint8_t* at)
{
    if constexpr (Bytes == 4) {
        return Decode<4>(at);
    } else if constexpr (Bytes == 2) {
        int16_t sample;
        std::memcpy(&sample, at, sizeof sample);
        return int32_t(sample);
    } else {
        return int32_t(at[0]) - 128;
    }
}

// Four samples decoded as Decode decodes each: the integers turned into floats and scaled by the same power of
// two, together.
template <int Bytes>
Float4 Decode4(const uint8_t* s0, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3)
{
    if constexpr (Bytes == 4) {
        return Float4{Raw<4>(s0), Raw<4>(s1), Raw<4>(s2), Raw<4>(s3)};
    } else {
        constexpr float kScale = Bytes == 2 ? 1.0f / 32768.0f : 1.0f / 128.0f;
        Int4 raw = {Raw<Bytes>(s0), Raw<Bytes>(s1), Raw<Bytes>(s2), Raw<Bytes>(s3)};
        return __builtin_convertvector(raw, Float4) * kScale;
    }
}

// Four mono 16-bit frames, each with the frame after it, interpolated at t. A frame and its partner are
// neighbours, so one 32-bit read gives both (the first in the low half). The 1/32768 of decoding is applied
// once, to the result: a power of two moves every rounding of the interpolation alike, and nothing here comes
// near the subnormal range, so the result is the same float as that of the scalar code.
Float4 Interpolate16(const uint8_t* f0, const uint8_t* f1, const uint8_t* f2, const uint8_t* f3, Float4 t)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a frame's pair is read as one little-endian word");
    int32_t words[4];
    std::memcpy(&words[0], f0, 4);
    std::memcpy(&words[1], f1, 4);
    std::memcpy(&words[2], f2, 4);
    std::memcpy(&words[3], f3, 4);
    Int4 pairs = {words[0], words[1], words[2], words[3]};
    Float4 a = __builtin_convertvector((pairs << 16) >> 16, Float4);
    Float4 b = __builtin_convertvector(pairs >> 16, Float4);
    return (a * (1.0f - t) + b * t) * (1.0f / 32768.0f);
}

// A run of frames straight from the data: frame j interpolates the frame (fraction + j x step) >> 14 frames
// on from the first with the frame after it; four samples at a time, each lane as the scalar frame would be.
template <int Channels, int Bytes>
void Interpolate(float* __restrict out, int32_t run, const uint8_t* first, uint32_t fraction, int32_t step)
{
    constexpr size_t kFrameBytes = size_t(Channels) * Bytes;
    const uint64_t stride = uint64_t(step);
    uint64_t accumulated = fraction;
    int32_t j = 0;
    if constexpr (Channels == 1) {
        // The four frames' places as 32-bit lanes, when the whole run's fit: a step of more than about 500 frames
        // of data per frame may not, and its frames are taken one by one.
        if (accumulated + uint64_t(run) * stride <= UINT32_MAX) {
            UInt4 places = {uint32_t(accumulated), uint32_t(accumulated + stride), uint32_t(accumulated + 2 * stride),
                            uint32_t(accumulated + 3 * stride)};
            const UInt4 advance = UInt4{} + uint32_t(4 * stride);
            for (; j + 4 <= run; j += 4, places += advance) {
                UInt4 whole = places >> kFractionBits;
                Float4 t = __builtin_convertvector(Int4(places & kFractionMask), Float4) * (1.0f / 16384.0f);
                const uint8_t* a0 = first + whole[0] * kFrameBytes;
                const uint8_t* a1 = first + whole[1] * kFrameBytes;
                const uint8_t* a2 = first + whole[2] * kFrameBytes;
                const uint8_t* a3 = first + whole[3] * kFrameBytes;
                if constexpr (Bytes == 2) {
                    Store4(out + j, Interpolate16(a0, a1, a2, a3, t));
                } else {
                    Float4 a = Decode4<Bytes>(a0, a1, a2, a3);
                    Float4 b = Decode4<Bytes>(a0 + kFrameBytes, a1 + kFrameBytes, a2 + kFrameBytes, a3 + kFrameBytes);
                    Store4(out + j, a * (1.0f - t) + b * t);
                }
            }
            accumulated += uint64_t(j) * stride;
        }
    } else {
        for (; j + 2 <= run; j += 2, accumulated += 2 * stride) {
            uint64_t p0 = accumulated, p1 = p0 + stride;
            const uint8_t* a0 = first + (p0 >> kFractionBits) * kFrameBytes;
            const uint8_t* a1 = first + (p1 >> kFractionBits) * kFrameBytes;
            int32_t f0 = int32_t(p0 & kFractionMask), f1 = int32_t(p1 & kFractionMask);
            Float4 t = __builtin_convertvector(Int4{f0, f0, f1, f1}, Float4) * (1.0f / 16384.0f);
            Float4 a = Decode4<Bytes>(a0, a0 + Bytes, a1, a1 + Bytes);
            const uint8_t* b0 = a0 + kFrameBytes;
            const uint8_t* b1 = a1 + kFrameBytes;
            Float4 b = Decode4<Bytes>(b0, b0 + Bytes, b1, b1 + Bytes);
            Store4(out + size_t(j) * 2, a * (1.0f - t) + b * t);
        }
    }
    for (; j < run; ++j, accumulated += stride) {
        const uint8_t* a = first + (accumulated >> kFractionBits) * kFrameBytes;
        const uint8_t* b = a + kFrameBytes;
        float t = float(uint32_t(accumulated) & kFractionMask) * (1.0f / 16384.0f);
        float u = 1.0f - t;
        for (int32_t c = 0; c < Channels; ++c)
            out[j * Channels + c] = Decode<Bytes>(a + c * Bytes) * u + Decode<Bytes>(b + c * Bytes) * t;
    }
}

// Resamples a source into out (interleaved by source channel); the frames produced. The frame whose step runs
// past the end of the data is written but not counted.
template <int Channels, int Bytes>
int32_t Kernel(float* out, int32_t frames, const ALsource& source, int32_t step)
{
    constexpr size_t kFrameBytes = size_t(Channels) * Bytes;
    Walk walk{source.looping != 0, source.sourceType == AL_STREAMING};
    Cursor cursor{source.currentBuffer, 0};
    if (!Settle(cursor, UINT64_MAX, source.playPosition, walk))
        return 0;
    Cursor partner = Partner(cursor, walk);
    uint64_t safeEnd = SafeEnd(cursor.buffer, walk);
    uint32_t fraction = source.playFraction;
    int32_t i = 0;
    while (i < frames) {
        uint64_t previous; // the frame last written
        uint64_t next;
        if (cursor.frame + 1 < safeEnd) {
            // Away from the loop end and the buffer's end the partner of every frame is simply the next frame.
            int32_t run = RunLength(safeEnd - 1 - cursor.frame, fraction, step, frames - i);
            Interpolate<Channels, Bytes>(out + size_t(i) * Channels, run, cursor.buffer->data + cursor.frame * kFrameBytes,
                                         fraction, step);
            uint64_t accumulated = uint64_t(fraction) + uint64_t(run) * uint64_t(step);
            previous = cursor.frame + ((accumulated - uint64_t(step)) >> kFractionBits);
            next = cursor.frame + (accumulated >> kFractionBits);
            fraction = uint32_t(accumulated) & kFractionMask;
            i += run;
        } else {
            float t = float(fraction) * (1.0f / 16384.0f);
            float u = 1.0f - t;
            const uint8_t* a = cursor.buffer->data + cursor.frame * kFrameBytes;
            const uint8_t* b = partner.buffer->data + partner.frame * kFrameBytes;
            for (int32_t c = 0; c < Channels; ++c)
                out[i * Channels + c] = Decode<Bytes>(a + c * Bytes) * u + Decode<Bytes>(b + c * Bytes) * t;
            uint32_t accumulated = fraction + uint32_t(step);
            fraction = accumulated & kFractionMask;
            previous = cursor.frame;
            next = cursor.frame + (accumulated >> kFractionBits);
            ++i;
        }
        if (next + 1 < safeEnd) {
            cursor.frame = next;
            partner = {cursor.buffer, next + 1};
            continue;
        }
        if (!Settle(cursor, previous, next, walk))
            return i - 1;
        partner = Partner(cursor, walk);
        safeEnd = SafeEnd(cursor.buffer, walk);
    }
    return frames;
}

using KernelFunction = int32_t (*)(float*, int32_t, const ALsource&, int32_t);

// By [source channels][bytes per sample]; empty cells have no kernel.
constexpr KernelFunction kKernels[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, Kernel<1, 1>, Kernel<1, 2>, nullptr, Kernel<1, 4>},
    {nullptr, Kernel<2, 1>, Kernel<2, 2>, nullptr, Kernel<2, 4>},
};

KernelFunction FindKernel(int32_t channels, int32_t bytes)
{
    if (channels < 0 || channels > 2 || bytes < 0 || bytes > 4)
        return nullptr;
    return kKernels[channels][bytes];
}

// The weights of one source channel in one output channel over a block: from g0 to g1 over the first frames of
// the ramp when the step per frame is above 2^-23, else g0 throughout. An inactive pair adds nothing.
struct PairWeights {
    float g0;
    float g1;
    float delta;
    bool ramps;
    bool active;
};

PairWeights Weights(float weight, float oldGain, float newGain, int32_t rampLength)
{
    PairWeights pair;
    pair.g0 = weight * oldGain;
    pair.g1 = weight * newGain;
    pair.active = pair.g0 != 0.0f || pair.g1 != 0.0f;
    pair.delta = rampLength >= 1 ? (pair.g1 - pair.g0) / float(rampLength) : 0.0f;
    pair.ramps = rampLength >= 1 && std::fabs(pair.delta) > 1.1920929e-07f;
    return pair;
}

// The weight of the frames after the ramp.
float SteadyWeight(const PairWeights& pair)
{
    return pair.ramps ? pair.g1 : pair.g0;
}

// Adds frames [from, to) of one channel of the scratch into one channel of the destination; frames before
// rampEnd take the ramp's weight.
void AddChannel(const PairWeights& pair, const float* in, int32_t inStride, float* out, int32_t outStride,
                int32_t from, int32_t to, int32_t rampEnd)
{
    int32_t f = from;
    if (pair.ramps) {
        for (; f < std::min(rampEnd, to); ++f)
            out[size_t(f) * outStride] += (pair.g0 + float(f) * pair.delta) * in[size_t(f) * inStride];
    }
    float weight = SteadyWeight(pair);
    for (; f < to; ++f)
        out[size_t(f) * outStride] += weight * in[size_t(f) * inStride];
}

// A mono or stereo source on a stereo output, each output channel fed by one source channel at most: past the
// ramp, two frames of both output channels at a time. False for other layouts.
bool MixIntoStereo(const PairWeights (&pairs)[2][2], int32_t sourceChannels, const float* scratch, float* out,
                   int32_t rampEnd, int32_t frames)
{
    bool mono = sourceChannels == 1;
    if (!mono && (sourceChannels != 2 || pairs[0][1].active || pairs[1][0].active))
        return false;
    const PairWeights& left = pairs[0][0];
    const PairWeights& right = mono ? pairs[0][1] : pairs[1][1];
    if (!left.active && !right.active)
        return true;
    int32_t ramped = (left.active && left.ramps) || (right.active && right.ramps) ? rampEnd : 0;
    for (int32_t k = 0; k < 2; ++k) {
        const PairWeights& pair = k == 0 ? left : right;
        if (pair.active)
            AddChannel(pair, scratch + (mono ? 0 : k), sourceChannels, out + k, 2, 0, ramped, rampEnd);
    }
    const Float4 weights = {SteadyWeight(left), SteadyWeight(right), SteadyWeight(left), SteadyWeight(right)};
    // An inactive channel keeps its samples as they are: its lanes are put back, not added to.
    const Int4 active = {-int32_t(left.active), -int32_t(right.active), -int32_t(left.active), -int32_t(right.active)};
    auto add = [&](float* at, Float4 in) {
        Float4 before = Load4(at);
        Float4 after = before + in * weights;
        Store4(at, left.active && right.active ? after : Select4(active, after, before));
    };
    int32_t f = ramped;
    if (mono) {
        for (; f + 4 <= frames; f += 4) {
            Float4 in = Load4(scratch + f);
            add(out + size_t(f) * 2, __builtin_shufflevector(in, in, 0, 0, 1, 1));
            add(out + size_t(f) * 2 + 4, __builtin_shufflevector(in, in, 2, 2, 3, 3));
        }
    } else {
        for (; f + 2 <= frames; f += 2)
            add(out + size_t(f) * 2, Load4(scratch + size_t(f) * 2));
    }
    for (int32_t k = 0; k < 2; ++k) {
        const PairWeights& pair = k == 0 ? left : right;
        if (pair.active)
            AddChannel(pair, scratch + (mono ? 0 : k), sourceChannels, out + k, 2, f, frames, rampEnd);
    }
    return true;
}

// Adds frames of the scratch into the destination through the routing weights, ramping each weight from the
// old gains to the new over the first rampLength frames.
void MixGains(const ALCdevice_struct& device, int32_t sourceChannels, const float* scratch, int32_t outputChannels,
              float* destination, const float* oldGains, const float* newGains, int32_t rampLength, int32_t first,
              int32_t frames)
{
    float* out = destination + size_t(first) * outputChannels;
    int32_t rampEnd = std::min(rampLength, frames);
    if (outputChannels == 2 && sourceChannels <= 2) {
        PairWeights pairs[2][2] = {};
        for (int32_t j = 0; j < sourceChannels; ++j) {
            for (int32_t k = 0; k < 2; ++k) {
                float weight = RoutingWeight(sourceChannels, j, outputChannels, device.speakers[k]);
                pairs[j][k] = Weights(weight, oldGains[k], newGains[k], rampLength);
            }
        }
        if (MixIntoStereo(pairs, sourceChannels, scratch, out, rampEnd, frames))
            return;
    }
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < outputChannels; ++k) {
            float weight = RoutingWeight(sourceChannels, j, outputChannels, device.speakers[k]);
            PairWeights pair = Weights(weight, oldGains[k], newGains[k], rampLength);
            if (pair.active)
                AddChannel(pair, scratch + j, sourceChannels, out + k, outputChannels, 0, frames, rampEnd);
        }
    }
}

// A 3-D step whose inputs overflowed (a place far out, a product of large gains) mixes nothing rather than NaN.
SourceMixParams MixParams(const ALsource& source, const ALCcontext& context, const ListenerSpace& space,
                          const ALCdevice_struct& device, bool panning)
{
    SourceMixParams params = ComputeMixParams(source, context, space, device, source.targetGain, panning);
    bool finite = std::isfinite(params.pitchFactor);
    for (float gain : params.gain)
        finite = finite && std::isfinite(gain);
    if (!finite)
        params = SourceMixParams{{}, 1.0f};
    return params;
}

// Effect tails and filter states decay into subnormal floats, which would linger in the output for seconds and
// cost many times a normal operation: a block is mixed with subnormal results and operands taken as zero, and
// the thread's own mode comes back after it.
class DenormalsFlushed {
public:
#if defined(__SSE__)
    DenormalsFlushed() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalsFlushed() { _mm_setcsr(m_saved); }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned m_saved;
#endif
};

struct BlockContext {
    ALCdevice_struct* device;
    ALCcontext* context;
    AudioBusManager* buses;
    int32_t frames;
    int32_t outputChannels;
    bool rampGains;
    int64_t lastMixTime;
    uint64_t block;
    ListenerSpace listener; // taken under the context lock
};

void MixSource(const BlockContext& block, ALsource* source)
{
    ALCdevice_struct& device = *block.device;
    const ALbuffer* buffer = source->currentBuffer;
    if ((source->listenerMask & device.mask) == 0 || !buffer)
        return;
    if (!source->bus)
        source->bus = block.buses->MainBus();
    AudioBuffer& destination = device.mask == 1 ? source->bus->buffer : block.buses->DirectBuffer();

    // A source started by a tick later than the last block begins that far into this one, in device frames.
    int32_t first = 0;
    int32_t count = block.frames;
    source->firstBlockFrames = 0;
    if (source->playPosition == 0 && block.lastMixTime > 0) {
        double delay = std::trunc(double(source->startTime - block.lastMixTime) / 1e9 * double(device.frequency));
        if (delay > 0.0 && delay < double(block.frames)) {
            first = int32_t(delay);
            count = block.frames - first;
            source->firstBlockFrames = count;
        }
    }

    bool firstMix = source->firstMix != 0;
    if (firstMix) {
        source->gain = source->targetGain;
        source->mixParams = MixParams(*source, *block.context, block.listener, device, block.rampGains);
        source->firstMix = 0;
    }
    SourceMixParams params = MixParams(*source, *block.context, block.listener, device, block.rampGains);

    int32_t channels = Format_Channels(buffer->format);
    int32_t bytes = Format_BytesPerSample(buffer->format);
    KernelFunction kernel = FindKernel(channels, bytes);
    if (!kernel) {
        ZZAL_Log(ZZAL_LOG_ERROR, "no mixing function for %d source channels %d source bytes\n", channels, bytes);
        return;
    }
    source->pitchFactor = params.pitchFactor;
    float* scratch = block.buses->ScratchBuffer().Data();
    int32_t produced = kernel(scratch, count, *source, SourceStep(*source, *buffer, device));
    const float* oldGains = block.rampGains ? source->mixParams.gain : params.gain;
    MixGains(device, channels, scratch, block.outputChannels, destination.Data(), oldGains, params.gain,
             firstMix ? 0 : count, first, std::min(count, produced));
    source->mixParams = params;
    source->gain = source->targetGain;
    source->mixedBlock = block.block;
}

void AdvanceSource(ALCcontext* context, const ALCdevice_struct& device, ALsource* source, int64_t frames)
{
    uint64_t n = source->firstBlockFrames > 0 ? uint64_t(source->firstBlockFrames) : uint64_t(frames);
    source->firstBlockFrames = 0;
    uint64_t accumulated = n * uint64_t(SourceStep(*source, *source->currentBuffer, device)) + source->playFraction;
    uint64_t advance = accumulated >> kFractionBits;
    uint64_t position = uint64_t(source->playPosition) + advance;
    source->playFraction = uint32_t(accumulated & kFractionMask);
    for (;;) {
        const ALbuffer* buffer = source->currentBuffer;
        bool crossed = position >= buffer->loopEnd && position - advance < buffer->loopEnd;
        if (source->looping && crossed && buffer->loopEnd > buffer->loopStart) {
            position = (position - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart) + buffer->loopStart;
            continue;
        }
        if (position < buffer->length)
            break;
        if (source->sourceType != AL_STREAMING) {
            ResetSource(context, source);
            return;
        }
        position -= buffer->length;
        source->currentBuffer = buffer->queueNext;
        if (!source->currentBuffer) {
            BufferQueue* queue = source->streamQueue;
            if (!queue || (queue->Flags() & (BufferQueue::kEndOfStream | BufferQueue::kDecoderReleased)) != 0) {
                ResetSource(context, source);
                return;
            }
            ++source->buffersProcessed;
            UnqueueProcessed(context, source);
            SuspendSource(context, source);
            break;
        }
        ++source->buffersProcessed;
        UnqueueProcessed(context, source);
    }
    source->playPosition = position > UINT32_MAX ? UINT32_MAX : uint32_t(position);
}

// The reset sources go to the source message queue after the context lock is let go (the two locks are never
// held together), a few at a time through the stack, so that nothing is allocated.
void HandOverStopped(ALCcontext* context)
{
    constexpr size_t kChunk = 128;
    ResetSourceRecord records[kChunk];
    for (;;) {
        size_t count;
        {
            ZZALLock lock(context->lock);
            auto& stopped = context->stoppedSources;
            count = std::min(kChunk, stopped.size());
            std::copy(stopped.begin(), stopped.begin() + ptrdiff_t(count), records);
            stopped.erase(stopped.begin(), stopped.begin() + ptrdiff_t(count));
        }
        if (count == 0)
            return;
        SourceMessages_ReleaseEnded(records, count);
        if (count < kChunk)
            return;
    }
}

} // namespace

int32_t SourceStep(const ALsource& source, const ALbuffer& buffer, const ALCdevice_struct& device)
{
    if (device.frequency == 0)
        return 0;
    double step = double(source.pitchFactor) * double(source.pitch) * double(buffer.frequency) /
                  double(device.frequency) * 16384.0;
    if (!(step > 0.0))
        return 0;
    return step >= double(INT32_MAX) ? INT32_MAX : int32_t(step);
}

float RoutingWeight(int32_t sourceChannels, int32_t sourceChannel, int32_t outputChannels, int32_t speaker)
{
    if (sourceChannels == 1)
        return 1.0f;
    if (sourceChannels != 2)
        return 0.0f;
    bool left = sourceChannel == 0;
    bool ownSide = left ? (speaker == kSpeakerFrontLeft || speaker == kSpeakerBackLeft)
                        : (speaker == kSpeakerFrontRight || speaker == kSpeakerBackRight);
    switch (outputChannels) {
    case 1: return 0.707f;
    case 2: return speaker == (left ? kSpeakerFrontLeft : kSpeakerFrontRight) ? 1.0f : 0.0f;
    case 4: return ownSide ? 1.0f : 0.0f;
    case 6: return ownSide ? 1.0f : speaker == kSpeakerFrontCentre ? 0.707f : 0.0f;
    case 7:
        return ownSide                                                           ? 1.0f
               : speaker == kSpeakerFrontCentre || speaker == kSpeakerBackCentre ? 0.707f
                                                                                 : 0.0f;
    case 8:
        return ownSide                                                ? 1.0f
               : speaker == kSpeakerFrontCentre                       ? 0.707f
               : speaker == (left ? kSpeakerSideLeft : kSpeakerSideRight) ? 0.5f
                                                                      : 0.0f;
    default: return 0.0f;
    }
}

void ConvertBlock(const float* samples, size_t count, void* output, int32_t bytesPerSample)
{
    if (bytesPerSample == 4) {
        std::memcpy(output, samples, count * sizeof(float));
        return;
    }
    if (bytesPerSample != 2)
        return;
    auto* out = static_cast<uint8_t*>(output);
    for (size_t i = 0; i < count; ++i) {
        float scaled = samples[i] * 32768.0f;
        int16_t value = scaled != scaled       ? 0
                        : scaled <= -32768.0f ? int16_t(-32768)
                        : scaled >= 32767.0f  ? int16_t(32767)
                                              : int16_t(scaled);
        std::memcpy(out + i * 2, &value, sizeof value);
    }
}

void MixBlock(ALCdevice_struct* device, void* output, int32_t frames, bool rampGains)
{
    ALCcontext* context = GetCurrentContext();
    AudioBusManager* buses = BusManager();
    if (!context || !buses || !buses->MainBus() || frames <= 0)
        return;
    DenormalsFlushed flushed;
    ZZALLock busLock(buses->lock);
    int32_t outputChannels = std::clamp(device->channelCount, 1, kMaxSpeakers);
    BlockContext block{device,        context,       buses,
                       frames,        outputChannels, rampGains,
                       LastMixTime(), g_mixer.blocks.fetch_add(1, std::memory_order_relaxed) + 1, {}};
    {
        ZZALLock lock(context->lock);
        block.listener = ListenerSpaceOf(*context);
        for (ALsource* source : context->sources) {
            if (source->state != AL_INITIAL && source->state != AL_STOPPED)
                BufferNewData(context, source);
        }
        int32_t largest = 0;
        for (const ALsource* source : context->playingSources) {
            if ((source->listenerMask & device->mask) != 0 && source->currentBuffer)
                largest = std::max(largest, Format_Channels(source->currentBuffer->format));
        }
        buses->PrepareBlock(std::max(largest, 1), outputChannels, frames, device->mask == 1);
        for (ALsource* source : context->playingSources)
            MixSource(block, source);
    }
    AudioBuffer* result = &buses->DirectBuffer();
    if (device->mask == 1) {
        result = &buses->ScratchBuffer();
        result->Reshape(outputChannels, frames);
        buses->MixBuses(*result);
        if (SignalDoubleBuffer* signal = AudioCore_DebugSignal())
            signal->Publish(*result);
    }
    ConvertBlock(result->Data(), size_t(outputChannels) * size_t(frames), output, Format_BytesPerSample(device->format));
    if (device->mask == 1) {
        int64_t now = ZZAL_ClockNanos();
        g_mixer.lastMixTime.store(now, std::memory_order_relaxed);
        g_mixer.clockBase.store(now + int64_t(frames) * 1000000000 / int64_t(device->frequency), std::memory_order_relaxed);
    }
}

void AdvanceSources(ALCdevice_struct* device, int64_t frames)
{
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return;
    {
        ZZALLock lock(context->lock);
        uint64_t block = g_mixer.blocks.load(std::memory_order_relaxed);
        for (ALsource* source : context->sources) {
            if (source->state == AL_PLAYING && source->currentBuffer)
                AdvanceSource(context, *device, source, frames);
            else if (source->state == AL_STOPPING && (source->gain == 0.0f || source->mixedBlock != block))
                ResetSource(context, source);
        }
    }
    HandOverStopped(context);
}

namespace {

int64_t LastMixTime()
{
    return g_mixer.lastMixTime.load(std::memory_order_relaxed);
}

} // namespace

void SetLastMixTimeIfUnset(int64_t nanoseconds)
{
    int64_t unset = 0;
    g_mixer.lastMixTime.compare_exchange_strong(unset, nanoseconds, std::memory_order_relaxed);
}

int64_t ClockBase()
{
    return g_mixer.clockBase.load(std::memory_order_relaxed);
}

double ClockCarry()
{
    return g_mixer.clockCarry.load(std::memory_order_relaxed);
}

void SetClockCarry(double frames)
{
    g_mixer.clockCarry.store(frames, std::memory_order_relaxed);
}

void ResetMixerClock()
{
    g_mixer.lastMixTime.store(0, std::memory_order_relaxed);
    g_mixer.clockBase.store(0, std::memory_order_relaxed);
    g_mixer.clockCarry.store(0.0, std::memory_order_relaxed);
}

} // namespace ZZOpenAL
