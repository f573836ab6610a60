#include "particles/Particle_Struct.h"

#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "particles/Particle_Args.h"
#include "particles/Particle_Math.h"
#include "particles/Particle_Tables.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

namespace {

void Particle_GetAssetInfo(RValue* result, int32_t asset);

constexpr uint32_t kKeyAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

// --- the type struct: one row per key, the field found by its offset in the record

enum class Kind { Real, Int, Bool, SpriteRef, TypeRef };

static_assert(std::is_standard_layout_v<CParticleType>);

struct TypeKey {
    const char* key;
    Kind kind;
    size_t offset;
    bool read; // particle_add reads it
};

#define TYPE_FIELD(name, kind) {#name, Kind::kind, offsetof(CParticleType, name), true}
#define TYPE_COLOUR(n, read) {"color" #n, Kind::Int, offsetof(CParticleType, colours) + 4 * (n - 1), read}

const TypeKey kTypeKeys[] = {
    TYPE_FIELD(sprite, SpriteRef),      TYPE_FIELD(frame, Int),           TYPE_FIELD(animate, Bool),
    TYPE_FIELD(stretch, Bool),          TYPE_FIELD(random, Bool),         TYPE_FIELD(shape, Int),
    TYPE_FIELD(size_xmin, Real),        TYPE_FIELD(size_xmax, Real),      TYPE_FIELD(size_ymin, Real),
    TYPE_FIELD(size_ymax, Real),        TYPE_FIELD(size_xincr, Real),     TYPE_FIELD(size_yincr, Real),
    TYPE_FIELD(size_xwiggle, Real),     TYPE_FIELD(size_ywiggle, Real),   TYPE_FIELD(xscale, Real),
    TYPE_FIELD(yscale, Real),           TYPE_FIELD(life_min, Int),        TYPE_FIELD(life_max, Int),
    TYPE_FIELD(death_type, TypeRef),    TYPE_FIELD(death_number, Int),    TYPE_FIELD(step_type, TypeRef),
    TYPE_FIELD(step_number, Int),       TYPE_FIELD(speed_min, Real),      TYPE_FIELD(speed_max, Real),
    TYPE_FIELD(speed_incr, Real),       TYPE_FIELD(speed_wiggle, Real),   TYPE_FIELD(dir_min, Real),
    TYPE_FIELD(dir_max, Real),          TYPE_FIELD(dir_incr, Real),       TYPE_FIELD(dir_wiggle, Real),
    TYPE_FIELD(grav_amount, Real),      TYPE_FIELD(grav_dir, Real),       TYPE_FIELD(ang_min, Real),
    TYPE_FIELD(ang_max, Real),          TYPE_FIELD(ang_incr, Real),       TYPE_FIELD(ang_wiggle, Real),
    TYPE_FIELD(ang_relative, Bool),     {"color_mode", Kind::Int, offsetof(CParticleType, color_mode), false},
    TYPE_COLOUR(1, true),               TYPE_COLOUR(2, true),             TYPE_COLOUR(3, true),
    TYPE_COLOUR(4, false),              TYPE_COLOUR(5, false),            TYPE_COLOUR(6, false),
    TYPE_FIELD(alpha1, Real),           TYPE_FIELD(alpha2, Real),         TYPE_FIELD(alpha3, Real),
    TYPE_FIELD(additive, Bool),
};

#undef TYPE_FIELD
#undef TYPE_COLOUR

template <typename T>
T& FieldAt(CParticleType& type, size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(&type) + offset);
}

// --- the emitter struct

using EmitterMember = std::variant<float CParticleEmitter::*, double CParticleEmitter::*, int32_t CParticleEmitter::*,
                                   bool CParticleEmitter::*>;

// The range of an enumeration key and the constant its error names; none for a free number.
struct Range {
    int32_t lo, hi;
    const char* constant;
};

struct EmitterKey {
    const char* key;
    EmitterMember member;
    Range range;
};

const EmitterKey kEmitterKeys[] = {
    {"mode", &CParticleEmitter::mode, {-1, 1, "particle emitter mode"}},
    {"number", &CParticleEmitter::number, {}},
    {"relative", &CParticleEmitter::relative, {}},
    {"delay_min", &CParticleEmitter::delay_min, {}},
    {"delay_max", &CParticleEmitter::delay_max, {}},
    {"delay_unit", &CParticleEmitter::delay_unit, {0, 1, "time source unit"}},
    {"interval_min", &CParticleEmitter::interval_min, {}},
    {"interval_max", &CParticleEmitter::interval_max, {}},
    {"interval_unit", &CParticleEmitter::interval_unit, {0, 1, "time source unit"}},
    {"xmin", &CParticleEmitter::xmin, {}},
    {"xmax", &CParticleEmitter::xmax, {}},
    {"ymin", &CParticleEmitter::ymin, {}},
    {"ymax", &CParticleEmitter::ymax, {}},
    {"distribution", &CParticleEmitter::distribution, {0, 2, "particle emitter distribution"}},
    {"shape", &CParticleEmitter::shape, {0, 3, "particle emitter shape"}},
    {"enabled", &CParticleEmitter::enabled, {}},
};

int64_t RefCode(int32_t type, int32_t index)
{
    return int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(index));
}

// --- writing the info struct

// The value is stored under the key (with the collector's barrier) and the local reference let go.
void Store(ZZObjectBase* holder, const char* key, RValue* value)
{
    holder->AddValue(key, value, kKeyAttributes);
    RValue_Free(value);
}

void StoreStruct(ZZObjectBase* holder, const char* key, ZZObjectBase* child)
{
    RValue value;
    RValue_InitObject(&value, child);
    Store(holder, key, &value);
}

ZZObjectBase* TypeInfo(int32_t id, CParticleType& t)
{
    ZZObjectBase* info = Struct_New();
    info->AddRef("ind", RefCode(kRefParticleType, id), kKeyAttributes);
    for (const TypeKey& k : kTypeKeys) {
        switch (k.kind) {
        case Kind::Real:
            info->AddReal(k.key, FieldAt<float>(t, k.offset), kKeyAttributes);
            break;
        case Kind::Int:
            info->AddReal(k.key, FieldAt<int32_t>(t, k.offset), kKeyAttributes);
            break;
        case Kind::Bool:
            info->AddBool(k.key, FieldAt<bool>(t, k.offset), kKeyAttributes);
            break;
        case Kind::SpriteRef:
            info->AddRef(k.key, RefCode(kRefSpriteAsset, FieldAt<int32_t>(t, k.offset)), kKeyAttributes);
            break;
        case Kind::TypeRef:
            info->AddRef(k.key, RefCode(kRefParticleType, FieldAt<int32_t>(t, k.offset)), kKeyAttributes);
            break;
        }
    }
    return info;
}

ZZObjectBase* EmitterInfo(int32_t position, const CParticleEmitter& e, bool running)
{
    ZZObjectBase* info = Struct_New();
    info->AddRef("ind", RefCode(kRefParticleEmitter, position), kKeyAttributes);
    info->AddString("name", e.name.c_str(), kKeyAttributes);
    for (const EmitterKey& k : kEmitterKeys) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(e.*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    info->AddBool(k.key, e.*member, kKeyAttributes);
                else
                    info->AddReal(k.key, double(e.*member), kKeyAttributes);
            },
            k.member);
    }
    CParticleType* type = ParticleType_Get(e.parttype);
    if (type && !(running && e.number == 0)) {
        StoreStruct(info, "parttype", TypeInfo(e.parttype, *type));
    } else {
        RValue undefined;
        RValue_InitUndefined(&undefined);
        Store(info, "parttype", &undefined);
    }
    return info;
}

// The keys every info struct begins with; the struct is the result from the start.
ZZObjectBase* NewSystemInfo(RValue* result, const char* name, float xorigin, float yorigin, float xdraw, float ydraw,
                            bool oldtonew, bool globalSpace)
{
    ZZObjectBase* info = Struct_New();
    RValue_Free(result);
    RValue_InitObject(result, info);
    info->AddString("name", name, kKeyAttributes);
    info->AddReal("xorigin", xorigin, kKeyAttributes);
    info->AddReal("yorigin", yorigin, kKeyAttributes);
    info->AddReal("xdraw", xdraw, kKeyAttributes);
    info->AddReal("ydraw", ydraw, kKeyAttributes);
    info->AddBool("oldtonew", oldtonew, kKeyAttributes);
    info->AddBool("global_space", globalSpace, kKeyAttributes);
    return info;
}

// The emitters' array, built whole and then stored under "emitters".
struct EmitterArray {
    RValue value;

    EmitterArray() { Array_FromReals(&value, 0); }
    void Append(ZZObjectBase* emitter)
    {
        RValue element;
        RValue_InitObject(&element, emitter);
        Array_AppendValue(&value, &element);
    }
    void StoreIn(ZZObjectBase* info) { Store(info, "emitters", &value); }
};

// --- reading particle_add's struct

// The first error met; the build stops at it.
struct Reader {
    const char* builtin;
    std::string error;

    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        error = text;
        return false;
    }
};

const RValue* KeyOf(ZZObjectBase* object, const char* key)
{
    const RValue* v = object->FindVarSlotByName(key);
    return v && v->Kind() != VALUE_UNSET ? v : nullptr;
}

bool IsNumber(const RValue* v)
{
    return v->Kind() == VALUE_NUMBER;
}

bool IsBool(const RValue* v)
{
    return v->Kind() == VALUE_BOOL || v->Kind() == VALUE_NUMBER;
}

bool IsRef(const RValue* v, int32_t type)
{
    return v->Kind() == VALUE_REF && int32_t(uint64_t(v->v64) >> 32) == type;
}

const char* KindName(const RValue* v)
{
    return RValue_KindName(v);
}

// The expected kind's words in the type errors.
const char* Expected(Kind kind)
{
    switch (kind) {
    case Kind::Bool:
        return "a bool";
    case Kind::SpriteRef:
        return "a sprite ref";
    case Kind::TypeRef:
        return "a particle type ref";
    default:
        return "a number";
    }
}

bool Accepts(Kind kind, const RValue* v)
{
    switch (kind) {
    case Kind::Bool:
        return IsBool(v);
    case Kind::SpriteRef:
        return IsRef(v, kRefSpriteAsset);
    case Kind::TypeRef:
        return IsRef(v, kRefParticleType);
    default:
        return IsNumber(v);
    }
}

bool ReadType(Reader& r, int32_t emitter, ZZObjectBase* from, CParticleType& t)
{
    for (const TypeKey& k : kTypeKeys) {
        const RValue* v = k.read ? KeyOf(from, k.key) : nullptr;
        if (!v)
            continue;
        if (!Accepts(k.kind, v))
            return r.Fail("%s emitters[%d].parttype.%s invalid type (%s) needs to be %s", r.builtin, emitter, k.key,
                          KindName(v), Expected(k.kind));
        switch (k.kind) {
        case Kind::Real:
            FieldAt<float>(t, k.offset) = float(v->val);
            break;
        case Kind::Int:
            FieldAt<int32_t>(t, k.offset) = Particle_Trunc(v->val);
            break;
        case Kind::Bool:
            FieldAt<bool>(t, k.offset) = v->val != 0;
            break;
        case Kind::SpriteRef:
        case Kind::TypeRef:
            FieldAt<int32_t>(t, k.offset) = v->v32;
            break;
        }
    }
    if (t.shape < 0 || t.shape >= kParticleShapeCount)
        return r.Fail("%s emitters[%d].parttype.shape invalid value (%d) needs to be a valid particle shape constant",
                      r.builtin, emitter, t.shape);
    t.color_mode = kColourThree;
    return true;
}

bool ReadEmitterKey(Reader& r, int32_t emitter, const EmitterKey& k, const RValue* v, CParticleEmitter& e)
{
    return std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(e.*member)>;
            if constexpr (std::is_same_v<T, bool>) {
                if (!IsBool(v))
                    return r.Fail("%s emitters[%d].%s invalid type (%s) needs to be a bool", r.builtin, emitter,
                                  k.key, KindName(v));
                e.*member = v->val != 0;
                return true;
            } else {
                if (!IsNumber(v))
                    return r.Fail("%s emitters[%d].%s invalid type (%s) needs to be a number", r.builtin, emitter,
                                  k.key, KindName(v));
                const int32_t whole = Particle_Trunc(v->val);
                if (k.range.constant && (whole < k.range.lo || whole > k.range.hi))
                    return r.Fail("%s emitters[%d].%s invalid value (%d) needs to be a valid %s constant", r.builtin,
                                  emitter, k.key, whole, k.range.constant);
                e.*member = std::is_integral_v<T> ? T(whole) : T(v->val);
                return true;
            }
        },
        k.member);
}

// The type an emitter struct names: a ref taken as it is, or a struct made into a new type the asset owns.
bool ReadPartType(Reader& r, int32_t emitter, const RValue* v, CParticleEmitter& e, CParticleSystemAsset& asset)
{
    if (v->Kind() == VALUE_REF) {
        if (!IsRef(v, kRefParticleType))
            return r.Fail("%s emitters[%d].parttype invalid type (%s) needs to be a particle type ref", r.builtin,
                          emitter, KindName(v));
        e.parttype = v->v32;
        return true;
    }
    ZZObjectBase* from = v->Kind() == VALUE_OBJECT && v->obj && !v->obj->IsMethod() ? v->obj : nullptr;
    if (!from)
        return r.Fail("%s emitters[%d].parttype invalid type (%s) needs to be a particle type ref or a struct",
                      r.builtin, emitter, KindName(v));
    const int32_t type = ParticleType_Create();
    if (!ReadType(r, emitter, from, *ParticleType_Get(type))) {
        ParticleType_Destroy(type);
        return false;
    }
    asset.ownedTypes.push_back(type);
    e.parttype = type;
    return true;
}

bool ReadEmitter(Reader& r, int32_t emitter, ZZObjectBase* from, CParticleEmitter& e, CParticleSystemAsset& asset)
{
    if (const RValue* name = KeyOf(from, "name")) {
        if (name->Kind() != VALUE_STRING)
            return r.Fail("%s emitters[%d].name invalid type (%s) needs to be a string", r.builtin, emitter,
                          KindName(name));
        e.name = name->str && name->str->text ? name->str->text : "";
    }
    for (const EmitterKey& k : kEmitterKeys) {
        const RValue* v = KeyOf(from, k.key);
        if (v && !ReadEmitterKey(r, emitter, k, v, e))
            return false;
    }
    const RValue* type = KeyOf(from, "parttype");
    return !type || ReadPartType(r, emitter, type, e, asset);
}

bool ReadSystem(Reader& r, ZZObjectBase* from, CParticleSystemAsset& asset)
{
    struct Origin {
        const char* key;
        int32_t* field;
    };
    for (const Origin& o : {Origin{"xorigin", &asset.xorigin}, Origin{"yorigin", &asset.yorigin}}) {
        const RValue* v = KeyOf(from, o.key);
        if (v && !IsNumber(v))
            return r.Fail("%s %s invalid type (%s) needs to be a number", r.builtin, o.key, KindName(v));
        if (v)
            *o.field = Particle_Trunc(v->val);
    }
    if (const RValue* v = KeyOf(from, "oldtonew")) {
        if (!IsBool(v))
            return r.Fail("%s oldtonew invalid type (%s) needs to be a bool", r.builtin, KindName(v));
        asset.drawOrder = v->val != 0 ? 0 : 1;
    }
    if (const RValue* v = KeyOf(from, "global_space")) {
        if (!IsBool(v))
            return r.Fail("%s global_space invalid type (%s) needs to be a bool", r.builtin, KindName(v));
        asset.global_space = v->val != 0;
    }
    const RValue* emitters = KeyOf(from, "emitters");
    if (!emitters)
        return true;
    if (emitters->Kind() != VALUE_ARRAY || !emitters->arr)
        return r.Fail("%s emitters invalid type (%s) needs to be an array", r.builtin, KindName(emitters));
    for (int32_t i = 0; i < emitters->arr->length; ++i) {
        const RValue& item = emitters->arr->items[i];
        if (item.Kind() != VALUE_OBJECT || !item.obj || item.obj->IsMethod())
            return r.Fail("%s emitters[%d] invalid type (%s) needs to be a struct", r.builtin, i, KindName(&item));
        auto* e = new CParticleEmitter();
        ParticleEmitter_InitDefaults(e);
        if (!ReadEmitter(r, i, item.obj, *e, asset)) {
            delete e;
            return false;
        }
        const int32_t index = ParticleEmitterAsset_Place(e);
        asset.emitterList.push_back(index);
        asset.ownedEmitters.push_back(index);
    }
    return true;
}

// --- the built-ins

const char* RunningName()
{
    return Function_GetName(Function_CurrentRow());
}

void F_ParticleAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("%s: Illegal argument count expected 1 got %d", RunningName(), argc);
        return;
    }
    const RValue& from = args[0];
    if (from.Kind() != VALUE_OBJECT || !from.obj || from.obj->IsMethod()) {
        Runtime_Error("%s argument 0 invalid type (%s) needs to be a struct", RunningName(), KindName(&from));
        return;
    }
    auto* asset = new CParticleSystemAsset();
    ParticleSystemAsset_Append(asset);
    Reader reader{RunningName(), {}};
    if (!ReadSystem(reader, from.obj, *asset)) {
        ParticleSystemAsset_Free(asset);
        delete asset;
        Runtime_ErrorText(reader.error.c_str());
        return;
    }
    ParticleResult_Ref(&result, kRefParticleSystemAsset, asset->index);
}

void F_ParticleDelete(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t index = -1;
    if (!ParticleArg_Asset(args, 0, &index))
        return;
    CParticleSystemAsset* asset = ParticleSystemAsset_Get(index);
    ParticleSystemAsset_Free(asset);
    delete asset;
}

void F_ParticleExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_Free(&result);
    RValue_InitBool(&result, ParticleSystemAsset_Exists(ParticleArg_Quiet(&args[0], kRefParticleSystemAsset)));
}

void F_ParticleGetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t index = -1;
    if (IsRef(&args[0], kRefParticleSystem)) {
        if (ParticleArg_System(args, 0, &index))
            Particle_GetSystemInfo(&result, index);
        return;
    }
    if (ParticleArg_Asset(args, 0, &index))
        Particle_GetAssetInfo(&result, index);
}

const BuiltinFunction kRows[] = {
    {"particle_add", F_ParticleAdd, -1},
    {"particle_delete", F_ParticleDelete, 1},
    {"particle_exists", F_ParticleExists, 1},
    {"particle_get_info", F_ParticleGetInfo, 1},
};

} // namespace

void Particle_GetSystemInfo(RValue* result, int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    if (!s)
        return;
    const CParticleSystemAsset* asset = ParticleSystemAsset_Get(s->assetIndex);
    ZZObjectBase* info = NewSystemInfo(result, asset && asset->named ? asset->name.c_str() : "", s->xorigin,
                                       s->yorigin, s->xdraw, s->ydraw, s->oldtonew, s->global_space);
    info->AddReal("angle", s->angle, kKeyAttributes);
    info->AddReal("color", s->color, kKeyAttributes);
    EmitterArray emitters;
    for (size_t i = 0; i < s->emitters.size(); ++i)
        emitters.Append(EmitterInfo(int32_t(i), *s->emitters[i], true));
    emitters.StoreIn(info);
}

namespace {

// The result becomes the info struct of the system asset (nothing for an unknown index).
void Particle_GetAssetInfo(RValue* result, int32_t index)
{
    const CParticleSystemAsset* a = ParticleSystemAsset_Get(index);
    if (!a)
        return;
    ZZObjectBase* info = NewSystemInfo(result, a->named ? a->name.c_str() : "", float(a->xorigin), float(a->yorigin),
                                       0, 0, a->drawOrder == 0, a->global_space);
    EmitterArray emitters;
    int32_t position = 0;
    for (auto it = a->emitterList.rbegin(); it != a->emitterList.rend(); ++it) {
        if (const CParticleEmitter* e = ParticleEmitterAsset_Get(*it))
            emitters.Append(EmitterInfo(position++, *e, false));
    }
    emitters.StoreIn(info);
}

} // namespace

const BuiltinFunction* ParticleStruct_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
