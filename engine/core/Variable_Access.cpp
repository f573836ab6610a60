/*
 * Reads and writes one object's variable by id. Both directions first send an instance's built-in
 * variables to their registry row, and otherwise work on variable slots. Reading searches the
 * whole prototype chain, whereas writing considers the object's own slot and an accessor on its
 * immediate prototype. Writing over an inherited plain value thus gives the object its own
 * variable and leaves the prototype's as it was.
 */
#include "core/Variable_Access.h"

#include "core/GC.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Variable_BuiltIn.h"
#include "core/ZZObjectBase.h"

namespace {

bool IsInstanceBuiltIn(const ZZObjectBase* object, int32_t id)
{
    return object->m_kind == OBJECT_KIND_INSTANCE && id >= 0 && id < Variable_BuiltIn_FirstGlobalId();
}

RValue* FindInChain(ZZObjectBase* object, int32_t id)
{
    for (ZZObjectBase* o = object; o; o = o->m_pPrototype) {
        if (RValue* cell = o->FindOwnVarSlot(id))
            return cell;
    }
    return nullptr;
}

// The prototype's own variable, when it is a property accessor whose setter takes the write.
RValue* PrototypeAccessor(ZZObjectBase* object, int32_t id)
{
    RValue* cell = object->m_pPrototype ? object->m_pPrototype->FindOwnVarSlot(id) : nullptr;
    bool accessor = cell && cell->Kind() == VALUE_OBJECT && cell->obj && cell->obj->m_kind == OBJECT_KIND_PROPERTY;
    return accessor ? cell : nullptr;
}

} // namespace

bool Variable_GetFromObject(ZZObjectBase* object, int32_t id, int32_t index, RValue* out, bool create)
{
    // Needs no null check on the row: ids from 0 up to the first global id were registered before
    // that boundary was set.
    if (IsInstanceBuiltIn(object, id))
        return Variable_BuiltIn_Row(id)->getter(object, index, out);
    RValue* slot = FindInChain(object, id);
    if (!slot && create) {
        slot = object->GetOrAddOwnVarSlot(id);
        if (slot)
            Variable_MakeEmptyArray(object, slot);
    }
    if (!slot) {
        // Frees what out held, so the caller must pass an initialised value.
        RValue_Free(out);
        RValue_InitUnset(out);
        return false;
    }
    return RValue_GetFromSlot(out, slot, object, index, create, create);
}

bool ZZObjectBase::SetVariable(int32_t id, int32_t index, const RValue* value)
{
    // A refused write returns true: it counts as handled, and the value is dropped.
    if (m_kind == OBJECT_KIND_INSTANCE && ZZObjectBase_InstanceRefusesWrite(this, id, value))
        return true;
    if (IsInstanceBuiltIn(this, id)) {
        const BuiltinVariable* row = Variable_BuiltIn_Row(id);
        // The writable flag is set exactly when the row has a setter, so the call never goes
        // through a null pointer.
        if (row->writable)
            return row->setter(this, index, const_cast<RValue*>(value));
        Runtime_Error("unable to set built in variable %s\n", row->name);
        return false;
    }
    // Keeps the object rooted through the rest of the write, which may add a slot or run a setter.
    GCRootScope root(this);
    RValue* slot = FindOwnVarSlot(id);
    // The order matters: an own variable wins over the prototype's accessor, and a new slot is
    // made only when neither exists.
    if (!slot)
        slot = PrototypeAccessor(this, id);
    if (!slot)
        slot = GetOrAddOwnVarSlot(id);
    if (slot)
        RValue_SetToSlot(slot, value, this, index);
    return true;
}

void Variable_MakeEmptyArray(ZZObjectBase* owner, RValue* variable)
{
    RValue array;
    RValue_InitUnset(&array);
    array.arr = Array_Create();
    array.kind = VALUE_ARRAY;
    // Saved first because the assignment below replaces the whole value, flags included.
    uint32_t flags = variable->flags;
    GCRootScope root(owner);
    *variable = array;
    variable->flags = flags;
    RValue_Free(&array);
}
