// The whole engine on SDL2's own audio devices, headless: SDL's "disk" driver records from the file that
// SDL_DISKAUDIOFILEIN names and plays into the file that SDL_DISKAUDIOFILE names, in real time.
#include "SoundTestSupport.h"

#include "data/Buffer_Manager.h"
#include "platform/os/Clock.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace soundtest;

namespace {

// An environment variable for the life of the object, put back as it was afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        m_had = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

std::vector<int16_t>& Recorded()
{
    static std::vector<int16_t> samples;
    return samples;
}

// The buffer of a recording event lives only while the event is delivered: its samples are copied then.
void RecordWithSamples(int32_t subtype)
{
    RecordEvent(subtype);
    if (subtype != ASYNC_AUDIO_RECORDING)
        return;
    IBuffer* buffer = Buffer_Get(int32_t(Events().back().numbers["buffer_id"]));
    if (!buffer)
        return;
    const auto* samples = reinterpret_cast<const int16_t*>(buffer->m_data);
    Recorded().insert(Recorded().end(), samples, samples + buffer->m_usedSize / 2);
}

// From the first sample that is not silence on.
std::vector<float> FromTheFirstSound(const std::vector<float>& samples, size_t channels)
{
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f)
        ++first;
    first -= first % channels;
    return std::vector<float>(samples.begin() + ptrdiff_t(first), samples.end());
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class SoundDevicesTest : public SoundEngineTest {
protected:
    void SetUp() override
    {
        SoundEngineTest::SetUp();
        Recorded().clear();
        m_recordEvent = RecordWithSamples;
    }

    // Frames of the game at about 100 a second of real time, until done() or about the given seconds passed.
    template <typename Done> void RunFor(double seconds, Done done)
    {
        for (int i = 0; i < int(seconds * 100.0) && !done(); ++i) {
            OS_SleepMicros(10000);
            Frame();
        }
    }
};

TEST_F(SoundDevicesTest, RecordingThroughSDLsDiskDriverDeliversSixteenKilohertzMonoOfWhatItRecords)
{
    // Two seconds of a 500 Hz sine at half scale, as the capture stream is opened: mono float at 16000 Hz.
    std::vector<float> sine(32000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * M_PI * 500.0 * double(i) / 16000.0));
    std::string input = m_engine.File("recorded.raw");
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(sine.data()), std::streamsize(sine.size() * sizeof(float)));
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILEIN", input);
    ASSERT_TRUE(Start());
    Frame();
    Events().clear();

    EXPECT_EQ(Num(Call("audio_get_recorder_count", {})), 1.0);
    double handle = Num(Call("audio_start_recording", {N(0)}));
    ASSERT_GE(handle, 0.0) << m_engine.Log();
    RunFor(30.0, [] { return Recorded().size() >= 6400; });
    EXPECT_EQ(Num(Call("audio_stop_recording", {N(handle)})), 0.0);

    std::vector<Event> recordings = EventsOf(ASYNC_AUDIO_RECORDING);
    ASSERT_FALSE(recordings.empty()) << m_engine.Log();
    double bytes = 0.0;
    for (Event& event : recordings) {
        EXPECT_EQ(event.numbers["channel_index"], handle);
        EXPECT_EQ(std::fmod(event.numbers["data_len"], 2.0), 0.0);
        bytes += event.numbers["data_len"];
    }
    EXPECT_EQ(bytes, double(Recorded().size() * 2));
    std::vector<float> mono(Recorded().begin(), Recorded().end());
    for (float& sample : mono)
        sample /= 32767.0f;
    mono = FromTheFirstSound(mono, 1);
    ASSERT_GE(mono.size(), 3200u) << "too little was recorded";
    mono.resize(3200);
    // Within 2 Hz: each packet of the stream is converted on its own and its last sample is not delivered, so
    // the sine comes out short by one sample in SDL's 512.
    EXPECT_NEAR(Frequency(mono, 0, 16000.0, 1), 500.0, 2.0);
    EXPECT_NEAR(Peak(mono, 0, 1), 0.5, 0.001);

    size_t events = EventsOf(ASYNC_AUDIO_RECORDING).size();
    RunFor(0.1, [] { return false; });
    EXPECT_EQ(EventsOf(ASYNC_AUDIO_RECORDING).size(), events) << "a stopped recording delivers nothing";
}

TEST_F(SoundDevicesTest, ADataFileSoundPlaysThroughTheSystemOutput)
{
    std::string played = m_engine.File("played.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", played);
    m_engine.SetAudioOutput(ZZAL_OUTPUT_SYSTEM);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_engine.Log().find("Falling back"), std::string::npos) << m_engine.Log();
    Frame();
    Events().clear();

    double handle = Num(Call("audio_play_sound", {N(0), N(0), N(0)}));
    ASSERT_GE(handle, 400001.0) << m_engine.Log();
    RunFor(30.0, [this] { return !EventsOf(80).empty(); });
    std::vector<Event> ended = EventsOf(80);
    ASSERT_EQ(ended.size(), 1u) << "the half-second sound never ended";
    EXPECT_EQ(ended[0].numbers["sound_id"], handle);
    EXPECT_EQ(ended[0].numbers["was_stopped"], 0.0);
    m_engine.Shutdown(); // closes the device, so that the file holds everything it played
    m_started = false;

    // SDL's disk driver takes the format the library asks for: stereo float at 48000 Hz.
    std::vector<uint8_t> bytes = ReadAll(played);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    samples = FromTheFirstSound(samples, 2);
    ASSERT_GE(samples.size(), 2u * 4800u) << "too little was played";
    samples.resize(2 * 4800);
    EXPECT_NEAR(Frequency(samples, 0, 48000.0), 1000.0, 1.0);
    EXPECT_NEAR(Peak(samples, 0), 0.5 * 0.70710677, 0.001);
}

} // namespace
