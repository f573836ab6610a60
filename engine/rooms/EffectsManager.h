// Layer effects: the registry of definitions (EffectInfo.h), the FX objects scripts and layers hold, the pool of
// temporary surfaces filters draw through, and the calls that drive an FX object's host: "step" once per step,
// "room_start" and "room_end", "layer_begin" and "layer_end" around each layer that carries an enabled effect.
//
// An FX object (EffectInstance, object kind 22) wraps a host: a FilterHost (FilterHost.h) for a filter, or the script
// struct its constructor made for an effect. The FX object keeps its host alive and shares its definition, so a
// definition replaced later under the same name never leaves an FX object pointing at a freed one.
//
// Invariants:
//   - An FX object steps at most once per step (its last-step stamp), however many layers hold it.
//   - A pooled surface is in use only between AcquireSurface and ReleaseSurface inside one layer's drawing; unused, it
//     is freed by the step's sweep two steps after its release, or as soon as its surface no longer exists.
// Main thread only.
#pragma once

#include "core/ZZObjectBase.h"
#include "rooms/EffectInfo.h"
#include "script/Code_Function.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CInstance;
class CLayer;
class CRoom;

constexpr int32_t OBJECT_KIND_FILTER_HOST = 21;
constexpr int32_t OBJECT_KIND_EFFECT_INSTANCE = 22;

// The script-visible FX object.
class EffectInstance final : public ZZObjectBase {
public:
    EffectInstance(ZZObjectBase* host, std::shared_ptr<const EffectInfo> info, int32_t serial);

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;
    void ClearWeakRefs() override;

    // Every named parameter with defaults becomes the host member of its name: one item as a value, more as an array;
    // floats as numbers, ints and bools as 32-bit integers, samplers as the index of the named sprite (-1: none).
    void ApplyDefaults();
    // The same store from raw values: kind 1 f32, 2 i32, 3 u8 (non-zero is 1), 4 texts naming sprites.
    void SetParameterRaw(const char* name, int32_t kind, int32_t count, const void* values);
    // The host's "tqAffectsSingleLayerOnly" as a 32-bit integer 0 or 1.
    void SetSingleLayer(bool on);

    ZZObjectBase* m_pHost = nullptr;
    std::shared_ptr<const EffectInfo> m_info;
    int32_t m_serial = 0;
    int32_t m_lastStep = -1;
};

struct EffectSurfaceEntry {
    int32_t width, height;
    int32_t surface;
    int32_t releaseStep; // -1 before the first release
    bool inUse;
};

class EffectsManager {
public:
    // A name registered again replaces the old definition.
    void AddInfo(const char* name, std::shared_ptr<EffectInfo> info);
    // The registered definition; else one parsed from a "<name>_info" global string (registered); else a default one
    // (registered): an effect whose script is the name when the name starts "effect_" or "_effect_", otherwise a
    // filter over the shader "<name>_shader". Null only for a null name or an "_info" text that is no JSON (raised
    // as "JSON parse error").
    std::shared_ptr<const EffectInfo> GetInfo(const char* name);
    // A new FX object of the named definition; null when its shader or constructor script does not exist.
    EffectInstance* CreateInstance(const char* name);

    // Game start: the owner instance effect structs are made with, and every data-file layer of every room asset
    // given its FX object. Nothing when already started.
    void Init();
    // Game end: the room assets' layers lose their FX objects, the owner is let go and the pool freed.
    void Shutdown();
    // The step's effects pass over the room (null: the current one): each effect layer's enable flag follows its
    // requested one, the FX objects of visible enabled layers step, the pool is swept, the counter advances.
    void Step(CRoom* room);
    // A data-file layer's FX object: from its effect description, else for a layer named "effect_..." or
    // "filter_..." the definition "_<layer name>".
    void SetupLayerEffect(CRoom* room, CLayer* layer);

    int32_t AcquireSurface(int32_t width, int32_t height);
    void ReleaseSurface(int32_t surface);

    int32_t StepCounter() const { return m_stepCounter; }
    CInstance* Owner() const { return m_pOwner; }
    const std::vector<EffectSurfaceEntry>& Pool() const { return m_pool; }
    // Every definition forgotten (a new data file).
    void ClearInfos();

private:
    void SweepPool();

    std::unordered_map<std::string, std::shared_ptr<EffectInfo>> m_infos;
    CInstance* m_pOwner = nullptr;
    int32_t m_stepCounter = 0;
    int32_t m_serial = 0;
    std::vector<EffectSurfaceEntry> m_pool;
    bool m_initialised = false;
};

extern EffectsManager g_EffectsManager;

// True when the value is an FX object.
bool Effect_GetInstance(const RValue* value);
EffectInstance* Effect_InstanceOf(const RValue* value);
// Calls the host's member of that name with the host as self when it holds a method; otherwise nothing.
void Effect_CallEvent(ZZObjectBase* host, const char* name, int argc, RValue* args);
// The method of that name on the host of every effect layer of the room (null: the current one) that exists, holds
// an FX object and (when asked) is visible; no arguments.
void Effect_CallRoomEvent(const char* name, CRoom* room, bool visibleOnly);
// A layer's effect event ("layer_begin", "layer_end") with the layer's id as its one argument, event_object,
// event_type and event_number being the layer's id, the type and the number meanwhile.
void Layer_CallEffectEvent(CLayer* layer, const char* name, int32_t type, int32_t number);

// A method member of that name running the native handler (with the object it is called on as self).
void Effect_AddNativeMethod(ZZObjectBase* object, const char* name, BuiltinHandler handler);

// The resource group's fx_* and layer_*_fx rows.
const BuiltinFunction* Effect_ResourceRows(size_t* count);
