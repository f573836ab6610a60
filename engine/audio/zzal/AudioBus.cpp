#include "zzal/AudioBus.h"

#include "zzal/AudioEffects.h"

#include "zzal/ALsource.h"
#include "zzal/AudioVector.h"
#include "zzal/Audio_Emitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

struct BusState {
    std::atomic<AudioBusManager*> manager{nullptr};
    int32_t effectCounter = 0;
};

BusState g_buses;

// The smoothing coefficient of a smoothed value, the same at every rate.
const double kSmoothing = std::exp(-0.02617993950843811);

double ClampParameter(double value, double minimum, double maximum)
{
    if (value > maximum)
        return maximum;
    if (!(value > minimum))
        return minimum;
    return value;
}

void AddInto(float* destination, const float* source, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(destination + i, Load4(destination + i) + Load4(source + i));
    for (; i < count; ++i)
        destination[i] += source[i];
}

// The loudest sample a bus hands to an effect or the mix hands to the device: 12 dB over full scale, room for sums
// that a bus gain brings back down, and no more. A gain may be as large as a float holds; an effect fed such a
// block would keep it in its tail for as long as it takes to decay from there (half a minute for a reverb), with
// every other voice lost under it.
constexpr float kMixCeiling = 4.0f;

// Zeroes the samples that are not finite and bounds the rest to the ceiling; true when some were not finite. A sum
// of finite samples may still overflow, and a source's data may hold anything: what goes into an effect, and what
// leaves the mix, is always finite and bounded.
bool BoundMix(float* samples, size_t count)
{
    const Float4 ceiling = {kMixCeiling, kMixCeiling, kMixCeiling, kMixCeiling};
    const Float4 floor = -ceiling;
    const Float4 zero = {};
    Int4 found = {};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Float4 v = Load4(samples + i);
        Float4 nan = v * 0.0f; // NaN exactly for a NaN or an infinity
        Int4 bad = nan != nan;
        found |= bad;
        v = Select4(bad, zero, v);
        v = Select4(v > ceiling, ceiling, v);
        Store4(samples + i, Select4(v < floor, floor, v));
    }
    bool any = (found[0] | found[1] | found[2] | found[3]) != 0;
    for (; i < count; ++i) {
        const bool bad = !std::isfinite(samples[i]);
        any = any || bad;
        samples[i] = bad ? 0.0f : std::clamp(samples[i], -kMixCeiling, kMixCeiling);
    }
    return any;
}

// Runs a bus's chain and gain stage over its buffer, unless bypassed. What goes into an effect is finite and
// bounded, and an effect whose output was not finite forgets its state, so that a bad block is not kept in its tail.
void ProcessBus(AudioBus& bus)
{
    if (bus.bypass.load(std::memory_order_relaxed) == 1)
        return;
    float* samples = bus.buffer.Data();
    int32_t channels = bus.buffer.Channels();
    int32_t frames = bus.buffer.Frames();
    size_t count = size_t(channels) * size_t(frames);
    bool bounded = false;
    for (const AudioEffectRef& effect : bus.effects) {
        if (!effect)
            continue;
        if (!bounded)
            BoundMix(samples, count);
        bounded = true;
        effect->Process(samples, channels, frames);
        if (BoundMix(samples, count))
            effect->ClearState();
    }
    bus.gainStage.Process(samples, channels, frames);
}

} // namespace

AudioBuffer::~AudioBuffer()
{
    ZZAL_Free(m_data);
}

void AudioBuffer::Resize(int32_t channels, int32_t frames)
{
    Reshape(channels, frames);
    if (m_data)
        std::memset(m_data, 0, size_t(m_channels) * size_t(m_frames) * sizeof(float));
}

void AudioBuffer::Reshape(int32_t channels, int32_t frames)
{
    channels = channels < 2 ? 1 : channels;
    frames = frames < 2 ? 1 : frames;
    size_t samples = size_t(channels) * size_t(frames);
    if (samples > m_capacity) {
        ZZAL_Free(m_data);
        m_data = static_cast<float*>(ZZAL_AllocAligned(16, samples * sizeof(float)));
        m_capacity = m_data ? samples : 0;
        if (!m_data)
            channels = frames = 0;
    }
    m_channels = channels;
    m_frames = frames;
}

float AudioBuffer::Get(int32_t channel, int32_t frame) const
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_frames)
        return 0.0f;
    return m_data[channel + size_t(frame) * m_channels];
}

void AudioBuffer::Set(int32_t channel, int32_t frame, float value)
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_frames)
        return;
    m_data[channel + size_t(frame) * m_channels] = value;
}

AudioEffect::AudioEffect() : m_id(g_buses.effectCounter++) {}

void AudioEffect::SetParameter(int32_t index, double value)
{
    if (index == 0)
        m_bypass.store(ClampParameter(value, 0.0, 1.0) != 0.0, std::memory_order_relaxed);
}

GainEffect::GainEffect(double gain) : m_requested(gain), m_target(gain), m_current(gain) {}

void GainEffect::SetParameter(int32_t index, double value)
{
    if (index == 1)
        m_requested.store(ClampParameter(value, 0.0, DBL_MAX), std::memory_order_relaxed);
    else
        AudioEffect::SetParameter(index, value);
}

void GainEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    double requested = m_requested.load(std::memory_order_relaxed);
    if (requested != m_target)
        m_target = m_current = requested;
    bool bypassed = Bypass();
    // Once the smoothed value stands still every frame takes the same factor, and a factor of exactly 1 gives
    // every sample back as it was.
    if ((1.0 - kSmoothing) * m_target + kSmoothing * m_current == m_current) {
        if (bypassed || m_current == 1.0)
            return;
        size_t count = size_t(frames) * size_t(channels);
        for (size_t i = 0; i < count; ++i)
            samples[i] = float(double(samples[i]) * m_current);
        return;
    }
    for (int32_t f = 0; f < frames; ++f) {
        m_current = (1.0 - kSmoothing) * m_target + kSmoothing * m_current;
        if (bypassed)
            continue;
        float* frame = samples + size_t(f) * channels;
        for (int32_t c = 0; c < channels; ++c)
            frame[c] = float(double(frame[c]) * m_current);
    }
}

AudioBus::AudioBus(uint32_t busId) : id(busId) {}

AudioBusManager::AudioBusManager() : m_mainBus(ZZAL_New<AudioBus>(m_busCounter++)) {}

AudioBusManager::~AudioBusManager()
{
    for (AudioBus* bus : m_buses)
        ZZAL_Delete(bus);
    ZZAL_Delete(m_mainBus);
}

uint32_t AudioBusManager::CreateBus()
{
    ZZALLock guard(lock);
    AudioBus* bus = ZZAL_New<AudioBus>(m_busCounter++);
    m_buses.push_back(bus);
    return bus->id;
}

void AudioBusManager::RemoveBus(AudioBus* bus)
{
    ZZALLock guard(lock);
    auto at = std::find(m_buses.begin(), m_buses.end(), bus);
    if (!bus || bus == m_mainBus || at == m_buses.end())
        return;
    while (!bus->emitters.empty())
        SetEmitterMainBus(bus->emitters.back());
    // A source still naming the bus (set by a voice that has not been stopped) plays on the main bus.
    if (ZZOpenAL::ALCcontext* context = ZZOpenAL::GetCurrentContext()) {
        ZZALLock contextLock(context->lock);
        for (ZZOpenAL::ALsource* source : context->sources) {
            if (source->bus == bus)
                source->bus = m_mainBus;
        }
    }
    m_buses.erase(at);
    ZZAL_Delete(bus);
}

AudioBus* AudioBusManager::FindBus(uint32_t id) const
{
    if (m_mainBus->id == id)
        return m_mainBus;
    for (AudioBus* bus : m_buses) {
        if (bus->id == id)
            return bus;
    }
    return nullptr;
}

int32_t AudioBusManager::CreateEffect(int32_t type, const double* parameters, int32_t count,
                                      const AudioDeviceInfo& device)
{
    AudioEffectRef effect = MakeEffect(type, parameters, count, device);
    if (!effect)
        return -1;
    m_effects[effect->Id()] = effect;
    return effect->Id();
}

AudioEffectRef AudioBusManager::FindEffect(int32_t id) const
{
    auto at = m_effects.find(id);
    return at == m_effects.end() ? AudioEffectRef() : at->second;
}

void AudioBusManager::RemoveEffect(int32_t id)
{
    m_effects.erase(id);
}

void AudioBusManager::SetEffect(AudioBus* bus, int32_t slot, AudioEffectRef effect)
{
    if (!bus || slot < 0 || slot >= AudioBus::kSlots)
        return;
    ZZALLock guard(lock);
    bus->effects[slot].swap(effect);
}

AudioEffectRef AudioBusManager::GetEffect(const AudioBus* bus, int32_t slot) const
{
    if (!bus || slot < 0 || slot >= AudioBus::kSlots)
        return {};
    return bus->effects[slot];
}

void AudioBusManager::SetBusGain(AudioBus* bus, double gain)
{
    bus->gainStage.SetParameter(1, gain);
}

double AudioBusManager::GetBusGain(const AudioBus* bus) const
{
    return bus->gainStage.Gain();
}

void AudioBusManager::SetBypass(AudioBus* bus, bool on)
{
    bus->bypass.store(on ? 1 : 0, std::memory_order_relaxed);
}

bool AudioBusManager::GetBypass(const AudioBus* bus) const
{
    return bus->bypass.load(std::memory_order_relaxed) == 1;
}

void AudioBusManager::SetEmitterBus(AudioEmitter* emitter, AudioBus* bus)
{
    if (!emitter || !bus || emitter->bus == bus)
        return;
    ZZALLock guard(lock);
    if (AudioBus* old = emitter->bus) {
        auto& list = old->emitters;
        list.erase(std::remove(list.begin(), list.end(), emitter), list.end());
    }
    if (std::find(bus->emitters.begin(), bus->emitters.end(), emitter) == bus->emitters.end())
        bus->emitters.push_back(emitter);
    Emitter_SetBus(emitter, bus);
}

void AudioBusManager::SetEmitterMainBus(AudioEmitter* emitter)
{
    SetEmitterBus(emitter, m_mainBus);
}

void AudioBusManager::NotifyDeviceChanged(const AudioDeviceInfo& device)
{
    ZZALLock guard(lock);
    for (auto& [id, effect] : m_effects)
        effect->PrepareForDevice(device);
}

void AudioBusManager::PrepareBlock(int32_t sourceChannels, int32_t outputChannels, int32_t frames, bool useBuses)
{
    m_scratchBuffer.Reshape(sourceChannels, frames);
    if (!useBuses) {
        m_directBuffer.Resize(outputChannels, frames);
        return;
    }
    m_mainBus->buffer.Resize(outputChannels, frames);
    for (AudioBus* bus : m_buses)
        bus->buffer.Resize(outputChannels, frames);
}

void AudioBusManager::MixBuses(AudioBuffer& output)
{
    AudioBuffer& main = m_mainBus->buffer;
    size_t count = size_t(main.Channels()) * size_t(main.Frames());
    for (AudioBus* bus : m_buses) {
        if (!bus->emitters.empty())
            ProcessBus(*bus);
        AddInto(main.Data(), bus->buffer.Data(), count);
    }
    ProcessBus(*m_mainBus);
    BoundMix(main.Data(), count);
    // The main bus as if added to a zeroed block: x + 0 is x, but for a negative zero, which becomes +0.
    float* out = output.Data();
    const float* in = main.Data();
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(out + i, Load4(in + i) + 0.0f);
    for (; i < count; ++i)
        out[i] = in[i] + 0.0f;
}

AudioBusManager* BusManager()
{
    return g_buses.manager.load(std::memory_order_acquire);
}

void BusManager_Create()
{
    if (!BusManager())
        g_buses.manager.store(ZZAL_New<AudioBusManager>(), std::memory_order_release);
}

void BusManager_Destroy()
{
    ZZAL_Delete(g_buses.manager.exchange(nullptr, std::memory_order_acq_rel));
}
