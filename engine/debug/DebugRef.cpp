/*
 * Lets scripts hold references to variables and array elements that are looked up again on every
 * read or write. A record either targets an object's variable through a weak reference or hangs
 * below a parent record, so access walks up the parents to the object and works back down. The
 * index may itself come from another reference. F_RefCreate picks the kind of record from its
 * arguments, appends it to one table and returns its table index as a typed ref value. Nothing
 * removes records, so an index stays valid once given out.
 */
#include "debug/DebugRef.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/ScriptRef.h"
#include "core/Variable_Access.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Instance_Target.h"

#include <cstdio>
#include <string>

namespace {

struct RefTable {
    DebugRef** records = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
RefTable g_refs;

DebugRef* NewRecord(DebugRef* parent, DebugRef* indexRef, CWeakRef* target, int32_t variable, int32_t index,
                    const char* name)
{
    // The name is duplicated because callers pass the text of temporary strings that are gone
    // after the call.
    auto* record = static_cast<DebugRef*>(MemoryManager::Alloc(sizeof(DebugRef), __FILE__, __LINE__, false));
    *record = {parent, indexRef, target, variable, index, MemoryManager::StrDup(name)};
    return record;
}

// The index a reference reads at: its index reference's value as a 32-bit integer, else its own.
int32_t IndexOf(const DebugRef* ref)
{
    if (!ref->indexRef)
        return ref->index;
    RValue value;
    RValue_InitUnset(&value);
    // The index is read afresh on each access, so the element referred to moves when the index
    // variable changes. If that read fails, the record's own index is used, which is 0 for the
    // indexed records that scripts create.
    const bool read = DebugRef_Get(ref->indexRef, &value);
    const int32_t index = read ? RValue_ToInt32(&value) : ref->index;
    RValue_Free(&value);
    return index;
}

// Null when the record has no target or the target is no longer live; reads and writes through it
// then fail.
ZZObjectBase* TargetOf(const DebugRef* ref)
{
    return ref->target ? ref->target->LiveTarget() : nullptr;
}

bool ReadVariable(ZZObjectBase* object, int32_t variable, int32_t index, RValue* out)
{
    RValue value;
    RValue_InitUnset(&value);
    // A variable that is found but unset counts as a failed read, and out is left untouched.
    if (!Variable_GetFromObject(object, variable, index, &value, false) || value.Kind() == VALUE_UNSET) {
        RValue_Free(&value);
        return false;
    }
    *out = value;
    return true;
}

bool ReadElement(const RValue& array, int32_t index, RValue* out)
{
    // Tested before the kind, so a value that is not an array can still be read whole; only a real
    // index needs an array and a range check.
    if (index == INDEX_WHOLE_VALUE) {
        RValue_Copy(out, &array);
        return true;
    }
    if (array.Kind() != VALUE_ARRAY || !array.arr || index < 0 || index >= array.arr->length)
        return false;
    RValue_Copy(out, &array.arr->items[index]);
    return true;
}

// An argument as the object a reference targets: a struct or instance value, or a ref or number naming instances.
ZZObjectBase* TargetFrom(RValue* arg, ZZObjectBase* self, ZZObjectBase* other)
{
    if (arg->Kind() == VALUE_OBJECT)
        return arg->obj;
    if (arg->Kind() == VALUE_REF || arg->Kind() == VALUE_NUMBER || arg->Kind() == VALUE_INT32 ||
        arg->Kind() == VALUE_INT64)
        return Instance_GetFirst(self, other, RValue_ToInt32(arg));
    return nullptr;
}

bool IsRef(const RValue& value)
{
    return value.Kind() == VALUE_REF;
}

int32_t RefTypeOf(const RValue& value)
{
    return int32_t(uint64_t(value.v64) >> 32);
}

// A debug reference argument, refused with the runner's errors.
DebugRef* RefArgument(RValue* args, int n)
{
    // A ref of another type is refused first, so that the error can name the type it got; other
    // values go on to the general argument check.
    if (IsRef(args[n]) && RefTypeOf(args[n]) != kRefTypeDebugRef) {
        Runtime_Error("argument %d invalid handle, expecting dbgref got %s", n, RefType_GetName(RefTypeOf(args[n])));
        return nullptr;
    }
    const int32_t index = Arg_GetRef(args, n, kRefTypeDebugRef, g_refs.capacity, nullptr, false, false);
    return DebugRef_At(index);
}

std::string WithIndex(const char* name, int32_t index)
{
    return std::string(name) + "@" + std::to_string(index);
}

int32_t VariableArgument(RValue* arg)
{
    // A string is looked up as a variable name and gets a slot if it has none yet; any other kind
    // is taken as the slot number itself.
    return arg->Kind() == VALUE_STRING ? Variable_FindOrAddSlot(arg->str && arg->str->text ? arg->str->text : "")
                                       : RValue_ToInt32(arg);
}

// Appends the record; its index.
int32_t DebugRef_Add(DebugRef* record)
{
    RefTable& t = g_refs;
    if (t.count >= t.capacity) {
        // Grows by half once past the first block: capacity goes 0, 15, 22, 33. Only the array of
        // pointers moves, so parent and index pointers between records stay valid.
        const int32_t capacity = t.count <= 10 ? 15 : t.count * 3 / 2;
        t.records = static_cast<DebugRef**>(
            MemoryManager::ReAlloc(t.records, sizeof(DebugRef*) * size_t(capacity), __FILE__, __LINE__, false));
        for (int32_t i = t.capacity; i < capacity; ++i)
            t.records[i] = nullptr;
        t.capacity = capacity;
    }
    t.records[t.count] = record;
    return t.count++;
}

// Makes and adds a reference into the parent's value.
int32_t DebugRef_MakeElement(DebugRef* parent, int32_t variable, int32_t index, DebugRef* indexRef,
                             const char* name)
{
    return DebugRef_Add(NewRecord(parent, indexRef, nullptr, variable, index, name));
}

// The reference value scripts see.
void DebugRef_ToValue(int32_t index, RValue* out)
{
    RValue_Free(out);
    // The type goes in the upper 32 bits and the table index in the lower; the unsigned cast keeps
    // the index from spreading into the type half.
    out->v64 = (int64_t(kRefTypeDebugRef) << 32) | uint32_t(index);
    out->flags = 0;
    out->kind = VALUE_REF;
}

int32_t CreateFromTarget(ZZObjectBase* target, int argc, RValue* args)
{
    const int32_t variable = VariableArgument(&args[1]);
    const char* name = args[1].Kind() == VALUE_STRING && args[1].str ? args[1].str->text : Variable_GetName(variable);
    const std::string base = name ? name : "";
    if (argc < 3)
        return DebugRef_MakeVariable(target, variable, INDEX_WHOLE_VALUE, nullptr, base.c_str());
    if (IsRef(args[2])) {
        DebugRef* indexRef = RefArgument(args, 2);
        if (!indexRef)
            return -1;
        // The name joins both references: variable "items" indexed by a reference named "i"
        // becomes "items@i", while the plain number 2 below gives "items@2".
        return DebugRef_MakeVariable(target, variable, 0, indexRef, (base + "@" + indexRef->name).c_str());
    }
    const int32_t index = RValue_ToInt32(&args[2]);
    return DebugRef_MakeVariable(target, variable, index, nullptr, WithIndex(base.c_str(), index).c_str());
}

int32_t CreateFromParent(DebugRef* parent, int argc, RValue* args)
{
    // With the parent alone, the new record stands for the parent's whole value under the same
    // name.
    if (argc < 2)
        return DebugRef_MakeElement(parent, -1, INDEX_WHOLE_VALUE, nullptr, parent->name);
    if (IsRef(args[1])) {
        if (RefTypeOf(args[1]) != kRefTypeDebugRef) {
            Runtime_Error("argument 1 invalid handle, expecting dbgref got %s", RefType_GetName(RefTypeOf(args[1])));
            return -1;
        }
        DebugRef* indexRef = RefArgument(args, 1);
        if (!indexRef)
            return -1;
        return DebugRef_MakeElement(parent, -1, 0, indexRef, (std::string(parent->name) + "@" + indexRef->name).c_str());
    }
    if (args[1].Kind() == VALUE_STRING) {
        const int32_t member = VariableArgument(&args[1]);
        const int32_t index = argc >= 3 ? RValue_ToInt32(&args[2]) : INDEX_WHOLE_VALUE;
        // A negative third argument counts as no index, so the member is then read whole and the
        // name gets no suffix.
        const bool named = argc >= 3 && index >= 0;
        return DebugRef_MakeElement(parent, member, named ? index : INDEX_WHOLE_VALUE, nullptr,
                                    named ? WithIndex(parent->name, index).c_str() : parent->name);
    }
    // (ref, number) reads the number as the index; (ref, number, number) the third, the second unused.
    const int32_t index = RValue_ToInt32(&args[argc >= 3 ? 2 : 1]);
    // Negative numbers fall back to the whole value, so (ref, -1) acts like (ref).
    if (index < 0)
        return DebugRef_MakeElement(parent, -1, INDEX_WHOLE_VALUE, nullptr, parent->name);
    return DebugRef_MakeElement(parent, -1, index, nullptr, WithIndex(parent->name, index).c_str());
}

} // namespace

int32_t DebugRef_MakeVariable(ZZObjectBase* target, int32_t variable, int32_t index, DebugRef* indexRef,
                              const char* name)
{
    // The target is held weakly, so the record alone does not keep the object alive and can tell
    // when it has gone.
    auto* weak = new CWeakRef();
    weak->SetTarget(target);
    target->AddWeakRef(weak);
    GC_KeepAlive(weak);
    return DebugRef_Add(NewRecord(nullptr, indexRef, weak, variable, index, name));
}

DebugRef* DebugRef_At(int32_t index)
{
    // Bounded by count, not capacity, so the null entries beyond the last record are never
    // reached.
    return index >= 0 && index < g_refs.count ? g_refs.records[index] : nullptr;
}

int32_t DebugRef_Count()
{
    return g_refs.count;
}

int32_t DebugRef_Capacity()
{
    return g_refs.capacity;
}

bool DebugRef_Get(const DebugRef* ref, RValue* out)
{
    if (!ref)
        return false;
    if (!ref->parent) {
        ZZObjectBase* target = TargetOf(ref);
        return target && ReadVariable(target, ref->variable, IndexOf(ref), out);
    }
    RValue parent;
    RValue_InitUnset(&parent);
    // Recursion fetches the parent's current value first; a failure anywhere up the chain fails
    // the whole read.
    if (!DebugRef_Get(ref->parent, &parent))
        return false;
    bool read = false;
    // An index reference works only on an array. Otherwise an object parent is read by variable
    // slot, and a record without a variable reads an element or the whole value. A named member of
    // a parent that is not an object fails.
    if (ref->indexRef)
        read = parent.Kind() == VALUE_ARRAY && ReadElement(parent, IndexOf(ref), out);
    else if (parent.Kind() == VALUE_OBJECT && parent.obj && ref->variable >= 0)
        read = ReadVariable(parent.obj, ref->variable, ref->index, out);
    else if (ref->variable < 0)
        read = ReadElement(parent, ref->index, out);
    RValue_Free(&parent);
    return read;
}

bool DebugRef_Set(const DebugRef* ref, const RValue* value)
{
    if (!ref)
        return false;
    if (!ref->parent) {
        ZZObjectBase* target = TargetOf(ref);
        return target && target->SetVariable(ref->variable, IndexOf(ref), value);
    }
    const int32_t index = ref->indexRef ? IndexOf(ref) : ref->index;
    // Such a record is only another name for its parent's value, so the write is passed up until a
    // record with a variable or an index takes it.
    if (index == INDEX_WHOLE_VALUE && ref->variable < 0)
        return DebugRef_Set(ref->parent, value);
    RValue parent;
    RValue_InitUnset(&parent);
    if (!DebugRef_Get(ref->parent, &parent))
        return false;
    bool written = false;
    if (parent.Kind() == VALUE_OBJECT && parent.obj && ref->variable >= 0 && !ref->indexRef)
        written = parent.obj->SetVariable(ref->variable, index, value);
    else if (parent.Kind() == VALUE_ARRAY && index >= 0)
        written = Array_SetElement(&parent, value, nullptr, index);
    RValue_Free(&parent);
    return written;
}

int32_t DebugRef_IndexOf(const RValue* value)
{
    if (value->Kind() != VALUE_REF || RefTypeOf(*value) != kRefTypeDebugRef)
        return -1;
    // The lower half of the value, which is the table index packed by DebugRef_ToValue.
    return value->v32;
}

void F_RefCreate(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (argc < 1)
        return;
    int32_t index = -1;
    // Instance and asset refs name a target object, so they take the same path as structs and
    // numbers; any other ref must be a debug reference and becomes the parent.
    const bool targetRef = RefTypeOf(args[0]) == REFTYPE_INSTANCE || RefTypeOf(args[0]) == REFTYPE_ASSET;
    if (IsRef(args[0]) && !targetRef) {
        DebugRef* parent = RefArgument(args, 0);
        if (!parent)
            return;
        index = CreateFromParent(parent, argc, args);
    } else {
        // A target needs a second argument to name the variable; with one argument the call ends
        // in the error below.
        ZZObjectBase* target = argc >= 2 ? TargetFrom(&args[0], self, other) : nullptr;
        if (!target) {
            Runtime_Error("Unable to create a ref");
            return;
        }
        index = CreateFromTarget(target, argc, args);
    }
    // On failure the index is still -1 and the result is left as the caller set it.
    if (index >= 0)
        DebugRef_ToValue(index, &result);
}
