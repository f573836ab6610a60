// What the six kinds share: id tables with the lowest free id reused, ds_exists, the precision, nested structures
// destroyed once, the collector proxy, the release of everything, and the group's registration.
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/Data_Startup.h"
#include "script/Ref_Validity.h"

#include "DsTest.h"
#include "support/ConsoleCapture.h"

namespace {

// Checks the rules that lists, maps, stacks, queues, priority queues and grids have in common.
// Script functions do the work by name, and ds_exists, the tables in g_DsTables and the garbage
// collector then show what is left. Many tests count on ids starting at 0, so no structure may be
// alive when a test begins. The tables themselves keep their size between tests, which is why
// expected counts are read from them and not written as numbers.
class DsIds : public DsTest {};

TEST_F(DsIds, EveryKindHandsOutTheLowestFreeId)
{
    const struct {
        const char* create;
        const char* destroy;
        std::vector<const RValue*> createArgs;
    } kinds[] = {
        {"ds_list_create", "ds_list_destroy", {}},         {"ds_map_create", "ds_map_destroy", {}},
        {"ds_stack_create", "ds_stack_destroy", {}},       {"ds_queue_create", "ds_queue_destroy", {}},
        {"ds_priority_create", "ds_priority_destroy", {}}, {"ds_grid_create", "ds_grid_destroy", {Num(2), Num(2)}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.create);
        // Only the grid has creation arguments, its width and height, so the call has either none
        // or exactly two.
        auto create = [&] {
            return kind.createArgs.empty() ? Id(Call(kind.create, {})) :
                                             Id(Call(kind.create, {kind.createArgs[0], kind.createArgs[1]}));
        };
        EXPECT_EQ(create(), 0);
        EXPECT_EQ(create(), 1);
        EXPECT_EQ(create(), 2);
        Call(kind.destroy, {Num(1)});
        // The freed 1 goes out before the unused 3, so a script that keeps an old id may find a
        // new structure behind it.
        EXPECT_EQ(create(), 1);
        EXPECT_EQ(create(), 3);
        // The lowest of several freed ids first, whatever the order they were freed in.
        Call(kind.destroy, {Num(0)});
        Call(kind.destroy, {Num(3)});
        EXPECT_EQ(create(), 0);
        EXPECT_EQ(create(), 3);
        EXPECT_EQ(create(), 4);
    }
}

TEST_F(DsIds, ExistsAsksTheKindOfAReferenceAndOnlyKindsOneToSix)
{
    const RValue* list = Make("ds_list_create");
    const RValue* map = Make("ds_map_create");
    // Each kind has its own table, so both first ids are 0. The cases below need this: with equal
    // ids, only the kind inside the reference can tell the map from the list.
    EXPECT_EQ(Id(*list), 0);
    EXPECT_EQ(Id(*map), 0);
    // A plain number carries no kind, so 0 exists as type 1 and as type 2, but not as type 3,
    // where nothing was created. Type 7 is no kind at all, and -1 and undefined are no ids; these
    // answer false without an error.
    const struct {
        const RValue* id;
        double type;
        bool exists;
    } cases[] = {
        {list, 2, true},   {map, 1, true},     {map, 2, false}, // a map reference is no list, whatever the id
        {Num(0), 2, true}, {Num(0), 1, true},  {Num(0), 3, false}, {Num(1), 2, false},
        {Num(0), 7, false}, {Num(-1), 2, false}, {Undef(), 2, false},
    };
    for (const auto& c : cases) {
        const RValue& r = Call("ds_exists", {c.id, Num(c.type)});
        EXPECT_EQ(r.Kind(), VALUE_BOOL);
        EXPECT_EQ(r.val != 0, c.exists) << Show(*c.id) << " type " << c.type;
    }
    Call("ds_list_destroy", {list});
    // The reference outlives its list; it must stop counting as existing at once.
    EXPECT_EQ(Number("ds_exists", {list, Num(2)}), 0);
}

TEST_F(DsIds, ReferenceValidityAsksTheTables)
{
    Data_InstallHooks();
    Make("ds_queue_create");
    EXPECT_TRUE(Ref_IsValid(REFTYPE_DS_QUEUE, 0));
    EXPECT_FALSE(Ref_IsValid(REFTYPE_DS_QUEUE, 1));
    // The live queue 0 says nothing about stack 0, as the lookup goes to the table of the kind
    // asked for.
    EXPECT_FALSE(Ref_IsValid(REFTYPE_DS_STACK, 0));
}

TEST_F(DsIds, PrecisionIsTheAbsoluteValueAndDecidesEquality)
{
    Call("ds_set_precision", {Num(-0.5)});
    EXPECT_EQ(g_DsPrecision, 0.5);
    const RValue* list = Make("ds_list_create");
    Call("ds_list_add", {list, Num(1)});
    // 1 and 1.4 are 0.4 apart, within 0.5, so the search finds index 0. At 0.01 the same search
    // answers -1.
    EXPECT_EQ(Number("ds_list_find_index", {list, Num(1.4)}), 0);
    Call("ds_set_precision", {Num(0.01)});
    EXPECT_EQ(Number("ds_list_find_index", {list, Num(1.4)}), -1);
}

TEST_F(DsIds, ABadIdIsReportedWithItsKindAndNothingHappens)
{
    // The tables never shrink: their counts are what earlier structures left.
    const RValue* list = Make("ds_list_create");
    // Ids run from 0 to count - 1, so the count itself is the first id out of range, and the
    // message shows it both as requested and as max.
    int32_t lists = g_DsTables.lists.count;
    Call("ds_list_size", {Num(lists)});
    EXPECT_EQ(error, "ds_list_size argument 1 invalid reference to (ds_list) - requested " + std::to_string(lists) +
                         " max is " + std::to_string(lists));
    // No stack is alive here, so id 0 is refused even if earlier tests left room for it in the
    // table.
    Call("ds_stack_push", {Num(0), Num(1)});
    EXPECT_EQ(error, "ds_stack_push argument 1 invalid reference to (ds_stack) - requested 0 max is " +
                         std::to_string(g_DsTables.stacks.count));
    Call("ds_list_destroy", {list});
    Call("ds_list_destroy", {list}); // the destroy of a free id checks the range only
    EXPECT_EQ(error, "");
    // Unlike the destroy, DsList_Get needs a living list and raises a script error for a freed id
    // inside the range.
    EXPECT_EQ(ScriptErrorOf([] { DsList_Get(0); }), "Data structure with index does not exist.");
}

// A map id reserved before its map is built (an asynchronous event's header map) is an empty map of its own once
// code looks the id up, whether it holds the data-structure lock already or not, and the look-up answers that map
// from then on.
TEST_F(DsIds, AReservedMapIdLookedUpByCodeIsAnEmptyMapOfItsOwn)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "lock held" : "lock not held");
        const int32_t id = DsMap_Reserve();
        CDS_Map* map = nullptr;
        if (locked) {
            // The lock is held for the lookup only and released at the end of this block, before
            // the script calls below.
            DsMutexScope lock;
            map = DsMap_Get(id);
        } else {
            map = DsMap_Get(id);
        }
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Size(), 0);
        RValue ref;
        // The id did not come from ds_map_create, so the reference for the script calls is put
        // together by hand.
        DS_InitRef(&ref, REFTYPE_DS_MAP, id);
        Call("ds_map_add", {&ref, Str("k"), Num(7)});
        // Looks in the map fetched before the add: finding the key there proves that the script
        // call reached the same object and did not build a second one.
        const CDS_Map::Node* node = map->Find(Str("k"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(map->Value(node)->val, 7);
        EXPECT_EQ(DsMap_Get(id), map);
        Call("ds_map_destroy", {&ref});
        // Once destroyed, the id is no longer reserved, so a lookup answers null and does not
        // build another empty map.
        EXPECT_EQ(DsMap_Get(id), nullptr);
    }
}

// --- nested structures

TEST_F(DsIds, AMapHoldingItselfInsideAnotherIsDestroyedOnce)
{
    const RValue* a = Make("ds_map_create");
    const RValue* b = Make("ds_map_create");
    // b holds itself and a holds b, so destroying a leads to b and from there to b again. The
    // second visit must find nothing left to do.
    Call("ds_map_add_map", {b, Str("self"), b});
    Call("ds_map_add_map", {a, Str("b"), b});
    Call("ds_map_destroy", {a});
    EXPECT_EQ(Number("ds_exists", {b, Num(1)}), 0);
    // a had id 0, which is free again and the lowest.
    EXPECT_EQ(Id(Call("ds_map_create", {})), 0);
}

TEST_F(DsIds, MarksThatFormACycleDestroyEachStructureOnce)
{
    // A marks B, B marks C and A, C marks B: one destroy takes all three.
    const RValue* a = Make("ds_map_create");
    const RValue* b = Make("ds_list_create");
    const RValue* c = Make("ds_map_create");
    Call("ds_map_add_list", {a, Str("b"), b});
    // The entries are plain numbers, the map ids of c and a. Only the marks below turn them into
    // nested structures that go down with the list.
    Call("ds_list_add", {b, Num(1), Num(0)});
    Call("ds_list_mark_as_map", {b, Num(0)}); // map 1: c
    Call("ds_list_mark_as_map", {b, Num(1)}); // map 0: a
    Call("ds_map_add_list", {c, Str("b"), b});
    // The clear destroys b, b takes c along, and the way back through b's second entry arrives at
    // a while its clear is still running.
    Call("ds_map_clear", {a}); // a stays: it is being cleared, not destroyed
    EXPECT_EQ(Number("ds_exists", {a, Num(1)}), 1);
    EXPECT_EQ(Number("ds_exists", {b, Num(2)}), 0);
    EXPECT_EQ(Number("ds_exists", {c, Num(1)}), 0);

    const RValue* list = Make("ds_list_create");
    // The destroyed b gave list id 0 back and this list takes it, so the number 0 stored here is
    // its own id.
    Call("ds_list_add", {list, Num(0)});
    Call("ds_list_mark_as_list", {list, Num(0)}); // itself
    Call("ds_list_destroy", {list});
    EXPECT_EQ(Number("ds_exists", {list, Num(2)}), 0);
}

TEST_F(DsIds, FreeAllEmptiesEveryTableAndNestedOnes)
{
    const RValue* outer = Make("ds_list_create");
    const RValue* inner = Make("ds_map_create");
    // The map can be reached through the marked entry and through its own table, so the release
    // has to cope with meeting it twice.
    Call("ds_list_add", {outer, inner});
    Call("ds_list_mark_as_map", {outer, Num(0)});
    // The map made here is the second one, which is why the map table has at least 2 places at the
    // end.
    for (const char* create : {"ds_stack_create", "ds_queue_create", "ds_priority_create", "ds_map_create"})
        Call(create, {});
    Call("ds_grid_create", {Num(2), Num(2)});
    DS_FreeAll();
    for (double type = 1; type <= 6; ++type) {
        for (double id = 0; id < 2; ++id)
            EXPECT_EQ(Number("ds_exists", {Num(id), Num(type)}), 0) << type << " " << id;
    }
    int32_t highest = 0, count = 0;
    EXPECT_EQ(DsMap_CountLive(&highest, &count), 0);
    // With nothing alive the highest id is -1, while count still tells the size of the table, not
    // the number of living maps.
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(count, g_DsTables.maps.count);
    EXPECT_GE(count, 2);
    EXPECT_EQ(Id(Call("ds_list_create", {})), 0);
}

// --- the collector proxy

bool Alive(CWeakRef* watch)
{
    return watch->m_pTarget != nullptr;
}

// One structure kind per row: how to create it, how to store a struct in it and which call lets
// the struct go. Clears and destroys are mixed, as both have to release it.
struct ProxyCase {
    const char* kind;
    const char* create;
    // Only whether this is empty matters; a row with entries is created as 3 x 3 by the test.
    std::vector<const char*> createArgs; // numbers
    const char* store;
    // Chooses the call: -1 puts the struct first with a 0 after it, 1 puts it after the key "key",
    // and 0 passes it alone.
    int extraArgs; // arguments of the store after the value (numbers 0)
    const char* release;
};

TEST_F(DsIds, AStructStoredOnlyInAStructureLivesUntilTheStructureLetsItGo)
{
    const ProxyCase cases[] = {
        {"list", "ds_list_create", {}, "ds_list_add", 0, "ds_list_clear"},
        {"map key", "ds_map_create", {}, "ds_map_add", -1, "ds_map_clear"},
        {"map value", "ds_map_create", {}, "ds_map_set", 1, "ds_map_destroy"},
        {"stack", "ds_stack_create", {}, "ds_stack_push", 0, "ds_stack_clear"},
        {"queue", "ds_queue_create", {}, "ds_queue_enqueue", 0, "ds_queue_destroy"},
        {"priority value", "ds_priority_create", {}, "ds_priority_add", -1, "ds_priority_clear"},
        {"grid", "ds_grid_create", {"3", "3"}, "ds_grid_clear", 0, "ds_grid_destroy"},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const RValue* ds = c.createArgs.empty() ? Make(c.create) : Make(c.create, {Num(3), Num(3)});
        // Nothing but the structure is meant to refer to this struct, so its survival depends on
        // the proxy alone.
        ZZObjectBase* held = NewTestStruct();
        CWeakRef* watch = Watch(held);
        // The value goes last, or first (-1: as a map key or a priority queue's value).
        if (c.extraArgs < 0)
            Call(c.store, {ds, Obj(held), Num(0)});
        else if (c.extraArgs == 1)
            Call(c.store, {ds, Str("key"), Obj(held)});
        else
            Call(c.store, {ds, Obj(held)});
        // A store that failed would leave the struct without an owner and make the checks below
        // meaningless.
        ASSERT_EQ(error, "");
        // The struct has to last through repeated collections, not just the first one after the
        // store.
        GC_CollectFull();
        GC_CollectFull();
        EXPECT_TRUE(Alive(watch));
        Call(c.release, {ds});
        // After the release one full collection must be enough; a proxy left behind would keep the
        // struct alive.
        GC_CollectFull();
        EXPECT_FALSE(Alive(watch));
        Unwatch(watch);
    }
}

TEST_F(DsIds, OnlyAStructureThatHeldAnObjectGetsAProxy)
{
    const RValue* ref = Make("ds_list_create");
    CDS_List* list = g_DsTables.lists.Get(0);
    Call("ds_list_add", {ref, Num(1), Str("text")});
    // Numbers and strings need no collector, so a list of these goes without the cost of a proxy.
    EXPECT_EQ(list->m_pProxy, nullptr);
    Call("ds_list_add", {ref, Arr({Num(1)})});
    ASSERT_NE(list->m_pProxy, nullptr);
    GC_CollectFull();
    // The array was passed straight into the call, so after a collection its item can still be
    // read only because the list kept it alive.
    EXPECT_EQ(list->GetValue(2)->arr->items[0].val, 1.0);
    Call("ds_list_clear", {ref});
    // With the last object gone the proxy goes too, and the list is as it was before the array
    // came.
    EXPECT_EQ(list->m_pProxy, nullptr);
}

// --- registration

TEST_F(DsIds, TheGroupRegistersInItsFixedOrder)
{
    // These must be rows 0 to 2, so the group has to be the first thing in the function table.
    const char* expected[] = {"ds_set_precision", "ds_exists", "ds_stack_create"};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(Function_GetRow(i)->name, expected[i]);
    // A sample from each kind: the ids need only rise from name to name, with other functions in
    // between.
    const char* order[] = {"ds_stack_read", "ds_queue_create", "ds_queue_read", "ds_list_create", "ds_list_set_pre",
                           "ds_map_create", "ds_map_read", "ds_priority_create", "ds_priority_read",
                           "ds_grid_create", "ds_grid_read", "ds_grid_to_mp_grid"};
    int32_t previous = -1;
    for (const char* name : order) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
    // previous now holds the id of ds_grid_to_mp_grid, which must be the last row of the table.
    EXPECT_EQ(previous, Function_Count() - 1);
}

TEST_F(DsIds, ReleaseModeGridFormsSkipTheReportButStayInsideTheGrid)
{
    const RValue* grid = Make("ds_grid_create", {Num(2), Num(2)});
    ConsoleCapture console;
    Function_SetReleaseMode(false);
    EXPECT_EQ(Call("ds_grid_get", {grid, Num(5), Num(0)}).Kind(), VALUE_UNDEFINED);
    // A write outside the 2 x 2 grid is dropped silently, and the write after it still works.
    Call("ds_grid_set", {grid, Num(-1), Num(9), Num(3)});
    Call("ds_grid_set", {grid, Num(1), Num(1), Num(3)});
    EXPECT_EQ(Number("ds_grid_get", {grid, Num(1), Num(1)}), 3);
    EXPECT_EQ(console.Text(), "");
    Function_SetReleaseMode(true);
    // The same read as before, now with the mode set to true, puts the position and the grid's
    // size on the console.
    Call("ds_grid_get", {grid, Num(5), Num(0)});
    EXPECT_NE(console.Text().find("Grid 0, index out of bounds reading [5,0] - size is [2,2]"), std::string::npos);
}

} // namespace
