// The script structs of audio buses (object kind 26, class "AudioBus") and effects (kind 27, one class per
// effect type: "BitcrusherEffect" ... "CompressorEffect"). A bus struct stands for one library bus and holds its
// eight effect slots; an effect struct is a type with its parameter values and may sit in any number of slots at
// once, each placement its own library effect, and every parameter write reaches all of them.
//
// Values written by scripts are clamped by the descriptor tables of the library (zzal/AudioEffects.h); a filter
// frequency's top is 0.45 x the output's rate. The structs' library calls go through Audio_CheckResult, not the
// guard: they exist only while the bridge is ready, and after Audio_Quit their clean-up does nothing.
//
// Threads: the game thread. A struct the collector frees on its own thread does not call the library there: its
// library bus and effects are queued, and Audio_Tick destroys them (AudioStructs_RunCollectedCalls).
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>
#include <vector>

struct AudioParamDesc;
class AudioEffectStruct;

constexpr int8_t OBJECT_KIND_AUDIO_BUS = 26;
constexpr int8_t OBJECT_KIND_AUDIO_EFFECT = 27;

class AudioBusStruct final : public ZZObjectBase {
public:
    static constexpr int32_t kSlots = 8;

    // A struct for a library bus, entered in the bus table.
    static AudioBusStruct* Create(int32_t libraryBus);
    // The struct of library bus 0, kept alive for the game (Audio_Init).
    static void CreateMain();
    static AudioBusStruct* GetMain();
    // The main bus struct for its id, else the table's entry, else null.
    static AudioBusStruct* FromLibraryBus(int32_t libraryBus);
    // The struct leaves the bus table.
    static void Forget(AudioBusStruct* bus);
    // The table emptied and the main struct let go (Audio_Quit).
    static void ForgetAll();

    int32_t LibraryBus() const { return m_libraryBus; }
    bool IsMain() const;
    // The struct in slot 0-7; null for an empty slot or another slot number.
    AudioEffectStruct* GetEffect(int32_t slot) const;
    // The slot's library effect is replaced by a new placement of the struct (none for null); another slot
    // number changes nothing.
    void SetEffect(int32_t slot, AudioEffectStruct* effect);
    // Index 0 "bypass", 1 "gain": clamped, kept, and sent to the library bus.
    void SetParameter(int32_t index, double value);
    double Parameter(int32_t index) const { return m_values[index == 1]; }
    static const AudioParamDesc* GetParamDescs(int32_t* count);

    ~AudioBusStruct() override;
    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

private:
    explicit AudioBusStruct(int32_t libraryBus);

    int32_t m_libraryBus;
    double m_values[2];
    AudioEffectStruct* m_slots[kSlots] = {};
};

class AudioEffectStruct : public ZZObjectBase {
public:
    // A new struct of the type (null outside 0-11): each parameter from the parameter struct's member of its
    // name (along its prototypes), else the table's default, through single precision and SetParameter.
    static AudioEffectStruct* Create(int32_t type, ZZObjectBase* parameters);

    int32_t Type() const { return m_type; }
    const AudioParamDesc* GetParamDescs(int32_t* count) const;
    double Parameter(int32_t index) const;
    // A new library effect of the type with the current values, recorded; -1 when the library refused it.
    virtual int32_t Attach();
    // The library effect, when it is one of this struct's, destroyed and forgotten.
    void Detach(int32_t libraryEffect);
    // Clamped, kept (rounded down for whole-number parameters) and sent to every placement.
    void SetParameter(int32_t index, double value);
    const std::vector<int32_t>& Placements() const { return m_placements; }

    ~AudioEffectStruct() override;
    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

protected:
    explicit AudioEffectStruct(int32_t type);

private:
    int32_t m_type;
    std::vector<double> m_values;
    std::vector<int32_t> m_placements; // library effect ids
};

// The EQ (type 10): eight band structs of their own types, owned for the EQ's life.
class EQEffectStruct final : public AudioEffectStruct {
public:
    static constexpr int32_t kBands = 8;

    static EQEffectStruct* Create(ZZObjectBase* parameters);
    AudioEffectStruct* Band(int32_t band) const { return m_bands[band]; }
    // The EQ's placement, each band placed too and made the library EQ's band.
    int32_t Attach() override;
    void Mark(uint32_t* markBits, int32_t capacity) override;

private:
    EQEffectStruct();

    AudioEffectStruct* m_bands[kBands] = {};
};

// The library calls of structs freed on the collector's thread (Audio_Tick, Audio_Quit).
void AudioStructs_RunCollectedCalls();
