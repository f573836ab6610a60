/*
 * Gives audio buses and effects their script side: accessors, classes, and objects whose writes
 * are passed on to the zzal library. Putting an effect in a bus slot makes a new library effect,
 * whose id the effect struct records until the slot changes. g_structs is the shared state: the
 * table from library bus to struct, the class prototypes, and a queue filled on the collector's
 * thread. The queue has a lock but the table has none, so the collector's path leaves the table
 * alone, and AudioStructs_RunCollectedCalls settles both on the game thread.
 */
#include "audio/Audio_BusStruct.h"

#include "audio/Audio_Interface.h"
#include "core/GC.h"
#include "core/JS_Object.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "script/Builtin_Args.h"
#include "zzal/AudioEffects.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace {

// Entry i here, in kBandNames and in m_bands is the same band: 0 is the HPF2 band "locut", 7 the
// LPF2 band "hicut". A change of order also has to reach the gain and frequency arrays in
// EQEffectStruct::Create.
constexpr int32_t kBandTypes[EQEffectStruct::kBands] = {kEffectHPF2,   kEffectLoShelf, kEffectPeakEQ,
                                                         kEffectPeakEQ, kEffectPeakEQ,  kEffectPeakEQ,
                                                         kEffectHiShelf, kEffectLPF2};
const char* const kBandNames[EQEffectStruct::kBands] = {"locut", "loshelf", "eq1",     "eq2",
                                                        "eq3",   "eq4",     "hishelf", "hicut"};
// Indexed directly by effect type, so the rows have to follow the type numbers from 0 to 11.
const char* const kClassNames[kEffectTypeCount][2] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype"}, {"DelayEffect", "DelayEffectPrototype"},
    {"GainEffect", "GainEffectPrototype"},             {"HPF2Effect", "HPF2EffectPrototype"},
    {"LPF2Effect", "LPF2EffectPrototype"},             {"Reverb1Effect", "Reverb1EffectPrototype"},
    {"TremoloEffect", "TremoloEffectPrototype"},       {"PeakEQEffect", "PeakEQEffectPrototype"},
    {"HiShelfEffect", "HiShelfEffectPrototype"},       {"LoShelfEffect", "LoShelfEffectPrototype"},
    {"EQEffect", "EQEffectPrototype"},                 {"CompressorEffect", "CompressorEffectPrototype"}};

// The library ids of structs the collector freed on its own thread, destroyed on the game thread.
struct CollectedCalls {
    std::mutex lock;
    std::vector<int32_t> buses;
    std::vector<int32_t> effects;
};

struct StructState {
    // Raw pointers, not owners. An entry can outlast its struct: the collector's thread deletes
    // the struct, and the entry goes at the next AudioStructs_RunCollectedCalls. FromLibraryBus
    // therefore asks Collected before it returns a pointer.
    std::unordered_map<int32_t, AudioBusStruct*> buses; // library bus -> struct, the main bus not among them
    AudioBusStruct* main = nullptr;
    ZZObjectBase* busPrototype = nullptr;
    ZZObjectBase* effectPrototypes[kEffectTypeCount] = {};
    CollectedCalls collected;
};

StructState g_structs;

// True from the moment the collector queues the bus until the game thread takes the queue over. It
// locks the queue itself, so it must not be called with that lock held; std::mutex is not
// recursive.
bool Collected(int32_t libraryBus)
{
    std::lock_guard<std::mutex> guard(g_structs.collected.lock);
    const std::vector<int32_t>& buses = g_structs.collected.buses;
    return std::find(buses.begin(), buses.end(), libraryBus) != buses.end();
}

// By the order of kClassNames the range runs from type 3 to type 9. Reverb1 and Tremolo lie inside
// it without being filters, which leaves five types whose parameter 1 is a frequency.
bool IsFilterFrequency(int32_t type, int32_t index)
{
    return index == 1 && type >= kEffectHPF2 && type <= kEffectLoShelf && type != kEffectReverb1 &&
           type != kEffectTremolo;
}

// The rate the filter tops follow; 48000 when the library cannot tell.
double OutputRate()
{
    // Readiness is tested first, so the library is not asked before Audio_Init or after
    // Audio_Quit.
    uint32_t rate = 0;
    if (!Audio_IsReady() || Audio_CheckResult(ZZAL_EngineGetSampleRate(&rate)) != ZZAL_OK)
        return 48000.0;
    return double(rate);
}

void SetNumber(RValue* result, double value)
{
    // The old value is released before the cell is overwritten, as it may still hold a reference;
    // SetBool and SetObject keep the same order.
    RValue_Free(result);
    RValue_InitReal(result, value);
}

void SetBool(RValue* result, bool value)
{
    RValue_Free(result);
    RValue_InitBool(result, value ? 1 : 0);
}

void SetObject(RValue* result, ZZObjectBase* object)
{
    RValue_Free(result);
    if (object)
        RValue_InitObject(result, object);
    else
        result->kind = VALUE_UNDEFINED;
}

// A getter receives the index as its first argument, undefined when the script names none. A
// setter receives the value first and the index second, hence the separate SetterIndex.
int32_t IndexOf(RValue** args)
{
    return args[0]->Kind() == VALUE_UNDEFINED ? INDEX_WHOLE_VALUE : ZZGI32(args[0], 0);
}

// A setter's element index: the second argument when the write names one.
int32_t SetterIndex(int argc, RValue** args)
{
    return argc >= 2 ? ZZGI32(args[1], 0) : INDEX_WHOLE_VALUE;
}

// --- bus properties

RValue* BusGetBypass(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    // Bypass and gain are read back from the library, not from m_values. When the bridge is not
    // ready Audio_BusGetParameter answers 0, which reads here as false.
    auto* bus = static_cast<AudioBusStruct*>(self);
    SetBool(result, Audio_BusGetParameter(bus, 0) != 0.0);
    return result;
}

RValue* BusSetBypass(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    static_cast<AudioBusStruct*>(self)->SetParameter(0, ZZGB(args[0], 0) ? 1.0 : 0.0);
    return result;
}

RValue* BusGetGain(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    SetNumber(result, Audio_BusGetParameter(static_cast<AudioBusStruct*>(self), 1));
    return result;
}

RValue* BusSetGain(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    static_cast<AudioBusStruct*>(self)->SetParameter(1, ZZGR(args[0], 0));
    return result;
}

RValue* BusGetEffects(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    auto* bus = static_cast<AudioBusStruct*>(self);
    int32_t index = IndexOf(args);
    // Without an index the script gets a fresh array of the eight slots, undefined where a slot is
    // empty. It is a copy, so storing into it later leaves the bus as it is.
    if (index == INDEX_WHOLE_VALUE) {
        RValue_Free(result);
        result->kind = VALUE_ARRAY;
        result->arr = Array_Create();
        for (int32_t slot = 0; slot < AudioBusStruct::kSlots; ++slot) {
            RValue item;
            item.v64 = 0;
            item.flags = 0;
            item.kind = VALUE_UNDEFINED;
            if (AudioEffectStruct* effect = bus->GetEffect(slot))
                RValue_InitObject(&item, effect);
            result->arr->Append(&item);
        }
    } else if (index >= AudioBusStruct::kSlots) {
        Runtime_Error("Invalid index %d for array of size %d.", index, AudioBusStruct::kSlots);
    } else {
        // A negative index other than INDEX_WHOLE_VALUE also arrives here; GetEffect refuses it
        // with null, which the script sees as undefined.
        SetObject(result, bus->GetEffect(index));
    }
    return result;
}

RValue* BusSetEffects(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    auto* bus = static_cast<AudioBusStruct*>(self);
    int32_t index = SetterIndex(argc, args);
    const RValue* value = args[0];
    // An assignment to the property itself is told apart first, so that it gets its own message
    // and is not taken for an element number. After that, 8 and above is an error, while a
    // negative index is ignored without one.
    if (index == INDEX_WHOLE_VALUE) {
        Runtime_Error("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
    } else if (index >= AudioBusStruct::kSlots) {
        Runtime_Error("Invalid index %d for array of size %d.", index, AudioBusStruct::kSlots);
    } else if (index < 0) {
        return result;
    } else if (value->Kind() == VALUE_OBJECT && value->obj && value->obj->m_kind == OBJECT_KIND_AUDIO_EFFECT) {
        // The kind test above is what makes this cast valid. An EQ registers with the same kind
        // through its base constructor, so it can sit in a slot as well.
        bus->SetEffect(index, static_cast<AudioEffectStruct*>(value->obj));
    } else if (value->Kind() == VALUE_UNDEFINED) {
        bus->SetEffect(index, nullptr);
    } else {
        Runtime_Error("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
    }
    return result;
}

const BuiltinClassProperty kBusRows[] = {
    {"bypass", BusGetBypass, BusSetBypass},
    {"gain", BusGetGain, BusSetGain},
    {"effects", BusGetEffects, BusSetEffects},
};

// --- effect properties: one getter and setter per parameter index, and one getter per EQ band

RValue* EffectGetType(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    RValue_Free(result);
    RValue_InitFromInt(result, static_cast<AudioEffectStruct*>(self)->Type());
    return result;
}

template <int32_t Index>
RValue* EffectGet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    // Read from the struct's own values, because an effect may have several placements in the
    // library or none at all.
    double value = static_cast<AudioEffectStruct*>(self)->Parameter(Index);
    if (Index == 0)
        SetBool(result, value != 0.0);
    else
        SetNumber(result, value);
    return result;
}

template <int32_t Index>
RValue* EffectSet(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue** args)
{
    // Numbers pass through single precision: a script that writes 0.1 stores about 0.1000000015
    // before clamping.
    double value = Index == 0 ? (ZZGB(args[0], 0) ? 1.0 : 0.0) : double(float(ZZGR(args[0], 0)));
    static_cast<AudioEffectStruct*>(self)->SetParameter(Index, value);
    return result;
}

template <int32_t Band>
RValue* EQGetBand(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    SetObject(result, static_cast<EQEffectStruct*>(self)->Band(Band));
    return result;
}

// An accessor is not told which parameter it serves, so the number is fixed as a template argument
// and entry i serves parameter i. An effect type with more than kMaxParams parameters would need
// both tables lengthened.
constexpr TSLFunction kParamGetters[ParamEffect::kMaxParams] = {EffectGet<0>, EffectGet<1>, EffectGet<2>,
                                                                EffectGet<3>, EffectGet<4>, EffectGet<5>,
                                                                EffectGet<6>, EffectGet<7>};
constexpr TSLFunction kParamSetters[ParamEffect::kMaxParams] = {EffectSet<0>, EffectSet<1>, EffectSet<2>,
                                                                EffectSet<3>, EffectSet<4>, EffectSet<5>,
                                                                EffectSet<6>, EffectSet<7>};
constexpr TSLFunction kBandGetters[EQEffectStruct::kBands] = {EQGetBand<0>, EQGetBand<1>, EQGetBand<2>,
                                                              EQGetBand<3>, EQGetBand<4>, EQGetBand<5>,
                                                              EQGetBand<6>, EQGetBand<7>};

// The rows of a type's class: "type", its parameters, and for the EQ its bands.
const std::vector<BuiltinClassProperty>& EffectRows(int32_t type)
{
    static std::vector<BuiltinClassProperty> rows[kEffectTypeCount];
    std::vector<BuiltinClassProperty>& own = rows[type];
    // The rows are built for the first struct of a type and reused afterwards. type has to be 0 to
    // 11, which AudioEffectStruct::Create sees to.
    if (own.empty()) {
        own.push_back({"type", EffectGetType, nullptr});
        int32_t count = 0;
        const AudioParamDesc* descs = AudioEffect_ParamDescs(type, &count);
        for (int32_t i = 0; i < count; ++i)
            own.push_back({descs[i].name, kParamGetters[i], kParamSetters[i]});
        // The type test sits in the loop condition, so other types add no rows here. Bands have no
        // setter; a script changes a band through the struct the getter returns.
        for (int32_t band = 0; type == kEffectEQ && band < EQEffectStruct::kBands; ++band)
            own.push_back({kBandNames[band], kBandGetters[band], nullptr});
    }
    return own;
}

// A member of the parameter struct as a number, when it has one of the name.
bool MemberNumber(ZZObjectBase* parameters, const char* name, double* out)
{
    // For a missing member *out is left as it was, so callers put their default there first.
    if (!parameters || !JS_HasProperty(parameters, name))
        return false;
    RValue value;
    RValue_InitUnset(&value);
    JS_GetProperty(parameters, &value, name);
    *out = value.Kind() == VALUE_NUMBER ? value.val : RValue_ToReal(&value);
    RValue_Free(&value);
    return true;
}

} // namespace

// --- AudioBusStruct

AudioBusStruct::AudioBusStruct(int32_t libraryBus) : ZZObjectBase(0, VALUE_UNSET), m_libraryBus(libraryBus)
{
    Register(OBJECT_KIND_AUDIO_BUS);
    SetupBuiltinClass(&g_structs.busPrototype, "AudioBus", "AudioBusPrototype", kBusRows, int(std::size(kBusRows)));
    int32_t count = 0;
    const AudioParamDesc* descs = AudioBus_ParamDescs(&count);
    m_values[0] = descs[0].defaultValue;
    m_values[1] = descs[1].defaultValue;
}

AudioBusStruct* AudioBusStruct::Create(int32_t libraryBus)
{
    auto* bus = new AudioBusStruct(libraryBus);
    // Assigned, not inserted: if the library gives an id out again, the entry points at the newest
    // struct. Forget allows for this by comparing pointers.
    g_structs.buses[libraryBus] = bus;
    return bus;
}

void AudioBusStruct::CreateMain()
{
    // The main bus stays out of the table, so FromLibraryBus compares it separately. GC_KeepAlive
    // holds it even while no script refers to it.
    g_structs.main = new AudioBusStruct(0);
    GC_KeepAlive(g_structs.main);
}

AudioBusStruct* AudioBusStruct::GetMain()
{
    return g_structs.main;
}

AudioBusStruct* AudioBusStruct::FromLibraryBus(int32_t libraryBus)
{
    if (g_structs.main && libraryBus == g_structs.main->m_libraryBus)
        return g_structs.main;
    // The entry of a queued bus points at a deleted struct, so it counts as absent. An unknown id
    // such as -1 gives null too.
    auto at = g_structs.buses.find(libraryBus);
    return at == g_structs.buses.end() || Collected(libraryBus) ? nullptr : at->second;
}

void AudioBusStruct::Forget(AudioBusStruct* bus)
{
    // Erased only while the entry is still this struct's, so that a late destructor cannot remove
    // a newer struct under the same id.
    auto at = g_structs.buses.find(bus->m_libraryBus);
    if (at != g_structs.buses.end() && at->second == bus)
        g_structs.buses.erase(at);
}

void AudioBusStruct::ForgetAll()
{
    g_structs.buses.clear();
    g_structs.main = nullptr;
}

bool AudioBusStruct::IsMain() const
{
    return this == g_structs.main;
}

AudioEffectStruct* AudioBusStruct::GetEffect(int32_t slot) const
{
    // The cast turns a negative slot into a large number, so one comparison checks both ends: -1
    // becomes 4294967295, which is not below 8.
    return uint32_t(slot) < uint32_t(kSlots) ? m_slots[slot] : nullptr;
}

void AudioBusStruct::SetEffect(int32_t slot, AudioEffectStruct* effect)
{
    if (uint32_t(slot) >= uint32_t(kSlots) || !Audio_IsReady())
        return;
    // The library is asked for the id it holds, because the struct pointer alone does not tell
    // which of the effect's placements belongs to this slot. The slot is cleared before Detach
    // destroys that library effect, so the bus is not left holding a destroyed one.
    int32_t held = -1;
    Audio_CheckResult(ZZAL_BusGetEffect(m_libraryBus, slot, &held));
    if (held != -1) {
        Audio_CheckResult(ZZAL_BusClearEffect(m_libraryBus, slot));
        if (m_slots[slot])
            m_slots[slot]->Detach(held);
    }
    if (effect)
        GC_WriteBarrier(this, effect);
    m_slots[slot] = effect;
    if (!effect)
        return;
    // If Attach fails, the struct stays in m_slots, where GetEffect still finds it, while no
    // library effect is set for the slot.
    int32_t placed = effect->Attach();
    if (placed != -1)
        Audio_CheckResult(ZZAL_BusSetEffect(m_libraryBus, slot, placed));
}

void AudioBusStruct::SetParameter(int32_t index, double value)
{
    int32_t count = 0;
    const AudioParamDesc* descs = AudioBus_ParamDescs(&count);
    if (index < 0 || index >= count)
        return;
    m_values[index] = AudioParam_Clamp(descs[index], value);
    Audio_BusSetParameter(this, index, m_values[index]);
}

const AudioParamDesc* AudioBusStruct::GetParamDescs(int32_t* count)
{
    return AudioBus_ParamDescs(count);
}

AudioBusStruct::~AudioBusStruct()
{
    // Freed on the collector's thread, the struct has handed its library bus to the game thread, which alone
    // touches the bus table and the library.
    if (m_libraryBus == -1)
        return;
    if (Audio_IsReady())
        Audio_BusDestroy(this);
    else
        Forget(this);
}

void AudioBusStruct::Mark(uint32_t* markBits, int32_t capacity)
{
    // An effect in a slot is greyed along with its bus, so it lives on even when the script has
    // dropped its own reference to it.
    if (!MarkBase(markBits, capacity))
        return;
    for (AudioEffectStruct* effect : m_slots) {
        if (effect)
            GC_Grey(effect, false);
    }
}

void AudioBusStruct::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void AudioBusStruct::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    {
        // The id is queued first and then replaced by -1, so the destructor run by the delete
        // below returns at once. The main bus is not queued, since library bus 0 is not destroyed
        // through its struct.
        std::lock_guard<std::mutex> guard(g_structs.collected.lock);
        if (!IsMain())
            g_structs.collected.buses.push_back(m_libraryBus);
    }
    m_libraryBus = -1;
    delete this;
}

// --- AudioEffectStruct

AudioEffectStruct::AudioEffectStruct(int32_t type) : ZZObjectBase(0, VALUE_UNSET), m_type(type)
{
    Register(OBJECT_KIND_AUDIO_EFFECT);
    const std::vector<BuiltinClassProperty>& rows = EffectRows(type);
    SetupBuiltinClass(&g_structs.effectPrototypes[type], kClassNames[type][0], kClassNames[type][1], rows.data(),
                      int(rows.size()));
    int32_t count = 0;
    const AudioParamDesc* descs = AudioEffect_ParamDescs(type, &count);
    // One value per descriptor, so an index that passes the count test in SetParameter also fits
    // this vector.
    for (int32_t i = 0; i < count; ++i)
        m_values.push_back(descs[i].defaultValue);
}

AudioEffectStruct* AudioEffectStruct::Create(int32_t type, ZZObjectBase* parameters)
{
    // The EQ branches off first, because a plain AudioEffectStruct of that type would have no
    // bands.
    if (type == kEffectEQ)
        return EQEffectStruct::Create(parameters);
    if (type < 0 || type >= kEffectTypeCount)
        return nullptr;
    auto* effect = new AudioEffectStruct(type);
    int32_t count = 0;
    const AudioParamDesc* descs = AudioEffect_ParamDescs(type, &count);
    for (int32_t i = 0; i < count; ++i) {
        double value = descs[i].defaultValue;
        MemberNumber(parameters, descs[i].name, &value);
        // SetParameter clamps the defaults as well, which matters for filters, whose top follows
        // the output rate. No placement exists yet, so nothing is sent to the library.
        effect->SetParameter(i, double(float(value)));
    }
    return effect;
}

const AudioParamDesc* AudioEffectStruct::GetParamDescs(int32_t* count) const
{
    return AudioEffect_ParamDescs(m_type, count);
}

double AudioEffectStruct::Parameter(int32_t index) const
{
    return index >= 0 && size_t(index) < m_values.size() ? m_values[size_t(index)] : 0.0;
}

int32_t AudioEffectStruct::Attach()
{
    int32_t id = -1;
    if (!Audio_IsReady() ||
        Audio_CheckResult(ZZAL_EffectCreate(m_type, m_values.data(), int32_t(m_values.size()), &id)) != ZZAL_OK)
        return -1;
    // A struct set in two slots has two ids here, one for each call.
    m_placements.push_back(id);
    return id;
}

void AudioEffectStruct::Detach(int32_t libraryEffect)
{
    auto at = std::find(m_placements.begin(), m_placements.end(), libraryEffect);
    if (at == m_placements.end())
        return;
    ZZAL_EffectDestroy(libraryEffect);
    m_placements.erase(at);
}

void AudioEffectStruct::SetParameter(int32_t index, double value)
{
    int32_t count = 0;
    const AudioParamDesc* descs = GetParamDescs(&count);
    if (index < 0 || index >= count)
        return;
    if (IsFilterFrequency(m_type, index)) {
        // The cap replaces the table's maximum: at 48000 it is 21600. Not-a-number fails both
        // comparisons and ends as the minimum.
        double top = 0.45 * OutputRate();
        value = value > top ? top : (value > descs[index].minimum ? value : descs[index].minimum);
    } else {
        value = AudioParam_Clamp(descs[index], value);
    }
    m_values[size_t(index)] = value;
    for (int32_t id : m_placements)
        ZZAL_EffectSetParameter(id, index, value);
}

AudioEffectStruct::~AudioEffectStruct()
{
    if (!Audio_IsReady())
        return;
    for (int32_t id : m_placements)
        ZZAL_EffectDestroy(id);
}

void AudioEffectStruct::Mark(uint32_t* markBits, int32_t capacity)
{
    MarkBase(markBits, capacity);
}

void AudioEffectStruct::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void AudioEffectStruct::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    {
        std::lock_guard<std::mutex> guard(g_structs.collected.lock);
        g_structs.collected.effects.insert(g_structs.collected.effects.end(), m_placements.begin(),
                                           m_placements.end());
    }
    // Clearing the list after the copy keeps the destructor from destroying the same library
    // effects on this thread.
    m_placements.clear();
    delete this;
}

// --- EQEffectStruct

EQEffectStruct::EQEffectStruct() : AudioEffectStruct(kEffectEQ) {}

EQEffectStruct* EQEffectStruct::Create(ZZObjectBase* parameters)
{
    auto* eq = new EQEffectStruct();
    double bypass = 0.0;
    MemberNumber(parameters, "bypass", &bypass);
    eq->SetParameter(0, bypass);
    bool given = parameters != nullptr;
    // Gains in decibels of the bands made without a struct of their own; without any parameter struct the EQ
    // starts as a recognisable curve rather than flat.
    const double kDefaultGains[kBands] = {0.0, given ? 0.0 : 12.0, given ? 0.0 : -24.0, 0.0, 0.0, 0.0,
                                          given ? 0.0 : 18.0, 0.0};
    const double kFrequencies[kBands] = {10.0, 200.0, 500.0, 1000.0, 2000.0, 3000.0, 5000.0, 0.0};
    for (int32_t band = 0; band < kBands; ++band) {
        ZZObjectBase* bandParameters = nullptr;
        if (parameters && JS_HasProperty(parameters, kBandNames[band])) {
            RValue value;
            RValue_InitUnset(&value);
            JS_GetProperty(parameters, &value, kBandNames[band]);
            // A band member that is not a plain struct is treated like a missing one, and the band
            // gets the defaults below.
            if (value.Kind() == VALUE_OBJECT && value.obj && value.obj->m_kind == OBJECT_KIND_STRUCT)
                bandParameters = value.obj;
            RValue_Free(&value);
        }
        AudioEffectStruct* bandStruct = AudioEffectStruct::Create(kBandTypes[band], bandParameters);
        // Create has filled such a band from the descriptors, and its frequency and shape are now
        // overwritten. Without a parameter struct, loshelf starts at 200 with +12 dB, eq1 at 500
        // with -24 dB and hishelf at 5000 with +18 dB. With one, a missing band is flat at 0 dB.
        if (!bandParameters) {
            bool pass = kBandTypes[band] == kEffectHPF2 || kBandTypes[band] == kEffectLPF2;
            int32_t count = 0;
            const AudioParamDesc* descs = AudioEffect_ParamDescs(kBandTypes[band], &count);
            // The last band's 0.0 in kFrequencies is not used: it takes the descriptor's maximum,
            // which SetParameter then caps by the output rate.
            bandStruct->SetParameter(1, band == kBands - 1 ? descs[1].maximum : kFrequencies[band]);
            if (pass)
                bandStruct->SetParameter(2, 1.0);
            else
                bandStruct->SetParameter(3, Audio_DbToLin(kDefaultGains[band]));
        }
        GC_WriteBarrier(eq, bandStruct);
        eq->m_bands[band] = bandStruct;
    }
    return eq;
}

int32_t EQEffectStruct::Attach()
{
    int32_t id = AudioEffectStruct::Attach();
    if (id == -1)
        return -1;
    // The EQ is placed before its bands because they are set on its library id. Each band struct
    // records its own id, so a later write to a band goes straight to that library effect.
    for (int32_t band = 0; band < kBands; ++band) {
        int32_t placed = m_bands[band]->Attach();
        Audio_CheckResult(ZZAL_EffectSetBand(id, band, placed));
    }
    return id;
}

void EQEffectStruct::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity))
        return;
    for (AudioEffectStruct* band : m_bands) {
        if (band)
            GC_Grey(band, false);
    }
}

// --- the collector's hand-over

void AudioStructs_RunCollectedCalls()
{
    // Both lists are swapped out under the lock and worked off after it is released, so the
    // collector's thread does not wait for library calls.
    std::vector<int32_t> buses;
    std::vector<int32_t> effects;
    {
        std::lock_guard<std::mutex> guard(g_structs.collected.lock);
        buses.swap(g_structs.collected.buses);
        effects.swap(g_structs.collected.effects);
    }
    for (int32_t bus : buses) {
        // Since the swap, Collected no longer reports this id, so the stale table entry has to go
        // before this function returns to code that may look it up.
        g_structs.buses.erase(bus);
        Audio_CheckResult(ZZAL_BusDestroy(bus));
    }
    for (int32_t effect : effects)
        ZZAL_EffectDestroy(effect);
}
