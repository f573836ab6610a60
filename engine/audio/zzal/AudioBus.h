// Buses: mixing stages with their own effect chains. Every source is mixed into the buffer of its bus (its
// emitter's bus, else the main bus); once per block the buses run their effect chains and gain and are summed
// into the main bus, whose own chain then gives the final mix. The bus manager owns the main bus, the other
// buses, the mixer's scratch buffers and the table of every effect.
//
// Threads: the device thread mixes under the manager's lock (taken before the context lock). Changes of the
// structure (buses, slots, emitter links) take the same lock on the game thread, so a chain never changes
// during a block. A bus's gain and bypass and an effect's parameters are written on the game thread without
// that lock; they reach the device thread whole through atomics.
#pragma once

#include "zzal/Audio_Host.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct AudioEmitter;

// A block of 32-bit float samples, interleaved by channel. Its memory only grows.
class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Values below 2 become 1; the memory is made anew (contents not kept) when the shape needs more samples
    // than it holds; the channels x frames samples of the new shape are zeroed.
    virtual void Resize(int32_t channels, int32_t frames);
    // The same shape without zeroing: for a buffer its user writes before it reads.
    void Reshape(int32_t channels, int32_t frames);
    // 0, and nothing written, for indices outside the shape.
    float Get(int32_t channel, int32_t frame) const;
    void Set(int32_t channel, int32_t frame, float value);

    float* Data() const { return m_data; }
    int32_t Channels() const { return m_channels; }
    int32_t Frames() const { return m_frames; }

private:
    float* m_data = nullptr;
    size_t m_capacity = 0; // samples
    int32_t m_channels = 0;
    int32_t m_frames = 0;
};

// The output device's format as effects see it.
struct AudioDeviceInfo {
    uint32_t frequency = 48000;
    uint32_t channels = 2;
};

// An effect processes a bus's buffer in place, once per mixed block.
class AudioEffect {
public:
    AudioEffect();
    // The device's rate and channel count, given at first and after every change of device.
    virtual void PrepareForDevice(const AudioDeviceInfo& device) {}
    virtual ~AudioEffect() = default;
    virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
    // Index 0 is the bypass (set when the clamped value is not 0); unknown indices are ignored.
    virtual void SetParameter(int32_t index, double value);
    // The factory has set the values the effect starts with: they hold from the first block, without a ramp.
    virtual void TakeStartValues() {}
    // Forgets what the effect keeps of earlier blocks (delay lines, filter and envelope states). The mixer calls
    // it when the effect gave samples that are not finite, so that they do not live on in its tail.
    virtual void ClearState() {}

    int32_t Id() const { return m_id; }
    bool Bypass() const { return m_bypass.load(std::memory_order_relaxed) != 0; }

protected:
    std::atomic<uint8_t> m_bypass{0};

private:
    int32_t m_id;
};

using AudioEffectRef = std::shared_ptr<AudioEffect>;

// Multiplies every sample by a smoothed gain. Setting the gain sets the smoothed value's target and current
// together, so a change is heard from the next block on.
class GainEffect final : public AudioEffect {
public:
    explicit GainEffect(double gain);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    // 1: the gain, clamped to [0, the largest double].
    void SetParameter(int32_t index, double value) override;
    double Gain() const { return m_requested.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_requested;
    double m_target;
    double m_current;
};


class AudioBus {
public:
    static constexpr int32_t kSlots = 8;

    explicit AudioBus(uint32_t id);

    uint32_t id;
    std::atomic<uint8_t> bypass{0};
    GainEffect gainStage{1.0};
    AudioEffectRef effects[kSlots];
    AudioBuffer buffer;
    ZZALVector<AudioEmitter*> emitters;
};

class AudioBusManager {
public:
    AudioBusManager();
    ~AudioBusManager();

    // Lock order: this lock, then the context lock.
    ZZALMutex lock;

    AudioBus* MainBus() const { return m_mainBus; }
    uint32_t CreateBus();
    // The main bus and a bus not in the list are not removed. The bus's emitters move to the main bus.
    void RemoveBus(AudioBus* bus);
    AudioBus* FindBus(uint32_t id) const;
    const ZZALVector<AudioBus*>& Buses() const { return m_buses; }

    int32_t CreateEffect(int32_t type, const double* parameters, int32_t count, const AudioDeviceInfo& device);
    AudioEffectRef FindEffect(int32_t id) const;
    void RemoveEffect(int32_t id);
    // Slots 0-7; the reference is released and nothing changes for another slot.
    void SetEffect(AudioBus* bus, int32_t slot, AudioEffectRef effect);
    AudioEffectRef GetEffect(const AudioBus* bus, int32_t slot) const;

    void SetBusGain(AudioBus* bus, double gain);
    double GetBusGain(const AudioBus* bus) const;
    void SetBypass(AudioBus* bus, bool on);
    bool GetBypass(const AudioBus* bus) const;

    void SetEmitterBus(AudioEmitter* emitter, AudioBus* bus);
    void SetEmitterMainBus(AudioEmitter* emitter);
    void NotifyDeviceChanged(const AudioDeviceInfo& device);

    // The mixer's side, with this lock held. PrepareBlock zeroes what the sources are summed into (the buses, or
    // the direct buffer for a device that does not use them) and shapes the scratch, which the mixer writes
    // before it reads. MixBuses runs the buses into the main bus and writes the final mix, every sample finite,
    // over the whole of output (of the main bus's shape).
    void PrepareBlock(int32_t sourceChannels, int32_t outputChannels, int32_t frames, bool useBuses);
    void MixBuses(AudioBuffer& output);
    AudioBuffer& ScratchBuffer() { return m_scratchBuffer; }
    AudioBuffer& DirectBuffer() { return m_directBuffer; }

private:
    // Before the main bus, which the constructor numbers from it.
    uint32_t m_busCounter = 0;
    AudioBus* m_mainBus;
    ZZALVector<AudioBus*> m_buses;
    AudioBuffer m_scratchBuffer;
    AudioBuffer m_directBuffer;
    ZZALMap<int32_t, AudioEffectRef> m_effects;
};

// The library's one bus manager, or null; published for the device thread once it is whole.
AudioBusManager* BusManager();
void BusManager_Create();
void BusManager_Destroy();
