#include "zzal/AudioEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr double kMax = DBL_MAX;
constexpr double kTwoPi = 6.2831854820251465; // 2 pi rounded to a float
constexpr int32_t kRampFrames = 720;
const double kSmoothing = std::exp(-0.02617993950843811);

#define BYPASS {"bypass", 0.0, 1.0, 0.0, true}
const AudioParamDesc kBitcrusher[] = {BYPASS, {"gain", 0.0, kMax, 1.0, false}, {"factor", 1.0, 100.0, 20.0, true},
                                      {"resolution", 2.0, 16.0, 8.0, true}, {"mix", 0.0, 1.0, 0.8, false}};
const AudioParamDesc kDelay[] = {BYPASS, {"time", 0.0, 5.0, 0.2, false}, {"feedback", 0.0, 1.0, 0.5, false},
                                 {"mix", 0.0, 1.0, 0.35, false}};
const AudioParamDesc kGain[] = {BYPASS, {"gain", 0.0, kMax, 0.5, false}};
const AudioParamDesc kHPF2[] = {BYPASS, {"cutoff", 10.0, 21600.0, 1500.0, false}, {"q", 1.0, 100.0, 1.5, false}};
const AudioParamDesc kLPF2[] = {BYPASS, {"cutoff", 10.0, 21600.0, 500.0, false}, {"q", 1.0, 100.0, 1.5, false}};
const AudioParamDesc kReverb1[] = {BYPASS, {"size", 0.0, 1.0, 0.7, false}, {"damp", 0.0, 1.0, 0.1, false},
                                   {"mix", 0.0, 1.0, 0.35, false}};
const AudioParamDesc kTremolo[] = {BYPASS, {"rate", 0.0, 20.0, 5.0, false}, {"intensity", 0.0, 1.0, 1.0, false},
                                   {"offset", 0.0, 1.0, 0.0, false}, {"shape", 0.0, 4.0, 0.0, true}};
const AudioParamDesc kPeakEQ[] = {BYPASS, {"freq", 10.0, 21600.0, 1500.0, false}, {"q", 1.0, 100.0, 1.0, false},
                                  {"gain", 1e-06, kMax, 0.01, false}};
const AudioParamDesc kHiShelf[] = {BYPASS, {"freq", 10.0, 21600.0, 5000.0, false}, {"q", 1.0, 100.0, 1.0, false},
                                   {"gain", 1e-06, kMax, 0.01, false}};
const AudioParamDesc kLoShelf[] = {BYPASS, {"freq", 10.0, 21600.0, 500.0, false}, {"q", 1.0, 100.0, 1.0, false},
                                   {"gain", 1e-06, kMax, 0.01, false}};
const AudioParamDesc kEQ[] = {BYPASS};
const AudioParamDesc kCompressor[] = {BYPASS,
                                      {"ingain", 0.0, kMax, 1.0, false},
                                      {"threshold", 0.001, 1.0, 0.125, false},
                                      {"ratio", 1.0, kMax, 4.0, false},
                                      {"attack", 0.001, 0.1, 0.05, false},
                                      {"release", 0.01, 1.0, 0.25, false},
                                      {"outgain", 0.0, kMax, 1.0, false}};
const AudioParamDesc kBus[] = {BYPASS, {"gain", 0.0, kMax, 1.0, false}};
#undef BYPASS

struct DescTable {
    const AudioParamDesc* rows;
    int32_t count;
};

template <size_t N>
constexpr DescTable Table(const AudioParamDesc (&rows)[N])
{
    return {rows, int32_t(N)};
}

const DescTable kTables[kEffectTypeCount] = {Table(kBitcrusher), Table(kDelay),   Table(kGain),    Table(kHPF2),
                                             Table(kLPF2),       Table(kReverb1), Table(kTremolo), Table(kPeakEQ),
                                             Table(kHiShelf),    Table(kLoShelf), Table(kEQ),      Table(kCompressor)};

// Once per frame current moves towards the target by the same factor at every rate.
struct SmoothedValue {
    double target;
    double current;
    explicit SmoothedValue(double value) : target(value), current(value) {}
    double Advance() { return current = (1.0 - kSmoothing) * target + kSmoothing * current; }
};

// A linear move to a new value over 720 frames.
struct RampedValue {
    float target;
    float current;
    float step = 0.0f;
    int32_t remaining = 0;
    explicit RampedValue(double value) : target(float(value)), current(float(value)) {}
    void Set(double value)
    {
        target = float(value);
        step = (target - current) / float(kRampFrames);
        remaining = kRampFrames;
    }
    float Advance()
    {
        if (remaining > 0) {
            --remaining;
            current += step;
        } else {
            current = target;
            step = 0.0f;
        }
        return current;
    }
};

// A new value for a ramp or a smoothed value: taken at once while the effect is being made, else moved to.
void Follow(RampedValue& ramp, double value, bool atOnce)
{
    if (atOnce)
        ramp = RampedValue(value);
    else if (float(value) != ramp.target)
        ramp.Set(value);
}

void Follow(SmoothedValue& smoothed, double value, bool atOnce)
{
    if (atOnce)
        smoothed = SmoothedValue(value);
    else
        smoothed.target = value;
}

// --- Bitcrusher

class BitcrusherEffect final : public ParamEffect {
public:
    explicit BitcrusherEffect(const AudioDeviceInfo& device)
        : ParamEffect(kEffectBitcrusher, device), m_gain(Parameter(1)), m_mix(Parameter(4))
    {
    }

    void Process(float* samples, int32_t channels, int32_t frames) override
    {
        Refresh();
        bool bypassed = Bypass();
        int32_t levels = 1 << (m_resolution - 1);
        int32_t used = std::min(channels, 8);
        for (int32_t f = 0; f < frames; ++f) {
            double gain = m_gain.Advance();
            float mix = m_mix.Advance();
            float* frame = samples + size_t(f) * size_t(channels);
            for (int32_t c = 0; c < used; ++c) {
                if (m_counter == 0)
                    m_hold[c] = std::clamp(float(frame[c] * gain), -1.0f, 1.0f);
                if (bypassed)
                    continue;
                float steps = m_hold[c] > 0.0f ? float(levels - 1) : float(levels);
                m_hold[c] = std::round(m_hold[c] * steps) / steps;
                frame[c] = (1.0f - mix) * frame[c] + mix * m_hold[c];
            }
            m_counter = (m_counter + 1) % m_factor;
        }
    }

    void ClearState() override
    {
        std::fill(std::begin(m_hold), std::end(m_hold), 0.0f);
        m_counter = 0;
    }

protected:
    void OnParameters() override
    {
        Follow(m_gain, Parameter(1), Starting());
        m_factor = int32_t(Parameter(2));
        m_resolution = int32_t(Parameter(3));
        Follow(m_mix, Parameter(4), Starting());
    }

private:
    SmoothedValue m_gain;
    RampedValue m_mix;
    int32_t m_factor = 20;
    int32_t m_resolution = 8;
    int32_t m_counter = 0;
    float m_hold[8] = {};
};

// --- Delay

class DelayEffect final : public ParamEffect {
public:
    explicit DelayEffect(const AudioDeviceInfo& device)
        : ParamEffect(kEffectDelay, device), m_time(Parameter(1)), m_feedback(Parameter(2)), m_mix(Parameter(3))
    {
        PrepareForDevice(device);
    }

    void PrepareForDevice(const AudioDeviceInfo& device) override
    {
        ParamEffect::PrepareForDevice(device);
        int32_t channels = int32_t(std::max<uint32_t>(device.channels, 1));
        int32_t length = 1 + 5 * int32_t(device.frequency);
        if (channels == m_channels && length == m_length)
            return;
        m_channels = channels;
        m_length = length;
        m_line.assign(size_t(m_channels) * size_t(m_length), 0.0f);
        m_write.assign(size_t(m_channels), 0);
    }

    void Process(float* samples, int32_t channels, int32_t frames) override
    {
        Refresh();
        bool bypassed = Bypass();
        double frequency = double(DeviceFrequency());
        for (int32_t f = 0; f < frames; ++f) {
            float time = m_time.Advance();
            float feedback = m_feedback.Advance();
            float mix = m_mix.Advance();
            float wet = bypassed ? 0.0f : mix;
            double d = frequency * double(time);
            auto whole = int32_t(d);
            auto fraction = float(d - double(whole));
            float* frame = samples + size_t(f) * size_t(channels);
            for (int32_t j = 0; j < std::min(channels, m_channels); ++j) {
                float* line = m_line.data() + size_t(j) * size_t(m_length);
                int32_t r0 = m_write[size_t(j)] - whole;
                while (r0 < 0)
                    r0 += m_length;
                int32_t r1 = r0 - 1;
                while (r1 < 0)
                    r1 += m_length;
                float delayed = line[r0] + (line[r1] - line[r0]) * fraction;
                m_write[size_t(j)] = (m_write[size_t(j)] + 1) % m_length;
                line[m_write[size_t(j)]] = delayed * feedback + frame[j];
                frame[j] = (1.0f - wet) * frame[j] + wet * delayed;
            }
        }
    }

    void ClearState() override { std::fill(m_line.begin(), m_line.end(), 0.0f); }

protected:
    void OnParameters() override
    {
        Follow(m_time, Parameter(1), Starting());
        Follow(m_feedback, Parameter(2), Starting());
        Follow(m_mix, Parameter(3), Starting());
    }

private:
    RampedValue m_time;
    RampedValue m_feedback;
    RampedValue m_mix;
    int32_t m_channels = 0;
    int32_t m_length = 0;
    ZZALVector<float> m_line; // one line per channel
    ZZALVector<int32_t> m_write;
};

// --- Reverb

constexpr int32_t kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllpassTunings[4] = {556, 441, 341, 225};
constexpr int32_t kStereoSpread = 23;

struct DelayLine {
    ZZALVector<float> samples;
    size_t index = 0;
    float store = 0.0f; // the comb's lowpass state

    void Make(int32_t length)
    {
        samples.assign(size_t(std::max(length, 1)), 0.0f);
        index = 0;
        store = 0.0f;
    }
    float Comb(float input, float feedback, float damp1, float damp2)
    {
        float out = samples[index];
        store = out * damp2 + store * damp1;
        uint32_t bits;
        std::memcpy(&bits, &store, sizeof bits);
        if ((bits & 0x7F800000u) == 0)
            store = 0.0f;
        samples[index] = store * feedback + input;
        index = (index + 1) % samples.size();
        return out;
    }
    void Clear()
    {
        std::fill(samples.begin(), samples.end(), 0.0f);
        store = 0.0f;
    }
    float Allpass(float input)
    {
        float buffered = samples[index];
        samples[index] = input + buffered * 0.5f;
        index = (index + 1) % samples.size();
        return buffered - input;
    }
};

class Reverb1Effect final : public ParamEffect {
public:
    explicit Reverb1Effect(const AudioDeviceInfo& device) : ParamEffect(kEffectReverb1, device), m_mix(Parameter(3))
    {
        OnParameters();
        PrepareForDevice(device);
    }

    void PrepareForDevice(const AudioDeviceInfo& device) override
    {
        ParamEffect::PrepareForDevice(device);
        int32_t channels = int32_t(std::min<uint32_t>(device.channels, 8));
        for (int32_t c = 0; c < 8; ++c) {
            bool keep = c < channels;
            bool remake = keep && (device.frequency != m_frequency || c >= m_channels);
            for (int32_t k = 0; k < 8; ++k) {
                if (remake)
                    m_combs[c][k].Make(Length(kCombTunings[k], c, device.frequency));
                else if (!keep)
                    ZZALVector<float>().swap(m_combs[c][k].samples);
            }
            for (int32_t k = 0; k < 4; ++k) {
                if (remake)
                    m_allpasses[c][k].Make(Length(kAllpassTunings[k], c, device.frequency));
                else if (!keep)
                    ZZALVector<float>().swap(m_allpasses[c][k].samples);
            }
        }
        m_channels = channels;
        m_frequency = device.frequency;
    }

    void Process(float* samples, int32_t channels, int32_t frames) override
    {
        Refresh();
        bool bypassed = Bypass();
        int32_t used = std::min(channels, m_channels);
        for (int32_t f = 0; f < frames; ++f) {
            float mix = m_mix.Advance();
            if (bypassed)
                mix = 0.0f;
            float* frame = samples + size_t(f) * size_t(channels);
            for (int32_t c = 0; c < used; ++c) {
                float input = frame[c] * 0.015f;
                float wet = 0.0f;
                for (DelayLine& comb : m_combs[c])
                    wet += comb.Comb(input, m_feedback, m_damp1, m_damp2);
                for (DelayLine& allpass : m_allpasses[c])
                    wet = allpass.Allpass(wet);
                frame[c] = (1.0f - mix) * frame[c] + mix * wet;
            }
        }
    }

    void ClearState() override
    {
        for (auto& combs : m_combs) {
            for (DelayLine& comb : combs)
                comb.Clear();
        }
        for (auto& allpasses : m_allpasses) {
            for (DelayLine& allpass : allpasses)
                allpass.Clear();
        }
    }

protected:
    void OnParameters() override
    {
        m_feedback = std::clamp(float(Parameter(1)) * 0.28f + 0.7f, 0.0f, 1.0f);
        m_damp1 = std::clamp(float(Parameter(2)) * 0.4f, 0.0f, 1.0f);
        m_damp2 = 1.0f - m_damp1;
        Follow(m_mix, Parameter(3), Starting());
    }

private:
    static int32_t Length(int32_t tuning, int32_t channel, uint32_t frequency)
    {
        int32_t spread = channel % 2 == 1 ? kStereoSpread : 0;
        return int32_t(std::lround(double(tuning + spread) * double(frequency) / 44100.0));
    }

    RampedValue m_mix;
    float m_feedback = 0.0f;
    float m_damp1 = 0.0f;
    float m_damp2 = 1.0f;
    int32_t m_channels = 0;
    uint32_t m_frequency = 0;
    DelayLine m_combs[8][8];
    DelayLine m_allpasses[8][4];
};

// --- Tremolo

constexpr int32_t kWaveLength = 512;

struct WaveTables {
    double shapes[5][kWaveLength];
    WaveTables()
    {
        for (int32_t i = 0; i < kWaveLength; ++i) {
            double x = double(i) / kWaveLength;
            shapes[0][i] = 1.0 - x;
            shapes[1][i] = x;
            shapes[2][i] = (std::sin(2.0 * M_PI * x - M_PI / 2.0) + 1.0) * 0.5;
            shapes[3][i] = x < 0.5 ? 0.0 : 1.0;
            shapes[4][i] = x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
        }
    }
};

const WaveTables& Waves()
{
    static const WaveTables tables;
    return tables;
}

double Wrap01(double phase)
{
    phase -= std::floor(phase);
    return phase >= 1.0 ? 0.0 : phase;
}

struct LFO {
    int32_t frequency = 48000;
    int32_t shape = 0;
    double rate = 1.0;
    double phase = 0.0;
    double offset = 0.0;

    void SetRate(double value) { rate = std::clamp(value, 0.0, 20.0); }
    void SetOffset(double value)
    {
        phase = Wrap01(phase + value - offset);
        offset = value;
    }
    double Next()
    {
        const double* table = shape >= 0 && shape < 5 ? Waves().shapes[shape] : nullptr;
        double value = 1.0;
        if (table) {
            double position = phase * kWaveLength;
            auto i = int32_t(position);
            double t = position - double(i);
            value = table[i] + (table[(i + 1) % kWaveLength] - table[i]) * t;
        }
        phase = Wrap01(phase + rate / double(frequency));
        return value;
    }
};

class TremoloEffect final : public ParamEffect {
public:
    explicit TremoloEffect(const AudioDeviceInfo& device)
        : ParamEffect(kEffectTremolo, device), m_intensity(Parameter(2))
    {
        Apply();
        PrepareForDevice(device);
    }

    void PrepareForDevice(const AudioDeviceInfo& device) override
    {
        ParamEffect::PrepareForDevice(device);
        for (int32_t c = 0; c < 8; ++c) {
            m_lfos[c].frequency = int32_t(device.frequency);
            m_lfos[c].phase = Wrap01(m_lfos[0].phase + m_lfos[c].offset);
        }
    }

    void Process(float* samples, int32_t channels, int32_t frames) override
    {
        Refresh();
        bool bypassed = Bypass();
        int32_t used = std::min(channels, 8);
        for (int32_t f = 0; f < frames; ++f) {
            auto intensity = float(m_intensity.Advance());
            float* frame = samples + size_t(f) * size_t(channels);
            for (int32_t c = 0; c < used; ++c) {
                auto value = float(m_lfos[c].Next());
                if (!bypassed)
                    frame[c] = (1.0f - intensity) * frame[c] + frame[c] * value * intensity;
            }
        }
    }

protected:
    void OnParameters() override { Apply(); }

private:
    void Apply()
    {
        Follow(m_intensity, Parameter(2), Starting());
        for (int32_t c = 0; c < 8; ++c) {
            m_lfos[c].SetRate(Parameter(1));
            m_lfos[c].shape = int32_t(Parameter(4));
            if (c % 2 == 1 && m_lfos[c].offset != Parameter(3))
                m_lfos[c].SetOffset(Parameter(3));
        }
    }

    SmoothedValue m_intensity;
    LFO m_lfos[8];
};

// --- Compressor

class CompressorEffect final : public ParamEffect {
public:
    explicit CompressorEffect(const AudioDeviceInfo& device)
        : ParamEffect(kEffectCompressor, device), m_inGain(Parameter(1)), m_outGain(Parameter(6)),
          m_followerFrequency(double(device.frequency))
    {
        SetTimes(0.05, 0.25);
    }

    void Process(float* samples, int32_t channels, int32_t frames) override
    {
        Refresh();
        bool bypassed = Bypass();
        int32_t used = std::min(channels, 8);
        double threshold = 20.0 * std::log10(Parameter(2));
        double ratio = Parameter(3);
        SetTimes(Parameter(4), Parameter(5));
        float y[8];
        for (int32_t f = 0; f < frames; ++f) {
            double inGain = m_inGain.Advance();
            float* frame = samples + size_t(f) * size_t(channels);
            float peak = 0.0f;
            for (int32_t c = 0; c < used; ++c) {
                y[c] = float(frame[c] * inGain);
                peak = std::max(peak, std::fabs(y[c]));
            }
            double over = 20.0 * std::log10(double(peak)) - threshold;
            if (!(over > 0.0))
                over = 0.0;
            double coefficient = over > m_envelope ? m_attackCoefficient : m_releaseCoefficient;
            m_envelope = (m_envelope - over) * coefficient + over;
            if (bypassed)
                continue;
            double reduction = std::pow(10.0, (m_envelope / ratio - m_envelope) / 20.0);
            double outGain = m_outGain.Advance();
            for (int32_t c = 0; c < used; ++c)
                frame[c] = float(y[c] * reduction * outGain);
        }
    }

    double Envelope() const { return m_envelope; }
    void ClearState() override { m_envelope = 0.0; }

protected:
    void OnParameters() override
    {
        Follow(m_inGain, Parameter(1), Starting());
        Follow(m_outGain, Parameter(6), Starting());
    }

private:
    void SetTimes(double attack, double release)
    {
        if (attack != m_attack) {
            m_attack = attack;
            m_attackCoefficient = std::exp(-1.0 / (m_followerFrequency * attack));
        }
        if (release != m_release) {
            m_release = release;
            m_releaseCoefficient = std::exp(-1.0 / (m_followerFrequency * release));
        }
    }

    SmoothedValue m_inGain;
    SmoothedValue m_outGain;
    double m_followerFrequency;
    double m_attack = -1.0;
    double m_release = -1.0;
    double m_attackCoefficient = 0.0;
    double m_releaseCoefficient = 0.0;
    double m_envelope = 0.0;
};

template <class T>
AudioEffectRef Make(const AudioDeviceInfo& device)
{
    return std::allocate_shared<T>(ZZALAllocator<T>(), device);
}

AudioEffectRef MakeBiquad(int32_t type, const AudioDeviceInfo& device)
{
    return std::allocate_shared<BiquadEffect>(ZZALAllocator<BiquadEffect>(), type, device);
}

AudioEffectRef MakeGain(const AudioDeviceInfo&)
{
    return std::allocate_shared<GainEffect>(ZZALAllocator<GainEffect>(), kGain[1].defaultValue);
}

} // namespace

const AudioParamDesc* AudioEffect_ParamDescs(int32_t type, int32_t* count)
{
    bool known = type >= 0 && type < kEffectTypeCount;
    *count = known ? kTables[type].count : 0;
    return known ? kTables[type].rows : nullptr;
}

const AudioParamDesc* AudioBus_ParamDescs(int32_t* count)
{
    *count = int32_t(std::size(kBus));
    return kBus;
}

double AudioParam_Clamp(const AudioParamDesc& desc, double value)
{
    if (value > desc.maximum)
        value = desc.maximum;
    else if (!(value > desc.minimum))
        value = desc.minimum;
    return desc.integer ? std::floor(value) : value;
}

// --- ParamEffect

ParamEffect::ParamEffect(int32_t type, const AudioDeviceInfo& device)
    : m_type(type), m_descs(AudioEffect_ParamDescs(type, &m_count)), m_frequency(device.frequency)
{
    for (int32_t i = 0; i < kMaxParams; ++i)
        m_values[i].store(i < m_count ? m_descs[i].defaultValue : 0.0, std::memory_order_relaxed);
}

void ParamEffect::SetParameter(int32_t index, double value)
{
    if (index < 0 || index >= m_count)
        return;
    if (index == 0) {
        AudioEffect::SetParameter(0, value);
        return;
    }
    const AudioParamDesc& desc = m_descs[index];
    if (index == m_frequencyParam) {
        double top = 0.45 * double(DeviceFrequency());
        value = value > top ? top : (value > desc.minimum ? value : desc.minimum);
    } else {
        value = AudioParam_Clamp(desc, value);
    }
    m_values[index].store(value, std::memory_order_relaxed);
    m_version.fetch_add(1, std::memory_order_release);
}

void ParamEffect::PrepareForDevice(const AudioDeviceInfo& device)
{
    if (device.frequency != DeviceFrequency()) {
        m_frequency.store(device.frequency, std::memory_order_relaxed);
        m_version.fetch_add(1, std::memory_order_release);
    }
}

double ParamEffect::Parameter(int32_t index) const
{
    return index >= 0 && index < kMaxParams ? m_values[index].load(std::memory_order_relaxed) : 0.0;
}

void ParamEffect::TakeStartValues()
{
    Refresh();
    m_starting = false;
}

bool ParamEffect::Refresh()
{
    uint32_t version = m_version.load(std::memory_order_acquire);
    if (version == m_seenVersion)
        return false;
    m_seenVersion = version;
    OnParameters();
    return true;
}

// --- Biquads

BiquadEffect::BiquadEffect(int32_t type, const AudioDeviceInfo& device) : ParamEffect(type, device)
{
    m_frequencyParam = 1;
    SetParameter(1, Parameter(1));
    Refresh();
}

void BiquadEffect::PrepareForDevice(const AudioDeviceInfo& device)
{
    ParamEffect::PrepareForDevice(device);
    Refresh();
}

void BiquadEffect::Coefficients(double out[5])
{
    Refresh();
    out[0] = m_b[0];
    out[1] = m_b[1];
    out[2] = m_b[2];
    out[3] = m_a[0];
    out[4] = m_a[1];
}

void BiquadEffect::OnParameters()
{
    double w0 = kTwoPi * Parameter(1) / double(DeviceFrequency());
    double cosine = std::cos(w0);
    double alpha = std::sin(w0) / (2.0 * Parameter(2));
    double gain = Type() >= kEffectPeakEQ ? Parameter(3) : 1.0;
    double A = std::sqrt(gain);
    double shelf = 2.0 * std::sqrt(A) * alpha;
    double b[3], a[3];
    switch (Type()) {
    case kEffectHPF2:
        b[0] = (1.0 + cosine) / 2.0, b[1] = -(1.0 + cosine), b[2] = (1.0 + cosine) / 2.0;
        a[0] = 1.0 + alpha, a[1] = -2.0 * cosine, a[2] = 1.0 - alpha;
        break;
    case kEffectLPF2:
        b[0] = (1.0 - cosine) / 2.0, b[1] = 1.0 - cosine, b[2] = (1.0 - cosine) / 2.0;
        a[0] = 1.0 + alpha, a[1] = -2.0 * cosine, a[2] = 1.0 - alpha;
        break;
    case kEffectPeakEQ:
        b[0] = 1.0 + alpha * A, b[1] = -2.0 * cosine, b[2] = 1.0 - alpha * A;
        a[0] = 1.0 + alpha / A, a[1] = -2.0 * cosine, a[2] = 1.0 - alpha / A;
        break;
    case kEffectHiShelf:
        b[0] = A * ((A + 1.0) + (A - 1.0) * cosine + shelf);
        b[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosine);
        b[2] = A * ((A + 1.0) + (A - 1.0) * cosine - shelf);
        a[0] = (A + 1.0) - (A - 1.0) * cosine + shelf;
        a[1] = 2.0 * ((A - 1.0) - (A + 1.0) * cosine);
        a[2] = (A + 1.0) - (A - 1.0) * cosine - shelf;
        break;
    default: // low shelf
        b[0] = A * ((A + 1.0) - (A - 1.0) * cosine + shelf);
        b[1] = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosine);
        b[2] = A * ((A + 1.0) - (A - 1.0) * cosine - shelf);
        a[0] = (A + 1.0) + (A - 1.0) * cosine + shelf;
        a[1] = -2.0 * ((A - 1.0) + (A + 1.0) * cosine);
        a[2] = (A + 1.0) + (A - 1.0) * cosine - shelf;
        break;
    }
    for (int32_t i = 0; i < 3; ++i)
        m_b[i] = b[i] / a[0];
    m_a[0] = a[1] / a[0];
    m_a[1] = a[2] / a[0];
}

void BiquadEffect::ClearState()
{
    for (float* state : {m_x1, m_x2, m_y1, m_y2})
        std::fill(state, state + 8, 0.0f);
}

void BiquadEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    Refresh();
    bool bypassed = Bypass();
    int32_t used = std::min(channels, 8);
    for (int32_t f = 0; f < frames; ++f) {
        float* frame = samples + size_t(f) * size_t(channels);
        for (int32_t c = 0; c < used; ++c) {
            float x = frame[c];
            auto y = float(m_b[0] * x + m_b[1] * m_x1[c] + m_b[2] * m_x2[c] - m_a[0] * m_y1[c] - m_a[1] * m_y2[c]);
            m_x2[c] = m_x1[c];
            m_x1[c] = x;
            m_y2[c] = m_y1[c];
            m_y1[c] = y;
            if (!bypassed)
                frame[c] = y;
        }
    }
}

// --- EQ

EQEffect::EQEffect(const AudioDeviceInfo& device) : ParamEffect(kEffectEQ, device) {}

void EQEffect::SetBand(int32_t band, AudioEffectRef effect)
{
    if (band >= 0 && band < 8)
        std::atomic_store(&m_bands[band], std::move(effect));
}

AudioEffectRef EQEffect::Band(int32_t band) const
{
    return band >= 0 && band < 8 ? std::atomic_load(&m_bands[band]) : AudioEffectRef();
}

void EQEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (channels > 8)
        return;
    size_t count = size_t(channels) * size_t(frames);
    m_dry.assign(samples, samples + count);
    for (int32_t band = 0; band < 8; ++band) {
        if (AudioEffectRef effect = Band(band))
            effect->Process(samples, channels, frames);
    }
    if (Bypass())
        std::copy(m_dry.begin(), m_dry.end(), samples);
}

void EQEffect::ClearState()
{
    for (int32_t band = 0; band < 8; ++band) {
        if (AudioEffectRef effect = Band(band))
            effect->ClearState();
    }
}

// --- the factory

AudioEffectRef MakeEffect(int32_t type, const double* parameters, int32_t count, const AudioDeviceInfo& device)
{
    AudioEffectRef effect;
    switch (type) {
    case kEffectBitcrusher: effect = Make<BitcrusherEffect>(device); break;
    case kEffectDelay: effect = Make<DelayEffect>(device); break;
    case kEffectGain: effect = MakeGain(device); break;
    case kEffectHPF2:
    case kEffectLPF2:
    case kEffectPeakEQ:
    case kEffectHiShelf:
    case kEffectLoShelf: effect = MakeBiquad(type, device); break;
    case kEffectReverb1: effect = Make<Reverb1Effect>(device); break;
    case kEffectTremolo: effect = Make<TremoloEffect>(device); break;
    case kEffectEQ: effect = Make<EQEffect>(device); break;
    case kEffectCompressor: effect = Make<CompressorEffect>(device); break;
    default: return {};
    }
    for (int32_t i = 0; parameters && i < count; ++i)
        effect->SetParameter(i, parameters[i]);
    effect->PrepareForDevice(device);
    effect->TakeStartValues();
    return effect;
}
