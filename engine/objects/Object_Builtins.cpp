/*
 * Gives scripts access to the fields of object types and to the alarms of the calling instance.
 * The object functions turn their first argument into a CObject through ObjectArgument, apart from
 * object_exists, which uses LenientIndex. Getters and setters that differ only in a field or flag
 * are made from one template each and named in the row table. The alarm functions go through
 * SelfInstance instead, and are registered separately from the rows.
 */
#include "objects/Object_Builtins.h"

#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>

namespace {

// The object argument, read and range-tested.
CObject* ObjectArgument(RValue* args, int n)
{
    // May be null for an index that passed the range test, so callers check the object before
    // using its fields.
    return Object_FindByIndex(Arg_GetRef(args, n, REFTYPE_ASSET, Object_Count(), nullptr, false, false));
}

// object_exists reads leniently: a number, or an object reference; anything else is -1.
int32_t LenientIndex(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
        return RValue_ToInt32(&value);
    case VALUE_REF:
        // The upper half of the 64-bit value holds the reference's type and the lower half the
        // index. The type is compared first, so that the index of some other resource is not
        // looked up as an object.
        return int32_t(uint64_t(value.v64) >> 32) == REFTYPE_ASSET ? value.v32 : -1;
    default:
        return -1;
    }
}

void F_ObjectExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Releases what the result held before it is overwritten with the boolean.
    RValue_Free(&result);
    RValue_InitBool(&result, Object_Exists(LenientIndex(args[0])));
}

void F_ObjectGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    BuiltinResult_String(&result, object ? Object_GetName(object->m_index) : "<undefined>");
}

// The member pointer picks the field at compile time, so the sprite and mask getters share this
// body. Both fields go out as sprite references, with -1 when there is no object.
template <int32_t CObject::*Field>
void GetSpriteRef(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    BuiltinResult_Ref(&result, "sprite", object ? object->*Field : -1);
}

void F_ObjectGetParent(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    BuiltinResult_Ref(&result, "object", object ? object->m_parentIndex : -1);
}

// Answers 1 or 0 instead of the masked bit, whose value would depend on the flag's position.
template <uint32_t Flag>
void GetFlag(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    BuiltinResult_Number(&result, object && (object->m_flags & Flag) ? 1 : 0);
}

void F_ObjectGetPhysics(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    BuiltinResult_Number(&result, object && object->m_usesPhysics ? 1 : 0);
}

void F_ObjectIsAncestor(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    int32_t ancestor = Arg_GetRef(args, 1, REFTYPE_ASSET, Object_Count(), nullptr, false, false);
    BuiltinResult_Number(&result, Object_IsAncestor(object, ancestor) ? 1 : 0);
}

template <int32_t CObject::*Field>
void SetIndex(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    // Read before the object is checked, so the argument is converted even when there is nothing
    // to set. The index is stored as given, without a range test here.
    int32_t value = ZZGI32(args, 1);
    if (object)
        object->*Field = value;
}

template <uint32_t Flag>
void SetFlag(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CObject* object = ObjectArgument(args, 0);
    bool on = ZZGB(args, 1);
    // Changes just the bits of Flag; the other flags of the object stay as they are.
    if (object)
        object->m_flags = on ? (object->m_flags | Flag) : (object->m_flags & ~Flag);
}

// The kind is checked before the downcast, since self can be null or an object that is no
// CInstance. On a refusal the text is reported and null returned, and the alarm built-ins then do
// nothing more.
CInstance* SelfInstance(ZZObjectBase* self, const char* refusal)
{
    if (self && self->m_kind == OBJECT_KIND_INSTANCE)
        return static_cast<CInstance*>(self);
    Runtime_ErrorText(refusal);
    return nullptr;
}

void F_AlarmGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = SelfInstance(self, "alarm_get() can only be called from an instance\n"))
        BuiltinResult_Number(&result, instance->GetAlarm(ZZGI32(args, 0)));
}

void F_AlarmSet(RValue&, ZZObjectBase* self, ZZObjectBase*, int, RValue* args)
{
    if (CInstance* instance = SelfInstance(self, "alarm_set() can only be called from an instance\n"))
        instance->SetAlarm(ZZGI32(args, 0), ZZGI32(args, 1));
}

} // namespace

// The table is static, so the returned pointer stays valid after the call; count receives the
// number of rows.
const BuiltinFunction* Object_ResourceRows(size_t* count)
{
    static const BuiltinFunction kRows[] = {
        {"object_exists", F_ObjectExists, 1},
        {"object_get_name", F_ObjectGetName, 1},
        {"object_get_sprite", GetSpriteRef<&CObject::m_spriteIndex>, 1},
        {"object_get_solid", GetFlag<OBJECT_SOLID>, 1},
        {"object_get_visible", GetFlag<OBJECT_VISIBLE>, 1},
        {"object_get_persistent", GetFlag<OBJECT_PERSISTENT>, 1},
        {"object_get_mask", GetSpriteRef<&CObject::m_maskIndex>, 1},
        {"object_get_parent", F_ObjectGetParent, 1},
        {"object_get_physics", F_ObjectGetPhysics, 1},
        {"object_is_ancestor", F_ObjectIsAncestor, 2},
        {"object_set_sprite", SetIndex<&CObject::m_spriteIndex>, 2},
        {"object_set_solid", SetFlag<OBJECT_SOLID>, 2},
        {"object_set_visible", SetFlag<OBJECT_VISIBLE>, 2},
        {"object_set_persistent", SetFlag<OBJECT_PERSISTENT>, 2},
        {"object_set_mask", SetIndex<&CObject::m_maskIndex>, 2},
    };
    *count = std::size(kRows);
    return kRows;
}

void Alarm_RegisterBuiltins()
{
    Function_Add("alarm_get", F_AlarmGet, 1, 0);
    Function_Add("alarm_set", F_AlarmSet, 2, 0);
}
