/*
 * Reads and writes variables on a target, which is a number (a special negative value, an object
 * index or an instance id) or an object. A number is first resolved to active instances; reads
 * take the first of them and writes go to each. Reads leave their cause of failure in
 * g_ArrayIndexError and g_notFound, from which the report picks its message, so both are cleared
 * before a read that may report. The Direct setters store into the object's own slot and bypass
 * SetVariable. The last part names a target's owner for error messages.
 */
#include "objects/Variable_Target.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Variable_Access.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "script/Code_Main.h"
#include "script/Variable_Global.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Declared ahead because Variable_GetOnTarget calls it before its body appears.
bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t id, int32_t index, RValue* out, bool create);

// The ranges do not overlap: negative numbers are special targets, 0 up to this id are object
// indices, and from this id on they are instance ids. Self and other appear below as plain -1 and
// -2.
constexpr int32_t kFirstInstanceId = INSTANCE_FIRST_ID;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetNone = -4;
constexpr int32_t kTargetGlobal = -5;
// Lookups by id skip destroyed and otherwise inactive instances.
constexpr uint32_t kGone = INSTANCE_GONE;
const char kScriptPrefix[] = "tsl_Script_";
const char kUnknownObject[] = "<unknown_object>";
const char kNoInstance[] = "Unable to find any instance for object index '%d'";
const char kNoInstanceNamed[] = "Unable to find any instance for object index '%d' name '%s'";

// Set when a target gave no instance or no owner name. It stays set until it is cleared, so a
// caller that wants to know about one particular read clears it first.
bool g_notFound = false;

bool IsObjectIndex(int32_t target)
{
    return target >= 0 && target < kFirstInstanceId;
}

bool IsNumberLike(uint32_t kind)
{
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_REF;
}

// --- the instances a target names

CInstance* LiveInstance(int32_t id)
{
    CInstance* instance = Instance_FindById(id);
    return instance && !(instance->m_Instflags & kGone) ? instance : nullptr;
}

std::vector<CInstance*> RoomInstances()
{
    // The pointers are copied out, so a caller can write to the instances without walking the
    // room's links while they may change. No current room gives an empty vector.
    std::vector<CInstance*> active;
    if (const CRoomInstances* room = Instance_CurrentRoom()) {
        for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = instance->m_pNext) {
            if (instance->IsActive())
                active.push_back(instance);
        }
    }
    return active;
}

// The object's active instances (its descendant list holds its descendants' too), then those whose object changed in
// this step to it or a descendant, then any other of the room's; each once.
std::vector<CInstance*> ObjectInstances(int32_t objectIndex)
{
    std::vector<CInstance*> active;
    // The sources overlap, so each candidate is looked up among those already taken. The order of
    // finding is kept, and First depends on it. The lookup is linear, so the cost grows with the
    // square of the number of instances.
    auto add = [&active](CInstance* instance) {
        if (instance->IsActive() && std::find(active.begin(), active.end(), instance) == active.end())
            active.push_back(instance);
    };
    if (const CObject* object = Object_FindByIndex(objectIndex)) {
        for (CObjectInstanceNode* node = object->m_descendantInstances.m_pHead; node; node = node->m_pNext)
            add(node->m_pInstance);
    }
    for (CInstance* instance : ChangedObjectList_Items()) {
        if (Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            add(instance);
    }
    for (CInstance* instance : RoomInstances()) {
        if (Object_IsOrDescendsFrom(instance->m_pObject, objectIndex))
            add(instance);
    }
    return active;
}

CInstance* First(const std::vector<CInstance*>& instances)
{
    return instances.empty() ? nullptr : instances.front();
}

// The first object of a target, as the instance iterator gives it.
ZZObjectBase* FirstOfTarget(int32_t target, ZZObjectBase* self, ZZObjectBase* other)
{
    switch (target) {
    case -1:
        return self;
    case -2:
        return other;
    case kTargetAll:
        return First(RoomInstances());
    case kTargetGlobal:
        return GC_GetGlobalObject();
    default:
        break;
    }
    if (IsObjectIndex(target))
        return First(ObjectInstances(target));
    // Negative targets without a case above, such as none (-4), end here as null.
    return target >= kFirstInstanceId ? LiveInstance(target) : nullptr;
}

// --- reading

bool ReadInstance(CInstance* instance, int32_t id, int32_t index, RValue* out, bool create)
{
    // Marking the missing instance apart lets the report tell it from an instance that lacks the
    // variable.
    if (!instance) {
        g_notFound = true;
        return false;
    }
    return Variable_GetFromObject(instance, id, index, out, create);
}

void ClearReadErrors()
{
    // A mark left by an earlier read would make ReportGetFailure choose the wrong message.
    g_ArrayIndexError.pending = false;
    g_notFound = false;
}

void ReportIndexError(int32_t target, int32_t id, int32_t index)
{
    Runtime_Error("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", g_ArrayIndexError.index,
                  g_ArrayIndexError.length, target, id, id, index);
}

// The target as the last report names it: self (-1) by the object index of the self given, else of the code's
// current self, when that is an instance.
int32_t NamedTarget(int32_t target, ZZObjectBase* self)
{
    // For example, a failed read on -1 by an instance of object 7 is reported as target 7. A self
    // that is no instance keeps the -1.
    if (target != -1)
        return target;
    ZZObjectBase* named = self ? self : Code_CurrentSelf();
    return named && named->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(named)->i_objectindex : target;
}

void ReportGetFailure(int32_t target, int32_t id, int32_t index, ZZObjectBase* self = nullptr)
{
    // An index error is the most specific cause and goes first; a missing instance comes next, and
    // the general message covers what is left.
    if (g_ArrayIndexError.pending)
        ReportIndexError(target, id, index);
    else if (g_notFound)
        Runtime_Error(kNoInstanceNamed, target, Object_GetName(target));
    else
        Runtime_Error("Variable Get %d (%d, %d)", NamedTarget(target, self), id, index);
}

int32_t TargetNumber(const RValue* target)
{
    uint32_t kind = target->Kind();
    // Both kinds are read from v32 directly; other kinds go through the conversion.
    return kind == VALUE_INT32 || kind == VALUE_REF ? target->v32 : RValue_ToInt32(target);
}

// --- writing

void WriteOwn(ZZObjectBase* object, int32_t id, int32_t index, const RValue* value)
{
    // The object stays a root until the function returns, across both the adding of the slot and
    // the store into it. If no slot can be had, the value is dropped without an error.
    GCRootScope root(object);
    if (RValue* slot = object->GetOrAddOwnVarSlot(id))
        RValue_SetToSlot(slot, value, object, index);
}

bool WriteEach(const std::vector<CInstance*>& instances, int32_t id, int32_t index, const RValue* value)
{
    // With several instances the answer is that of the last write; with none it is false.
    bool result = false;
    for (CInstance* instance : instances)
        result = instance->SetVariable(id, index, value);
    return result;
}

} // namespace

// --- reading

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t index, RValue* out, bool create)
{
    if (target == kTargetAll)
        return ReadInstance(First(RoomInstances()), id, index, out, create);
    if (IsObjectIndex(target))
        return Variable_GetOnObjectIndex(target, id, index, out, create);
    if (target >= kFirstInstanceId)
        return ReadInstance(LiveInstance(target), id, index, out, create);
    // Self, other, none and global are not resolved here and count as not found. The flags are not
    // cleared either, which is left to the caller.
    g_notFound = true;
    return false;
}

namespace {

// The first active instance of the object's list, else of the instances whose object changed in this step and
// descends from the index.
bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t id, int32_t index, RValue* out, bool create)
{
    return ReadInstance(First(ObjectInstances(objectIndex)), id, index, out, create);
}

} // namespace

bool Variable_GetOnTargetChecked(int32_t target, int32_t id, int32_t index, RValue* out, bool create)
{
    ClearReadErrors();
    bool read = false;
    if (target == kTargetGlobal) {
        ZZObjectBase* global = GC_GetGlobalObject();
        read = global && Variable_GetFromObject(global, id, index, out, create);
    } else if (target == kTargetNone) {
        // Reading from none succeeds with undefined and raises no error.
        RValue_SetUndefined(out);
        return true;
    } else if (target == kTargetAll) {
        if (!Instance_CurrentRoom())
            return false;
        read = Variable_GetOnTarget(target, id, index, out, create);
    } else if (IsObjectIndex(target)) {
        read = Variable_GetOnObjectIndex(target, id, index, out, create);
    } else if (target >= kFirstInstanceId) {
        CInstance* instance = LiveInstance(target);
        // An id without a live instance answers true with no report and leaves `out` as it came,
        // so the caller must have set it beforehand.
        if (!instance)
            return true;
        read = Variable_GetFromObject(instance, id, index, out, create);
    }
    // Self and other match no branch above, so they arrive here unread and are reported.
    if (!read)
        ReportGetFailure(target, id, index);
    return read;
}

bool Variable_ReportGetError(int32_t target, int32_t id, int32_t index, RValue* out)
{
    // Despite the name this performs the read, without creating anything, and reports when the
    // read fails.
    ClearReadErrors();
    bool read = Variable_GetOnTarget(target, id, index, out, false);
    if (!read)
        ReportGetFailure(target, id, index);
    return read;
}

// An object target answers 1 or 0 by whether the read worked and reports nothing here. A value
// that is neither an object nor a number gives back its own kind. A number answers 0 in either
// case: success shows in `out`, failure in the report.
uint32_t Variable_GetViaValue(const RValue* target, int32_t id, int32_t index, RValue* out, ZZObjectBase* self,
                              ZZObjectBase* other)
{
    uint32_t kind = target->Kind();
    if (kind == VALUE_OBJECT && target->obj)
        return Variable_GetFromObject(target->obj, id, index, out, false) ? 1 : 0;
    if (!IsNumberLike(kind))
        return target->kind;
    int32_t number = RValue_ToInt32(target);
    if (number != -1 && number != -2) {
        Variable_ReportGetError(number, id, index, out);
        return 0;
    }
    ClearReadErrors();
    ZZObjectBase* object = number == -1 ? self : other;
    // A missing self or other does not set g_notFound, so it gets the general message.
    if (!object || !Variable_GetFromObject(object, id, index, out, false))
        ReportGetFailure(number, id, index, self);
    return 0;
}

bool Variable_GetViaValueChecked(const RValue* target, int32_t id, int32_t index, RValue* out, bool create)
{
    if (target->Kind() != VALUE_OBJECT || !target->obj)
        return Variable_GetOnTargetChecked(TargetNumber(target), id, index, out, create);
    ZZObjectBase* object = target->obj;
    ClearReadErrors();
    if (Variable_GetFromObject(object, id, index, out, create))
        return true;
    // The report names an instance by its id and other objects by -1.
    int32_t number = object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object)->m_id : -1;
    if (g_ArrayIndexError.pending)
        ReportIndexError(number, id, index);
    else if (g_notFound)
        Runtime_Error(kNoInstanceNamed, number, Object_GetName(number));
    else
        Runtime_Error("Unable to get variable %s from object %p\n", Variable_GetName(id), static_cast<void*>(object));
    return false;
}

// --- writing

bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t index, const RValue* value)
{
    if (target == kTargetAll) {
        if (!Instance_CurrentRoom())
            return false;
        std::vector<CInstance*> instances = RoomInstances();
        // The empty list still goes on to WriteEach, which then answers false.
        if (instances.empty())
            Runtime_Error(kNoInstance, target);
        return WriteEach(instances, id, index, value);
    }
    if (IsObjectIndex(target)) {
        std::vector<CInstance*> instances = ObjectInstances(target);
        if (instances.empty()) {
            const CObject* object = Object_FindByIndex(target);
            Runtime_Error(kNoInstanceNamed, target, object && object->m_pName ? object->m_pName : "(null)");
        }
        return WriteEach(instances, id, index, value);
    }
    if (target >= kFirstInstanceId) {
        CInstance* instance = LiveInstance(target);
        if (!instance) {
            Runtime_Error(kNoInstance, target);
            return false;
        }
        return instance->SetVariable(id, index, value);
    }
    // Global, self, other and none are refused without an error.
    return false;
}

bool Variable_SetViaValue(const RValue* target, int32_t id, int32_t index, const RValue* value)
{
    uint32_t kind = target->Kind();
    if (IsNumberLike(kind))
        return Variable_SetOnTarget(RValue_ToInt32(target), id, index, value);
    if (kind == VALUE_OBJECT && target->obj)
        return target->obj->SetVariable(id, index, value);
    return false;
}

bool Variable_SetOnTargetDirect(int32_t target, int32_t id, int32_t index, const RValue* value)
{
    // False is kept for negative targets other than all. An object index without instances, or an
    // id without a live one, leaves the list empty and answers true with nothing written.
    std::vector<CInstance*> instances;
    if (target == kTargetAll)
        instances = RoomInstances();
    else if (IsObjectIndex(target))
        instances = ObjectInstances(target);
    else if (CInstance* instance = target >= kFirstInstanceId ? LiveInstance(target) : nullptr)
        instances.push_back(instance);
    else if (target < 0)
        return false;
    for (CInstance* instance : instances)
        WriteOwn(instance, id, index, value);
    return true;
}

bool Variable_SetViaValueDirect(const RValue* target, int32_t id, int32_t index, const RValue* value)
{
    uint32_t kind = target->Kind();
    if (IsNumberLike(kind))
        return Variable_SetOnTargetDirect(RValue_ToInt32(target), id, index, value);
    if (kind != VALUE_OBJECT || !target->obj)
        return false;
    WriteOwn(target->obj, id, index, value);
    return true;
}

// --- errors

const char* Variable_OwnerNameForError(ZZObjectBase* object, ZZObjectBase* other, int32_t target, int32_t id)
{
    // These two targets leave the scope open, so the variable id settles it: a global or a
    // built-in global id means the global object, any other id means self.
    if (target == -6 || target == -8) {
        bool global = Variable_IsGlobalId(id) == 1 ||
                      (id >= Variable_BuiltIn_FirstGlobalId() && id < VARIABLE_ID_BUILTIN_LIMIT);
        target = global ? kTargetGlobal : -1;
    }
    ZZObjectBase* owner = FirstOfTarget(target, object, other);
    const char* name = nullptr;
    if (owner && owner->m_kind == OBJECT_KIND_INSTANCE) {
        const CObject* type = static_cast<CInstance*>(owner)->m_pObject;
        name = type ? type->m_pName : nullptr;
    } else if (owner && owner->m_kind == OBJECT_KIND_ACCESSOR) {
        name = "accessor";
    } else if (owner && owner->m_kind == OBJECT_KIND_METHOD) {
        name = "function";
    } else if (owner && owner->m_pClassName) {
        name = owner->m_pClassName;
        // The size counts the terminating zero, hence the minus one: 11 characters are compared
        // and skipped, so tsl_Script_Foo becomes Foo. This has to precede the struct test, which
        // looks at the name without its prefix.
        if (std::strncmp(name, kScriptPrefix, sizeof kScriptPrefix - 1) == 0)
            name += sizeof kScriptPrefix - 1;
        if (std::strcmp(name, "___struct___") == 0)
            name = "struct";
    }
    // Reached with no owner, an instance without an object, or an owner without a class name. The
    // caller gets a printable name in any case and can ask Variable_NotFound whether it is a real
    // one.
    if (!name) {
        g_notFound = true;
        return kUnknownObject;
    }
    return name;
}

bool Variable_NotFound()
{
    return g_notFound;
}

void Variable_ClearNotFound()
{
    g_notFound = false;
}
