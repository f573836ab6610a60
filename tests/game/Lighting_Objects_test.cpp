// The lighting's objects, stepped by calling their events as the frame would: the start room's fade, the light
// sources (flicker, turning, cookies, the ultraviolet lamp, the flashlight), the walls, the fog zone's step and
// culling, and the debug panel driven by keys over real frames.
#include "BuiltinSpy.h"
#include "LightingWorld.h"

#include "objects/Event_Dispatch.h"
#include "support/ScriptErrors.h"

#include <algorithm>
#include <cmath>

namespace {

// Makes lighting objects in the test room, calls their events by hand and reads their variables
// back, so a test decides exactly how many steps pass. Make notes what it creates and TearDown
// destroys what is left of it, which matters because a suite's tests share one engine and room.
// The lamp tests add ghosts whose on_hit counts into g_hits. The panel tests send key messages and
// run whole frames instead, since the panel takes its input from the keyboard and counts its
// cooldowns in frames.
constexpr int32_t kObjAngleLight = 1;
constexpr int32_t kObjDebug = 9;
constexpr int32_t kObjPlayer = 36;

class LightingObjectsTest : public LightingWorld {
protected:
    void TearDown() override
    {
        // Tests destroy some instances themselves, so one that its own id no longer finds is
        // passed over and its destroy events do not run twice.
        for (ZZObjectBase* instance : m_made)
            if (Instance_FindById(int32_t(Get(instance, vars::id))) == instance)
                Destroy(instance);
        // The flag is global and some tests leave it set, which would hold still the objects of
        // the next test.
        Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
        LightingWorld::TearDown();
    }
    ZZObjectBase* Make(double x, double y, int32_t object)
    {
        ZZObjectBase* instance = Create(x, y, object);
        EXPECT_NE(instance, nullptr) << "object " << object;
        // Noted here for TearDown; an instance that comes from elsewhere, such as the player's
        // flashlight, has to be added by hand.
        m_made.push_back(instance);
        return instance;
    }
    std::vector<ZZObjectBase*> m_made;
};

TEST_F(LightingObjectsTest, TheStartRoomFadeStopsAtPointNineEightAfterNinetyEightSteps)
{
    ZZObjectBase* owner = Make(0, 0, kObjRmStartOwner);
    TslValue ambient = Tsl_Get(Lit_System().v, vars::ambient);
    EXPECT_EQ(Field(ambient, vars::alpha), 0.5);
    EXPECT_EQ(Field(ambient, vars::modifier_intensity), 0);
    EXPECT_STREQ(Tsl_Get(ambient.v, vars::modifier).v.str->text, "desaturate");
    Tsl_SetVar(owner, vars::triger, Tsl_Bool(true).v);
    double passed = 0;
    for (int step = 1; step <= 98; ++step) {
        // Adds 0.01 step by step as the script does, so the rounding errors agree and the values
        // can be compared exactly. The first step puts alpha at 0.01, not 0.51: the fade counts
        // from its own _alph and overwrites the 0.5.
        passed += 0.01;
        tsl_Object_obj_lighting_system_rm_start_Step_0(owner, owner);
        ASSERT_EQ(Field(ambient, vars::alpha), passed) << "step " << step;
        ASSERT_EQ(Field(ambient, vars::modifier_intensity), passed) << "step " << step;
        ASSERT_EQ(RValue_ToBool(&Tsl_Var(owner, vars::triger)), step < 98) << "step " << step;
    }
    // The sum of 98 steps is slightly above 0.98. The ambient alpha keeps that sum, while _alph is
    // set back to exactly 0.98.
    EXPECT_EQ(passed, 0.9800000000000006);
    EXPECT_EQ(Var(owner, vars::_alph), 0.98);
    // Switched on again, the fade goes from 0.98 to 0.99, finds itself past the limit and switches
    // off in the same step.
    Tsl_SetVar(owner, vars::triger, Tsl_Bool(true).v);
    tsl_Object_obj_lighting_system_rm_start_Step_0(owner, owner);
    EXPECT_EQ(Field(ambient, vars::alpha), 0.98 + 0.01) << "one more step, then back to rest";
    EXPECT_EQ(Var(owner, vars::_alph), 0.98);
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(owner, vars::triger)));
}

TEST_F(LightingObjectsTest, LightsStartWithTheirObjectsDefaults)
{
    struct Case {
        int32_t object;
        int64_t colour;
        double radius, intensity, direction, fov;
    };
    const Case cases[] = {
        {kObjLightPar, 0x5DD3DD, 100, 1, 0, 360}, {kObjAngleLight, 0x236ED1, 100, 1, 0, 50},
        {kObjTvLight, 0xCECB67, 200, 0.5, -45, 80}, {kObjLamp, 0xDBDBDB, 100, 1, -90, 180},
        {45, 0xFFFFFF, 300, 0.01, 0, 125},          {44, 0xFFFFFF, 50, 0.01, 0, 360},
    };
    for (const Case& c : cases) {
        ZZObjectBase* light = Make(50, 50, c.object);
        // The stored colour has a full top byte: 0x5DD3DD is held as 0xFF5DD3DD. It is compared as
        // a 64-bit integer, in which that value stays positive.
        EXPECT_EQ(Tsl_Var(light, vars::light_color).v64, int64_t(0xFF000000) | c.colour) << c.object;
        EXPECT_EQ(Var(light, vars::light_radius), c.radius) << c.object;
        EXPECT_EQ(Var(light, vars::light_intensity), c.intensity) << c.object;
        EXPECT_EQ(Var(light, vars::light_direction), c.direction) << c.object;
        EXPECT_EQ(Var(light, vars::light_fov), c.fov) << c.object;
        EXPECT_EQ(Var(light, vars::light_cookie_sprite), -1) << c.object;
        EXPECT_FALSE(RValue_ToBool(&Tsl_Var(light, vars::light_ignore_walls))) << c.object;
    }
}

TEST_F(LightingObjectsTest, FlickerStaysInItsRangeAndOnlyTheTvFlickersWhilePaused)
{
    // A generator never seeded draws 0 forever; the game's own actors seed it as they are made.
    Call(fns::randomise);
    ZZObjectBase* tv = Make(50, 50, kObjTvLight);
    ZZObjectBase* lamp = Make(80, 50, kObjLamp);
    // The lamp flickers only with this switch on; the television needs none.
    Tsl_SetVar(lamp, vars::flick, Tsl_Bool(true).v);
    // Start values that the first reading replaces, since intensities lie between them.
    double low = 1, high = 0;
    for (int i = 0; i < 400; ++i) {
        tsl_Object_obj_angle_light_tv_Step_0(tv, tv);
        tsl_Object_obj_lamp_Step_0(lamp, lamp);
        for (ZZObjectBase* light : {tv, lamp}) {
            low = std::min(low, Var(light, vars::light_intensity));
            high = std::max(high, Var(light, vars::light_intensity));
        }
    }
    EXPECT_GE(low, 0.15);
    EXPECT_LT(high, 0.5);
    // A light stuck at one value would pass both range checks, so a spread is asked for as well.
    EXPECT_GT(high - low, 0.2) << "it does flicker";
    Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
    // Taken just before the paused step: the television's wave must still move on by 0.1, while
    // the lamp's wave and damage timer stand still.
    double tvWave = Var(tv, vars::flicker_wave), lampWave = Var(lamp, vars::flicker_wave);
    double timer = Var(lamp, vars::damage_timer);
    tsl_Object_obj_angle_light_tv_Step_0(tv, tv);
    tsl_Object_obj_lamp_Step_0(lamp, lamp);
    EXPECT_NEAR(Var(tv, vars::flicker_wave), tvWave + 0.1, 1e-9);
    EXPECT_EQ(Var(lamp, vars::flicker_wave), lampWave);
    EXPECT_EQ(Var(lamp, vars::damage_timer), timer);
}

TEST_F(LightingObjectsTest, TurningKeepsTheSignAndCookiesWrapOnce)
{
    ZZObjectBase* searchlight = Make(50, 50, kObjAngleLight);
    // At 2 degrees a step, -45 becomes -43 after one step, -1 after 22 and 1 after 23. A negative
    // direction is not turned into one near 360 on the way.
    Set(searchlight, vars::light_direction, -45);
    std::vector<double> seen;
    for (int i = 0; i < 24; ++i) {
        tsl_Object_obj_angle_light_Step_0(searchlight, searchlight);
        seen.push_back(Var(searchlight, vars::light_direction));
    }
    EXPECT_EQ(seen[0], -43);
    EXPECT_EQ(seen[21], -1);
    EXPECT_EQ(seen[22], 1);
    EXPECT_EQ(Var(searchlight, vars::rotation_speed), 2);
    // 358 + 2 reaches 360, which comes back as 0.
    Set(searchlight, vars::light_direction, 358);
    tsl_Object_obj_angle_light_Step_0(searchlight, searchlight);
    EXPECT_EQ(Var(searchlight, vars::light_direction), 0);

    // A light given its turning switch before its first step keeps it and gets no speed of its own.
    ZZObjectBase* still = Make(60, 50, kObjAngleLight);
    Tsl_SetVar(still, vars::rotate_enabled, Tsl_Bool(false).v);
    tsl_Object_obj_angle_light_Step_0(still, still);
    EXPECT_EQ(Var(still, vars::light_direction), 0);
    TslValue speedName;
    RValue_SetString(&speedName.v, "rotation_speed");
    // The variable must not exist at all; a speed of 0 would not be enough.
    EXPECT_FALSE(Call(fns::variable_instance_exists, Tsl_GetSelf(still, vars::id), speedName).Truth());

    // A 4-frame cookie at 15 frames a second in a 60-step game: a quarter frame a step, back to 0 after 16.
    ZZObjectBase* cookie = Make(70, 50, kObjLightPar);
    TslValue sprite = Call(fns::sprite_create_from_surface, Tsl_GetRunner(nullptr, vars::application_surface), N(0),
                           N(0), N(4), N(4), Tsl_Bool(false), Tsl_Bool(false), N(0), N(0));
    static TslDirect addFrame{"sprite_add_from_surface"}, setSpeed{"sprite_set_speed"};
    // The sprite was created with one frame, so three more make the four.
    for (int i = 0; i < 3; ++i)
        Tsl_CallDirect(nullptr, nullptr, addFrame, sprite, Tsl_GetRunner(nullptr, vars::application_surface), N(0),
                       N(0), N(4), N(4), Tsl_Bool(false), Tsl_Bool(false));
    Tsl_CallDirect(nullptr, nullptr, setSpeed, sprite, N(15), N(0));
    Tsl_SetVar(cookie, vars::light_cookie_sprite, sprite.v);
    // 15 / 60 is 0.25 a step, so 15 steps give 3.75, and the next would reach 4, the frame count,
    // and wraps to 0.
    for (int i = 0; i < 15; ++i)
        tsl_Object_obj_light_par_Step_0(cookie, cookie);
    EXPECT_DOUBLE_EQ(Var(cookie, vars::cookie_index), 3.75);
    tsl_Object_obj_light_par_Step_0(cookie, cookie);
    EXPECT_DOUBLE_EQ(Var(cookie, vars::cookie_index), 0);
    // The sprite belongs to the engine and TearDown destroys instances only, so the test deletes
    // it.
    Call(fns::sprite_delete, sprite);
}

// --- the ultraviolet lamp against ghosts of the test's own: x, y, hp and an on_hit that counts
int g_hits = 0;

RValue* CountHit(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    Tsl_ResultUndefined(result);
    ++g_hits;
    return result;
}

class LightingLampTest : public LightingObjectsTest {
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        m_lamp = Make(100, 100, kObjLamp);
        Tsl_SetVar(m_lamp, vars::uv, Tsl_Bool(true).v);
        // A reach of 100 lets the distances in the cases be read straight from the coordinates.
        // The lamp at (100, 100) faces down with a cone of 180 degrees, so it lights the half
        // circle below it.
        Set(m_lamp, vars::light_radius, 100);
        g_hits = 0;
    }
    ZZObjectBase* Ghost(double x, double y)
    {
        ZZObjectBase* ghost = Make(x, y, kObjGhostFamily);
        Tsl_SetVar(ghost, vars::hp, N(10).v);
        // CountHit leaves hp alone, so any loss of hit points is the lamp's own doing.
        Tsl_SetVar(ghost, vars::on_hit, Tsl_Method(CountHit, nullptr).v);
        return ghost;
    }
    // One lamp step with a charge of exactly one second before it.
    void Charged()
    {
        // delta_time is in microseconds. The timer starts one frame short, for instance at 0.98
        // with a frame of 20000, and the step's own addition makes it one second.
        Set(m_lamp, vars::damage_timer, 1 - Tsl_GetRunner(nullptr, vars::delta_time).Real() / 1000000);
        tsl_Object_obj_lamp_Step_0(m_lamp, m_lamp);
    }
    ZZObjectBase* m_lamp = nullptr;
};

TEST_F(LightingLampTest, TheBeamHitsOnItsEdgesAndNotBeyond)
{
    struct Case {
        double x, y;
        bool hit;
        const char* where;
    };
    // Straight down is 100 away, exactly the radius. (200, 100) is also 100 away and 90 degrees
    // off the lamp's direction, which is half the cone, so both limits count as inside.
    const Case cases[] = {
        {100, 200, true, "straight down, at the reach"},   {100, 200.5, false, "past the reach"},
        {200, 100, true, "at the cone's edge and the reach"}, {100, 40, false, "behind the lamp"},
        {150, 101, true, "inside"},
    };
    for (const Case& c : cases) {
        ZZObjectBase* ghost = Ghost(c.x, c.y);
        g_hits = 0;
        Charged();
        EXPECT_EQ(g_hits, c.hit ? 1 : 0) << c.where;
        EXPECT_EQ(Var(ghost, vars::hp), c.hit ? 9 : 10) << c.where;
        // A hit starts the timer anew, while a step that finds nobody keeps the full charge for
        // later.
        EXPECT_EQ(Var(m_lamp, vars::damage_timer) < 1, c.hit) << c.where;
        // The ghost has to go before the next case, or it could take the hit meant for the next
        // one.
        Destroy(ghost);
    }
}

TEST_F(LightingLampTest, TwoGhostsInTheBeamLoseOneHitPointBetweenThem)
{
    ZZObjectBase* a = Ghost(100, 150);
    ZZObjectBase* b = Ghost(110, 150);
    Charged();
    EXPECT_EQ(g_hits, 1);
    // Of 20 hit points together one is lost; which ghost loses it is left open.
    EXPECT_EQ(Var(a, vars::hp) + Var(b, vars::hp), 19);
    tsl_Object_obj_lamp_Step_0(m_lamp, m_lamp);
    EXPECT_EQ(g_hits, 1) << "the charge starts again from nothing";
    // The charge is full again in the next call, so only the switched-off ultraviolet can be what
    // prevents a hit.
    Set(m_lamp, vars::uv, 0);
    Charged();
    EXPECT_EQ(g_hits, 1) << "a white lamp hurts nobody";
}

TEST_F(LightingObjectsTest, TheFlashlightSitsInThePlayersHand)
{
    ZZObjectBase* player = Make(300, 200, kObjPlayer);
    ZZObjectBase* flash = InstanceOf(Tsl_Var(player, vars::flash));
    ASSERT_NE(flash, nullptr);
    // The player created this instance itself, so TearDown would not know of it otherwise.
    m_made.push_back(flash);
    struct Case {
        double weapon, angle, dx, dy;
    };
    // The hand's offset depends on the weapon and turns with the body. For weapon 2 it is (16, 0),
    // and at 90 degrees (0, -16), because y grows downwards. At 180 degrees both signs flip, so
    // weapon 1's (-18, 4) is (18, -4) unturned.
    for (Case c : {Case{0, 0, 22, -5}, Case{2, 0, 16, 0}, Case{2, 90, 0, -16}, Case{1, 180, -18, 4}}) {
        Tsl_SetVar(player, vars::weapon_current, N(c.weapon).v);
        Tsl_SetVar(player, vars::body_angle, N(c.angle).v);
        tsl_Object_obj_flashlight_Step_2(flash, flash);
        EXPECT_NEAR(Get(flash, vars::x), 300 + c.dx, 1e-9) << c.weapon << " at " << c.angle;
        EXPECT_NEAR(Get(flash, vars::y), 200 + c.dy, 1e-9) << c.weapon << " at " << c.angle;
    }
    // Paused, it stays; with no player, it goes.
    Tsl_SetGlobal(vars::pause, Tsl_Bool(true).v);
    Set(player, vars::x, 0);
    tsl_Object_obj_flashlight_Step_2(flash, flash);
    // The last case left the light at 300 - 18 = 282; following the player to x 0 would have moved
    // it far off.
    EXPECT_NEAR(Get(flash, vars::x), 300 - 18, 1e-9);
    // Pause is lifted first, since a paused step leaves the light as it is.
    Tsl_SetGlobal(vars::pause, Tsl_Bool(false).v);
    Destroy(player);
    tsl_Object_obj_flashlight_Step_2(flash, flash);
    EXPECT_FALSE(Call(fns::instance_exists, Tsl_GetSelf(flash, vars::id)).Truth());
}

TEST_F(LightingObjectsTest, WallsTurnWhenAskedAndTheirDestroyForcesOneRebuild)
{
    ZZObjectBase* wall = Make(50, 50, kObjWallFamily);
    ZZObjectBase* other = Make(90, 50, kObjWallFamily);
    ZZObjectBase* dynamic = Make(70, 50, kObjWallDynamic);
    EXPECT_TRUE(RValue_ToBool(&Tsl_Var(wall, vars::is_static)));
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(dynamic, vars::is_static)));
    EXPECT_STREQ(Tsl_Var(dynamic, vars::wall_shape).str->text, "rect");
    Tsl_SetVar(wall, vars::rot, Tsl_Bool(true).v);
    // One degree a step makes 90 after 90 steps, and the wall without rot stays at 0.
    for (int i = 0; i < 90; ++i) {
        tsl_Object_obj_wall_Step_0(wall, wall);
        tsl_Object_obj_wall_Step_0(other, other);
    }
    EXPECT_EQ(Get(wall, vars::image_angle), 90);
    EXPECT_EQ(Get(other, vars::image_angle), 0);

    TslValue system = NewSystem(0.5, 0.2);
    // Made the global system before the walls go, because their destroy event has to reach this
    // system's flag.
    Tsl_SetGlobal(vars::lighting, system.v);
    Lit_CallMember(nullptr, system.v, vars::UpdateStaticWalls, N(-1), Game_String(5));
    Destroy(wall);
    Destroy(other);
    // An update clears the flag, as the check below shows, so finding it set here is the work of
    // the destroys. Two walls went, yet the single flag asks for just one rebuild.
    EXPECT_TRUE(Tsl_Get(system.v, vars::force_rebuild_static).Truth());
    Lit_CallMember(nullptr, system.v, vars::UpdateStaticWalls, N(-1), Game_String(5));
    EXPECT_FALSE(Tsl_Get(system.v, vars::force_rebuild_static).Truth()) << "one rebuild used the flag";
    // The system is the test's own, so its cleanup has to be called by hand.
    Lit_CallMember(nullptr, system.v, vars::Cleanup);
}

TEST_F(LightingObjectsTest, FogDriftsStepsItsPatternAndIsCulledWithAMargin)
{
    ZZObjectBase* zone = Make(0, 0, kObjFogZone);
    Set(zone, vars::fog_drift_speed, 0);
    tsl_Object_obj_fog_zone_Step_0(zone, zone);
    EXPECT_EQ(Var(zone, vars::drift_x), 0);
    EXPECT_EQ(Var(zone, vars::drift_y), 10);
    for (int i = 0; i < 3; ++i)
        tsl_Object_obj_fog_zone_KeyPress_18(zone, zone);
    EXPECT_EQ(Var(zone, vars::pattern_type), 6);

    // The zone is 64 wide round its x: its right edge exactly 50 left of the view is drawn, half a unit more is not.
    PlaceCamera(200, 0, 160, 120);
    BuiltinSpy spy({"shader_set", "shader_set_uniform_f"});
    // The view starts at x 200. At x 118 the zone's right edge is 118 + 32 = 150, exactly 50 away
    // and still drawn; at 117.5 it is 149.5 and culled.
    for (auto [x, drawn] : {std::pair{200 - 50 - 32.0, 1u}, std::pair{200 - 50.5 - 32, 0u}}) {
        spy.Clear();
        Set(zone, vars::x, x);
        // The middle of the 120-high view, so that x alone decides the culling.
        Set(zone, vars::y, 60);
        tsl_Object_obj_fog_zone_Draw_73(zone, zone);
        EXPECT_EQ(spy.Of("shader_set").size(), drawn) << x;
        EXPECT_EQ(spy.Of("shader_set_uniform_f").empty(), drawn == 0) << "a culled zone sets no uniform";
    }
}

// --- the debug panel, over real frames
class LightingPanelTest : public LightingObjectsTest {
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        m_panel = Make(0, 0, kObjDebug);
    }
    // A key pressed in one frame and seen up in the next, so that pressing it again counts.
    static void Tap(int32_t key)
    {
        Down(key);
        EngineHarness::StepFrames(1);
        Up(key);
        EngineHarness::StepFrames(1);
    }
    // The key held for n frames.
    static void Hold(int32_t key, int frames)
    {
        // Unlike Tap, no frame runs after the key goes up, so the frames of successive holds can
        // be counted directly against the cooldown.
        Down(key);
        EngineHarness::StepFrames(frames);
        Up(key);
    }
    double Panel(const TSLNameRecord& name) { return Var(m_panel, name); }
    ZZObjectBase* m_panel = nullptr;
};

TEST_F(LightingPanelTest, ArrowsSelectAndChangeWithTheirCooldowns)
{
    EXPECT_EQ(Panel(vars::debug_total_params), 12);
    EXPECT_EQ(Panel(vars::debug_target_light), -4);
    EXPECT_FALSE(RValue_ToBool(&Tsl_Var(m_panel, vars::debug_ui_enabled)));
    // 114 is F3 in the Windows key codes. Switching the panel on also picks its target light,
    // which is why the target is read only afterwards.
    Tap(114);
    ASSERT_TRUE(RValue_ToBool(&Tsl_Var(m_panel, vars::debug_ui_enabled)));
    ZZObjectBase* target = InstanceOf(Tsl_Var(m_panel, vars::debug_target_light));
    ASSERT_NE(target, nullptr) << "the room's lights were numbered and the last one taken";

    Hold(40, 1);
    EXPECT_EQ(Panel(vars::debug_selected_index), 1) << "Down acts at once";
    // The cooldown left by the last key would swallow the next press, so it is cleared by hand
    // before an independent check.
    Set(m_panel, vars::debug_input_cooldown, 0);
    Set(m_panel, vars::debug_selected_index, 0);
    Hold(38, 1);
    EXPECT_EQ(Panel(vars::debug_selected_index), 11) << "Up from the first goes to the last";
    EXPECT_EQ(Panel(vars::debug_input_cooldown), 8);
    // The cooldown falls from 8 to 0 in the eighth frame and the key acts in that same frame: 11
    // goes on to 12, which wraps to 0.
    Hold(40, 8);
    EXPECT_EQ(Panel(vars::debug_selected_index), 0) << "held, Down acts again eight steps after Up";

    // Right on the radius: +10 at once, +10 three steps later, held within 10 to 500.
    Tsl_SetVar(target, vars::light_radius, N(150).v);
    Set(m_panel, vars::debug_input_cooldown, 0);
    Hold(39, 1);
    EXPECT_EQ(Var(target, vars::light_radius), 160);
    // Changing a value waits 3 frames, less than the 8 for moving the selection, so three held
    // frames add exactly one more 10.
    Hold(39, 3);
    EXPECT_EQ(Var(target, vars::light_radius), 170);
    Tsl_SetVar(target, vars::light_radius, N(500).v);
    // Without this the press might not act at all, and an unchanged 500 would prove nothing about
    // the limit.
    Set(m_panel, vars::debug_input_cooldown, 0);
    Hold(39, 1);
    EXPECT_EQ(Var(target, vars::light_radius), 500);

    // The render scale steps off its grid from the minimum.
    TslValue system = Lit_System();
    Tsl_Set(system.v, vars::render_scale, N(0.1).v);
    Set(m_panel, vars::debug_selected_index, 11);
    Set(m_panel, vars::debug_input_cooldown, 0);
    // Left takes 0.1 off and stops at the minimum 0.05; Right then adds 0.1 to that and gives
    // 0.15, not 0.1.
    Hold(37, 1);
    EXPECT_DOUBLE_EQ(Field(system, vars::render_scale), 0.05);
    Set(m_panel, vars::debug_input_cooldown, 0);
    Hold(39, 1);
    EXPECT_DOUBLE_EQ(Field(system, vars::render_scale), 0.15);
    // TearDown puts the room's system back but not its fields, so the scale is restored here.
    Tsl_Set(system.v, vars::render_scale, N(0.5).v);
}

TEST_F(LightingPanelTest, TabCyclesTheLightsAndXZMoveTheDarknessAlways)
{
    TslValue ambient = Tsl_Get(Lit_System().v, vars::ambient);
    double alpha = Field(ambient, vars::alpha);
    Tap(90);
    EXPECT_NEAR(Field(ambient, vars::alpha), alpha - 0.1, 1e-12) << "Z with the panel off";
    // From full darkness X has nowhere to go, so the value must stay at 1.
    Lit_CallMember(nullptr, ambient.v, vars::SetAlpha, N(1));
    Tap(88);
    EXPECT_EQ(Field(ambient, vars::alpha), 1);
    // The ambient belongs to the shared room system, so the alpha found at the start is put back.
    Lit_CallMember(nullptr, ambient.v, vars::SetAlpha, N(alpha));

    Tap(114);
    double first = Panel(vars::debug_target_light);
    double lights = Call(fns::instance_exists, N(first)).Truth() ? double(Compiled_InstanceNumber(nullptr, nullptr,
                                                                                                  kObjLightPar))
                                                                 : 0;
    // With a single light the round would close trivially, and with no target the count is 0, so
    // the test stops here.
    ASSERT_GE(lights, 2);
    std::vector<double> seen{first};
    for (int i = 0; i < int(lights); ++i) {
        Tap(9);
        seen.push_back(Panel(vars::debug_target_light));
    }
    EXPECT_EQ(seen.back(), first) << "a full round comes back";
    // The last entry repeats the first and is left out. With three lights seen is A, B, C, A: the
    // first three are sorted so that equal ones would lie side by side, where std::unique finds
    // them.
    std::sort(seen.begin(), seen.end() - 1);
    EXPECT_EQ(std::unique(seen.begin(), seen.end() - 1), seen.end() - 1) << "every light once";
}

TEST_F(LightingPanelTest, ThePanelDrawsItsRowsTwentyPixelsApart)
{
    Tap(114);
    // Set up after the panel is switched on, so that only the calls of the single frame below are
    // compared.
    BuiltinSpy spy({"draw_text"});
    EngineHarness::StepFrames(1);
    std::vector<double> rows;
    // The first argument is x and the second y, so this keeps the column at x 20 and drops other
    // texts.
    for (const std::vector<double>& call : spy.Of("draw_text"))
        if (call[0] == 20)
            rows.push_back(call[1]);
    // The loop adds the nine rows from 220 to 380. Gaps of 30, such as 150 to 180 or 380 to 410,
    // part the groups, and since the lists are compared in order, the rows must also be drawn from
    // top to bottom.
    std::vector<double> expected{45, 70, 90, 110, 130, 150, 180, 200};
    for (double y = 220; y <= 380; y += 20)
        expected.push_back(y);
    for (double y : {410, 430, 450, 470, 500, 520})
        expected.push_back(y);
    EXPECT_EQ(rows, expected);
}

} // namespace
