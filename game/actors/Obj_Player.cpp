// obj_player (object 36): its tuning and creation, the collision test it hands to its mover, and its clean-up.
#include "Actor.h"
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Tsl.h"
#include "core/GC.h"

namespace {

// Fills the player instance with its starting variables, supplies the wall test used when it
// moves, and releases its particle resources. Creation writes plain instance variables on self,
// and the Step and Draw events later read and change them by the same names. CreateParticles
// leaves its ids in such variables too, and the clean-up event destroys them from there. Maxima
// are written before the current values copied from them, so that order has to stay.
TslValue Sprite(int32_t index)
{
    return Tsl_Asset(TSL_SPRITE, index);
}

TslValue Room(int32_t index)
{
    return Tsl_Asset(TSL_ROOM, index);
}

void CreateParticles(ZZObjectBase* self, ZZObjectBase* other, ScriptFrameScope& frame)
{
    frame.SetLine(80);
    Tsl_SetVar(self, vars::part_sys, Tsl_Call(self, other, fns::part_system_create).v);
    TslValue system = Tsl_Copy(Tsl_Var(self, vars::part_sys));
    Tsl_SetVar(self, vars::part_sys_layer, Tsl_Call(self, other, fns::part_system_get_layer, system).v);
    Tsl_Call(self, other, fns::part_system_depth, system, Tsl_Number(0));
    auto n = [](double value) { return Tsl_Number(value); };

    frame.SetLine(84);
    Tsl_SetVar(self, vars::part_muzzle, Tsl_Call(self, other, fns::part_type_create).v);
    TslValue muzzle = Tsl_Copy(Tsl_Var(self, vars::part_muzzle));
    Tsl_Call(self, other, fns::part_type_sprite, muzzle, Sprite(kSpriteMuzzle), Tsl_Bool(true), Tsl_Bool(true),
             Tsl_Bool(false));
    // Size starts between 0.05 and 0.1 and shrinks by 0.001 a step; over the 50 steps of life that
    // is 0.05, so the smallest particles reach zero just as they expire.
    Tsl_Call(self, other, fns::part_type_size, muzzle, n(0.05), n(0.1), n(-0.001), n(0));
    Tsl_Call(self, other, fns::part_type_speed, muzzle, n(0), n(0), n(0), n(0.1));
    Tsl_Call(self, other, fns::part_type_life, muzzle, n(50), n(50));
    Tsl_Call(self, other, fns::part_type_alpha2, muzzle, n(1), n(0));
    Tsl_Call(self, other, fns::part_type_colour2, muzzle, n(16777215), n(12632256));

    frame.SetLine(92);
    Tsl_SetVar(self, vars::part_spark, Tsl_Call(self, other, fns::part_type_create).v);
    TslValue spark = Tsl_Copy(Tsl_Var(self, vars::part_spark));
    Tsl_Call(self, other, fns::part_type_shape, spark, n(0));
    Tsl_Call(self, other, fns::part_type_size, spark, n(1), n(1), n(-0.02), n(0));
    // Each spark loses 0.2 of its speed a step, so one that lives 15 steps has slowed by up to 3,
    // while the gravity toward 270 degrees bends it down the screen.
    Tsl_Call(self, other, fns::part_type_speed, spark, n(2), n(5), n(-0.2), n(0));
    Tsl_Call(self, other, fns::part_type_life, spark, n(8), n(15));
    Tsl_Call(self, other, fns::part_type_alpha2, spark, n(1), n(0));
    Tsl_Call(self, other, fns::part_type_colour2, spark, n(16777215), n(16777215));
    Tsl_Call(self, other, fns::part_type_gravity, spark, n(0.2), n(270));
}

} // namespace

void tsl_Object_obj_player_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::hp_max, Tsl_Number(100).v);
    Tsl_SetVar(self, vars::hp, Tsl_Var(self, vars::hp_max));
    Tsl_SetVar(self, vars::stamina_max, Tsl_Number(100).v);
    Tsl_SetVar(self, vars::stamina, Tsl_Var(self, vars::stamina_max));
    // Step multiplies regeneration and drain by elapsed seconds, so a full 100 stamina lasts about
    // 3.3 seconds of sprinting and refills in 10. The two speeds are per step and not scaled by
    // time.
    Game_SetNumbers(self, frame, 6,
                    {{vars::stamina_regen, 10}, {vars::stamina_drain, 30}, {vars::speed_walk, 2},
                     {vars::speed_sprint, 3}});
    Tsl_SetVar(self, vars::speed_current, Tsl_Var(self, vars::speed_walk));

    frame.SetLine(12);
    Tsl_SetVar(self, vars::flashlight_charge_max, Tsl_Number(200).v);
    Tsl_SetVar(self, vars::flashlight_charge, Tsl_Var(self, vars::flashlight_charge_max));
    // Drain and regeneration are per-second rates as well: 200 charge at 5 lasts 40 seconds, and
    // recharging at 10 takes 20.
    Game_SetNumbers(self, frame, 14,
                    {{vars::flashlight_drain, 5}, {vars::flashlight_regen, 10}, {vars::flashlight_damage, 8}});
    Tsl_SetVar(self, vars::flashlight_on, Tsl_Bool(false).v);
    Game_SetNumbers(self, frame, 18,
                    {{vars::damage_pistol, 20}, {vars::damage_shotgun, 20}, {vars::damage_smg, 12},
                     {vars::flashlight_intensity, 0.5}});
    frame.SetLine(22);
    // Element 0 is the rounds loaded, element 1 the reserve. The loaded counts match the
    // capacities in Reload, 12 and 6, so a change here needs one there.
    Tsl_SetVar(self, vars::ammo_pistol, Tsl_Array(self, Tsl_Number(12), Tsl_Number(0)).v);
    Tsl_SetVar(self, vars::ammo_shotgun, Tsl_Array(self, Tsl_Number(6), Tsl_Number(12)).v);

    frame.SetLine(25);
    TslValue test = Tsl_Method(tsl_Script_anon_40_1030_40_tsl_Object_obj_player_Create_0, self);
    TslValue mover = Tsl_CallScript(tsl_Script_use_tdmc, self, other, test, Tsl_Undefined(), Tsl_Undefined(),
                                    Tsl_Undefined());
    Tsl_SetVar(self, vars::move, mover.v);

    frame.SetLine(28);
    Tsl_SetVar(self, vars::weapon_current, Tsl_Int64(0).v);
    frame.SetLine(29);
    // Rows follow weapon_current (0 unarmed, 1 pistol, 2 shotgun), and each pair holds the sprite
    // for flashlight off, then on. The shotgun repeats sprite 12, so its body looks the same in
    // both states.
    TslValue unarmed = Tsl_Array(self, Sprite(10), Sprite(9));
    TslValue pistol = Tsl_Array(self, Sprite(11), Sprite(8));
    TslValue shotgun = Tsl_Array(self, Sprite(12), Sprite(12));
    Tsl_SetVar(self, vars::body_sprites, Tsl_Array(self, unarmed, pistol, shotgun).v);
    Game_SetNumbers(self, frame, 36, {{vars::move_x, 0}, {vars::move_y, 0}});
    Tsl_SetVar(self, vars::is_moving, Tsl_Bool(false).v);
    Tsl_SetVar(self, vars::is_sprinting, Tsl_Bool(false).v);
    Game_SetNumbers(self, frame, 40,
                    {{vars::leg_angle, 0}, {vars::leg_frame, 0}, {vars::leg_anim_spd, 0.25}, {vars::body_angle, 0}});

    frame.SetLine(46);
    TslValue x = Tsl_GetSelf(self, vars::x);
    TslValue y = Tsl_GetSelf(self, vars::y);
    TslValue circle = Tsl_Asset(TSL_OBJECT, kObjVisionCircle);
    // The circle is created only when none exists, so a second player creation does not add
    // another.
    if (!Tsl_Call(self, other, fns::instance_exists, circle).Truth())
        Tsl_Call(self, other, fns::instance_create_layer, x, y, Game_String(145), circle);
    frame.SetLine(49);
    // The id is kept because Step sets the light's intensity and colour through it.
    Tsl_SetVar(self, vars::flash,
               Tsl_Call(self, other, fns::instance_create_layer, x, y, Game_String(145),
                        Tsl_Asset(TSL_OBJECT, kObjFlashlight))
                   .v);

    // uv_fov is the full cone, 45 degrees, so UvDamage accepts 22.5 to either side;
    // uv_damage_timer collects seconds.
    Game_SetNumbers(self, frame, 52,
                    {{vars::uv_fov, 45}, {vars::uv_range, 150}, {vars::uv_damage, 8}, {vars::uv_drain, 15},
                     {vars::uv_damage_timer, 0}});
    Tsl_SetVar(self, vars::uv_mode, Tsl_Bool(false).v);
    // Cooldowns count Step events, not seconds, since shoot_timer drops by one in each. Six
    // pellets over 15 degrees leave 3 degrees between neighbours.
    Game_SetNumbers(self, frame, 58,
                    {{vars::uv_color, 16711935}, {vars::normal_color, 16777215}, {vars::pistol_barrel_dist, 20},
                     {vars::pistol_barrel_angle, 0}, {vars::shotgun_barrel_dist, 22}, {vars::shotgun_barrel_angle, 0},
                     {vars::shotgun_pellets, 6}, {vars::shotgun_spread, 15}, {vars::shoot_cooldown_pistol, 20},
                     {vars::shoot_cooldown_shotgun, 45}, {vars::shoot_timer, 0}});
    frame.SetLine(70);
    Tsl_SetVar(self, vars::is_reloading, Tsl_Bool(false).v);
    Game_SetNumbers(self, frame, 71,
                    {{vars::reload_timer, 0}, {vars::reload_time_pistol, 90}, {vars::reload_time_shotgun, 150}});

    CreateParticles(self, other, frame);

    Game_SetNumbers(self, frame, 103,
                    {{vars::step_timer, 0}, {vars::step_interval_walk, 40}, {vars::step_interval_sprint, 24}});
    frame.SetLine(106);
    // Footsteps looks the current room up in these two lists; a room in neither makes no step
    // sound.
    Tsl_SetVar(self, vars::rooms_indoor, Tsl_Array(self, Room(5), Room(1), Room(2)).v);
    Tsl_SetVar(self, vars::rooms_outdoor, Tsl_Array(self, Room(6), Room(7), Room(8), Room(0)).v);

    frame.SetLine(109);
    // Starting equal to hp keeps the first Step from seeing a loss and showing the hit overlay.
    Tsl_SetVar(self, vars::hp_prev, Tsl_Var(self, vars::hp));
    Game_SetNumbers(self, frame, 110, {{vars::hit_alpha, 0}, {vars::hit_fade_speed, 0.25}});
}

// The collision test of the player's mover: a wall tile of "Tiles_4", else an obj_wall instance.
RValue* tsl_Script_anon_40_1030_40_tsl_Object_obj_player_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                  RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@1030@tsl_Object_obj_player_Create_0");
    Tsl_ResultUndefined(result);
    const RValue& x = Tsl_Arg(argc, args, 0);
    const RValue& y = Tsl_Arg(argc, args, 1);
    frame.SetLine(26);
    // A tile hit returns at once, so the instance test runs only where no tile was met.
    if (Tsl_CallScript(tsl_Script_tile_meeting, self, other, x, y, Game_String(144)).Truth())
        return Tsl_Return(result, Tsl_Bool(true));
    return Tsl_Return(result, Tsl_Bool(Tsl_Call(self, other, fns::place_meeting, x, y,
                                                Tsl_Asset(TSL_OBJECT, kObjWall))
                                           .Truth()));
}

void tsl_Object_obj_player_CleanUp_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_CleanUp_0");
    frame.SetLine(2);
    // Particle types are resources of their own that outlive the system, so both are destroyed
    // explicitly besides it.
    Tsl_Call(self, other, fns::part_type_destroy, Tsl_Var(self, vars::part_muzzle));
    frame.SetLine(3);
    Tsl_Call(self, other, fns::part_type_destroy, Tsl_Var(self, vars::part_spark));
    frame.SetLine(4);
    Tsl_Call(self, other, fns::part_system_destroy, Tsl_Var(self, vars::part_sys));
}
