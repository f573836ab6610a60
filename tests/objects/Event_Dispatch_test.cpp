/*
 * Runs events on instances of small made-up games whose event functions write a tag and an
 * instance id to a shared log, then compares the log with what should have run. Each test loads
 * its objects first, which builds the event lists and makes the room current, and then places
 * instances, which by itself runs no event. The log and the last seen event are globals, so tests
 * with several stages clear the log between them. The cases cover nesting, refusals, inheritance,
 * the event lists and collision pairs, and passes over many instances.
 */
#include "objects/Event_Dispatch.h"

#include "EventGame.h"
#include "core/Runtime_Error.h"
#include "core/GameHeader.h"
#include "datafile/Chunk_GEN8.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace eventgame;
using Strings = std::vector<std::string>;

// Builds the same text the event functions log, so that an expectation checks both which event ran
// and on which instance.
std::string At(const char* tag, const CInstance* instance)
{
    return std::string(tag) + "@" + std::to_string(instance->m_id);
}

class Dispatch : public EventGameTest {};

TEST_F(Dispatch, SelfPerformingEventsNest32DeepThe33rdFailsAndTheOuterOnesFinish)
{
    // The Step event performs itself through the event_perform built-in, so only the dispatcher's
    // own limit ends the nesting.
    Load({ObjectNamed("obj_loop", -1, {On(3, 0, ROW_PERFORM_SELF)})});
    CInstance* looping = Place(0);
    const CurrentEvent before = g_CurrentEvent;
    // Shown rather than thrown, as before a game's names are loaded: the nesting unwinds normally.
    Error_SetVariableNamesLoaded(false);
    ConsoleCapture console;
    EXPECT_TRUE(PerformEventOwn(looping, looping, 3, 0));
    Error_SetVariableNamesLoaded(true);
    Error_ClearAborting();
    // The count goes up before the nested call and the other one after it. Both at 32 mean that
    // each level got past its call, and that the refused 33rd never reached the event function.
    EXPECT_EQ(g_performDepth, 32);
    EXPECT_EQ(g_performFinished, 32);
    const std::string failure =
        "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";
    size_t first = console.Text().find(failure);
    ASSERT_NE(first, std::string::npos) << console.Text();
    // The second search starts one character after the first hit, so it finds only a further
    // report.
    EXPECT_EQ(console.Text().find(failure, first + 1), std::string::npos) << "reported once";
    // Each level puts back the event that was current before it, so after the unwinding nothing of
    // the loop remains.
    EXPECT_EQ(g_CurrentEvent.type, before.type);
    EXPECT_EQ(g_CurrentEvent.objectIndex, before.objectIndex);
    g_performDepth = 0;
    Error_SetVariableNamesLoaded(false);
    PerformEventOwn(looping, looping, 3, 0);
    Error_SetVariableNamesLoaded(true);
    Error_ClearAborting();
    // Had the failed run left the dispatcher's depth above 0, this second run would have stopped
    // before 32.
    EXPECT_EQ(g_performDepth, 32) << "the depth came back to 0";
}

TEST_F(Dispatch, WhileARoomChangeIsPendingOnlyPersistentInstancesGetTheEventsThatMustRun)
{
    // The object has every event the cases ask for, so a refusal comes from the pending room
    // change and not from a missing event.
    Load({ObjectNamed("obj_a", -1, {On(3, 0, ROW_STEP), On(8, 0, ROW_STEP), On(2, 0, ROW_ALARM), On(7, 4, ROW_OTHER),
                                    On(0, 0, ROW_CREATE)})});
    CInstance* instance = Place(0);
    InstanceRunHooks hooks{};
    hooks.roomChangePending = [] { return true; };
    Instance_SetRunHooks(hooks);
    const struct {
        const char* what;
        uint32_t flags;
        uint8_t roomPersistent;
        int32_t type;
        int32_t subtype;
        bool runs;
    } cases[] = {
        {"step", 0, 0, 3, 0, false},
        {"draw", 0, 0, 8, 0, false},
        {"alarm", 0, 0, 2, 0, false},
        {"persistent alarm", INSTANCE_PERSISTENT, 0, 2, 0, true},
        {"persistent other", INSTANCE_PERSISTENT, 0, 7, 4, true},
        {"persistent create", INSTANCE_PERSISTENT, 0, 0, 0, true},
        {"persistent step", INSTANCE_PERSISTENT, 0, 3, 0, false},
        {"persistent draw", INSTANCE_PERSISTENT, 0, 8, 0, false},
        {"alarm in a persistent room", 0, 1, 2, 0, true},
        {"step forced by the instance", INSTANCE_UI_ROOM_SPACE, 0, 3, 0, true},
    };
    for (const auto& c : cases) {
        g_log.clear();
        // Only the two flags under test are replaced. The others stay, among them the one that
        // says Create was reached.
        instance->m_Instflags = (instance->m_Instflags & ~uint32_t(INSTANCE_PERSISTENT | INSTANCE_UI_ROOM_SPACE)) |
                                c.flags;
        m_room.m_persistent = c.roomPersistent;
        EXPECT_EQ(PerformEvent(instance, instance, 0, c.type, c.subtype, false), c.runs) << c.what;
        EXPECT_EQ(g_log.size(), c.runs ? 1u : 0u) << c.what;
    }
    g_log.clear();
    EXPECT_TRUE(PerformEvent(instance, instance, 0, 3, 0, true)) << "forced by the caller";
    instance->m_Instflags |= INSTANCE_PERSISTENT;
    // A persistent instance would take this alarm through PerformEvent, as the cases above show,
    // so the unchanged log means the whole pass was held back.
    PerformEventAll(2, 0);
    EXPECT_EQ(g_log.size(), 1u) << "PerformEventAll waits for the room change";
}

TEST_F(Dispatch, CleanUpIsRefusedBeforeCreateAndWhileAnErrorIsPending)
{
    Load({ObjectNamed("obj_a", -1, {On(12, 0, ROW_CLEANUP)})});
    // Made by the room directly, because Place would mark Create as reached.
    CInstance* instance = m_room.CreateInstanceAtDepth(0, 0, 0, 0);
    // The last argument forces the event, and Clean Up is still refused.
    EXPECT_FALSE(PerformEvent(instance, instance, 0, 12, 0, true));
    instance->m_Instflags |= INSTANCE_CREATE_DONE;
    // Suppression lets the error be recorded as pending without interrupting the test; the former
    // setting is put back at once.
    bool suppressed = Error_SetSuppressed(true);
    Runtime_Error("pending");
    Error_SetSuppressed(suppressed);
    EXPECT_FALSE(PerformEvent(instance, instance, 0, 12, 0, true));
    Error_ClearPending();
    EXPECT_TRUE(PerformEvent(instance, instance, 0, 12, 0, false));
    // A single entry shows that the two refused calls ran nothing.
    EXPECT_EQ(Log(), Strings{At("cleanup", instance)});
}

TEST_F(Dispatch, EventInheritedClimbsOneLevelFromTheObjectThatDefinesTheRunningEvent)
{
    // The names are the object indices and serve as parents below, so they must follow the order
    // of the records.
    enum { GREAT, GRAND, PARENT, CHILD, LONE };
    Load({
        ObjectNamed("obj_great", -1, {On(3, 0, ROW_STEP)}),
        ObjectNamed("obj_grand", GREAT, {On(3, 0, ROW_STEP_THEN_INHERITED)}),
        ObjectNamed("obj_parent", GRAND),
        ObjectNamed("obj_child", PARENT),
        ObjectNamed("obj_lone", -1, {On(3, 0, ROW_STEP_THEN_INHERITED)}),
    });
    CInstance* child = Place(CHILD);
    // Neither obj_child nor obj_parent has a Step, so obj_grand's runs. The inherited call must
    // climb from obj_grand to obj_great; starting from the instance's own object would find
    // obj_grand's Step again.
    PerformEventOwn(child, child, 3, 0);
    EXPECT_EQ(Log(), (Strings{At("inherits", child), At("step", child)}));
    EXPECT_EQ(g_seenEvent.objectIndex, GREAT) << "event_object names the defining object";
    EXPECT_EQ(g_seenEvent.type, 3);
    g_log.clear();
    CInstance* lone = Place(LONE);
    PerformEventOwn(lone, lone, 3, 0);
    EXPECT_EQ(Log(), Strings{At("inherits", lone)}) << "no ancestor: nothing more";
    // Called with no object event running, so there is no defining object to climb from.
    Call("event_inherited", {}, lone);
    EXPECT_EQ(error, "Attempt to dispatch event on non-instance object") << "outside an object's event";
}

TEST_F(Dispatch, TheEventBuiltinsRunOwnUserAndOtherObjectsEvents)
{
    Load({ObjectNamed("obj_a", -1, {On(7, 13, ROW_OTHER)}), ObjectNamed("obj_b", -1, {On(3, 2, ROW_STEP)})});
    CInstance* a = Place(0);
    // User events start at subtype 10, so number 3 is subtype 13.
    Call("event_user", {Num(3)}, a);
    EXPECT_EQ(Log(), Strings{At("other", a)});
    EXPECT_EQ(g_seenEvent.subtype, 13);
    g_log.clear();
    EXPECT_TRUE(IsTrue(Call("event_perform_object", {Num(1), Num(3), Num(2)}, a)));
    EXPECT_EQ(Log(), Strings{At("step", a)}) << "a runs obj_b's End Step";
    EXPECT_EQ(g_seenEvent.objectIndex, 1);
    EXPECT_TRUE(IsTrue(Call("event_perform", {Num(3), Num(0)}, a))) << "no such event counts as handled";
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(Dispatch, OnlyInstancesTakeEventsAndOnlyInARoom)
{
    Load({ObjectNamed("obj_a", -1, {On(3, 0, ROW_STEP)})});
    CInstance* a = Place(0);
    // A struct as self raises a script error, while a null self below is turned down quietly with
    // false.
    EXPECT_EQ(ScriptErrorOf([&] { PerformEvent(NewStruct(), a, 0, 3, 0, false); }),
              "Attempt to dispatch event on non-instance object");
    EXPECT_FALSE(PerformEventOwn(nullptr, a, 3, 0));
    Room_SetCurrent(nullptr);
    EXPECT_FALSE(PerformEvent(a, a, 0, 3, 0, false));
    Room_SetCurrent(&m_room);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(Dispatch, TheEventListsHoldTheObjectsThatHaveEachEvent)
{
    // ROW_COUNT lies past the last row and -1 is no row, so neither event has code. obj_c defines
    // nothing and gets obj_a's events as its child, which is why lists with index 0 also have
    // index 2.
    Load({
        ObjectNamed("obj_a", -1, {On(0, 0, ROW_CREATE), On(2, 3, ROW_COUNT), On(9, 200, ROW_STEP)}),
        ObjectNamed("obj_b", -1, {datafile::ObjectEvent{0, 0, -1}}),
        ObjectNamed("obj_c", 0),
    });
    auto listed = [](int32_t type, int32_t subtype) {
        const ObjectEventList& list = ObjectLists_Get(type, subtype);
        return std::vector<int32_t>(list.items, list.items + list.count);
    };
    EXPECT_EQ(listed(0, 0), (std::vector<int32_t>{0, 2})) << "a Create without code is not listed";
    EXPECT_EQ(listed(2, 3), (std::vector<int32_t>{0, 2})) << "an alarm is listed with or without code";
    EXPECT_EQ(listed(9, 200), (std::vector<int32_t>{0, 2})) << "key events over all 256 codes";
    EXPECT_TRUE(listed(3, 0).empty());
    // Subtype 200 is past the mouse range and must give an empty list, though the same number is
    // valid for keys.
    EXPECT_TRUE(listed(6, 200).empty()) << "mouse subtypes end at 128";
    ObjectLists_Build();
    // Two and not four, so the second build did not add to the first.
    EXPECT_EQ(listed(0, 0).size(), 2u) << "a rebuild starts the counts again";
}

// The header's feature word, as the header chunk of a current file gives it.
class FeatureWord {
public:
    // Writes a small file with a header chunk and a string chunk and reads the header back, so the
    // bits arrive the way a game file brings them.
    explicit FeatureWord(uint64_t bits)
    {
        datafile::Writer w;
        datafile::Gen8 header;
        header.featureBits = bits;
        datafile::WriteGEN8(w, header);
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        EXPECT_TRUE(GameHeader_Read(ChunkOf(m_file, "GEN8"), false));
    }
    ~FeatureWord()
    {
        // Runs while m_file still exists, since members are destroyed only after the destructor's
        // body.
        GameHeader_Free();
        GameData_SetImage(nullptr, 0);
    }

private:
    std::vector<uint8_t> m_file;
};

TEST_F(Dispatch, CollisionEventsMarkBothObjectsAndPairThemWhenPairsAreWanted)
{
    // Only obj_a has an event, for meeting object 1; obj_b must be marked although it defines
    // none.
    const ObjectSlots colliding{ObjectNamed("obj_a", -1, {On(4, 1, ROW_OTHER)}), ObjectNamed("obj_b")};
    datafile::ObjectRecord managed = ObjectNamed("obj_managed");
    managed.managed = true;
    const struct {
        const char* what;
        uint64_t features;
        bool withManaged;
        int32_t pairs;
    } cases[] = {
        {"nothing wants pairs", 0, false, 0},
        {"a managed object", 0, true, 1},
        {"feature bit 57", uint64_t(1) << 57, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set up before Load, because the event lists and pairs are built during it, and undone at
        // the end of each case.
        FeatureWord features(c.features);
        ObjectSlots slots = colliding;
        if (c.withManaged)
            slots.push_back(managed);
        Load(slots);
        EXPECT_TRUE(Object_FindByIndex(0)->m_flags & OBJECT_COLLISION_EVENTS);
        EXPECT_TRUE(Object_FindByIndex(1)->m_flags & OBJECT_COLLISION_EVENTS) << "the other object too";
        EXPECT_EQ(CollisionPairSet_Count(), c.pairs);
        // Asks with obj_b first, the reverse of how the event names them, so the pair must be
        // found in this order too.
        EXPECT_EQ(CollisionPairSet_Has(1, 0), c.pairs == 1);
        // Frees the lists so that the next case starts without the pairs of this one.
        ObjectLists_Free();
    }
}

TEST_F(Dispatch, AnAsynchronousEventReachesAliveInstancesMadeBeforeItsPass)
{
    Load({ObjectNamed("obj_listener", -1, {On(7, 62, ROW_SPAWN)}), ObjectNamed("obj_deaf")});
    // The listener's event makes another listener. If the pass also took in instances made while
    // it runs, each new one would make a further one without end.
    g_spawnObject = 0;
    CInstance* alive = Place(0);
    Place(0)->m_Instflags |= INSTANCE_DESTROYED;
    Place(1);
    Instance_PerformAsyncEvent(62);
    EXPECT_EQ(Log(), Strings{At("spawn", alive)}) << "the destroyed one and the one made during the pass get none";
    // The living listener and the one it made are counted; the destroyed one is not.
    EXPECT_EQ(Instance_Count(0), 2);
}

TEST_F(Dispatch, PerformEventAllRunsOnEveryAliveInstanceWithItselfAsOther)
{
    // obj_b has no event of its own and takes obj_a's as its child, so one pass has to reach
    // instances of both.
    Load({ObjectNamed("obj_a", -1, {On(7, 6, ROW_OTHER)}), ObjectNamed("obj_b", 0)});
    CInstance* a = Place(0);
    Place(1)->m_Instflags |= INSTANCE_DEACTIVATED;
    CInstance* b = Place(1);
    PerformEventAll(7, 6);
    EXPECT_EQ(Log(), (Strings{At("other", a), At("other", b)}));
}

} // namespace
