// The compiled game's link, its conventions, its shared scripts, the mover and the tile test, on the packed data
// file in a headless engine.
#include "GameWorld.h"

#include "Game_Functions.h"
#include "Game_Strings.h"
#include "core/Code_Variable.h"
#include "core/Property.h"
#include "core/RValue_Compare.h"
#include "core/Variable_BuiltIn.h"
#include "script/Code_Function.h"
#include "support/ScriptErrors.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// Checks the linked tables against the data file, then runs compiled scripts and compares their
// results with numbers worked out by hand. U32 and CodeNames read the file's little-endian chunks
// themselves, so the code list is compared without help from the engine. The fixtures derive from
// GameLinkTest and share one engine within a suite, so what a test changes in the room stays for
// the next one. Mover tests put their walls into g_blocked, which TestMeeting asks on the mover's
// behalf. The last two tests start engines of their own.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The names of the data file's code entries, in code order.
std::vector<std::string> CodeNames(const std::vector<uint8_t>& file)
{
    std::vector<std::string> names;
    // Chunks begin after the file's 8-byte header, each with a 4-byte tag and a 4-byte length that
    // leaves those 8 bytes out: a chunk at 8 of length 100 is followed by one at 116.
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t length = U32(&file[at + 4]);
        if (std::memcmp(&file[at], "CODE", 4) == 0) {
            uint32_t count = U32(&file[at + 8]);
            for (uint32_t i = 0; i < count; ++i) {
                // The chunk's body is a count and then one absolute file offset per entry, so
                // entry 2 is read at + 20. The record's first word is again an offset, to the
                // zero-ended name.
                uint32_t record = U32(&file[at + 12 + 4 * i]);
                names.emplace_back(reinterpret_cast<const char*>(&file[U32(&file[record])]));
            }
            return names;
        }
        at += 8 + length;
    }
    return names;
}

class GameLinkTest : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomHall); }
};

TEST_F(GameLinkTest, RecordsHoldTheIdsTheCodeReads)
{
    // These two names lie at 100000 and above while the built-in x must lie below, so the ranges
    // do not overlap.
    EXPECT_EQ(Tsl_Id(vars::___struct___0), 100000);
    EXPECT_EQ(Tsl_Id(vars::zomb_hit), 100438);
    EXPECT_EQ(Tsl_Id(vars::x), Variable_FindSlotOrBuiltIn("x"));
    EXPECT_LT(Tsl_Id(vars::x), 100000);
    EXPECT_EQ(Tsl_Id(fns::round), Function_FindBuiltinRow("round"));
    // The mover carries xSpdYSpd as a variable (Move reads it there), so the function record of
    // that name has no row and holds -1.
    EXPECT_EQ(Tsl_Id(fns::xSpdYSpd), -1);
    const TSLNameRecord& row44 = Game_RowRecord(44);
    EXPECT_STREQ(row44.name, "tsl_Script____struct___0_40_use_tdmc_40_use_tdmc");
    // Bound to the script of slot 44, which is row 44's own id.
    EXPECT_EQ(Tsl_Id(row44), 100044);
}

TEST_F(GameLinkTest, TheDataFilesCodeListIsTheLinkedTable)
{
    std::vector<std::string> names = CodeNames(PackedGame());
    // Must stop the test on a mismatch, since the loop indexes names by the table's count.
    ASSERT_EQ(names.size(), size_t(kGameScriptCount));
    for (int row = 0; row < kGameScriptCount; ++row)
        EXPECT_EQ(names[size_t(row)], Game_RowSymbol(row)) << "row " << row;
}

TEST_F(GameLinkTest, GlobalScriptsSetTheFlagsAndBindTheSharedFunctions)
{
    for (const TSLNameRecord* flag : {&vars::first_ghost, &vars::pause, &vars::unlock_flashlight, &vars::unlock_pistol,
                                      &vars::unlock_shotgun}) {
        // The kind is checked too, because a plain number 0 would also read as false.
        EXPECT_EQ(Tsl_Global(*flag).Kind(), VALUE_BOOL) << flag->name;
        EXPECT_FALSE(RValue_ToBool(&Tsl_Global(*flag))) << flag->name;
    }
    struct Case {
        const TSLNameRecord& function;
        double a, b, c;
        double expected;
    };
    // round_n rounds to a multiple of b with ties to the even one: 7.5 / 5 = 1.5 gives 2, so 10,
    // and 12.5 / 5 = 2.5 gives 2 as well. approach moves a towards b by at most c and does not
    // pass it: 9 + 4 would be 13 and stops at 10, 20 - 4 is 16.
    const Case cases[] = {
        {vars::round_n, 7, 5, 0, 5},     {vars::round_n, 7.5, 5, 0, 10},   {vars::round_n, 12.5, 5, 0, 10},
        {vars::approach, 3, 10, 4, 7},   {vars::approach, 9, 10, 4, 10},   {vars::approach, 10, 10, 4, 10},
        {vars::approach, 12, 10, 4, 10}, {vars::approach, 20, 10, 4, 16},
    };
    for (const Case& c : cases) {
        TslValue answer = Tsl_CallMethod(nullptr, nullptr, Tsl_Global(c.function), N(c.a), N(c.b), N(c.c));
        EXPECT_DOUBLE_EQ(answer.Real(), c.expected) << c.function.name << "(" << c.a << ", " << c.b << ", " << c.c
                                                    << ")";
    }
}

// Three compiled functions deep, the innermost divides a string: the script exception passes every frame.
RValue* Inner(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    // Once the exception leaves round_n only destructors run here, so this scope must take its own
    // frame off and kept must drop its own reference to the string.
    ScriptFrameScope frame("inner");
    Tsl_ResultUndefined(result);
    TslValue kept = Tsl_Copy(Tsl_Arg(argc, args, 0));
    return Tsl_Return(result, Tsl_CallScript(tsl_Script_round_n, self, other, kept, Tsl_Number(2)));
}

RValue* Middle(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("middle");
    Tsl_ResultUndefined(result);
    return Tsl_Return(result, Tsl_CallScript(Inner, self, other, Tsl_Arg(argc, args, 0)));
}

TEST_F(GameLinkTest, AnExceptionThreeCallsDeepLeavesFramesAndReferencesAsBefore)
{
    TslValue word;
    RValue_SetString(&word.v, "seven");
    // Counted after word holds its string, so a difference at the end can come only from the
    // calls.
    int32_t references = word.v.str->refCount;
    ScriptStackFrame* head = ScriptStackFrame_Head();
    std::string error = ScriptErrorOf([&] { Tsl_CallScript(Middle, nullptr, nullptr, word); });
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ScriptStackFrame_Head(), head);
    EXPECT_EQ(word.v.str->refCount, references);
}

RValue* AnswerFortyTwo(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    RValue_InitReal(result, 42);
    return result;
}

TEST_F(GameLinkTest, VariablesAreFoundWhereverTheMapKeepsThemAndAnAccessorAnswersThroughItsGetter)
{
    // Ten names whose ids share one home slot in any map of up to 64 slots: they lie 0 to 9 slots from it.
    std::vector<std::string> names;
    int32_t home = -1;
    // The first name sets the home slot and later ones are kept if their id leaves the same
    // remainder: with a first id of 100500 the home is 20, and 100564 is the next id that fits.
    for (int i = 0; names.size() < 10; ++i) {
        std::string name = "near_home_" + std::to_string(i);
        int32_t id = Variable_FindOrAddSlot(name.c_str());
        if (home < 0)
            home = id % 64;
        if (id % 64 == home)
            names.push_back(name);
    }
    std::vector<TSLNameRecord> records;
    // The records point into the strings of names, so names must not grow or change from here on.
    for (const std::string& name : names)
        records.push_back({name.c_str(), Variable_FindOrAddSlot(name.c_str())});
    ZZObjectBase* s = ZZObjectBase_Alloc(0);
    // Only a raw pointer holds the new object, so it is rooted against a collection during the
    // test.
    GCRootScope root(s);
    for (size_t i = 0; i < records.size(); ++i)
        Tsl_SetVar(s, records[i], N(double(i)).v);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(Tsl_Var(s, records[i]).val, double(i)) << names[i];
        Tsl_SetVar(s, records[i], TslValue(Tsl_Var(s, records[i]) + N(100).v).v);
    }
    // A second pass, after the writes are done, shows that no write landed on a neighbour: the
    // values must be 100 to 109.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(Tsl_Var(s, records[i]).val, double(i) + 100) << names[i];

    // An accessor in its home slot, where a plain value would be read at once.
    ZZObjectBase* t = ZZObjectBase_Alloc(0);
    GCRootScope rootT(t);
    const TSLNameRecord answer{"answer", Variable_FindOrAddSlot("answer")};
    TslValue accessor = Tsl_Object(Property_Create(nullptr, AnswerFortyTwo, nullptr));
    t->AddValueById(Tsl_Id(answer), &accessor.v, 7);
    EXPECT_EQ(Tsl_Var(t, answer).val, 42);
}

TEST_F(GameLinkTest, NumberAgainstUndefinedIsNeitherLessNorGreater)
{
    // Both directions are false, so code may not take "not less" to mean "greater or equal".
    EXPECT_FALSE(Tsl_Less(N(1).v, Tsl_Undefined()));
    EXPECT_FALSE(Tsl_Greater(N(1).v, Tsl_Undefined()));
    EXPECT_FALSE(Tsl_Less(Tsl_Undefined(), N(1).v));
}

TEST_F(GameLinkTest, StringConstantsCompareByTextAndStayUnchangedByConcatenation)
{
    // "Tiles_4" of the player's collision test and of the bullet's step are two constants of one text.
    EXPECT_NE(Game_String(144).str, Game_String(56).str);
    // The pointers differ, so this can be true only if the text itself is compared.
    EXPECT_TRUE(Tsl_Equal(Game_String(144), Game_String(56)));
    TslValue joined(Game_String(41) + Game_String(42));
    EXPECT_STREQ(joined.v.str->text, "Got the F out after  iterations");
    EXPECT_STREQ(Game_String(41).str->text, "Got the F out after ");
}

// --- the mover, against a collision test the test decides
std::function<bool(double, double)> g_blocked;

// Given to use_tdmc as its collision method, it passes the asked x and y on to g_blocked. That
// must hold a function before the mover moves, because calling an empty std::function throws.
RValue* TestMeeting(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    Tsl_ResultUndefined(result);
    return Tsl_Return(result, Tsl_Bool(g_blocked(RValue_ToReal(args[0]), RValue_ToReal(args[1]))));
    (void)argc;
}

class GameMoverTest : public GameLinkTest {
protected:
    void SetUp() override
    {
        m_owner = Create(400, 300, 3);
        ASSERT_NE(m_owner, nullptr);
        m_mover = Tsl_CallScript(tsl_Script_use_tdmc, m_owner, m_owner, Tsl_Method(TestMeeting, m_owner));
        // Starts with no walls, since g_blocked is global and still holds those of the test
        // before.
        g_blocked = [](double, double) { return false; };
    }
    void TearDown() override { Destroy(m_owner); }

    void Move(double xSpeed, double ySpeed)
    {
        ZZObjectBase* mover = Tsl_ObjectOf(m_mover.v);
        Tsl_CallMethod(m_owner, m_owner, Tsl_Var(mover, vars::xSpdYSpd), N(xSpeed), N(ySpeed));
    }
    std::pair<double, double> At() { return {Get(m_owner, vars::x), Get(m_owner, vars::y)}; }

    ZZObjectBase* m_owner = nullptr;
    TslValue m_mover;
};

TEST_F(GameMoverTest, FractionsCarryOverUntilAWholePixel)
{
    // Two moves add up to 0.8 and must not be rounded up to a pixel; the third makes 1.2, which
    // gives one pixel.
    Move(0.4, 0);
    Move(0.4, 0);
    EXPECT_EQ(At(), std::make_pair(400.0, 300.0));
    Move(0.4, 0);
    EXPECT_EQ(At(), std::make_pair(401.0, 300.0));
}

TEST_F(GameMoverTest, AOnePixelStepIsClimbed)
{
    // Only the cell (401, 300) is blocked, so ending at y 299 means the owner stepped over it. A
    // speed of 2 brings it one pixel to the right here.
    g_blocked = [](double x, double y) { return x == 401 && y == 300; };
    Move(2, 0);
    EXPECT_EQ(At(), std::make_pair(401.0, 299.0));
}

TEST_F(GameMoverTest, AnOwnerInsideAWallIsPushedToTheFirstFreeCell)
{
    // Blocks the 5 x 5 cells round the owner, 398 to 402 by 298 to 302. The nearest free cells are
    // 3 away, and the upper left one is expected, even though the speed is 0.
    g_blocked = [](double x, double y) { return std::abs(x - 400) <= 2 && std::abs(y - 300) <= 2; };
    Move(0, 0);
    EXPECT_EQ(At(), std::make_pair(397.0, 297.0));
    EXPECT_NE(s_engine->Log().find("Got the F out after 2 iterations"), std::string::npos);
}

TEST_F(GameMoverTest, AnOwnerWalledInEverywhereReturnsWhereItStood)
{
    // With no free cell anywhere the search has to give up by itself and leave x and y alone.
    g_blocked = [](double, double) { return true; };
    Move(0, 0);
    EXPECT_EQ(At(), std::make_pair(400.0, 300.0));
}

// --- the tile test on the hall's wall layer, with a diagonal tile set in an open cell
class GameTileTest : public GameLinkTest {};

TEST_F(GameTileTest, ADiagonalTileMeetsOnlyItsOpaqueHalf)
{
    if (!PlacementAnswers())
        GTEST_SKIP() << "place_meeting has no handler in this runner";
    TslValue tm = Call(fns::layer_tilemap_get_id, Game_String(56));
    constexpr double kCellX = 30, kCellY = 16, kDiagonal = 15;
    TslDirect tilemapSet{"tilemap_set"};
    Tsl_CallDirect(nullptr, nullptr, tilemapSet, tm, N(kDiagonal), N(kCellX), N(kCellY));
    // An 8 x 4 bullet box (origin 4, 2) laid on a corner of the cell.
    ZZObjectBase* caller = Create(100, 100, 6);
    ASSERT_NE(caller, nullptr);
    auto meets = [&](double left, double top) {
        return Tsl_CallScript(tsl_Script_tile_meeting, caller, caller, N(left + 4), N(top + 2), Game_String(56))
            .Truth();
    };
    // Cell (30, 16) starts at (480, 256). The first box covers 480 to 488 by 256 to 260, the
    // second ends exactly on the opposite corner (496, 272).
    double cellLeft = kCellX * 16, cellTop = kCellY * 16;
    bool upperLeft = meets(cellLeft, cellTop);
    bool lowerRight = meets(cellLeft + 8, cellTop + 12);
    EXPECT_NE(upperLeft, lowerRight) << "one half of the diagonal is transparent";
    EXPECT_TRUE(upperLeft);
    EXPECT_FALSE(meets(cellLeft + 40, cellTop)) << "open floor";
    EXPECT_TRUE(meets(0, cellTop)) << "brick";
    // Reading 15 back shows the answers came from the diagonal and that testing did not change the
    // cell.
    EXPECT_EQ(Call(fns::tilemap_get, tm, N(kCellX), N(kCellY)).Real(), kDiagonal);
    Destroy(caller);
}

TEST(GameTileMissing, AMissingLayerShowsItsMessageAndEndsTheGame)
{
    // An engine of its own, because the script under test ends the game and would spoil a shared
    // one.
    EngineHarness engine(LinkCompiledGame);
    ASSERT_TRUE(engine.Start(PackedGame())) << engine.Log();
    g_RunState.nextRoom = kRoomHall;
    EngineHarness::StepFrames(2);
    ZZObjectBase* caller = Instance_FindByIdOrObject(36);
    ASSERT_NE(caller, nullptr);
    TslValue name;
    RValue_SetString(&name.v, "No_Such_Layer");
    TslValue answer = Tsl_CallScript(tsl_Script_tile_meeting, caller, caller, Tsl_Number(48), Tsl_Number(320), name);
    EXPECT_FALSE(answer.Truth());
    EXPECT_NE(engine.Log().find("Checking collision for non existent layer / tilemap"), std::string::npos);
    EXPECT_NE(engine.Log().find("###game_end###"), std::string::npos);
}

// The game calls randomise once at its start: on the test clock two runs of the game draw the same numbers.
TEST(GameRandomise, TwoRunsOnTheTestClockDrawTheSameNumbers)
{
    // The engine is destroyed as the lambda returns, so the second run starts from a new one and
    // not from the first run's generator.
    auto run = [] {
        std::vector<double> numbers;
        EngineHarness engine(LinkCompiledGame);
        EXPECT_TRUE(engine.Start(PackedGame())) << engine.Log();
        TslDirect random{"random"};
        Tsl_Call(nullptr, nullptr, fns::randomise);
        for (int i = 0; i < 5; ++i)
            numbers.push_back(Tsl_CallDirect(nullptr, nullptr, random, Tsl_Number(1000)).Real());
        return numbers;
    };
    std::vector<double> first = run();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first, run());
}

} // namespace
