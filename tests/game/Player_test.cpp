// The player and the bullets in the hall of the packed game, driven by frames on the test clock and by keys.
#include "GameWorld.h"

#include "Game_Functions.h"
#include "platform/window/WindowMessages.h"
#include "shell/Window_Main.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Plays the packed game's hall as a user would: keys and mouse messages go in, whole frames run,
// and the player's variables and the instances in the room are read back. The engine starts once
// for the suite, while each test restarts the room and looks up the new player, so instance
// pointers do not outlive a test. Script globals do outlive the room and are reset by hand. Timed
// values are checked either in steps or against the measured length of the last frame.
constexpr int32_t kPlayer = 36;
constexpr int32_t kFlashlight = 15;
constexpr int32_t kBulletPool = 5;
constexpr int32_t kBullet = 6;
constexpr int32_t kBossBullet = 2;

class GamePlayerTest : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomHall); }
    // Every test starts in a freshly restarted hall, nothing paused or unlocked.
    void SetUp() override
    {
        // These are script globals, which a room restart leaves as they are. Without the reset,
        // the pause or an unlock set by one test would still hold in the next; it comes before the
        // restart so that the new room already starts with it.
        for (const TSLNameRecord* flag : {&vars::pause, &vars::unlock_flashlight, &vars::unlock_pistol,
                                          &vars::unlock_shotgun})
            Tsl_SetGlobal(*flag, Tsl_Bool(false).v);
        GoTo(kRoomHall);
        // The restart replaces the player instance, so the pointer has to be fetched anew after
        // it.
        m_player = First(kPlayer);
        ASSERT_NE(m_player, nullptr);
    }
    double Ammo(const TSLNameRecord& ammo, int32_t index)
    {
        // An ammo array holds the loaded rounds at index 0 and the spare ones at index 1.
        return Tsl_Element(Tsl_Var(m_player, ammo), index).Real();
    }
    void SetAmmo(const TSLNameRecord& ammo, double loaded, double spare)
    {
        Tsl_SetVar(m_player, ammo, Tsl_Array(m_player, N(loaded), N(spare)).v);
    }
    // The left button held for one frame, the pointer inside the window. The new bullets have not stepped yet:
    // callers look at them and destroy them before the next frame.
    static void Click()
    {
        // The frame between the two messages lets the game see the button as down; sent back to
        // back, they could cancel out before a step reads them.
        Window_WndProc({WM_LBUTTONDOWN, 1, Message_PackPoint(320, 240), true});
        EngineHarness::StepFrames(1);
        Window_WndProc({WM_LBUTTONUP, 0, Message_PackPoint(320, 240), true});
    }
    // The player's bullets in the room.
    static std::vector<ZZObjectBase*> Bullets()
    {
        static TslDirect find{"instance_find"};
        std::vector<ZZObjectBase*> bullets;
        // The instances are gathered into a list of their own, so a caller may destroy them while
        // walking through it without disturbing the count or the indices used here.
        for (int32_t i = 0; i < Compiled_InstanceNumber(nullptr, nullptr, kBullet); ++i) {
            TslValue id = Tsl_CallDirect(nullptr, nullptr, find, Tsl_Asset(TSL_OBJECT, kBullet), N(i));
            bullets.push_back(InstanceOf(id.v));
        }
        return bullets;
    }
    // delta_time is in microseconds, so a frame of 20000 gives 0.02 seconds.
    static double FrameSeconds() { return Tsl_GetRunner(nullptr, vars::delta_time).Real() / 1000000; }

    ZZObjectBase* m_player = nullptr;
};

TEST_F(GamePlayerTest, CreateLeavesTheTunedState)
{
    const std::pair<const TSLNameRecord*, double> numbers[] = {
        {&vars::hp, 100}, {&vars::stamina, 100}, {&vars::flashlight_charge, 200}, {&vars::speed_current, 2},
        {&vars::shotgun_pellets, 6}, {&vars::reload_time_pistol, 90}, {&vars::uv_color, 16711935}};
    for (const auto& [name, value] : numbers)
        EXPECT_EQ(Var(m_player, *name), value) << name->name;
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_player, vars::flashlight_on)));
    // The kind is checked as well as the value, because a real 0 would pass the comparison below
    // just the same.
    EXPECT_EQ(Tsl_Var(m_player, vars::weapon_current).Kind(), VALUE_INT64);
    EXPECT_EQ(Var(m_player, vars::weapon_current), 0);
    EXPECT_EQ(Ammo(vars::ammo_pistol, 0), 12);
    EXPECT_EQ(Ammo(vars::ammo_pistol, 1), 0);
    EXPECT_EQ(Ammo(vars::ammo_shotgun, 0), 6);
    EXPECT_EQ(Ammo(vars::ammo_shotgun, 1), 12);
    TslValue shotgunBodies = Tsl_Element(Tsl_Var(m_player, vars::body_sprites), 2);
    EXPECT_TRUE(Tsl_Equal(Tsl_Element(shotgunBodies.v, 0).v, Tsl_Element(shotgunBodies.v, 1).v));
    ZZObjectBase* flash = InstanceOf(Tsl_Var(m_player, vars::flash));
    ASSERT_NE(flash, nullptr);
    // Made at the player's position, the flashlight sits in its hand from its first End Step: 22 ahead, 5 left
    // (positions are kept in single precision).
    double a = -Get(m_player, vars::body_angle) * M_PI / 180;
    // With a body angle of 0 the flashlight is at x + 22, y - 5, left of a player facing right
    // being up the screen. The angle is negated because it turns counter-clockwise while y grows
    // downwards.
    EXPECT_NEAR(Get(flash, vars::x), Get(m_player, vars::x) + 22 * std::cos(a) + 5 * std::sin(a), 1e-4);
    EXPECT_NEAR(Get(flash, vars::y), Get(m_player, vars::y) + 22 * std::sin(a) - 5 * std::cos(a), 1e-4);
}

TEST_F(GamePlayerTest, APistolReloadRefillsFromTheReserveOnTheNinetiethStep)
{
    Tsl_SetGlobal(vars::unlock_pistol, Tsl_Bool(true).v);
    Press(50);
    EXPECT_EQ(Var(m_player, vars::weapon_current), 1);
    struct Case {
        double loaded, spare, loadedAfter, spareAfter;
    };
    // The magazine holds 12. From 9 it needs 3 but finds 2 spare, ending at 11 and 0; from 3 it
    // takes 9 of the 40, ending at 12 and 31.
    for (const Case& c : {Case{9, 2, 11, 0}, Case{3, 40, 12, 31}}) {
        SetAmmo(vars::ammo_pistol, c.loaded, c.spare);
        Press(82);
        // The reload still runs 88 frames after the key and is over one frame later. Together with
        // the step of the key press itself that makes the ninety of reload_time_pistol.
        EngineHarness::StepFrames(88);
        EXPECT_TRUE(RValue_ToBool(&Tsl_Var(m_player, vars::is_reloading)));
        EngineHarness::StepFrames(1);
        EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_player, vars::is_reloading)));
        EXPECT_EQ(Ammo(vars::ammo_pistol, 0), c.loadedAfter);
        EXPECT_EQ(Ammo(vars::ammo_pistol, 1), c.spareAfter);
    }
    // A full magazine starts no reload.
    Press(82);
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_player, vars::is_reloading)));
}

TEST_F(GamePlayerTest, AnEmptyMagazineFiresNothingALoadedOneABullet)
{
    Tsl_SetGlobal(vars::unlock_pistol, Tsl_Bool(true).v);
    Press(50);
    ASSERT_EQ(Var(m_player, vars::weapon_current), 1);
    struct Case {
        double loaded, spare;
        size_t bullets;
        double loadedAfter;
    };
    // The empty magazine has 5 spare rounds, so the test also shows that neither a dry shot nor
    // the last round starts a reload or touches the reserve.
    for (const Case& c : {Case{0, 5, 0, 0}, Case{1, 5, 1, 0}}) {
        SetAmmo(vars::ammo_pistol, c.loaded, c.spare);
        // The timer is cleared so that a delay left from an earlier shot cannot be what stops this
        // one.
        Tsl_SetVar(m_player, vars::shoot_timer, N(0).v);
        size_t before = Bullets().size();
        Click();
        EXPECT_EQ(Bullets().size() - before, c.bullets) << c.loaded;
        EXPECT_EQ(Ammo(vars::ammo_pistol, 0), c.loadedAfter);
        EXPECT_EQ(Ammo(vars::ammo_pistol, 1), c.spare);
        EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_player, vars::is_reloading)));
        for (ZZObjectBase* bullet : Bullets())
            Destroy(bullet);
    }
}

TEST_F(GamePlayerTest, TheSixShotgunPelletsFanOutSevenAndAHalfDegreesEachWay)
{
    Tsl_SetGlobal(vars::unlock_shotgun, Tsl_Bool(true).v);
    Press(51);
    ASSERT_EQ(Var(m_player, vars::weapon_current), 2);
    Tsl_SetVar(m_player, vars::shoot_timer, N(0).v);
    // The bullets already in the room are remembered, so only the pellets of this click are
    // measured.
    std::vector<ZZObjectBase*> before = Bullets();
    Click();
    double aim = Var(m_player, vars::body_angle);
    std::vector<double> offsets;
    for (ZZObjectBase* bullet : Bullets())
        if (std::find(before.begin(), before.end(), bullet) == before.end())
            offsets.push_back(std::remainder(Get(bullet, vars::direction) - aim, 360.0));
    // remainder brings each difference into -180 to 180, so a pellet at 357 with an aim of 4.5
    // counts as -7.5 and not 352.5. Six pellets leave five gaps of 3 degrees, 15 in all. They are
    // sorted since the order of the instances says nothing about their angles.
    ASSERT_EQ(offsets.size(), 6u);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_NEAR(offsets.front(), -7.5, 1e-9);
    EXPECT_NEAR(offsets.back(), 7.5, 1e-9);
    for (size_t i = 1; i < offsets.size(); ++i)
        EXPECT_NEAR(offsets[i] - offsets[i - 1], 3, 1e-9) << "evenly spread";
    // The six pellets together cost one shell: 6 becomes 5.
    EXPECT_EQ(Ammo(vars::ammo_shotgun, 0), 5);
    for (ZZObjectBase* bullet : Bullets())
        Destroy(bullet);
}

// The GUI pass drawn into a surface at a 640 by 360 GUI: the three unlocked slots' frames start at 269, 308 and 347.
TEST_F(GamePlayerTest, TheHudSlotsSitCentredAtSixHundredFortyWide)
{
    for (const TSLNameRecord* flag : {&vars::unlock_flashlight, &vars::unlock_pistol, &vars::unlock_shotgun})
        Tsl_SetGlobal(*flag, Tsl_Bool(true).v);
    TslDirect guiSize{"display_set_gui_size"}, create{"surface_create"}, target{"surface_set_target"},
        reset{"surface_reset_target"}, clear{"draw_clear"}, pixel{"surface_getpixel"}, free{"surface_free"};
    Tsl_CallDirect(nullptr, nullptr, guiSize, N(640), N(360));
    TslValue surface = Tsl_CallDirect(nullptr, nullptr, create, N(640), N(360));
    Tsl_CallDirect(nullptr, nullptr, target, surface);
    Tsl_CallDirect(nullptr, nullptr, clear, N(0));
    // The event is called directly while the surface is the target, so only the player's own
    // drawing lands on the black ground and a pixel other than 0 belongs to it.
    tsl_Object_obj_player_Draw_64(m_player, m_player);
    Tsl_CallDirect(nullptr, nullptr, reset);
    auto lit = [&](double x, double y) {
        return Tsl_CallDirect(nullptr, nullptr, pixel, surface, N(x), N(y)).Real() != 0;
    };
    const double middle = 360 - 10 - 24 + 12; // half way down the slots
    for (double left : {269.0, 308.0, 347.0}) {
        EXPECT_TRUE(lit(left, middle)) << "the frame's left edge at " << left;
        EXPECT_FALSE(lit(left - 1, middle)) << "the gap before " << left;
    }
    Tsl_CallDirect(nullptr, nullptr, free, surface);
    // A size of -1 by -1 gives the GUI back its default size; otherwise the 640 by 360 would stay
    // for the tests that follow.
    Tsl_CallDirect(nullptr, nullptr, guiSize, N(-1), N(-1));
}

TEST_F(GamePlayerTest, TheBatteryDrainsFivePerSecondAndRefillsAtTen)
{
    Tsl_SetGlobal(vars::unlock_flashlight, Tsl_Bool(true).v);
    Press(70);
    ASSERT_TRUE(RValue_ToBool(&Tsl_Var(m_player, vars::flashlight_on)));
    // Read after the key press, so exactly one more frame lies between the two readings.
    double before = Var(m_player, vars::flashlight_charge);
    EngineHarness::StepFrames(1);
    // With a frame length of 0 the expected change would be 0 too, and a battery that never drains
    // would pass.
    ASSERT_GT(FrameSeconds(), 0);
    EXPECT_NEAR(Var(m_player, vars::flashlight_charge), before - 5 * FrameSeconds(), 1e-4);
    // F again: off, and the battery refills at 10 a second.
    Press(70);
    // The charge is nearly at its starting 200 here. Set to 100, it has room to rise, so an upper
    // limit cannot hide the refill.
    Tsl_SetVar(m_player, vars::flashlight_charge, N(100).v);
    EngineHarness::StepFrames(1);
    EXPECT_NEAR(Var(m_player, vars::flashlight_charge), 100 + 10 * FrameSeconds(), 1e-4);
}

TEST_F(GamePlayerTest, WhilePausedNothingMoves)
{
    // Flashlight and pistol are unlocked so that the pause alone can be what holds the keys back,
    // and stamina starts at 50 so that a loss as well as a recovery would show.
    Tsl_SetGlobal(vars::unlock_flashlight, Tsl_Bool(true).v);
    Tsl_SetGlobal(vars::unlock_pistol, Tsl_Bool(true).v);
    Tsl_SetVar(m_player, vars::stamina, N(50).v);
    Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
    Press(70);
    Press(50);
    Down(68);
    EngineHarness::StepFrames(3);
    Up(68);
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_player, vars::flashlight_on)));
    EXPECT_EQ(Var(m_player, vars::weapon_current), 0);
    EXPECT_EQ(Var(m_player, vars::stamina), 50);
    EXPECT_EQ(Get(m_player, vars::x), 48);
}

TEST_F(GamePlayerTest, WalkingMovesTwoPixelsAStep)
{
    double x = Get(m_player, vars::x);
    double y = Get(m_player, vars::y);
    Down(68);
    EngineHarness::StepFrames(3);
    Up(68);
    // Three steps at speed 2 make the 6 pixels. The frame after the release adds no movement and
    // is the one in which is_moving falls back to false.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Get(m_player, vars::x), x + 6);
    EXPECT_EQ(Get(m_player, vars::y), y);
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_player, vars::is_moving)));
}

TEST_F(GamePlayerTest, NoHitPointsRestartTheRoomThatFrame)
{
    Tsl_SetVar(m_player, vars::hp, N(0).v);
    // The stamina of 10 serves as a marker: finding 100 afterwards shows a newly created player,
    // not the old one with its hit points refilled. m_player must not be used past the next frame.
    Tsl_SetVar(m_player, vars::stamina, N(10).v);
    EngineHarness::StepFrames(1);
    ZZObjectBase* fresh = First(kPlayer);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Var(fresh, vars::hp), 100);
    EXPECT_EQ(Var(fresh, vars::stamina), 100);
}

TEST_F(GamePlayerTest, AnUnaimedBulletFliesRightAtTwelveWithNoDamage)
{
    if (!PlacementAnswers())
        GTEST_SKIP() << "the bullet's target test needs instance_place";
    ZZObjectBase* bullet = Create(480, 300, kBullet);
    ASSERT_NE(bullet, nullptr);
    // One step takes the bullet from 480 to 492. Nothing gave it a direction or a damage, so it
    // shows the values it is created with.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Get(bullet, vars::x), 492);
    EXPECT_EQ(Get(bullet, vars::y), 300);
    EXPECT_EQ(Var(bullet, vars::damage), 0);
    EXPECT_EQ(Var(bullet, vars::light_radius), 5);
    Destroy(bullet);
}

TEST_F(GamePlayerTest, ThePoolHandsOutTheLowestFreeSlotElseNoOne)
{
    ZZObjectBase* pool = Create(0, 0, kBulletPool);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(Compiled_InstanceNumber(nullptr, nullptr, kBossBullet), 100);
    // A reference to the pool's own array, so the flags set below are the ones get_bullet reads.
    // It is good only until the pool is destroyed.
    const RValue& slots = Tsl_Var(pool, vars::pool);
    auto getBullet = [&] { return Tsl_CallMethod(pool, pool, Tsl_Var(pool, vars::get_bullet)); };
    EXPECT_TRUE(Tsl_Equal(getBullet().v, Tsl_Element(slots, 0).v));
    for (int32_t i = 0; i < 100; ++i)
        Tsl_Set(Tsl_Element(slots, i).v, vars::active, Tsl_Bool(true).v);
    // With all 100 slots active the answer is -4, the runtime's value for no instance, and no
    // further bullet is handed out.
    EXPECT_EQ(getBullet().Real(), -4);
    Tsl_Set(Tsl_Element(slots, 7).v, vars::active, Tsl_Bool(false).v);
    Tsl_Set(Tsl_Element(slots, 3).v, vars::active, Tsl_Bool(false).v);
    // Slots 7 and 3 are both free, and the lower index wins.
    EXPECT_TRUE(Tsl_Equal(getBullet().v, Tsl_Element(slots, 3).v));
    Destroy(pool);
    // Destroying the pool has to take its 100 bullets with it, or they would stay in the room
    // without an owner.
    EXPECT_EQ(Compiled_InstanceNumber(nullptr, nullptr, kBossBullet), 0);
}

} // namespace
