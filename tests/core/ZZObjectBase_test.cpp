/*
 * Tests the script object from allocation to collection: its variables and prototype chain, the
 * map that holds the variables, reuse through the pools, weak references, built-in classes, and
 * the collector's roots, slots and marking. Variables live in cells whose addresses stay fixed, so
 * many checks compare cell pointers rather than values. A lookup walks from the object to its
 * prototypes, while the Add calls write to the object itself. Most tests run without a game of
 * their own and share the collector and the pools, so those that count or reuse objects take a
 * baseline or empty the pools first.
 */
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/ObjectContainer.h"
#include "core/Property.h"
#include "core/PropertyMap.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "support/FakeInstances.h"
#include "support/GCTestGame.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The 4 is the count hint, and Struct_InitObject makes the bare object a script struct. Tests that
// need no struct behaviour call ZZObjectBase_Alloc alone.
ZZObjectBase* NewStructForFour()
{
    ZZObjectBase* s = ZZObjectBase_Alloc(4);
    Struct_InitObject(s);
    return s;
}

std::vector<int32_t> MapOrder(ZZObjectBase* object)
{
    std::vector<int32_t> ids;
    for (auto [id, cell] : *object->m_pVariables)
        ids.push_back(id);
    return ids;
}

// Reads a variable as a script does: through the object's slot search.
RValue* Read(ZZObjectBase* object, const char* name)
{
    // On a miss the search adds an unset variable to the object, so a Read can change it;
    // FindOwnVarSlot looks without adding.
    return object->GetVarSlot(Variable_FindOrAddSlot(name));
}

TEST(ZZObjectBase, InheritedVariableIsThePrototypesOwnCell)
{
    ZZObjectBase* base = NewStructForFour();
    RValue* baseCell = base->AddReal("speed", 4, 7);
    ZZObjectBase* derived = NewStructForFour();
    derived->m_pPrototype = base;

    EXPECT_EQ(Read(derived, "speed"), baseCell);
    EXPECT_EQ(derived->FindOwnVarSlot(Variable_FindSlot("speed")), nullptr);
    EXPECT_EQ(derived->FindVarSlotByName("speed"), baseCell);
    // HasVariable answers for set variables of the object itself: the inherited speed does not
    // count, nor does the unset nowhere below.
    EXPECT_FALSE(derived->HasVariable("speed"));

    // A variable no object of the chain has becomes the object's own, unset.
    RValue* fresh = Read(derived, "nowhere");
    EXPECT_EQ(fresh, derived->FindOwnVarSlot(Variable_FindSlot("nowhere")));
    EXPECT_EQ(fresh->kind, VALUE_UNSET);
    EXPECT_FALSE(derived->HasVariable("nowhere"));
    EXPECT_EQ(base->FindOwnVarSlot(Variable_FindSlot("nowhere")), nullptr);

    // Writing shadows the inherited value.
    derived->AddReal("speed", 9, 7);
    EXPECT_EQ(Read(derived, "speed")->val, 9);
    EXPECT_EQ(baseCell->val, 4);
    EXPECT_TRUE(derived->HasVariable("speed"));
}

TEST(ZZObjectBase, NonExtensibleObjectRefusesEveryWrite)
{
    ZZObjectBase* s = NewStructForFour();
    s->AddReal("kept", 1, 7);
    // kept exists before the flag is cleared, so the calls below cover both changing an old
    // variable and adding a new one.
    s->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    RValue v;
    RValue_InitReal(&v, 2);
    EXPECT_EQ(s->AddValue("kept", &v, 7), nullptr);
    EXPECT_EQ(s->AddReal("added", 2, 7), nullptr);
    EXPECT_EQ(s->AddString("added", "x", 7), nullptr);
    EXPECT_EQ(s->AddObject("added", s, 7), nullptr);
    EXPECT_EQ(s->AddPtr("added", &v, 7), nullptr);
    EXPECT_EQ(s->FindOwnVarSlot(Variable_FindSlot("added")), nullptr);
    EXPECT_EQ(Read(s, "kept")->val, 1);
}

TEST(ZZObjectBase, SetFamilyWritesKindPayloadAndAttributes)
{
    ZZObjectBase* s = NewStructForFour();
    // The calls that follow all write this one variable, so the pointer stays valid throughout and
    // shows each change of kind.
    RValue* cell = s->AddString("field", "text", 5);
    EXPECT_EQ(cell->kind, VALUE_STRING);
    EXPECT_STREQ(cell->str->text, "text");
    EXPECT_EQ(cell->flags, 5u);
    EXPECT_EQ(s->AddInt64("field", -3, 1), cell); // the same cell, the string released
    EXPECT_EQ(cell->kind, VALUE_INT64);
    EXPECT_EQ(cell->v64, -3);
    EXPECT_EQ(cell->flags, 1u);
    s->AddBool("field", 0x100, 0);
    EXPECT_EQ(cell->kind, VALUE_BOOL);
    EXPECT_EQ(cell->val, 0.0); // only the low byte counts
    // The reference packs 0x1000001 into the high 32 bits and 3 into the low ones; v32 reads the
    // low half.
    s->AddRef("field", (int64_t(0x1000001) << 32) | 3, 0);
    EXPECT_EQ(cell->kind, VALUE_REF);
    EXPECT_EQ(cell->v32, 3);
    s->AddInt("field", 12, 0);
    EXPECT_EQ(cell->kind, VALUE_NUMBER);
    EXPECT_EQ(cell->val, 12);
}

TEST(ZZObjectBase, AddValueOfUndefinedOverAnObjectNotesTheDroppedObject)
{
    ZZObjectBase* s = NewStructForFour();
    ZZObjectBase* held = NewStructForFour();
    // The generation set here is what the hint must report once undefined has replaced the object
    // in its cell.
    held->m_generation = 4;
    s->AddObject("held", held, 7);
    RValue undefined;
    RValue_InitUndefined(&undefined);
    s->AddValue("held", &undefined, 7);
    EXPECT_EQ(GC_DroppedObjectHint(), 4);
}

// Ids whose homes (id + 1) collide in a map of 8: the robin-hood order is 7, 15, 23, 8, 0.
TEST(PropertyMap, IterationOrderFollowsTheHashMapAlgorithm)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    // 7, 15 and 23 share home 0, and 0 and 8 share home 1. 23 arrives last, reaches slot 2 two
    // steps from home and pushes out 0, which is one step from its own; 0 then passes 8 and
    // settles in slot 4.
    for (int32_t id : {7, 15, 0, 8, 23})
        s->AddRealById(id, id, 7);
    EXPECT_EQ(MapOrder(s), (std::vector<int32_t>{7, 15, 23, 8, 0}));
    EXPECT_EQ(s->m_pVariables->Capacity(), 8);

    s->AddRealById(16, 16, 7); // the sixth doubles the map first
    // With 16 slots the homes are 0 for id 15, 1 for ids 0 and 16, 8 for ids 7 and 23, and 9 for
    // id 8. On collision 16 moves on to slot 2, 23 to slot 9 and 8 to slot 10, which gives the
    // order checked next.
    EXPECT_EQ(s->m_pVariables->Capacity(), 16);
    EXPECT_EQ(MapOrder(s), (std::vector<int32_t>{15, 0, 16, 7, 23, 8}));
    for (int32_t id : {7, 15, 0, 8, 23, 16})
        EXPECT_EQ(s->FindOwnVarSlot(id)->val, id);
}

// The five variables a map of 8 holds live beside its entries; the three past them come from the cell pool, and only
// those go back to it.
TEST(PropertyMap, OnlyCellsPastTheSmallMapComeFromThePool)
{
#ifdef TOVRICK_POOLS_OFF
    GTEST_SKIP() << "pools are off in this build";
#endif
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    uint64_t before = VarCell_PoolBytes();
    for (int32_t id = 1; id <= 5; ++id)
        s->AddRealById(id, id, 7);
    EXPECT_EQ(VarCell_PoolBytes(), before);
    for (int32_t id = 6; id <= 8; ++id)
        s->AddRealById(id, id, 7);
    // Read after the last three cells were taken, so taking them does not enter the sum: the
    // delete must raise the figure by exactly three cells.
    uint64_t filled = VarCell_PoolBytes();
    delete s;
    EXPECT_EQ(VarCell_PoolBytes(), filled + 3 * sizeof(RValue));
}

// The map against the hash map it must match slot for slot: random additions and removals, ids that fit the
// small form and ids that do not, across growth; after every operation the same order, and every cell where
// it was made.
TEST(PropertyMap, OrderMatchesTheHashMapWhateverTheOperations)
{
    std::mt19937 random(42);
    const int32_t kIds[] = {0, 1, 6, 7, 14, 15, 22, 23, 100006, 100007, -5, 1 << 29, 0x7FFFFFFF};
    for (int round = 0; round < 200; ++round) {
        // The map is built in place in raw storage, which must have the map's alignment. Each
        // round releases its map before the storage goes out of scope.
        alignas(PropertyMap) unsigned char storage[sizeof(PropertyMap)];
        PropertyMap* map = PropertyMap_Init(storage);
        CHashMap<int32_t, RValue*, PropertyMapKeys> reference;
        std::vector<std::pair<int32_t, RValue*>> cells;
        for (int op = 0; op < 40; ++op) {
            // Adding 0, 8 or 16 keeps an id's home in a map of 8 and so makes collisions likely.
            // The sum is done unsigned because 0x7FFFFFFF + 8 would overflow an int32_t.
            int32_t id = int32_t(uint32_t(kIds[random() % std::size(kIds)]) + uint32_t(random() % 3) * 8);
            // An id that is present is removed and an absent one is added, so the number of
            // variables goes up and down. Both maps and the list of cells must change together, or
            // the comparison below means nothing.
            if (RValue* cell = map->Find(id)) {
                ASSERT_TRUE(map->Remove(id));
                reference.Remove(id);
                cells.erase(std::find(cells.begin(), cells.end(), std::make_pair(id, cell)));
            } else {
                RValue* made = map->Add(id);
                ASSERT_NE(made, nullptr);
                // The cell holds its own id, so a cell that ended up under another key fails the
                // check at the end of the operation.
                RValue_InitReal(made, id);
                reference.Insert(id, made);
                cells.emplace_back(id, made);
            }
            std::vector<std::pair<int32_t, RValue*>> ours, visited, theirs;
            for (auto [key, cell] : *map)
                ours.emplace_back(key, cell);
            // The iterator and ForEachVariable are two separate ways through the map, and both
            // must give the order of the reference.
            map->ForEachVariable([&visited](int32_t key, RValue* cell) { visited.emplace_back(key, cell); });
            for (auto [key, cell] : reference)
                theirs.emplace_back(key, cell);
            ASSERT_EQ(ours, theirs) << "round " << round << ", operation " << op;
            ASSERT_EQ(visited, theirs) << "round " << round << ", operation " << op;
            ASSERT_EQ(map->Capacity(), reference.Capacity());
            for (auto [key, cell] : cells) {
                ASSERT_EQ(map->Find(key), cell);
                ASSERT_EQ(cell->val, key);
            }
        }
        PropertyMap_Release(map, false);
    }
}

TEST(PropertyMap, CellsKeepTheirAddressWhileTheMapGrows)
{
    // The map starts from a hint of 1 and takes 100 variables, so it has to grow on the way. Code
    // that keeps a cell pointer across additions relies on what is checked here.
    ZZObjectBase* s = ZZObjectBase_Alloc(1);
    RValue* first = s->AddRealById(100, 1, 7);
    for (int32_t id = 101; id < 200; ++id)
        s->AddRealById(id, id, 7);
    EXPECT_EQ(s->FindOwnVarSlot(100), first);
    EXPECT_EQ(first->val, 1);
}

TEST(ZZObjectBase, PooledStructComesBackAsNewAndKeepsItsLargestHint)
{
    // Without this an object left over from an earlier test could come out of the pool, and the
    // check that again equals s could fail.
    ZZObjectBase_FreePools();
    ZZObjectBase* s = ZZObjectBase_Alloc(9);
    Struct_InitObject(s);
    s->AddReal("pooled", 1, 7);
    s->m_generation = 2;
    int32_t liveBefore = GC_LiveObjectCount();
    s->Recycle(true);
    EXPECT_EQ(s->m_slot, -1);
    EXPECT_EQ(GC_LiveObjectCount(), liveBefore - 1);

    ZZObjectBase* again = ZZObjectBase_Alloc(3);
    ASSERT_EQ(again, s);
    // The hint follows the new request of 3, while the largest hint stays at 9, the highest this
    // object has been given.
    EXPECT_EQ(again->m_countHint, 3);
    EXPECT_EQ(again->m_largestCountHint, 9);
    EXPECT_GE(again->m_slot, 0);
    EXPECT_EQ(again->m_generation, GC_GetAllocGeneration());
    EXPECT_EQ(again->m_createdEpoch, GC_GetMarkEpoch());
    EXPECT_EQ(again->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(again->m_pPrototype, nullptr);
    EXPECT_EQ(again->m_pClassName, nullptr);
    EXPECT_EQ(again->FindOwnVarSlot(Variable_FindSlot("pooled")), nullptr);
    again->Recycle(false);
    ZZObjectBase_FreePools();
}

TEST(ZZObjectBase, TrimmingStopsAtTheDeadlineAfterABatch)
{
    // Pooled objects keep their largest count hint, which tells them from new ones.
    constexpr int32_t kMarkerHint = 777;
    ZZObjectBase_FreePools();
    std::vector<ZZObjectBase*> objects;
    // All twenty are allocated before the first is recycled; otherwise the pool could hand the
    // same object back for the next allocation.
    for (int i = 0; i < 20; ++i)
        objects.push_back(ZZObjectBase_Alloc(kMarkerHint));
    for (ZZObjectBase* object : objects)
        object->Recycle(false);
    ZZObjectBase_TrimPools(0); // the deadline has passed: one batch of 8
    std::vector<ZZObjectBase*> reused;
    // Taking objects until one lacks the marker counts what the pool still holds: 20 - 8 = 12. The
    // requests use a hint of 0, so a new object cannot look like a pooled one.
    for (ZZObjectBase* object = ZZObjectBase_Alloc(0); object->m_largestCountHint == kMarkerHint;
         object = ZZObjectBase_Alloc(0))
        reused.push_back(object);
    EXPECT_EQ(reused.size(), 12u);
}

// --- weak references

CWeakRef* WeakRefTo(ZZObjectBase* target)
{
    auto* ref = new CWeakRef();
    // The link goes both ways: the reference knows its target, and the target lists the reference
    // so that it can be cleared when the target is freed. Both calls are needed.
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    return ref;
}

TEST(CWeakRef, ReportsItsTargetUntilTheTargetIsFreed)
{
    ZZObjectBase* target = NewStructForFour();
    CWeakRef* ref = WeakRefTo(target);
    EXPECT_STREQ(ref->m_pClassName, "WeakRef");
    RValue* alive = Read(ref, "ref");
    ASSERT_EQ(alive->kind, VALUE_OBJECT);
    EXPECT_EQ(alive->obj, target);

    target->Recycle(false);
    EXPECT_EQ(ref->m_pTarget, nullptr);
    EXPECT_EQ(Read(ref, "ref")->kind, VALUE_UNDEFINED);
}

TEST(CWeakRef, ReadingRefWithAnIndexIsAnError)
{
    CWeakRef* ref = WeakRefTo(NewStructForFour());
    RValue value;
    RValue_InitUnset(&value);
    // Index 0 takes the place of INDEX_WHOLE_VALUE, and that alone turns an ordinary read of the
    // property into the error.
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetSlotValue(&value, ref->FindVarSlotByName("ref"), ref, 0); }),
              "trying to index a property which is not an array");
}

TEST(CWeakRef, AWeakReferenceThatDiesFirstLeavesItsTarget)
{
    ZZObjectBase* target = NewStructForFour();
    CWeakRef* first = WeakRefTo(target);
    CWeakRef* second = WeakRefTo(target);
    first->Recycle(false);
    ASSERT_EQ(target->WeakRefCount(), 1u);
    // With the first reference gone from the list, the remaining one sits at index 0. Clearing its
    // target then empties the list although the reference itself lives on.
    EXPECT_EQ(target->WeakRefAt(0), second);
    second->SetTarget(nullptr);
    EXPECT_EQ(target->WeakRefCount(), 0u);
}

TEST(CScriptRef, RecyclingAMethodDeletesItAndClearsItsWeakReferences)
{
    auto* method = new CScriptRef();
    EXPECT_EQ(method->m_pPrototype, Method_GetPrototype());
    CWeakRef* ref = WeakRefTo(method);
    // Taken after the weak reference was made, so the drop by one is the method alone. The method
    // must not be touched after Recycle, and the checks go through ref and the count instead.
    int32_t liveBefore = GC_LiveObjectCount();
    method->Recycle(false);
    EXPECT_EQ(ref->m_pTarget, nullptr);
    EXPECT_EQ(GC_LiveObjectCount(), liveBefore - 1);
}

// --- built-in classes

RValue* GetColour(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // The result depends on self, so it shows which object the getter ran for: a hint of 2 gives
    // 20 and a hint of 3 gives 30, although the accessor sits on the shared prototype.
    RValue_InitReal(result, self->m_countHint * 10.0);
    return result;
}

const BuiltinClassProperty kColourClass[] = {{"colour", GetColour, nullptr}};

TEST(ZZObjectBase, BuiltinClassPrototypeIsMadeOncePerHolderAndItsGettersRun)
{
    static ZZObjectBase* holder = nullptr; // static storage: the collector forgets the prototype with the game
    ZZObjectBase* a = ZZObjectBase_Alloc(2);
    ZZObjectBase* b = ZZObjectBase_Alloc(3);
    a->SetupBuiltinClass(&holder, "Paint", "PaintPrototype", kColourClass, 1);
    ZZObjectBase* prototype = holder;
    // The holder is already filled, so this call must reuse the prototype made for a rather than
    // make a second one.
    b->SetupBuiltinClass(&holder, "Paint", "PaintPrototype", kColourClass, 1);
    EXPECT_EQ(holder, prototype);
    EXPECT_EQ(a->m_pPrototype, prototype);
    EXPECT_EQ(b->m_pPrototype, prototype);
    EXPECT_STREQ(a->m_pClassName, "Paint");
    EXPECT_STREQ(prototype->m_pClassName, "PaintPrototype");
    EXPECT_EQ(prototype->m_kind, OBJECT_KIND_BUILTIN_PROTOTYPE);
    EXPECT_EQ(prototype->m_pPrototype, JS_InitPrototypes());
    EXPECT_TRUE(GC_KeepAliveContainer()->Contains(prototype));

    EXPECT_EQ(Read(a, "colour")->val, 20);
    EXPECT_EQ(Read(b, "colour")->val, 30);
    RValue text;
    RValue_InitUndefined(&text);
    Struct_ToString(text, b, b, 0, nullptr); // the prototype's accessors are listed
    EXPECT_STREQ(text.str->text, "{ colour : 30 }");
    RValue_Free(&text);
}

TEST(ZZObjectBase, PropertyAccessorWithoutGetterOrSelfReports)
{
    ZZObjectBase* noGetter = Property_Create(nullptr, nullptr, nullptr);
    ZZObjectBase* unbound = Property_Create(nullptr, GetColour, nullptr);
    RValue slot;
    RValue out;
    RValue_InitUnset(&out);
    // The accessor sits in a loose slot that belongs to no object, so self comes from the argument
    // and the second case can pass null.
    RValue_InitObject(&slot, noGetter);
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetSlotValue(&out, &slot, NewStructForFour(), INDEX_WHOLE_VALUE); }),
              "Unable to get property");
    RValue_InitObject(&slot, unbound);
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetSlotValue(&out, &slot, nullptr, INDEX_WHOLE_VALUE); }),
              "Dynamically bound property called with NULL self");
    EXPECT_EQ(out.kind, VALUE_UNSET);
}

TEST(ZZObjectBase, DisposeMethodIsTheOwnDisposeObject)
{
    // The game's end calls the method: a struct left dead with a dispose method not yet called would hold up a
    // pass of a later test's game.
    GCTestGame game;
    ZZObjectBase* s = NewStructForFour();
    EXPECT_EQ(s->GetDisposeMethod(), nullptr);
    // A number under that name is not taken for a method, while the CScriptRef stored over it is,
    // and the result is then the variable's own cell.
    s->AddReal("@@Dispose@@", 1, 7);
    EXPECT_EQ(s->GetDisposeMethod(), nullptr);
    RValue* cell = s->AddObject("@@Dispose@@", new CScriptRef(), 7);
    EXPECT_EQ(s->GetDisposeMethod(), cell);
}

// --- collector entry points

TEST(GCMark, MarkGreysWhatTheObjectReferencesButNotAWeakTarget)
{
    ZZObjectBase* prototype = ZZObjectBase_Alloc(0);
    ZZObjectBase* member = ZZObjectBase_Alloc(0);
    ZZObjectBase* s = ZZObjectBase_Alloc(2);
    s->m_pPrototype = prototype;
    s->AddObject("member", member, 7);
    RValue list;
    list.kind = VALUE_ARRAY;
    list.arr = Array_Create();
    s->AddValue("list", &list, 7);
    CWeakRef* ref = WeakRefTo(s); // lives as long as s
    ZZObjectBase* weakTarget = ZZObjectBase_Alloc(0);
    CWeakRef* otherRef = WeakRefTo(weakTarget);

    // There is one bit for each object slot, 64 * 32 = 2048 in all. Slot 37, for example, is word
    // 37 >> 5 = 1 and bit 37 & 31 = 5.
    uint32_t bits[64] = {};
    s->Mark(bits, 64 * 32);
    EXPECT_EQ(s->m_markedEpoch, GC_GetMarkEpoch());
    EXPECT_TRUE(bits[s->m_slot >> 5] & (1u << (s->m_slot & 31)));
    // The array is reached through its holder object, which is what turns grey. The weak reference
    // is on the list because it points at s: a target marks its references, but not the other way
    // round.
    for (ZZObjectBase* child : {prototype, member, static_cast<ZZObjectBase*>(list.arr->holder),
                                static_cast<ZZObjectBase*>(ref)})
        EXPECT_TRUE(child->m_flags & GCFLAG_GREY);

    otherRef->Mark(bits, 64 * 32); // a weak reference never keeps its target
    EXPECT_FALSE(weakTarget->m_flags & GCFLAG_GREY);
    // The epoch recorded by the first mark makes this call return false, so an object reached
    // along several paths is not marked again.
    EXPECT_FALSE(s->MarkThisOnly(bits, 64 * 32)); // already marked in this epoch

    for (ZZObjectBase* object : {s, prototype, member, weakTarget})
        delete object;
}

TEST(GCRoots, TheStackNeverGoesBelowEmpty)
{
    ZZObjectBase* a = ZZObjectBase_Alloc(0);
    GC_PushRoot(a);
    EXPECT_EQ(GC_RootTop(), a);
    // Five are asked for with one on the stack: the pop stops at empty, and the single pop after
    // it changes nothing.
    GC_PopRoots(5);
    EXPECT_EQ(GC_RootTop(), nullptr);
    GC_PopRoot();
    EXPECT_EQ(GC_RootTop(), nullptr);
}

TEST(GCRoots, ADeepStackGivesBackItsContainersInOrder)
{
    std::vector<ZZObjectBase*> containers;
    for (int i = 0; i < 100; ++i) {
        containers.push_back(ZZObjectBase_Alloc(0));
        GC_PushRoot(containers.back());
    }
    EXPECT_EQ(GC_RootDepth(), 100);
    // The result is gathered in one flag, so a wrong order gives one failure instead of up to a
    // hundred.
    bool inOrder = true;
    for (int i = 99; i >= 0; --i) {
        inOrder = inOrder && GC_RootTop() == containers[size_t(i)];
        GC_PopRoot();
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(GC_RootTop(), nullptr);
    for (ZZObjectBase* container : containers)
        delete container;
}

// The copy asks the collector inline: on the main thread with no container to tell it says nothing, on another
// thread it reports whatever the stack holds.
TEST(GCRoots, CopyingAnArrayOrAnObjectOnAnotherThreadIsReported)
{
    RValue array, object;
    ArrayValue(&array, Array_Create());
    RValue_InitObject(&object, ZZObjectBase_Alloc(0));
    const std::string report = "THREAD SAFETY ERROR, this code can only be executed on the main thread:\nYou are "
                               "copying a struct/array to another struct/array or a data structure on a thread\n";
    for (const RValue* source : {&array, &object}) {
        testing::internal::CaptureStdout();
        RValue copy;
        // This copy runs on the main thread inside the capture. The output must equal the report
        // exactly, so a message from here would fail the test just as a missing one from the
        // worker would.
        RValue_Copy(&copy, source);
        RValue_Free(&copy);
        std::thread worker([source] {
            RValue copy;
            RValue_Copy(&copy, source);
            RValue_Free(&copy);
        });
        // The output is read after the join, when the worker has finished printing and no longer
        // uses source.
        worker.join();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), report);
    }
    delete object.obj;
}

TEST(GCObjectTable, SlotsAreDistinctAcrossGrowthAndReleasedOnesAreReused)
{
    std::vector<ZZObjectBase*> objects;
    for (int i = 0; i < 300; ++i)
        objects.push_back(ZZObjectBase_Alloc(0));
    std::vector<int32_t> slots;
    for (ZZObjectBase* object : objects)
        slots.push_back(object->m_slot);
    // Sorting puts equal slots side by side, so adjacent_find detects any duplicate, and the front
    // is the lowest slot.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
    EXPECT_GE(slots.front(), 0);

    // The slot is read before the delete, and the next object made, here an instance, must be
    // given it. That object then takes place 17, so the last loop frees it and does not delete the
    // old pointer again.
    int32_t freed = objects[17]->m_slot;
    delete objects[17];
    ZZObjectBase* next = NewFakeInstance(100003);
    EXPECT_EQ(next->m_slot, freed);
    objects[17] = next;
    for (ZZObjectBase* object : objects)
        delete object;
}

TEST(GCKeepAlive, ContainerHoldsUntilRemoved)
{
    ZZObjectBase* s = NewStructForFour();
    GC_KeepAlive(s);
    EXPECT_TRUE(GC_KeepAliveContainer()->Contains(s));
    // Takes back what GC_KeepAlive did; from here the container no longer holds s for the
    // collector.
    ObjectContainer_Remove(s);
    EXPECT_FALSE(GC_KeepAliveContainer()->Contains(s));
}

} // namespace
