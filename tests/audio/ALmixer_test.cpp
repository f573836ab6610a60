/*
 * Compares mixed output with values worked out by hand, mostly sample for sample on the memory
 * device. A test starts the library, plays a sound or drives a source directly, renders blocks,
 * often of 1600 frames, and reads back what the device collected. The expected values repeat the
 * mixer's float operations in the same order, because the comparisons are exact and another order
 * could round differently. Source positions and states are checked as well, since they decide
 * where the next block goes on.
 */
#include "AudioTestSupport.h"
#include "zzal/ALmixer.h"
#include "zzal/ALsource.h"

#include <cmath>
#include <limits>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

constexpr float kPlainGain = 0.70710677f; // a plain voice on a stereo device: 1/sqrt(2) per channel

// Scales by 1/32768, so -32768 becomes exactly -1 while 32767 stays just below 1.
float S16(int16_t sample)
{
    return float(sample) * (1.0f / 32768.0f);
}

// The mixer's own interpolation of a mono 16-bit sound at a fixed step, frame by frame.
float Expected(const std::vector<int16_t>& sound, uint64_t frame, uint32_t step)
{
    // The position is fixed point with 14 fraction bits, so a step of 16384 is one source frame.
    // With step 7526, output frame 3 lies at 22578: source frame 1 and a fraction of 6194 / 16384,
    // about 0.378. The product is 64 bits wide and does not wrap.
    uint64_t total = frame * step;
    uint64_t position = total >> 14;
    float t = float(total & 0x3FFF) * (1.0f / 16384.0f);
    // The last frame has no successor and is interpolated with itself.
    size_t next = std::min<size_t>(position + 1, sound.size() - 1);
    return S16(sound[position]) * (1.0f - t) + S16(sound[next]) * t;
}

class MixerTest : public AudioLibraryTest {};

TEST_F(MixerTest, A22050HzMonoSoundStepsBy7526AndIsTheInterpolationTimesThePlainGain)
{
    auto sine = Sine(440.0, 22050, 22050);
    int32_t sound = AddSound("sine", 101, WavBytes(sine, 1, 22050), 1.0f);
    Start();
    int32_t handle = Play(sound);
    Render(1600);
    // A second block shows that the fraction is carried over the block border and not dropped
    // there.
    Render(1600);
    ALsource* source = SourceOf(handle);
    ASSERT_NE(source, nullptr);
    // 22050 / 48000 x 16384 is 7526.4, cut to 7526.
    EXPECT_EQ(SourceStep(*source, *source->currentBuffer, *GetCurrentContext()->device), 7526);
    std::vector<float> out = Rendered();
    ASSERT_EQ(out.size(), 3200u * 2);
    for (uint64_t i = 0; i < 3200; ++i) {
        float expected = Expected(sine, i, 7526) * kPlainGain;
        ASSERT_EQ(out[i * 2], expected) << "frame " << i;
        ASSERT_EQ(out[i * 2 + 1], expected) << "frame " << i;
    }
    // 3200 x 7526 is 24083200, which is frame 1469 with a fraction of 15104.
    EXPECT_EQ(source->playPosition, uint32_t((3200ull * 7526) >> 14));
    EXPECT_EQ(source->playFraction, uint32_t((3200ull * 7526) & 0x3FFF));
}

TEST(MixerConversion, FloatsBecomeClampedTruncatedSixteenBitSamples)
{
    // Samples are scaled by 32768, held within the 16-bit range and cut towards zero: -0.99999
    // gives -32767.67 and so -32767, while 1.0 would give 32768 and is held at 32767. NaN needs a
    // case of its own, because C++ does not define its conversion to an integer.
    const struct {
        float in;
        int16_t out;
    } rows[] = {
        {1.0f, 32767},   {-1.0f, -32768}, {0.5f, 16384},  {-0.5f, -16384},
        {2.0f, 32767},   {-2.0f, -32768}, {1e-6f, 0},     {-1e-6f, 0},
        {0.99999f, 32767}, {-0.99999f, -32767}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& row : rows) {
        // Starts at 1, so that an expected 0 has to be written.
        int16_t out = 1;
        ConvertBlock(&row.in, 1, &out, 2);
        EXPECT_EQ(out, row.out) << row.in;
    }
    float floats[2] = {0.25f, -3.0f};
    float copied[2] = {};
    // With 4 bytes per sample the floats are copied as they are, even outside -1 to 1. With 1
    // byte, below, there is no conversion and the output is left alone.
    ConvertBlock(floats, 2, copied, 4);
    EXPECT_EQ(copied[0], 0.25f);
    EXPECT_EQ(copied[1], -3.0f);
    uint8_t untouched[2] = {7, 7};
    ConvertBlock(floats, 2, untouched, 1);
    EXPECT_EQ(untouched[0], 7);
}

TEST_F(MixerTest, ASixteenBitDeviceClampsFullScale)
{
    std::vector<int16_t> square(4800);
    // Ten samples at the top of the range, then ten at the bottom, so output frames 0 and 10 show
    // one limit each.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 10) % 2 ? int16_t(-32768) : int16_t(32767);
    int32_t sound = AddSound("square", 101, WavBytes(square, 1, 48000), 0.1f);
    m_options = MemoryOptions(AL_FORMAT_STEREO16);
    Start();
    int32_t handle = Play(sound);
    // Twice the plain gain is about 1.41, which drives both halves of the wave past full scale. A
    // conversion that wrapped instead of clamping would turn the sign over.
    ASSERT_EQ(ZZAL_AudioSetGain(handle, 2.0f, 0), ZZAL_OK);
    Render(100);
    const void* samples = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(ZZAL_MemoryDeviceSamples(&samples, &bytes), ZZAL_OK);
    ASSERT_EQ(bytes, 100u * 2 * 2);
    const auto* out = static_cast<const int16_t*>(samples);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[10 * 2], -32768);
}

TEST(MixerRouting, StereoChannelsReachTheirSidesAndAMonoDeviceAtPoint707)
{
    // Source channel, output channels, speaker -> weight.
    const struct {
        int32_t sourceChannel;
        int32_t outputChannels;
        int32_t speaker;
        float weight;
    } rows[] = {
        {0, 2, kSpeakerFrontLeft, 1.0f},   {0, 2, kSpeakerFrontRight, 0.0f}, {1, 2, kSpeakerFrontRight, 1.0f},
        {0, 1, kSpeakerFrontCentre, 0.707f}, {1, 1, kSpeakerFrontCentre, 0.707f},
        {0, 6, kSpeakerFrontLeft, 1.0f},   {0, 6, kSpeakerBackLeft, 1.0f},   {0, 6, kSpeakerFrontCentre, 0.707f},
        {0, 6, kSpeakerLowFrequency, 0.0f}, {1, 6, kSpeakerBackLeft, 0.0f},
        {0, 8, kSpeakerSideLeft, 0.5f},    {1, 8, kSpeakerSideRight, 0.5f},  {0, 7, kSpeakerBackCentre, 0.707f},
        {0, 3, kSpeakerFrontLeft, 0.0f},   {0, 5, kSpeakerFrontLeft, 0.0f},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RoutingWeight(2, row.sourceChannel, row.outputChannels, row.speaker), row.weight)
            << row.sourceChannel << " into " << row.outputChannels << " channels, speaker " << row.speaker;
    }
    // Here the source is mono, which does feed the low-frequency speaker, unlike the stereo source
    // in the table. A source of 4 channels has no routing at all.
    EXPECT_EQ(RoutingWeight(1, 0, 6, kSpeakerLowFrequency), 1.0f);
    EXPECT_EQ(RoutingWeight(4, 0, 2, kSpeakerFrontLeft), 0.0f);
}

TEST_F(MixerTest, AStereoSoundOnAMonoDeviceSumsBothSidesAtPoint707)
{
    std::vector<int16_t> stereo(9600);
    for (size_t f = 0; f < 4800; ++f) {
        // Unequal sides of opposite sign, so that a lost or doubled channel changes the sum.
        stereo[f * 2] = 8192;
        stereo[f * 2 + 1] = -4096;
    }
    int32_t sound = AddSound("stereo", 101, WavBytes(stereo, 2, 48000), 0.1f);
    m_options = MemoryOptions(AL_FORMAT_MONO_FLOAT32);
    Start();
    Play(sound);
    Render(64);
    std::vector<float> out = Rendered();
    ASSERT_EQ(out.size(), 64u);
    // Added up one channel at a time, as the mixer does: 0.707 x 0.25 - 0.707 x 0.125 is about
    // 0.0884. The plain gain plays no part, since a stereo source is weighted by the routing.
    float expected = 0.0f + 0.707f * S16(8192);
    expected += 0.707f * S16(-4096);
    EXPECT_EQ(out[10], expected);
}

TEST_F(MixerTest, ALoopingSoundWrapsInsideTheBlockAndInterpolatesTheLastFrameWithTheLoopStart)
{
    auto ramp = std::vector<int16_t>(100);
    // The largest value is 99 x 300 = 29700, which still fits 16 bits.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i * 300);
    int32_t sound = AddSound("ramp", 101, WavBytes(ramp, 1, 24000), 100.0f / 24000.0f);
    Start();
    Play(sound, true);
    Render(1600);
    std::vector<float> out = Rendered();
    for (size_t i = 0; i < 1600; ++i) {
        // At 24000 Hz each source frame covers two output frames, the second of them halfway to
        // the next. The block therefore runs through the 100 frames eight times. Output frame 199
        // lies between source frame 99 and frame 0 and is the mean of 29700 and 0.
        size_t position = (i / 2) % 100;
        size_t partner = position == 99 ? 0 : position + 1;
        float t = i % 2 ? 0.5f : 0.0f;
        float expected = (S16(ramp[position]) * (1.0f - t) + S16(ramp[partner]) * t) * kPlainGain;
        ASSERT_EQ(out[i * 2], expected) << "frame " << i;
    }
}

TEST_F(MixerTest, ASoundStartedTenMillisecondsAfterTheLastBlockBegins480FramesIn)
{
    auto sine = Sine(300.0, 48000, 48000);
    int32_t sound = AddSound("sine", 101, WavBytes(sine, 1, 48000), 1.0f);
    Start();
    Render(1600);
    AdvanceClockMs(10.0);
    ZZAL_Tick();
    int32_t handle = Play(sound);
    // Drops the block rendered before the sound, so that index 0 below is the first frame after
    // it. 10 ms at 48000 Hz are the 480 frames of silence expected.
    ZZAL_MemoryDeviceClear();
    Render(1600);
    Render(1600);
    std::vector<float> out = Rendered();
    for (size_t i = 0; i < 480; ++i)
        ASSERT_EQ(out[i * 2], 0.0f) << "frame " << i;
    // Mixed for 1120 frames, and moved on by as many: the next block goes on from there.
    for (size_t i = 480; i < 3200; ++i)
        ASSERT_EQ(out[i * 2], S16(sine[i - 480]) * kPlainGain) << "frame " << i;
    // 1120 frames from the shortened first block and 1600 from the second. Counting the whole
    // first block would skip 480 frames of the sound.
    EXPECT_EQ(SourceOf(handle)->playPosition, 1120u + 1600u);
}

TEST_F(MixerTest, ALateStartCountsDeviceFramesWhateverTheSoundsRate_Mended)
{
    auto sine = Sine(300.0, 24000, 24000);
    int32_t sound = AddSound("sine", 101, WavBytes(sine, 1, 24000), 1.0f);
    Start();
    Render(1600);
    AdvanceClockMs(10.0);
    ZZAL_Tick();
    Play(sound);
    ZZAL_MemoryDeviceClear();
    Render(1600);
    std::vector<float> out = Rendered();
    // The delay is 480 frames of the device, not 240 of the sound: counted the second way, the
    // sine would already be heard here. Output frame 482 is the second source sample, as each one
    // covers two output frames.
    EXPECT_EQ(out[479 * 2], 0.0f);
    EXPECT_EQ(out[480 * 2], 0.0f); // the sine's first sample
    EXPECT_NE(out[482 * 2], 0.0f);
}

TEST_F(MixerTest, AFadingStopIsSilentAfterOneBlock)
{
    auto sine = Sine(300.0, 48000, 48000);
    int32_t sound = AddSound("sine", 101, WavBytes(sine, 1, 48000), 1.0f);
    Start();
    int32_t handle = Play(sound, true);
    Render(1600);
    ALsource* source = SourceOf(handle);
    ASSERT_EQ(ZZAL_AudioStop(handle), ZZAL_OK);
    // A stop does not end the source at once; the next block still has to mix it while its gain
    // falls to zero.
    EXPECT_EQ(source->state, AL_STOPPING);
    ZZAL_MemoryDeviceClear();
    Render(1600);
    Render(1600);
    std::vector<float> out = Rendered();
    // Ramped from the gain to silence over the block: the weight of frame f is G x (1 - f / 1600).
    float g0 = kPlainGain;
    float delta = (0.0f - g0) / 1600.0f;
    // Spot checks along the ramp. The sine goes on at frame 1600, where the block before the stop
    // ended.
    for (size_t f = 0; f < 1600; f += 97)
        ASSERT_EQ(out[f * 2], (g0 + float(f) * delta) * S16(sine[1600 + f])) << "frame " << f;
    for (size_t f = 1600; f < 3200; ++f)
        ASSERT_EQ(out[f * 2], 0.0f);
    EXPECT_EQ(source->state, AL_STOPPED);
}

TEST_F(MixerTest, AStoppingSoundNoBlockMixesStillEnds_Mended)
{
    int32_t sound = AddSound("sine", 101, WavBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f);
    Start();
    int32_t handle = Play(sound, true);
    // No block mixes this source, so there is no ramp to wait for, yet the stop must still
    // complete or the voice would stay taken.
    ASSERT_EQ(ZZAL_AudioSetListenerMask(handle, 2), ZZAL_OK); // a listener the device does not serve
    Render(1600);
    ALsource* source = SourceOf(handle);
    ASSERT_EQ(source->state, AL_PLAYING);
    ZZAL_AudioStop(handle);
    ASSERT_EQ(source->state, AL_STOPPING);
    Render(1600);
    EXPECT_EQ(source->state, AL_STOPPED);
    // The render brings the source to its stopped state, and the voice is given back in the tick
    // that follows.
    ZZAL_Tick();
    EXPECT_EQ(Voices()[0]->active, 0);
    for (float sample : Rendered())
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(MixerTest, AFormatWithoutAKernelIsNotMixedButMovesOn)
{
    Start();
    std::vector<double> samples(4800, 0.5);
    uint32_t buffer = 0;
    uint32_t id = 0;
    GenBuffers(1, &buffer);
    // Filled through the buffer calls directly, because the format is one that the WAV reader does
    // not take.
    BufferData(buffer, AL_FORMAT_MONO_DOUBLE, samples.data(), int32_t(samples.size() * sizeof(double)), 48000);
    GenSources(1, &id);
    Sourcei(id, AL_BUFFER, int32_t(buffer));
    SourcePlay(id);
    ASSERT_EQ(GetError(), 0);
    Render(1600);
    // The log names the combination that was looked up: 1 channel of 8 bytes. The block stays
    // silent, and the source still counts as playing because its 4800 frames outlast the block.
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "no mixing function for 1 source channels 8 source bytes\n"), 1);
    for (float sample : Rendered())
        ASSERT_EQ(sample, 0.0f);
    int32_t state = 0;
    GetSourcei(id, AL_SOURCE_STATE, &state);
    EXPECT_EQ(uint32_t(state), AL_PLAYING);
}

TEST_F(MixerTest, AStepPastTheNextQueuedBufferReadsNothingOutside_Mended)
{
    Start();
    const int16_t frames[4] = {1000, 2000, 3000, 4000};
    uint32_t buffers[4];
    GenBuffers(4, buffers);
    // One frame of 2 bytes in each buffer, so a step of three frames at pitch 3 passes over two
    // whole buffers at once.
    for (int i = 0; i < 4; ++i)
        BufferData(buffers[i], AL_FORMAT_MONO16, &frames[i], 2, 48000);
    uint32_t id = 0;
    GenSources(1, &id);
    Sourcei(id, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    SourceQueueBuffers(id, 4, buffers);
    Sourcef(id, AL_PITCH, 3.0f);
    SourcePlay(id);
    Render(64);
    std::vector<float> out = Rendered();
    // Frame 0 of the first buffer, then three frames on: the only frame of the fourth, which is the last one
    // the data has, so it is not counted.
    EXPECT_EQ(out[0], S16(1000) * kPlainGain);
    for (size_t f = 1; f < 64; ++f)
        ASSERT_EQ(out[f * 2], 0.0f) << "frame " << f;
    int32_t state = 0;
    GetSourcei(id, AL_SOURCE_STATE, &state);
    EXPECT_EQ(uint32_t(state), AL_STOPPED);
}

TEST_F(MixerTest, EffectTailsEndInExactSilenceWithoutSubnormalSamples_Mended)
{
    int32_t sound = AddSound("burst", 101, WavBytes(Sine(300.0, 48000, 4800), 1, 48000), 0.1f);
    Start();
    const double lowpass[] = {0, 500.0, 1.5};
    const double delay[] = {0, 0.05, 0.5, 0.35};
    const double reverb[] = {0, 0.0, 0.1, 0.35};
    const struct {
        int32_t type;
        const double* values;
        int32_t count;
    } chain[] = {{4, lowpass, 3}, {1, delay, 4}, {5, reverb, 4}};
    // The effects are put on bus 0 in the order of the array, so each one works on what the one
    // before it left.
    for (int32_t slot = 0; slot < 3; ++slot) {
        int32_t effect = -1;
        ASSERT_EQ(ZZAL_EffectCreate(chain[slot].type, chain[slot].values, chain[slot].count, &effect), ZZAL_OK);
        ASSERT_EQ(ZZAL_BusSetEffect(0, slot, effect), ZZAL_OK);
    }
    Play(sound);
    // 300 blocks are 480000 frames, or ten seconds, against a burst of a tenth of a second.
    for (int i = 0; i < 300; ++i)
        Render(1600);
    std::vector<float> out = Rendered();
    size_t subnormal = 0;
    // A feedback tail shrinks by a factor each time round and so passes through subnormal numbers
    // before it reaches zero, and many processors handle those slowly.
    for (float sample : out)
        subnormal += std::fpclassify(sample) == FP_SUBNORMAL;
    EXPECT_EQ(subnormal, 0u);
    EXPECT_GT(std::fabs(out[2 * 48000]), 0.0f); // the tail is heard after the burst
    // The last 3200 values are the final stereo block. It has to be exactly zero, not merely too
    // quiet to hear.
    for (size_t i = out.size() - 2 * 1600; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

} // namespace
