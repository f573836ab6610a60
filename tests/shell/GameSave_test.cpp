// Saved games through the whole engine: a save taken between frames and loaded at the start of a later frame
// restores the run state, the globals, the rooms with their instances and the virtual keys; loads that the checks refuse change nothing
// and say where they failed; a second game_load in one step waits behind the first; a room with physics saves
// nothing.
#include "FrameGame.h"

#include "core/Code_Variable.h"
#include "core/Property.h"
#include "core/GC.h"
#include "core/ZZObjectBase.h"
#include "data/Buffer_Manager.h"
#include "data/LoadSave.h"
#include "data/Variable_Global_Save.h"
#include "input/IO_SavedState.h"
#include "objects/CInstance.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Builtins.h"
#include "script/Variable_Global.h"
#include "script/Variable_RunState.h"
#include "shell/GameSave.h"
#include "shell/RunState.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/FullDisk.h"
#include "support/ScriptErrors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using framegame::Object;
using framegame::Placed;
using framegame::Room;
using Bytes = std::vector<uint8_t>;

// The id starts at -1, and the helpers read it at each call, so they are of use only after the
// engine has started and given the record its real id.
TSLNameRecord g_treasure{"treasure", -1};
TSLNameRecord* const kVariables[] = {&g_treasure, nullptr};

// The frame game with one global variable.
void LinkWithGlobal(CompiledGameDescriptor* record)
{
    // The frame game's link runs first and the two fields are set after it, so nothing it writes
    // can replace them.
    framegame::Link(record);
    record->globalCount = 1;
    record->variables = kVariables;
}

// The round trip gives an instance three own variables with consecutive ids from here on: 100100,
// 100101 and 100102.
constexpr int32_t kFirstVariable = 100100;

// The cell is overwritten as it stands, without freeing what it held, so it must be unset or hold
// a plain number.
void SetNumber(RValue* cell, double number)
{
    RValue value;
    RValue_InitReal(&value, number);
    *cell = value;
}

// INDEX_WHOLE_VALUE addresses the variable itself and not an element of an array. The output
// starts as unset so that the getter never meets an uninitialised value.
double Global()
{
    RValue out;
    RValue_InitUnset(&out);
    Variable_Global_Get(int32_t(g_treasure.id), INDEX_WHOLE_VALUE, &out, false);
    return RValue_ToReal(&out);
}

void SetGlobal(double number)
{
    RValue value;
    RValue_InitReal(&value, number);
    Variable_Global_Set(int32_t(g_treasure.id), INDEX_WHOLE_VALUE, &value);
}

// Each test begins in room 1, with instances 100003 and 100004. Room 0 is persistent and has been
// left, so its copy is kept with instance 100001 at x 11. Room 2 has not been entered and has no
// running copy, a state that several checks build on.
class SavedGames : public testing::Test {
protected:
    void SetUp() override
    {
        framegame::Reset();
        framegame::Game game;
        game.objects = {Object("obj_thing", {})};
        game.rooms = {Room("rm_kept", {Placed(0, 100001)}), Room("rm_play", {Placed(0, 100003), Placed(0, 100004)}),
                      Room("rm_next", {})};
        // The flag is part of the room's data and so has to be set before Build. It makes the
        // engine keep the room's copy when the game leaves it.
        game.rooms[0]->persistent = true;
        game.projectName = "saves";
        // Set before Start so that the save area lies in the temporary folder; with the project
        // name, files end up under its saves directory.
        setenv("XDG_DATA_HOME", m_data.Path().c_str(), 1);
        ASSERT_TRUE(m_engine.Start(framegame::Build(game))) << m_engine.Log();
        Instance_FindById(100001)->SetPosition(11, 0);
        // The request only takes effect in a frame, hence the step and the check that room 1 is
        // really current.
        Room_RequestChange(1);
        EngineHarness::StepFrames(1);
        ASSERT_EQ(g_VariableRunState.currentRoom, 1);
    }

    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // The game as a save sees it.
    static Bytes Saved()
    {
        // The buffer starts at 16 bytes and grows. After the save its position equals the number
        // of bytes written, and they are copied out before the buffer is deleted.
        int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
        Game_SaveBuffer(id);
        IBuffer* buffer = Buffer_Get(id);
        Bytes bytes(buffer->m_data, buffer->m_data + buffer->m_position);
        Buffer_Delete(id);
        return bytes;
    }

    // The bytes queued through game_load_buffer and applied by the next frame's start; the buffer deleted after.
    static bool Load(const Bytes& bytes)
    {
        // The pending load is processed directly and no frame is stepped, so the game can be
        // compared right after it. The buffer has to live until then. False means either that the
        // load was not queued or that the restore was refused.
        int32_t id = Buffer_CreateFromMemory(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), false,
                                             BUFFER_GROW, 1);
        bool queued = Game_LoadBuffer(id);
        bool restored = queued && Game_ProcessPendingLoad();
        Buffer_Delete(id);
        return restored;
    }

    // Where the sections end in a save of this game: the run state, the globals, the cameras and the rooms (the
    // input block follows to the end).
    struct Ends {
        // Each value is the offset just past its section, counted from the start of the save, so
        // it is also where the next section begins.
        size_t runState, globals, cameras, rooms;
    };
    // The sizes are measured by writing the sections again, so this must be called while the game
    // is in the same state as when the save was taken. The rooms are not measured: their end is
    // the total less the input block.
    static Ends SectionEnds(size_t total)
    {
        const VariableRunState& v = g_VariableRunState;
        // Fourteen four-byte numbers and one of eight bytes make 64, followed by the three
        // captions, each with a closing NUL that size() does not count. With "Gold: " and two
        // empty captions that would be 64 + 6 + 3 = 73.
        size_t runState = 4 * 14 + 8 + v.captionScore.size() + v.captionLives.size() + v.captionHealth.size() + 3;
        int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
        IBuffer* buffer = Buffer_Get(id);
        Variable_Global_Save(buffer);
        size_t globals = size_t(buffer->m_position);
        g_CameraManager.Serialise(buffer);
        // The position runs on from the globals, so this value covers both sections. That is why
        // the camera end adds it to the run state alone and not to the globals' end too.
        size_t cameras = size_t(buffer->m_position);
        IO_SaveState(*buffer);
        size_t input = size_t(buffer->m_position) - cameras;
        Buffer_Delete(id);
        return {runState, runState + globals, runState + cameras, total - input};
    }

    // Four bytes from the offset on must lie inside the save; nothing here checks it.
    static void PutS32(Bytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

    // Declared before the engine, so the folder exists first and is removed only after the engine
    // is gone.
    TempFolder m_data;
    EngineHarness m_engine{LinkWithGlobal};
};

// The state is saved, then changed in every respect the checks look at, then loaded. A load that
// did nothing, or only part of its work, would leave one of the changed values behind.
TEST_F(SavedGames, ARoundTripRestoresRunStateGlobalsAKeptRoomAndInstancesInTheirLists)
{
    CInstance* moved = Instance_FindById(100003);
    moved->SetPosition(42, 7);
    for (int32_t v = 0; v < 3; ++v)
        SetNumber(moved->GetOrAddOwnVarSlot(kFirstVariable + v), 10 + v);
    // This gives the instance a pPath block to save, while 100004 gets none. The checks after the
    // load therefore cover both values of the block flag.
    moved->SetTimelineSpeed(3);
    CInstance* sleeper = Instance_FindById(100004);
    sleeper->SetDeactivated(true);
    EngineHarness::StepFrames(1);
    g_VariableRunState.score = 10;
    g_VariableRunState.captionScore = "Gold: ";
    SetGlobal(5);
    g_IOVirtualKeys.keys[3].key = 65;
    Bytes saved = Saved();
    // The key is cleared right after the save, so the 65 found later can only come from the input
    // block.
    g_IOVirtualKeys.keys[3].key = 0;

    moved->SetPosition(0, 0);
    SetNumber(moved->GetOrAddOwnVarSlot(kFirstVariable), 99);
    sleeper->SetDeactivated(false);
    g_VariableRunState.score = 3;
    SetGlobal(6);
    // Room 1 is not persistent, so leaving it drops its copy and its instances. The load has to
    // build them anew, and the pointers moved and sleeper must not be used from this frame on.
    Room_RequestChange(2);
    EngineHarness::StepFrames(1);
    ASSERT_EQ(Room_GetRunning(1), nullptr) << "the room saved in is gone before the load";

    ASSERT_TRUE(Load(saved)) << m_engine.Log();
    EXPECT_EQ(g_VariableRunState.currentRoom, 1);
    EXPECT_EQ(Room_GetCurrent(), Room_GetRunning(1));
    EXPECT_EQ(Room_GetRunning(2), nullptr) << "a slot without a room stays empty";
    EXPECT_EQ(g_VariableRunState.score, 10);
    EXPECT_EQ(g_VariableRunState.captionScore, "Gold: ");
    EXPECT_EQ(Global(), 5);
    EXPECT_EQ(g_IOVirtualKeys.keys[3].key, 65) << "the input block";

    // Looked up again by id, since the restored instance is a new object.
    CInstance* back = Instance_FindById(100003);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->i_x, 42);
    EXPECT_EQ(back->m_pListedIn, back->m_pObject) << "an active instance of the current room joins its object";
    ASSERT_NE(back->pPath, nullptr) << "block flag 1";
    EXPECT_EQ(back->pPath->i_timelinespeed, 3);
    // Gathers all own variables and not just the expected ones, so an extra, a missing or a
    // reordered entry fails the comparison. The first must be 10 again and not the 99 written
    // after the save.
    std::vector<std::pair<int32_t, double>> variables;
    for (auto [id, cell] : *back->m_pVariables)
        variables.emplace_back(id, RValue_ToReal(cell));
    EXPECT_EQ(variables, (std::vector<std::pair<int32_t, double>>{
                             {kFirstVariable, 10}, {kFirstVariable + 1, 11}, {kFirstVariable + 2, 12}}));

    // Of the room's two instances one belongs to each list: 100003 is active and 100004
    // deactivated, though it had been woken after the save.
    CRoom* room = Room_GetCurrent();
    ASSERT_EQ(room->m_Deactive.m_count, 1);
    CInstance* asleep = room->m_Deactive.m_pFirst;
    EXPECT_EQ(asleep->m_id, 100004);
    EXPECT_TRUE(asleep->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_EQ(asleep->m_pListedIn, nullptr) << "a deactivated instance stays out of its object's lists";
    EXPECT_EQ(asleep->pPath, nullptr) << "block flag 0";
    EXPECT_EQ(room->m_Active.m_count, 1);

    // The x of 11 was set during SetUp, before the room was left, so it shows that the copy itself
    // was saved and not rebuilt from the room's data.
    CRoom* kept = Room_GetRunning(0);
    ASSERT_NE(kept, nullptr) << "the persistent room's copy";
    ASSERT_EQ(kept->m_Active.m_count, 1);
    EXPECT_EQ(kept->m_Active.m_pFirst->i_x, 11);
    EXPECT_EQ(Instance_FindById(100001), nullptr) << "a kept room's instances wait outside the id table";
}

TEST_F(SavedGames, ARoomChangePendingAtTheSaveIsCarriedOutAtTheEndOfTheLoadingFrame)
{
    g_VariableRunState.score = 10;
    Room_RequestChange(2);
    Bytes saved = Saved();
    // The live request is withdrawn before the next frame, which would otherwise carry it out.
    // From here on it exists only in the saved bytes.
    g_RunState.nextRoom.store(kNextRoomNone);
    g_VariableRunState.score = 0;
    EngineHarness::StepFrames(1);

    int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
    Buffer_Get(id)->WriteBytes(saved.data(), int32_t(saved.size()), 1);
    ASSERT_TRUE(Game_LoadBuffer(id));
    // Unlike the Load helper, this goes through a real frame: the load is applied at its start and
    // brings the request back, and the room change follows at its end.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(g_VariableRunState.score, 10);
    EXPECT_EQ(g_VariableRunState.currentRoom, 2) << "the saved request is carried out after the loading frame";
    Buffer_Delete(id);
}

TEST_F(SavedGames, RefusedLoadsChangeNothingAndNameTheSectionThatFailed)
{
    // A caption with characters gives the run state a text that one of the cuts can end inside.
    g_VariableRunState.captionScore = "Gold: ";
    Bytes saved = Saved();
    Ends ends = SectionEnds(saved.size());
    // Collecting first takes old garbage out of the count, so the comparison at the end sees only
    // what the refused loads left.
    GC_CollectFull();
    int32_t live = GC_LiveObjectCount();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* section;
    };
    // Both helpers work on copies, so each case differs from the good save in just one respect.
    auto cut = [&](size_t length) { return Bytes(saved.begin(), saved.begin() + long(length)); };
    auto patched = [&](size_t at, int32_t value) {
        Bytes bytes = saved;
        PutS32(bytes, at, value);
        return bytes;
    };
    int32_t scopeLength = 0;
    Variable_Global_ScopeTable(&scopeLength);
    // The first global's id follows two four-byte numbers, the scope table with four bytes per
    // entry, and one more number. With a table of 2 entries that is 4 + 4 + 8 + 4 = 20 bytes after
    // the run state.
    const size_t firstGlobalId = ends.runState + 4 + 4 + 4 * size_t(scopeLength) + 4;
    // A cut exactly at the end of a section must be blamed on the next one, which finds no bytes.
    // Offset 8 holds the current room and 12 the requested one. The game has rooms 0 to 2, so
    // current room 3 fails in the run state, while 2 is a valid room and fails only later, because
    // its slot is empty. Likewise 4 room slots are one more than there are rooms.
    const Case cases[] = {
        {"empty", {}, "run state"},
        {"another format", patched(0, 853), "run state"},
        {"inside a number", cut(10), "run state"},
        {"inside a text, without its NUL", cut(4 * 8 + 3), "run state"},
        {"at the end of the run state", cut(ends.runState), "globals"},
        {"inside the globals", cut(ends.runState + 6), "globals"},
        {"at the end of the globals", cut(ends.globals), "cameras"},
        {"inside the cameras", cut(ends.globals + 6), "cameras"},
        {"at the end of the cameras", cut(ends.cameras), "rooms"},
        {"inside the room counters", cut(ends.cameras + 6), "rooms"},
        {"inside the last instance", cut(ends.rooms - 1), "rooms"},
        {"at the end of the rooms", cut(ends.rooms), "input"},
        {"inside the input block", cut(saved.size() - 1), "input"},
        {"more room slots than rooms", patched(ends.cameras, 4), "rooms"},
        {"a current room whose slot is empty", patched(8, 2), "rooms"},
        {"a current room that is no room", patched(8, 3), "run state"},
        {"a requested next room that is no room", patched(12, 7), "run state"},
        {"a global that is no global of this game", patched(firstGlobalId, VARIABLE_ID_SLOT + 54321), "globals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t logged = m_engine.Log().size();
        EXPECT_FALSE(Load(c.bytes));
        // Saving again and comparing the bytes checks everything a save covers at once, so a
        // section applied before a later one failed would show up here.
        Bytes after = Saved();
        EXPECT_TRUE(after == saved) << "nothing of the game changed; the first byte that did: "
                                    << std::mismatch(after.begin(), after.end(), saved.begin(), saved.end()).first -
                                           after.begin();
        std::string warning = m_engine.Log().substr(logged);
        // rfind with position 0 matches only at the start, so the warning must be the first thing
        // logged in this round.
        EXPECT_EQ(warning.rfind("WARNING: Game load failed, " + std::string(c.section) + " section at byte ", 0), 0u)
            << warning;
    }
    // Instances built before a load was refused may still exist until a collection. Afterwards the
    // count must be back at the baseline, which means nothing still refers to them.
    GC_CollectFull();
    EXPECT_EQ(GC_LiveObjectCount(), live) << "the instances a refused load made are the collector's";
    // Comes last to show that the refusals left no pending load or half-restored state that would
    // block a good one.
    EXPECT_TRUE(Load(saved)) << "the whole save still loads";
}

// A save of a game with other globals (here: one fewer than the game has now) is refused whole, with the globals'
// own warning.
TEST_F(SavedGames, ADifferentNumberOfGlobalsRefusesTheLoad)
{
    SetGlobal(5);
    Bytes saved = Saved();
    RValue number;
    RValue_InitReal(&number, 1);
    // Adds a second global after the save was taken, so the saved count is one short of the
    // game's.
    Variable_Global_Set(Variable_FindOrAddSlot("newcomer"), INDEX_WHOLE_VALUE, &number);
    // The value now differs from the saved 5, so the check for 6 below shows that the old globals
    // were not applied before the refusal.
    SetGlobal(6);
    Bytes now = Saved();
    size_t logged = m_engine.Log().size();
    EXPECT_FALSE(Load(saved));
    EXPECT_NE(m_engine.Log().find("WARNING: Game load failed, globals section at byte ", logged), std::string::npos)
        << m_engine.Log().substr(logged);
    EXPECT_NE(m_engine.Log().find(": Save game format has changed\n", logged), std::string::npos);
    EXPECT_EQ(Global(), 6);
    EXPECT_TRUE(Saved() == now) << "nothing of the game changed";
}

TEST_F(SavedGames, ASecondGameLoadInOneStepWarnsAndTheFirstFileIsRestored)
{
    // The scores 1 and 2 mark the two files and 0 the running game, so the score after the load
    // tells which file was restored.
    g_VariableRunState.score = 1;
    Game_Save("first.sav");
    g_VariableRunState.score = 2;
    Game_Save("second.sav");
    g_VariableRunState.score = 0;
    int32_t highest = 0, capacity = 0;
    // The baseline is taken before anything is queued. The two output values are required by the
    // call but not used.
    int32_t buffers = Buffer_CountLive(&highest, &capacity);

    Game_Load("first.sav");
    size_t logged = m_engine.Log().size();
    Game_Load("second.sav");
    // The whole new log text is compared, so the second request may write this one line and
    // nothing else.
    EXPECT_EQ(m_engine.Log().substr(logged), "WARNING: Load game being ignored due to load game already queued\n");
    EXPECT_FALSE(Game_LoadBuffer(Buffer_Create(4, BUFFER_GROW, 1))) << "nor does a buffer replace a queued file";
    // The buffer made for the refused call stays alive, so it is added to the expected count. The
    // one that held first.sav must be gone by then.
    ++buffers;
    EXPECT_TRUE(Game_ProcessPendingLoad());
    EXPECT_EQ(g_VariableRunState.score, 1);
    EXPECT_EQ(Buffer_CountLive(&highest, &capacity), buffers) << "the file's buffer is deleted after the restore";

    logged = m_engine.Log().size();
    // A missing file and a null name are each reported in their own words, and neither leaves a
    // pending load behind.
    Game_Load("missing.sav");
    Game_Load(nullptr);
    EXPECT_NE(m_engine.Log().find(" not found\n", logged), std::string::npos);
    EXPECT_NE(m_engine.Log().find("WARNING: Game load failed, null filename passed\n", logged), std::string::npos);
    EXPECT_FALSE(Game_ProcessPendingLoad()) << "nothing was queued";
}

// A saved game one byte past what is read whole (a sparse file: no disk is filled) is there, and too large: the load
// says so, and nothing is queued.
TEST_F(SavedGames, ALoadOfAFileTooLargeToReadSaysItIsTooLarge)
{
    Game_Save("big.sav");
    const std::string path = m_data.Path() + "/saves/big.sav";
    // Extending the saved file by truncate sets its size without writing the bytes between, to
    // exactly one more than LOADSAVE_LARGEST_READ.
    ASSERT_EQ(truncate(path.c_str(), off_t(LOADSAVE_LARGEST_READ) + 1), 0) << std::strerror(errno);
    BuiltinCaller calls;
    RValue name;
    RValue_InitString(&name, "big.sav");
    const size_t logged = m_engine.Log().size();
    calls.CallWith("game_load", &name, 1);
    RValue_Free(&name);
    const std::string log = m_engine.Log().substr(logged);
    EXPECT_NE(log.find("WARNING: Game load failed, " + path + " is too large to read\n"), std::string::npos) << log;
    // The file does exist, so the message for a missing one must not appear beside the one about
    // its size.
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_FALSE(Game_ProcessPendingLoad());
}

// A game saved on a full disk leaves the earlier save of the name whole, and the failure is told.
TEST_F(SavedGames, ASaveOnAFullDiskKeepsTheEarlierFileAndSaysWhy)
{
    // A file that cannot be opened reads as empty, which is why the size is asserted before the
    // two contents are compared; otherwise two failed reads would count as equal.
    auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    BuiltinCaller calls;
    RValue name;
    RValue_InitString(&name, "full.sav");
    calls.CallWith("game_save", &name, 1);
    const std::string path = m_data.Path() + "/saves/full.sav";
    const Bytes earlier = read(path);
    ASSERT_GT(earlier.size(), 16u);
    // With another score the second save would have other bytes, so equal contents prove that the
    // earlier file was left alone.
    g_VariableRunState.score = 99;
    const size_t logged = m_engine.Log().size();
    {
        // The full disk lasts only for this block, so reading the file back and the checks run
        // under normal conditions.
        FullDisk full;
        calls.CallWith("game_save", &name, 1);
    }
    RValue_Free(&name);
    // A failed write is reported in the log and does not raise a script error.
    EXPECT_EQ(calls.error, "");
    EXPECT_TRUE(read(path) == earlier);
    EXPECT_NE(m_engine.Log().find("Error! unable to write file '" + path + "': File too large\n", logged),
              std::string::npos)
        << m_engine.Log().substr(logged);
}

TEST_F(SavedGames, ARoomWithPhysicsRefusesTheSaveBeforeWritingAnything)
{
    // Any value but 0 marks the room as having a physics world here; no real world is made, so the
    // field is set back to 0 before the engine is torn down.
    Room_GetCurrent()->m_physicsWorld = 1;
    int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
    EXPECT_EQ(ScriptErrorOf([&] { Game_SaveBuffer(id); }), "ERROR: game_save unavailable for rooms using physics");
    // A position still at 0 shows that the refusal comes before the first byte is written, so the
    // caller's buffer holds no partial save.
    EXPECT_EQ(Buffer_Get(id)->m_position, 0);
    Buffer_Delete(id);
    Room_GetCurrent()->m_physicsWorld = 0;
}

} // namespace
