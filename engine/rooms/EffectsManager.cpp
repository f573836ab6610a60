/*
 * Turns effect names into live FX objects and drives them through steps and drawing. GetInfo finds
 * or builds a definition, CreateInstance gives it a host and stores the defaults as host members,
 * and SetupLayerEffect hangs the result on a layer and lists that layer in its room. Step and the
 * event calls then walk the room's list and call host methods by name, so filters and script
 * effects are driven alike. Init has to run before a script effect can be made, because its struct
 * needs the owner instance. Surfaces lent to filters return to a pool that Step sweeps.
 */
#include "rooms/EffectsManager.h"

#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "render/GR_Surface.h"
#include "render/Shader.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/FilterHost.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Code_Event.h"
#include "script/Function_Internals.h"
#include "script/Script_Main.h"

#include <cstring>

EffectsManager g_EffectsManager;

namespace {

constexpr uint32_t kMemberAttributes = 7;

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// One parameter value as a script value: floats as numbers, ints and bools as 32-bit integers, sprite names as the
// sprite's index.
void ValueOf(int32_t kind, const void* values, int32_t i, RValue* out)
{
    // A kind outside the three plain ones is read as text pointers, so it must be range-checked
    // before it gets here, as SetParameterRaw does.
    switch (kind) {
    case EFFECT_TYPE_FLOAT:
        RValue_InitReal(out, double(static_cast<const float*>(values)[i]));
        break;
    case EFFECT_TYPE_INT:
        RValue_InitInt32(out, static_cast<const int32_t*>(values)[i]);
        break;
    case EFFECT_TYPE_BOOL:
        RValue_InitInt32(out, static_cast<const uint8_t*>(values)[i] ? 1 : 0);
        break;
    default: {
        const char* name = static_cast<const char* const*>(values)[i];
        RValue_InitInt32(out, name ? Sprite_Find(name) : -1);
    }
    }
}

// count below 2 a single value, else an array of count values.
void StoreMember(ZZObjectBase* host, const char* name, int32_t kind, int32_t count, const void* values)
{
    RValue value;
    RValue_InitUnset(&value);
    if (count < 2) {
        ValueOf(kind, values, 0, &value);
    } else {
        value.kind = VALUE_UNDEFINED;
        Array_FromReals(&value, 0);
        // The array is held only by a local while items are appended, and appending can allocate,
        // so it is rooted until the loop ends.
        GCRootScope keep(value.arr->holder);
        for (int32_t i = 0; i < count; ++i) {
            RValue item;
            ValueOf(kind, values, i, &item);
            Array_AppendValue(&value, &item);
        }
    }
    host->AddValue(name, &value, kMemberAttributes);
    RValue_Free(&value);
}

// A parameter's defaults in the raw layout SetParameterRaw reads.
struct RawValues {
    // From returns a pointer into one of these lists, so this object must outlive the use of that
    // pointer. The entries of texts borrow the characters of the parameter's own strings.
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<uint8_t> bools;
    std::vector<const char*> texts;

    // Fills the number layouts side by side, then hands out the one that fits the type. A default
    // of 0.5 goes in as 0.5, 0 and 1: the integer conversion drops the fraction, while a non-zero
    // number counts as true. The lists are appended to and not cleared, so one object serves one
    // parameter.
    const void* From(const EffectParameter& p)
    {
        for (double number : p.defaults.numbers) {
            floats.push_back(float(number));
            ints.push_back(int32_t(number));
            bools.push_back(number != 0);
        }
        for (const std::string& text : p.defaults.texts)
            texts.push_back(text.c_str());
        switch (p.type) {
        case EFFECT_TYPE_FLOAT:
            return floats.data();
        case EFFECT_TYPE_INT:
            return ints.data();
        case EFFECT_TYPE_BOOL:
            return bools.data();
        default:
            return texts.data();
        }
    }
};

void DisposeEffectStruct(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue*)
{
    Effect_CallEvent(self, "cleanup", 0, nullptr);
}

// "_effect_rain" gives an effect run by the script "_effect_rain"; "_filter_blur" gives a filter
// over the shader "_filter_blur_shader". A name without an effect prefix counts as a filter.
std::shared_ptr<EffectInfo> DefaultInfo(const char* name)
{
    auto info = std::make_shared<EffectInfo>();
    info->name = info->displayName = name;
    const bool effect = StartsWith(name, "effect_") || StartsWith(name, "_effect_");
    info->kind = effect ? EFFECT_KIND_EFFECT : EFFECT_KIND_FILTER;
    info->scriptName = effect ? info->name : info->name + "_shader";
    return info;
}

ZZObjectBase* MakeEffectStruct(const EffectInfo& info, CInstance* owner)
{
    // The owner is required because the constructor runs with it as both self and other.
    const int32_t script = Script_FindByName(info.scriptName.c_str());
    if (script < 0 || !owner)
        return nullptr;
    RValue result;
    result.kind = VALUE_UNDEFINED;
    RValue constructor;
    RValue_InitReal(&constructor, script);
    F_NewTSLObject(result, owner, owner, 1, &constructor);
    if (result.Kind() != VALUE_OBJECT || !result.obj)
        return nullptr;
    Effect_AddNativeMethod(result.obj, "@@Dispose@@", DisposeEffectStruct);
    return result.obj;
}

} // namespace

void Effect_AddNativeMethod(ZZObjectBase* object, const char* name, BuiltinHandler handler)
{
    // Creating the method can start a collection, and the object may not be reachable from
    // anywhere else yet.
    GCRootScope keep(object);
    auto* method = new CScriptRef();
    method->m_builtin = handler;
    method->m_pName = name;
    object->AddObject(name, method, kMemberAttributes);
}

// --- EffectInstance

EffectInstance::EffectInstance(ZZObjectBase* host, std::shared_ptr<const EffectInfo> info, int32_t serial)
    : ZZObjectBase(0, VALUE_UNSET), m_pHost(host), m_info(std::move(info)), m_serial(serial)
{
    // The kind set here is what Effect_InstanceOf tests before it casts. The write barrier tells
    // the collector about the new reference to the host.
    Register(OBJECT_KIND_EFFECT_INSTANCE);
    GC_WriteBarrier(this, host);
}

void EffectInstance::Mark(uint32_t* markBits, int32_t capacity)
{
    // The collector cannot see the plain host pointer by itself; without greying it here the host
    // could be collected while the FX object still uses it.
    if (MarkBase(markBits, capacity) && m_pHost)
        GC_Grey(m_pHost, false);
}

// The object was made with new and deletes itself once the base has finished, so nothing may touch
// it after this call.
void EffectInstance::Free(bool keepMap)
{
    ZZObjectBase::Free(false);
    delete this;
}

void EffectInstance::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

// From here on the FX object has no host, which is why users of m_pHost test it for null.
void EffectInstance::ClearWeakRefs()
{
    m_pHost = nullptr;
    ZZObjectBase::ClearWeakRefs();
}

void EffectInstance::ApplyDefaults()
{
    for (const EffectParameter& p : m_info->parameters) {
        // A parameter of unknown type must be skipped, since ValueOf would take its values for
        // text pointers.
        if (p.name.empty() || !p.defaults.present || p.type == EFFECT_TYPE_UNKNOWN)
            continue;
        RawValues raw;
        const void* values = raw.From(p);
        // Samplers keep sprite names in texts and the other types keep numbers, so the count must
        // come from the same list From handed out.
        const int32_t count = p.type == EFFECT_TYPE_SAMPLER ? int32_t(p.defaults.texts.size())
                                                            : int32_t(p.defaults.numbers.size());
        SetParameterRaw(p.name.c_str(), p.type, count, values);
    }
}

void EffectInstance::SetParameterRaw(const char* name, int32_t kind, int32_t count, const void* values)
{
    // A count of 0 has no value to store: reading the first one would run past the values.
    if (!m_pHost || !name || !values || count <= 0 || kind < EFFECT_TYPE_FLOAT || kind > EFFECT_TYPE_SAMPLER)
        return;
    StoreMember(m_pHost, name, kind, count, values);
}

void EffectInstance::SetSingleLayer(bool on)
{
    if (m_pHost)
        m_pHost->AddInt("tqAffectsSingleLayerOnly", on ? 1 : 0, kMemberAttributes);
}

// --- the manager

void EffectsManager::AddInfo(const char* name, std::shared_ptr<EffectInfo> info)
{
    m_infos[name ? name : ""] = std::move(info);
}

void EffectsManager::ClearInfos()
{
    m_infos.clear();
}

std::shared_ptr<const EffectInfo> EffectsManager::GetInfo(const char* name)
{
    if (!name)
        return nullptr;
    auto found = m_infos.find(name);
    if (found != m_infos.end())
        return found->second;
    const std::string global = std::string(name) + "_info";
    ZZObjectBase* globals = GC_GetGlobalObject();
    RValue* text = globals ? globals->FindVarSlotByName(global.c_str()) : nullptr;
    if (text && text->Kind() == VALUE_STRING && text->str && text->str->text) {
        g_DebugConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", name, text->str->text);
        auto info = std::make_shared<EffectInfo>();
        std::string error;
        // A failed parse registers nothing, so the next lookup of the name parses the text and
        // raises the error again.
        if (!EffectInfo_Parse(info.get(), text->str->text, &error)) {
            Runtime_Error("JSON parse error : %s", error.c_str());
            return nullptr;
        }
        m_infos[name] = info;
        return info;
    }
    // The default is remembered too, so an "_info" global set after the first lookup is not read
    // until the definitions are cleared.
    auto info = DefaultInfo(name);
    m_infos[name] = info;
    return info;
}

EffectInstance* EffectsManager::CreateInstance(const char* name)
{
    std::shared_ptr<const EffectInfo> info = GetInfo(name);
    if (!info)
        return nullptr;
    ZZObjectBase* host = nullptr;
    if (info->kind == EFFECT_KIND_EFFECT) {
        host = MakeEffectStruct(*info, m_pOwner);
    } else if (info->kind == EFFECT_KIND_FILTER) {
        const int32_t shader = Shader_Find(info->scriptName.c_str());
        if (shader >= 0)
            host = new FilterHost(Shader_Data(shader), info);
    }
    if (!host)
        return nullptr;
    // Until the FX object can mark it, the host is known only to this local, and allocating the FX
    // object could collect it.
    GCRootScope keepHost(host);
    auto* instance = new EffectInstance(host, info, m_serial);
    // Wraps from the largest 32-bit value to 0, avoiding signed overflow.
    m_serial = m_serial == 2147483647 ? 0 : m_serial + 1;
    GCRootScope keepInstance(instance);
    // The defaults go first so that the single-layer flag ends as 0 even if a parameter of that
    // very name has a default.
    instance->ApplyDefaults();
    instance->SetSingleLayer(false);
    return instance;
}

void EffectsManager::Init()
{
    if (m_initialised)
        return;
    if (m_pOwner)
        ObjectContainer_Remove(m_pOwner);
    // The owner has to exist before the layers are visited, because MakeEffectStruct refuses to
    // work without one.
    m_pOwner = new CInstance(0, 0, 0, Object_InternalIndex(), false);
    GC_KeepAlive(m_pOwner);
    for (int32_t i = 0; i < Room_GetAssetCount(); ++i) {
        CRoom* room = Room_GetAsset(i);
        for (CLayer* layer = room ? room->m_pFirstLayer : nullptr; layer; layer = layer->next) {
            // A layer named "filter_blur" registers the definition "_filter_blur" here, even when
            // SetupLayerEffect then makes nothing because the layer already holds an effect value.
            if (!layer->effectInfo && layer->name &&
                (StartsWith(layer->name, "effect_") || StartsWith(layer->name, "filter_")))
                GetInfo((std::string("_") + layer->name).c_str());
            SetupLayerEffect(room, layer);
        }
    }
    m_initialised = true;
}

void EffectsManager::SetupLayerEffect(CRoom* room, CLayer* layer)
{
    EffectInstance* fx = nullptr;
    const LayerEffectInfo* description = layer->effectInfo;
    if (description) {
        // A description takes precedence over the layer's name: if its FX object cannot be made,
        // the name is not tried instead.
        fx = CreateInstance(description->effectType);
    } else if (layer->name && layer->effect.Kind() == VALUE_UNDEFINED &&
               (StartsWith(layer->name, "effect_") || StartsWith(layer->name, "filter_"))) {
        fx = CreateInstance((std::string("_") + layer->name).c_str());
    }
    if (!fx)
        return;
    RValue value;
    RValue_InitObject(&value, fx);
    Layer_SetEffect(layer, &value);
    room->AddEffectLayer(layer->id);
    if (!description) {
        fx->SetSingleLayer(false);
        return;
    }
    // CreateInstance has already stored the defaults, so these values overwrite them, and
    // parameters the description omits keep their defaults.
    for (int32_t i = 0; i < description->paramCount; ++i) {
        const LayerEffectParam& p = description->params[i];
        fx->SetParameterRaw(p.name, p.kind, p.count, p.values);
    }
    fx->SetSingleLayer(description->singleLayerOnly != 0);
}

// Pooled surfaces are freed here whether or not they are in use. Definitions and the step counter
// are kept, and clearing m_initialised lets Init run again.
void EffectsManager::Shutdown()
{
    RValue undefined;
    undefined.kind = VALUE_UNDEFINED;
    for (int32_t i = 0; i < Room_GetAssetCount(); ++i) {
        CRoom* room = Room_GetAsset(i);
        if (!room)
            continue;
        for (int32_t id : room->m_effectLayerIds)
            Layer_SetEffect(Layer_FindById(room, id), &undefined);
        room->ClearEffectLayers();
    }
    if (m_pOwner)
        ObjectContainer_Remove(m_pOwner);
    m_pOwner = nullptr;
    for (const EffectSurfaceEntry& entry : m_pool)
        GR_Surface_Free(entry.surface, false);
    m_pool.clear();
    m_initialised = false;
}

void EffectsManager::Step(CRoom* room)
{
    if (!room)
        room = Room_GetCurrent();
    if (room) {
        // A step may change the list (a host's "step" setting effects): walk a copy.
        const std::vector<int32_t> ids = room->m_effectLayerIds;
        for (int32_t id : ids) {
            CLayer* layer = Layer_FindById(room, id);
            if (!layer)
                continue;
            layer->effectEnabled = layer->effectToBeEnabled;
            EffectInstance* fx = Effect_InstanceOf(&layer->effect);
            // The stamp handles an FX object shared by several layers: the first visible, enabled
            // layer steps it, and the next finds the stamp equal to the counter and skips it.
            if (!layer->visible || !layer->effectEnabled || !fx || fx->m_lastStep == m_stepCounter)
                continue;
            Effect_CallEvent(fx->m_pHost, "step", 0, nullptr);
            fx->m_lastStep = m_stepCounter;
        }
    }
    // The sweep runs even without a room, and before the counter advances, so it compares releases
    // with the step just done.
    SweepPool();
    ++m_stepCounter;
}

void EffectsManager::SweepPool()
{
    for (size_t i = 0; i < m_pool.size();) {
        EffectSurfaceEntry& entry = m_pool[i];
        // A surface released at counter 10 survives the sweeps at 10 and 11 (differences 0 and 1)
        // and is freed at 12. The subtraction is done in 64 bits so that it cannot overflow.
        const bool recent = entry.inUse || int64_t(m_stepCounter) - entry.releaseStep <= 1;
        if (GR_Surface_Exists(entry.surface) && recent) {
            ++i;
            continue;
        }
        GR_Surface_Free(entry.surface, false);
        // The last entry fills the gap, and i stays put so that the moved entry is examined next.
        entry = m_pool.back();
        m_pool.pop_back();
    }
}

// Only an exact size match is reused. A reused surface may still show what was drawn on it before,
// so the caller must clear it or cover it completely.
int32_t EffectsManager::AcquireSurface(int32_t width, int32_t height)
{
    for (EffectSurfaceEntry& entry : m_pool) {
        if (!entry.inUse && entry.width == width && entry.height == height && GR_Surface_Exists(entry.surface)) {
            entry.inUse = true;
            return entry.surface;
        }
    }
    const int32_t surface = GR_Surface_Create(width, height, -1, 6);
    m_pool.push_back({width, height, surface, -1, true});
    return surface;
}

void EffectsManager::ReleaseSurface(int32_t surface)
{
    for (EffectSurfaceEntry& entry : m_pool) {
        if (entry.surface != surface)
            continue;
        if (!entry.inUse) {
            g_DebugConsole.Output("EffectsManager::ReleaseSurface - surface %d is not in use\n", surface);
            continue;
        }
        entry.inUse = false;
        entry.releaseStep = m_stepCounter;
    }
}

// --- calls into hosts

EffectInstance* Effect_InstanceOf(const RValue* value)
{
    if (!value || value->Kind() != VALUE_OBJECT || !value->obj || value->obj->m_kind != OBJECT_KIND_EFFECT_INSTANCE)
        return nullptr;
    return static_cast<EffectInstance*>(value->obj);
}

bool Effect_GetInstance(const RValue* value)
{
    return Effect_InstanceOf(value) != nullptr;
}

namespace {

// The host of an FX object value, else null.
ZZObjectBase* Effect_GetStruct(const RValue* value)
{
    EffectInstance* fx = Effect_InstanceOf(value);
    return fx ? fx->m_pHost : nullptr;
}

} // namespace

void Effect_CallEvent(ZZObjectBase* host, const char* name, int argc, RValue* args)
{
    RValue* member = host ? host->FindVarSlotByName(name) : nullptr;
    if (!member || member->Kind() != VALUE_OBJECT || !member->obj || !member->obj->IsMethod())
        return;
    // The method may drop the last other reference to its host, so the host is rooted for the
    // call. The method itself is copied for a similar reason: it may replace its own member while
    // running.
    GCRootScope keep(host);
    RValue method;
    RValue_Copy(&method, member);
    RValue result;
    result.kind = VALUE_UNDEFINED;
    Method_Call(host, &result, &method, argc, args);
    RValue_Free(&result);
    RValue_Free(&method);
}

void Effect_CallRoomEvent(const char* name, CRoom* room, bool visibleOnly)
{
    if (!room)
        room = Room_GetCurrent();
    if (!room)
        return;
    const std::vector<int32_t> ids = room->m_effectLayerIds;
    for (int32_t id : ids) {
        CLayer* layer = Layer_FindById(room, id);
        // Neither the enable flags nor the step stamp are consulted here: a disabled layer's host
        // still gets the event, and an FX object held by two layers gets it twice.
        if (layer && (layer->visible || !visibleOnly))
            Effect_CallEvent(Effect_GetStruct(&layer->effect), name, 0, nullptr);
    }
}

void Layer_CallEffectEvent(CLayer* layer, const char* name, int32_t type, int32_t number)
{
    ZZObjectBase* host = Effect_GetStruct(&layer->effect);
    if (!host)
        return;
    // Filter hosts draw only while the current event is the normal draw event, so the type and
    // number given here decide whether "layer_begin" and "layer_end" do anything for them. The
    // destructor of Restore puts the old event back however this function is left.
    const CurrentEvent saved = g_CurrentEvent;
    g_CurrentEvent.objectIndex = layer->id;
    g_CurrentEvent.type = type;
    g_CurrentEvent.subtype = number;
    RValue argument;
    RValue_InitInt32(&argument, layer->id);
    struct Restore {
        CurrentEvent saved;
        ~Restore() { g_CurrentEvent = saved; }
    } restore{saved};
    Effect_CallEvent(host, name, 1, &argument);
}
