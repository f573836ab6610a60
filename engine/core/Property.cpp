/*
 * Lets a variable's cell hold an accessor object whose functions run in place of a plain read or
 * write. RValue_GetSlotValue and RValue_SetSlotValue test the cell, then either assign directly or
 * go to CallGetter or CallSetter, which fetch the function and the owner from the slots that
 * Property_Create filled.
 */
#include "core/Property.h"

#include "core/GC.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"

namespace {

enum PropertySlot : int32_t { kOwnerData = 0, kGetter = 1, kSetter = 2 };

// A missing cell and one of another kind both give null, so callers need a single test.
void* PointerIn(ZZObjectBase* accessor, int32_t slot)
{
    RValue* cell = accessor->FindOwnVarSlot(slot);
    return cell && cell->Kind() == VALUE_PTR ? cell->ptr : nullptr;
}

void StorePointer(ZZObjectBase* accessor, int32_t slot, void* pointer)
{
    RValue* cell = accessor->GetOrAddOwnVarSlot(slot);
    if (!cell)
        return;
    // The cell's earlier content is overwritten without being freed, so use this only on cells
    // that own nothing, such as those of a new accessor.
    cell->ptr = pointer;
    cell->flags = 0;
    cell->kind = VALUE_PTR;
}

void CallGetter(ZZObjectBase* accessor, ZZObjectBase* self, int32_t index, RValue* out)
{
    auto getter = reinterpret_cast<TSLFunction>(PointerIn(accessor, kGetter));
    auto* owner = static_cast<ZZObjectBase*>(PointerIn(accessor, kOwnerData));
    // The owner stored at creation wins over the given self; a property created with a null owner
    // acts on whichever object is being accessed.
    ZZObjectBase* callSelf = owner ? owner : self;
    if (!getter) {
        Runtime_Error("Unable to get property");
        return;
    }
    if (!callSelf) {
        Runtime_Error("Dynamically bound property called with NULL self");
        return;
    }
    // Returns with out untouched, as the error paths above do.
    if (callSelf->m_kind == OBJECT_KIND_BUILTIN_PROTOTYPE)
        return;
    RValue indexArgument;
    RValue_InitFromInt(&indexArgument, index);
    RValue* arguments[1] = {&indexArgument};
    // Starts as undefined, so a getter that writes no result reads as undefined.
    RValue result;
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    getter(callSelf, callSelf, &result, 1, arguments);
    // The assignment runs the write barrier for arrays and objects; an accessor result needs it too.
    if (result.Kind() == VALUE_ACCESSOR && result.obj)
        GC_WriteBarrier(GC_RootTop(), result.obj);
    *out = result;
    RValue_Free(&result);
}

void CallSetter(ZZObjectBase* accessor, ZZObjectBase* self, const RValue* value, int32_t index)
{
    auto setter = reinterpret_cast<TSLFunction>(PointerIn(accessor, kSetter));
    auto* owner = static_cast<ZZObjectBase*>(PointerIn(accessor, kOwnerData));
    ZZObjectBase* callSelf = owner ? owner : self;
    if (!setter) {
        Runtime_Error("Unable to set property");
        return;
    }
    if (!callSelf) {
        Runtime_Error("Dynamically bound property called with NULL self");
        return;
    }
    RValue indexArgument;
    RValue_InitFromInt(&indexArgument, index);
    // The setter gets the caller's own value, not a copy, so it must not write to this argument.
    RValue* arguments[2] = {const_cast<RValue*>(value), &indexArgument};
    RValue result;
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    setter(callSelf, callSelf, &result, 2, arguments);
    // Whatever the setter returned is dropped here.
    RValue_Free(&result);
}

} // namespace

// A null getter or setter is accepted and stored; the error comes only when that direction is
// first used.
ZZObjectBase* Property_Create(ZZObjectBase* ownerData, TSLFunction getter, TSLFunction setter)
{
    ZZObjectBase* accessor = ZZObjectBase_Alloc(3, VALUE_UNSET, OBJECT_KIND_PROPERTY);
    accessor->m_pClassName = "Property";
    accessor->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    StorePointer(accessor, kOwnerData, ownerData);
    StorePointer(accessor, kGetter, reinterpret_cast<void*>(getter));
    StorePointer(accessor, kSetter, reinterpret_cast<void*>(setter));
    return accessor;
}

void RValue_GetSlotValue(RValue* out, RValue* slot, ZZObjectBase* self, int32_t index)
{
    if (RValue_HoldsAccessor(slot))
        CallGetter(slot->obj, self, index, out);
    else
        *out = *slot;
}

void RValue_SetSlotValue(RValue* slot, const RValue* value, ZZObjectBase* self, int32_t index)
{
    if (RValue_HoldsAccessor(slot))
        CallSetter(slot->obj, self, value, index);
    else
        *slot = *value;
}
