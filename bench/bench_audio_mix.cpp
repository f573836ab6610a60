// The mixer at work against OpenAL Soft's, on the same work in the same run. Mono 44.1 kHz looping tones are
// played through the library's play path (ZZAL_AudioPlay on buffer sounds): plain voices, and voices at a place
// with a falloff (the inverse clamped model, each voice hard left or right at its own distance); 64 and 256 of
// them, mixed into 48 kHz stereo float in blocks of 480 frames as the device thread mixes them. A last pair
// mixes blocks with no voice playing, the library keeping its 128 idle voices and OpenAL Soft as many idle
// sources.
//
// OpenAL Soft renders the same voices through its loopback device (ALC_SOFT_loopback) in its own configuration
// as installed, with its default resampler (linear, as the library's). Only its output limiter is off, which
// the library does not have: both sides then do the same work. Its plain voices play at the listener, where its
// panning gives each side a gain that a calibration render measures; their source gain makes up the
// difference to the library's 1/sqrt(2), so that the two mixes are the same sound.
//
// Before any timing each case renders its first tenth of a second on both sides, which must agree within a
// relative error (root of the summed squared differences over the root of the summed squares) of 1 %: the two
// resamplers step with fractions of different widths. Each side is timed in real time and in its thread's CPU
// time over 10 seconds of audio (60 for the idle pair), 7 repetitions interleaved; "ratio R  cpu C" ends the
// output: the largest of the four voice rows' ratios by each clock (ours / OpenAL Soft, medians).
#include "BenchRatios.h"
#include "zzal/ALmixer.h"
#include "zzal/ALsource.h"
#include "zzal/ZZAL.h"

// OpenAL Soft's headers define its enumerants as macros, some with the names the library keeps as constants:
// they come after the library's headers.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kSoundRate = 44100;
constexpr int kDeviceRate = 48000;
constexpr int kBlockFrames = 480;
constexpr int kSounds = 8;
constexpr int kIdleVoices = 128;
constexpr float kPlainGain = 0.70710677f; // the library's plain voice on a stereo device
constexpr float kFalloffReference = 1.0f;
constexpr float kFalloffMaximum = 1000.0f;
constexpr float kFalloffFactor = 1.0f;

struct Case {
    const char* name;
    bool placed;
    int voices;
    int seconds;
};

const Case kCases[] = {
    {"plain/64", false, 64, 10},     {"plain/256", false, 256, 10}, {"positional/64", true, 64, 10},
    {"positional/256", true, 256, 10}, {"idle", false, 0, 60},
};

// One second of a mono tone per sound, each at its own pitch.
const std::vector<std::vector<int16_t>>& Sounds()
{
    static const std::vector<std::vector<int16_t>> sounds = [] {
        std::vector<std::vector<int16_t>> made(kSounds, std::vector<int16_t>(kSoundRate));
        for (int s = 0; s < kSounds; ++s) {
            for (int f = 0; f < kSoundRate; ++f)
                made[s][f] = int16_t(20000.0 * std::sin(2.0 * M_PI * (110.0 * (s + 1)) * f / kSoundRate));
        }
        return made;
    }();
    return sounds;
}

// A voice's gain keeps 256 of them below full scale; a placed voice is hard left or right at its distance.
float VoiceGain(int voice)
{
    return 0.01f + 0.0001f * float(voice % 16);
}

float VoiceX(int voice)
{
    float distance = 2.0f + float(voice % 23);
    return voice % 2 == 0 ? distance : -distance;
}

double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The library on its memory device, the voices started through the play path, mixed block by block as the
// device thread mixes them.
class LibraryMixer {
public:
    explicit LibraryMixer(const Case& c)
    {
        ZZAL_StartOptions options;
        options.output = ZZAL_OUTPUT_MEMORY;
        options.memoryFormat = 0x10011; // stereo float
        options.memoryFrequency = kDeviceRate;
        ZZAL_SetStartOptions(&options);
        ZZAL_Init();
        m_device = ZZOpenAL::GetCurrentContext()->device;
        if (c.voices > kIdleVoices)
            ZZAL_EngineSetNumVoices(c.voices);
        if (c.placed)
            ZZAL_EngineSetFalloffModel(2);
        int32_t ids[kSounds];
        for (int s = 0; s < kSounds; ++s) {
            const std::vector<int16_t>& sound = Sounds()[size_t(s)];
            ZZAL_BufferSoundCreate(reinterpret_cast<const uint8_t*>(sound.data()), -1, 0, kSoundRate, 0,
                                   int32_t(sound.size() * 2), 0, &ids[s]);
        }
        for (int v = 0; v < c.voices; ++v) {
            AudioPlayParams params;
            params.sound = ids[v % kSounds];
            params.loop = true;
            params.priority = 1.0;
            params.gain = VoiceGain(v);
            if (c.placed) {
                params.kind = 1;
                params.x = VoiceX(v);
                params.falloffRef = kFalloffReference;
                params.falloffMax = kFalloffMaximum;
                params.falloffFactor = kFalloffFactor;
            }
            int32_t handle = -1;
            ZZAL_AudioPlay(&params, &handle);
            m_ready = m_ready && handle >= 0;
        }
        ZZAL_Tick(); // the listener reaches the context
    }

    ~LibraryMixer()
    {
        ZZAL_Quit();
        ZZAL_SetStartOptions(nullptr);
    }

    bool Ready() const { return m_ready; }

    void Render(float* out, int frames)
    {
        for (int done = 0; done < frames; done += kBlockFrames) {
            ZZOpenAL::MixBlock(m_device, out + size_t(done) * 2, kBlockFrames, true);
            ZZOpenAL::AdvanceSources(m_device, kBlockFrames);
        }
    }

private:
    ZZOpenAL::ALCdevice_struct* m_device;
    bool m_ready = true;
};

// OpenAL Soft on its loopback device.
class OpenALMixer {
public:
    explicit OpenALMixer(const Case& c, float centreGain)
    {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        m_device = open ? open(nullptr) : nullptr;
        if (!m_device || !m_render)
            return;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, kDeviceRate, ALC_MONO_SOURCES, std::max(c.voices, kIdleVoices),
                                     ALC_STEREO_SOURCES, 0, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT,
                                     ALC_FALSE, 0};
        m_context = alcCreateContext(m_device, attributes);
        alcMakeContextCurrent(m_context);
        // The library's listener: looking along +z, up along +y.
        const ALfloat orientation[] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
        alListenerfv(AL_ORIENTATION, orientation);
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        ALuint buffers[kSounds];
        alGenBuffers(kSounds, buffers);
        for (int s = 0; s < kSounds; ++s) {
            const std::vector<int16_t>& sound = Sounds()[size_t(s)];
            alBufferData(buffers[s], AL_FORMAT_MONO16, sound.data(), ALsizei(sound.size() * 2), kSoundRate);
        }
        m_sources.resize(size_t(std::max(c.voices, kIdleVoices)));
        alGenSources(ALsizei(m_sources.size()), m_sources.data());
        for (int v = 0; v < c.voices; ++v) {
            ALuint id = m_sources[size_t(v)];
            alSourcei(id, AL_BUFFER, ALint(buffers[v % kSounds]));
            alSourcei(id, AL_LOOPING, AL_TRUE);
            if (c.placed) {
                alSource3f(id, AL_POSITION, VoiceX(v), 0.0f, 0.0f);
                alSourcef(id, AL_REFERENCE_DISTANCE, kFalloffReference);
                alSourcef(id, AL_MAX_DISTANCE, kFalloffMaximum);
                alSourcef(id, AL_ROLLOFF_FACTOR, kFalloffFactor);
                alSourcef(id, AL_GAIN, VoiceGain(v));
            } else {
                alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
                alSourcef(id, AL_GAIN, VoiceGain(v) * kPlainGain / centreGain);
            }
        }
        if (c.voices > 0)
            alSourcePlayv(ALsizei(c.voices), m_sources.data());
        m_ready = alGetError() == AL_NO_ERROR;
    }

    ~OpenALMixer()
    {
        if (m_context && !m_sources.empty())
            alDeleteSources(ALsizei(m_sources.size()), m_sources.data());
        alcMakeContextCurrent(nullptr);
        if (m_context)
            alcDestroyContext(m_context);
        if (m_device)
            alcCloseDevice(m_device);
    }

    bool Ready() const { return m_ready; }

    void Render(float* out, int frames)
    {
        for (int done = 0; done < frames; done += kBlockFrames)
            m_render(m_device, out + size_t(done) * 2, kBlockFrames);
    }

private:
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
    std::vector<ALuint> m_sources;
    bool m_ready = false;
};

// The gain OpenAL Soft gives each side of a stereo output for a mono source at the listener: a constant full
// scale source, unattenuated, read back from the mix.
float OpenALCentreGain()
{
    Case probe{"probe", false, 1, 0};
    OpenALMixer openal(probe, kPlainGain);
    std::vector<float> out(size_t(kBlockFrames) * 2 * 4);
    if (!openal.Ready())
        return 0.0f;
    openal.Render(out.data(), kBlockFrames * 4);
    // The source plays a tone; its level at the listener is the ratio of the peaks.
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); i += 2)
        peak = std::max(peak, std::fabs(out[i]));
    float tonePeak = 0.0f;
    for (int f = 0; f < kBlockFrames * 4 * kSoundRate / kDeviceRate; ++f)
        tonePeak = std::max(tonePeak, std::fabs(float(Sounds()[0][size_t(f)]) / 32768.0f));
    return peak / (tonePeak * VoiceGain(0));
}

float g_centreGain = 0.0f;

// The same tenth of a second from both, from the same start: the two signals must be the same sound.
bool SameSound(const Case& c, double* relativeError)
{
    constexpr int kFrames = kDeviceRate / 10;
    std::vector<float> ours(kFrames * 2), theirs(kFrames * 2);
    {
        LibraryMixer library(c);
        if (!library.Ready())
            return false;
        library.Render(ours.data(), kFrames);
    }
    {
        OpenALMixer openal(c, g_centreGain);
        if (!openal.Ready())
            return false;
        openal.Render(theirs.data(), kFrames);
    }
    double signal = 0.0, difference = 0.0;
    for (size_t i = 0; i < ours.size(); ++i) {
        signal += double(theirs[i]) * theirs[i];
        difference += (double(ours[i]) - theirs[i]) * (double(ours[i]) - theirs[i]);
    }
    *relativeError = signal > 0.0 ? std::sqrt(difference / signal) : std::sqrt(difference);
    return c.voices == 0 ? difference == 0.0 : signal > 0.0 && *relativeError < 0.01;
}

// One repetition: a fresh mixer with its voices, then the case's seconds rendered, timed in real time and in
// thread CPU time (the mixer's making stays out of both).
template <class Mixer>
void RenderCase(benchmark::State& state, const Case& c)
{
    std::vector<float> out(size_t(kDeviceRate) * 2);
    for (auto _ : state) {
        Mixer mixer(c, g_centreGain);
        const auto wallStart = std::chrono::steady_clock::now();
        const double start = ThreadSeconds();
        for (int second = 0; second < c.seconds; ++second) {
            mixer.Render(out.data(), kDeviceRate);
            benchmark::DoNotOptimize(out.data());
        }
        Bench_SetProcessorTime(state, ThreadSeconds() - start);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    }
}

// The library's mixer takes its case like OpenAL Soft's and has no use for the centre gain.
struct LibrarySide : LibraryMixer {
    LibrarySide(const Case& c, float) : LibraryMixer(c) {}
};

std::string RunName(const Case& c, const char* side)
{
    return std::string("mix/") + c.name + "/" + side + "/iterations:1/manual_time";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    g_centreGain = OpenALCentreGain();
    if (!(g_centreGain > 0.0f)) {
        std::printf("OpenAL Soft's loopback device is not available\n");
        return 1;
    }
    for (const Case& c : kCases) {
        double error = 0.0;
        if (!SameSound(c, &error)) {
            std::printf("%s: the two mixes differ (relative error %.4f)\n", c.name, error);
            return 1;
        }
        std::printf("%s: both mixes agree (relative error %.3g)\n", c.name, error);
    }
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("mix/") + c.name + "/library").c_str(),
                                     [&c](benchmark::State& s) { RenderCase<LibrarySide>(s, c); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("mix/") + c.name + "/openal_soft").c_str(),
                                     [&c](benchmark::State& s) { RenderCase<OpenALMixer>(s, c); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<BenchRatioReporter::Pair> pairs;
    for (const Case& c : kCases)
        pairs.push_back({std::string(c.name) + " voices, library / OpenAL Soft", RunName(c, "library"),
                         RunName(c, "openal_soft")});
    reporter.PrintRatios(pairs);
    const Case& idle = kCases[std::size(kCases) - 1];
    std::printf("no voice playing, ms of one core per mixed second: library %.3f, OpenAL Soft %.3f\n",
                reporter.TimesOf(RunName(idle, "library")).cpu / idle.seconds,
                reporter.TimesOf(RunName(idle, "openal_soft")).cpu / idle.seconds);
    BenchRatio worst;
    for (const Case& c : kCases) {
        if (c.voices > 0) {
            const BenchRatio ratio = reporter.Ratio(RunName(c, "library"), RunName(c, "openal_soft"));
            worst = {std::max(worst.real, ratio.real), std::max(worst.cpu, ratio.cpu)};
        }
    }
    benchmark::Shutdown();
    std::printf("ratio %.2f  cpu %.2f\n", worst.real, worst.cpu);
    return 0;
}
