// The pickups the player takes with E: obj_pickup_ammo and obj_pickup_hp bob and are taken within 40 pixels;
// the unlocks obj_pistol_coridor, obj_shotgun and obj_fl_coridor (itself a swaying light) are taken within 32,
// set their global flag and burst. Each instance gives its reward once and is gone in the same step.
#include "Actor.h"
#include "core/GC.h"
#include "objects/Code_With.h"
#include "objects/Event_Dispatch.h"
#include "script/Function_Math.h"

#include <algorithm>

namespace {

constexpr double kUnlockReach = 32;
constexpr int32_t kSoundAmmo = 41;
constexpr int32_t kSoundHealth = 40;

TslValue N(double number)
{
    return Tsl_Number(number);
}

// The body run with every obj_player instance as self, the pickup as other.
void WithPlayers(const Actor& pickup, void (*body)(const Actor& player))
{
    // Local copies, because the list calls rewrite both pointers while the pickup's own Actor must
    // stay as it is.
    ZZObjectBase* self = pickup.self;
    ZZObjectBase* other = pickup.other;
    TslValue players = Game_Object(kObjPlayer);
    WithList list;
    // Begin already sets self to the first player, hence the do-while. With no player the body is
    // skipped, but the list is still ended.
    if (WithList_Begin(&list, &self, &other, &players.v) > 0) {
        do
            body(Actor{self, other});
        while (WithList_Next(&list, &self));
    }
    WithList_End(&list, &self, &other);
}

void AddSpare(const Actor& player, const TSLNameRecord& ammo, const RValue& amount)
{
    RValue& rounds = Tsl_OwnVar(player.self, ammo);
    // The sum is built in its own value before the array is written. Only element 1 changes, and
    // no upper limit applies: 30 spare rounds and a gift of 12 make 42.
    TslValue spare(Tsl_Element(rounds, 1).v + amount);
    Tsl_SetElement(player.self, rounds, 1, spare.v);
}

void GiveAmmo(const Actor& player)
{
    // Ammunition for a weapon not yet unlocked is lost: with only the pistol, the player gains 12
    // rounds, and the 6 for the shotgun vanish with the pickup. The sound plays in either case.
    if (Game_Flag(vars::unlock_pistol))
        AddSpare(player, vars::ammo_pistol, Tsl_Var(player.other, vars::ammo_pistol_give));
    if (Game_Flag(vars::unlock_shotgun))
        AddSpare(player, vars::ammo_shotgun, Tsl_Var(player.other, vars::ammo_shotgun_give));
    player.PlaySound(kSoundAmmo, 1);
}

void GiveHealth(const Actor& player)
{
    double healed = player.Get(vars::hp) + RValue_ToReal(&Tsl_Var(player.other, vars::heal_amount));
    // Healing stops at hp_max: with a maximum of 100, 85 plus 30 gives 100, not 115. A player at
    // full health still uses up the pickup.
    player.Set(vars::hp, std::min(player.Get(vars::hp_max), healed));
    player.PlaySound(kSoundHealth, 1);
}

void CreateConsumable(const Actor& a)
{
    a.Set(vars::interact_radius, 40);
    a.SetValue(vars::start_y, Tsl_GetSelf(a.self, vars::y).v);
}

void StepConsumable(ZZObjectBase* self, ZZObjectBase* other, const char* symbol, void (*give)(const Actor&))
{
    ScriptFrameScope frame(symbol);
    Actor a{self, other};
    frame.SetLine(1);
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    double now = Tsl_GetRunner(self, vars::current_time).Real();
    // Worked out from start_y rather than from the current y, so the bobbing cannot drift. The
    // time is in milliseconds, which makes one swing last about 3.1 seconds, and pickups share one
    // clock and so move in phase.
    a.SetBuiltin(vars::y, a.Get(vars::start_y) + Math_Sin(now / 500) * 3);
    frame.SetLine(5);
    // Strictly less, so a player at exactly the radius is out of reach. The negated form also
    // turns away a distance that is not a number.
    if (!(a.DistanceToPlayer() < a.Get(vars::interact_radius)) || !a.Pressed(kKeyE))
        return;
    frame.SetLine(6);
    // The reward must come before DestroySelf, because the body reads the amounts from the pickup
    // through player.other.
    WithPlayers(a, give);
    frame.SetLine(12);
    a.DestroySelf();
}

struct Unlock {
    const char* stepSymbol;
    const TSLNameRecord& flag;
    // Must name the variable that the object's Create event fills through CreateBurstSystem, psfl
    // for the flashlight and psfla for the others, since TakeUnlock bursts into it.
    const TSLNameRecord& system;
    int32_t burst;
    int32_t sound;
};

const Unlock kPistol{"tsl_Object_obj_pistol_coridor_Step_0", vars::unlock_pistol, vars::psfla, 3, 60};
const Unlock kShotgun{"tsl_Object_obj_shotgun_Step_0", vars::unlock_shotgun, vars::psfla, 4, 61};
const Unlock kFlashlight{"tsl_Object_obj_fl_coridor_Step_0", vars::unlock_flashlight, vars::psfl, 1, 59};

void CreateBurstSystem(const Actor& a, const TSLNameRecord& system)
{
    a.NewParticleSystem(system, N(-100).v);
}

void TakeUnlock(const Actor& a, const Unlock& unlock)
{
    if (!a.Pressed(kKeyE) || !(a.DistanceToPlayer() < kUnlockReach))
        return;
    // These globals are read elsewhere: GiveAmmo checks the pistol and shotgun flags, and the
    // second corridor door opens only with both the flashlight and the pistol flags set.
    Tsl_SetGlobal(unlock.flag, Tsl_Bool(true).v);
    // The particle system is separate from the instance, so the burst can play on after
    // DestroySelf.
    a.Call(fns::part_particles_burst, a.Value(unlock.system), N(a.Builtin(vars::x) - 50), N(a.Builtin(vars::y) + 200),
           Tsl_Asset(kAssetParticleSystem, unlock.burst));
    a.PlaySound(unlock.sound, 10);
    a.DestroySelf();
}

void StepUnlock(ZZObjectBase* self, ZZObjectBase* other, const Unlock& unlock, void (*before)(const Actor&))
{
    ScriptFrameScope frame(unlock.stepSymbol);
    Actor a{self, other};
    frame.SetLine(1);
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    // Runs ahead of the reach test, so the distance is measured from where the pickup has just
    // been moved.
    before(a);
    frame.SetLine(12);
    TakeUnlock(a, unlock);
}

// Lets StepUnlock call its hook without testing for null.
void NoSway(const Actor&) {}

// The flashlight pickup sways 15 degrees either side of its placed angle; its cone follows a step behind.
void Sway(const Actor& a)
{
    a.Set(vars::light_direction, a.Builtin(vars::image_angle) + 45);
    double t = Tsl_GetRunner(a.self, vars::current_time).Real() / 1000;
    double s = Math_Sin(t) * 15;
    // Built on start_angle, not on image_angle, which this function overwrites; otherwise the
    // swings would add up from step to step.
    float angle = float(a.Get(vars::start_angle) + s);
    a.SetBuiltin(vars::image_angle, angle);
    // The shift is measured from xstart, so it does not accumulate: angle 0 puts the light 15
    // pixels to the right, angle 90 back at xstart. The zero length below leaves y at ystart.
    a.SetBuiltin(vars::x, a.Builtin(vars::xstart) + Math_LengthDirX(15, angle));
    a.SetBuiltin(vars::y, a.Builtin(vars::ystart) + Math_LengthDirY(0, angle));
}

} // namespace

void tsl_Object_obj_pickup_ammo_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_pickup_ammo_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    // Kept on the instance, where GiveAmmo reads them at the moment of taking.
    a.Set(vars::ammo_pistol_give, 12);
    a.Set(vars::ammo_shotgun_give, 6);
    frame.SetLine(3);
    CreateConsumable(a);
}

void tsl_Object_obj_pickup_ammo_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepConsumable(self, other, "tsl_Object_obj_pickup_ammo_Step_0", GiveAmmo);
}

void tsl_Object_obj_pickup_hp_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_pickup_hp_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    CreateConsumable(a);
    frame.SetLine(3);
    a.Set(vars::heal_amount, 30);
}

void tsl_Object_obj_pickup_hp_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepConsumable(self, other, "tsl_Object_obj_pickup_hp_Step_0", GiveHealth);
}

void tsl_Object_obj_pistol_coridor_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_pistol_coridor_Create_0");
    frame.SetLine(1);
    CreateBurstSystem(Actor{self, other}, vars::psfla);
}

void tsl_Object_obj_pistol_coridor_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepUnlock(self, other, kPistol, NoSway);
}

void tsl_Object_obj_shotgun_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_shotgun_Create_0");
    frame.SetLine(1);
    CreateBurstSystem(Actor{self, other}, vars::psfla);
}

void tsl_Object_obj_shotgun_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepUnlock(self, other, kShotgun, NoSway);
}

void tsl_Object_obj_fl_coridor_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_fl_coridor_PreCreate_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    // All 32 bits are set, a value beyond the largest signed 32-bit integer, so it is stored as a
    // 64-bit one. This and the next two follow the inherited event so that they replace the
    // parent's values.
    Tsl_SetVar(self, vars::light_color, Tsl_Int64(4294967295LL).v);
    Tsl_SetVar(self, vars::light_radius, N(100).v);
    Tsl_SetVar(self, vars::light_fov, N(55).v);
}

void tsl_Object_obj_fl_coridor_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_fl_coridor_Create_0");
    Actor a{self, other};
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    // Saved before the first Step event, because Sway changes image_angle from then on and the
    // placed angle could no longer be read.
    a.SetValue(vars::start_angle, Tsl_GetSelf(self, vars::image_angle).v);
    frame.SetLine(3);
    CreateBurstSystem(a, vars::psfl);
}

void tsl_Object_obj_fl_coridor_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepUnlock(self, other, kFlashlight, Sway);
}
