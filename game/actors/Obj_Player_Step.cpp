// obj_player's Step: keyboard and mouse into movement, sprint and stamina, the flashlight with its battery and UV
// mode, weapons, reloading and firing, hit feedback and footsteps; and its collision with the boss's bullets.
#include "Actor.h"
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Tsl.h"
#include "input/IO_Keyboard.h"
#include "objects/Code_With.h"
#include "script/Function_Math.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns each step's input into the player's state. Step reads the keys, settles weapon, flashlight
// and UV mode, then updates stamina, hit overlay, battery and UV damage before moving, turning,
// reloading, firing and sounding footsteps. The helpers share their results through instance
// variables, which Player reads afresh on each access, so a later helper sees what an earlier one
// wrote and their order is significant. A set pause flag makes both Step and the bullet collision
// return without changing anything.
enum Key : int32_t {
    KEY_SHIFT = 16,
    KEY_1 = 49,
    KEY_2 = 50,
    KEY_3 = 51,
    KEY_A = 65,
    KEY_D = 68,
    KEY_F = 70,
    KEY_R = 82,
    KEY_S = 83,
    KEY_W = 87,
};

// Holds only the two instance pointers and caches no value: Get reads the variable again each time
// and Set is visible to the next Get. Hence its methods can be const while they change the player.
struct Player {
    ZZObjectBase* self;
    ZZObjectBase* other;

    double Get(const TSLNameRecord& name) const { return RValue_ToReal(&Tsl_Var(self, name)); }
    bool Is(const TSLNameRecord& name) const { return RValue_ToBool(&Tsl_Var(self, name)); }
    void Set(const TSLNameRecord& name, double value) const { Tsl_SetVar(self, name, Tsl_Number(value).v); }
    void SetBool(const TSLNameRecord& name, bool value) const { Tsl_SetVar(self, name, Tsl_Bool(value).v); }
    // True only in the step the key goes down, so holding F does not toggle the light repeatedly;
    // Mouse below reports a button for as long as it is held.
    bool Pressed(int32_t key) const
    {
        return Tsl_Call(self, other, fns::keyboard_check_pressed, Tsl_Number(key)).Truth();
    }
    bool Mouse(int32_t button) const
    {
        return Tsl_Call(self, other, fns::mouse_check_button, Tsl_Number(button)).Truth();
    }
    // A variable of the flashlight's light instance.
    void SetFlash(const TSLNameRecord& name, const RValue& value) const
    {
        Tsl_Set(Tsl_Copy(Tsl_Var(self, vars::flash)).v, name, value);
    }
    void Play(const RValue& sound, double priority) const
    {
        Tsl_Call(self, other, fns::audio_play_sound, sound, Tsl_Number(priority), Tsl_Bool(false));
    }
    double Element(const TSLNameRecord& name, int32_t index) const
    {
        return Tsl_Element(Tsl_Var(self, name), index).Real();
    }
    void SetElement(const TSLNameRecord& name, int32_t index, double value) const
    {
        Tsl_SetElement(self, Tsl_OwnVar(self, name), index, Tsl_Number(value).v);
    }
};

bool Global(const TSLNameRecord& name)
{
    return RValue_ToBool(&Tsl_Global(name));
}

void SwitchFlashlight(const Player& p)
{
    if (!Global(vars::unlock_flashlight) || !p.Pressed(KEY_F) || !(p.Get(vars::flashlight_charge) > 0))
        return;
    p.SetBool(vars::flashlight_on, !p.Is(vars::flashlight_on));
    p.Play(Tsl_Asset(TSL_SOUND, 11).v, 10);
    p.SetFlash(vars::light_intensity,
               Tsl_Number(p.Is(vars::flashlight_on) ? p.Get(vars::flashlight_intensity) : 0).v);
}

void UpdateUvMode(const Player& p)
{
    // UV needs the light on and the right button held. Comparing with the stored mode limits the
    // writes below to the step in which it changes.
    bool wanted = p.Is(vars::flashlight_on) && p.Mouse(2);
    if (wanted == p.Is(vars::uv_mode))
        return;
    p.SetBool(vars::uv_mode, wanted);
    p.SetFlash(vars::light_color, Tsl_Var(p.self, wanted ? vars::uv_color : vars::normal_color));
}

void UpdateBattery(const Player& p, double seconds)
{
    if (!p.Is(vars::flashlight_on)) {
        p.SetBool(vars::uv_mode, false);
        p.Set(vars::flashlight_charge, std::min(p.Get(vars::flashlight_charge_max),
                                                p.Get(vars::flashlight_charge) + p.Get(vars::flashlight_regen) * seconds));
        return;
    }
    // UV adds to the normal drain: 5 plus 15 is 20 a second, which empties a full 200 in 10
    // seconds.
    double drain = p.Get(vars::flashlight_drain) + (p.Is(vars::uv_mode) ? p.Get(vars::uv_drain) : 0);
    // Clamping to exactly zero is what lets the equality test that follows work.
    p.Set(vars::flashlight_charge, std::max(0.0, p.Get(vars::flashlight_charge) - drain * seconds));
    if (p.Get(vars::flashlight_charge) == 0) {
        p.SetBool(vars::flashlight_on, false);
        p.SetBool(vars::uv_mode, false);
        p.SetFlash(vars::light_intensity, Tsl_Number(0).v);
        // The colour is restored here because uv_mode is already cleared: on the next step
        // UpdateUvMode finds wanted and stored both false and returns without touching the light.
        p.SetFlash(vars::light_color, Tsl_Var(p.self, vars::normal_color));
        return;
    }
    double ratio = p.Get(vars::flashlight_charge) / p.Get(vars::flashlight_charge_max);
    // Below a fifth of the charge the light dims in proportion: 20 of 200 is a ratio of 0.1, so
    // intensity 0.5 drops to 0.25. At 0.2 the factor is 1, so there is no jump.
    p.SetFlash(vars::light_intensity,
               Tsl_Number(p.Get(vars::flashlight_intensity) * (ratio < 0.2 ? ratio / 0.2 : 1)).v);
}

// UV light hurts every ghost in its cone once per accumulated second.
void UvDamage(const Player& p, double seconds)
{
    if (!p.Is(vars::flashlight_on) || !p.Is(vars::uv_mode))
        return;
    p.Set(vars::uv_damage_timer, p.Get(vars::uv_damage_timer) + seconds);
    // The list walk replaces self with each ghost in turn, so the player needs a pointer of its
    // own.
    ZZObjectBase* player = p.self;
    ZZObjectBase* self = p.self;
    ZZObjectBase* other = p.other;
    TslValue target = Tsl_Asset(TSL_OBJECT, kObjGhost);
    WithList list;
    if (WithList_Begin(&list, &self, &other, &target.v) > 0) {
        do {
            TslValue px = Tsl_GetSelf(player, vars::x);
            TslValue py = Tsl_GetSelf(player, vars::y);
            TslValue gx = Tsl_GetSelf(self, vars::x);
            TslValue gy = Tsl_GetSelf(self, vars::y);
            double distance = Tsl_Call(self, other, fns::point_distance, px, py, gx, gy).Real();
            // continue jumps to the loop condition, so WithList_Next still moves on to the next
            // ghost.
            if (distance > RValue_ToReal(&Tsl_Var(player, vars::uv_range)))
                continue;
            double direction = Math_PointDirection(float(px.Real()), float(py.Real()), float(gx.Real()),
                                                   float(gy.Real()));
            double difference = Tsl_Call(self, other, fns::angle_difference, Tsl_Number(direction),
                                         Tsl_Var(player, vars::body_angle))
                                    .Real();
            // angle_difference is signed and wraps, hence the absolute value: facing 350 with a
            // ghost at 10 gives 20, inside the 22.5 of half the cone. body_angle still dates from
            // the previous step here, since Step turns the body later.
            if (std::fabs(difference) <= RValue_ToReal(&Tsl_Var(player, vars::uv_fov)) / 2 &&
                RValue_ToReal(&Tsl_Var(player, vars::uv_damage_timer)) >= 1) {
                Tsl_OwnVar(self, vars::hp) -= Tsl_Var(player, vars::uv_damage);
                TslValue onHit = Tsl_Copy(Tsl_Var(self, vars::on_hit));
                Tsl_CallMethod(self, other, onHit.v);
            }
        } while (WithList_Next(&list, &self));
    }
    WithList_End(&list, &self, &other);
    // Reset only after the loop, so that one tick reaches every ghost in the cone. It happens with
    // no ghost hit too, and anything beyond one second is dropped.
    if (p.Get(vars::uv_damage_timer) >= 1)
        p.Set(vars::uv_damage_timer, 0);
}

void Reload(const Player& p)
{
    struct Weapon {
        const TSLNameRecord& ammo;
        double capacity;
        const TSLNameRecord& time;
        std::initializer_list<int32_t> sounds;
    };
    const Weapon weapons[] = {{vars::ammo_pistol, 12, vars::reload_time_pistol, {48, 49}},
                              {vars::ammo_shotgun, 6, vars::reload_time_shotgun, {50, 51, 52, 53}}};
    double current = p.Get(vars::weapon_current);
    // Null for the unarmed state, which the checks below rely on to refuse a reload.
    const Weapon* weapon = current == 1 ? &weapons[0] : current == 2 ? &weapons[1] : nullptr;
    if (p.Pressed(KEY_R) && !p.Is(vars::is_reloading) && weapon &&
        p.Element(weapon->ammo, 0) < weapon->capacity && p.Element(weapon->ammo, 1) > 0) {
        p.SetBool(vars::is_reloading, true);
        Tsl_SetVar(p.self, vars::reload_timer, Tsl_Var(p.self, weapon->time));
        p.Play(Game_ChooseSound(weapon->sounds).v, 1);
    }
    if (!p.Is(vars::is_reloading))
        return;
    p.Set(vars::reload_timer, p.Get(vars::reload_timer) - 1);
    if (p.Get(vars::reload_timer) > 0)
        return;
    p.SetBool(vars::is_reloading, false);
    if (!weapon)
        return;
    // Limited by both free space and reserve: a shotgun with 2 loaded and 3 in reserve takes 3 and
    // ends with 5 and 0. Computed once before either write, so the total stays the same.
    double take = std::min(weapon->capacity - p.Element(weapon->ammo, 0), p.Element(weapon->ammo, 1));
    p.SetElement(weapon->ammo, 0, p.Element(weapon->ammo, 0) + take);
    p.SetElement(weapon->ammo, 1, p.Element(weapon->ammo, 1) - take);
}

// One bullet at the muzzle, aimed and armed.
void Shoot(const Player& p, double mx, double my, double direction, double speed, const TSLNameRecord& damage)
{
    TslValue bullet = Tsl_Call(p.self, p.other, fns::instance_create_layer, Tsl_Number(mx), Tsl_Number(my),
                               Game_String(146), Tsl_Asset(TSL_OBJECT, kObjBullet));
    Tsl_Set(bullet.v, vars::direction, Tsl_Number(direction).v);
    Tsl_Set(bullet.v, vars::speed_val, Tsl_Number(speed).v);
    Tsl_Set(bullet.v, vars::damage, Tsl_Var(p.self, damage));
    Tsl_Set(bullet.v, vars::from_x, Tsl_Number(mx).v);
    Tsl_Set(bullet.v, vars::from_y, Tsl_Number(my).v);
}

void MuzzleFlash(const Player& p, double mx, double my, double count)
{
    double angle = p.Get(vars::body_angle) + 90;
    // Orientation belongs to the particle type, so it is set before the particles are created;
    // equal minimum and maximum remove any random turn.
    Tsl_Call(p.self, p.other, fns::part_type_orientation, Tsl_Var(p.self, vars::part_muzzle), Tsl_Number(angle),
             Tsl_Number(angle), Tsl_Number(0), Tsl_Number(0), Tsl_Bool(false));
    Tsl_Call(p.self, p.other, fns::part_particles_create, Tsl_Var(p.self, vars::part_sys), Tsl_Number(mx),
             Tsl_Number(my), Tsl_Var(p.self, vars::part_muzzle), Tsl_Number(count));
}

void Fire(const Player& p)
{
    // Holding the button keeps firing as the cooldown allows. The test for exactly zero works
    // because Step clamps shoot_timer there.
    if (!p.Mouse(1) || p.Get(vars::shoot_timer) != 0 || p.Is(vars::is_reloading))
        return;
    double current = p.Get(vars::weapon_current);
    bool pistol = current == 1;
    if (!pistol && current != 2)
        return;
    const TSLNameRecord& ammo = pistol ? vars::ammo_pistol : vars::ammo_shotgun;
    if (!(p.Element(ammo, 0) > 0))
        return;
    double aim = p.Get(vars::body_angle);
    float angle = float(aim + p.Get(pistol ? vars::pistol_barrel_angle : vars::shotgun_barrel_angle));
    float dist = float(p.Get(pistol ? vars::pistol_barrel_dist : vars::shotgun_barrel_dist));
    // The muzzle lies dist away from the player's position along angle; facing 0 with the pistol
    // puts it 20 to the right. Bullets still fly along aim, without the barrel angle.
    double mx = Tsl_GetSelf(p.self, vars::x).Real() + Math_LengthDirX(dist, angle);
    double my = Tsl_GetSelf(p.self, vars::y).Real() + Math_LengthDirY(dist, angle);
    if (pistol) {
        Shoot(p, mx, my, aim, 12, vars::damage_pistol);
        MuzzleFlash(p, mx, my, 5);
        p.Play(Game_ChooseSound({42, 43}).v, 1);
    } else {
        double pellets = p.Get(vars::shotgun_pellets);
        // Pellets spread evenly about aim: six over 15 degrees go at -7.5, -4.5, -1.5, 1.5, 4.5
        // and 7.5. At least two are required, because pellets - 1 is the divisor.
        for (double i = 0; i < pellets; ++i)
            Shoot(p, mx, my, aim + (i / (pellets - 1) - 0.5) * p.Get(vars::shotgun_spread), 10, vars::damage_shotgun);
        double angleUp = aim + 90;
        Tsl_Call(p.self, p.other, fns::part_type_orientation, Tsl_Var(p.self, vars::part_muzzle),
                 Tsl_Number(angleUp), Tsl_Number(angleUp), Tsl_Number(0), Tsl_Number(0), Tsl_Bool(false));
        Tsl_Call(p.self, p.other, fns::effect_create_depth,
                 Tsl_Number(Tsl_GetSelf(p.self, vars::depth).Real() - 1), Tsl_Number(4), Tsl_Number(mx),
                 Tsl_Number(my), Tsl_Number(1), Tsl_Number(12632256));
        Tsl_Call(p.self, p.other, fns::part_particles_create, Tsl_Var(p.self, vars::part_sys), Tsl_Number(mx),
                 Tsl_Number(my), Tsl_Var(p.self, vars::part_muzzle), Tsl_Number(12));
        p.Play(Tsl_Asset(TSL_SOUND, 55).v, 1);
    }
    p.SetElement(ammo, 0, p.Element(ammo, 0) - 1);
    // Step takes one off before Fire runs, so a cooldown of 20 gives shots 20 steps apart.
    Tsl_SetVar(p.self, vars::shoot_timer,
               Tsl_Var(p.self, pistol ? vars::shoot_cooldown_pistol : vars::shoot_cooldown_shotgun));
}

void Footsteps(const Player& p, bool sprinting)
{
    if (!p.Is(vars::is_moving)) {
        // With the timer at zero, the first step of movement sounds at once.
        p.Set(vars::step_timer, 0);
        return;
    }
    p.Set(vars::step_timer, p.Get(vars::step_timer) - 1);
    if (p.Get(vars::step_timer) > 0)
        return;
    p.Set(vars::step_timer, p.Get(sprinting ? vars::step_interval_sprint : vars::step_interval_walk));
    TslValue room = Tsl_GetRunner(p.self, vars::room);
    TslValue sound = Tsl_NoOne();
    if (Tsl_Call(p.self, p.other, fns::array_contains, Tsl_Var(p.self, vars::rooms_indoor), room).Truth())
        sound = Game_ChooseSound({12, 13, 14});
    else if (Tsl_Call(p.self, p.other, fns::array_contains, Tsl_Var(p.self, vars::rooms_outdoor), room).Truth())
        sound = Game_ChooseSound({15, 16, 17});
    if (!Tsl_Equal(sound.v, Tsl_NoOne().v))
        p.Play(sound.v, 1);
}

} // namespace

void tsl_Object_obj_player_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Step_0");
    frame.SetLine(2);
    if (Global(vars::pause))
        return;
    Player p{self, other};
    frame.SetLine(5);
    // Opposite keys cancel to 0. Down is positive, as y grows downward.
    double h = double(IO_Key_Check(KEY_D) != 0) - double(IO_Key_Check(KEY_A) != 0);
    double v = double(IO_Key_Check(KEY_S) != 0) - double(IO_Key_Check(KEY_W) != 0);
    frame.SetLine(8);
    p.SetBool(vars::is_sprinting,
              IO_Key_Check(KEY_SHIFT) != 0 && (h != 0 || v != 0) && p.Get(vars::stamina) > 0);

    frame.SetLine(11);
    if (p.Pressed(KEY_1))
        Tsl_SetVar(self, vars::weapon_current, Tsl_Int64(0).v);
    if (p.Pressed(KEY_2) && Global(vars::unlock_pistol))
        Tsl_SetVar(self, vars::weapon_current, Tsl_Int64(1).v);
    if (p.Pressed(KEY_3) && Global(vars::unlock_shotgun))
        Tsl_SetVar(self, vars::weapon_current, Tsl_Int64(2).v);

    frame.SetLine(16);
    SwitchFlashlight(p);
    frame.SetLine(24);
    UpdateUvMode(p);

    frame.SetLine(38);
    double seconds = Tsl_GetRunner(self, vars::delta_time).Real() / 1000000;
    frame.SetLine(40);
    if (p.Is(vars::is_sprinting)) {
        p.Set(vars::stamina, std::max(0.0, p.Get(vars::stamina) - p.Get(vars::stamina_drain) * seconds));
        if (p.Get(vars::stamina) == 0)
            p.SetBool(vars::is_sprinting, false);
    } else {
        p.Set(vars::stamina, std::min(p.Get(vars::stamina_max), p.Get(vars::stamina) + p.Get(vars::stamina_regen) * seconds));
    }

    frame.SetLine(48);
    // Compared before hp_prev is refreshed, so any loss since the last Step, such as from a
    // bullet, raises the overlay; at 0.25 a second it fades out in one second.
    if (p.Get(vars::hp) < p.Get(vars::hp_prev))
        p.Set(vars::hit_alpha, 0.25);
    Tsl_SetVar(self, vars::hp_prev, Tsl_Var(self, vars::hp));
    if (p.Get(vars::hit_alpha) > 0)
        p.Set(vars::hit_alpha, std::max(0.0, p.Get(vars::hit_alpha) - p.Get(vars::hit_fade_speed) * seconds));

    frame.SetLine(55);
    // The battery goes first so that a light that dies in this step deals no UV damage in it.
    UpdateBattery(p, seconds);
    frame.SetLine(75);
    UvDamage(p, seconds);

    frame.SetLine(95);
    if (h != 0 && v != 0) {
        // 0.7071 is about one over the square root of two, keeping a diagonal no faster than a
        // straight line: speed 3 becomes about 2.12 on each axis.
        h *= 0.7071;
        v *= 0.7071;
    }
    bool sprinting = p.Is(vars::is_sprinting);
    Tsl_SetVar(self, vars::speed_current, Tsl_Var(self, sprinting ? vars::speed_sprint : vars::speed_walk));
    p.Set(vars::move_x, h * p.Get(vars::speed_current));
    p.Set(vars::move_y, v * p.Get(vars::speed_current));
    frame.SetLine(102);
    TslValue mover = Tsl_Copy(Tsl_Var(self, vars::move));
    ZZObjectBase* moverObject = Tsl_ObjectOf(mover.v);
    if (moverObject) {
        TslValue step = Tsl_Copy(Tsl_Var(moverObject, vars::xSpdYSpd));
        Tsl_CallMethod(self, other, step.v, Tsl_Var(self, vars::move_x), Tsl_Var(self, vars::move_y));
    }

    frame.SetLine(105);
    // Based on the keys and not on distance covered, so legs and footsteps carry on against a
    // wall.
    p.SetBool(vars::is_moving, h != 0 || v != 0);
    if (p.Is(vars::is_moving)) {
        p.Set(vars::leg_angle, Math_PointDirection(0, 0, float(h), float(v)));
        double frames = Tsl_Call(self, other, fns::sprite_get_number, Tsl_Asset(TSL_SPRITE, kSpriteLegs)).Real();
        double speed = p.Get(vars::leg_anim_spd) * (sprinting ? 1.7 : 1);
        // fmod wraps the fractional frame into the sprite's range; sprinting raises 0.25 a step to
        // 0.425.
        p.Set(vars::leg_frame, std::fmod(p.Get(vars::leg_frame) + speed, frames));
    } else {
        p.Set(vars::leg_frame, 0);
    }

    frame.SetLine(114);
    // Taken after the move, so the aim uses the new position, and before Fire, which shoots along
    // it.
    p.Set(vars::body_angle,
          Math_PointDirection(float(Tsl_GetSelf(self, vars::x).Real()), float(Tsl_GetSelf(self, vars::y).Real()),
                              float(Tsl_GetRunner(self, vars::mouse_x).Real()),
                              float(Tsl_GetRunner(self, vars::mouse_y).Real())));
    frame.SetLine(116);
    p.Set(vars::shoot_timer, std::max(0.0, p.Get(vars::shoot_timer) - 1));

    frame.SetLine(118);
    // Before Fire, so a reload that begins now blocks the shot and one that ends now permits it.
    Reload(p);
    frame.SetLine(140);
    Fire(p);
    frame.SetLine(190);
    Footsteps(p, sprinting);
}

void tsl_Object_obj_player_Collision_obj_boss_bullet(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_Collision_obj_boss_bullet");
    frame.SetLine(2);
    if (Global(vars::pause))
        return;
    frame.SetLine(4);
    TslValue bullet = Tsl_Object(other);
    // Only hp changes here; the next Step notices the loss, and Draw GUI handles reaching zero.
    Tsl_OwnVar(self, vars::hp) -= Tsl_Get(bullet.v, vars::damage).v;
    frame.SetLine(5);
    Tsl_Call(self, other, fns::effect_create_depth, Tsl_GetSelf(self, vars::depth), Tsl_Number(1),
             Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y), Tsl_Number(0), Tsl_Number(128));
    frame.SetLine(6);
    TslValue deactivate = Tsl_Get(bullet.v, vars::_deactivate);
    // self and other are swapped so that the bullet's own method runs with the bullet as self.
    Tsl_CallMethod(other, self, deactivate.v);
}
