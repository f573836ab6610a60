// The library's effects: twelve kinds that process a bus's buffer in place, made by one factory from a type
// number and parameter values in index order. Parameter 0 of every kind is the bypass. The descriptor tables
// (name, range, default, whole-number flag) are the one source of the ranges: the effects clamp with them and
// the host's script structs read them.
//
// Threads: Process and PrepareForDevice run on the device thread under the bus manager's lock; SetParameter and
// an EQ's band changes run on the game thread without it. A parameter reaches the device thread whole: each
// value is an atomic double, and what depends on several values (a filter's coefficient set, a ramp's step) is
// computed on the device thread from the values it sees, never half-written by the game thread.
#pragma once

#include "zzal/AudioBus.h"

#include <atomic>
#include <cstdint>
#include <memory>

enum AudioEffectType : int32_t {
    kEffectBitcrusher = 0,
    kEffectDelay = 1,
    kEffectGain = 2,
    kEffectHPF2 = 3,
    kEffectLPF2 = 4,
    kEffectReverb1 = 5,
    kEffectTremolo = 6,
    kEffectPeakEQ = 7,
    kEffectHiShelf = 8,
    kEffectLoShelf = 9,
    kEffectEQ = 10,
    kEffectCompressor = 11,
    kEffectTypeCount = 12,
};

struct AudioParamDesc {
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    bool integer;
};

// The table of a type (count rows; "bypass" first); null and 0 for a type outside 0-11.
const AudioParamDesc* AudioEffect_ParamDescs(int32_t type, int32_t* count);
// The bus's own table: "bypass", "gain".
const AudioParamDesc* AudioBus_ParamDescs(int32_t* count);
// Above the maximum: the maximum; not above the minimum (NaN included): the minimum; whole numbers rounded down.
double AudioParam_Clamp(const AudioParamDesc& desc, double value);

// An effect whose parameters are atomic doubles in descriptor order. The device thread picks a change up at the
// start of its next block (Refresh) and derives what it needs from the whole set it sees.
class ParamEffect : public AudioEffect {
public:
    static constexpr int32_t kMaxParams = 8;

    ParamEffect(int32_t type, const AudioDeviceInfo& device);
    // Clamped by the type's table (a filter frequency to [10, 0.45 x the device's rate]); unknown indices ignored.
    void SetParameter(int32_t index, double value) override;
    void PrepareForDevice(const AudioDeviceInfo& device) override;
    double Parameter(int32_t index) const;
    int32_t Type() const { return m_type; }
    void TakeStartValues() override;

protected:
    // The values changed since the last block: the derived state follows them (device thread).
    virtual void OnParameters() {}
    // Calls OnParameters when something changed; true then.
    bool Refresh();
    // True until the factory has given the effect its values: ramps and smoothed values take them at once.
    bool Starting() const { return m_starting; }
    uint32_t DeviceFrequency() const { return m_frequency.load(std::memory_order_relaxed); }
    // Index of the filter frequency that follows the device rate; -1 for none.
    int32_t m_frequencyParam = -1;

private:
    int32_t m_type;
    int32_t m_count;
    const AudioParamDesc* m_descs;
    std::atomic<double> m_values[kMaxParams];
    std::atomic<uint32_t> m_version{1};
    uint32_t m_seenVersion = 0;
    bool m_starting = true;
    std::atomic<uint32_t> m_frequency;
};

// Cookbook biquads with their own filter state, for up to 8 channels.
class BiquadEffect final : public ParamEffect {
public:
    BiquadEffect(int32_t type, const AudioDeviceInfo& device);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void PrepareForDevice(const AudioDeviceInfo& device) override;
    void ClearState() override;
    // The coefficient set b0, b1, b2, a1, a2 (divided by a0) of the values seen last.
    void Coefficients(double out[5]);

protected:
    void OnParameters() override;

private:
    double m_b[3] = {1.0, 0.0, 0.0};
    double m_a[2] = {0.0, 0.0};
    float m_x1[8] = {}, m_x2[8] = {}, m_y1[8] = {}, m_y2[8] = {};
};

// Eight effect slots processed in turn (the script struct's bands); when bypassed the dry block is put back.
class EQEffect final : public ParamEffect {
public:
    explicit EQEffect(const AudioDeviceInfo& device);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void ClearState() override;
    // Band 0-7 takes the effect (null empties it); any thread, safe against a block being processed.
    void SetBand(int32_t band, AudioEffectRef effect);
    AudioEffectRef Band(int32_t band) const;

private:
    AudioEffectRef m_bands[8];
    ZZALVector<float> m_dry;
};

// The factory: a new effect of the type with its table's defaults, then the given values in index order (count
// of them; null for none), prepared for the device. Empty for a type outside 0-11.
AudioEffectRef MakeEffect(int32_t type, const double* parameters, int32_t count, const AudioDeviceInfo& device);
