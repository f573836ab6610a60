/*
 * Carries an object from allocation through its variables, marking and weak references to its
 * return to a pool or its deletion. ZZObjectBase_Alloc takes an object from the kind's pool or
 * builds a new block, then registers it with the collector; Recycle and ZZObjectBase_SplicePool
 * feed the pools again. The variable map appears with the first variable, and the set family ends
 * in one own cell of it, with the by-name forms resolving an id first. The pools, the hook sets
 * and the instance accessors are state shared by all objects.
 */
#include "core/ZZObjectBase.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Nursery.h"
#include "core/Property.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/Timing.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <typeinfo>

// A plain struct, its variable map and first two variables included, takes one element of the memory manager's
// 128-byte pool.
constexpr size_t kPlainObjectBytes = sizeof(ZZObjectBase) + sizeof(PropertyMap);
// The map begins sizeof(ZZObjectBase) bytes into the block, so that size has to be a multiple of
// the map's alignment.
static_assert(kPlainObjectBytes <= 128 && sizeof(ZZObjectBase) % alignof(PropertyMap) == 0);

namespace {

// The per-kind free lists of recycled objects, linked through their pool links.
ZZObjectBase* g_pools[OBJECT_KIND_COUNT] = {};

constexpr int kTrimClockInterval = 8;

// The registered sets of property hooks, by number; number 0 is none.
constexpr int kHookSetCount = 256;
const ObjectHooks* g_hookSets[kHookSetCount] = {};
// The next free number. It starts at 1 because entry 0 stays null, and a table of 256 keeps each
// number within the uint8_t m_hooks.
int g_hookSetsUsed = 1;

bool IsPooledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

bool HoldsObject(const RValue* cell)
{
    uint32_t kind = cell->Kind();
    return (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && cell->obj;
}

// The first cell for the id along the chain that starts at the object; nothing is made.
RValue* FindInChain(ZZObjectBase* object, int32_t id)
{
    // The nearest object wins, and only the presence of a cell counts: an own cell that is unset
    // still hides a prototype's cell.
    for (ZZObjectBase* p = object; p; p = p->m_pPrototype) {
        if (p->m_pVariables) {
            if (RValue* cell = PropertyMap_Find(p->m_pVariables, id))
                return cell;
        }
    }
    return nullptr;
}

void SetMarkBit(uint32_t* markBits, int32_t capacity, int32_t slot)
{
    // Slot 37 sets bit 5 of word 1 (37 >> 5 is 1, 37 & 31 is 5). An object without a collector
    // slot has -1 and is passed over, as is a slot beyond the bitmap.
    if (markBits && slot >= 0 && slot < capacity)
        markBits[slot >> 5] |= 1u << (slot & 31);
}

// Both lines of an object.
void PrefetchObject(const ZZObjectBase* object)
{
    __builtin_prefetch(object);
    __builtin_prefetch(reinterpret_cast<const char*>(object) + 64);
}

// The pool hands out what the sweep recycled a while ago, out of the caches by now: the objects one and two pops
// ahead, and the map of the next, are fetched while this one is being made.
ZZObjectBase* PopPool(int32_t kind)
{
    if (kind < 0 || kind >= OBJECT_KIND_COUNT || !g_pools[kind])
        return nullptr;
    ZZObjectBase* object = g_pools[kind];
    ZZObjectBase* next = object->m_pPoolNext;
    g_pools[kind] = next;
    if (next) {
        next->m_pPoolPrevious = nullptr;
        if (next->m_pPoolNext)
            PrefetchObject(next->m_pPoolNext);
        if (next->m_pVariables)
            next->m_pVariables->Prefetch();
    }
    // The links share storage with the prototype and the class name, so clearing them also gives
    // the object a null prototype and a null class name.
    object->m_pPoolNext = nullptr;
    object->m_pPoolPrevious = nullptr;
    return object;
}

// Overwrites the prototype and the class name with pool links, so the object must be done with
// both. The kind indexes g_pools unchecked and has to be a valid one.
void PushPool(ZZObjectBase* object)
{
    ZZObjectBase*& head = g_pools[object->m_kind];
    object->m_pPoolNext = head;
    object->m_pPoolPrevious = nullptr;
    if (head)
        head->m_pPoolPrevious = object;
    head = object;
}

} // namespace

ZZObjectBase::ZZObjectBase(int32_t countHint, uint32_t defaultSlotKind)
    : m_createdEpoch(GC_GetMarkEpoch()), m_countHint(countHint), m_largestCountHint(countHint),
      m_defaultSlotKind(defaultSlotKind)
{
}

ZZObjectBase::~ZZObjectBase()
{
    ZZObjectBase::ClearWeakRefs();
    ReleaseVariables(false);
    m_countHint = 0;
    m_pPrototype = nullptr;
    if (m_slot >= 0)
        GC_ReleaseSlot(this);
}

void ZZObjectBase::Register(int32_t kind)
{
    // A pooled object still carries values from its earlier life, so they are set anew for new and
    // reused objects alike.
    m_kind = kind;
    m_slot = GC_RegisterObject(this);
    m_generation = GC_GetAllocGeneration();
    m_createdEpoch = GC_GetMarkEpoch();
    m_flags = OBJECT_FLAG_EXTENSIBLE;
}

// --- variable slots

RValue* ZZObjectBase::GetVarSlot(int32_t id)
{
    if (!MakeVariables())
        return nullptr;
    // The own cell goes first, then the chain from the prototype on; only when both fail is an own
    // cell made, which takes the default slot kind.
    RValue* cell = FindOwnVarSlot(id);
    if (!cell)
        cell = FindInChain(m_pPrototype, id);
    if (!cell)
        cell = GetOrAddOwnVarSlot(id);
    if (!cell || !RValue_HoldsAccessor(cell))
        return cell;
    // The getter runs for this object even when the accessor was found on a prototype. The result
    // is a temporary copy, so writing to the returned cell does not reach the accessor's setter.
    // Null when the nursery has no room.
    RValue* scratch = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
    if (scratch) {
        RValue_InitUnset(scratch);
        RValue_GetSlotValue(scratch, cell, this, INDEX_WHOLE_VALUE);
    }
    return scratch;
}

RValue* ZZObjectBase::GetOwnVarSlot(int32_t id)
{
    return GetOrAddOwnVarSlot(id);
}

RValue* ZZObjectBase::FindVarSlotByName(const char* name)
{
    return FindVarSlot(Variable_FindSlotOrBuiltIn(name));
}

RValue* ZZObjectBase::FindVarSlot(int32_t id)
{
    return id < 0 ? nullptr : FindInChain(this, id);
}

RValue* ZZObjectBase::GetOwnVarSlotByName(const char* name)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : GetOrAddOwnVarSlot(id);
}

bool ZZObjectBase::HasVariable(const char* name)
{
    int32_t id = Variable_FindSlotOrBuiltIn(name);
    RValue* cell = id < 0 ? nullptr : FindOwnVarSlot(id);
    return cell && cell->Kind() != VALUE_UNSET;
}

// --- the set family

// The own cell to write, its old reference released; null when the object takes no new variables.
[[gnu::always_inline]] inline RValue* ZZObjectBase::SetCellForWrite(int32_t id)
{
    // Tested before the lookup, so an object that is not extensible refuses a write even to a
    // variable it already has.
    if (!(m_flags & OBJECT_FLAG_EXTENSIBLE))
        return nullptr;
    RValue* cell = GetOrAddOwnVarSlot(id);
    // The init functions of AddById overwrite the cell, so what it held has to be released first.
    if (cell)
        RValue_Free(cell);
    return cell;
}

RValue* ZZObjectBase::AddValueById(int32_t id, const RValue* value, uint32_t attributes)
{
    if (!(m_flags & OBJECT_FLAG_EXTENSIBLE))
        return nullptr;
    RValue* cell = GetOrAddOwnVarSlot(id);
    if (!cell)
        return nullptr;
    // The object is the container the copy's write barrier names.
    GC_PushRoot(this);
    *cell = *value;
    GC_PopRoots(1);
    // Stored after the copy, so the caller's attributes win over any flags the assignment brings
    // along.
    cell->flags = attributes;
    return cell;
}

// The shared path of the typed setters. Init only fills in the value and issues no write barrier,
// so a caller that stores an object must issue one itself, as AddObjectById does.
template <typename Init>
RValue* ZZObjectBase::AddById(int32_t id, uint32_t attributes, Init init)
{
    RValue* cell = SetCellForWrite(id);
    if (cell) {
        init(cell);
        cell->flags = attributes;
    }
    return cell;
}

RValue* ZZObjectBase::AddIntById(int32_t id, int32_t number, uint32_t attributes)
{
    // Integers are stored as reals: 7 becomes 7.0. A double holds every int32_t exactly, so
    // nothing is lost.
    return AddRealById(id, double(number), attributes);
}

RValue* ZZObjectBase::AddRealById(int32_t id, double number, uint32_t attributes)
{
    return AddById(id, attributes, [number](RValue* cell) { RValue_InitReal(cell, number); });
}

RValue* ZZObjectBase::AddObjectById(int32_t id, ZZObjectBase* object, uint32_t attributes)
{
    RValue* cell = AddById(id, attributes, [object](RValue* c) { RValue_InitObject(c, object); });
    // Issued only when the store took place; a refused write made no new reference to report.
    if (cell)
        GC_WriteBarrier(this, object);
    return cell;
}

RValue* ZZObjectBase::AddStringById(int32_t id, const char* text, uint32_t attributes)
{
    return AddById(id, attributes, [text](RValue* cell) { RValue_InitString(cell, text); });
}

RValue* ZZObjectBase::AddInt64ById(int32_t id, int64_t number, uint32_t attributes)
{
    return AddById(id, attributes, [number](RValue* cell) { RValue_InitInt64(cell, number); });
}

RValue* ZZObjectBase::AddBoolById(int32_t id, int truth, uint32_t attributes)
{
    return AddById(id, attributes, [truth](RValue* cell) { RValue_InitBool(cell, truth); });
}

RValue* ZZObjectBase::AddRefById(int32_t id, int64_t code, uint32_t attributes)
{
    return AddById(id, attributes, [code](RValue* cell) {
        cell->v64 = code;
        cell->kind = VALUE_REF;
    });
}

// The by-name forms share this shape: find or register the id, give null when it is negative, else
// call the by-id form. The name is registered before the extensible test, so a refused write still
// leaves it registered.
RValue* ZZObjectBase::AddValue(const char* name, const RValue* value, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddValueById(id, value, attributes);
}

RValue* ZZObjectBase::AddInt(const char* name, int32_t number, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddIntById(id, number, attributes);
}

RValue* ZZObjectBase::AddReal(const char* name, double number, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddRealById(id, number, attributes);
}

RValue* ZZObjectBase::AddObject(const char* name, ZZObjectBase* object, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddObjectById(id, object, attributes);
}

RValue* ZZObjectBase::AddString(const char* name, const char* text, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddStringById(id, text, attributes);
}

RValue* ZZObjectBase::AddInt64(const char* name, int64_t number, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddInt64ById(id, number, attributes);
}

RValue* ZZObjectBase::AddBool(const char* name, int truth, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddBoolById(id, truth, attributes);
}

RValue* ZZObjectBase::AddRef(const char* name, int64_t code, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddRefById(id, code, attributes);
}

RValue* ZZObjectBase::AddPtr(const char* name, void* pointer, uint32_t attributes)
{
    int32_t id = Variable_FindOrAddSlot(name);
    return id < 0 ? nullptr : AddById(id, attributes, [pointer](RValue* cell) {
        cell->ptr = pointer;
        cell->kind = VALUE_PTR;
    });
}

// --- marking

bool ZZObjectBase::MarkBase(uint32_t* markBits, int32_t capacity)
{
    // Nothing below runs for an object the collector skips, so its references are not greyed a
    // second time in one pass.
    if (!GC_BeginMark(this))
        return false;
    SetMarkBit(markBits, capacity, m_slot);
    GC_Grey(m_pPrototype, false);
    if (m_pVariables)
        m_pVariables->ForEachCell([this](RValue* cell) { RValue_GCMark(cell, this); });
    // The weak reference objects are kept alive from here because ClearWeakRefs later writes
    // through these pointers.
    for (uint32_t i = 0, count = WeakRefCount(); i < count; ++i)
        GC_Grey(WeakRefAt(i), false);
    return true;
}

void ZZObjectBase::Mark(uint32_t* markBits, int32_t capacity)
{
    MarkBase(markBits, capacity);
}

bool ZZObjectBase::MarkThisOnly(uint32_t* markBits, int32_t capacity)
{
    uint32_t epoch = GC_GetMarkEpoch();
    // Marks are epoch numbers, so a new epoch unmarks every object without touching it: an object
    // stamped 11 is newly marked in epoch 12, and a second call in epoch 12 returns false.
    if (m_markedEpoch == epoch)
        return false;
    m_markedEpoch = epoch;
    SetMarkBit(markBits, capacity, m_slot);
    return true;
}

void ZZObjectBase::MarkChildrenOnly(uint32_t* markBits, int32_t capacity)
{
    if (m_pPrototype)
        m_pPrototype->MarkThisOnly(markBits, capacity);
    if (!m_pVariables)
        return;
    // Goes one level deep: the objects found are marked but their own variables are not visited,
    // and arrays are not searched for objects. This object itself is not marked here.
    for (auto [id, cell] : *m_pVariables) {
        if (HoldsObject(cell))
            cell->obj->MarkThisOnly(markBits, capacity);
    }
}

// --- freeing

PropertyMap* ZZObjectBase::NewVariables()
{
    // An inline map lives in the spare room of the object's own block. That room can be used again
    // after ForgetVariables, since m_inlineMap stays set.
    void* storage = m_inlineMap ? reinterpret_cast<char*>(this) + sizeof(ZZObjectBase)
                                : MemoryManager::Alloc(sizeof(PropertyMap), __FILE__, __LINE__, false);
    return storage ? PropertyMap_Init(storage) : nullptr;
}

void ZZObjectBase::ForgetVariables()
{
    // An inline map is part of the object's block and was never allocated by itself, so it must
    // not be passed to the memory manager.
    if (!m_inlineMap)
        MemoryManager::Free(m_pVariables);
    m_pVariables = nullptr;
}

void ZZObjectBase::ReleaseVariables(bool keepMap)
{
    // A false result means that the map itself was destroyed, so its pointer has to go too. A map
    // that was kept stays attached, and MakeVariables hands it to the object's next user.
    if (m_pVariables && !PropertyMap_Release(m_pVariables, keepMap))
        ForgetVariables();
}

void ZZObjectBase::Free(bool keepMap)
{
    ClearWeakRefs();
    ReleaseVariables(keepMap);
    m_pPrototype = nullptr;
}

void ZZObjectBase::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    if (PropertyMap* map = m_pVariables) {
        map->ForEachCell([map, handOver](RValue* cell) {
            uint32_t kind = cell->Kind();
            // Strings and arrays are only queued for the main thread; other kinds are released
            // right here.
            if (kind == VALUE_STRING || kind == VALUE_ARRAY)
                GC_HandOverRelease(handOver, cell);
            else
                RValue_Free(cell);
            // The content is now released or handed over, so the cell is made to hold nothing
            // before the map is cleared or destroyed. Otherwise it could be released twice.
            cell->kind = VALUE_UNDEFINED;
            // Cells that lie outside the map's own storage are handed over as well, after their
            // content.
            if (!map->OwnsCell(cell))
                GC_HandOverCell(handOver, cell);
        });
        if (keepMap && map->Capacity() <= PropertyMap::kSmallCapacity) {
            map->Clear();
        } else {
            // The map was built in raw storage, so its destructor is called by hand before
            // ForgetVariables gives up that storage.
            map->~PropertyMap();
            ForgetVariables();
        }
    }
    m_pPrototype = nullptr;
}

void ZZObjectBase::ClearWeakRefs()
{
    // Targets are nulled before the list goes, so no weak reference keeps pointing at a dying
    // object. With no list the count is 0, so a repeated call finds nothing to do.
    for (uint32_t i = 0, count = WeakRefCount(); i < count; ++i)
        WeakRefAt(i)->m_pTarget = nullptr;
    MemoryManager::Free(m_pWeakRefs);
    m_pWeakRefs = nullptr;
}

RValue* ZZObjectBase::GetDisposeMethod()
{
    int32_t id = Variable_FindSlot("@@Dispose@@");
    RValue* cell = id < 0 ? nullptr : FindOwnVarSlot(id);
    return cell && cell->Kind() == VALUE_OBJECT ? cell : nullptr;
}

// --- weak references and lifetime

void ZZObjectBase::AddWeakRef(CWeakRef* ref)
{
    uint32_t count = WeakRefCount();
    // Grows by exactly one entry: with 8-byte pointers, going from two references to three asks
    // for 8 + 3 * 8 = 32 bytes. When this fails, the old list stays as it was and the reference is
    // not added.
    void* grown = MemoryManager::ReAlloc(m_pWeakRefs, sizeof(WeakRefList) + sizeof(CWeakRef*) * (uint64_t(count) + 1),
                                         __FILE__, __LINE__, false);
    if (!grown)
        return;
    m_pWeakRefs = static_cast<WeakRefList*>(grown);
    // Written in every case, because a block made for the first reference has no count yet.
    m_pWeakRefs->count = count + 1;
    WeakRefsOf(m_pWeakRefs)[count] = ref;
    GC_WriteBarrier(this, ref);
}

// The emptied block stays until the weak references are cleared: the count says none.
void ZZObjectBase::RemoveWeakRef(CWeakRef* ref)
{
    CWeakRef** refs = m_pWeakRefs ? WeakRefsOf(m_pWeakRefs) : nullptr;
    for (uint32_t i = 0, count = WeakRefCount(); i < count; ++i) {
        if (refs[i] == ref) {
            // Order is not kept. With three entries and a match at 0, the count drops to 2 and
            // entry 2 moves to place 0; a match in the last place is copied onto itself.
            refs[i] = refs[--m_pWeakRefs->count];
            return;
        }
    }
}

// --- property hooks

const ObjectHooks* ZZObjectBase::Hooks() const
{
    return g_hookSets[m_hooks];
}

void ZZObjectBase::SetHooks(const ObjectHooks* hooks)
{
    int number = 0;
    // Sets are compared by address, not by content. Null hooks end the loop at once with number 0.
    // The first set passes entry 0, stops at 1 and is stored there; setting it again finds it at
    // 1.
    while (hooks && number < g_hookSetsUsed && g_hookSets[number] != hooks)
        ++number;
    if (hooks && number == g_hookSetsUsed) {
        // Sets are tables in the program's own code: running out is a fault of the program, not of a game.
        if (g_hookSetsUsed == kHookSetCount) {
            std::fputs("ZZObjectBase: more than 255 sets of property hooks\n", stderr);
            std::abort();
        }
        // Entries are never taken out, so a registered set has to stay valid for the rest of the
        // run.
        g_hookSets[g_hookSetsUsed++] = hooks;
    }
    m_hooks = uint8_t(number);
}

void ZZObjectBase::Recycle(bool keepMap)
{
    if (m_kind == OBJECT_KIND_METHOD) {
        GC_ReleaseSlot(this);
        ClearWeakRefs();
        delete this;
        return;
    }
    GC_ReleaseSlot(this);
    m_generation = 0;
    m_pClassName = nullptr;
    m_pPrototype = nullptr;
    m_flags = OBJECT_FLAG_EXTENSIBLE;
    if (!IsPooledKind(m_kind)) {
        // Derived classes delete themselves in Free; an object of the base class itself has nobody else to.
        bool plain = ZZObjectBase_IsPlain(this);
        // A derived object may be gone after this call, so its type was asked for beforehand and
        // only the local flag is read afterwards.
        Free(keepMap);
        if (plain)
            delete this;
        return;
    }
    // Named with its class so that no override runs: an override may delete the object, which
    // still has to go into the pool.
    ZZObjectBase::Free(keepMap);
    // Must come after Free, which nulls the prototype: that field is the pool's next link from
    // here on.
    PushPool(this);
}

void ZZObjectBase::SetupBuiltinClass(ZZObjectBase** prototypeHolder, const char* className,
                                     const char* prototypeName, const BuiltinClassProperty* rows, int rowCount)
{
    m_flags |= OBJECT_FLAG_EXTENSIBLE;
    // Only the pointer is kept, so the text must live as long as the object. The same holds for
    // the prototype's name.
    m_pClassName = className;
    if (!prototypeHolder)
        return;
    if (!*prototypeHolder) {
        ZZObjectBase* root = JS_InitPrototypes();
        ZZObjectBase* prototype = ZZObjectBase_Alloc(rowCount, VALUE_UNSET, OBJECT_KIND_BUILTIN_PROTOTYPE);
        prototype->m_pPrototype = root;
        GC_WriteBarrier(prototype, root);
        prototype->m_pClassName = prototypeName;
        for (int i = 0; i < rowCount; ++i) {
            int32_t id = Variable_FindOrAddSlot(rows[i].name);
            RValue* slot = prototype->GetOrAddOwnVarSlot(id);
            if (!slot)
                continue;
            // The slot is emptied before Property_Create runs, so it holds a plain undefined value
            // until the accessor is stored.
            RValue_Free(slot);
            slot->kind = VALUE_UNDEFINED;
            ZZObjectBase* accessor = Property_Create(nullptr, rows[i].getter, rows[i].setter);
            RValue_InitObject(slot, accessor);
            GC_WriteBarrier(prototype, accessor);
        }
        // The prototype is kept alive before it is published through the holder. The holder is
        // registered by address, so later calls find the same prototype and skip the building.
        GC_KeepAlive(prototype);
        *prototypeHolder = prototype;
        GC_RegisterCache(prototypeHolder);
    }
    m_pPrototype = *prototypeHolder;
    GC_WriteBarrier(this, m_pPrototype);
}

// --- allocation and pools

ZZObjectBase* ZZObjectBase_Alloc(int32_t countHint, uint32_t defaultSlotKind, int32_t kind)
{
    ZZObjectBase* object = PopPool(kind);
    if (object) {
        object->m_pPrototype = nullptr;
        object->m_countHint = countHint;
        // A high-water mark over all uses of the object: hints of 4, 10 and 2 in turn leave 10.
        if (countHint > object->m_largestCountHint)
            object->m_largestCountHint = countHint;
        object->m_defaultSlotKind = defaultSlotKind;
    } else {
        // Room for the map behind the object: a plain struct's first variables need no block of their own. The
        // object is deleted as any other (the memory manager finds the block's size from its address).
        object = new (::operator new(kPlainObjectBytes)) ZZObjectBase(countHint, defaultSlotKind);
        object->m_inlineMap = true;
    }
    object->Register(kind);
    return object;
}

void ZZObjectBase_FreePools()
{
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        // Each object is unlinked before it is deleted, so the pool head never points at a deleted
        // one.
        while (ZZObjectBase* object = PopPool(kind))
            delete object;
    }
}

bool ZZObjectBase_IsPlain(const ZZObjectBase* object)
{
    // Compares the dynamic type, so the object must still be fully alive when this is called.
    return typeid(*object) == typeid(ZZObjectBase);
}

void ZZObjectBase_SplicePool(int32_t kind, ZZObjectBase* head, ZZObjectBase* tail)
{
    if (kind < 0 || kind >= OBJECT_KIND_COUNT || !head)
        return;
    ZZObjectBase*& pool = g_pools[kind];
    // Only the ends are relinked, whatever the chain's length: X..Y put before A-B gives X..Y-A-B.
    // Tail must be the last object of the chain that starts at head, since the links between them
    // are not checked.
    tail->m_pPoolNext = pool;
    if (pool)
        pool->m_pPoolPrevious = tail;
    head->m_pPoolPrevious = nullptr;
    pool = head;
}

void ZZObjectBase_TrimPools(int64_t deadline)
{
    int deleted = 0;
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        while (ZZObjectBase* object = PopPool(kind)) {
            delete object;
            // The count runs on across kinds: five deletions of one kind and three of the next
            // bring the first clock reading. Even a deadline already past lets up to eight
            // deletions through.
            if (++deleted % kTrimClockInterval == 0 && Timing_GetTimeMicros() >= deadline)
                return;
        }
    }
}

namespace {
// All pointers are null until a class installs its accessors, so each wrapper below tests its own
// before calling it.
InstanceAccessors g_instanceAccessors{};
} // namespace

void ZZObjectBase_SetInstanceAccessors(const InstanceAccessors& accessors)
{
    g_instanceAccessors = accessors;
}

int32_t ZZObjectBase_InstanceId(const ZZObjectBase* instance)
{
    return g_instanceAccessors.id ? g_instanceAccessors.id(instance) : -1;
}

const char* ZZObjectBase_InstanceObjectName(const ZZObjectBase* instance)
{
    return g_instanceAccessors.objectName ? g_instanceAccessors.objectName(instance) : nullptr;
}

bool ZZObjectBase_InstanceRefusesWrite(ZZObjectBase* instance, int32_t id, const RValue* value)
{
    // With no accessor installed, no write is refused.
    return g_instanceAccessors.refusesWrite && g_instanceAccessors.refusesWrite(instance, id, value);
}
