// obj_bullet_pool (object 5), the boss's fixed set of recycled bullets, and obj_bullet (object 6), the player's
// projectile: it flies straight, hurts the first zombie-family instance it meets, sparks at walls and expires
// after 600 pixels.
#include "Actor.h"
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Tsl.h"
#include "core/GC.h"
#include "objects/Code_With.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Create.h"
#include "script/Function_Math.h"

namespace {

constexpr double kRange = 600;

TslValue N(double number)
{
    return Tsl_Number(number);
}

void DestroySelf(ZZObjectBase* self, ZZObjectBase* other)
{
    Compiled_InstanceDestroy(self, other, 0, nullptr);
}

} // namespace

void tsl_Object_obj_bullet_pool_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_bullet_pool_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // Creation, get_bullet and CleanUp all use this as their loop bound, so it must keep matching
    // the length of the pool array.
    Tsl_SetVar(self, vars::pool_size, N(100).v);
    frame.SetLine(3);
    Tsl_SetVar(self, vars::pool, Tsl_Call(self, other, fns::array_create, Tsl_Var(self, vars::pool_size)).v);
    frame.SetLine(5);
    for (TslValue i = N(0); Tsl_Less(i.v, Tsl_Var(self, vars::pool_size)); ++i.v) {
        frame.SetLine(6);
        TslValue bullet = Tsl_Call(self, other, fns::instance_create_layer, N(0), N(0), Game_String(55),
                                   Tsl_Asset(TSL_OBJECT, kObjBossBullet));
        frame.SetLine(7);
        // Inactive bullets skip their Step and count as free for get_bullet. Visibility has to be
        // cleared here as well, since the bullet's Create does not touch it and the whole pool
        // would show at the origin.
        Tsl_Set(bullet.v, vars::active, Tsl_Bool(false).v);
        Tsl_Set(bullet.v, vars::visible, Tsl_Bool(false).v);
        frame.SetLine(9);
        Tsl_SetElement(self, Tsl_OwnVar(self, vars::pool), i.Int(), bullet.v);
    }
    frame.SetLine(12);
    Tsl_SetVar(self, vars::get_bullet, Tsl_Method(tsl_Script_anon_40_338_40_tsl_Object_obj_bullet_pool_Create_0, self).v);
}

// get_bullet(): the pooled bullet of the lowest slot that is not active, or -4.
RValue* tsl_Script_anon_40_338_40_tsl_Object_obj_bullet_pool_Create_0(ZZObjectBase* self, ZZObjectBase*,
                                                                     RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@338@tsl_Object_obj_bullet_pool_Create_0");
    Tsl_ResultUndefined(result);
    // Scans from slot 0 on each call. With slots 0 to 2 in flight it returns slot 3; if slot 1 has
    // come back by then, it returns slot 1. The bullet is not reserved, so the caller must set
    // active before asking again.
    for (TslValue i = N(0); Tsl_Less(i.v, Tsl_Var(self, vars::pool_size)); ++i.v) {
        frame.SetLine(14);
        TslValue bullet = Tsl_Element(Tsl_Var(self, vars::pool), i.Int());
        if (!Tsl_Get(bullet.v, vars::active).Truth()) {
            frame.SetLine(15);
            return Tsl_Return(result, std::move(bullet));
        }
    }
    frame.SetLine(18);
    return Tsl_Return(result, Tsl_NoOne());
}

void tsl_Object_obj_bullet_pool_CleanUp_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_bullet_pool_CleanUp_0");
    for (TslValue i = N(0); Tsl_Less(i.v, Tsl_Var(self, vars::pool_size)); ++i.v) {
        frame.SetLine(3);
        TslValue bullet = Tsl_Element(Tsl_Var(self, vars::pool), i.Int());
        // A bullet may already be gone when this runs, for example while a room is being torn
        // down, so each one is checked before it is destroyed.
        if (Tsl_Call(self, other, fns::instance_exists, bullet).Truth()) {
            frame.SetLine(4);
            // One argument names the instance to destroy; the call without arguments in
            // DestroySelf removes self.
            RValue* args[] = {&bullet.v};
            Compiled_InstanceDestroy(self, other, 1, args);
        }
    }
}

void tsl_Object_obj_bullet_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_bullet_PreCreate_0");
    frame.SetLine(1);
    // The inherited event runs first so that the light settings below win over values the parent
    // assigns.
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::light_radius, N(5).v);
    // All 32 bits set, which does not fit a signed 32-bit integer, hence the 64-bit value.
    Tsl_SetVar(self, vars::light_color, Tsl_Int64(4294967295LL).v);
    Tsl_SetVar(self, vars::light_intensity, N(0.5).v);
    Tsl_SetVar(self, vars::light_falloff, N(1).v);
    Tsl_SetVar(self, vars::center_brightness, N(1).v);
}

void tsl_Object_obj_bullet_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_bullet_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(3);
    // Create runs while the instance is being made, so a shooter must assign direction, speed or
    // damage afterwards for them to last. Left alone, the bullet flies along heading 0 and takes
    // off no hp.
    Tsl_SetSelf(self, vars::direction, N(0).v);
    Tsl_SetVar(self, vars::speed_val, N(12).v);
    Tsl_SetVar(self, vars::damage, N(0).v);
    // Taken before the first move, because Step measures both the range and the spark direction
    // from this starting point.
    Tsl_SetVar(self, vars::from_x, Tsl_GetSelf(self, vars::x).v);
    Tsl_SetVar(self, vars::from_y, Tsl_GetSelf(self, vars::y).v);
    Tsl_SetSelf(self, vars::image_angle, Tsl_GetSelf(self, vars::direction).v);
    frame.SetLine(10);
    // Reseeds the random generator before the three picks below, so they vary from run to run.
    Tsl_Call(self, other, fns::randomise);
    frame.SetLine(12);
    // Each sound is picked once per bullet and kept; Step only plays the stored choice.
    Tsl_SetVar(self, vars::bullet_impact, Game_ChooseSound({25, 26, 27, 28, 29, 30, 31, 32}).v);
    Tsl_SetVar(self, vars::bullet_hit, Game_ChooseSound({1, 2, 3, 4, 5, 6, 7, 8}).v);
    Tsl_SetVar(self, vars::zomb_hit, Game_ChooseSound({65, 66, 67, 68, 69, 70}).v);
}

// Moves first, then tests zombie, wall and range in that order. Each hit destroys the bullet and
// returns, so it ends in one way only, and a zombie touched at a wall takes the hit.
void tsl_Object_obj_bullet_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_bullet_Step_0");
    frame.SetLine(2);
    if (RValue_ToBool(&Tsl_Global(vars::pause)))
        return;
    frame.SetLine(4);
    float speed = float(RValue_ToReal(&Tsl_Var(self, vars::speed_val)));
    TslValue direction = Tsl_GetSelf(self, vars::direction);
    float heading = float(direction.Real());
    // Heading 90 at speed 12 leaves x alone and lowers y by 12, since y grows downwards.
    // Collisions are tested at the new position only, which is why x and y are read again after
    // the move.
    Tsl_SetSelf(self, vars::x, N(Tsl_GetSelf(self, vars::x).Real() + Math_LengthDirX(speed, heading)).v);
    Tsl_SetSelf(self, vars::y, N(Tsl_GetSelf(self, vars::y).Real() + Math_LengthDirY(speed, heading)).v);
    Tsl_SetSelf(self, vars::image_angle, direction.v);
    TslValue x = Tsl_GetSelf(self, vars::x);
    TslValue y = Tsl_GetSelf(self, vars::y);

    frame.SetLine(8);
    TslValue target = Tsl_Call(self, other, fns::instance_place, x, y, Tsl_Asset(TSL_OBJECT, kObjZombie));
    if (!Tsl_Equal(target.v, Tsl_NoOne().v)) {
        frame.SetLine(10);
        // Nothing clamps the result, so hp can drop below zero. Death is not decided here; the
        // boss, for one, checks for hp at or below 0 in its own Step.
        TslValue hp(Tsl_Get(target.v, vars::hp).v - Tsl_Var(self, vars::damage));
        Tsl_Set(target.v, vars::hp, hp.v);
        frame.SetLine(11);
        // Read from the target after its hp has been lowered, so the handler sees the new value.
        // Whatever this bullet can hit needs both hp and on_hit, even if the handler does nothing.
        TslValue onHit = Tsl_Get(target.v, vars::on_hit);
        Tsl_CallMethod(self, other, onHit.v);
        frame.SetLine(12);
        Tsl_Call(self, other, fns::audio_play_sound, Tsl_Var(self, vars::bullet_hit), N(1), Tsl_Bool(false));
        Tsl_Call(self, other, fns::audio_play_sound, Tsl_Var(self, vars::zomb_hit), N(1), Tsl_Bool(false));
        frame.SetLine(14);
        DestroySelf(self, other);
        return;
    }

    frame.SetLine(18);
    // Walls come as tiles and as objects; the object test runs only when no tile was met.
    bool wall = Tsl_CallScript(tsl_Script_tile_meeting, self, other, x, y, Game_String(56)).Truth() ||
                Tsl_Call(self, other, fns::place_meeting, x, y, Tsl_Asset(TSL_OBJECT, kObjWall)).Truth();
    if (wall) {
        frame.SetLine(20);
        double fx = RValue_ToReal(&Tsl_Var(self, vars::from_x));
        double fy = RValue_ToReal(&Tsl_Var(self, vars::from_y));
        double dir = Math_PointDirection(float(fx), float(fy), float(x.Real()), float(y.Real()));
        // Inside the loop withSelf is a player, so this keeps hold of the bullet, whose position
        // the sparks need.
        ZZObjectBase* bullet = self;
        ZZObjectBase* withSelf = self;
        ZZObjectBase* withOther = other;
        TslValue players = Tsl_Asset(TSL_OBJECT, kObjPlayer);
        WithList list;
        if (WithList_Begin(&list, &withSelf, &withOther, &players.v) > 0) {
            do {
                frame.SetLine(22);
                // Sparks spray back the way the bullet came, in a 120 degree fan around dir + 180:
                // a bullet flying at 0 throws them between 120 and 240. The direction must be set
                // before the particles are created, as they take it at birth.
                Tsl_Call(withSelf, withOther, fns::part_type_direction, Tsl_Var(withSelf, vars::part_spark),
                         N(dir + 120), N(dir + 240), N(0), N(0));
                frame.SetLine(23);
                // The particle system belongs to the player, so the sparks outlive the bullet
                // destroyed below.
                Tsl_Call(withSelf, withOther, fns::part_particles_create, Tsl_Var(withSelf, vars::part_sys),
                         Tsl_GetSelf(bullet, vars::x), Tsl_GetSelf(bullet, vars::y),
                         Tsl_Var(withSelf, vars::part_spark), N(8));
            } while (WithList_Next(&list, &withSelf));
        }
        // Closes the list even when no player was found, so it stays outside the if.
        WithList_End(&list, &withSelf, &withOther);
        frame.SetLine(26);
        Tsl_Call(self, other, fns::audio_play_sound, Tsl_Var(self, vars::bullet_impact), N(1), Tsl_Bool(false));
        frame.SetLine(27);
        DestroySelf(self, other);
        return;
    }

    frame.SetLine(31);
    TslValue distance = Tsl_Call(self, other, fns::point_distance, Tsl_Var(self, vars::from_x),
                                 Tsl_Var(self, vars::from_y), x, y);
    // Exactly 600 still flies on. At speed 12 along heading 0, the 50th move reaches 600 and the
    // 51st ends the bullet.
    if (distance.Real() > kRange)
        DestroySelf(self, other);
}
