/*
 * Renders voices into one mono buffer, and reads note names, sets levels and converts to 16 bits.
 * Synth_Render works out the gate, pitch and seed of each repetition, has RenderVoice make its
 * samples and adds them at their place. Inside a voice the signal runs from the oscillators
 * through filters and drive to the envelope, with the echo last. The sum is not limited, so
 * callers bring it into range before Synth_ToPcm16 clips it. Random state is built anew for each
 * repetition from the seed, so equal input gives equal noise.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace datafile::gen {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// xorshift64*: small, fast and the same everywhere.
struct Random {
    uint64_t state;
    // A zero state would stay zero for ever under shifts and xors, so a zero seed is replaced.
    explicit Random(uint64_t seed) : state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    double Next() // -1 .. 1
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The top 53 bits divided by 2^52 give 0 up to just under 2, so the result can be -1 but
        // does not reach 1.
        return double((state * 0x2545F4914F6CDD1Dull) >> 11) / double(1ull << 52) - 1.0;
    }
};

// RBJ biquad.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They tie a filter to one signal: samples must go through
    // Run once each and in order.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad Make(int kind, double frequency, double q, int32_t rate)
    {
        Biquad f;
        // The cutoff is held below half the sample rate, where the formulas stop making sense: at
        // 44100 Hz it stops at 19845 Hz.
        const double w = kTwoPi * std::min(frequency, rate * 0.45) / rate;
        const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
        double b0, b1, b2;
        if (kind == 0) { // low-pass
            b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        } else if (kind == 1) { // high-pass
            b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        } else { // band-pass, 0 dB peak
            b0 = alpha, b1 = 0, b2 = -alpha;
        }
        const double a0 = 1 + alpha;
        // Dividing by a0 here saves Run a division per sample.
        f.b0 = b0 / a0, f.b1 = b1 / a0, f.b2 = b2 / a0, f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
        return f;
    }
    double Run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

struct Oscillator {
    Wave wave;
    Random random;
    double phase = 0;
    double pink[7] = {0, 0, 0, 0, 0, 0, 0};
    double brown = 0;

    // The offset is in cycles and shifts the phase for this sample only; floor brings negative
    // sums back into 0 to 1 as well. The noise waves move their random state on each call, so call
    // it once per sample.
    double Sample(double offset)
    {
        const double p = phase + offset - std::floor(phase + offset);
        switch (wave) {
        case Wave::Sine: return std::sin(kTwoPi * p);
        case Wave::Square: return p < 0.5 ? 1.0 : -1.0;
        case Wave::Saw: return 2 * p - 1;
        case Wave::Triangle: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
        case Wave::Noise: return random.Next();
        case Wave::Pink: {
            // Paul Kellet's refined pink filter over white noise.
            const double w = random.Next();
            pink[0] = 0.99886 * pink[0] + w * 0.0555179;
            pink[1] = 0.99332 * pink[1] + w * 0.0750759;
            pink[2] = 0.96900 * pink[2] + w * 0.1538520;
            pink[3] = 0.86650 * pink[3] + w * 0.3104856;
            pink[4] = 0.55000 * pink[4] + w * 0.5329522;
            pink[5] = -0.7616 * pink[5] - w * 0.0168980;
            const double out = pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5] + pink[6] + w * 0.5362;
            // Stored after the sum is taken, so this term enters one sample late.
            pink[6] = w * 0.115926;
            return out * 0.11;
        }
        case Wave::Brown:
            // Each step adds a little noise and shrinks the total, which keeps it from drifting
            // away: it settles within -1 to 1 before the gain of 3.5.
            brown = (brown + 0.02 * random.Next()) / 1.02;
            return brown * 3.5;
        }
        return 0;
    }
    void Advance(double cycles) { phase = phase + cycles - std::floor(phase + cycles); }
};

double Envelope(const std::array<double, 4>& adsr, double gate, double t)
{
    const double attack = adsr[0], decay = adsr[1], sustain = adsr[2], release = adsr[3];
    // Level while the note is held. With an attack or decay of zero its test fails, so neither
    // division is reached with a zero divisor.
    const auto held = [&](double u) {
        if (u < attack)
            return u / attack;
        if (u < attack + decay)
            return 1 - (1 - sustain) * (u - attack) / decay;
        return sustain;
    };
    if (t < gate)
        return held(t);
    if (release <= 0 || t >= gate + release)
        return 0;
    // The release starts from the level reached at the gate's end, not from the sustain level, so
    // a short note does not jump: attack 0.1 and gate 0.05 start it at 0.5.
    return held(gate) * (1 - (t - gate) / release);
}

// One voice (one repetition) as samples from its start.
std::vector<float> RenderVoice(const SynthVoice& v, double gate, double pitch, int32_t rate, uint64_t seed)
{
    const double length = gate + v.adsr[3];
    double tail = 0;
    // With a feedback of 0.5 this is 10 echoes, so a delay of 0.25 s adds 2.5 s. The feedback must
    // stay below 1, where the logarithm becomes 0.
    if (v.echo[0] > 0 && v.echo[1] > 0) // echoes until they fall below -60 dB
        tail = v.echo[0] * std::ceil(std::log(0.001) / std::log(v.echo[1]));
    const size_t frames = size_t(std::ceil((length + tail) * rate));
    const size_t sounding = size_t(std::ceil(length * rate));
    std::vector<float> out(frames, 0.0f);
    // The second oscillator gets another seed, otherwise a detuned noise voice would add the same
    // noise to itself.
    Oscillator main{v.wave, Random(seed)}, second{v.wave, Random(seed ^ 0xA5A5A5A5ull)}, modulator{Wave::Sine, Random(1)};
    Biquad low = Biquad::Make(0, v.lowpass, 0.707, rate), high = Biquad::Make(1, v.highpass, 0.707, rate);
    Biquad band = Biquad::Make(2, v.bandpass[0], std::max(v.bandpass[1], 0.05), rate);
    const double f0 = v.freq[0] * pitch, ratio = v.freq[1] / v.freq[0];
    const double detune = std::pow(2.0, v.detune / 12);
    // Scales the drive so that an input of 1 still comes out as 1.
    const double driveNorm = v.drive > 0 ? std::tanh(1 + v.drive) : 1;
    // The sweep as one factor per sample: exponential from f0 to f0 x ratio over the voice's length.
    const double step = ratio == 1 ? 1 : std::pow(ratio, 1.0 / (length * rate));
    double swept = f0;
    for (size_t i = 0; i < sounding; ++i) {
        const double t = double(i) / rate;
        double f = swept;
        // The sweep moves on separately from f, so the vibrato below bends this sample without
        // building up in the sweep.
        swept *= step;
        if (v.vibrato[1] != 0)
            f *= std::pow(2.0, v.vibrato[1] * std::sin(kTwoPi * v.vibrato[0] * t) / 12);
        // The FM depth is in radians; dividing by 2 pi turns it into the cycles that Sample
        // expects.
        const double pm = v.fm[1] != 0 ? v.fm[1] * std::sin(kTwoPi * modulator.phase) / kTwoPi : 0;
        double x = main.Sample(pm);
        if (v.detune != 0)
            x = 0.5 * (x + second.Sample(pm));
        main.Advance(f / rate);
        second.Advance(f * detune / rate);
        // The modulator runs at a multiple of the current pitch, so the FM tone keeps its
        // character through sweeps and vibrato.
        modulator.Advance(f * v.fm[0] / rate);
        if (v.highpass > 0)
            x = high.Run(x);
        if (v.lowpass > 0)
            x = low.Run(x);
        if (v.bandpass[0] > 0)
            x = band.Run(x);
        // Drive comes after the filters, so the overtones it adds are not filtered away.
        if (v.drive > 0)
            x = std::tanh(x * (1 + v.drive)) / driveNorm;
        double level = Envelope(v.adsr, gate, t) * v.gain;
        // Tremolo only lowers the level: a depth of 0.4 moves it between 0.6 and 1.
        if (v.tremolo[1] != 0)
            level *= 1 - v.tremolo[1] * (0.5 + 0.5 * std::sin(kTwoPi * v.tremolo[0] * t));
        out[i] = float(x * level);
    }
    if (tail > 0) {
        const size_t delay = std::max<size_t>(1, size_t(v.echo[0] * rate));
        // Works in place and forwards, so the sample read already holds earlier echoes and each
        // repeat feeds the next. The delay of at least 1 keeps a sample from reading itself.
        for (size_t i = delay; i < frames; ++i)
            out[i] += float(v.echo[1]) * out[i - delay];
    }
    return out;
}

} // namespace

const std::vector<std::string>& Synth_WaveNames()
{
    static const std::vector<std::string> names = {"sine", "square", "saw", "triangle", "noise", "pink", "brown"};
    return names;
}

std::optional<double> Synth_NoteFrequency(std::string_view note)
{
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G from C
    if (note.empty() || note[0] < 'A' || note[0] > 'G')
        return std::nullopt;
    int semitone = kSemitones[note[0] - 'A'];
    size_t at = 1;
    if (at < note.size() && (note[at] == '#' || note[at] == 'b')) {
        // The semitone may leave 0 to 11 and carries into the next octave by plain arithmetic:
        // "Cb4" gives 59, the same as "B3".
        semitone += note[at] == '#' ? 1 : -1;
        ++at;
    }
    const std::string_view octaveText = note.substr(at);
    // One digit, two digits or a minus and a digit. A lone "-" fails the digit test below.
    if (octaveText.empty() || octaveText.size() > 2)
        return std::nullopt;
    int octave = 0;
    bool negative = false;
    for (size_t i = 0; i < octaveText.size(); ++i) {
        if (i == 0 && octaveText[i] == '-' && octaveText.size() == 2) {
            negative = true;
            continue;
        }
        if (octaveText[i] < '0' || octaveText[i] > '9')
            return std::nullopt;
        octave = octave * 10 + (octaveText[i] - '0');
    }
    if (negative)
        octave = -octave;
    // Octave 4 starts at 60, so "A4" is 69 and gives exactly 440 Hz.
    const int midi = (octave + 1) * 12 + semitone;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

std::vector<float> Synth_Render(const std::vector<SynthVoice>& voices, int32_t rate, size_t frames, uint64_t seed,
                                bool wrap)
{
    std::vector<float> out(frames, 0.0f);
    if (frames == 0)
        return out;
    const double total = double(frames) / rate;
    for (size_t index = 0; index < voices.size(); ++index) {
        const SynthVoice& v = voices[index];
        // A repeat count of zero or less still plays the voice once.
        const int32_t count = std::max(1, int32_t(v.repeat[0]));
        for (int32_t r = 0; r < count; ++r) {
            const double start = v.start + r * v.repeat[1];
            // A negative duration means to fill the buffer, leaving room for the release: 10 s of
            // buffer, a start at 2 and a release of 1 give a gate of 7.
            const double gate = v.duration >= 0 ? v.duration : std::max(0.0, total - start - v.adsr[3]);
            const double pitch = std::pow(2.0, r * v.repeat[2] / 12);
            const std::vector<float> samples =
                RenderVoice(v, gate, pitch, rate, seed ^ (uint64_t(index) * 0x9E3779B97F4A7C15ull + uint64_t(r)));
            const size_t first = size_t(std::llround(start * rate));
            for (size_t i = 0; i < samples.size(); ++i) {
                size_t at = first + i;
                if (at >= frames) {
                    if (!wrap)
                        break;
                    // The remainder, and not a single subtraction, lets a tail longer than the
                    // loop wrap round several times.
                    at %= frames;
                }
                out[at] += samples[i];
            }
        }
    }
    return out;
}

void Synth_NormalisePeak(std::vector<float>& samples, double dBFS)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    // Silence and an empty buffer are left alone, as there is no peak to divide by.
    if (peak <= 0)
        return;
    const float scale = float(std::pow(10.0, dBFS / 20) / peak);
    for (float& s : samples)
        s *= scale;
}

void Synth_NormaliseRms(std::vector<float>& samples, double dBFS)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    if (samples.empty() || sum <= 0)
        return;
    const double rms = std::sqrt(sum / double(samples.size()));
    // Only the average level is set, so single peaks may end up above 1 and be clipped in
    // Synth_ToPcm16.
    const float scale = float(std::pow(10.0, dBFS / 20) / rms);
    for (float& s : samples)
        s *= scale;
}

std::vector<int16_t> Synth_ToPcm16(const std::vector<float>& samples)
{
    std::vector<int16_t> pcm(samples.size());
    // Clamped before scaling so that the cast cannot overflow. Both ends use 32767, so -1 becomes
    // -32767 and -32768 does not occur.
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return pcm;
}

} // namespace datafile::gen
