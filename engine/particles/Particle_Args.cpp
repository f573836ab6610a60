/*
 * Turns script arguments into the ids and indices the particle tables use, and packs an index back
 * into a ref value. The checked readers let the shared argument reader do its work first and then
 * test the index against the table themselves, so their answer holds even when a report has
 * returned. An emitter can only be read after its system, whose emitter count is its upper bound.
 */
#include "particles/Particle_Args.h"

#include "assets/Sprite_Table.h"
#include "core/Runtime_Error.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

namespace {

constexpr int32_t kRefLayer = 0x8000006;

const char* RunningName()
{
    return Function_GetName(Function_CurrentRow());
}

} // namespace

bool ParticleArg_System(RValue* args, int n, int32_t* id, bool checked)
{
    *id = Arg_GetRefChecked(args, n, kRefParticleSystem, ParticleSystem_Exists, !checked, false);
    return !checked || ParticleSystem_Exists(*id);
}

bool ParticleArg_Emitter(RValue* args, int n, int32_t system, int32_t* index, bool checked)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    // A system that does not exist counts as having no emitters, so a checked read refuses any
    // index for it.
    const int32_t count = s ? int32_t(s->emitters.size()) : 0;
    *index = Arg_GetRef(args, n, kRefParticleEmitter, count, nullptr, !checked, false);
    return !checked || (*index >= 0 && *index < count);
}

bool ParticleArg_Type(RValue* args, int n, int32_t* id, bool checked)
{
    *id = Arg_GetRef(args, n, kRefParticleType, ParticleType_TableSize(), ParticleType_Slots(), !checked, false);
    return !checked || ParticleType_Exists(*id);
}

bool ParticleArg_Asset(RValue* args, int n, int32_t* index, bool checked)
{
    *index = Arg_GetRefChecked(args, n, kRefParticleSystemAsset, ParticleSystemAsset_Exists, !checked, false);
    return !checked || ParticleSystemAsset_Exists(*index);
}

bool ParticleArg_Sprite(RValue* args, int n, int32_t* index)
{
    *index = Sprite_ArgIndex(args, n);
    return Sprite_Exists(*index);
}

CLayer* ParticleArg_Layer(RValue* args, int n)
{
    CRoom* room = Layer_GetTargetRoom();
    if (args[n].Kind() == VALUE_STRING) {
        const char* name = ZZGS(args, n);
        CLayer* layer = Layer_FindByName(room, name);
        if (!layer)
            Runtime_Error("%s invalid argument %d layer name (%s) does not exist", RunningName(), n + 1, name);
        return layer;
    }
    // The id is read leniently here; the lookup in the room below decides whether it names a
    // layer.
    const int32_t id = Arg_GetRef(args, n, kRefLayer, 0, nullptr, true, false);
    CLayer* layer = Layer_FindById(room, id);
    if (!layer)
        Runtime_Error("%s invalid argument %d layer ID (%d) does not exist", RunningName(), n + 1, id);
    return layer;
}

int32_t ParticleArg_Quiet(const RValue* value, int32_t refType)
{
    switch (value->Kind()) {
    case VALUE_REF:
        // The upper 32 bits hold the ref type and the lower 32 the index: 0x0400000400000002 gives
        // 2 for kRefParticleSystem and -1 for another type.
        return int32_t(uint64_t(value->v64) >> 32) == refType ? value->v32 : -1;
    case VALUE_NUMBER:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
        return ZZGI32(const_cast<RValue*>(value), 0);
    default:
        return -1;
    }
}

void ParticleResult_Ref(RValue* result, int32_t refType, int32_t index)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    // The cast to uint32_t keeps a negative index out of the type bits: -1 fills the lower half
    // only.
    result->v64 = int64_t((uint64_t(uint32_t(refType)) << 32) | uint32_t(index));
    result->kind = VALUE_REF;
}
