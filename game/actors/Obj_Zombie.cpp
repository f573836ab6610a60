// obj_zombie (object 49): wanders about its home point on grid paths, chases the player who comes near, bites at
// close range, walks home when the player gets away; bleeds when shot and bursts when it dies. Its particle
// systems and types outlive it, so the last blood and the death burst play to their end.
#include "Actor.h"
#include "core/GC.h"
#include "script/Function_Math.h"

#include <cmath>

namespace {

constexpr int32_t kBurstDeath = 9;

TslValue N(double number)
{
    return Tsl_Number(number);
}

TslValue PlayerX()
{
    return Game_Of(kObjPlayer, vars::x);
}
TslValue PlayerY()
{
    return Game_Of(kObjPlayer, vars::y);
}

// The blood types' settings; only the shape, the scale and whether the orientation follows the motion differ.
void SetBloodType(const Actor& a, const RValue& type, double shape, double scale, bool relative)
{
    a.Call(fns::part_type_shape, type, N(shape));
    a.Call(fns::part_type_size, type, N(1), N(1), N(0), N(0));
    a.Call(fns::part_type_scale, type, N(scale), N(scale));
    // The change of -0.01 a step is slight: over the life of 20 steps set below, the speed falls
    // from 3 to about 2.8.
    a.Call(fns::part_type_speed, type, N(3), N(3), N(-0.01), N(0));
    a.Call(fns::part_type_gravity, type, N(0), N(270));
    a.Call(fns::part_type_orientation, type, N(0), N(0), N(0), N(0), Tsl_Bool(relative));
    a.Call(fns::part_type_colour3, type, N(255), N(255), N(3879850));
    a.Call(fns::part_type_alpha3, type, N(1), N(1), N(1));
    a.Call(fns::part_type_blend, type, Tsl_Bool(false));
    a.Call(fns::part_type_life, type, N(20), N(20));
}

// Both blood types aimed away from the player in a 60-degree cone.
void AimBlood(const Actor& a)
{
    constexpr double kSpread = 60;
    // Measured from the player to the zombie, so the cone points on past the zombie. With the
    // player at (100, 100) and the zombie at (200, 100), d is 0 and the particles leave between
    // -30 and 30 degrees.
    double d = Math_PointDirection(float(PlayerX().Real()), float(PlayerY().Real()), float(a.Builtin(vars::x)),
                                   float(a.Builtin(vars::y)));
    for (const TSLNameRecord* type : {&vars::_ptype1, &vars::_ptype2})
        a.Call(fns::part_type_direction, a.Value(*type), N(d - kSpread / 2), N(d + kSpread / 2), N(0), N(0));
}

void BuildPath(const Actor& a, const RValue& x, const RValue& y)
{
    Tsl_CallMethod(a.self, a.other, Tsl_Copy(a.Value(vars::_build_path)).v, x, y);
}

void MoveAlongPath(const Actor& a, const TSLNameRecord& speed)
{
    Tsl_CallMethod(a.self, a.other, Tsl_Copy(a.Value(vars::_move_along_path)).v, a.Value(speed));
}

// The path point the zombie walks to next, when there is one.
bool NextPoint(const Actor& a, double* x, double* y)
{
    const RValue& path = a.Value(vars::path);
    double count = a.Call(fns::path_get_number, path).Real();
    double index = a.Get(vars::my_path_index);
    // Covers an empty path and one walked to its end, where the index equals the count. The
    // outputs are then left unset, so a caller must test the result before reading them.
    if (count <= 0 || index >= count)
        return false;
    *x = a.Call(fns::path_get_point_x, path, N(index)).Real();
    *y = a.Call(fns::path_get_point_y, path, N(index)).Real();
    return true;
}

void DrawWanderTarget(const Actor& a)
{
    double angle = Math_Random(360);
    double length = Math_Random(80);
    // The offset is taken from the home point, not from where the zombie stands, so its wandering
    // cannot drift away: length 80 at angle 0 gives spawn_x + 80 and spawn_y.
    a.Set(vars::target_x, a.Get(vars::spawn_x) + Math_LengthDirX(float(length), float(angle)));
    a.Set(vars::target_y, a.Get(vars::spawn_y) + Math_LengthDirY(float(length), float(angle)));
    a.Set(vars::wander_timer, Math_IRandomRange(90, 240));
    BuildPath(a, a.Value(vars::target_x), a.Value(vars::target_y));
}

void Wander(const Actor& a, double dist)
{
    // The change of state uses up the step: the path is built now and the first move at chase
    // speed comes in the next step.
    if (dist <= a.Get(vars::detect_radius)) {
        a.SetValue(vars::state, Game_String(176));
        BuildPath(a, PlayerX().v, PlayerY().v);
        return;
    }
    a.Set(vars::wander_timer, a.Get(vars::wander_timer) - 1);
    // A new target is drawn when the time is up or the old one is within 8 pixels. The timer also
    // gets a zombie going again when the grid gave no route and the path is empty.
    if (a.Get(vars::wander_timer) <= 0 || a.DistanceTo(a.Value(vars::target_x), a.Value(vars::target_y)) < 8)
        DrawWanderTarget(a);
    MoveAlongPath(a, vars::move_speed);
}

void Chase(const Actor& a, double dist)
{
    // Losing the player takes 380 pixels while noticing takes 180, so the state does not flicker
    // at one boundary: at 250 a chasing zombie goes on and a wandering one takes no notice.
    if (dist > a.Get(vars::lose_radius)) {
        a.SetValue(vars::state, Game_String(177));
        BuildPath(a, a.Value(vars::spawn_x), a.Value(vars::spawn_y));
        return;
    }
    // The clock runs in milliseconds, so the path is rebuilt about twice a second and not in each
    // step: at 1510 the remainder is 10 and it is rebuilt, at 1520 it is 20 and the old path is
    // kept.
    if (std::fmod(Tsl_GetRunner(a.self, vars::current_time).Real(), 500) < 17)
        BuildPath(a, PlayerX().v, PlayerY().v);
    // The exact test for 0 works because Step counts whole numbers down and stops at 0. A bite
    // sets 60, the next step makes it 59, so the next bite can come 60 steps later.
    if (dist <= a.Get(vars::attack_radius) && a.Get(vars::attack_timer) == 0) {
        TslValue player = Game_Object(kObjPlayer);
        Tsl_Set(player.v, vars::hp, N(Tsl_Get(player.v, vars::hp).Real() - a.Get(vars::damage)).v);
        a.SetValue(vars::attack_timer, a.Value(vars::attack_cooldown));
        a.Play(a.Value(vars::zomb_att), 1);
    }
    MoveAlongPath(a, vars::chase_speed);
}

void Return(const Actor& a, double dist)
{
    if (dist <= a.Get(vars::detect_radius)) {
        a.SetValue(vars::state, Game_String(176));
        BuildPath(a, PlayerX().v, PlayerY().v);
        return;
    }
    MoveAlongPath(a, vars::move_speed);
    if (a.DistanceTo(a.Value(vars::spawn_x), a.Value(vars::spawn_y)) < 8) {
        a.SetBuiltin(vars::x, a.Get(vars::spawn_x));
        a.SetBuiltin(vars::y, a.Get(vars::spawn_y));
        a.SetValue(vars::state, Game_String(175));
        // With the timer at 0 the first Wander step brings it to -1 and draws a target at once.
        a.Set(vars::wander_timer, 0);
        a.Call(fns::path_clear_points, a.Value(vars::path));
    }
}

} // namespace

void tsl_Object_obj_zombie_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_zombie_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    Game_SetNumbers(self, frame, 1,
                    {{vars::hp, 50}, {vars::damage, 20}, {vars::move_speed, 0.5}, {vars::chase_speed, 1.3},
                     {vars::detect_radius, 180}, {vars::lose_radius, 380}, {vars::attack_radius, 20},
                     {vars::attack_cooldown, 60}, {vars::attack_timer, 0}});
    frame.SetLine(11);
    a.Call(fns::randomise);
    a.SetValue(vars::zomb_att, Game_ChooseSound({62, 63, 64}).v);
    frame.SetLine(14);
    a.SetValue(vars::spawn_x, Tsl_GetSelf(self, vars::x).v);
    a.SetValue(vars::spawn_y, Tsl_GetSelf(self, vars::y).v);
    a.SetValue(vars::state, Game_String(174));
    a.NewParticleSystem(vars::pszd, Tsl_GetSelf(self, vars::depth).v);
    a.Set(vars::wander_timer, 0);
    a.SetValue(vars::target_x, Tsl_GetSelf(self, vars::x).v);
    a.SetValue(vars::target_y, Tsl_GetSelf(self, vars::y).v);
    // The path belongs to this instance and must be deleted by it: Step does so at death, CleanUp
    // in the other cases.
    a.SetValue(vars::path, a.Call(fns::path_add).v);
    a.Set(vars::my_path_index, 0);
    a.SetValue(vars::_move_along_path, Tsl_Method(tsl_Script_anon_40_622_40_tsl_Object_obj_zombie_Create_0, self).v);

    frame.SetLine(60);
    a.SetValue(vars::_ps, a.Call(fns::part_system_create).v);
    a.Call(fns::part_system_draw_order, a.Value(vars::_ps), Tsl_Bool(true));
    a.SetValue(vars::_ptype1, a.Call(fns::part_type_create).v);
    SetBloodType(a, a.Value(vars::_ptype1), 3, 0.05, true);
    a.SetValue(vars::_pemit1, a.Call(fns::part_emitter_create, a.Value(vars::_ps)).v);
    a.SetValue(vars::_ptype2, a.Call(fns::part_type_create).v);
    SetBloodType(a, a.Value(vars::_ptype2), 0, 1, false);
    // Needs both types to exist, as it sets the direction of each.
    AimBlood(a);
    a.SetValue(vars::_pemit2, a.Call(fns::part_emitter_create, a.Value(vars::_ps)).v);
    frame.SetLine(100);
    a.SetValue(vars::on_hit, Tsl_Method(tsl_Script_anon_40_2592_40_tsl_Object_obj_zombie_Create_0, self).v);
    a.SetValue(vars::_build_path, Tsl_Method(tsl_Script_anon_40_3329_40_tsl_Object_obj_zombie_Create_0, self).v);
}

// _move_along_path(spd): toward the next path point; a point within reach is landed on exactly and the rest of
// the step's speed is dropped.
RValue* tsl_Script_anon_40_622_40_tsl_Object_obj_zombie_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                  RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@622@tsl_Object_obj_zombie_Create_0");
    Tsl_ResultUndefined(result);
    Actor a{self, other};
    frame.SetLine(25);
    double tx, ty;
    if (!NextPoint(a, &tx, &ty))
        return result;
    double speed = RValue_ToReal(&Tsl_Arg(argc, args, 0));
    frame.SetLine(30);
    // Strictly less: at a speed of 1.3 a point 1 pixel away is landed on, while one exactly 1.3
    // away is walked to below and counted as reached in the next step.
    if (a.DistanceTo(tx, ty) < speed) {
        a.SetBuiltin(vars::x, tx);
        a.SetBuiltin(vars::y, ty);
        a.Set(vars::my_path_index, a.Get(vars::my_path_index) + 1);
        return result;
    }
    frame.SetLine(36);
    float x = float(a.Builtin(vars::x));
    float y = float(a.Builtin(vars::y));
    // The direction is fixed before either coordinate is written, so the new x cannot bend the
    // move in y.
    float dir = Math_PointDirection(x, y, float(tx), float(ty));
    a.SetBuiltin(vars::x, a.Builtin(vars::x) + Math_LengthDirX(float(speed), dir));
    a.SetBuiltin(vars::y, a.Builtin(vars::y) + Math_LengthDirY(float(speed), dir));
    return result;
}

// on_hit(): the blood bursts away from the player.
RValue* tsl_Script_anon_40_2592_40_tsl_Object_obj_zombie_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                   RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@2592@tsl_Object_obj_zombie_Create_0");
    Tsl_ResultUndefined(result);
    Actor a{self, other};
    frame.SetLine(70);
    // A type's direction applies to particles as they are made, so the aim must come before the
    // bursts.
    AimBlood(a);
    // The emitters do not follow the zombie, so a box of 20 by 20 pixels is set about it at each
    // hit.
    double x = a.Builtin(vars::x), y = a.Builtin(vars::y);
    for (const TSLNameRecord* emitter : {&vars::_pemit1, &vars::_pemit2})
        a.Call(fns::part_emitter_region, a.Value(vars::_ps), a.Value(*emitter), N(x - 10), N(x + 10), N(y - 10),
               N(y + 10), N(1), N(0));
    frame.SetLine(80);
    a.Call(fns::part_emitter_burst, a.Value(vars::_ps), a.Value(vars::_pemit1), a.Value(vars::_ptype1), N(10));
    a.Call(fns::part_emitter_burst, a.Value(vars::_ps), a.Value(vars::_pemit2), a.Value(vars::_ptype2), N(10));
    return result;
}

// _build_path(tx, ty): the path refilled over the manager's grid, diagonals allowed; a failure leaves it empty.
RValue* tsl_Script_anon_40_3329_40_tsl_Object_obj_zombie_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                   RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@3329@tsl_Object_obj_zombie_Create_0");
    Tsl_ResultUndefined(result);
    Actor a{self, other};
    frame.SetLine(95);
    a.Call(fns::path_clear_points, a.Value(vars::path));
    frame.SetLine(96);
    TslValue grid = Game_Of(kObjManager, vars::grid);
    a.Call(fns::mp_grid_path, grid, a.Value(vars::path), Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y),
           Tsl_Arg(argc, args, 0), Tsl_Arg(argc, args, 1), Tsl_Bool(true));
    frame.SetLine(97);
    // An index of 5 left from the old path would skip the first five points of the new one.
    a.Set(vars::my_path_index, 0);
    return result;
}

void tsl_Object_obj_zombie_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_zombie_Step_0");
    Actor a{self, other};
    frame.SetLine(1);
    // Returning first freezes everything here in a pause, both timers and the death check
    // included.
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    if (a.Get(vars::hp) <= 0) {
        // Nothing after this may read the path, hence the return; CleanUp asks path_exists first
        // and so does not delete it twice.
        a.Call(fns::path_delete, a.Value(vars::path));
        a.DestroySelf();
        return;
    }
    frame.SetLine(9);
    double dist = a.DistanceTo(PlayerX().v, PlayerY().v);
    a.Set(vars::attack_timer, std::max(0.0, a.Get(vars::attack_timer) - 1));
    struct Branch {
        int text;
        void (*run)(const Actor&, double);
    };
    static const Branch branches[] = {{175, Wander}, {176, Chase}, {177, Return}};
    frame.SetLine(12);
    for (const Branch& branch : branches)
        if (Tsl_Equal(a.Value(vars::state), Game_String(branch.text))) {
            branch.run(a, dist);
            // The break matters: Wander can turn 175 into 176, and without it the next row would
            // match and Chase would run in the same step.
            break;
        }
    frame.SetLine(70);
    // Read after the move, so the figure faces its new next point. Within 2 pixels the old angle
    // is kept, since the direction to so near a point swings with tiny moves.
    double tx, ty;
    if (NextPoint(a, &tx, &ty) && a.DistanceTo(tx, ty) > 2)
        a.SetBuiltin(vars::image_angle, Math_PointDirection(float(a.Builtin(vars::x)), float(a.Builtin(vars::y)),
                                                            float(tx), float(ty)));
}

void tsl_Object_obj_zombie_Destroy_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_zombie_Destroy_0");
    Actor a{self, other};
    frame.SetLine(1);
    a.Call(fns::part_particles_burst, a.Value(vars::pszd), Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y),
           Tsl_Asset(kAssetParticleSystem, kBurstDeath));
}

void tsl_Object_obj_zombie_CleanUp_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_zombie_CleanUp_0");
    Actor a{self, other};
    frame.SetLine(1);
    // After a death Step has already deleted the path; when the instance goes otherwise, as at the
    // end of a room, it still exists and is freed here.
    if (a.Call(fns::path_exists, a.Value(vars::path)).Truth())
        a.Call(fns::path_delete, a.Value(vars::path));
}
