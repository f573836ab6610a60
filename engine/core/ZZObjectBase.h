// Garbage-collected objects: the base of structs, methods, instances, weak references, array holders,
// keep-alive containers and the script-visible handles of other subsystems.
//
// An object holds named variables keyed by variable id (a PropertyMap whose value cells never move, made on first use),
// a prototype searched when a variable is not its own, a class name, three property hooks of the object model,
// the weak references that point at it, and the collector's bookkeeping. Objects are made, changed and recycled
// on the main thread only. Plain structs, accessor pairs and property accessors (kinds 0, 2, 4) are reused from
// per-kind pools; the pools shrink only in idle time.
//
// Size: a plain object (ZZObjectBase_Alloc) is one 128-byte block, its map (and so its first two variables) right
// behind its fields; the map of a derived class's object is a block of its own, made with its first variable. What
// few objects use stays out of the fields: the weak references are one block with their count, the property hooks
// a byte naming a registered set.
#pragma once

#include "core/Function_Types.h"
#include "core/PropertyMap.h"
#include "core/RValue.h"

#include <cstdint>

class CWeakRef;
struct GCHandOver;

// The kind word of an object; other subsystems' classes use further values below 30, each with its own pool.
enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
    OBJECT_KIND_BUILTIN_PROTOTYPE = 29,
    OBJECT_KIND_COUNT = 30,
};

constexpr int32_t OBJECT_FLAG_EXTENSIBLE = 0x01; // new variables may be added

// The property hooks of the script object model (get own property, delete, define own property).
using GetOwnPropertyHook = void (*)(ZZObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(ZZObjectBase* object, RValue* out, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(ZZObjectBase* object, const char* name, RValue* descriptor, bool strict);

// The property hooks of an object, shared by every object that has the same three (a null entry: none). A set is a
// table of static storage; at most 255 sets exist.
struct ObjectHooks {
    GetOwnPropertyHook getOwnProperty;
    DeletePropertyHook deleteProperty;
    DefineOwnPropertyHook defineOwnProperty;
};

// A row of a built-in class: a property whose getter and setter are native.
struct BuiltinClassProperty {
    const char* name;
    TSLFunction getter;
    TSLFunction setter;
};

// The root of the hierarchy: a vtable only.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The variable's cell, searching the prototypes.
    virtual RValue* GetVarSlot(int32_t id) = 0;
    // The object's own cell, made when absent.
    virtual RValue* GetOwnVarSlot(int32_t id) = 0;

protected:
    CInstanceBase() = default;
};

// A cell holding a property accessor (an object value of the property kind): reads and writes go to its getter and
// setter, not to the cell. Defined below the class.
inline bool RValue_HoldsAccessor(const RValue* slot);

class ZZObjectBase : public CInstanceBase {
public:
    // All links null, extensible, no collector slot, kind 0, created in the current mark epoch.
    ZZObjectBase(int32_t countHint, uint32_t defaultSlotKind);
    // Frees every variable and the weak-reference array (the weak references lose their target).
    ~ZZObjectBase() override;
    ZZObjectBase(const ZZObjectBase&) = delete;
    ZZObjectBase& operator=(const ZZObjectBase&) = delete;

    // --- the virtual operations, in slot order after the two of CInstanceBase
    // Own cell, else the first cell of the prototype chain, else a new own cell. A cell holding a property
    // accessor gives a scratch value (valid until the frame ends) holding what its getter returns.
    RValue* GetVarSlot(int32_t id) override;
    RValue* GetOwnVarSlot(int32_t id) override;
    // Marks the object and greys what it references: its prototype, its variables' objects and arrays, its weak
    // references (a weak reference lives as long as its target) and, for a method, its values and static struct.
    virtual void Mark(uint32_t* markBits, int32_t capacity);
    // Sets the marked epoch and the mark bit only; true when newly marked.
    virtual bool MarkThisOnly(uint32_t* markBits, int32_t capacity);
    // MarkThisOnly on the prototype and on every object or accessor a variable holds.
    virtual void MarkChildrenOnly(uint32_t* markBits, int32_t capacity);
    // Clears the weak references, frees every variable (the map is kept for reuse when keepMap and it is
    // small) and drops the prototype. Derived classes delete themselves here.
    virtual void Free(bool keepMap);
    // Free, on the collector thread: string and array values are handed back to the main thread.
    virtual void FreeOnGCThread(bool keepMap, GCHandOver* handOver);
    // Every weak reference to this object loses its target.
    virtual void ClearWeakRefs();
    // The own "@@Dispose@@" variable when it holds an object value; else null.
    virtual RValue* GetDisposeMethod();

    // --- variables
    // Null only when memory ran out.
    RValue* GetOrAddOwnVarSlot(int32_t id)
    {
        PropertyMap* variables = MakeVariables();
        if (!variables)
            return nullptr;
        bool added = false;
        RValue* cell = variables->FindOrAdd(id, &added);
        if (added)
            cell->kind = m_defaultSlotKind;
        return cell;
    }
    RValue* FindOwnVarSlot(int32_t id)
    {
        if (!m_pVariables)
            return nullptr;
        if (RValue* cell = m_pVariables->FindNear(id))
            return cell;
        return PropertyMap_Find(m_pVariables, id);
    }
    // GetVarSlot's common case without a call: the own cell of a variable found at once (PropertyMap::FindNear)
    // that holds no property accessor. Null otherwise, when GetVarSlot goes the whole way.
    RValue* FindPlainVarSlotNear(int32_t id)
    {
        RValue* cell = m_pVariables ? m_pVariables->FindNear(id) : nullptr;
        return cell && !RValue_HoldsAccessor(cell) ? cell : nullptr;
    }
    // The own cell found at once, for a write (PropertyMap::FindNear); null otherwise.
    RValue* FindOwnVarSlotNear(int32_t id) { return m_pVariables ? m_pVariables->FindNear(id) : nullptr; }
    // Through the prototypes, creating nothing; null when the name has no id or no object of the chain has it.
    RValue* FindVarSlotByName(const char* name);
    // The same by the name's id (Variable_FindSlotOrBuiltIn), for a caller that asks many objects for one name.
    RValue* FindVarSlot(int32_t id);
    RValue* GetOwnVarSlotByName(const char* name);
    // An own variable of that name that is not unset.
    bool HasVariable(const char* name);
    // The write of the variable access (Variable_Access.h): unless the instance refuses it (InstanceAccessors
    // below), an instance's instance built-in goes to its setter ("unable to set built in variable %s\n" and
    // false when it has none); any other id writes the own variable, or the prototype's when that holds a property
    // accessor. True unless a built-in refused.
    bool SetVariable(int32_t id, int32_t index, const RValue* value);

    // The set family: releases the cell's old content, writes, stores the attribute flags; returns the cell, or
    // null (and changes nothing) when the object is not extensible. Name forms register the name.
    RValue* AddValueById(int32_t id, const RValue* value, uint32_t attributes);
    RValue* AddValue(const char* name, const RValue* value, uint32_t attributes);
    RValue* AddIntById(int32_t id, int32_t number, uint32_t attributes);
    RValue* AddInt(const char* name, int32_t number, uint32_t attributes);
    RValue* AddRealById(int32_t id, double number, uint32_t attributes);
    RValue* AddReal(const char* name, double number, uint32_t attributes);
    RValue* AddObjectById(int32_t id, ZZObjectBase* object, uint32_t attributes);
    RValue* AddObject(const char* name, ZZObjectBase* object, uint32_t attributes);
    RValue* AddStringById(int32_t id, const char* text, uint32_t attributes);
    RValue* AddString(const char* name, const char* text, uint32_t attributes);
    RValue* AddInt64ById(int32_t id, int64_t number, uint32_t attributes);
    RValue* AddInt64(const char* name, int64_t number, uint32_t attributes);
    RValue* AddBoolById(int32_t id, int truth, uint32_t attributes);
    RValue* AddBool(const char* name, int truth, uint32_t attributes);
    RValue* AddRefById(int32_t id, int64_t code, uint32_t attributes);
    RValue* AddRef(const char* name, int64_t code, uint32_t attributes);
    RValue* AddPtr(const char* name, void* pointer, uint32_t attributes); // no write barrier

    // --- weak references and lifetime
    void AddWeakRef(CWeakRef* ref);
    // Takes a weak reference out of the array (the last entry moves into its place).
    void RemoveWeakRef(CWeakRef* ref);
    uint32_t WeakRefCount() const { return m_pWeakRefs ? uint32_t(m_pWeakRefs->count) : 0u; }
    CWeakRef* WeakRefAt(uint32_t index) const { return WeakRefsOf(m_pWeakRefs)[index]; }
    bool HasWeakRefs() const { return m_pWeakRefs != nullptr; }
    // Frees an object that dies outside a collector sweep: methods are deleted; kinds 0, 2 and 4 go back to
    // their pool; other kinds delete themselves through Free.
    void Recycle(bool keepMap);
    // Gives the object its class: extensible, the class name, and the prototype the holder keeps (made once per
    // holder and game: a kind-29 object under the root prototype with one property accessor per row). The holder
    // is a variable of static storage: the collector forgets its prototype at the end of the game.
    void SetupBuiltinClass(ZZObjectBase** prototypeHolder, const char* className, const char* prototypeName,
                           const BuiltinClassProperty* rows, int rowCount);

    bool IsMethod() const { return m_kind == OBJECT_KIND_METHOD; }

    // The variables: null until the first one is made, then the map behind the object's fields (a plain object's)
    // or a block of its own.
    PropertyMap* m_pVariables = nullptr;
    // A pooled object has no prototype and no class name: the pool's links take their place.
    union {
        ZZObjectBase* m_pPrototype = nullptr;
        ZZObjectBase* m_pPoolNext;
    };
    union {
        const char* m_pClassName = nullptr;
        ZZObjectBase* m_pPoolPrevious;
    };

private:
    // The weak references that point at the object, in one block: the count, then as many references.
    struct WeakRefList {
        uint64_t count;
    };
    static CWeakRef** WeakRefsOf(WeakRefList* list) { return reinterpret_cast<CWeakRef**>(list + 1); }
    WeakRefList* m_pWeakRefs = nullptr; // null: none

public:
    // What the collector reads of every object it walks lies in the object's first 64 bytes.
    int32_t m_flags = OBJECT_FLAG_EXTENSIBLE;
    uint32_t m_markedEpoch = 0;
    uint32_t m_createdEpoch;
    int32_t m_slot = -1;     // in the collector's object table
    int8_t m_generation = 0; // 0..4
    int8_t m_kind = OBJECT_KIND_STRUCT;

private:
    uint8_t m_hooks = 0;      // the registered set's number; 0: none
    bool m_inlineMap = false; // the object was made with room for its map behind it

public:
    // Variables the object is made for; 0: it takes none through the by-id variable paths.
    int32_t m_countHint;
    int32_t m_largestCountHint; // kept across reuse from the pool
    uint32_t m_defaultSlotKind; // the kind of a newly made variable cell, normally unset

    // The property hooks of the object model; null: none.
    const ObjectHooks* Hooks() const;
    void SetHooks(const ObjectHooks* hooks);
    GetOwnPropertyHook GetOwnPropertyHookOf() const
    {
        const ObjectHooks* hooks = Hooks();
        return hooks ? hooks->getOwnProperty : nullptr;
    }
    DeletePropertyHook DeletePropertyHookOf() const
    {
        const ObjectHooks* hooks = Hooks();
        return hooks ? hooks->deleteProperty : nullptr;
    }
    DefineOwnPropertyHook DefineOwnPropertyHookOf() const
    {
        const ObjectHooks* hooks = Hooks();
        return hooks ? hooks->defineOwnProperty : nullptr;
    }
    // The object's map, made on first use; null only when memory ran out.
    PropertyMap* MakeVariables()
    {
        if (!m_pVariables)
            m_pVariables = NewVariables();
        return m_pVariables;
    }

    // The registration steps of a new object (ZZObjectBase_Alloc and the derived constructors): kind, collector
    // slot, allocation generation, created epoch, extensible.
    void Register(int32_t kind);

protected:
    // The base Mark; false when the object was skipped (already marked, or outside the pass).
    bool MarkBase(uint32_t* markBits, int32_t capacity);

private:
    friend ZZObjectBase* ZZObjectBase_Alloc(int32_t, uint32_t, int32_t);

    PropertyMap* NewVariables();
    // After the map's destruction: a block of its own is freed, and the object has no map.
    void ForgetVariables();
    RValue* SetCellForWrite(int32_t id);
    // The set family's one write: the own cell, its old content released, takes what init puts in it and the
    // attributes; null when the object is not extensible.
    template <typename Init>
    RValue* AddById(int32_t id, uint32_t attributes, Init init);
    void ReleaseVariables(bool keepMap);
};

inline bool RValue_HoldsAccessor(const RValue* slot)
{
    return slot->Kind() == VALUE_OBJECT && slot->obj && slot->obj->m_kind == OBJECT_KIND_PROPERTY;
}

// A new object of the kind, reused from the kind's pool when one waits there, registered with the collector.
ZZObjectBase* ZZObjectBase_Alloc(int32_t countHint, uint32_t defaultSlotKind = VALUE_UNSET,
                                 int32_t kind = OBJECT_KIND_STRUCT);
// Deletes every pooled object.
void ZZObjectBase_FreePools();
// An object of the base class itself (made by ZZObjectBase_Alloc), not of a derived class.
bool ZZObjectBase_IsPlain(const ZZObjectBase* object);
// Puts a chain of recycled objects of one kind (linked through their pool links) in front of the kind's pool.
void ZZObjectBase_SplicePool(int32_t kind, ZZObjectBase* head, ZZObjectBase* tail);
// Deletes pooled objects, kind by kind, until the clock reaches the deadline (microseconds of the runner's
// clock, read after every 8 deletions). Run in the frame's idle time.
void ZZObjectBase_TrimPools(int64_t deadline);

// --- instances: objects of kind 1, whose class belongs to the objects subsystem. What core and script code read
// of one goes through the accessors that class installs when it makes an instance (unset: id -1, no object type).
struct InstanceAccessors {
    int32_t (*id)(const ZZObjectBase* instance);
    const char* (*objectName)(const ZZObjectBase* instance); // its object type's name; null without one
    // The rollback layer's managed instances refuse some writes (SetVariable): true when this one was refused and
    // reported.
    bool (*refusesWrite)(ZZObjectBase* instance, int32_t id, const RValue* value);
};
void ZZObjectBase_SetInstanceAccessors(const InstanceAccessors& accessors);
int32_t ZZObjectBase_InstanceId(const ZZObjectBase* instance);
const char* ZZObjectBase_InstanceObjectName(const ZZObjectBase* instance);
bool ZZObjectBase_InstanceRefusesWrite(ZZObjectBase* instance, int32_t id, const RValue* value);
