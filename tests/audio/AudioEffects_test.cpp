/*
 * Tests effects, capture and engine operations, from single functions up to the running library.
 * The effects are made by type from an array of parameters and process a block of floats in place,
 * so expected samples can be worked out by hand. The capture tests feed packets to the converter
 * and bytes to the ring. The engine tests use the shared fixture: sounds are added before Start,
 * blocks come from Render, and return codes, log lines, end messages and rendered samples are
 * checked.
 */
#include "AudioTestSupport.h"

#include "zzal/ALCcapture.h"
#include "zzal/AudioCore.h"
#include "zzal/AudioEffects.h"

#include <cmath>

namespace {

const AudioDeviceInfo k48k{48000, 2};

// Runs the effect over a mono block of the samples and gives what it made of them.
std::vector<float> Processed(AudioEffect& effect, std::vector<float> samples)
{
    // Process overwrites its input; the vector was taken by value, so the caller's samples stay as
    // they were.
    effect.Process(samples.data(), 1, int32_t(samples.size()));
    return samples;
}

TEST(AudioEffects, ADelayOfTimeZeroIsOneFrame)
{
    const double values[] = {0, 0.0, 0.0, 1.0}; // time 0, no feedback, all wet
    AudioEffectRef delay = MakeEffect(kEffectDelay, values, 4, {48000, 1});
    std::vector<float> out = Processed(*delay, {0.5f, 0.25f, -0.75f, 0.0f});
    // Even with time 0 the delay reads before it can hear the current frame, so each sample comes
    // out one frame late and the first is silence.
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 0.25f, -0.75f}));
}

TEST(AudioEffects, ABitcrusherOfResolutionTwoQuantisesInStepsOfOneAndOneHalf)
{
    const double values[] = {0, 1.0, 1, 2, 1.0}; // gain 1, every frame held, 2 bits, all wet
    AudioEffectRef crusher = MakeEffect(kEffectBitcrusher, values, 5, {48000, 1});
    std::vector<float> out = Processed(*crusher, {0.4f, 0.6f, -0.2f, -0.3f, -0.8f});
    // Values go to the nearest step, and the steps are 1 above zero and 0.5 below. So 0.4 falls to
    // 0 and 0.6 rises to 1, while -0.3 goes to -0.5 and -0.8 to -1.
    EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 0.0f, -0.5f, -1.0f}));
}

TEST(AudioEffects, AFilterFrequencyIsClampedToTheDevicesRate)
{
    const double values[] = {0, 30000.0};
    // The cast is needed to read and set single parameters by index.
    auto at48 = std::dynamic_pointer_cast<ParamEffect>(MakeEffect(kEffectHPF2, values, 2, k48k));
    auto at44 = std::dynamic_pointer_cast<ParamEffect>(MakeEffect(kEffectHPF2, values, 2, {44100, 2}));
    // The bound is 0.45 of the rate: 0.45 * 48000 = 21600 and 0.45 * 44100 = 19845.
    EXPECT_DOUBLE_EQ(at48->Parameter(1), 21600.0);
    EXPECT_DOUBLE_EQ(at44->Parameter(1), 19845.0);
    // Setting a parameter at another index must not touch the frequency.
    at48->SetParameter(5, 3.0);
    EXPECT_DOUBLE_EQ(at48->Parameter(1), 21600.0);
}

TEST(AudioEffects, ASquareTremoloGatesFiveTimesASecondAndTheOffsetSwapsTheSides)
{
    const double values[] = {0, 5.0, 1.0, 0.5, 3}; // rate 5, intensity 1, offset 0.5, square
    AudioEffectRef tremolo = MakeEffect(kEffectTremolo, values, 5, k48k);
    std::vector<float> block(2 * 48000, 1.0f);
    tremolo->Process(block.data(), 2, 48000);
    int openings = 0;
    // Counts steps from closed to open on the left side, so a gate already open at frame 0 would
    // not count as an opening.
    for (int f = 1; f < 48000; ++f) {
        bool before = block[2 * (f - 1)] > 0.5f;
        bool now = block[2 * f] > 0.5f;
        openings += !before && now;
        // A period is 48000 / 5 = 9600 frames, so the gate flips every 4800. Frame 2400 of each
        // half is its middle, far from the edges, where an offset of half a period puts the right
        // side opposite the left.
        if (f % 4800 == 2400) {
            EXPECT_NE(block[2 * f] > 0.5f, block[2 * f + 1] > 0.5f) << f;
        }
    }
    EXPECT_EQ(openings, 5);
}

TEST(AudioEffects, ACompressorSettlesAtItsOvershootInDecibels)
{
    const double values[] = {0, 1.0, 0.125, 4.0};
    AudioEffectRef compressor = MakeEffect(kEffectCompressor, values, 4, {48000, 1});
    std::vector<float> block(48000, 0.5f);
    compressor->Process(block.data(), 1, 48000);
    // The level 0.5 is 4 times the threshold 0.125, about 12.04 dB over. A ratio of 4 leaves a
    // quarter of that, a cut of about 9.03 dB, so 0.5 becomes about 0.177.
    double expected = 0.5 * std::pow(10.0, (20.0 * std::log10(4.0) / 4.0 - 20.0 * std::log10(4.0)) / 20.0);
    // Only the last sample of the second is compared, when the gain has settled.
    EXPECT_NEAR(block.back(), expected, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(4.0), 12.04, 0.01);
}

TEST(AudioEffects, OnlyTheTwelveTypesAreMade)
{
    for (int32_t type = 0; type < kEffectTypeCount; ++type)
        EXPECT_TRUE(MakeEffect(type, nullptr, 0, k48k)) << type;
    EXPECT_FALSE(MakeEffect(12, nullptr, 0, k48k));
    EXPECT_FALSE(MakeEffect(-1, nullptr, 0, k48k));
}

// --- capture

TEST(AudioCapture, A48kHzFloatPacketOf480FramesGives159Samples)
{
    std::vector<float> packet(480, 0.25f);
    int16_t out[ZZOpenAL::kCaptureStagingSamples];
    // At 16000 Hz the packet would be 480 / 3 = 160 samples; the converter gives one fewer, as it
    // does for the four frames in the next test.
    EXPECT_EQ(ZZOpenAL::Capture_ConvertPacket(packet.data(), 480, 1, 32, 48000, out), 159);
    EXPECT_EQ(out[0], int16_t(0.25 * 32767));
}

TEST(AudioCapture, StereoIsAveragedAndLoudSamplesClamped)
{
    const float packet[] = {1.0f, 0.0f, 2.0f, 2.0f, -3.0f, -3.0f, 0.0f, 0.0f};
    int16_t out[ZZOpenAL::kCaptureStagingSamples];
    int32_t count = ZZOpenAL::Capture_ConvertPacket(packet, 4, 2, 32, 16000, out);
    ASSERT_EQ(count, 3);
    // The average of 1 and 0 is 0.5, and 0.5 * 32767 = 16383.5 is cut to 16383. The next frames
    // average 2 and -3 and end at the limits of 16 bits.
    EXPECT_EQ(out[0], 16383);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32768);
    // Samples of 24 bits are refused with -1, which cannot be mistaken for a count.
    EXPECT_EQ(ZZOpenAL::Capture_ConvertPacket(packet, 4, 2, 24, 16000, out), -1);
}

TEST(AudioCapture, TheRingKeepsOneByteFreeAndReadsWhatItHolds)
{
    ZZOpenAL::CaptureRing ring(64000);
    std::vector<uint8_t> bytes(70000, 7);
    // With one byte kept free, a full ring can be told from an empty one. Of the 70000 bytes
    // offered 63999 are taken, and the returned count tells the caller so.
    EXPECT_EQ(ring.Write(bytes.data(), 70000), 63999);
    ZZOpenAL::CaptureRing small(64);
    small.Write(bytes.data(), 14);
    uint8_t out[20];
    // Asking for more than is held gives what there is and leaves the ring empty.
    EXPECT_EQ(small.Read(out, 20), 14);
    EXPECT_EQ(small.Available(), 0);
}

// --- operations of the engine

using EngineOperationsTest = audiotest::AudioLibraryTest;

TEST_F(EngineOperationsTest, RefusalsAnswerTheirCodesAndTexts)
{
    Start();
    EXPECT_EQ(ZZAL_EngineSetFalloffModel(9), ZZAL_OUT_OF_RANGE);
    EXPECT_EQ(ZZAL_BusClearEffect(0, 8), ZZAL_OUT_OF_RANGE);
    EXPECT_EQ(ZZAL_BusClearEffect(0, -1), ZZAL_NOT_ALLOWED);
    // The text belongs to the latest refusal, so it is read before the next call.
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Attempted to clear an empty bus slot\n");
    EXPECT_EQ(ZZAL_GroupUnload(0), ZZAL_NOT_ALLOWED);
    uint8_t destination[4];
    EXPECT_EQ(ZZAL_InputRead(0, destination, 3), ZZAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Requested audio input data size must be a multiple of 2\n");
    // -2 is even, so it passes the multiple-of-2 rule and meets only the one about negative sizes.
    EXPECT_EQ(ZZAL_InputRead(0, destination, -2), ZZAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Requested audio input data size cannot be less than 0\n");
    EXPECT_EQ(ZZAL_BusDestroy(0), ZZAL_NOT_ALLOWED);
}

TEST_F(EngineOperationsTest, ANewVoiceCountReportsEveryPlayingSoundStopped)
{
    int32_t sound = AddSound("tone", 101, audiotest::WavBytes(audiotest::Sine(440, 48000, 48000), 1, 48000), 1.0f);
    Start();
    int32_t first = Play(sound);
    int32_t second = Play(sound);
    // 1600 frames are a thirtieth of a second, so both one-second sounds are still playing when
    // the count changes.
    Render(1600);
    ZZAL_Tick();
    audiotest::Log::Clear();
    // Asking for 128 changes nothing and logs nothing; the two end messages checked below come
    // with the change to 16.
    EXPECT_EQ(ZZAL_EngineSetNumVoices(128), ZZAL_OK);
    EXPECT_EQ(audiotest::Log::Count(ZZAL_LOG_INFORMATION, "Setting audio channel count"), 0);
    EXPECT_EQ(ZZAL_EngineSetNumVoices(16), ZZAL_OK);
    std::vector<SourceMessage> ended = Ended();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(int32_t(ended[0].handle), first);
    EXPECT_EQ(int32_t(ended[1].handle), second);
    EXPECT_EQ(ended[0].stopped, 1);
    EXPECT_EQ(ended[1].stopped, 1);
    // The new set of voices can be played at once, and its handles stay in the range of voice
    // handles.
    EXPECT_GE(Play(sound), 400001);
}

TEST_F(EngineOperationsTest, AVoiceCountBeyondTheBoundIsClippedWithAWarning_Mended)
{
    int32_t sound = AddSound("tone", 101, audiotest::WavBytes(audiotest::Sine(440, 48000, 4800), 1, 48000), 0.1f);
    Start();
    constexpr int32_t kBound = 1024;
    EXPECT_EQ(ZZAL_EngineSetNumVoices(2000000000), ZZAL_OK);
    EXPECT_EQ(AudioCore_VoiceCount(), uint64_t(kBound));
    EXPECT_EQ(audiotest::Log::Count(ZZAL_LOG_WARNING, "Warning: Audio channel count 2000000000 was clipped to 1024\n"),
              1);
    // Every voice up to the bound must really be usable; the one after that gets the handle -1,
    // while the call itself still answers ZZAL_OK.
    for (int32_t i = 0; i < kBound; ++i)
        ASSERT_NE(Play(sound, true), -1) << i;
    EXPECT_EQ(Play(sound, true), -1);
    audiotest::Log::Clear();
    // This is clipped to the 1024 already in force, so nothing is set anew and the playing voices
    // are not ended.
    EXPECT_EQ(ZZAL_EngineSetNumVoices(INT32_MAX), ZZAL_OK);
    EXPECT_EQ(audiotest::Log::Count(ZZAL_LOG_INFORMATION, "Setting audio channel count"), 0);
    EXPECT_EQ(Ended().size(), 0u);
}

TEST_F(EngineOperationsTest, AnEffectWhoseOutputOverflowsForgetsItsTailAndTheMixGoesOn_Mended)
{
    int32_t sound = AddSound("tone", 101, audiotest::WavBytes(audiotest::Sine(300, 48000, 48000), 1, 48000), 1.0f);
    Start();
    // A huge gain before a delay that feeds back all it hears: its echoes pile up past the float range.
    const double gain[] = {0, 1e38};
    // 0.01 seconds are 480 frames, exactly three periods of the 300 Hz tone, so each echo adds to
    // the last in phase. Steps of up to 0.5e38 pass the float limit of about 3.4e38 well within
    // the 32000 frames rendered below.
    const double delay[] = {0, 0.01, 1.0, 0.5};
    int32_t ids[2] = {};
    ASSERT_EQ(ZZAL_EffectCreate(kEffectGain, gain, 2, &ids[0]), ZZAL_OK);
    ASSERT_EQ(ZZAL_EffectCreate(kEffectDelay, delay, 4, &ids[1]), ZZAL_OK);
    // The slots run in order, so the gain has to sit before the delay for the delay to hear the
    // huge signal.
    ASSERT_EQ(ZZAL_BusSetEffect(0, 0, ids[0]), ZZAL_OK);
    ASSERT_EQ(ZZAL_BusSetEffect(0, 1, ids[1]), ZZAL_OK);
    int32_t voice = Play(sound, true);
    for (int i = 0; i < 20; ++i)
        Render(1600);
    ASSERT_EQ(ZZAL_AudioStop(voice), ZZAL_OK);
    // With the gain back at 1 and no feedback, only a tail still held in the delay could spoil
    // what follows.
    ASSERT_EQ(ZZAL_EffectSetParameter(ids[0], 1, 1.0), ZZAL_OK);
    ASSERT_EQ(ZZAL_EffectSetParameter(ids[1], 2, 0.0), ZZAL_OK);
    Render(1600);
    ZZAL_Tick();
    Play(sound, true);
    for (int i = 0; i < 10; ++i)
        Render(1600);
    std::vector<float> out = Rendered();
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        // Rendered returns everything since the start, so the blocks that overflowed must be
        // finite too.
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
        // The peak is taken over the last five stereo blocks only, when the second play is well
        // under way. Its bounds say that the tone is heard again and is not blown up.
        if (i >= out.size() - 2 * 1600 * 5)
            peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 2.0f);
}

} // namespace
