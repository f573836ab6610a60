// obj_ghost (object 18) and obj_ghost_first (its child): drift about the home point, fly through walls at the
// player who comes near, and vanish when they reach the player; only ultraviolet light hurts them. While the first
// ghost lives, the global first_ghost is false; its death opens the corridor's first door.
#include "Actor.h"
#include "core/GC.h"
#include "objects/Event_Dispatch.h"
#include "script/Function_Math.h"

namespace {

constexpr int32_t kSoundNotice = 18;
constexpr int32_t kSoundFirstHit = 24;
constexpr int32_t kSoundFirstDeath = 10;
constexpr int32_t kBurstHit = 5;
constexpr int32_t kBurstFirstDeath = 2;
constexpr int32_t kSpriteFirstGhost = 34;
// Compared with the distance measured before this step's move, so a ghost that comes inside 16
// pixels while moving strikes on the next step.
constexpr double kReached = 16;

TslValue N(double number)
{
    return Tsl_Number(number);
}

// Where the two ghosts differ.
struct Kind {
    const char* stepSymbol;
    // The state is kept as text, and these two are indices handed to Game_String. The wander text
    // must equal the one Create stores through SetHome (113 for the first ghost, 116 for the
    // other), or StepGhost matches neither branch and the ghost stands still.
    int wanderText;
    int chaseText;
    // Runs once for each switch from wandering to chasing, not in every step of a chase.
    void (*notice)(const Actor&);
    // Runs after the player has lost hit points and before the ghost destroys itself, so it can
    // still change what the Destroy event reads.
    void (*reach)(const Actor&);
};

void NoNotice(const Actor&) {}

void NoticeSound(const Actor& a)
{
    a.Call(fns::audio_play_sound, Tsl_Asset(TSL_SOUND, kSoundNotice), N(1), Tsl_Bool(false), N(1), N(0),
           N(Math_IRandomRange(0, 1)));
}

// The first ghost that reaches the player leaves without its death effect.
void FirstReach(const Actor& a)
{
    // The Destroy event tests this flag before its burst and sound, so it has to be cleared ahead
    // of DestroySelf.
    a.SetBool(vars::triger, false);
}

void Laugh(const Actor& a)
{
    a.Play(a.Value(vars::ghost_haha), 1);
}

const Kind kFirst{"tsl_Object_obj_ghost_first_Step_0", 114, 115, NoNotice, FirstReach};
const Kind kGhost{"tsl_Object_obj_ghost_Step_0", 117, 118, NoticeSound, Laugh};

// The inherited event runs first so that the values set here win. For the first ghost the parent's
// PreCreate writes a damage of 40, and this call then replaces it with 20.
void DefineVariables(const Actor& a, ScriptFrameScope& frame, double damageToPlayer)
{
    frame.SetLine(1);
    Compiled_EventInherited(a.self, a.other);
    Game_SetNumbers(a.self, frame, 2,
                    {{vars::hp, 2}, {vars::move_speed, 0.5}, {vars::chase_speed, 1}, {vars::detect_radius, 150},
                     {vars::wander_radius, 200}, {vars::damage_to_player, damageToPlayer}});
}

void SetHome(const Actor& a, int wanderText)
{
    TslValue x = Tsl_GetSelf(a.self, vars::x);
    TslValue y = Tsl_GetSelf(a.self, vars::y);
    a.SetValue(vars::spawn_x, x.v);
    a.SetValue(vars::spawn_y, y.v);
    a.SetValue(vars::target_x, x.v);
    a.SetValue(vars::target_y, y.v);
    a.SetValue(vars::state, Game_String(wanderText));
    // From 0 the first wandering step counts down to -1 and picks a target at once, instead of
    // lingering on the home point.
    a.Set(vars::wander_timer, 0);
    a.SetBuiltin(vars::image_alpha, 1);
}

// Moves by a fixed length toward the point, with the heading taken from both coordinates before
// either changes. The length is not cut at the point, so the last step can pass it by less than
// one speed. Nothing here tests for walls.
void StepBy(const Actor& dir, double speed, double towardX, double towardY)
{
    float x = float(dir.Builtin(vars::x)), y = float(dir.Builtin(vars::y));
    float heading = Math_PointDirection(x, y, float(towardX), float(towardY));
    dir.SetBuiltin(vars::x, dir.Builtin(vars::x) + Math_LengthDirX(float(speed), heading));
    dir.SetBuiltin(vars::y, dir.Builtin(vars::y) + Math_LengthDirY(float(speed), heading));
}

void Wander(const Actor& a, const Kind& kind, double dist)
{
    // The step that notices the player only switches the state and returns. The ghost does not
    // move in it, and the chase begins on the next step.
    if (dist <= a.Get(vars::detect_radius)) {
        a.SetValue(vars::state, Game_String(kind.chaseText));
        kind.notice(a);
        return;
    }
    // Counted down before the test: a timer of 60 reaches 0 on the 60th step after it was set, and
    // a new target is picked in that same step. At speed 0.5 the longest timer, 180, allows 90
    // pixels toward one target.
    a.Set(vars::wander_timer, a.Get(vars::wander_timer) - 1);
    if (a.Get(vars::wander_timer) <= 0 || a.DistanceTo(a.Value(vars::target_x), a.Value(vars::target_y)) < 8) {
        double angle = Math_Random(360);
        double length = Math_Random(a.Get(vars::wander_radius));
        // Targets are laid out from the spawn point, not from where the ghost is now, so repeated
        // picks cannot carry it away from home. This also brings it back after a chase.
        a.Set(vars::target_x, a.Get(vars::spawn_x) + Math_LengthDirX(float(length), float(angle)));
        a.Set(vars::target_y, a.Get(vars::spawn_y) + Math_LengthDirY(float(length), float(angle)));
        a.Set(vars::wander_timer, Math_IRandomRange(60, 180));
    }
    StepBy(a, a.Get(vars::move_speed), a.Get(vars::target_x), a.Get(vars::target_y));
}

void Chase(const Actor& a, const Kind& kind, double dist)
{
    // Losing the player takes four times the distance of noticing: with a radius of 150 the chase
    // starts at 150 and ends beyond 600. The gap keeps a ghost at the edge from flipping between
    // states.
    if (dist > a.Get(vars::detect_radius) * 4) {
        a.SetValue(vars::state, Game_String(kind.wanderText));
        return;
    }
    TslValue px = Game_Of(kObjPlayer, vars::x);
    TslValue py = Game_Of(kObjPlayer, vars::y);
    StepBy(a, a.Get(vars::chase_speed), px.Real(), py.Real());
    // The target doubles as the point the ghost faces at the end of StepGhost. It also outlives
    // the chase: back in Wander, the ghost heads for the player's last followed position until the
    // leftover timer runs out or it comes within 8 pixels.
    a.SetValue(vars::target_x, px.v);
    a.SetValue(vars::target_y, py.v);
    if (dist < kReached) {
        TslValue player = Game_Object(kObjPlayer);
        Tsl_Set(player.v, vars::hp, N(Tsl_Get(player.v, vars::hp).Real() - a.Get(vars::damage_to_player)).v);
        kind.reach(a);
        a.DestroySelf();
    }
}

void StepGhost(ZZObjectBase* self, ZZObjectBase* other, const Kind& kind)
{
    ScriptFrameScope frame(kind.stepSymbol);
    Actor a{self, other};
    frame.SetLine(1);
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    // Tested before the movement, so a ghost already out of hit points cannot strike the player in
    // the step that removes it.
    if (a.Get(vars::hp) <= 0) {
        a.DestroySelf();
        return;
    }
    frame.SetLine(8);
    double dist = a.DistanceToPlayer();
    frame.SetLine(10);
    if (Tsl_Equal(a.Value(vars::state), Game_String(kind.wanderText)))
        Wander(a, kind, dist);
    else if (Tsl_Equal(a.Value(vars::state), Game_String(kind.chaseText)))
        Chase(a, kind, dist);
    frame.SetLine(50);
    // Taken after the move and after a new target may have been chosen, so the sprite turns to the
    // current target without a step's delay.
    a.SetBuiltin(vars::image_angle, Math_PointDirection(float(a.Builtin(vars::x)), float(a.Builtin(vars::y)),
                                                        float(a.Get(vars::target_x)), float(a.Get(vars::target_y))));
}

// Shows and sounds a hit but leaves hp alone; whoever calls on_hit has to see to the damage. The
// lower depth draws the effect in front of the ghost.
void OnHit(const Actor& a, const RValue& sound)
{
    double depth = a.Builtin(vars::depth);
    a.Call(fns::effect_create_depth, N(depth - 1), N(5), Tsl_GetSelf(a.self, vars::x), Tsl_GetSelf(a.self, vars::y),
           N(0), N(4235519));
    a.Call(fns::part_particles_burst, a.Value(vars::part_hit), Tsl_GetSelf(a.self, vars::x),
           Tsl_GetSelf(a.self, vars::y), Tsl_Asset(kAssetParticleSystem, kBurstHit));
    a.Play(sound, 1);
}

} // namespace

void tsl_Object_obj_ghost_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_ghost_PreCreate_0");
    DefineVariables(Actor{self, other}, frame, 40);
}

void tsl_Object_obj_ghost_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_ghost_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    SetHome(a, 116);
    frame.SetLine(10);
    a.Call(fns::randomise);
    // Drawn once at creation and kept, so one ghost repeats the same hit sound and the same laugh
    // for its whole life.
    a.SetValue(vars::ghost_hit, Game_ChooseSound({21, 22, 23, 24}).v);
    a.SetValue(vars::ghost_haha, Game_ChooseSound({19, 20}).v);
    frame.SetLine(14);
    a.NewParticleSystem(vars::part_hit, N(a.Builtin(vars::depth) - 1).v);
    frame.SetLine(17);
    // Bound to this ghost, so the body reads its part_hit and position even when another instance
    // makes the call.
    a.SetValue(vars::on_hit, Tsl_Method(tsl_Script_anon_40_423_40_tsl_Object_obj_ghost_Create_0, self).v);
}

RValue* tsl_Script_anon_40_423_40_tsl_Object_obj_ghost_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                 RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@423@tsl_Object_obj_ghost_Create_0");
    Tsl_ResultUndefined(result);
    frame.SetLine(18);
    Actor a{self, other};
    OnHit(a, Tsl_Copy(a.Value(vars::ghost_hit)).v);
    return result;
}

void tsl_Object_obj_ghost_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepGhost(self, other, kGhost);
}

void tsl_Object_obj_ghost_first_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_ghost_first_PreCreate_0");
    DefineVariables(Actor{self, other}, frame, 20);
}

void tsl_Object_obj_ghost_first_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_ghost_first_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    SetHome(a, 113);
    frame.SetLine(9);
    // GhostGate reads this global, so obj_door_cor_1 stops answering E from here until the Destroy
    // event sets it to true.
    Tsl_SetGlobal(vars::first_ghost, Tsl_Bool(false).v);
    a.SetBool(vars::triger, true);
    frame.SetLine(11);
    a.NewParticleSystem(vars::psfg, N(-100).v);
    a.SetValue(vars::part_hit, a.Call(fns::part_system_create).v);
    frame.SetLine(14);
    // Loads the sprite's texture ahead of time, so that its first drawing does not stall the game.
    a.Call(fns::sprite_prefetch, Tsl_Asset(TSL_SPRITE, kSpriteFirstGhost));
    frame.SetLine(15);
    a.SetValue(vars::on_hit, Tsl_Method(tsl_Script_anon_40_378_40_tsl_Object_obj_ghost_first_Create_0, self).v);
}

RValue* tsl_Script_anon_40_378_40_tsl_Object_obj_ghost_first_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@378@tsl_Object_obj_ghost_first_Create_0");
    Tsl_ResultUndefined(result);
    frame.SetLine(16);
    OnHit(Actor{self, other}, Tsl_Asset(TSL_SOUND, kSoundFirstHit).v);
    return result;
}

void tsl_Object_obj_ghost_first_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepGhost(self, other, kFirst);
}

// The flag is set however the ghost goes: a ghost that reached the player would otherwise leave the corridor's
// first door shut for good. Only a death by light shows the burst and plays the sound.
void tsl_Object_obj_ghost_first_Destroy_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_ghost_first_Destroy_0");
    Actor a{self, other};
    frame.SetLine(1);
    Tsl_SetGlobal(vars::first_ghost, Tsl_Bool(true).v);
    if (!a.Is(vars::triger))
        return;
    frame.SetLine(3);
    a.Call(fns::part_particles_burst, a.Value(vars::psfg), N(a.Builtin(vars::x) + 50), N(a.Builtin(vars::y) + 100),
           Tsl_Asset(kAssetParticleSystem, kBurstFirstDeath));
    frame.SetLine(4);
    a.PlaySound(kSoundFirstDeath, 5);
}

// Other event 4 is Room Start. It puts the flag back to false when a room begins with this ghost
// in it, whatever value the global carried in.
void tsl_Object_obj_ghost_first_Other_4(ZZObjectBase*, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_ghost_first_Other_4");
    frame.SetLine(1);
    Tsl_SetGlobal(vars::first_ghost, Tsl_Bool(false).v);
}
