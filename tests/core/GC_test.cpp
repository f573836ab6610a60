#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "support/GCTestGame.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Alive(CWeakRef* watch)
{
    return watch->m_pTarget != nullptr;
}

void Store(ZZObjectBase* container, const char* name, ZZObjectBase* object)
{
    RValue value;
    RValue_InitObject(&value, object);
    container->AddValue(name, &value, 7);
}

void StoreUndefined(ZZObjectBase* container, const char* name)
{
    RValue value;
    RValue_InitUndefined(&value);
    container->AddValue(name, &value, 7);
}

// Automatic steps until the pass they started has ended (a step may wait for the collector thread's last batch).
void RunPassToEnd()
{
    GC_CollectGenerations(-1);
    for (int i = 0; i < 100000 && GC_PassInProgress(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        GC_CollectGenerations(-1);
    }
    ASSERT_FALSE(GC_PassInProgress());
}

// --- the oracle: a random mutator builds and drops graphs of structs and arrays over the global object; after
// every frame's collector step each object the model reaches still lives, and after a full collection exactly
// those live.

constexpr int kFields = 6;
constexpr int kMaxElements = 8;
constexpr int kNoNode = -1;

struct Node {
    ZZObjectBase* object; // the struct, or the array's holder
    RefArray* array;      // arrays only
    CWeakRef* watch;      // null for the global object, and once the node is known dead
    std::vector<int> edges; // per field or element: a node, or kNoNode
};

class Mutator {
public:
    Mutator(ZZObjectBase* global, uint32_t seed) : m_random(seed)
    {
        m_nodes.push_back(Node{global, nullptr, nullptr, std::vector<int>(kFields, kNoNode)});
    }

    // Mostly growth and relinking; a move takes an object from one place to another, the pattern the write
    // barrier exists for while a pass marks.
    void Operate()
    {
        std::vector<int> reachable = Reachable();
        int container = reachable[Pick(reachable.size())];
        bool crowded = reachable.size() > 400;
        switch (Pick(crowded ? 14 : 10)) {
        case 0:
        case 1:
        case 2:
            StoreInto(container, NewStruct());
            break;
        case 3:
            StoreInto(container, NewArray());
            break;
        case 4:
        case 5:
            StoreInto(container, reachable[Pick(reachable.size())]);
            break;
        case 6:
        case 7:
            Move(reachable[Pick(reachable.size())], container);
            break;
        case 8:
            if (m_nodes[size_t(container)].array)
                Shrink(container);
            else
                StoreInto(container, kNoNode);
            break;
        default:
            StoreInto(container, kNoNode);
            break;
        }
    }

    // Breadth first from the global object over the model's edges.
    std::vector<int> Reachable() const
    {
        std::vector<char> seen(m_nodes.size(), 0);
        std::vector<int> order{0};
        seen[0] = 1;
        for (size_t i = 0; i < order.size(); ++i) {
            for (int next : m_nodes[size_t(order[i])].edges) {
                if (next != kNoNode && !seen[size_t(next)]) {
                    seen[size_t(next)] = 1;
                    order.push_back(next);
                }
            }
        }
        return order;
    }

    // Every node the model reaches must still be there.
    void ExpectReachableAlive(int frame) const
    {
        for (int id : Reachable()) {
            const Node& node = m_nodes[size_t(id)];
            if (node.watch) {
                ASSERT_EQ(node.watch->m_pTarget, node.object) << "node " << id << " freed in frame " << frame;
            }
        }
    }

    // Watches of nodes known dead are let go, so that the keep-alive container does not grow without end.
    void LetGoOfTheDead()
    {
        std::vector<char> reachable(m_nodes.size(), 0);
        for (int id : Reachable())
            reachable[size_t(id)] = 1;
        for (size_t id = 1; id < m_nodes.size(); ++id) {
            Node& node = m_nodes[id];
            if (node.watch && !reachable[id] && !Alive(node.watch)) {
                Unwatch(node.watch);
                node.watch = nullptr;
            }
        }
    }

    // The nodes whose objects live; the watches of the dead ones are let go.
    std::vector<int> Survivors()
    {
        std::vector<int> alive{0};
        for (size_t id = 1; id < m_nodes.size(); ++id) {
            Node& node = m_nodes[id];
            if (!node.watch)
                continue;
            if (Alive(node.watch)) {
                alive.push_back(int(id));
            } else {
                Unwatch(node.watch);
                node.watch = nullptr;
            }
        }
        return alive;
    }

private:
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

    int NewStruct()
    {
        ZZObjectBase* s = NewTestStruct();
        m_nodes.push_back(Node{s, nullptr, Watch(s), std::vector<int>(kFields, kNoNode)});
        return int(m_nodes.size() - 1);
    }

    int NewArray()
    {
        RefArray* array = Array_Create();
        m_nodes.push_back(Node{array->holder, array, Watch(array->holder), {}});
        return int(m_nodes.size() - 1);
    }

    void ValueOf(int id, RValue* value) const
    {
        RValue_InitUnset(value);
        if (id == kNoNode) {
            RValue_InitReal(value, 1);
            return;
        }
        const Node& node = m_nodes[size_t(id)];
        if (node.array)
            ArrayValue(value, node.array);
        else
            RValue_InitObject(value, node.object);
    }

    // Structs are written through the set family or through their variable slot, arrays element by element.
    void StoreInto(int container, int target)
    {
        Node& node = m_nodes[size_t(container)];
        RValue value;
        ValueOf(target, &value);
        if (node.array) {
            int index = int(Pick(std::min<size_t>(node.edges.size() + 1, kMaxElements)));
            RValue holder;
            ArrayValue(&holder, node.array);
            Array_SetElement(&holder, &value, nullptr, index);
            if (size_t(index) >= node.edges.size())
                node.edges.resize(size_t(index) + 1, kNoNode);
            node.edges[size_t(index)] = target;
            return;
        }
        int field = int(Pick(kFields));
        std::string name = "f" + std::to_string(field);
        if (Pick(2) == 0) {
            node.object->AddValue(name.c_str(), &value, 7);
        } else {
            GCRootScope root(node.object);
            RValue_SetToSlot(node.object->GetOwnVarSlotByName(name.c_str()), &value, node.object,
                             INDEX_WHOLE_VALUE);
        }
        node.edges[size_t(field)] = target;
    }

    // The first reference the source holds moves into the destination.
    void Move(int source, int destination)
    {
        const std::vector<int>& edges = m_nodes[size_t(source)].edges;
        auto held = std::find_if(edges.begin(), edges.end(), [](int e) { return e != kNoNode; });
        if (held == edges.end())
            return;
        int index = int(held - edges.begin());
        StoreInto(destination, *held);
        ClearEdge(source, index);
    }

    void ClearEdge(int container, int index)
    {
        Node& node = m_nodes[size_t(container)];
        RValue number;
        RValue_InitReal(&number, 0);
        if (node.array) {
            RValue holder;
            ArrayValue(&holder, node.array);
            Array_SetElement(&holder, &number, nullptr, index);
        } else {
            node.object->AddValue(("f" + std::to_string(index)).c_str(), &number, 7);
        }
        node.edges[size_t(index)] = kNoNode;
    }

    void Shrink(int container)
    {
        Node& node = m_nodes[size_t(container)];
        int32_t length = int32_t(node.edges.size() / 2);
        Array_SetLength(node.array, length);
        node.edges.resize(size_t(length));
    }

    std::mt19937 m_random;
    std::vector<Node> m_nodes;
};

struct OracleRun {
    const char* name;
    int64_t budget;   // microseconds of the counting clock per step
    bool unbounded;   // explicit passes (no budget), cycling through the generation counts
    bool thread;
};

const OracleRun kOracleRuns[] = {
    {"budget 0", 0, false, false},
    {"budget 0, thread", 0, false, true},
    {"budget 100", 100, false, false},
    {"budget 100, thread", 100, false, true},
    {"unbounded", 0, true, false},
    {"unbounded, thread", 0, true, true},
};

std::vector<int> RunOracle(const OracleRun& run)
{
    constexpr int kOperations = 4000;
    constexpr int kOperationsPerFrame = 4;
    const int32_t kExplicitPasses[] = {0, 1, 0, 2, 0, 3, 1, 4};
    GCTestGame game(run.thread);
    GCTestGame::UseCountingClock();
    GC_SetTargetFrameTime(run.budget);
    Mutator mutator(game.Global(), 20240611);
    for (int op = 1; op <= kOperations; ++op) {
        mutator.Operate();
        if (op % kOperationsPerFrame != 0)
            continue;
        int frame = op / kOperationsPerFrame;
        GC_CollectGenerations(run.unbounded ? kExplicitPasses[frame % 8] : -1);
        mutator.ExpectReachableAlive(frame);
        if (testing::Test::HasFatalFailure())
            return {};
        mutator.LetGoOfTheDead();
    }
    GC_CollectFull();
    std::vector<int> reachable = mutator.Reachable();
    std::sort(reachable.begin(), reachable.end());
    std::vector<int> survivors = mutator.Survivors();
    EXPECT_EQ(survivors, reachable);
    return survivors;
}

TEST(GCOracle, ExactlyTheReachableObjectsSurviveWhateverTheBudgetOrThread)
{
    std::vector<int> first;
    for (const OracleRun& run : kOracleRuns) {
        SCOPED_TRACE(run.name);
        std::vector<int> survivors = RunOracle(run);
        ASSERT_FALSE(HasFatalFailure());
        if (first.empty())
            first = survivors;
        EXPECT_EQ(survivors, first);
    }
}

// --- roots and passes

TEST(GCPass, AStructHeldOnlyByTheGlobalObjectSurvivesAYoungPass)
{
    GCTestGame game;
    ZZObjectBase* held = NewTestStruct();
    Store(game.Global(), "held", held);
    CWeakRef* heldWatch = Watch(held);
    CWeakRef* garbageWatch = Watch(NewTestStruct());

    GC_CollectGenerations(0);
    EXPECT_EQ(heldWatch->m_pTarget, held);
    EXPECT_FALSE(Alive(garbageWatch));
    // The weak reference of the freed struct reads undefined.
    EXPECT_EQ(garbageWatch->GetVarSlot(Variable_FindSlot("ref"))->kind, VALUE_UNDEFINED);
}

TEST(GCPass, AnObjectMadeWhileAPassMarksSurvivesThatPass)
{
    GCTestGame game;
    GCTestGame::UseCountingClock();
    // Quiet steps first: the minimum work, three times the objects made per step, then leaves the chain below
    // to be marked over many budget-0 steps.
    for (int i = 0; i < 400; ++i)
        GC_CollectGenerations(-1);
    // A long chain from the global object keeps the pass marking over many budget-0 steps.
    ZZObjectBase* link = game.Global();
    for (int i = 0; i < 2000; ++i) {
        ZZObjectBase* next = NewTestStruct();
        Store(link, "next", next);
        link = next;
    }
    CWeakRef* oldGarbage = Watch(NewTestStruct());
    GC_SetTargetFrameTime(0);
    GC_CollectGenerations(-1);
    ASSERT_TRUE(GC_PassInProgress());

    CWeakRef* madeDuringPass = Watch(NewTestStruct());
    for (int i = 0; i < 10000 && GC_PassInProgress(); ++i)
        GC_CollectGenerations(-1);
    ASSERT_FALSE(GC_PassInProgress());
    EXPECT_FALSE(Alive(oldGarbage));
    EXPECT_TRUE(Alive(madeDuringPass));

    GC_CollectFull();
    EXPECT_FALSE(Alive(madeDuringPass));
}

TEST(GCPass, PromotionFollowsThePassesAndStopsBelowGenerationFour)
{
    GCTestGame game;
    ZZObjectBase* held = NewTestStruct();
    Store(game.Global(), "held", held);
    struct Step {
        int32_t pass;
        int32_t generation; // of the held struct afterwards
    };
    const Step kSteps[] = {{0, 0}, {1, 0}, {2, 1}, {2, 1}, {3, 2}, {3, 2}, {4, 3}, {4, 3}};
    for (const Step& step : kSteps) {
        GC_CollectGenerations(step.pass);
        EXPECT_EQ(held->m_generation, step.generation) << "after a pass over " << step.pass;
    }
    // A young struct stored into the old one is found by the young passes through the remembered set.
    ZZObjectBase* young = NewTestStruct();
    Store(held, "young", young);
    CWeakRef* youngWatch = Watch(young);
    for (int32_t pass : {0, 1, 0, 2})
        GC_CollectGenerations(pass);
    EXPECT_TRUE(Alive(youngWatch));
}

TEST(GCPass, DroppingAGenerationTwoStructWidensTheNextAutomaticPass)
{
    GCTestGame game;
    ZZObjectBase* held = NewTestStruct();
    Store(game.Global(), "held", held);
    GC_CollectGenerations(2);
    GC_CollectGenerations(3);
    ASSERT_EQ(held->m_generation, 2);
    CWeakRef* watch = Watch(held);

    StoreUndefined(game.Global(), "held");
    GC_SetTargetFrameTime(1000000);
    RunPassToEnd();
    EXPECT_EQ(GC_GetStats().generationCollected, 3);
    EXPECT_FALSE(Alive(watch));
}

// --- the extra roots of a pass

std::vector<ZZObjectBase*> g_extraRoots;

void ExtraRootSource()
{
    for (ZZObjectBase* root : g_extraRoots)
        GC_AddExtraRoot(root);
}

TEST(GCPass, ExtraRootsLiveWhileTheirSourceNamesThem)
{
    GCTestGame game;
    ZZObjectBase* internal = NewTestStruct();
    ZZObjectBase* held = NewTestStruct(); // reachable only through the root
    Store(internal, "held", held);
    CWeakRef* internalWatch = Watch(internal);
    CWeakRef* heldWatch = Watch(held);
    g_extraRoots = {internal};
    GC_AddExtraRootSource(ExtraRootSource);
    for (int32_t pass : {0, 1, 2, 3, 4, 0}) {
        GC_CollectGenerations(pass);
        ASSERT_TRUE(Alive(internalWatch)) << "after a pass over " << pass;
        ASSERT_TRUE(Alive(heldWatch));
    }
    g_extraRoots.clear(); // the list is rebuilt at every step: a root no longer named dies
    GC_CollectFull();
    EXPECT_FALSE(Alive(internalWatch));
    EXPECT_FALSE(Alive(heldWatch));
    GC_RemoveExtraRootSource(ExtraRootSource);
}

// --- the choice of the next automatic pass: each row sits just across one comparison of the rules, so that a
// flipped or loosened comparison changes its answer.

struct NextPassCase {
    const char* name;
    int32_t n;
    GCPassFigures figures;
    int64_t youngerPassTime;
    int32_t expected;
    float ratioAfter;
};

TEST(GCObjectTable, AnAddressIsFoundOnlyWhileALiveObjectIsThereWhereverCompactionMovesIt)
{
    GCTestGame game;
    std::vector<ZZObjectBase*> held, dropped;
    for (int i = 0; i < 96; ++i) {
        ZZObjectBase* object = NewTestStruct();
        if (i % 3 == 0) {
            Store(game.Global(), ("held" + std::to_string(i)).c_str(), object);
            held.push_back(object);
        }
        else
            dropped.push_back(object);
    }
    for (ZZObjectBase* object : held)
        EXPECT_EQ(GC_FindObject(object), object);
    // Addresses that are no object's start: inside one, a value on the stack, a variable cell, a small number.
    RValue local = {};
    const void* strangers[] = {reinterpret_cast<const char*>(held[0]) + 8, &local,
                               held[0]->GetOrAddOwnVarSlot(Variable_FindOrAddSlot("cell")),
                               reinterpret_cast<const void*>(uintptr_t(0x1000)), nullptr};
    for (const void* stranger : strangers)
        EXPECT_EQ(GC_FindObject(stranger), nullptr) << stranger;

    std::vector<int32_t> slotsBefore;
    for (ZZObjectBase* object : held)
        slotsBefore.push_back(object->m_slot);
    GC_CollectGenerations(0);
    int moved = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        moved += held[i]->m_slot != slotsBefore[i];
        EXPECT_EQ(GC_FindObject(held[i]), held[i]) << "after the pass";
    }
    EXPECT_GT(moved, 0) << "the young pass compacts the table";

    // A freed object's address answers nothing, until a new object takes that memory.
    std::vector<ZZObjectBase*> made;
    for (size_t i = 0; i < dropped.size(); ++i)
        made.push_back(NewTestStruct());
    for (ZZObjectBase* object : made)
        EXPECT_EQ(GC_FindObject(object), object);
    for (ZZObjectBase* gone : dropped) {
        bool reused = std::find(made.begin(), made.end(), gone) != made.end();
        EXPECT_EQ(GC_FindObject(gone), reused ? gone : nullptr);
    }
}

TEST(GCSchedule, TheNextPassFollowsSurvivorGrowthRatioDecayAndTimeGrowth)
{
    const NextPassCase cases[] = {
        {"small pass stays at 0", 2, {200, 0, 10, 0, 0.0f, 500}, 1, 0, 0.0f},
        {"many marked is no small pass", 2, {201, 0, 0, 0, 1.0f, 0}, 0, 3, 1.1f},
        {"a long pass is no small pass", 3, {10, 0, 1, 0, 1.0f, 501}, 0, 3, 1.0f},
        {"survivors grew past twice the reference", 3, {1000, 0, 499, 0, 1.0f, 0}, 0, 3, 1.0f},
        {"survivors at exactly twice do not", 3, {1000, 0, 500, 0, 1.0f, 0}, 0, 0, 1.0f},
        {"survivors are the marked less the freed", 3, {1000, 2, 600, 101, 1.0f, 0}, 0, 0, 1.0f},
        {"the reference survivors too", 3, {1000, 0, 600, 101, 1.0f, 0}, 0, 3, 1.0f},
        {"ratio 0 promotes without decay", 0, {1000, 900, 1000, 0, 0.0f, 0}, 0, 1, 0.0f},
        {"ratio dropped below half promotes and decays", 1, {1000, 124, 1000, 0, 0.25f, 0}, 0, 2, 0.275f},
        {"ratio at half keeps the target and decays", 1, {1000, 125, 1000, 0, 0.25f, 0}, 0, 0, 0.275f},
        {"ratio test off past 4 freed per marked", 1, {1000, 4000, 1000, 0, 100.0f, 0}, 0, 0, 110.0f},
        {"ratio test off from generation 3", 3, {1000, 100, 1000, 0, 1.0f, 0}, 0, 0, 1.0f},
        {"time more than twice the younger pass", 2, {1000, 1000, 1000, 0, 0.5f, 2001}, 1000, 3, 0.55f},
        {"time at twice the younger pass", 2, {1000, 1000, 1000, 0, 0.5f, 2000}, 1000, 0, 0.55f},
        {"time rule only for 1 and 2", 0, {1000, 1000, 1000, 0, 0.5f, 9000}, 1000, 0, 0.55f},
        {"promotion stops at 3", 4, {1000, 0, 100, 0, 1.0f, 0}, 0, 3, 1.0f},
    };
    for (const NextPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        GCPassFigures figures = c.figures;
        EXPECT_EQ(GC_ChooseNextGenerations(c.n, &figures, c.youngerPassTime), c.expected);
        EXPECT_FLOAT_EQ(figures.ratio, c.ratioAfter);
    }
}

// --- the sweep in budgeted steps

constexpr int kDeadStructs = 100000;

void MakeGarbage(int count)
{
    for (int i = 0; i < count; ++i) {
        ZZObjectBase* s = NewTestStruct();
        s->AddReal("x", i, 7);
    }
}

TEST(GCSweep, AStepFreesWithinItsBudgetWhateverTheGarbage)
{
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "thread" : "no thread");
        GCTestGame game(thread);
        GCTestGame::UseCountingClock();
        GC_SetTargetFrameTime(100);
        // The minimum work of a step follows the allocation rate as a moving average: quiet steps let what the
        // game's start made fade from it.
        for (int i = 0; i < 400; ++i)
            GC_CollectGenerations(-1);
        // The lowest and the highest slot: whichever way the walk goes, one of them is freed by a late step.
        CWeakRef* ends[] = {Watch(NewTestStruct()), nullptr};
        MakeGarbage(kDeadStructs);
        ends[1] = Watch(NewTestStruct());
        int32_t live = GC_LiveObjectCount();
        int steps = 0;
        int32_t mostInAStep = 0;
        bool seenCondemned = false;
        do {
            GC_CollectGenerations(-1);
            ++steps;
            int32_t now = GC_LiveObjectCount();
            mostInAStep = std::max(mostInAStep, live - now);
            live = now;
            // Between steps a dead object that a later step frees reads as gone.
            for (CWeakRef* end : ends) {
                if (end->m_pTarget) {
                    EXPECT_EQ(end->GetVarSlot(Variable_FindSlot("ref"))->kind, VALUE_UNDEFINED);
                    seenCondemned = seenCondemned || GC_IsCondemned(end->m_pTarget);
                }
            }
        } while (GC_PassInProgress() && steps < 100000);
        EXPECT_FALSE(GC_PassInProgress());
        EXPECT_FALSE(Alive(ends[0]));
        EXPECT_FALSE(Alive(ends[1]));
        EXPECT_TRUE(seenCondemned);
        // 100 clock checks of 32 objects, past a minimum work that follows the allocation rate (here 3 x 2 % of
        // the 100000 objects made): far less than the garbage.
        EXPECT_LE(mostInAStep, 6000 + 101 * 32 + 64);
        EXPECT_GT(steps, kDeadStructs / (6000 + 101 * 32 + 64));
    }
}

// The minimum work follows the objects made from a game's first steps: with no time budget at all, each step still
// collects what the frame before it made, instead of letting the garbage of the first frames pile up. The game
// names a dispose method, so every pass walks its dead for one before freeing them.
TEST(GCSweep, TheMinimumWorkKeepsPaceWithAllocationFromTheFirstStep)
{
    Variable_FindOrAddSlot("@@Dispose@@");
    GCTestGame game;
    GCTestGame::UseCountingClock();
    GC_SetTargetFrameTime(0);
    int32_t baseline = GC_LiveObjectCount();
    for (int frame = 0; frame < 5; ++frame) {
        MakeGarbage(20000);
        GC_CollectGenerations(-1);
        EXPECT_EQ(GC_LiveObjectCount(), baseline) << "frame " << frame;
    }
}

// A young pass packs its range in one walk. Dead plain structs, dead structs freed the general way (one with a
// weak reference, one with a map too large to keep) and living objects share the walk's words: each dead one is
// freed and releases its values, and the living move down over every slot the dead leave.
TEST(GCSweep, AYoungPassFreesEveryKindOfDeadAndPacksTheLivingDown)
{
    GCTestGame game;
    RValue text;
    RValue_InitString(&text, "held by dead structs");
    std::vector<ZZObjectBase*> living;
    std::vector<CWeakRef*> deadWatches;
    int32_t deadCount = 0;
    for (int i = 0; i < 96; ++i) {
        ZZObjectBase* object = NewTestStruct();
        switch (i % 6) {
        case 0:
            Store(game.Global(), ("held" + std::to_string(i)).c_str(), object);
            living.push_back(object);
            continue;
        case 1: // the weak reference and its accessor live, young too
            deadWatches.push_back(Watch(object));
            living.push_back(deadWatches.back());
            living.push_back(deadWatches.back()->FindOwnVarSlot(Variable_FindSlot("ref"))->obj);
            break;
        case 2:
            object->AddValue("text", &text, 7);
            break;
        case 3:
            for (int v = 0; v < 12; ++v)
                object->AddReal(("v" + std::to_string(v)).c_str(), v, 7);
            break;
        default:
            break;
        }
        ++deadCount;
    }
    const int32_t before = GC_LiveObjectCount();
    ASSERT_EQ(text.str->refCount, 1 + 16);

    GC_CollectGenerations(0);
    EXPECT_EQ(GC_LiveObjectCount(), before - deadCount);
    EXPECT_EQ(text.str->refCount, 1);
    for (CWeakRef* watch : deadWatches)
        EXPECT_FALSE(Alive(watch));
    std::vector<int32_t> packed;
    for (ZZObjectBase* object : living) {
        EXPECT_EQ(GC_FindObject(object), object);
        packed.push_back(object->m_slot);
    }
    // Packed, the living have no free slot below them: the next young pass moves none of them.
    MakeGarbage(200);
    GC_CollectGenerations(0);
    for (size_t i = 0; i < living.size(); ++i)
        EXPECT_EQ(living[i]->m_slot, packed[i]) << "a free slot was left below the living";
    RValue_Free(&text);
}

int g_sawFreedInDispose = 0;
std::vector<CWeakRef*> g_deadWatches;

void DisposeChecksNothingIsFreedYet(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    for (CWeakRef* watch : g_deadWatches)
        g_sawFreedInDispose += watch->m_pTarget == nullptr;
}

// The dispose walk comes before any free of its pass, so a dispose method never meets an object its pass already
// freed; the pass that disposed frees nothing, and the next one frees in steps as usual.
TEST(GCSweep, DisposeMethodsRunBeforeTheirPassFreesAnything)
{
    GCTestGame game;
    GCTestGame::UseCountingClock();
    GC_SetTargetFrameTime(50);
    g_sawFreedInDispose = 0;
    g_deadWatches.clear();
    for (int i = 0; i < 4; ++i) {
        g_deadWatches.push_back(Watch(NewTestStruct()));
        MakeGarbage(kDeadStructs / 8);
    }
    ZZObjectBase* disposable = NewTestStruct(); // in the highest slots: reached last by the dispose walk
    auto* method = new CScriptRef();
    method->m_builtin = DisposeChecksNothingIsFreedYet;
    disposable->AddObject("@@Dispose@@", method, 7);
    CWeakRef* disposableWatch = Watch(disposable);
    int steps = 0;
    do {
        GC_CollectGenerations(-1);
    } while (GC_PassInProgress() && ++steps < 100000);
    EXPECT_EQ(g_sawFreedInDispose, 0);
    EXPECT_TRUE(Alive(disposableWatch));
    for (CWeakRef* watch : g_deadWatches)
        EXPECT_TRUE(Alive(watch)) << "the pass that disposed freed nothing";
    GC_CollectFull();
    EXPECT_FALSE(Alive(disposableWatch));
    for (CWeakRef* watch : g_deadWatches)
        EXPECT_FALSE(Alive(watch));
    g_deadWatches.clear();
}

// --- dispose methods

int g_disposeCalls = 0;
bool g_disposeResurrects = false;

void CountingDispose(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    ++g_disposeCalls;
    GC_CollectFull(); // asked from inside the step: nothing happens until the next one
    if (g_disposeResurrects) {
        g_disposeResurrects = false;
        Store(GC_GetGlobalObject(), "back", self);
    }
}

ZZObjectBase* DisposableStruct()
{
    ZZObjectBase* s = NewTestStruct();
    auto* method = new CScriptRef();
    method->m_builtin = CountingDispose;
    s->AddObject("@@Dispose@@", method, 7);
    return s;
}

TEST(GCDispose, RunsOnceThenTheNextPassFrees)
{
    GCTestGame game;
    g_disposeCalls = 0;
    CWeakRef* watch = Watch(DisposableStruct());
    GC_CollectFull();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_TRUE(Alive(watch)); // nothing is freed by the pass that disposed
    GC_CollectFull();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(Alive(watch));
}

TEST(GCDispose, AnObjectBroughtBackIsDisposedAgainAtItsNextDeath)
{
    GCTestGame game;
    g_disposeCalls = 0;
    g_disposeResurrects = true;
    CWeakRef* watch = Watch(DisposableStruct());
    GC_CollectFull();
    GC_CollectFull(); // reachable again: marked, its disposed mark cleared
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_TRUE(Alive(watch));

    StoreUndefined(game.Global(), "back");
    GC_CollectFull();
    EXPECT_EQ(g_disposeCalls, 2);
    GC_CollectFull();
    EXPECT_FALSE(Alive(watch));
}

void FailingDispose(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    ++g_disposeCalls;
    Runtime_Error("dispose failed");
}

// The script exception leaves the pass that called the method; the collector carries on from there.
TEST(GCDispose, AMethodThatThrowsLeavesTheCollectorConsistent)
{
    GCTestGame game;
    g_disposeCalls = 0;
    ZZObjectBase* failing = DisposableStruct();
    static_cast<CScriptRef*>(failing->FindVarSlotByName("@@Dispose@@")->obj)->m_builtin = FailingDispose;
    CWeakRef* failingWatch = Watch(failing);
    CWeakRef* otherWatch = Watch(DisposableStruct());
    GC_SetAutomatic(false);

    int thrown = 0;
    for (int pass = 0; pass < 4; ++pass)
        thrown += ScriptErrorOf([] { GC_CollectFull(); }) == "dispose failed";
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(GC_RootTop(), nullptr);
    EXPECT_EQ(g_disposeCalls, 2); // each disposed once
    EXPECT_FALSE(Alive(failingWatch));
    EXPECT_FALSE(Alive(otherWatch));
    EXPECT_FALSE(GC_IsAutomatic());
    GC_SetAutomatic(true);
}

// --- the collector thread

// A struct with more variables than a kept map holds: the sweep hands it to the thread when there is one.
ZZObjectBase* NewLargeStruct()
{
    ZZObjectBase* s = NewTestStruct();
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        s->AddReal(name, 1, 7);
    return s;
}

TEST(GCThread, SwitchingItOffTakesEffectAtTheNextSweep)
{
    GCTestGame game(true);
    GC_SetTargetFrameTime(1000000);

    // With the thread a freed struct reaches its pool only once the main thread completes the batch.
    ZZObjectBase* handedOver = NewLargeStruct();
    CWeakRef* watch = Watch(handedOver);
    RunPassToEnd();
    EXPECT_FALSE(Alive(watch));
    ZZObjectBase* fresh = ZZObjectBase_Alloc(4);
    Store(game.Global(), "fresh", fresh);
    EXPECT_NE(fresh, handedOver);
    GC_CollectFull();
    ZZObjectBase* reused = ZZObjectBase_Alloc(4);
    Store(game.Global(), "reused", reused);
    EXPECT_EQ(reused, handedOver);

    // Without it the sweep recycles at once.
    GC_SetThreadRequested(false);
    ZZObjectBase* recycled = NewLargeStruct();
    RunPassToEnd();
    EXPECT_EQ(ZZObjectBase_Alloc(4), recycled);
}

// Departure from handing every dead object to the thread: a pooled struct whose variables fit its kept map costs
// less to free than to hand over, so the sweep recycles it itself, its strings released at once.
TEST(GCThread, DepartureSmallStructsAreRecycledBySweepNotThread)
{
    GCTestGame game(true);
    GC_SetTargetFrameTime(1000000);
    RValue text;
    RValue_InitString(&text, "held by a small struct");
    ZZObjectBase* small = NewTestStruct();
    small->AddValue("text", &text, 7);
    EXPECT_EQ(text.str->refCount, 2);
    RunPassToEnd();
    EXPECT_EQ(text.str->refCount, 1);
    // Garbage earlier tests left may die in the same pass and wait in the pool in front of it.
    std::vector<ZZObjectBase*> reused;
    for (int32_t i = 0; i < GC_GetStats().objectsCollected; ++i)
        reused.push_back(ZZObjectBase_Alloc(4));
    EXPECT_NE(std::find(reused.begin(), reused.end(), small), reused.end());
    RValue_Free(&text);
}

TEST(GCThread, ArraysHoldingArraysAndStringsDieTogether)
{
    for (bool thread : {false, true}) {
        for (bool counting : {false, true}) {
            SCOPED_TRACE(testing::Message() << "thread " << thread << ", counting " << counting);
            GCTestGame game(thread);
            GC_SetTargetFrameTime(1000000);
            Array_SetRefCounting(counting);
            RValue outer;
            ArrayValue(&outer, Array_Create());
            RValue inner;
            ArrayValue(&inner, Array_Create());
            RValue text;
            RValue_InitString(&text, "shared text");
            Array_SetElement(&inner, &text, nullptr, 0);
            Array_SetElement(&outer, &inner, nullptr, 0);
            Array_SetElement(&outer, &outer, nullptr, 1); // itself
            ZZObjectBase* s = NewTestStruct();
            s->AddValue("inner", &inner, 7);
            s->AddValue("text", &text, 7);
            RValue_Free(&inner);
            RValue_Free(&outer);
            EXPECT_EQ(text.str->refCount, 3);
            CWeakRef* watch = Watch(s);
            int32_t live = GC_LiveObjectCount();
            RunPassToEnd();
            GC_CollectFull();
            EXPECT_FALSE(Alive(watch));
            EXPECT_EQ(GC_LiveObjectCount(), live - 3);
            EXPECT_EQ(text.str->refCount, 1);
            RValue_Free(&text);
            Array_SetRefCounting(false);
        }
    }
}

// With array reference counting a dead object's array value lowers its record's count when released, also when
// the array died in the same pass and was handed to the thread in an earlier batch: the record must still be there
// (the sanitizer build sees a use after free otherwise).
TEST(GCThread, ADeadArrayRecordOutlivesTheReleasesOfItsPass)
{
    GCTestGame game(true);
    GCTestGame::UseCountingClock();
    GC_SetTargetFrameTime(0);
    Array_SetRefCounting(true);
    for (int i = 0; i < 400; ++i)
        GC_CollectGenerations(-1);
    // An array below the garbage held by a struct above it, and a struct below holding an array above: whichever
    // way the walk goes, one array is handed over in an earlier batch than the struct that holds it.
    ZZObjectBase* low = NewLargeStruct();
    RValue lowArray;
    ArrayValue(&lowArray, Array_Create());
    MakeGarbage(4000);
    ZZObjectBase* high = NewLargeStruct();
    RValue highArray;
    ArrayValue(&highArray, Array_Create());
    low->AddValue("array", &highArray, 7);
    high->AddValue("array", &lowArray, 7);
    RValue_Free(&lowArray);
    RValue_Free(&highArray);
    CWeakRef* watches[] = {Watch(low), Watch(high)};
    int32_t live = GC_LiveObjectCount();
    RunPassToEnd();
    GC_CollectFull();
    EXPECT_FALSE(Alive(watches[0]));
    EXPECT_FALSE(Alive(watches[1]));
    EXPECT_EQ(GC_LiveObjectCount(), live - 4004);
    Array_SetRefCounting(false);
}

// --- lifecycle

TEST(GCLifecycle, HeadlessCollectsOnlyWhenAskedExplicitly)
{
    GC_SetHeadless(true);
    {
        GCTestGame game;
        EXPECT_FALSE(GC_IsAutomatic());
        CWeakRef* watch = Watch(NewTestStruct());
        GC_Collect();
        GC_CollectGenerations(-1);
        EXPECT_TRUE(Alive(watch));
        GC_CollectFull();
        EXPECT_FALSE(Alive(watch));
    }
    GC_SetHeadless(false);
    GCTestGame game;
    EXPECT_TRUE(GC_IsAutomatic());
}

int g_forgotten = 0;

TEST(GCLifecycle, ACacheIsForgottenOnceAtTheEndOfTheGameItRegisteredIn)
{
    GCForgetCache forget = [](void* context) { g_forgotten += *static_cast<int*>(context); };
    int weight = 1;
    {
        GCTestGame game;
        g_forgotten = 0;
        GC_RegisterCache(forget, &weight);
        GC_RegisterCache(forget, &weight);
    }
    EXPECT_EQ(g_forgotten, 1);
    GCTestGame next;
    GC_Shutdown();
    EXPECT_EQ(g_forgotten, 1);
}

// Each game makes its prototypes anew; whatever an earlier game left behind dies in the next collection, so the
// second and third games hold exactly as many objects as each other.
TEST(GCLifecycle, RestartingTwiceLeavesNoObjectOfAnEarlierGameBehind)
{
    std::vector<int32_t> live;
    for (int number = 0; number < 3; ++number) {
        SCOPED_TRACE(number);
        GCTestGame game(number == 1);
        ZZObjectBase* s = NewTestStruct();
        s->AddReal("x", number, 7);
        Store(game.Global(), "s", s);
        Store(game.Global(), "m", new CScriptRef());
        RValue list;
        Array_FromReals(&list, 2, 1.0, 2.0);
        game.Global()->AddValue("list", &list, 7);
        GC_CollectFull();
        live.push_back(GC_LiveObjectCount());
        RValue text;
        RValue_InitUndefined(&text);
        Struct_ToString(text, s, s, 0, nullptr);
        EXPECT_EQ(std::string(text.str->text), "{ x : " + std::to_string(number) + " }");
        RValue_Free(&text);
    }
    EXPECT_EQ(live[2], live[1]);
}

} // namespace
