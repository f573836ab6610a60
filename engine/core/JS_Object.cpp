/*
 * Finds, reads, defines, assigns and deletes named properties of script objects, and builds plain
 * and arguments objects. A lookup calls the first get-own hook found on the prototype chain, and
 * JS_GetProperty repeats this for each prototype until something other than unset turns up. An
 * assignment asks JS_CanPut, then calls a setter, writes an argument element or hands a descriptor
 * to the define hook, which applies the attribute rules. Undefined stops a lookup, yet counts as
 * missing when a property is defined.
 */
#include "core/JS_Object.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/RValue_Local.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kAllAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;
// The arguments object's variable that holds its element object.
constexpr int32_t kArgumentsElementsId = 1;

void SetUnset(RValue* out)
{
    RValue_Free(out);
    RValue_InitUnset(out);
}

void SetUndefined(RValue* out)
{
    SetUnset(out);
    out->kind = VALUE_UNDEFINED;
}

// The cell's value and attribute flags into out.
void CopyCell(RValue* out, const RValue* cell)
{
    *out = *cell;
    out->flags = cell->flags;
}

// Puts undefined on a par with unset for defining, assigning and testing the halves of an accessor
// pair. Lookups compare with VALUE_UNSET instead, so the two tests are not interchangeable.
bool IsAbsent(const RValue* value)
{
    uint32_t kind = value->Kind();
    return kind == VALUE_UNSET || kind == VALUE_UNDEFINED;
}

bool IsArgumentsObject(const ZZObjectBase* object)
{
    return object->m_pClassName && std::strcmp(object->m_pClassName, "Arguments") == 0;
}

// A name made only of digits (at least one): an element of an arguments object.
bool IsDigitsName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// The element object of an arguments object, made when absent (make) or null.
ZZObjectBase* ElementObject(ZZObjectBase* arguments, bool make)
{
    RValue* cell = arguments->FindOwnVarSlot(kArgumentsElementsId);
    if (cell && cell->Kind() == VALUE_OBJECT && cell->obj)
        return cell->obj;
    if (!make)
        return nullptr;
    ZZObjectBase* elements = ZZObjectBase_Alloc(0);
    arguments->AddObjectById(kArgumentsElementsId, elements, 0);
    return elements;
}

GetOwnPropertyHook FirstGetOwnHook(ZZObjectBase* object)
{
    for (ZZObjectBase* p = object; p; p = p->m_pPrototype) {
        if (GetOwnPropertyHook hook = p->GetOwnPropertyHookOf())
            return hook;
    }
    return nullptr;
}

// Through the first define hook of the chain, else the default one.
int DefineThroughChain(ZZObjectBase* object, const char* name, RValue* descriptor, bool strict)
{
    // The hook may come from a prototype but is called with the starting object, so the default
    // hook adds the property there and not on the prototype.
    for (ZZObjectBase* p = object; p; p = p->m_pPrototype) {
        if (DefineOwnPropertyHook hook = p->DefineOwnPropertyHookOf())
            return hook(object, name, descriptor, strict);
    }
    return JS_DefineOwnProperty(object, name, descriptor, strict);
}

RValue* AccessorSlot(const RValue* pair, int32_t id)
{
    // Dereferences the pair without a test, so callers must have checked JS_IsAccessorPair first.
    return pair->obj->FindOwnVarSlot(id);
}

bool HasSetter(const RValue* pair)
{
    RValue* setter = AccessorSlot(pair, ACCESSOR_SETTER_ID);
    return setter && !IsAbsent(setter);
}

int Refuse(bool strict)
{
    // The strict refusal is 2, so callers have to compare with DEFINE_DONE; a test for non-zero
    // would take it for success.
    return strict ? DEFINE_REFUSED_STRICT : DEFINE_REFUSED;
}

// The attribute rules of redefining a present property; true when the change is refused.
bool RefusesChange(const RValue* current, const RValue* descriptor, uint32_t* attributes)
{
    uint32_t now = current->flags;
    uint32_t wanted = descriptor->flags;
    bool configurable = (now & ATTR_CONFIGURABLE) != 0;
    // A non-configurable property can neither become configurable again nor change its enumerable
    // flag; the XOR is non-zero where the two words differ.
    if (!configurable && ((wanted & ATTR_CONFIGURABLE) || ((wanted ^ now) & ATTR_ENUMERABLE)))
        return true;
    bool currentPair = JS_IsAccessorPair(current);
    bool wantedPair = JS_IsAccessorPair(descriptor);
    if (currentPair != wantedPair) {
        if (!configurable)
            return true;
        // On a switch between data and accessor, these two flags survive only if both sides have
        // them, and the other bits come from the descriptor. An enumerable, configurable property
        // redefined as configurable and writable ends up configurable and writable, no longer
        // enumerable.
        constexpr uint32_t kKept = ATTR_ENUMERABLE | ATTR_CONFIGURABLE;
        *attributes = (wanted & ~kKept) | (wanted & now & kKept);
        return false;
    }
    if (currentPair) {
        Runtime_Error("these are both accessors i guess??");
        return false;
    }
    // A property that is non-configurable but still writable passes: its value may change and its
    // writable flag may be dropped. Once both flags are gone, neither the value may change nor the
    // writable flag return.
    bool locked = !configurable && !(now & ATTR_WRITABLE);
    return locked && ((wanted & ATTR_WRITABLE) || !JS_SameValue(descriptor, current));
}

void WriteProperty(ZZObjectBase* object, const char* name, const RValue* value, uint32_t attributes)
{
    int32_t id = Variable_FindSlotOrBuiltIn(name);
    if (id < 0) {
        object->AddValue(name, value, attributes);
        return;
    }
    RValue* cell = object->GetOrAddOwnVarSlot(id);
    if (!cell)
        return;
    *cell = *value;
    // Set after the value, so the cell ends up with the decided attributes whatever flags word the
    // value carries.
    cell->flags = attributes;
}

bool SameText(const RValue* a, const RValue* b)
{
    const char* x = a->str && a->str->text ? a->str->text : "";
    const char* y = b->str && b->str->text ? b->str->text : "";
    return std::strcmp(x, y) == 0;
}

} // namespace

bool JS_IsAccessorPair(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT && value->obj && value->obj->m_kind == OBJECT_KIND_ACCESSOR;
}

// --- the hooks

namespace {

// The default get-own hook: copies the own variable (value and attribute flags) or leaves out unset.
void JS_GetOwnPropertyDefault(ZZObjectBase* object, RValue* out, const char* name)
{
    int32_t id = Variable_FindSlotOrBuiltIn(name);
    RValue* cell = id < 0 ? nullptr : object->FindOwnVarSlot(id);
    if (cell)
        CopyCell(out, cell);
    else
        SetUnset(out);
}

// The get-own hook of arguments objects: a name made only of digits below the element count gives that element;
// any other name is an own variable.
void JS_GetOwnPropertyArguments(ZZObjectBase* object, RValue* out, const char* name)
{
    GCRootScope root(object);
    ZZObjectBase* elements = IsDigitsName(name) ? ElementObject(object, false) : nullptr;
    long element = elements ? std::atol(name) : -1;
    // With three elements, "2" reads element 2, while "3" falls through to an own variable of that
    // name.
    if (elements && element < elements->m_countHint) {
        RValue* cell = elements->FindOwnVarSlot(int32_t(element));
        if (cell)
            CopyCell(out, cell);
        else
            SetUnset(out);
        return;
    }
    JS_GetOwnPropertyDefault(object, out, name);
}

} // namespace

void JS_DeleteProperty(ZZObjectBase* object, RValue* out, const char* name, bool strict)
{
    bool deleted = true;
    if (IsArgumentsObject(object) && IsDigitsName(name)) {
        ZZObjectBase* elements = ElementObject(object, false);
        long element = std::atol(name);
        deleted = elements && element < elements->m_countHint;
        if (deleted) {
            if (RValue* cell = elements->GetOrAddOwnVarSlot(int32_t(element))) {
                // The element becomes undefined and not unset, so the count stays valid and a
                // later lookup stops here instead of going on to the prototype.
                RValue_SetUndefined(cell);
            }
        }
    } else {
        int32_t id = Variable_FindSlotOrBuiltIn(name);
        RValue* cell = id < 0 ? nullptr : object->FindOwnVarSlot(id);
        // A missing property counts as deleted. Deleting leaves the cell in place with kind unset,
        // so a non-null cell alone does not mean that the property exists.
        if (cell && cell->Kind() != VALUE_UNSET) {
            deleted = (cell->flags & ATTR_CONFIGURABLE) != 0;
            if (deleted)
                SetUnset(cell);
        }
    }
    SetUnset(out);
    RValue_InitBool(out, deleted);
    if (!deleted && strict)
        Runtime_Error("Trying to delete a non-configurable variable in a strict mode script.");
}

int JS_DefineOwnProperty(ZZObjectBase* object, const char* name, RValue* descriptor, bool strict)
{
    GCRootScope root(object);
    RValueLocal current;
    JS_GetOwnProperty(object, &current.v, name);
    // An own property holding undefined also takes this path: it needs the extensible flag, skips
    // RefusesChange and gets the descriptor's attributes.
    if (IsAbsent(&current.v)) {
        if (!(object->m_flags & OBJECT_FLAG_EXTENSIBLE))
            return Refuse(strict);
        int32_t id = Variable_FindOrAddSlot(name);
        RValue* cell = id < 0 ? nullptr : object->GetOrAddOwnVarSlot(id);
        if (cell) {
            *cell = *descriptor;
            cell->flags = descriptor->flags;
        }
        return DEFINE_DONE;
    }
    if (descriptor->Kind() == VALUE_UNSET)
        return DEFINE_DONE;
    // The flags are compared too, so a descriptor with the same value but other attributes still
    // goes through the attribute rules.
    bool changes = !JS_SameValue(descriptor, &current.v) || descriptor->flags != current.v.flags;
    if (!changes)
        return DEFINE_DONE;
    // RefusesChange replaces this only on a switch between data and accessor; otherwise the
    // descriptor's flags are written as they are.
    uint32_t attributes = descriptor->flags;
    if (RefusesChange(&current.v, descriptor, &attributes))
        return Refuse(strict);
    WriteProperty(object, name, descriptor, attributes);
    return DEFINE_DONE;
}

void JS_SetDefaultHooks(ZZObjectBase* object)
{
    // Static because objects keep a pointer to the table, which must outlive them; it is shared,
    // so one object's hooks are changed by giving it another table.
    static const ObjectHooks kDefaultHooks{JS_GetOwnPropertyDefault, JS_DeleteProperty, JS_DefineOwnProperty};
    object->SetHooks(&kDefaultHooks);
}

// --- lookups

void JS_GetOwnProperty(ZZObjectBase* object, RValue* out, const char* name)
{
    GetOwnPropertyHook hook = FirstGetOwnHook(object);
    if (hook)
        hook(object, out, name);
    else
        SetUnset(out);
}

void JS_GetProperty(ZZObjectBase* object, RValue* out, const char* name)
{
    SetUnset(out);
    for (ZZObjectBase* p = object; p; p = p->m_pPrototype) {
        JS_GetOwnProperty(p, out, name);
        // An own property holding undefined ends the search and hides a prototype's property of
        // the same name.
        if (out->Kind() != VALUE_UNSET)
            return;
    }
}

bool JS_HasProperty(ZZObjectBase* object, const char* name)
{
    RValueLocal own;
    JS_GetOwnProperty(object, &own.v, name);
    if (own.v.Kind() != VALUE_UNSET)
        return true;
    if (!object->m_pPrototype)
        return false;
    JS_GetProperty(object->m_pPrototype, &own.v, name);
    return own.v.Kind() != VALUE_UNSET;
}

void JS_Get(ZZObjectBase* object, RValue* out, const char* name)
{
    JS_GetProperty(object, out, name);
    if (!JS_IsAccessorPair(out))
        return;
    RValueLocal pair;
    // The pair is copied out first because out is about to be overwritten, while the getter is
    // still reached through the pair.
    pair.v = *out;
    RValue* getter = AccessorSlot(&pair.v, ACCESSOR_GETTER_ID);
    // Set before the getter test, so a pair without a getter yields undefined and never the pair
    // object itself.
    SetUndefined(out);
    if (getter && !IsAbsent(getter))
        Accessor_CallGetter(object, out, &pair.v);
}

// --- assignment

bool JS_CanPut(ZZObjectBase* object, const char* name)
{
    RValueLocal property;
    JS_GetOwnProperty(object, &property.v, name);
    uint32_t ownKind = property.v.Kind();
    if (!IsAbsent(&property.v)) {
        if (JS_IsAccessorPair(&property.v))
            return HasSetter(&property.v);
        return (property.v.flags & ATTR_WRITABLE) != 0;
    }
    // Own undefined does not look at the prototype. With the property unset here, an inherited
    // read-only data property blocks the assignment even on an extensible object.
    if (object->m_pPrototype && ownKind == VALUE_UNSET) {
        JS_GetProperty(object->m_pPrototype, &property.v, name);
        // An inherited accessor pair is not judged by its setter here; the extensible flag below
        // decides.
        if (property.v.Kind() != VALUE_UNSET && !JS_IsAccessorPair(&property.v))
            return (property.v.flags & ATTR_WRITABLE) != 0;
    }
    return (object->m_flags & OBJECT_FLAG_EXTENSIBLE) != 0;
}

void JS_PutProperty(ZZObjectBase* object, const RValue* value, const char* name, bool strict)
{
    if (!JS_CanPut(object, name)) {
        if (strict)
            Runtime_Error("NoMessage");
        return;
    }
    RValueLocal own;
    JS_GetOwnProperty(object, &own.v, name);
    RValueLocal descriptor;
    descriptor.v = *value;
    // An own pair is looked up again along with the chain, so own and inherited setters share one
    // path. JS_GetProperty overwrites own with whatever it finds.
    if (own.v.Kind() == VALUE_UNSET || JS_IsAccessorPair(&own.v)) {
        JS_GetProperty(object, &own.v, name);
        if (JS_IsAccessorPair(&own.v)) {
            // The setter receives the object being assigned to, even when the pair was found on a
            // prototype.
            Accessor_CallSetter(object, value, &own.v);
            return;
        }
        descriptor.v.flags = kAllAttributes;
        DefineThroughChain(object, name, &descriptor.v, strict);
        return;
    }
    // Reusing the current flags makes the define step see a change of value alone: "length" of an
    // arguments object keeps its attributes 6 after an assignment.
    descriptor.v.flags = own.v.flags;
    // Elements live in the separate element object, whereas the default define hook writes
    // variables of the object itself, so they are stored directly.
    if (IsArgumentsObject(object) && IsDigitsName(name)) {
        GCRootScope objectRoot(object);
        ZZObjectBase* elements = ElementObject(object, true);
        GCRootScope elementsRoot(elements);
        RValue* cell = elements->GetOrAddOwnVarSlot(int32_t(std::atol(name)));
        if (cell)
            *cell = *value;
        return;
    }
    DefineThroughChain(object, name, &descriptor.v, strict);
}

bool JS_SameValue(const RValue* descriptor, const RValue* value)
{
    uint32_t kind = descriptor->Kind();
    // Kinds are not converted: number 1 and int32 1 are different, and JS_DefineOwnProperty then
    // treats the descriptor as a change.
    if (kind != value->Kind() || kind > VALUE_REF)
        return false;
    switch (kind) {
    case VALUE_NUMBER:
        return descriptor->val == value->val;
    case VALUE_INT32:
        return descriptor->v32 == value->v32;
    case VALUE_INT64:
    case VALUE_REF:
        return descriptor->v64 == value->v64;
    case VALUE_STRING:
        return SameText(descriptor, value);
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return descriptor->obj == value->obj;
    default:
        return false;
    }
}

// --- objects

void JS_NewObject(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Fetched before the new object is allocated, since nothing here roots that object until
    // result holds it.
    ZZObjectBase* prototype = JS_InitPrototypes();
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_pClassName = "struct";
    JS_SetDefaultHooks(object);
    object->m_pPrototype = prototype;
    // The prototype pointer is stored directly, so the collector has to be told about the new
    // reference.
    GC_WriteBarrier(object, prototype);
    RValue_Free(&result);
    RValue_InitObject(&result, object);
}

// The roots taken here end on return, so the caller must keep the returned object reachable
// itself.
ZZObjectBase* JS_NewArgumentsObject(int32_t count, const RValue* values)
{
    RValueLocal made;
    JS_NewObject(made.v);
    ZZObjectBase* arguments = made.v.obj;
    GCRootScope root(arguments);
    arguments->m_pClassName = "Arguments";
    static const ObjectHooks kArgumentsHooks{JS_GetOwnPropertyArguments, JS_DeleteProperty, JS_DefineOwnProperty};
    // Replaces the default table from JS_NewObject. Only the get-own hook differs;
    // JS_DeleteProperty recognises arguments objects by their class name.
    arguments->SetHooks(&kArgumentsHooks);
    ZZObjectBase* elements = ElementObject(arguments, true);
    GCRootScope elementsRoot(elements);
    // This count is the bound that the get-own and delete code test. For two values, elements 0
    // and 1 are filled and "1" reads the second.
    elements->m_countHint = count > 0 ? count : 0;
    for (int32_t i = 0; i < count; ++i)
        elements->AddValueById(i, &values[i], kAllAttributes);
    arguments->AddInt("length", count, ATTR_CONFIGURABLE | ATTR_WRITABLE);
    return arguments;
}

int JS_InstanceOf(ZZObjectBase* function, const RValue* value)
{
    // Tested before the function, so a value that is no object gives 0 even when the function has
    // no prototype object.
    if (value->Kind() != VALUE_OBJECT || !value->obj)
        return 0;
    RValue* prototypeCell = function ? function->FindOwnVarSlot(0) : nullptr;
    if (!prototypeCell || prototypeCell->Kind() != VALUE_OBJECT || !prototypeCell->obj)
        return 2;
    // Starts at the value's prototype, not at the value, so a prototype object is not an instance
    // of its own function.
    for (ZZObjectBase* p = value->obj->m_pPrototype; p; p = p->m_pPrototype) {
        if (p == prototypeCell->obj)
            return 1;
    }
    return 0;
}
