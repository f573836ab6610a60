// The mixer at work: 256 looping 44.1 kHz stereo sources, 10 seconds of audio rendered into 48 kHz stereo float
// on one thread, by the audio library's mixer and, in the same run, by OpenAL Soft through its loopback device
// (ALC_SOFT_loopback) on the same sounds with its linear resampler, the sources' channels sent straight to the
// speakers at the library's plain-voice gain. Both first render the same tenth of a second, which must agree,
// then each renders its 10 seconds; each is reported as the share of one core that real time would need. The
// repetitions of the two run interleaved and the ratio is that of their medians (OpenAL Soft's time / ours).
#include "zzal/ALmixer.h"
#include "zzal/ALsource.h"
#include "zzal/ZZAL.h"

// OpenAL Soft's headers define its enumerants as macros, with the values the library keeps too: they come after
// the library's headers, and the library's calls below use those macros.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSources = 256;
constexpr int kSoundRate = 44100;
constexpr int kDeviceRate = 48000;
constexpr int kBlockFrames = 480;
constexpr int kSeconds = 10;
constexpr int kSounds = 8;
constexpr float kPlainGain = 0.70710677f;
constexpr float kSourceGain = 0.01f; // 256 sources stay below full scale

// One second of a stereo tone per sound, a different pitch on each side.
std::vector<std::vector<int16_t>> MakeSounds()
{
    std::vector<std::vector<int16_t>> sounds(kSounds, std::vector<int16_t>(kSoundRate * 2));
    for (int s = 0; s < kSounds; ++s) {
        for (int f = 0; f < kSoundRate; ++f) {
            double t = double(f) / kSoundRate;
            sounds[s][f * 2] = int16_t(20000.0 * std::sin(2.0 * M_PI * (110.0 * (s + 1)) * t));
            sounds[s][f * 2 + 1] = int16_t(20000.0 * std::sin(2.0 * M_PI * (165.0 * (s + 1)) * t));
        }
    }
    return sounds;
}

double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The library: its context and buses on the memory device, the sources mixed block by block as the device's
// thread would.
class LibraryMixer {
public:
    explicit LibraryMixer(const std::vector<std::vector<int16_t>>& sounds)
    {
        ZZAL_StartOptions options;
        options.output = ZZAL_OUTPUT_MEMORY;
        options.memoryFormat = 0x10011;
        options.memoryFrequency = kDeviceRate;
        ZZAL_SetStartOptions(&options);
        ZZAL_Init();
        m_device = ZZOpenAL::GetCurrentContext()->device;
        uint32_t buffers[kSounds];
        ZZOpenAL::GenBuffers(kSounds, buffers);
        for (int s = 0; s < kSounds; ++s)
            ZZOpenAL::BufferData(buffers[s], AL_FORMAT_STEREO16, sounds[s].data(),
                                 int32_t(sounds[s].size() * 2), kSoundRate);
        m_sources.resize(kSources);
        ZZOpenAL::GenSources(kSources, m_sources.data());
        for (int i = 0; i < kSources; ++i) {
            uint32_t id = m_sources[i];
            ZZOpenAL::Sourcei(id, AL_BUFFER, int32_t(buffers[i % kSounds]));
            ZZOpenAL::Sourcei(id, AL_LOOPING, 1);
            ZZOpenAL::Sourcei(id, AL_SOURCE_RELATIVE, 1);
            ZZOpenAL::Sourcef(id, AL_GAIN, kSourceGain);
        }
        ZZOpenAL::SourcePlayv(kSources, m_sources.data());
    }

    ~LibraryMixer() { ZZAL_Quit(); }

    void Render(float* out, int frames)
    {
        for (int done = 0; done < frames; done += kBlockFrames) {
            ZZOpenAL::MixBlock(m_device, out + size_t(done) * 2, kBlockFrames, true);
            ZZOpenAL::AdvanceSources(m_device, kBlockFrames);
        }
    }

private:
    ZZOpenAL::ALCdevice_struct* m_device;
    std::vector<uint32_t> m_sources;
};

// OpenAL Soft on its loopback device.
class OpenALMixer {
public:
    explicit OpenALMixer(const std::vector<std::vector<int16_t>>& sounds)
    {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        m_device = open ? open(nullptr) : nullptr;
        if (!m_device || !m_render)
            return;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, kDeviceRate, ALC_MONO_SOURCES, 0, ALC_STEREO_SOURCES, kSources,
                                     ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
        m_context = alcCreateContext(m_device, attributes);
        alcMakeContextCurrent(m_context);
        ALint linear = LinearResampler();
        ALuint buffers[kSounds];
        alGenBuffers(kSounds, buffers);
        for (int s = 0; s < kSounds; ++s)
            alBufferData(buffers[s], AL_FORMAT_STEREO16, sounds[s].data(), ALsizei(sounds[s].size() * 2), kSoundRate);
        m_sources.resize(kSources);
        alGenSources(kSources, m_sources.data());
        for (int i = 0; i < kSources; ++i) {
            ALuint id = m_sources[i];
            alSourcei(id, AL_BUFFER, ALint(buffers[i % kSounds]));
            alSourcei(id, AL_LOOPING, AL_TRUE);
            alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcei(id, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            alSourcef(id, AL_GAIN, kSourceGain * kPlainGain);
            if (linear >= 0)
                alSourcei(id, AL_SOURCE_RESAMPLER_SOFT, linear);
        }
        alSourcePlayv(kSources, m_sources.data());
        m_ready = alGetError() == AL_NO_ERROR;
    }

    ~OpenALMixer()
    {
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
    static ALint LinearResampler()
    {
        auto name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
        ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; name && i < count; ++i) {
            if (std::string(name(AL_RESAMPLER_NAME_SOFT, i)).find("Linear") != std::string::npos)
                return i;
        }
        return -1;
    }

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
    std::vector<ALuint> m_sources;
    bool m_ready = false;
};

std::vector<std::vector<int16_t>>& Sounds()
{
    static std::vector<std::vector<int16_t>> sounds = MakeSounds();
    return sounds;
}

// The same tenth of a second from both, from the same start: the two signals must be the same sound.
bool SameSound(LibraryMixer& library, OpenALMixer& openal, double* relativeError)
{
    constexpr int kFrames = kDeviceRate / 10;
    std::vector<float> ours(kFrames * 2), theirs(kFrames * 2);
    library.Render(ours.data(), kFrames);
    openal.Render(theirs.data(), kFrames);
    double signal = 0.0, difference = 0.0;
    for (size_t i = 0; i < ours.size(); ++i) {
        signal += double(theirs[i]) * theirs[i];
        difference += (double(ours[i]) - theirs[i]) * (double(ours[i]) - theirs[i]);
    }
    *relativeError = std::sqrt(difference / signal);
    return signal > 0.0 && *relativeError < 0.01;
}

template <class Mixer>
void RenderTenSeconds(benchmark::State& state, Mixer& mixer)
{
    std::vector<float> out(size_t(kDeviceRate) * 2);
    double cpu = 0.0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        for (int second = 0; second < kSeconds; ++second) {
            mixer.Render(out.data(), kDeviceRate);
            benchmark::DoNotOptimize(out.data());
        }
        cpu += ThreadSeconds() - start;
    }
    state.counters["core_share"] = cpu / double(state.iterations()) / kSeconds;
}

LibraryMixer* g_library = nullptr;
OpenALMixer* g_openal = nullptr;

void BM_LibraryMix(benchmark::State& state)
{
    RenderTenSeconds(state, *g_library);
}

void BM_OpenALSoftMix(benchmark::State& state)
{
    RenderTenSeconds(state, *g_openal);
}

BENCHMARK(BM_LibraryMix)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenALSoftMix)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The console report, keeping the median core shares of the two for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto share = run.counters.find("core_share");
            if (run.aggregate_name == "median" && share != run.counters.end())
                (run.run_name.function_name == "BM_LibraryMix" ? m_library : m_openal) = share->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double m_library = 0.0;
    double m_openal = 0.0;
};

} // namespace

int main(int argc, char** argv)
{
    LibraryMixer library(Sounds());
    OpenALMixer openal(Sounds());
    if (!openal.Ready()) {
        std::printf("OpenAL Soft's loopback device is not available\n");
        return 1;
    }
    double error = 0.0;
    if (!SameSound(library, openal, &error)) {
        std::printf("the two mixes differ: relative error %.4f\n", error);
        return 1;
    }
    std::printf("both mixes agree: relative error %.3g\n", error);
    g_library = &library;
    g_openal = &openal;

    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("%d sources, 10 s of 48 kHz stereo, share of one core: library %.4f, OpenAL Soft %.4f\n", kSources,
                reporter.m_library, reporter.m_openal);
    std::printf("ratio %.2f\n", reporter.m_openal > 0.0 && reporter.m_library > 0.0 ? reporter.m_openal / reporter.m_library : 0.0);
    return 0;
}
