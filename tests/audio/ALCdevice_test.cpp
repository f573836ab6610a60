/*
 * Checks how an output device is set up, replaced and driven. The first tests need no running
 * library: they fill in a bare device structure or use the change flag directly. The fixture's
 * tests start the library on the memory device, the null device or SDL's disk driver, play a sine
 * and judge the result by the source's position or by the samples written. The change flag and
 * SDL's environment variables belong to the whole process, so leftovers are cleared, and a driver
 * has to be named before the library starts.
 */
#include "AudioTestSupport.h"
#include "zzal/ALCdevice.h"
#include "zzal/ALmixer.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

// The table is indexed by direction, then by speaker: 0 is straight ahead, 128 full right and 384
// full left. Straight ahead both gains are 1/sqrt(2), so their squares add up to 1, the same power
// as a single speaker at 1.0.
TEST(DevicePanning, AStereoTableSplitsStraightAheadAndGivesTheRightToTheRightSpeaker)
{
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO_FLOAT32;
    SetupPanning(&device);
    EXPECT_EQ(device.channelCount, 2);
    EXPECT_NEAR(device.panningTable[0][kSpeakerFrontLeft], 0.70710677f, 1e-6f);
    EXPECT_NEAR(device.panningTable[0][kSpeakerFrontRight], 0.70710677f, 1e-6f);
    EXPECT_NEAR(device.panningTable[128][kSpeakerFrontRight], 1.0f, 1e-6f);
    EXPECT_NEAR(device.panningTable[128][kSpeakerFrontLeft], 0.0f, 1e-6f);
    EXPECT_NEAR(device.panningTable[384][kSpeakerFrontLeft], 1.0f, 1e-6f);
    EXPECT_EQ(device.speakers[0], kSpeakerFrontLeft);
    EXPECT_EQ(device.speakers[1], kSpeakerFrontRight);
}

TEST(DevicePanning, LayoutsGiveTheirChannelCountAndChannelMap)
{
    // The map gives, for each output channel in order, the speaker it feeds. The numbers may have
    // gaps: in the last row channel 6 feeds speaker 7, since no channel of that layout feeds
    // speaker 6.
    const struct {
        int32_t format;
        int32_t channels;
        std::vector<int32_t> map;
    } rows[] = {
        {AL_FORMAT_MONO16, 1, {kSpeakerFrontCentre}},
        {AL_FORMAT_QUAD32, 4, {0, 1, 4, 5}},
        {AL_FORMAT_51CHN16, 6, {0, 1, 2, 3, 4, 5}},
        {AL_FORMAT_61CHN32, 7, {0, 1, 2, 3, 6, 7, 8}},
        {AL_FORMAT_71CHN16, 8, {0, 1, 2, 3, 4, 5, 7, 8}},
    };
    // A fresh device for each row keeps the speakers and gains of one layout from hiding something
    // the next one fails to set.
    for (const auto& row : rows) {
        ALCdevice_struct device;
        device.format = row.format;
        SetupPanning(&device);
        EXPECT_EQ(device.channelCount, row.channels) << std::hex << row.format;
        for (size_t i = 0; i < row.map.size(); ++i)
            EXPECT_EQ(device.speakers[i], row.map[i]) << std::hex << row.format << " channel " << i;
        // Every direction has its gains on the panned speakers only, never on the low-frequency one.
        for (int p = 0; p < kPanningPositions; p += 37)
            EXPECT_EQ(device.panningTable[p][kSpeakerLowFrequency], 0.0f);
    }
    // The way back, from a channel count to the 32-bit float format. The disk driver test below
    // relies on this to check the format of the device it was given.
    const struct {
        int32_t channels;
        int32_t format;
    } formats[] = {{1, AL_FORMAT_MONO_FLOAT32}, {2, AL_FORMAT_STEREO_FLOAT32}, {4, AL_FORMAT_QUAD32},
                   {6, AL_FORMAT_51CHN32},      {7, AL_FORMAT_61CHN32},        {8, AL_FORMAT_71CHN32}};
    for (const auto& row : formats)
        EXPECT_EQ(FloatFormatForChannels(row.channels), row.format);
}

TEST(DeviceChange, ASignalIsConsumedOnceHoweverOftenItCame)
{
    // Empties the flag first, so that the result depends on the two signals below and on nothing
    // an earlier test left. The two merge into one: a counter would answer true twice, the flag
    // answers true and then false.
    DeviceChange_Consume();
    DeviceChange_Signal();
    DeviceChange_Signal();
    EXPECT_TRUE(DeviceChange_Consume());
    EXPECT_FALSE(DeviceChange_Consume());
}

TEST(DeviceQueries, TheDeviceNameAndTheUnsupportedParameters)
{
    Log::Install();
    ALCdevice_struct device;
    EXPECT_STREQ(zzalcGetString(&device, ALC_DEVICE_SPECIFIER), "ZZOpenAL Device");
    EXPECT_EQ(zzalcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(zzalcGetString(&device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(Log::Count(ZZAL_LOG_UNSUPPORTED, "does not support getting the name of a device"), 1);
    // Starts at -1, so the 0 expected below has to be written by the query itself. The log line
    // names the unknown parameter in decimal: 0x1234 is 4660.
    int32_t value = -1;
    zzalcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &value);
    EXPECT_EQ(value, 0);
    zzalcGetIntegerv(&device, 0x1234, 1, &value);
    EXPECT_EQ(Log::Count(ZZAL_LOG_UNSUPPORTED, "does not support parameter 4660\n"), 1);
}

class DeviceTest : public AudioLibraryTest {
protected:
    // The variables outlive the test unless they are removed, and a later test would then open the
    // driver named here. They go last, so they are still in place while the base class tears down.
    void TearDown() override
    {
        AudioLibraryTest::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // The real clock and the real output path.
    void StartSystem()
    {
        // Both settings have to be made before Start, and a test that wants a certain SDL driver
        // has to name it before calling this, because SDL picks the driver when its audio is
        // initialized.
        ZZAL_SetClockSource(nullptr);
        m_options.output = ZZAL_OUTPUT_SYSTEM;
        Start();
    }
};

TEST_F(DeviceTest, AChangeOfDeviceReopensItAndCatchesUpWithTheTimeThatPassed)
{
    auto sine = Sine(300.0, 48000, 480000);
    int32_t sound = AddSound("sine", 101, WavBytes(sine, 1, 48000), 10.0f);
    Start();
    int32_t handle = Play(sound);
    Render(1600);
    DeviceChange_Signal();
    ZZAL_Tick();
    // Read again after the tick, because a pointer taken before it could belong to the device that
    // was replaced.
    ALCdevice_struct* after = GetCurrentContext()->device;
    ASSERT_TRUE(after->IsMemoryDevice());
    EXPECT_TRUE(Rendered().empty()); // a new device
    EXPECT_EQ(after->catchUpPending, 1);
    // 100 ms after the last block began, the new device's first block skips what the old one would have played.
    AdvanceClockMs(100.0);
    Render(1600);
    // The position is the sum of three parts: 1600 frames mixed on the old device, 1600 skipped to
    // catch up and 1600 mixed in this block, 4800 in all. The pending mark is then cleared, so the
    // next block does not skip again.
    EXPECT_EQ(SourceOf(handle)->playPosition, 1600u + 1600u + 1600u);
    EXPECT_EQ(after->catchUpPending, 0);
}

TEST_F(DeviceTest, WithoutAnAudioDriverTheNullDeviceTakesOverAndKeepsThirtyBlocksASecond)
{
    // SDL knows no driver of this name, so opening the real output fails and the fallback is
    // taken.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto sine = Sine(300.0, 48000, 480000);
    int32_t sound = AddSound("sine", 101, WavBytes(sine, 1, 48000), 10.0f);
    StartSystem();
    std::vector<LogLine> lines = Log::Take();
    int warnings = 0;
    for (const LogLine& line : lines)
        warnings += line.level == ZZAL_LOG_WARNING;
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.text == "Warning: Could not initialize audio output device. Falling back to dummy device.\n";
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const LogLine& l) { return l.text == "Note: No audio will be heard.\n"; }));
    ALCdevice_struct* device = GetCurrentContext()->device;
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->frequency, 48000u);
    // 48000 / 1600 gives the 30 blocks a second that are measured below.
    EXPECT_EQ(device->updateSize, 1600u);

    // A second of blocks, waited for: however loaded the machine, the device never runs ahead of the clock.
    int32_t handle = Play(sound);
    auto start = std::chrono::steady_clock::now();
    int32_t frames = 0;
    // Each call looks the source up from the handle again and leaves its offset in frames, which
    // the checks after the loop use. 30 blocks of 1600 frames are one second of sound.
    const auto played = [&] {
        ZZOpenAL::GetSourcei(AudioNoise_SourceId(Audio_FindVoice(uint32_t(handle))), AL_SAMPLE_OFFSET, &frames);
        return frames >= 30 * 1600;
    };
    for (int i = 0; i < 3000 && !played(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken after the last reading of the offset, so the measured time covers all the frames
    // counted and the upper limit below cannot be too strict.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double blocks = double(frames) / 1600.0;
    ASSERT_GE(blocks, 30.0) << "the null device played " << frames << " frames in " << seconds << " s";
    // Two blocks of slack allow for blocks mixed around the start and end of the measurement:
    // after 1.0 s at most 32 blocks, or 51200 frames, may have been played.
    EXPECT_LE(blocks, seconds * 30.0 + 2.0) << frames << " frames in " << seconds << " s";

    // A change of device finds no driver either: the null device again, with the same two lines.
    Log::Clear();
    DeviceChange_Signal();
    ZZAL_Tick();
    EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, ""), 2);
    EXPECT_EQ(GetCurrentContext()->device->updateSize, 1600u);
    EXPECT_EQ(GetCurrentContext()->device->catchUpPending, 1);
}

// The whole floats a file holds now.
std::vector<float> FloatsOf(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The division drops an incomplete float at the end, which can occur while the driver is still
    // writing: 10 bytes give 2 floats.
    std::vector<float> floats(bytes.size() / sizeof(float));
    // Before the driver has written anything both vectors are empty and their data may be null.
    if (!floats.empty())
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

TEST_F(DeviceTest, SDLsDiskDriverReceivesTheTone)
{
    // A writable array, because mkstemp replaces the X's in place with the name it chose. The
    // descriptor is closed at once, since SDL opens the file by its path.
    char path[] = "/tmp/zzal-disk-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    auto sine = Sine(1000.0, 48000, 48000);
    int32_t sound = AddSound("tone", 101, WavBytes(sine, 1, 48000), 1.0f);
    StartSystem();
    ALCdevice_struct* device = GetCurrentContext()->device;
    ASSERT_FALSE(device->IsMemoryDevice());
    EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, "Falling back"), 0);
    EXPECT_EQ(device->format, FloatFormatForChannels(device->channelCount));
    // Copied now, because the values are needed after ZZAL_Quit, when the device must no longer be
    // used.
    int32_t channels = device->channelCount;
    double rate = device->frequency;
    // Looped, so that the one-second tone lasts however long the wait below takes.
    Play(sound, true);
    // The driver writes as it plays, after a silence of its own start: wait (on a loaded machine as long as it takes)
    // until the file holds a tenth of a second of frames from the first sound on.
    const size_t wanted = size_t(rate / 10) * size_t(channels);
    std::vector<float> samples;
    size_t first = 0;
    const auto written = [&] {
        samples = FloatsOf(path);
        first = 0;
        while (first < samples.size() && samples[first] == 0.0f)
            ++first;
        // Steps back to the start of a frame, so that the first value of the cut belongs to
        // channel 0: with 2 channels, 7 becomes 6.
        first -= first % size_t(channels);
        // The first test covers an empty or silent file and keeps the subtraction from being made
        // without a sound found.
        return first < samples.size() && samples.size() - first >= wanted;
    };
    for (int i = 0; i < 3000 && !written(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ZZAL_Quit();
    std::remove(path);
    ASSERT_GE(samples.size(), first + wanted) << "too little was written";
    std::vector<float> tone(samples.begin() + ptrdiff_t(first), samples.begin() + ptrdiff_t(first + wanted));
    EXPECT_NEAR(ZeroCrossingHz(tone, channels, 0, rate), 1000.0, 1.0);
}

TEST_F(DeviceTest, SDLsDeviceRemovedEventSignalsAChangeForTheOpenOutputOnly)
{
    char path[] = "/tmp/zzal-disk-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    StartSystem();
    DeviceChange_Consume();
    SDL_Event event{};
    event.type = SDL_AUDIODEVICEREMOVED;
    event.adevice.iscapture = 1;
    event.adevice.which = 2;
    SDL_PushEvent(&event);
    EXPECT_FALSE(DeviceChange_Consume());
    event.adevice.iscapture = 0;
    // The test does not know the id of the open output, so it tries a range. SDL gives opened
    // devices ids from 2 up; one match is enough to raise the flag.
    for (Uint32 id = 2; id < 20; ++id) {
        event.adevice.which = id;
        SDL_PushEvent(&event);
    }
    EXPECT_TRUE(DeviceChange_Consume());
    // Takes the pushed events off SDL's queue, which later tests in the process share.
    SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
    ZZAL_Quit();
    std::remove(path);
}

} // namespace
