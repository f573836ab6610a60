// Shared by the audio library's tests: a log that records what the library says, a clock the test moves, sound
// fixtures written in code, and a fixture that starts the library on the memory device with the decoding
// workers stepped by ZZAL_SubTick, so that every block and every decoded byte comes when the test asks.
#pragma once

#include "datafile/OggEncoder.h"
#include "datafile/WavWriter.h"
#include "zzal/ALsource.h"
#include "zzal/Audio_Asset.h"
#include "zzal/Audio_Group.h"
#include "zzal/Audio_Noise.h"
#include "zzal/ZZAL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace audiotest {

struct LogLine {
    int32_t level;
    std::string text;
};

// Every log line of the library, from any thread.
class Log {
public:
    static void Install()
    {
        static const ZZAL_LoggingFunctions table{Write};
        ZZAL_SetLoggingFunctions(&table);
        Clear();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
    }
    static std::vector<LogLine> Take()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<LogLine> lines = Lines();
        Lines().clear();
        return lines;
    }
    // Lines of a level that contain the text.
    static int Count(int32_t level, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        int count = 0;
        for (const LogLine& line : Lines())
            count += line.level == level && line.text.find(text) != std::string::npos;
        return count;
    }

private:
    static void Write(int32_t level, const char* text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back({level, text});
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<LogLine>& Lines()
    {
        static std::vector<LogLine> lines;
        return lines;
    }
};

// The library's clock, moved by the test.
inline std::atomic<int64_t>& ClockNanos()
{
    static std::atomic<int64_t> nanos{1000000000};
    return nanos;
}

inline int64_t TestClock()
{
    return ClockNanos().load();
}

inline void AdvanceClockMs(double milliseconds)
{
    ClockNanos() += int64_t(milliseconds * 1e6);
}

// A sine of the amplitude (1 is full scale), interleaved, the same on every channel.
inline std::vector<int16_t> Sine(double hz, int rate, size_t frames, int channels = 1, double amplitude = 0.5)
{
    std::vector<int16_t> samples(frames * size_t(channels));
    for (size_t f = 0; f < frames; ++f) {
        auto value = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(f) / rate)));
        for (int c = 0; c < channels; ++c)
            samples[f * size_t(channels) + size_t(c)] = value;
    }
    return samples;
}

// Frequency by rising zero crossings of one channel.
inline double ZeroCrossingHz(const std::vector<float>& interleaved, int channels, int channel, double rate)
{
    size_t frames = interleaved.size() / size_t(channels);
    int first = -1;
    int last = -1;
    int crossings = 0;
    for (size_t f = 1; f < frames; ++f) {
        float before = interleaved[(f - 1) * size_t(channels) + size_t(channel)];
        float now = interleaved[f * size_t(channels) + size_t(channel)];
        if (before < 0.0f && now >= 0.0f) {
            if (first < 0)
                first = int(f);
            last = int(f);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}

// The bytes of a sound entry as a group's data holds them: a 32-bit length, then the bytes.
inline std::vector<uint8_t> EntryData(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> entry(4 + bytes.size());
    auto length = uint32_t(bytes.size());
    std::memcpy(entry.data(), &length, 4);
    if (!bytes.empty())
        std::memcpy(entry.data() + 4, bytes.data(), bytes.size());
    return entry;
}

inline std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int channels, uint32_t rate)
{
    return datafile::Wav_Pcm16(samples.data(), samples.size() / size_t(channels), uint16_t(channels), rate);
}

inline std::vector<uint8_t> OggBytes(const std::vector<int16_t>& samples, int channels, int rate)
{
    return datafile::Ogg_EncodeVorbis(samples.data(), samples.size() / size_t(channels), channels, rate);
}

inline ZZAL_StartOptions MemoryOptions(int32_t format = 0x10011, uint32_t frequency = 48000)
{
    ZZAL_StartOptions options;
    options.output = ZZAL_OUTPUT_MEMORY;
    options.memoryFormat = format;
    options.memoryFrequency = frequency;
    options.decodingMode = 0;
    return options;
}

// The library on the memory device, stepped decoding, the test clock and the recording log. Sounds of the
// default group are added before Start, as the data file's chunks are read before the library starts.
class AudioLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log::Install();
        ZZAL_SetClockSource(TestClock);
        m_options = MemoryOptions();
    }

    void TearDown() override
    {
        ZZAL_Quit();
        // The kept falloff model outlives the library's restarts: the next test starts as a new program does.
        Audio_SetFalloffModel(0);
        ZZAL_SetStartOptions(nullptr);
        ZZAL_SetClockSource(nullptr);
        ZZAL_SetAllocatorFunctions(nullptr);
    }

    void Start()
    {
        ZZAL_SetStartOptions(&m_options);
        ASSERT_EQ(ZZAL_Init(), ZZAL_OK);
    }

    // A sound entry of a group with its bytes (kept by the fixture for the library's life).
    int32_t AddSound(const char* name, int32_t kind, const std::vector<uint8_t>& bytes, float duration = -1.0f,
                     int32_t group = 0)
    {
        if (!Group_Find(group) && group == 0)
            Group_Create("audiogroup_default", "");
        int32_t index = m_entries[group]++;
        ZZAL_SoundDescription description{name, nullptr, kind, 1.0f, group, index, duration};
        int32_t id = -1;
        EXPECT_EQ(ZZAL_AudioCreate(&description, &id), ZZAL_OK);
        m_data.push_back(EntryData(bytes));
        EXPECT_EQ(ZZAL_AudioSetGroupData(group, index, m_data.back().data()), ZZAL_OK);
        return id;
    }

    int32_t Play(int32_t sound, bool loop = false, double priority = 0.0)
    {
        AudioPlayParams params;
        params.sound = sound;
        params.loop = loop;
        params.priority = priority;
        int32_t handle = -2;
        EXPECT_EQ(ZZAL_AudioPlay(&params, &handle), ZZAL_OK);
        return handle;
    }

    void Render(int32_t frames) { ASSERT_EQ(ZZAL_MemoryDeviceRender(frames), ZZAL_OK); }

    // Everything rendered so far, as floats (the memory device's default format).
    std::vector<float> Rendered()
    {
        const void* samples = nullptr;
        size_t bytes = 0;
        EXPECT_EQ(ZZAL_MemoryDeviceSamples(&samples, &bytes), ZZAL_OK);
        std::vector<float> out(bytes / sizeof(float));
        if (bytes)
            std::memcpy(out.data(), samples, bytes);
        return out;
    }

    std::vector<SourceMessage> Ended()
    {
        std::vector<SourceMessage> records;
        SourceMessage record;
        while (ZZAL_NextEnded(&record) == ZZAL_OK)
            records.push_back(record);
        return records;
    }

    // The AL source of a voice handle.
    ZZOpenAL::ALsource* SourceOf(int32_t handle)
    {
        AudioNoise* voice = Audio_FindVoice(uint32_t(handle));
        ZZOpenAL::ALCcontext* context = ZZOpenAL::GetCurrentContext();
        return voice && context ? ZZOpenAL::FindSource(context, AudioNoise_SourceId(voice)) : nullptr;
    }

    ZZAL_StartOptions m_options;
    std::deque<std::vector<uint8_t>> m_data;
    std::map<int32_t, int32_t> m_entries;
};

} // namespace audiotest
