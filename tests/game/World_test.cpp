// The path grids, doors, exit triggers, pickups, interaction triggers, the rooms' instance code and the test
// figure, in the packed game's rooms on the test clock.
#include "PresentationCalls.h"

#include "Game_Functions.h"
#include "core/Code_Variable.h"
#include "core/Property.h"
#include "objects/CGrid.h"
#include "support/ScriptErrors.h"

#include <cmath>
#include <string>

namespace {

// The values are the game's own room indices: GoTo takes them and the runner's room variable is
// compared with them, so they must match the order of rooms in the packed game.
constexpr int32_t kRoomSquare = 0;
constexpr int32_t kRoomCorridor = 1;
constexpr int32_t kRoomOutro = 4;
constexpr int32_t kRoomStart = 5;
constexpr int32_t kRoomStreet1 = 6;
constexpr int32_t kRoomStreet2 = 7;
constexpr int32_t kRoomStreet3 = 8;
constexpr int32_t kRoomTest = 9;

// Object indices of the packed game, as Create, First, Count and DestroyAll take them. A wrong
// number picks another object instead of failing to compile.
constexpr int32_t kDoorCor1 = 10, kDoorCor2 = 11, kDoor = 12, kExit = 13, kFlashlight = 15;
constexpr int32_t kGhost = 18, kManager = 26, kPickupAmmo = 32, kPickupHp = 33, kPistolPickup = 34;
constexpr int32_t kPlayerTest = 35, kPlayer = 36, kRoomTransition = 37, kTrigBalkon = 41, kTrigExit = 42;
constexpr int32_t kTrigTv = 43, kZombie = 49, kGhostFirst = 17, kBoss = 4, kBossSpawner = 3, kBulletPool = 5;
constexpr int32_t kSequenceManager = 38;
constexpr int32_t kMinion = 28, kLamp = 20, kLightPar = 22, kWallDynamic = 46;
// The two keys are the character codes of the capital letters E and F; kBullet on the same line is
// an object index again.
constexpr int32_t kKeyE = 69, kKeyF = 70, kBullet = 6;

bool Flag(const TSLNameRecord& name)
{
    return RValue_ToBool(&Tsl_Global(name));
}
// Script globals are not tied to a room, so a value set here lasts into later rooms and tests
// until something writes it again.
void SetFlag(const TSLNameRecord& name, bool value)
{
    Tsl_SetGlobal(name, Tsl_Bool(value).v);
}

// Common ground of the tests: the engine is started once per suite and shared by its tests, so
// SetUp has to bring flags, room and enemies back to a known state before each body. Derived
// fixtures add their own room on top of it.
class GameWorldTest : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomHall); }
    void SetUp() override
    {
        // Cleared before the hall restarts, so that code run at the start of the room already
        // finds the flags false and nothing set by an earlier test shows through.
        for (const TSLNameRecord* flag : {&vars::pause, &vars::first_ghost, &vars::unlock_flashlight,
                                          &vars::unlock_pistol, &vars::unlock_shotgun})
            SetFlag(*flag, false);
        // Tests compare absolute sizes of g_presentationCalls, such as one transition after one
        // touch, so each body has to begin with an empty record.
        PresentationCalls_Bind();
        EnterQuietHall();
    }
    // A transition still running would carry the shared engine into another room during the next
    // test.
    void TearDown() override { DestroyAll(kRoomTransition); }

    // The hall restarted without its enemies, the player in the open lobby.
    void EnterQuietHall()
    {
        GoTo(kRoomHall);
        // Enemies go after GoTo, because the restarted room places its own again. Later checks
        // such as a zombie count of 1 rely on the hall being empty of them.
        DestroyAll(kZombie);
        DestroyAll(kGhost);
        m_player = First(kPlayer);
        // A fatal failure leaves only this helper, but as it happened during SetUp the test body
        // is skipped, so tests may use m_player unchecked.
        ASSERT_NE(m_player, nullptr);
        // The distances in the tests are worked out from this point. On the grid it is column 37,
        // row 17: 600 / 16 = 37.5 and 272 / 16 = 17.
        Place(m_player, 600, 272);
    }
    // The grid number is read from the current room's manager at each call instead of being kept,
    // so the answer follows a manager that came with a new room. The room must have a manager.
    static CGrid* Grid() { return MpGrid_Get(RValue_ToInt32(&Tsl_Var(First(kManager), vars::grid))); }
    // Any value but 0 counts as blocked; the rebuild test writes -1 for it.
    static bool Blocked(int32_t column, int32_t row) { return Grid()->GetCell(column, row) != 0; }
    // Runs a method held in one of the manager's variables, with the manager as both self and
    // other and the door's id as the single argument, which is how the grid edits can be tested
    // without a key press.
    static void CallManager(const TSLNameRecord& method, ZZObjectBase* door)
    {
        ZZObjectBase* manager = First(kManager);
        Tsl_CallMethod(manager, manager, Tsl_Copy(Tsl_Var(manager, method)).v, Tsl_GetSelf(door, vars::id));
    }

    // Belongs to the room it was found in. A fixture that moves on to another room must look the
    // player up again, as the boss and station fixtures do.
    ZZObjectBase* m_player = nullptr;
};

// --- every room the game plays in starts and runs without a script error

TEST_F(GameWorldTest, EveryPlayRoomStartsAndRunsWithoutAScriptError)
{
    // The outro is not in this list; the tests for the blocked grid and the scripted fight enter
    // it.
    for (int32_t room : {kRoomSquare, kRoomCorridor, kRoomHall, kRoomStart, kRoomStreet1, kRoomStreet2,
                         kRoomStreet3, kRoomTest}) {
        // The log keeps growing over the suite, so only the text after this mark belongs to the
        // room being tried.
        size_t before = s_engine->Log().size();
        GoTo(room);
        EngineHarness::StepFrames(30);
        // Fatal, because once the runner has stopped the remaining rooms could not be stepped and
        // would only add misleading failures.
        ASSERT_TRUE(g_RunState.running) << "room " << room << ":\n" << s_engine->Log().substr(before);
        EXPECT_EQ(s_engine->Log().find("ERROR", before), std::string::npos)
            << "room " << room << ":\n" << s_engine->Log().substr(before);
        // Also shows that nothing in the thirty steps sent the game on to another room.
        EXPECT_EQ(Tsl_GetRunner(nullptr, vars::room).Real(), room);
    }
}

// --- path grids

TEST_F(GameWorldTest, TheGridCoversTheRoomInSixteenPixelCellsWithItsWallTilesBlocked)
{
    // 960 x 640: 60 x 40 cells.
    EXPECT_TRUE(Grid()->Inside(59, 39));
    // Cells count from 0: 960 / 16 = 60 makes 59 the last column, and 640 / 16 = 40 makes 39 the
    // last row.
    EXPECT_FALSE(Grid()->Inside(60, 39));
    EXPECT_FALSE(Grid()->Inside(59, 40));
    EXPECT_TRUE(Blocked(0, 0)) << "brick";
    // Cell (20, 12) covers the pixels from (320, 192) to (335, 207).
    EXPECT_TRUE(Blocked(20, 12)) << "pillar";
    EXPECT_FALSE(Blocked(30, 16)) << "lobby floor";
}

TEST_F(GameWorldTest, ADoorFreesAndBlocksTheThreeCellsAlongItsShutLine)
{
    // A door position, the angle it is shut at, and the cells expected along that line, the cell
    // of the origin first.
    struct Case {
        double x, y, closedAngle;
        std::vector<std::pair<int32_t, int32_t>> cells;
    };
    // Angles turn counterclockwise with y growing downward: at 0 the line runs right from column
    // 400 / 16 = 25, at 90 it runs up from row 496 / 16 = 31 to 29. At 180 from (8, 8) the next
    // two cells would be columns -1 and -2, outside the grid, so a single cell is left.
    const Case cases[] = {{400, 400, 0, {{25, 25}, {26, 25}, {27, 25}}},
                          {496, 496, 90, {{31, 31}, {31, 30}, {31, 29}}},
                          {8, 8, 180, {{0, 0}}}};
    for (const Case& c : cases) {
        ZZObjectBase* door = Create(c.x, c.y, kDoor);
        ASSERT_NE(door, nullptr);
        // Written after Create so that it replaces whatever angle the door gave itself, and before
        // the grid calls that work from it.
        Tsl_SetVar(door, vars::closed_angle, N(c.closedAngle).v);
        // Removal comes first so that the later blocking is a visible change. Cell (0, 0) is
        // brick, so the third case also shows that removal frees a wall cell.
        CallManager(vars::remove_door_from_grid, door);
        for (auto [column, row] : c.cells)
            EXPECT_FALSE(Blocked(column, row)) << c.closedAngle << ": " << column << ", " << row;
        CallManager(vars::add_door_to_grid, door);
        for (auto [column, row] : c.cells)
            EXPECT_TRUE(Blocked(column, row)) << c.closedAngle << ": " << column << ", " << row;
        Destroy(door);
    }
}

// The outro has no wall layer: every cell of its 540 x 360 room (34 x 23 cells, the last ones partial) blocks.
TEST_F(GameWorldTest, ARoomWithoutItsWallLayerGetsAWhollyBlockedGrid)
{
    GoTo(kRoomOutro);
    // The manager is created by hand in the outro, and its grid is then read from this very
    // instance.
    ZZObjectBase* manager = Create(0, 0, kManager);
    ASSERT_NE(manager, nullptr);
    CGrid* grid = MpGrid_Get(RValue_ToInt32(&Tsl_Var(manager, vars::grid)));
    ASSERT_NE(grid, nullptr);
    // Partial cells count as whole ones: 540 / 16 = 33.75 gives 34 columns, 360 / 16 = 22.5 gives
    // 23 rows, so (33, 22) is the last cell.
    EXPECT_TRUE(grid->Inside(33, 22));
    EXPECT_FALSE(grid->Inside(34, 22));
    EXPECT_FALSE(grid->Inside(33, 23));
    // Samples the first cell, one in the middle and the last one, which reaches past the room's
    // edges.
    for (auto [column, row] : {std::pair{0, 0}, {17, 11}, {33, 22}})
        EXPECT_NE(grid->GetCell(column, row), 0) << column << ", " << row;
}

TEST_F(GameWorldTest, AGridMarkedDirtyIsRebuiltAtTheManagersNextStepEvenWhilePaused)
{
    ZZObjectBase* manager = First(kManager);
    // This cell is lobby floor and free by the room's tiles, so blocking it by hand leaves a mark
    // that goes away when the grid is built again from them.
    Grid()->Cell(30, 16) = -1;
    SetFlag(vars::pause, true);
    Tsl_SetVar(manager, vars::grid_dirty, Tsl_Bool(true).v);
    EngineHarness::StepFrames(1);
    EXPECT_FALSE(Blocked(30, 16));
    // The mark must be taken back, or the grid would be rebuilt at each following step.
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(manager, vars::grid_dirty)));
}

// --- zombies, in the lobby with the player on the same row

class GameZombieTest : public GameWorldTest {
protected:
    // Creates a zombie and overrides the state its Create chose. The null check does not stop the
    // test, since a fatal assertion cannot be used in a function that returns a value.
    ZZObjectBase* ZombieAt(double x, double y, const RValue& state)
    {
        ZZObjectBase* zombie = Create(x, y, kZombie);
        EXPECT_NE(zombie, nullptr);
        Tsl_SetVar(zombie, vars::state, state);
        return zombie;
    }
    // Returns a copy as std::string, so EXPECT_EQ against a literal compares the text and not two
    // addresses.
    static std::string State(ZZObjectBase* zombie) { return Tsl_Var(zombie, vars::state).str->text; }
};

TEST_F(GameZombieTest, NoticesAtExactlyItsDetectRadiusAndGivesUpOnlyBeyondItsLoseRadius)
{
    struct Case {
        const char* from;
        double distance;
        const char* after;
    };
    // The two radii leave a band: between 180 and 380 pixels a wandering zombie stays unaware
    // while a chasing one keeps on. Each limit is tried on the last pixel that still counts and
    // one beyond.
    const Case cases[] = {{"wander", 180, "chase"}, {"wander", 181, "wander"}, {"return", 180, "chase"},
                          {"chase", 380, "chase"},  {"chase", 381, "return"}};
    for (const Case& c : cases) {
        TslValue state;
        RValue_SetString(&state.v, c.from);
        // The player stands at x 600 on the same row, so the horizontal offset is the whole
        // distance: 180 puts the zombie at x 420.
        ZZObjectBase* zombie = ZombieAt(600 - c.distance, 272, state.v);
        // Puts the spawn point 40 pixels left of the zombie, so one that returns still has a way
        // to go.
        Tsl_SetVar(zombie, vars::spawn_x, N(600 - c.distance - 40).v);
        EngineHarness::StepFrames(1);
        EXPECT_EQ(State(zombie), c.after) << c.from << " at " << c.distance;
        // Removed before the next case, so that only one zombie faces the player at a time.
        Destroy(zombie);
    }
}

TEST_F(GameZombieTest, BitesWithinTwentyPixelsOnceEverySixtySteps)
{
    TslValue chase;
    RValue_SetString(&chase.v, "chase");
    // 600 - 580 = 20, exactly the reach, and already chasing, so the very first step bites.
    ZZObjectBase* zombie = ZombieAt(580, 272, chase.v);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Var(m_player, vars::hp), 80);
    EXPECT_EQ(Var(zombie, vars::attack_timer), 60);
    // The timer stands at 60 after the bite; 59 steps leave it at 1 and hp at 80, and the sixtieth
    // brings the second bite of 20.
    EngineHarness::StepFrames(59);
    EXPECT_EQ(Var(m_player, vars::hp), 80);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Var(m_player, vars::hp), 60);
}

// The boss's summons notice the player anywhere but still give up beyond 380: they swing between the two states
// at every step, planning anew each time, and never move.
TEST_F(GameZombieTest, ASummonedZombieFarAwaySwingsBetweenChaseAndReturnWithoutMoving)
{
    TslValue wander;
    RValue_SetString(&wander.v, "wander");
    ZZObjectBase* zombie = ZombieAt(200, 272, wander.v);
    // At 600 - 200 = 400 pixels the player is inside this widened radius and beyond the lose
    // radius of 380, so each state meets the condition for leaving it.
    Tsl_SetVar(zombie, vars::detect_radius, N(9999).v);
    for (const char* expected : {"chase", "return", "chase", "return"}) {
        EngineHarness::StepFrames(1);
        EXPECT_EQ(State(zombie), expected);
        EXPECT_EQ(Get(zombie, vars::x), 200);
        EXPECT_EQ(Get(zombie, vars::y), 272);
    }
}

// A new path starts at the zombie's position cut to whole pixels: the change of state costs the step, the next
// step lands on that first point and drops the rest of its speed, and only then does the zombie walk.
TEST_F(GameZombieTest, AFreshPathPullsTheZombieOntoWholePixelsBeforeItWalks)
{
    TslValue wander;
    RValue_SetString(&wander.v, "wander");
    // The fractions tell cutting from rounding: 272.6 must become 272, where rounding would give
    // 273.
    ZZObjectBase* zombie = ZombieAt(480.4, 272.6, wander.v);
    EngineHarness::StepFrames(1);
    ASSERT_EQ(State(zombie), "chase");
    EXPECT_NEAR(Get(zombie, vars::x), 480.4, 1e-4) << "no movement in the step that changes state";
    // More than two points means that a way through the grid was planned in the same step as the
    // change of state.
    EXPECT_GT(Call(fns::path_get_number, Tsl_Var(zombie, vars::path)).Real(), 2);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Get(zombie, vars::x), 480);
    EXPECT_EQ(Get(zombie, vars::y), 272);
    EngineHarness::StepFrames(1);
    // Measured from the first path point, which the step before landed on, so this is one full
    // step of walking at 1.3 pixels.
    double moved = std::hypot(Get(zombie, vars::x) - 480, Get(zombie, vars::y) - 272);
    EXPECT_NEAR(moved, 1.3, 1e-5);
    double tx = Call(fns::path_get_point_x, Tsl_Var(zombie, vars::path), N(1)).Real();
    double ty = Call(fns::path_get_point_y, Tsl_Var(zombie, vars::path), N(1)).Real();
    // Room y grows downward while angles turn counterclockwise, hence the negated y difference
    // before the change to degrees.
    double facing = std::atan2(-(ty - 272), tx - 480) * 180 / M_PI;
    // The remainder folds the difference into -180 to 180, so that 359.9995 and 0 count as nearly
    // equal.
    EXPECT_NEAR(std::remainder(Get(zombie, vars::image_angle) - facing, 360), 0, 1e-3)
        << "faces its next point";
}

TEST_F(GameZombieTest, DiesAtItsNextUnpausedStepFreeingItsPath)
{
    TslValue wander;
    RValue_SetString(&wander.v, "wander");
    ZZObjectBase* zombie = ZombieAt(300, 400, wander.v);
    // The path's handle is copied out while the zombie lives; after its death the variable is
    // gone, and only the copy can still ask whether the path exists.
    TslValue path = Tsl_Copy(Tsl_Var(zombie, vars::path));
    Tsl_SetVar(zombie, vars::hp, N(0).v);
    SetFlag(vars::pause, true);
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Count(kZombie), 1) << "a paused zombie does not die";
    SetFlag(vars::pause, false);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Count(kZombie), 0);
    EXPECT_FALSE(Call(fns::path_exists, path).Truth());
}

// --- doors and the exit trigger, the player at (600, 272)

class GameDoorTest : public GameWorldTest {
protected:
    // Makes an ordinary door unless another door object is asked for; the corridor doors take the
    // same place through the third parameter.
    ZZObjectBase* DoorAt(double x, double y, int32_t object = kDoor)
    {
        ZZObjectBase* door = Create(x, y, object);
        EXPECT_NE(door, nullptr);
        return door;
    }
    static bool Open(ZZObjectBase* door) { return RValue_ToBool(&Tsl_Var(door, vars::is_open)); }
};

// The press comes after that step's easing; from the next step on the angle covers 2 % of the gap a step.
TEST_F(GameDoorTest, AnOpenedDoorEasesTowardNinetyDegreesClockwise)
{
    // 600 - 570 = 30 pixels from the player, inside the reach of 40.
    ZZObjectBase* door = DoorAt(570, 272);
    Press(kKeyE);
    ASSERT_TRUE(Open(door));
    EXPECT_EQ(Var(door, vars::angle_target), -90);
    EXPECT_EQ(Get(door, vars::image_angle), 0);
    EngineHarness::StepFrames(1);
    // After n steps the angle is -90 * (1 - 0.98^n): 1.8 after one, about 16.5 after ten and 44.7
    // after thirty-four. The gap shrinks with each step, so the movement slows down.
    EXPECT_NEAR(Get(door, vars::image_angle), -1.8, 1e-4);
    EngineHarness::StepFrames(9);
    EXPECT_NEAR(Get(door, vars::image_angle), -16.5, 0.05);
    EngineHarness::StepFrames(24);
    EXPECT_NEAR(Get(door, vars::image_angle), -44.7, 0.05);
}

TEST_F(GameDoorTest, ThePressCountsOnlyBelowFortyPixelsBetweenTheOrigins)
{
    for (auto [distance, opens] : {std::pair{40.0, false}, {39.9, true}}) {
        ZZObjectBase* door = DoorAt(600 - distance, 272);
        Press(kKeyE);
        EXPECT_EQ(Open(door), opens) << distance;
        // Otherwise the door of the first case would still stand there for the second press.
        Destroy(door);
    }
}

// Both doors turn on one press; a second press reverses them at once and their cells are blocked again at once.
TEST_F(GameDoorTest, TwoDoorsInReachTurnTogetherAndEachFlipEditsTheGrid)
{
    // Each door is 30 pixels from the player. Their shut lines on row 17 start at column 570 / 16
    // = 35 and column 630 / 16 = 39.
    ZZObjectBase* left = DoorAt(570, 272);
    ZZObjectBase* right = DoorAt(630, 272);
    Press(kKeyE);
    EXPECT_TRUE(Open(left));
    EXPECT_TRUE(Open(right));
    // The cells are free right after the press, while the door has hardly turned: the grid follows
    // is_open and not the angle.
    EXPECT_FALSE(Blocked(35, 17));
    // Five steps leave both doors partway, so the second press reverses a door in motion.
    EngineHarness::StepFrames(5);
    Press(kKeyE);
    EXPECT_FALSE(Open(left));
    EXPECT_FALSE(Open(right));
    EXPECT_EQ(Var(left, vars::angle_target), 0);
    // Column 38 is left out because it lies between the two doors' cells.
    for (int32_t column : {35, 36, 37, 39, 40, 41})
        EXPECT_TRUE(Blocked(column, 17)) << column;
}

TEST_F(GameDoorTest, TheCorridorDoorsOpenOnlyThroughTheirGates)
{
    struct Case {
        int32_t door;
        bool firstGhost, flashlight, pistol;
        bool opens;
    };
    // The first door asks for first_ghost alone. The second needs flashlight and pistol together,
    // either one being too little, and its last case shows that it opens with first_ghost false.
    const Case cases[] = {{kDoorCor1, false, true, true, false}, {kDoorCor1, true, false, false, true},
                          {kDoorCor2, true, true, false, false}, {kDoorCor2, true, false, true, false},
                          {kDoorCor2, false, true, true, true}};
    for (const Case& c : cases) {
        SetFlag(vars::first_ghost, c.firstGhost);
        SetFlag(vars::unlock_flashlight, c.flashlight);
        SetFlag(vars::unlock_pistol, c.pistol);
        ZZObjectBase* door = DoorAt(570, 272, c.door);
        Press(kKeyE);
        EXPECT_EQ(Open(door), c.opens) << c.door << " " << c.firstGhost << c.flashlight << c.pistol;
        Destroy(door);
    }
}

TEST_F(GameDoorTest, APressWhilePausedIsLost)
{
    ZZObjectBase* door = DoorAt(570, 272);
    SetFlag(vars::pause, true);
    Press(kKeyE);
    // The pause ends before the next step, so a press that had been stored would open the door
    // now.
    SetFlag(vars::pause, false);
    EngineHarness::StepFrames(1);
    EXPECT_FALSE(Open(door));
}

// Doors are walls of the game data: the player's bullets stop at them.
TEST_F(GameDoorTest, AShutDoorStopsThePlayersBullets)
{
    DoorAt(570, 300);
    // Starts on the door's row, 30 pixels left of its origin, and flies as its own Create sets it
    // up; the test gives it no direction or speed.
    ZZObjectBase* bullet = Create(540, 300, kBullet);
    ASSERT_NE(bullet, nullptr);
    EngineHarness::StepFrames(3);
    EXPECT_EQ(Count(kBullet), 0);
}

// The collision is raised in every step of contact; the trigger asks again only once no transition runs, so the
// target room starts once instead of once per step.
TEST_F(GameDoorTest, PinnedDepartureAnExitTouchedThirtyStepsAsksForOneTransition)
{
    ZZObjectBase* exit = Create(592, 264, kExit);
    ASSERT_NE(exit, nullptr);
    // Contact from the first step on; the transition would go to the room -4 in its thirtieth frame.
    EngineHarness::StepFrames(29);
    ASSERT_EQ(g_presentationCalls.transitions.size(), 1u);
    EXPECT_EQ(g_presentationCalls.transitions[0], (std::array<double, 3>{-4, 1, 60})) << "no pre-create code: rm_tr -4";
    // Removing the running transition is what allows the trigger to ask again while the player
    // still stands in it.
    DestroyAll(kRoomTransition);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(g_presentationCalls.transitions.size(), 2u) << "asks again once the transition is gone";
}

// --- ghosts

class GameGhostTest : public GameWorldTest {
protected:
    static void SetState(ZZObjectBase* ghost, const char* state)
    {
        TslValue text;
        RValue_SetString(&text.v, state);
        Tsl_SetVar(ghost, vars::state, text.v);
    }
};

// One tick of the flashlight's UV light takes 8 hit points: the ghost stays while paused and goes at its next
// unpaused step.
TEST_F(GameGhostTest, AUvTickTakesHpTwoToMinusSixAndTheGhostGoesAtItsNextUnpausedStep)
{
    // About 377 pixels from the player, far beyond the 150 at which a ghost notices, so only the
    // light can end it.
    ZZObjectBase* ghost = Create(300, 500, kGhost);
    ASSERT_NE(ghost, nullptr);
    // The hit points are taken before on_hit is called. The ghost begins with 2, and 2 - 8 = -6
    // shows that on_hit itself takes no more.
    Tsl_SetVar(ghost, vars::hp, N(Var(ghost, vars::hp) - 8).v);
    Tsl_CallMethod(ghost, ghost, Tsl_Copy(Tsl_Var(ghost, vars::on_hit)).v);
    EXPECT_EQ(Var(ghost, vars::hp), -6);
    SetFlag(vars::pause, true);
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Count(kGhost), 1);
    SetFlag(vars::pause, false);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Count(kGhost), 0);
}

TEST_F(GameGhostTest, NoticesAtOneHundredFiftyAndHurtsThePlayerItReaches)
{
    // 150 is the last distance that still counts, one pixel more leaves the ghost wandering.
    for (auto [distance, state] : {std::pair{150.0, "chase"}, {151.0, "wander"}}) {
        ZZObjectBase* ghost = Create(600 - distance, 272, kGhost);
        EngineHarness::StepFrames(1);
        // Both sides are C strings, so STREQ compares their text where EQ would compare addresses.
        EXPECT_STREQ(Tsl_Var(ghost, vars::state).str->text, state) << distance;
        Destroy(ghost);
    }
    // Ten pixels away and already chasing, the ghost arrives within one step, costs the player 40
    // of 100 hit points and is gone.
    ZZObjectBase* ghost = Create(590, 272, kGhost);
    SetState(ghost, "chase");
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Count(kGhost), 0);
    EXPECT_EQ(Var(m_player, vars::hp), 60);
}

// A first ghost that reaches the player would leave first_ghost false for good and the corridor's first door shut;
// its Destroy sets the flag all the same, without the burst and sound of a death by light.
TEST_F(GameGhostTest, PinnedDepartureAFirstGhostThatReachesThePlayerStillLetsTheDoorOpen)
{
    ZZObjectBase* first = Create(590, 272, kGhostFirst);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(Flag(vars::first_ghost));
    SetState(first, "chase");
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Count(kGhostFirst), 0);
    // A first ghost takes 20 hit points where the ordinary one above takes 40.
    EXPECT_EQ(Var(m_player, vars::hp), 80);
    EXPECT_TRUE(Flag(vars::first_ghost));
    // The door is tried as well as the flag, since the flag is what its gate asks for.
    ZZObjectBase* door = Create(570, 272, kDoorCor1);
    Press(kKeyE);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(door, vars::is_open)));
}

// A persistent first ghost carried into another room: only its Room Start can clear the flag there.
TEST_F(GameGhostTest, RoomStartWithTheFirstGhostPresentClearsFirstGhost)
{
    GoTo(kRoomCorridor);
    ZZObjectBase* first = First(kGhostFirst);
    ASSERT_NE(first, nullptr);
    TslValue yes = Tsl_Bool(true);
    // persistent is a built-in variable, so its slot is looked up by name and it is set through
    // the instance itself; the index says that the whole value is meant and no array element.
    first->SetVariable(Variable_FindSlotOrBuiltIn("persistent"), INDEX_WHOLE_VALUE, &yes.v);
    // Set after the corridor has started, so only the start of the hall with the ghost carried
    // along can clear it.
    SetFlag(vars::first_ghost, true);
    GoTo(kRoomHall);
    EXPECT_FALSE(Flag(vars::first_ghost));
    // As a persistent instance the ghost would follow the shared engine into the rooms of later
    // tests.
    DestroyAll(kGhostFirst);
}

// --- the boss fight in the square

class GameBossTest : public GameWorldTest {
protected:
    void SetUp() override
    {
        // The base part must come first for the cleared flags; the pointer to the hall's player
        // that it leaves is replaced below.
        GameWorldTest::SetUp();
        GoTo(kRoomSquare);
        m_player = First(kPlayer);
        ASSERT_NE(m_player, nullptr);
    }
    // Skips the spawner's wait: the boss is put where the spawner would put it and set active by
    // hand, without which it does nothing.
    static ZZObjectBase* ActiveBoss()
    {
        ZZObjectBase* boss = Create(670, 313, kBoss);
        Tsl_SetVar(boss, vars::is_active, Tsl_Bool(true).v);
        return boss;
    }
    // Asks the pool's own get_bullet for a free bullet. The answer is -4 when the pool has none
    // left.
    static TslValue GetBullet()
    {
        ZZObjectBase* pool = First(kBulletPool);
        return Tsl_CallMethod(pool, pool, Tsl_Copy(Tsl_Var(pool, vars::get_bullet)).v);
    }
};

TEST_F(GameBossTest, TheSpawnerBringsAnActiveBossAfterExactly120UnpausedSteps)
{
    ASSERT_NE(Create(20, 20, kBossSpawner), nullptr);
    SetFlag(vars::pause, true);
    // If paused steps counted, these ten would bring the boss after 110 more steps and the count
    // of 0 after 119 would fail.
    EngineHarness::StepFrames(10);
    SetFlag(vars::pause, false);
    EngineHarness::StepFrames(119);
    EXPECT_EQ(Count(kBoss), 0);
    EngineHarness::StepFrames(1);
    ZZObjectBase* boss = First(kBoss);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(Get(boss, vars::x), 670);
    EXPECT_EQ(Get(boss, vars::y), 313);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(boss, vars::is_active)));
    EXPECT_EQ(Count(kBossSpawner), 0);
}

TEST_F(GameBossTest, AnInertBossDoesNothingEvenWithoutHitPoints)
{
    ZZObjectBase* boss = Create(670, 313, kBoss);
    // For an active boss this means death and a transition, as the scripted fight shows; the empty
    // record below proves that an inert one never gets that far.
    Tsl_SetVar(boss, vars::hp, N(0).v);
    EngineHarness::StepFrames(5);
    EXPECT_EQ(Count(kBoss), 1);
    EXPECT_EQ(Get(boss, vars::image_angle), 0);
    EXPECT_TRUE(g_presentationCalls.transitions.empty());
}

TEST_F(GameBossTest, TheFirstFightingStepSummonsAZombieAHundredPixelsAwayAndSwitchesToBurst)
{
    ZZObjectBase* boss = ActiveBoss();
    // Counted after the boss is made, so that the single addition below can only be the summoned
    // zombie.
    int32_t zombies = Count(kZombie); // the boss is one of the zombie family
    EngineHarness::StepFrames(1);
    ASSERT_EQ(Count(kZombie), zombies + 1);
    TslDirect find{"instance_find"};
    // The index runs through the whole zombie family, boss included, so the check that the result
    // is not the boss has to follow.
    ZZObjectBase* zombie = InstanceOf(Tsl_CallDirect(nullptr, nullptr, find, Tsl_Asset(TSL_OBJECT, kZombie), N(1)).v);
    ASSERT_NE(zombie, nullptr);
    ASSERT_NE(zombie, boss);
    EXPECT_NEAR(std::hypot(Get(zombie, vars::x) - 670, Get(zombie, vars::y) - 313), 100, 1e-3);
    EXPECT_EQ(Var(zombie, vars::detect_radius), 9999);
    EXPECT_EQ(Var(boss, vars::pattern_index), 1);
    EXPECT_STREQ(Tsl_Element(Tsl_Var(boss, vars::patterns), 1).v.str->text, "burst");
    EXPECT_EQ(Get(boss, vars::image_angle), 1);
}

// Two bullets a step, each living up to 300 steps: the pool of 100 is dry after 50 steps and shots are skipped.
TEST_F(GameBossTest, SpiralEmptiesThePoolWithinFiftySteps)
{
    ZZObjectBase* boss = ActiveBoss();
    // Both timers are pushed far past the fifty steps, so no summoning and no change of pattern
    // disturbs the spiral, which is pattern 0.
    Tsl_SetVar(boss, vars::summon_timer, N(1000).v);
    Tsl_SetVar(boss, vars::pattern_timer, N(1000).v);
    Tsl_SetVar(boss, vars::pattern_index, N(0).v);
    // 49 steps have sent out 98 of the 100 bullets, so one can still be had; the fiftieth step
    // takes the last two.
    EngineHarness::StepFrames(49);
    EXPECT_NE(GetBullet().Real(), -4);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(GetBullet().Real(), -4);
    TslValue first = Tsl_Element(Tsl_Var(First(kBulletPool), vars::pool), 0);
    EXPECT_EQ(Tsl_Get(first.v, vars::speed_val).Real(), 2);
    EXPECT_EQ(Tsl_Get(first.v, vars::damage).Real(), 15);
    // The angle moves on by 5 in each step, 50 * 5 = 250.
    EXPECT_EQ(Var(boss, vars::spiral_angle), 250);
}

TEST_F(GameBossTest, ABossBulletReturnsToThePoolAtAWall)
{
    TslValue bullet = GetBullet();
    // Sets the bullet up by hand at (670, 120), flying straight up at 2 pixels a step: the first
    // step gives y 118, and 40 more would reach at most y 38, with the wall in between.
    for (auto [name, value] : {std::pair{&vars::x, 670.0}, {&vars::y, 120.0}, {&vars::from_x, 670.0},
                               {&vars::from_y, 120.0}, {&vars::direction, 90.0}, {&vars::speed_val, 2.0}})
        Tsl_Set(bullet.v, *name, N(value).v);
    Tsl_Set(bullet.v, vars::active, Tsl_Bool(true).v);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Tsl_Get(bullet.v, vars::y).Real(), 118);
    EngineHarness::StepFrames(40);
    EXPECT_FALSE(Tsl_Get(bullet.v, vars::active).Truth());
    // A returned bullet is parked outside the room and hidden, waiting to be handed out again.
    EXPECT_EQ(Tsl_Get(bullet.v, vars::x).Real(), -100);
    EXPECT_FALSE(Tsl_Get(bullet.v, vars::visible).Truth());
}

TEST_F(GameBossTest, TwoMinionsGoneInOneStepMakeOneSpawner)
{
    ASSERT_EQ(Count(kMinion), 4);
    Destroy(First(kMinion));
    Destroy(First(kMinion));
    // Removing two minions is not enough while others live; no spawner may appear yet.
    EXPECT_EQ(Count(kBossSpawner), 0);
    // Writing through the object instead of an instance reaches all its instances, so both
    // remaining minions die in the same step and could each ask for a spawner.
    Tsl_Set(Tsl_Asset(TSL_OBJECT, kMinion).v, vars::hp, N(0).v);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Count(kMinion), 0);
    EXPECT_EQ(Count(kBossSpawner), 1);
}

// The GUI bar at a 640-wide GUI: 400 wide from x 120, half filled at hp 2000 in a colour between white and dark red,
// the rest the black background; an inert boss draws nothing.
TEST_F(GameBossTest, TheHealthBarShowsTheShareOfHitPointsLeft)
{
    TslDirect guiSize{"display_set_gui_size"}, create{"surface_create"}, target{"surface_set_target"},
        reset{"surface_reset_target"}, clear{"draw_clear"}, pixel{"surface_getpixel"}, free{"surface_free"};
    // The bar is laid out from the GUI size, so it is fixed to the surface's size and the sampled
    // pixels fall on known parts.
    Tsl_CallDirect(nullptr, nullptr, guiSize, N(640), N(360));
    TslValue surface = Tsl_CallDirect(nullptr, nullptr, create, N(640), N(360));
    ZZObjectBase* boss = Create(670, 313, kBoss);
    Tsl_SetVar(boss, vars::hp, N(2000).v);
    // Draws the boss's GUI event alone onto a white surface, so any pixel that is not white comes
    // from the bar.
    auto draw = [&] {
        Tsl_CallDirect(nullptr, nullptr, target, surface);
        Tsl_CallDirect(nullptr, nullptr, clear, N(0xFFFFFF));
        tsl_Object_obj_boss_Draw_64(boss, boss);
        Tsl_CallDirect(nullptr, nullptr, reset);
    };
    auto at = [&](double x, double y) { return Tsl_CallDirect(nullptr, nullptr, pixel, surface, N(x), N(y)).Real(); };
    draw();
    EXPECT_EQ(at(200, 30), 0xFFFFFF) << "inert: no bar";
    Tsl_SetVar(boss, vars::is_active, Tsl_Bool(true).v);
    draw();
    // Half of 400 is 200, so the filled part runs from x 120 to 320: 200 lies inside it, 420 in
    // the emptied half, 100 before the bar.
    double filled = at(200, 30);
    EXPECT_NE(filled, 0xFFFFFF);
    EXPECT_NE(filled, 0);
    EXPECT_EQ(at(420, 30), 0) << "background beyond half";
    EXPECT_EQ(at(100, 30), 0xFFFFFF) << "left of the panel";
    Tsl_CallDirect(nullptr, nullptr, free, surface);
    // -1 hands the GUI size back to the runner's own choice, since later tests share the engine.
    Tsl_CallDirect(nullptr, nullptr, guiSize, N(-1), N(-1));
}

// Minions shot down one by one, the spawner's entrance, the boss's death: room 4 without a script error.
TEST_F(GameBossTest, AScriptedFightEndsInRoomFour)
{
    size_t logStart = s_engine->Log().size();
    // Goes by the count, so it relies on a minion without hit points leaving in the step that
    // follows.
    while (Count(kMinion) > 0) {
        Tsl_SetVar(First(kMinion), vars::hp, N(0).v);
        EngineHarness::StepFrames(1);
    }
    EXPECT_NE(s_engine->Log().find("ПРизыв", logStart), std::string::npos);
    // One step more than the 120 the spawner waits for.
    EngineHarness::StepFrames(121);
    ZZObjectBase* boss = First(kBoss);
    ASSERT_NE(boss, nullptr);
    // Lets the boss fight for a while, so that script errors in its patterns would show up in the
    // log.
    EngineHarness::StepFrames(60);
    Tsl_SetVar(boss, vars::hp, N(0).v);
    EngineHarness::StepFrames(3);
    ASSERT_EQ(g_presentationCalls.transitions.size(), 1u);
    // One request in spite of three steps: the dead boss must not ask again in each step.
    EXPECT_EQ(g_presentationCalls.transitions[0], (std::array<double, 3>{kRoomOutro, 14, 60}));
    EXPECT_TRUE(g_RunState.running);
    EXPECT_EQ(Tsl_GetRunner(nullptr, vars::room).Real(), kRoomOutro);
    EXPECT_EQ(s_engine->Log().find("ERROR", logStart), std::string::npos) << s_engine->Log().substr(logStart);
}

// --- pickups, next to the player

class GamePickupTest : public GameWorldTest {
protected:
    // A bobbing pickup right of the player at the distance, measured from where it bobbed to in the last step: its
    // next step moves it by a tenth of a pixel at most.
    ZZObjectBase* BobbingPickup(int32_t object, double distance)
    {
        // Created 100 pixels from the player and so out of reach during its first step.
        ZZObjectBase* pickup = Create(700, 272, object);
        EngineHarness::StepFrames(1);
        // The player is moved to the pickup's present height, so the distance is purely
        // horizontal.
        Place(m_player, 700 - distance, Get(pickup, vars::y));
        return pickup;
    }
    static bool Exists(ZZObjectBase* instance)
    {
        return Call(fns::instance_exists, Tsl_GetSelf(instance, vars::id)).Truth();
    }
    // Element 1 of an ammunition array holds the spare rounds, element 0 the loaded ones.
    double Spare(const TSLNameRecord& ammo) { return Tsl_Element(Tsl_Var(m_player, ammo), 1).Real(); }
};

TEST_F(GamePickupTest, AHealthPickupIsTakenOnlyBelowFortyPixelsAndHealsUpToTheMaximum)
{
    // 85 leaves room for 15 points, so the result of 100 shows the cap.
    Tsl_SetVar(m_player, vars::hp, N(85).v);
    ZZObjectBase* far = BobbingPickup(kPickupHp, 40);
    Press(kKeyE);
    EXPECT_TRUE(Exists(far));
    EXPECT_EQ(Var(m_player, vars::hp), 85);
    Destroy(far);
    ZZObjectBase* near = BobbingPickup(kPickupHp, 39.9);
    Press(kKeyE);
    EXPECT_FALSE(Exists(near));
    EXPECT_EQ(Var(m_player, vars::hp), 100);
}

TEST_F(GamePickupTest, AmmunitionFillsTheSpareRoundsOfTheUnlockedWeaponsOnly)
{
    struct Case {
        bool pistol, shotgun;
        double pistolSpare, shotgunSpare;
    };
    // With nothing unlocked both spares stay at 0 and 12; with both weapons the pistol gains 12
    // and the shotgun 6, from 12 to 18.
    for (const Case& c : {Case{false, false, 0, 12}, Case{true, true, 12, 18}}) {
        SetFlag(vars::unlock_pistol, c.pistol);
        SetFlag(vars::unlock_shotgun, c.shotgun);
        // Both arrays are written anew for each case, so the second does not build on the first.
        Tsl_SetVar(m_player, vars::ammo_pistol, Tsl_Array(m_player, N(12), N(0)).v);
        Tsl_SetVar(m_player, vars::ammo_shotgun, Tsl_Array(m_player, N(6), N(12)).v);
        ZZObjectBase* ammo = BobbingPickup(kPickupAmmo, 20);
        Press(kKeyE);
        EXPECT_FALSE(Exists(ammo)) << "used up either way";
        EXPECT_EQ(Spare(vars::ammo_pistol), c.pistolSpare);
        EXPECT_EQ(Spare(vars::ammo_shotgun), c.shotgunSpare);
        EXPECT_EQ(Tsl_Element(Tsl_Var(m_player, vars::ammo_pistol), 0).Real(), 12) << "loaded rounds stay";
    }
}

TEST_F(GamePickupTest, AnUnlockIsTakenBelowThirtyTwoPixelsAndSetsItsFlag)
{
    // 632 - 600 = 32 is just out of reach. This one stays in place for the second press, which
    // takes only the nearer one at 31.9.
    ZZObjectBase* far = Create(632, 272, kPistolPickup);
    Press(kKeyE);
    EXPECT_TRUE(Exists(far));
    EXPECT_FALSE(Flag(vars::unlock_pistol));
    ZZObjectBase* near = Create(631.9, 272, kPistolPickup);
    Press(kKeyE);
    EXPECT_FALSE(Exists(near));
    EXPECT_TRUE(Flag(vars::unlock_pistol));
}

TEST_F(GamePickupTest, WhilePausedAPickupNeitherBobsNorIsTaken)
{
    ZZObjectBase* pickup = BobbingPickup(kPickupHp, 10);
    double y = Get(pickup, vars::y);
    SetFlag(vars::pause, true);
    // The clock moves on during the pause, so a bob that merely followed the time would show as a
    // changed y.
    EngineHarness::Advance(300000);
    Press(kKeyE);
    EXPECT_TRUE(Exists(pickup));
    EXPECT_EQ(Get(pickup, vars::y), y);
}

// --- the apartment's three stations, with the cut-scenes ending at once

class GameStationTest : public GameWorldTest {
protected:
    void SetUp() override
    {
        GameWorldTest::SetUp();
        GoTo(kRoomStart);
        // The base fixture's pointer belongs to the hall, so the player of this room is looked up.
        m_player = First(kPlayer);
        ASSERT_NE(m_player, nullptr);
    }
    // The station moved beside the player (the reach is measured between the origins) and E pressed there.
    void UseStation(int32_t object)
    {
        ZZObjectBase* station = First(object);
        ASSERT_NE(station, nullptr);
        // 20 pixels is inside the reach. The station is moved and not the player, who could
        // otherwise end up near another one.
        Place(station, Get(m_player, vars::x) + 20, Get(m_player, vars::y));
        Press(kKeyE);
    }
    static bool Active(int32_t object) { return RValue_ToBool(&Tsl_Var(First(object), vars::active)); }
    static bool Label(int32_t object) { return RValue_ToBool(&Tsl_Var(First(object), vars::label_visible)); }
    static bool CutScenePlays() { return RValue_ToBool(&Tsl_Var(First(kSequenceManager), vars::seq_active)); }
};

TEST_F(GameStationTest, TheStationsChainThroughTheirCutScenesToTheExit)
{
    EXPECT_TRUE(Active(kTrigTv));
    EXPECT_FALSE(Active(kTrigBalkon));
    UseStation(kTrigTv);
    ASSERT_EQ(g_presentationCalls.cutScenes.size(), 1u);
    EXPECT_EQ(g_presentationCalls.cutScenes[0][0], 1) << "sequence 1";
    // The station hands over its own id along with the number of the cut-scene.
    EXPECT_EQ(g_presentationCalls.cutScenes[0][1], Get(First(kTrigTv), vars::id));
    EXPECT_TRUE(CutScenePlays()) << "the E that started the cut-scene did not skip it";
    EXPECT_FALSE(Active(kTrigTv));
    EXPECT_FALSE(Label(kTrigTv));
    Press(kKeyE);
    EXPECT_FALSE(CutScenePlays()) << "the next E skips it";
    // The next station does not wake in the step of the skip itself; two steps give the alarm time
    // to run.
    EngineHarness::StepFrames(2);
    ASSERT_TRUE(Active(kTrigBalkon)) << "the tv's alarm 0 woke the balcony";
    UseStation(kTrigBalkon);
    ASSERT_EQ(g_presentationCalls.cutScenes.size(), 2u);
    EXPECT_EQ(g_presentationCalls.cutScenes[1][0], 0) << "sequence 0";
    Press(kKeyE);
    EngineHarness::StepFrames(2);
    ASSERT_TRUE(Active(kTrigExit));
    UseStation(kTrigExit);
    ASSERT_EQ(g_presentationCalls.transitions.size(), 1u);
    EXPECT_EQ(g_presentationCalls.transitions[0], (std::array<double, 3>{kRoomCorridor, 1, 60}));
    // The used exit keeps its label however far the player goes.
    Place(First(kTrigExit), 24, 200);
    EngineHarness::StepFrames(3);
    EXPECT_TRUE(Label(kTrigExit));
    EXPECT_FALSE(Active(kTrigExit));
}

TEST_F(GameStationTest, ACutSceneStillPlayingHoldsTheChain)
{
    UseStation(kTrigTv);
    // Without another press of E the cut-scene goes on, so the used station is off and the next
    // one not yet on.
    EngineHarness::StepFrames(30);
    EXPECT_FALSE(Active(kTrigBalkon));
    EXPECT_FALSE(Active(kTrigTv));
}

TEST_F(GameStationTest, TheLabelShowsOnlyBelowFortyEightPixels)
{
    ZZObjectBase* tv = First(kTrigTv);
    for (auto [distance, shown] : {std::pair{48.0, false}, {47.9, true}}) {
        // The same station is moved from 48 to 47.9 pixels, so the label has to switch on within a
        // single step.
        Place(tv, Get(m_player, vars::x) + distance, Get(m_player, vars::y));
        EngineHarness::StepFrames(1);
        EXPECT_EQ(Label(kTrigTv), shown) << distance;
    }
}

// --- the rooms' instance code

TEST_F(GameWorldTest, PlacedInstancesHoldTheirRoomCodesValues)
{
    struct Exit {
        int32_t room, target;
    };
    // The exits form a chain from the corridor through the hall and the three streets to the
    // square.
    for (Exit e : {Exit{kRoomCorridor, kRoomHall}, {kRoomHall, kRoomStreet1}, {kRoomStreet1, kRoomStreet2},
                   {kRoomStreet2, kRoomStreet3}, {kRoomStreet3, kRoomSquare}}) {
        GoTo(e.room);
        const RValue& target = Tsl_Var(First(kExit), vars::rm_tr);
        ASSERT_EQ(target.Kind(), VALUE_REF) << e.room;
        // Compares the whole 64 bits of the reference, so the kind of asset has to match as well
        // as its index.
        EXPECT_EQ(target.v64, Tsl_Asset(TSL_ROOM, e.target).v.v64) << e.room;
    }
    GoTo(kRoomStart);
    EXPECT_EQ(Var(First(kZombie), vars::hp), 20) << "creation code after Create";
    GoTo(kRoomCorridor);
    // The UV lamp of row 46: 400, 120.
    TslDirect nearest{"instance_nearest"};
    // The room has several lamps, so the one wanted is picked by its place.
    TslValue lamp = Tsl_CallDirect(nullptr, nullptr, nearest, N(400), N(120), Tsl_Asset(TSL_OBJECT, kLamp));
    ZZObjectBase* uv = InstanceOf(lamp.v);
    ASSERT_NE(uv, nullptr);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(uv, vars::uv)));
    EXPECT_EQ(Var(uv, vars::light_intensity), 1);
    EXPECT_EQ(Var(uv, vars::light_radius), 130);
    EXPECT_EQ(Var(uv, vars::light_fov), 180) << "the lamp's Pre-Create cone, which its creation code keeps";
    // The colour has its top bit set and is larger than a signed 32-bit number can hold, so it
    // must stay a 64-bit integer.
    EXPECT_EQ(Tsl_Var(uv, vars::light_color).Kind(), VALUE_INT64);
    EXPECT_EQ(RValue_ToInt64(&Tsl_Var(uv, vars::light_color)), 0xFFFF51A5);
    EXPECT_EQ(Var(First(kZombie), vars::hp), 20);
    GoTo(kRoomTest);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(First(kWallDynamic), vars::rot)));
}

// --- the test figure in the lighting test room

TEST_F(GameWorldTest, TheTestFigureTogglesEveryFlashlightWithF)
{
    GoTo(kRoomTest);
    ZZObjectBase* figure = First(kPlayerTest);
    ASSERT_NE(figure, nullptr);
    // Starts from none, so that the counts below are those of this test.
    DestroyAll(kFlashlight);
    // A flashlight with no obj_player in its room leaves at its first End Step unless the game is paused.
    Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
    Create(100, 100, kFlashlight);
    Create(200, 100, kFlashlight);
    // Two flashlights are there, and one press removes both; the next press makes a single new one
    // at the figure.
    Press(kKeyF);
    EXPECT_EQ(Count(kFlashlight), 0);
    Press(kKeyF);
    ASSERT_EQ(Count(kFlashlight), 1);
    EXPECT_EQ(Get(First(kFlashlight), vars::x), Get(figure, vars::x));
    Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
    // With the pause over, the flashlight finds no obj_player in this room and leaves in the same
    // step.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Count(kFlashlight), 0);
}

TEST_F(GameWorldTest, TheTestFigureWalksThroughEverythingAlsoWhilePaused)
{
    GoTo(kRoomTest);
    ZZObjectBase* figure = First(kPlayerTest);
    double x = Get(figure, vars::x), y = Get(figure, vars::y);
    SetFlag(vars::pause, true);
    // 68 and 83 are the character codes of D and S, the keys for right and down.
    Down(68);
    Down(83);
    EngineHarness::StepFrames(3);
    Up(68);
    Up(83);
    // Three steps of 2 pixels make 6 on each axis; walking diagonally does not shorten them.
    EXPECT_EQ(Get(figure, vars::x), x + 6);
    EXPECT_EQ(Get(figure, vars::y), y + 6);
}

TEST_F(GameWorldTest, ARightClickDropsAColouredLightOrReportsTheMissingLayer)
{
    ZZObjectBase* stray = Create(300, 300, kPlayerTest);
    // The event is called directly with the figure as self and other, and the error is caught so
    // that the missing layer in the hall can be checked by its text.
    std::string error = ScriptErrorOf([&] { tsl_Object_obj_player_test_Mouse_54(stray, stray); });
    EXPECT_NE(error.find("instance_create_layer :: specified layer \"Instances_1\" does not exist"), std::string::npos)
        << error;
    Destroy(stray);
    GoTo(kRoomTest);
    ZZObjectBase* figure = First(kPlayerTest);
    int32_t lights = Count(kLightPar);
    // The same event in the room that has the layer adds exactly one light.
    tsl_Object_obj_player_test_Mouse_54(figure, figure);
    ASSERT_EQ(Count(kLightPar), lights + 1);
}

} // namespace
