/*
 * Exercises how instances are made, copied, changed, counted, searched for and destroyed, and the
 * scripts that run at game end. A test loads object records whose events point at ROW_ scripts,
 * places instances, calls a built-in by name and compares the event log with the expected order.
 * Built-ins that yield an instance are checked through RefId, which decodes the reference. Ids are
 * asserted as literals only where the test has first set the global id counter.
 */
#include "objects/Instance_Create.h"

#include "EventGame.h"
#include "core/Code_Variable.h"
#include "datafile/Chunk_TQEN.h"
#include "objects/GameEnd.h"
#include "objects/ManagedObjectGuard.h"
#include "script/Code_Method.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace eventgame;
using Strings = std::vector<std::string>;

// Builds a log entry in the form the event scripts write, such as destroy@100010 for the tag
// destroy and the id 100010.
std::string At(const char* tag, int32_t id)
{
    return std::string(tag) + "@" + std::to_string(id);
}

// The id of an instance reference; -999 for any other value.
int32_t RefId(const RValue& value)
{
    // The upper half of the 64-bit value holds the reference type, so both kind and type must
    // match before the id is read. The fallback of -999 keeps a plain number apart from references
    // to -1 or -4, which the built-ins return on failure.
    bool instanceRef = value.Kind() == VALUE_REF && int32_t(uint64_t(value.v64) >> 32) == REFTYPE_INSTANCE;
    return instanceRef ? value.v32 : -999;
}

class Creation : public EventGameTest {
protected:
    void TearDown() override
    {
        // Both settings are global, and tests here switch the first off and raise the guard's
        // depth to 1. Without this reset the tests that run later would inherit them.
        Instance_SetDeprecatedAllowed(true);
        g_ManagedObjectGuard = ManagedObjectGuard{};
        EventGameTest::TearDown();
    }
};

TEST_F(Creation, PreCreateRunsBeforeTheStructsVariablesAndCreateAfterThem)
{
    Load({ObjectNamed("obj_a", -1, {On(14, 0, ROW_PROBE), On(0, 0, ROW_PROBE)})});
    // The next instance takes the following id, 100010, which the assertions below rely on.
    g_InstanceCounters.lastId = 100009;
    ZZObjectBase* initial = NewStruct();
    initial->AddReal("hp", 5, 7);
    // Tells the probe script which variable to look for. Its log line then shows, for each event,
    // whether the variable was already set and whether the instance counted as created.
    g_probeVariable = Variable_FindOrAddSlot("hp");
    const RValue& made = Call("instance_create_depth", {Num(3), Num(4), Num(-8), Num(0), Obj(initial)});
    EXPECT_EQ(RefId(made), 100010);
    EXPECT_EQ(Log(), (Strings{"probe e14 no-var not-created", "probe e0 var created"}));
    CInstance* instance = Instance_FindById(100010);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->i_x, 3);
    EXPECT_EQ(instance->i_depth, -8);
    EXPECT_EQ(instance->GetOwnVarSlotByName("hp")->val, 5);
}

TEST_F(Creation, AMethodOfTheStructComesOutBoundToTheInstance)
{
    Load({ObjectNamed("obj_a")});
    ZZObjectBase* initial = NewStruct();
    RValue method;
    RValue_InitUnset(&method);
    RValue_NewMethod(&method, fake::Script_Add, initial);
    initial->AddValue("add", &method, 7);
    // Gives up only the local hold on the method; the struct keeps its own, which is read again
    // below.
    RValue_Free(&method);
    CInstance* instance = Instance_CreateDepth(0, 0, 0, 0, nullptr, initial);
    auto* copied = static_cast<CScriptRef*>(instance->GetOwnVarSlotByName("add")->obj);
    auto* original = static_cast<CScriptRef*>(initial->GetOwnVarSlotByName("add")->obj);
    // Two separate method objects: the instance gets a copy instead of sharing the one in the
    // struct.
    EXPECT_NE(copied, original);
    EXPECT_EQ(copied->m_boundSelf.obj, instance);
    EXPECT_EQ(original->m_boundSelf.obj, instance) << "the struct's own method is rebound as well";
}

TEST_F(Creation, TheCreationBuiltinsRefuseWhatTheyCannotMake)
{
    Load({ObjectNamed("obj_a")});
    // Each row has to fail before an instance is made, which the active count of 0 after the loop
    // confirms. A layer is tried both by number and by name, and the message quotes only the name.
    const struct {
        const char* name;
        std::vector<const RValue*> args;
        std::string error;
    } cases[] = {
        {"instance_create_depth", {Num(0), Num(0), Num(0)}, "Insufficient arguments for instance_create_depth"},
        {"instance_create_layer", {Num(0), Num(0), Num(0)}, "Insufficient arguments for instance_create_layer"},
        {"instance_create_depth", {Num(0), Num(0), Num(0), Num(0), Num(1)}, "argument 5 needs to be a struct"},
        {"instance_create_depth", {Num(0), Num(0), Num(0), Num(9)}, "Creating instance for non-existing object: 9"},
        {"instance_create_layer", {Num(0), Num(0), Num(5), Num(0)},
         "instance_create_layer :: specified layer (5) does not exist"},
        {"instance_create_layer", {Num(0), Num(0), Str("Top"), Num(0)},
         "instance_create_layer :: specified layer \"Top\" does not exist"},
    };
    for (const auto& c : cases) {
        const RValue& result = CallWith(c.name, c.args);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(RefId(result), -1) << "the result is set before the checks";
    }
    EXPECT_EQ(m_room.m_Active.m_count, 0);
    // Where the error is shown and the call goes on, each reports its own failure value.
    Error_SetVariableNamesLoaded(false);
    ConsoleCapture console;
    // With the error no longer ending the call, layer creation goes on to replace the initial -1
    // with -4, while depth creation leaves the -1 in place.
    EXPECT_EQ(RefId(Call("instance_create_layer", {Num(0), Num(0), Num(5), Num(0)})), -4);
    EXPECT_EQ(RefId(Call("instance_create_depth", {Num(0), Num(0), Num(0), Num(9)})), -1);
    Error_SetVariableNamesLoaded(true);
    Error_ClearAborting();
    // Object 0 exists, so the missing room is the sole reason for the -1 that follows.
    Room_SetCurrent(nullptr);
    EXPECT_EQ(RefId(Call("instance_create_depth", {Num(0), Num(0), Num(0), Num(0)})), -1);
    EXPECT_EQ(error, "") << "without a room nothing is reported";
    Room_SetCurrent(&m_room);
}

TEST_F(Creation, ADestroyEventThatDestroysItsInstanceAgainDoesNothingFurther)
{
    Load({ObjectNamed("obj_a", -1, {On(1, 0, ROW_DESTROY_SELF_AGAIN), On(12, 0, ROW_CLEANUP)})});
    CInstance* a = Place(0);
    Call("instance_destroy", {}, a);
    EXPECT_EQ(Log(), (Strings{At("destroy-again", a->m_id), At("cleanup", a->m_id)}));
    EXPECT_TRUE(a->m_Instflags & INSTANCE_DESTROYED);
    // One and not two: the nested destroy must not count the instance a second time.
    EXPECT_EQ(g_InstanceCounters.purgeCount, 1);
    Call("instance_destroy", {}, a);
    EXPECT_EQ(Log().size(), 2u) << "a destroyed instance is skipped";
}

TEST_F(Creation, DestroyingATargetSkipsDeactivatedInstancesAndRunsCleanUpAloneWithoutEvents)
{
    Load({ObjectNamed("obj_a", -1, {On(1, 0, ROW_DESTROY), On(12, 0, ROW_CLEANUP)}), ObjectNamed("obj_b", 0)});
    CInstance* a = Place(0);
    CInstance* b = Place(1);
    CInstance* sleeping = Place(1);
    sleeping->SetDeactivated(true);
    // The second argument, 0, suppresses Destroy but not Clean Up. Target 0 also covers obj_b,
    // which has no events of its own and inherits those of obj_a, so a and b each log a cleanup
    // under their own id.
    Call("instance_destroy", {Num(0), Num(0)}, a);
    EXPECT_EQ(Log(), (Strings{At("cleanup", a->m_id), At("cleanup", b->m_id)}));
    EXPECT_FALSE(sleeping->m_Instflags & INSTANCE_DESTROYED);
    EXPECT_EQ(Instance_Count(0), 0);
}

TEST_F(Creation, ARollbackSessionDefersTheDestructionOfManagedInstances)
{
    datafile::ObjectRecord managed = ObjectNamed("obj_managed", -1, {On(1, 0, ROW_DESTROY)});
    managed.managed = true;
    Load({managed});
    // Plays the part of a running rollback session that is permanently at frame 7, the number
    // expected in m_pendingDestroyFrame.
    InstanceRollbackHooks hooks{};
    hooks.active = [] { return true; };
    hooks.currentFrame = []() -> int64_t { return 7; };
    Instance_SetRollbackHooks(hooks);
    CInstance* m = Place(0);
    Call("instance_destroy", {Num(m->m_id)}, m);
    EXPECT_TRUE(Log().empty());
    // Masking with both bits and comparing with both makes the check fail if just one of them is
    // set.
    EXPECT_EQ(m->m_Instflags & (INSTANCE_DESTROY_PENDING | INSTANCE_DESTROY_PENDING_EVENTS),
              uint32_t(INSTANCE_DESTROY_PENDING | INSTANCE_DESTROY_PENDING_EVENTS));
    EXPECT_EQ(m->m_pendingDestroyFrame, 7);
    EXPECT_EQ(g_InstanceCounters.deferredDestroys, 1);
    EXPECT_EQ(Call("instance_exists", {Num(m->m_id)}).val, 0) << "no longer alive";
    EXPECT_EQ(m_room.m_Active.m_count, 1) << "it stays in the room until its frame is confirmed";
    Call("instance_destroy", {Num(m->m_id)}, m);
    EXPECT_EQ(g_InstanceCounters.deferredDestroys, 1) << "asked once";
    // Target -1 is m itself. The final true asks for destruction now, so the Destroy event held
    // back so far runs even though the session is still active.
    Instance_Destroy(m, m, -1, true, true);
    EXPECT_EQ(Log(), Strings{At("destroy", m->m_id)}) << "the rollback layer's immediate destruction";
    CInstance* other = Place(0);
    // With the guard raised, the same call without the immediate flag raises a script error
    // instead of deferring the destruction.
    g_ManagedObjectGuard.readOnlyDepth = 1;
    EXPECT_EQ(ScriptErrorOf([&] { Instance_Destroy(other, other, -1, true, false); }),
              "Unable to destroy managed object during draw or destroy event and before the rollback start event.");
}

TEST_F(Creation, ChangingAnInstancesObjectRunsTheOldEndAndTheNewStart)
{
    Load({ObjectNamed("obj_a", -1, {On(1, 0, ROW_DESTROY), On(12, 0, ROW_CLEANUP)}),
          ObjectNamed("obj_b", -1, {On(14, 0, ROW_PRECREATE), On(0, 0, ROW_CREATE)})});
    CInstance* a = Place(0);
    Call("instance_change", {Num(0), Num(1)}, a);
    EXPECT_TRUE(Log().empty()) << "its own object: nothing";
    Call("instance_change", {Num(1), Num(1)}, a);
    // The change keeps the instance and its id, so the entries of the old object's end and the new
    // object's start all carry the same number.
    int32_t id = a->m_id;
    EXPECT_EQ(Log(), (Strings{At("destroy", id), At("cleanup", id), At("precreate", id), At("create", id)}));
    EXPECT_EQ(a->i_objectindex, 1);
    EXPECT_EQ(Instance_Count(1), 1) << "counted under its new object before the deferred changes";
    EXPECT_EQ(Instance_Count(0), 0) << "and no longer under its old one";
    Call("instance_change", {Num(9), Num(1)}, a);
    EXPECT_EQ(error, "Asking to change into non-existing object: 9");
    Call("instance_change", {Num(0), Num(1)}, NewStruct());
    EXPECT_EQ(error, "instance_change() can only be called from an instance\n");
    // The arguments and the caller are valid this time, so the refusal comes from the deprecation
    // setting alone.
    Instance_SetDeprecatedAllowed(false);
    Call("instance_change", {Num(0), Num(1)}, a);
    EXPECT_EQ(error, "Calling instance_change when it is marked as deprecated");
}

TEST_F(Creation, ACopyWithoutEventsHasANewIdTheSameVariablesAndNoCreate)
{
    Load({ObjectNamed("obj_a", -1, {On(14, 0, ROW_PRECREATE), On(0, 0, ROW_CREATE)})});
    CInstance* source = Place(0, 5, 6);
    source->AddReal("hp", 3, 7);
    // Makes the copies predictable: 100501 for the first and 100502 for the second, whose events
    // are logged under that id.
    g_InstanceCounters.lastId = 100500;
    const RValue& copied = Call("instance_copy", {Num(0)}, source);
    EXPECT_EQ(RefId(copied), 100501);
    CInstance* copy = Instance_FindById(100501);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->i_x, 5);
    EXPECT_EQ(copy->GetOwnVarSlotByName("hp")->val, 3);
    EXPECT_TRUE(Log().empty()) << "no event";
    // A copy joins the end of the active list, not the place next to its source.
    EXPECT_EQ(m_room.m_Active.m_pLast, copy);
    Call("instance_copy", {Num(1)}, source);
    EXPECT_EQ(Log(), (Strings{At("precreate", 100502), At("create", 100502)}));
    Call("instance_copy", {Num(1)}, NewStruct());
    EXPECT_EQ(error, "instance_copy : source is not an instance");
    Room_SetCurrent(nullptr);
    const RValue& noRoom = Call("instance_copy", {Num(1)}, source);
    // The failure value here is a plain number and not a reference. RefId would turn it into -999,
    // so kind and value are checked directly.
    EXPECT_EQ(noRoom.Kind(), VALUE_NUMBER);
    EXPECT_EQ(noRoom.val, -1);
    Room_SetCurrent(&m_room);
}

TEST_F(Creation, NearestAndFurthestTakeTheFirstInListOrderAmongEqualDistances)
{
    Load({ObjectNamed("obj_a"), ObjectNamed("obj_b", 0)});
    // west and east are both 10 away from (0, 0). west was placed first, so it wins the tie, and
    // the search for object 1 leaves only east.
    CInstance* west = Place(0, -10, 0);
    CInstance* east = Place(1, 10, 0);
    CInstance* far = Place(0, 0, 50);
    // At (1, 1) this instance would be the nearest of all, about 1.4 away, so the results below
    // also prove that destroyed instances are skipped.
    Place(0, 1, 1)->m_Instflags |= INSTANCE_DESTROYED;
    EXPECT_EQ(RefId(Call("instance_nearest", {Num(0), Num(0), Num(0)})), west->m_id);
    EXPECT_EQ(RefId(Call("instance_nearest", {Num(0), Num(0), Num(1)})), east->m_id);
    EXPECT_EQ(RefId(Call("instance_furthest", {Num(0), Num(0), Num(-3)})), far->m_id);
    EXPECT_EQ(RefId(Call("instance_nearest", {Num(0), Num(0), Num(west->m_id)})), -4) << "not for an id";
    EXPECT_EQ(RefId(Call("instance_nearest", {Num(0), Num(0), Num(7)})), -4);
}

TEST_F(Creation, CountingAndFindingSeeOnlyAliveInstances)
{
    Load({ObjectNamed("obj_a"), ObjectNamed("obj_b", 0)});
    CInstance* a = Place(0);
    Place(1)->m_Instflags |= INSTANCE_DESTROYED;
    CInstance* b = Place(1);
    Place(1)->m_Instflags |= INSTANCE_DEACTIVATED;
    // Four instances are placed, but one is destroyed and one deactivated, which leaves a and b.
    EXPECT_EQ(Call("instance_number", {Num(0)}).val, 2);
    EXPECT_EQ(Call("instance_number", {Num(-3)}).val, 2);
    EXPECT_EQ(Call("instance_number", {Num(-1)}, a).val, 1);
    EXPECT_EQ(Call("instance_number", {Num(b->m_id)}).val, 1);
    // The index counts alive instances only: 0 is a and 1 is b, passing over the destroyed one
    // between them, and 2 is beyond the end.
    EXPECT_EQ(RefId(Call("instance_find", {Num(0), Num(1)})), b->m_id);
    EXPECT_EQ(RefId(Call("instance_find", {Num(0), Num(2)})), -4);
    EXPECT_EQ(RefId(Call("instance_id_get", {Num(1)})), b->m_id) << "the room's active instances";
    EXPECT_EQ(RefId(Call("instance_id_get", {Num(5)})), -4);
    // Target -2 resolves to the second argument, b, which counts as one instance.
    EXPECT_EQ(Compiled_InstanceNumber(a, b, -2), 1);
    EXPECT_TRUE(Compiled_InstanceExists(a, b, 1));
    // Target -1 is self, and a struct as self is not an instance, so the answer is false.
    EXPECT_FALSE(Compiled_InstanceExists(NewStruct(), b, -1));
    RValue objectRef = Number(0);
    RValue_InitAssetRef(&objectRef, 1);
    RValue spriteRef = Number(0);
    // Both references carry the index 1. Only the asset type, stored from bit 24 up, tells them
    // apart, and it must keep the sprite from being taken for object 1.
    RValue_InitAssetRef(&spriteRef, (1u << 24) | 1u);
    const struct {
        const char* what;
        const RValue* value;
        double exists;
    } cases[] = {
        {"an instance value", Obj(a), 1},      {"a struct", Obj(NewStruct()), 0},
        {"an object index", Num(1), 1},       {"an object ref", &objectRef, 1},
        {"a sprite ref", &spriteRef, 0},      {"undefined", Kind(VALUE_UNDEFINED), 0},
        {"an instance id", Num(b->m_id), 1},  {"a missing id", Num(100999), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("instance_exists", {c.value}).val, c.exists) << c.what;
}

TEST_F(Creation, CompiledDestroyTakesATargetAndWhetherEventsRun)
{
    Load({ObjectNamed("obj_a", -1, {On(1, 0, ROW_DESTROY), On(12, 0, ROW_CLEANUP)})});
    CInstance* a = Place(0);
    CInstance* b = Place(0);
    // The compiled entry point takes an array of mutable pointers, while the helper hands out
    // const ones.
    RValue* target = const_cast<RValue*>(Obj(b));
    RValue quiet = Number(0);
    RValue* args[] = {target, &quiet};
    Compiled_InstanceDestroy(a, a, 2, args);
    EXPECT_EQ(Log(), Strings{At("cleanup", b->m_id)});
    // Without arguments the target is self and events run: the log grows from one entry to three,
    // destroy and then cleanup.
    Compiled_InstanceDestroy(a, a, 0, nullptr);
    EXPECT_EQ(Log().back(), At("cleanup", a->m_id));
    EXPECT_EQ(Log().size(), 3u) << "self with its Destroy";
}

TEST(GameEndChunk, TheWriterLaysOutCountAndIndices)
{
    datafile::Writer w;
    datafile::WriteTQEN(w, {4, -1});
    std::vector<uint8_t> file = w.Finish();
    // The tag is followed by the length, the count and the indices, as little-endian 32-bit
    // numbers. The length of 12 covers the count and two indices of 4 bytes each, and -1 becomes
    // four 0xFF bytes.
    const std::vector<uint8_t> expected = {'T', 'Q', 'E', 'N', 12, 0, 0, 0, 2, 0, 0, 0,
                                           4,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF};
    // The first 8 bytes come before the chunk, so the comparison starts at its tag.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.end()), expected);
}

class GameEndCode : public EventGameTest {};

TEST_F(GameEndCode, RunsOnceAndRequestsTheEndEachTime)
{
    // Static, so that the hook can reach it without a capture. It is set to 0 again because a
    // static keeps its value if the test is repeated in the same process.
    static int requests = 0;
    requests = 0;
    InstanceRunHooks hooks{};
    hooks.requestGameEnd = [] { ++requests; };
    Instance_SetRunHooks(hooks);
    datafile::Writer w;
    datafile::WriteTQEN(w, {ROW_OTHER, ROW_STEP});
    std::vector<uint8_t> file = w.Finish();
    ASSERT_TRUE(GameEnd_Load(ChunkOf(file, "TQEN")));
    Run_GameEndScripts();
    EXPECT_EQ(Log(), (Strings{"other@-1", "step@-1"})) << "run with the global object, in order";
    EXPECT_FALSE(GameEnd_Running());
    Run_GameEndScripts();
    EXPECT_EQ(Log().size(), 2u) << "never again";
    // The second run executes no script, yet it still asks for the game to end.
    EXPECT_EQ(requests, 2);
    // Overwrites the count at offset 16: 8 bytes before the chunk, then 8 for its tag and length.
    // A count of 100 cannot fit in 12 bytes of data, so loading must be refused.
    datafile::WriteU32(file, 8 + 8, 100);
    ConsoleCapture console;
    EXPECT_FALSE(GameEnd_Load(ChunkOf(file, "TQEN")));
    EXPECT_NE(console.Text().find("Data file error: chunk \"TQEN\""), std::string::npos) << console.Text();
    // Leaves neither end scripts nor a data image behind, as the bytes in the local vector are
    // gone once the test returns.
    GameEnd_Free();
    GameData_SetImage(nullptr, 0);
}

} // namespace
