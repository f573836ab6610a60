// The saved state of a rollback frame: its bytes, its reader, its refusals, and the diff report over two states.
#include "RollbackGameFixture.h"

#include "core/Code_Variable.h"
#include "core/Random.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "objects/Instance_Create.h"
#include "rollback/RollbackContext.h"
#include "rollback/RollbackDeserializer.h"
#include "rollback/RollbackSerializer.h"
#include "rollback/StateDiff.h"
#include "rollback/TQSessionListener.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Code_Method.h"
#include "script/Script_Main.h"
#include "sequences/AnimCurve.h"
#include "support/ConsoleCapture.h"
#include "support/TestValues.h"

#include <cstring>
#include <random>

namespace {

using namespace rollbackgame;
using framegame::At;
using framegame::Row;
using Bytes = std::vector<uint8_t>;

// Both are positions in the object list that StateGame builds, so they must follow the order in
// which it names the objects.
constexpr int32_t kManaged = 0, kPlain = 1;

// Puts two managed instances, 100001 and 100003, around the plain 100002. The tests count on this:
// a saved state has two records, 100001 first, and a reference to 100002 points outside the saved
// set. The managed object's event logs "cleanup", which shows when a load has removed an instance.
framegame::Game StateGame()
{
    framegame::Game game;
    game.objects = {Managed("obj_managed", {{12, 0, Row("cleanup")}}), framegame::Object("obj_plain", {})};
    game.rooms = {Room({At(kManaged, 100001, 10, 20), At(kPlain, 100002, 0, 0), At(kManaged, 100003, 30, 40)})};
    return game;
}

// Copies of the two buffers that one save hands out. References to instances are written as
// positions in the id list, so a load needs both.
struct State {
    Bytes bytes, ids;
};

// Saves through the session listener and keeps copies. The listener makes the buffers and takes
// them back in FreeBuffer, so the bytes have to be copied before the two calls that free them.
State Save()
{
    uint8_t *state = nullptr, *ids = nullptr;
    int32_t size = 0, idsSize = 0;
    SessionListener* listener = Rollback_GetSessionListener();
    listener->SaveGameState(&state, &size, &ids, &idsSize);
    State s{Bytes(state, state + size), Bytes(ids, ids + idsSize)};
    listener->FreeBuffer(state);
    listener->FreeBuffer(ids);
    return s;
}

// The load's script error, "" when it loads.
std::string Load(const State& s, size_t length)
{
    // The length is given apart from the buffer, so a test can offer a state cut short while the
    // id list still goes in whole.
    return ScriptErrorOf([&] {
        Rollback_GetSessionListener()->LoadGameState(s.bytes.data(), int32_t(length), s.ids.data(),
                                                     int32_t(s.ids.size()));
    });
}

// Writes one value with no frame header or instance records around it, so a test can spell out
// each byte.
Bytes Lone(const RValue* value)
{
    StateWriter out;
    Rollback_WriteLoneValue(out, value);
    return out.Bytes();
}

// Only a local of the test points to the new struct at first, so GC_KeepAlive holds it until a
// value or variable does.
ZZObjectBase* NewStruct()
{
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    Struct_InitObject(s);
    GC_KeepAlive(s);
    return s;
}

// Gives the instance's own slot, not a copy, so a test sees what a load has put there. The id must
// name an existing instance, because the result of the lookup is dereferenced at once.
RValue* Var(int32_t id, const char* name)
{
    return Instance_FindById(id)->FindVarSlotByName(name);
}

class RollbackState : public RollbackGame {
protected:
    // The base fixture is set up first, since the engine started here is the one it prepares.
    void SetUp() override
    {
        RollbackGame::SetUp();
        ASSERT_TRUE(m_engine.Start(framegame::Build(StateGame()))) << m_engine.Log();
    }
};

// The kind word takes four bytes, low byte first. A struct has eight more bytes, then a mark (0
// new, 1 seen) and a four-byte index. A new struct goes on with its variable count and variables,
// a new array with its item count and items. A seen one ends after its index, which is what stops
// a cycle.
TEST_F(RollbackState, LoneValuesInTheirBytes)
{
    ZZObjectBase* cycle = NewStruct();
    RValue cycleValue = Object(cycle);
    cycle->AddValue("me", &cycleValue, 0);
    EXPECT_EQ(Lone(&cycleValue), (Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /*new*/ 0, 0, 0, 0, 0, /*V*/ 1, 0, 0, 0,
                                        'm', 'e', 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /*seen*/ 1, 0, 0, 0, 0}))
        << "a struct that holds itself ends at its first repeat";

    // Arrays and structs share one numbering: the array takes 0 and the struct 1, so the second
    // item is just the mark 1 and the index 1.
    RValue shared = Object(NewStruct());
    RValue pair;
    RValue_InitUnset(&pair);
    pair.kind = VALUE_ARRAY;
    pair.arr = Array_Create();
    pair.arr->Append(&shared);
    pair.arr->Append(&shared);
    EXPECT_EQ(Lone(&pair), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,                    // new array 0, 2 items
                                  6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, // new struct 1
                                  6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}))          // seen 1
        << "a shared struct is written once";
    RValue_Free(&pair);

    // An array value with no array behind it gets the mark 3 and the index 0: 4 + 1 + 4 = 9 bytes,
    // the length passed to the reader. It comes back with a real array of length 0, so its length
    // can be read.
    RValue empty;
    RValue_InitUnset(&empty);
    empty.kind = VALUE_ARRAY;
    empty.arr = nullptr;
    EXPECT_EQ(Lone(&empty), (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 0}));
    RValue back;
    RValue_InitUnset(&back);
    ASSERT_TRUE(Rollback_ReadLoneValue(Lone(&empty).data(), 9, &back));
    ASSERT_EQ(back.Kind(), VALUE_ARRAY);
    EXPECT_EQ(back.arr->length, 0);
    RValue_Free(&back);

    // The kind alone decides the refusal, and the script error names it by number and by word.
    RValue vec3;
    RValue_InitUnset(&vec3);
    vec3.kind = VALUE_VEC3;
    vec3.ptr = nullptr;
    EXPECT_EQ(ScriptErrorOf([&] { Lone(&vec3); }), "Can't serialize RValue with kind=4 (vec3).");
}

TEST_F(RollbackState, AFrameWithoutManagedInstancesHoldsHeaderInputAndRandomState)
{
    // Clearing the flag takes both instances out of the saved set without destroying them; the
    // plain one was never in it.
    for (int32_t id : {100001, 100003})
        Instance_FindById(id)->m_Instflags &= ~uint32_t(INSTANCE_MANAGED);
    // The random state is read only after the save, so the comparison below also shows that saving
    // draws no random number.
    Random_SetSeed(1234);
    State s = Save();
    RandomState random;
    Random_GetState(&random);
    // The instance count lies at 8 + 4 = 12. With a count of 0 no records follow, and the random
    // state starts at 16.
    ASSERT_EQ(s.bytes.size(), 8 + 4 + 4 + sizeof random);
    int32_t count = -1;
    std::memcpy(&count, s.bytes.data() + 12, 4);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(std::memcmp(s.bytes.data() + 16, &random, sizeof random), 0);
    // With no instances the id list is its four-byte count alone.
    EXPECT_EQ(s.ids, (Bytes{0, 0, 0, 0}));
}

TEST_F(RollbackState, VariablesMadeInAnotherOrderGiveTheSameBytes)
{
    CInstance* a = Instance_FindById(100001);
    a->AddReal("alpha", 1, 0);
    a->AddReal("beta", 2, 0);
    State first = Save();
    // The value is freed while its entry can still be found; after Remove the id no longer leads
    // to it.
    for (const char* name : {"alpha", "beta"}) {
        int32_t id = Variable_FindSlot(name);
        RValue_Free(a->m_pVariables->Find(id));
        a->m_pVariables->Remove(id);
    }
    // The same values go in again, beta first this time. Equal bytes show that the writer does not
    // follow the order in which an instance got its variables.
    a->AddReal("beta", 2, 0);
    a->AddReal("alpha", 1, 0);
    EXPECT_EQ(Save().bytes, first.bytes);
}

// A record's variable block as the layout gives it: s32 V, then per variable its name and NUL, the kind word and the
// value (a number or bool as an f64, a text and its NUL).
struct VariableBlock {
    Bytes bytes;

    explicit VariableBlock(int32_t count) { Put(&count, 4); }
    // A bool is stored as a double too, so true is 1.0 in eight bytes. The entry for pin_hp takes
    // 7 + 4 + 8 = 19 bytes. Returning the block lets entries be chained in the order they are
    // expected.
    VariableBlock& Value(const char* name, uint32_t kind, double value)
    {
        Put(name, std::strlen(name) + 1);
        Put(&kind, 4);
        Put(&value, 8);
        return *this;
    }
    // No length is stored, so the NUL ends the text: pin_tag holding "x" takes 8 + 4 + 2 = 14
    // bytes.
    VariableBlock& Text(const char* name, const char* text)
    {
        const uint32_t kind = VALUE_STRING;
        Put(name, std::strlen(name) + 1);
        Put(&kind, 4);
        Put(text, std::strlen(text) + 1);
        return *this;
    }
    // Copies the host's own byte order, which agrees with the state's low-byte-first words on a
    // little-endian machine.
    void Put(const void* data, size_t count)
    {
        const auto* at = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), at, at + count);
    }
};

// Records of one object mostly name the same variables at the same places; these differ at some places (another
// name, a name that extends the one before, a text among numbers), so both a name met before and a new one are read.
TEST_F(RollbackState, NumberVariablesOfSuccessiveRecordsInTheirBytesAndBack)
{
    // Registering the names first fixes their slots, and the expected blocks list variables in
    // this order. The first instance gets pin_tag, pin_alive and pin_hp below, yet is written as
    // pin_hp, pin_alive, pin_tag.
    for (const char* name : {"pin_hp", "pin_hpx", "pin_alive", "pin_tag", "pin_mp", "pin_a_name_past_sixteen"})
        Variable_FindOrAddSlot(name);
    CInstance* a = Instance_FindById(100001);
    CInstance* b = Instance_FindById(100003);
    a->AddString("pin_tag", "x", 0);
    a->AddBool("pin_alive", 1, 0);
    a->AddReal("pin_hp", 3.5, 0);
    b->AddReal("pin_mp", 0.25, 0);
    b->AddBool("pin_alive", 0, 0);
    b->AddReal("pin_hpx", -2, 0);
    b->AddReal("pin_a_name_past_sixteen", 9, 0);
    State saved = Save();

    // Each record has 190 bytes of fixed fields before its variables, so the first block starts at
    // 206.
    constexpr size_t kFirstBlock = 16 + 190; // header, instance count, the first record's fields
    const Bytes first = VariableBlock(3).Value("pin_hp", VALUE_NUMBER, 3.5).Value("pin_alive", VALUE_BOOL, 1)
                            .Text("pin_tag", "x").bytes;
    const Bytes second = VariableBlock(4).Value("pin_hpx", VALUE_NUMBER, -2).Value("pin_alive", VALUE_BOOL, 0)
                             .Value("pin_mp", VALUE_NUMBER, 0.25).Value("pin_a_name_past_sixteen", VALUE_NUMBER, 9)
                             .bytes;
    // The first block is 4 + 19 + 22 + 14 = 59 bytes, which puts the second at 206 + 59 + 190 =
    // 455.
    const size_t secondBlock = kFirstBlock + first.size() + 190;
    ASSERT_EQ(saved.bytes.size(), secondBlock + second.size() + sizeof(RandomState));
    EXPECT_EQ(Bytes(saved.bytes.begin() + kFirstBlock, saved.bytes.begin() + kFirstBlock + first.size()), first);
    EXPECT_EQ(Bytes(saved.bytes.begin() + secondBlock, saved.bytes.begin() + secondBlock + second.size()), second);

    // A state cut inside the second record's numbers is refused before the first record is read into.
    a->AddReal("pin_hp", 0, 0);
    // The cut lies 43 bytes into the second block: 4 for the count, 20 for pin_hpx and 19 of the
    // 22 for pin_alive, so inside its number. Had the first record been applied, the 0 set above
    // would be 3.5 again.
    EXPECT_NE(Load(saved, secondBlock + 4 + 24 + 15).find("Rollback state refused at offset "), std::string::npos);
    EXPECT_EQ(Var(100001, "pin_hp")->val, 0);

    // The changes below touch kinds as well as values: pin_mp becomes a text and pin_alive a
    // number, so the load has to put both back.
    b->AddReal("pin_hpx", 0, 0);
    b->AddString("pin_mp", "gone", 0);
    b->AddReal("pin_a_name_past_sixteen", 0, 0);
    a->AddReal("pin_alive", 7, 0);
    ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    EXPECT_EQ(Var(100001, "pin_hp")->val, 3.5);
    EXPECT_EQ(Var(100001, "pin_alive")->Kind(), VALUE_BOOL);
    EXPECT_EQ(Var(100003, "pin_hpx")->val, -2);
    EXPECT_EQ(Var(100003, "pin_mp")->Kind(), VALUE_NUMBER);
    EXPECT_EQ(Var(100003, "pin_mp")->val, 0.25);
    EXPECT_EQ(Var(100003, "pin_a_name_past_sixteen")->val, 9);
    EXPECT_EQ(Save().bytes, saved.bytes);
}

TEST_F(RollbackState, LoadBringsTheSavedFrameBackAndRefsFollowTheSavedInstances)
{
    CInstance* a = Instance_FindById(100001);
    // One reference points into the saved set and one outside it; the load treats them
    // differently.
    RValue peer = Ref(REFTYPE_INSTANCE, 100003), plain = Ref(REFTYPE_INSTANCE, 100002);
    a->AddValue("peer", &peer, 0);
    a->AddValue("plain", &plain, 0);
    RValue shared = Object(NewStruct());
    a->AddValue("s1", &shared, 0);
    a->AddValue("s2", &shared, 0);
    State saved = Save();

    a->SetPosition(99, 99);
    a->AddReal("added", 7, 0);
    a->AddReal("peer", 0, 0);
    // The state has no record of this managed instance, so the load has to destroy it.
    CInstance* late = Instance_CreateDepth(kManaged, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(late, nullptr);
    int32_t lateId = late->m_id;
    // Emptied here so that the log holds just the events the load itself causes.
    framegame::g_log.clear();
    ASSERT_EQ(Load(saved, saved.bytes.size()), "");

    EXPECT_EQ(a->i_x, 10);
    EXPECT_EQ(Var(100001, "added")->val, 7) << "a variable the state does not name keeps its value";
    EXPECT_EQ(Var(100001, "peer")->Kind(), VALUE_REF);
    EXPECT_EQ(Var(100001, "peer")->v32, 100003) << "written as a position, read as the listed id";
    EXPECT_EQ(Var(100001, "plain")->Kind(), VALUE_UNDEFINED) << "an instance outside the saved set";
    EXPECT_EQ(Var(100001, "s1")->obj, Var(100001, "s2")->obj) << "one struct shared by both";
    // The instance may be purged already or only marked as destroyed; either counts as gone.
    EXPECT_TRUE(Instance_FindById(lateId) == nullptr ||
                (Instance_FindById(lateId)->m_Instflags & INSTANCE_DESTROYED));
    EXPECT_EQ(framegame::Only({"cleanup"}), (std::vector<std::string>{"cleanup@" + std::to_string(lateId)}));
    // The load leaves this variable in place, and a new save would write it, so it has to go
    // before the bytes are compared.
    int32_t added = Variable_FindSlot("added");
    RValue_Free(a->m_pVariables->Find(added));
    a->m_pVariables->Remove(added);
    EXPECT_EQ(Save().bytes, saved.bytes) << "without the later variable, the loaded world saves as it was saved";
}

TEST_F(RollbackState, AReCreatedInstanceTakesItsListedIdSoReferencesHold)
{
    // The cast binds the temporary to a const reference so that its address can be taken; it lives
    // until the end of this statement.
    Instance_FindById(100001)->AddValue("peer", &(const RValue&)Ref(REFTYPE_INSTANCE, 100003), 0);
    State saved = Save();
    Instance_Destroy(nullptr, nullptr, 100003, false, true);
    // The purge takes the instance out of the id table, so the load has to create it anew instead
    // of reusing a destroyed one.
    Room_GetCurrent()->RemoveDestroyedInstances(false);
    ASSERT_EQ(Instance_FindById(100003), nullptr);
    ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    CInstance* back = Instance_FindById(100003);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->i_x, 30);
    EXPECT_EQ(back->i_objectindex, kManaged);
}

TEST_F(RollbackState, CurvesOfReplacedStatesAreFreedNotKeptByTheCurveTable)
{
    CAnimCurve* made = CAnimCurveManager::Create();
    auto* channel = new CAnimCurveChannel();
    // The first point keeps the values its constructor gives it; the second is 10 at position 1.
    CCurvePoint* points[] = {new CCurvePoint(), new CCurvePoint()};
    points[1]->posx = 1;
    points[1]->value = 10;
    channel->SetPoints(points, 2);
    made->SetChannels(&channel, 1);
    RValue curve = Object(made);
    Instance_FindById(100001)->AddValue("ease", &curve, 0);
    State saved = Save();
    // This count already includes the script's own curve.
    const int32_t before = CAnimCurveManager::Count();

    // A sync test loads a state every frame.
    for (int32_t frame = 0; frame < 40; ++frame)
        ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    // Replaced curves leave the table once collected, so a full collection has to come before the
    // count. If the table kept them alive, forty loads would leave forty more curves instead of
    // one.
    GC_CollectFull();

    EXPECT_EQ(CAnimCurveManager::Count(), before + 1) << "the script's curve and the one the instance holds now";
    RValue* held = Var(100001, "ease");
    ASSERT_EQ(held->Kind(), VALUE_OBJECT);
    auto* loaded = static_cast<CAnimCurve*>(held->obj);
    EXPECT_NE(loaded, made);
    EXPECT_EQ(CAnimCurveManager::GetFromID(loaded->m_id), loaded) << "a loaded curve has its id";
    ASSERT_EQ(loaded->m_channels.size(), 1u);
    // A straight line from 0 at position 0 to 10 at position 1 gives 5 halfway, so the points came
    // back with the curve.
    EXPECT_FLOAT_EQ(loaded->m_channels[0]->Evaluate(0.5f), 5);
}

TEST_F(RollbackState, AKeptInstanceGoesBackOntoTheLayerItsLayerIdNames)
{
    CRoom* room = Room_GetCurrent();
    CInstance* a = Instance_FindById(100001);
    CLayer* instances = Layer_FindById(room, a->m_layerId);
    ASSERT_NE(instances, nullptr);
    CLayer* other = Layer_CreateDynamic(room, 500);
    State saved = Save();

    // A write of the layer variable names a layer without moving the element there.
    a->m_layerId = other->id;
    // The state was saved while the instance named its first layer, yet the other id stays. The
    // load does not bring the layer id back; it moves the element to the layer that the live
    // instance names.
    ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    EXPECT_EQ(Layer_GetInstanceLayerId(room, 100001), other->id);
    EXPECT_EQ(a->m_layerId, other->id);

    // A layer id that names no layer moves nothing.
    a->m_layerId = 987654;
    ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    EXPECT_EQ(Layer_GetInstanceLayerId(room, 100001), other->id);
}

TEST_F(RollbackState, AMethodOfACompiledScriptComesBackAsThatScriptsMethod)
{
    const int32_t row = Row("scripted");
    const char* names[] = {"scr_scripted"};
    Script_Load(1, names, &row);
    Script_PrepareAll();
    RValue method;
    RValue_InitUnset(&method);
    // The script loaded above is the first and only one, so the base id itself names it.
    Method_FromFunctionId(&method, FUNCTION_ID_SCRIPT);
    Instance_FindById(100001)->AddValue("step", &method, 0);
    RValue_Free(&method);
    State saved = Save();
    // Overwrites the method with a number, so a method found after the load can only come from the
    // state.
    Instance_FindById(100001)->AddReal("step", 0, 0);

    ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    RValue* back = Var(100001, "step");
    ASSERT_EQ(back->Kind(), VALUE_OBJECT);
    ASSERT_TRUE(back->obj->IsMethod());
    // The method is compared by the compiled function it runs, not by object, because the load
    // makes the value from the state.
    EXPECT_EQ(reinterpret_cast<void*>(static_cast<CScriptRef*>(back->obj)->m_compiled),
              reinterpret_cast<void*>(framegame::kTable[size_t(row)].function));
}

TEST_F(RollbackState, ABadStateIsRefusedWholeAndChangesNothing)
{
    Instance_FindById(100003)->AddReal("score", 5, 0);
    State saved = Save();
    // The position and the score now differ from the saved ones, so a partly applied state would
    // show in either record.
    Instance_FindById(100001)->SetPosition(99, 99);
    Instance_FindById(100003)->AddReal("score", 6, 0);
    std::string error = Load(saved, saved.bytes.size() - 80);
    EXPECT_NE(error.find("Rollback state refused at offset "), std::string::npos) << error;
    EXPECT_EQ(Instance_FindById(100001)->i_x, 99) << "the first record was not read";
    EXPECT_EQ(Var(100003, "score")->val, 6);

    // An id list too short to hold its count is refused before the frame number is taken from the state.
    State shortList = saved;
    // Two bytes cannot hold the four-byte count.
    shortList.ids.resize(2);
    g_Rollback.currentFrame = 41;
    EXPECT_EQ(Load(shortList, shortList.bytes.size()),
              "Rollback state refused: the instance-id list does not match its count");
    EXPECT_EQ(g_Rollback.currentFrame, 41);

    // A fixed seed makes the rounds repeatable.
    std::mt19937 random(7);
    int32_t refused = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        // Each round replaces one to four bytes from offset 12 on, so the instance count can be
        // hit but the frame and input before it cannot. Every fifth round also shortens the state.
        State bent = saved;
        for (int32_t flips = 1 + int32_t(random() % 4); flips > 0; --flips)
            bent.bytes[12 + random() % (bent.bytes.size() - 12)] = uint8_t(random());
        size_t length = round % 5 == 0 ? random() % bent.bytes.size() : bent.bytes.size();
        refused += Load(bent, length).empty() ? 0 : 1;
    }
    // A changed byte may still give a valid state, for example another number in a variable, so no
    // exact count of refusals is expected. What matters is that the engine still steps afterwards.
    EXPECT_GT(refused, 0);
    EXPECT_EQ(EngineHarness::StepFrames(2), 2) << "the game runs on";
}

TEST_F(RollbackState, RecordsThatAreNotOfLiveManagedInstancesAreRefused)
{
    State saved = Save();
    constexpr size_t kFirstFlags = 16; // frame, input block, instance count
    uint32_t flags = 0;
    std::memcpy(&flags, saved.bytes.data() + kFirstFlags, 4);
    ASSERT_TRUE(flags & INSTANCE_MANAGED);
    // Each value breaks one condition: destroyed, waiting to be destroyed, or not managed.
    for (uint32_t bent : {flags | INSTANCE_DESTROYED, flags | INSTANCE_DESTROY_PENDING, flags & ~INSTANCE_MANAGED}) {
        State changed = saved;
        std::memcpy(changed.bytes.data() + kFirstFlags, &bent, 4);
        EXPECT_NE(Load(changed, changed.bytes.size()).find("are not those of a live managed instance"),
                  std::string::npos)
            << std::hex << bent;
    }
    // The unchanged state still loads after the refusals, and neither instance is left with a flag
    // from them.
    ASSERT_EQ(Load(saved, saved.bytes.size()), "");
    for (int32_t id : {100001, 100003})
        EXPECT_EQ(Instance_FindById(id)->m_Instflags & (INSTANCE_GONE | INSTANCE_MANAGED), INSTANCE_MANAGED);
}

TEST_F(RollbackState, DiffReportNamesTheInstanceAndTheField)
{
    // Comparing a state with itself finds no difference, so the reported position is the full
    // size.
    State first = Save();
    ConsoleCapture capture;
    StateDiff().Report(first.bytes.data(), int32_t(first.bytes.size()), first.bytes.data(),
                       int32_t(first.bytes.size()));
    EXPECT_EQ(capture.Text(), "============= Diff =============\nDiff at byte position " +
                                  std::to_string(first.bytes.size()) + "\n=========== End Diff ===========\n");

    // Only x changes, from 30 to 31. Instance 1 in the report is the position of the record,
    // counted from 0, not the instance's id.
    Instance_FindById(100003)->SetPosition(31, 40);
    State second = Save();
    StateDiff().Report(first.bytes.data(), int32_t(first.bytes.size()), second.bytes.data(),
                       int32_t(second.bytes.size()));
    EXPECT_NE(capture.Text().find("Instance 1 (obj_managed) diff in i_x: 30.000000 31.000000\n"), std::string::npos)
        << capture.Text();
}

} // namespace
