// The sound synthesiser of the packer: voices of an oscillator (or noise) through an ADSR envelope, a frequency
// sweep, FM, vibrato and tremolo, one-pole and biquad filters, soft clipping and an echo, mixed into mono float
// samples. Noise is seeded, so the same voices and seed always give the same samples.
//
// Times are seconds, frequencies Hz. A voice sounds from `start` for `duration` seconds (its gate) and then
// releases; with a negative duration the gate lasts until the buffer's end less the release. A sweep runs from
// freq[0] to freq[1] over gate and release, exponentially. `repeat` plays the voice count times, interval seconds
// apart, each repetition pitch-step semitones higher. Filters with a cut-off of 0 are off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace datafile::gen {

enum class Wave { Sine, Square, Saw, Triangle, Noise, Pink, Brown };

struct SynthVoice {
    Wave wave = Wave::Sine;
    std::array<double, 2> freq{440, 440};
    std::array<double, 4> adsr{0.005, 0.1, 0.7, 0.1}; // attack s, decay s, sustain level, release s
    double gain = 1;
    double start = 0;
    double duration = -1;
    double lowpass = 0, highpass = 0;
    std::array<double, 2> bandpass{0, 0}; // centre Hz, Q
    std::array<double, 2> fm{0, 0};       // modulator ratio, index
    std::array<double, 2> vibrato{0, 0};  // rate Hz, depth semitones
    std::array<double, 2> tremolo{0, 0};  // rate Hz, depth 0..1
    double drive = 0;                     // soft clip: 0 off, larger is harder
    double detune = 0;                    // a second oscillator this many semitones up, mixed in equally
    std::array<double, 2> echo{0, 0};     // delay s, feedback 0..1
    std::array<double, 3> repeat{1, 0, 0};
};

// The names of the waves in the order of Wave.
const std::vector<std::string>& Synth_WaveNames();

// "A4" = 440 Hz; note letter, optional "#" or "b", octave -1 to 9. Empty for anything else.
std::optional<double> Synth_NoteFrequency(std::string_view note);

// The voices mixed into `frames` samples at the rate. With wrap, whatever sounds past the end is added back at
// the start, so that a loop of exactly this length has no seam.
std::vector<float> Synth_Render(const std::vector<SynthVoice>& voices, int32_t rate, size_t frames, uint64_t seed,
                                bool wrap);

// Scales to the peak (in dBFS, e.g. -1) or to the RMS level (dBFS); silence stays silence.
void Synth_NormalisePeak(std::vector<float>& samples, double dBFS);
void Synth_NormaliseRms(std::vector<float>& samples, double dBFS);

// 16-bit PCM, clipped.
std::vector<int16_t> Synth_ToPcm16(const std::vector<float>& samples);

} // namespace datafile::gen
