// obj_boss (object 4): the end boss. Inert until the spawner switches it on; then it turns, summons a zombie
// every 300 steps and fires one of four bullet patterns from the pool, changing pattern every 180 steps. The
// timed patterns fire by wall-clock time (current_time), not by counted steps. Its death leads to room 4.
#include "Actor.h"
#include "core/GC.h"
#include "core/RefArray.h"
#include "objects/Instance_Create.h"
#include "script/Function_Math.h"

#include <cmath>

namespace {

constexpr int32_t kSoundLoop = 56;
constexpr int32_t kRoomAfterDeath = 4;
constexpr int32_t kTransitionKind = 14;

TslValue N(double number)
{
    return Tsl_Number(number);
}

// Goes through the variable, not straight to the C++ function, so the shot uses whatever method
// _shoot_bullet holds. Create must have set it first.
void Shoot(const Actor& a, double direction)
{
    Tsl_CallMethod(a.self, a.other, Tsl_Copy(a.Value(vars::_shoot_bullet)).v, N(direction));
}

// True during the first 17 ms of each period. With period 700, a clock of 1410 leaves 10 and
// passes, while 1420 leaves 20 and fails. How many steps land in the window depends on how long a
// step lasts.
bool ClockWindow(const Actor& a, double period)
{
    return std::fmod(Tsl_GetRunner(a.self, vars::current_time).Real(), period) < 17;
}

// Has no clock window, so it fires two opposite bullets on every step. At 5 degrees a step the
// pair needs 72 steps for a full turn. The angle is shared with Cross, which carries on from
// wherever this left it.
void Spiral(const Actor& a)
{
    a.Set(vars::spiral_angle, a.Get(vars::spiral_angle) + 5);
    Shoot(a, a.Get(vars::spiral_angle));
    Shoot(a, a.Get(vars::spiral_angle) + 180);
}

void Burst(const Actor& a)
{
    if (!ClockWindow(a, 700))
        return;
    // Twelve shots 30 degrees apart, from 0 to 330, close the ring without doubling the first
    // direction.
    for (int i = 0; i < 12; ++i)
        Shoot(a, i * 30);
}

void Cross(const Actor& a)
{
    // Turned before the window test, so the angle moves on even in steps that do not fire and
    // successive volleys come out rotated.
    a.Set(vars::spiral_angle, a.Get(vars::spiral_angle) + 2);
    if (!ClockWindow(a, 500))
        return;
    for (int i = 0; i < 4; ++i)
        Shoot(a, i * 90 + a.Get(vars::spiral_angle));
}

void Wave(const Actor& a)
{
    if (!ClockWindow(a, 800))
        return;
    float px = float(Game_Of(kObjPlayer, vars::x).Real());
    float py = float(Game_Of(kObjPlayer, vars::y).Real());
    double d = Math_PointDirection(float(a.Builtin(vars::x)), float(a.Builtin(vars::y)), px, py);
    // Seven shots centred on the player: with d at 90 they leave at 45, 60, 75, 90, 105, 120 and
    // 135 degrees.
    for (int i = -3; i <= 3; ++i)
        Shoot(a, d + i * 15);
}

void Summon(const Actor& a)
{
    for (double i = 0; i < a.Get(vars::summon_count); ++i) {
        double angle = Math_Random(360);
        // Equal bounds make this 100 every time, so only the angle varies and the zombies appear
        // on a circle around the boss.
        double distance = Math_IRandomRange(100, 100);
        double x = a.Builtin(vars::x) + Math_LengthDirX(float(distance), float(angle));
        double y = a.Builtin(vars::y) + Math_LengthDirY(float(distance), float(angle));
        TslValue zombie = a.Call(fns::instance_create_layer, N(x), N(y), Game_String(50), Game_Object(kObjZombie));
        // Written after creation because the zombie's Create event has already run by then and
        // cannot overwrite it.
        Tsl_Set(zombie.v, vars::detect_radius, N(9999).v);
    }
}

int32_t Length(const RValue& array)
{
    return array.Kind() == VALUE_ARRAY && array.arr ? array.arr->length : 0;
}

} // namespace

void tsl_Object_obj_boss_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    a.Set(vars::hp, 4000);
    // Draw_64 divides hp by this, so it must not be zero.
    a.Set(vars::hp_max, 4000);
    a.SetBool(vars::is_active, false);
    frame.SetLine(5);
    // The final true makes the sound loop, so it plays on until something stops it, as Other_5
    // does.
    a.Call(fns::audio_play_sound, Tsl_Asset(TSL_SOUND, kSoundLoop), N(10), Tsl_Bool(true));
    Game_SetNumbers(self, frame, 7,
                    {{vars::summon_cooldown, 300}, {vars::summon_timer, 0}, {vars::summon_count, 1},
                     {vars::pattern_timer, 0}, {vars::pattern_index, 0}});
    frame.SetLine(13);
    a.SetValue(vars::patterns, Tsl_Array(self, Game_String(46), Game_String(47), Game_String(48), Game_String(49)).v);
    Game_SetNumbers(self, frame, 14,
                    {{vars::pattern_cooldown, 180}, {vars::bullet_speed, 2}, {vars::bullet_damage, 15},
                     {vars::spiral_angle, 0}});
    frame.SetLine(20);
    // Bound to the boss, so the method reads the boss's position and bullet settings as its self.
    a.SetValue(vars::_shoot_bullet, Tsl_Method(tsl_Script_anon_40_573_40_tsl_Object_obj_boss_Create_0, self).v);
    frame.SetLine(33);
    a.SetValue(vars::on_hit, Tsl_Method(tsl_Script_anon_40_936_40_tsl_Object_obj_boss_Create_0, self).v);
}

// _shoot_bullet(dir): arms the pool's lowest free bullet at the boss; an empty pool skips the shot.
RValue* tsl_Script_anon_40_573_40_tsl_Object_obj_boss_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_anon@573@tsl_Object_obj_boss_Create_0");
    Tsl_ResultUndefined(result);
    Actor a{self, other};
    frame.SetLine(21);
    // The method is read from the pool but called with the boss as self. It still works on the
    // pool's array because the pool bound it to itself when creating it.
    TslValue getBullet = Game_Of(kObjBulletPool, vars::get_bullet);
    TslValue bullet = Tsl_CallMethod(self, other, getBullet.v);
    frame.SetLine(22);
    if (Tsl_Equal(bullet.v, Tsl_NoOne().v))
        return result;
    frame.SetLine(24);
    TslValue x = Tsl_GetSelf(self, vars::x);
    TslValue y = Tsl_GetSelf(self, vars::y);
    Tsl_Set(bullet.v, vars::x, x.v);
    Tsl_Set(bullet.v, vars::y, y.v);
    // The bullet measures its range from this point. A recycled bullet still holds the origin of
    // its last shot, so both coordinates are rewritten each time.
    Tsl_Set(bullet.v, vars::from_x, x.v);
    Tsl_Set(bullet.v, vars::from_y, y.v);
    Tsl_Set(bullet.v, vars::direction, Tsl_Arg(argc, args, 0));
    // The boss's damage and speed replace the bullet's own defaults; speed, for instance, goes
    // from 4 to 2.
    Tsl_Set(bullet.v, vars::damage, a.Value(vars::bullet_damage));
    Tsl_Set(bullet.v, vars::speed_val, a.Value(vars::bullet_speed));
    // Marks the slot as taken. It must be set before the next get_bullet call, or the remaining
    // shots of a volley would all be given this same bullet.
    Tsl_Set(bullet.v, vars::active, Tsl_Bool(true).v);
    Tsl_Set(bullet.v, vars::visible, Tsl_Bool(true).v);
    return result;
}

// on_hit(): nothing; damage code calls it on whatever it hurts.
RValue* tsl_Script_anon_40_936_40_tsl_Object_obj_boss_Create_0(ZZObjectBase*, ZZObjectBase*, RValue* result, int,
                                                                RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@936@tsl_Object_obj_boss_Create_0");
    Tsl_ResultUndefined(result);
    return result;
}

void tsl_Object_obj_boss_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_Step_0");
    Actor a{self, other};
    frame.SetLine(1);
    // Leaving here while paused freezes both cooldowns and the spiral angle, so a pause uses up
    // none of them.
    if (!a.Is(vars::is_active) || Game_Flag(vars::pause))
        return;
    frame.SetLine(4);
    if (a.Get(vars::hp) <= 0) {
        Game_CallGlobal(self, other, vars::room_transition, Tsl_Asset(TSL_ROOM, kRoomAfterDeath),
                        N(kTransitionKind), N(60));
        a.DestroySelf();
        // Destroying an instance does not end its running event, so the return is what keeps a
        // dead boss from summoning or firing once more.
        return;
    }
    frame.SetLine(10);
    a.SetBuiltin(vars::image_angle, a.Builtin(vars::image_angle) + 1);
    frame.SetLine(12);
    a.Set(vars::summon_timer, a.Get(vars::summon_timer) - 1);
    // Create leaves the timer at 0, so the first active step already summons. After that the
    // reload of 300 reaches 0 on the 300th step.
    if (a.Get(vars::summon_timer) <= 0) {
        a.SetValue(vars::summon_timer, a.Value(vars::summon_cooldown));
        Summon(a);
    }
    frame.SetLine(24);
    a.Set(vars::pattern_timer, a.Get(vars::pattern_timer) - 1);
    if (a.Get(vars::pattern_timer) <= 0) {
        // Wraps through the list: with four patterns, index 3 becomes (3 + 1) mod 4 = 0. The timer
        // also starts at 0, so the first active step moves the index to 1 before anything fires,
        // and entry 0 is first used after a full round.
        a.Set(vars::pattern_index, std::fmod(a.Get(vars::pattern_index) + 1, Length(a.Value(vars::patterns))));
        a.SetValue(vars::pattern_timer, a.Value(vars::pattern_cooldown));
    }
    frame.SetLine(30);
    TslValue pattern = Tsl_Element(a.Value(vars::patterns), int32_t(a.Get(vars::pattern_index)));
    struct Fire {
        int text;
        void (*run)(const Actor&);
    };
    // Handlers are found by comparing text, so the order of this table is free, but each name
    // stored in patterns needs a matching row. A name without one fires nothing.
    static const Fire fires[] = {{51, Spiral}, {52, Burst}, {53, Cross}, {54, Wave}};
    for (const Fire& fire : fires)
        if (Tsl_Equal(pattern.v, Game_String(fire.text))) {
            fire.run(a);
            break;
        }
}

// Runs at room end. A looping sound is not tied to the instance that started it and would
// otherwise carry on into the next room.
void tsl_Object_obj_boss_Other_5(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_Other_5");
    Actor a{self, other};
    TslValue sound = Tsl_Asset(TSL_SOUND, kSoundLoop);
    frame.SetLine(1);
    if (a.Call(fns::audio_is_playing, sound).Truth())
        a.Call(fns::audio_stop_sound, sound);
}

// The health bar, centred at the top of the GUI on a dark rounded panel.
void tsl_Object_obj_boss_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    static TslDirect setColour{"draw_set_colour"};
    static TslDirect setAlpha{"draw_set_alpha"};
    ScriptFrameScope frame("tsl_Object_obj_boss_Draw_64");
    Actor a{self, other};
    frame.SetLine(1);
    if (!a.Is(vars::is_active))
        return;
    frame.SetLine(3);
    double gw = a.Call(fns::display_get_gui_width).Real();
    constexpr double w = 400, h = 20, by = 20;
    // For a GUI 1280 wide this gives 440, so the bar spans 440 to 840 and the panel reaches 4
    // pixels beyond it on each side.
    double bx = (gw - w) / 2;
    frame.SetLine(9);
    Tsl_CallDirect(self, other, setColour, N(0));
    Tsl_CallDirect(self, other, setAlpha, N(0.6));
    a.Call(fns::draw_roundrect, N(bx - 4), N(by - 4), N(bx + w + 4), N(by + h + 4), Tsl_Bool(false));
    // Alpha is global drawing state, so it goes back to 1 here; otherwise the bar and later
    // drawing would stay at 0.6.
    Tsl_CallDirect(self, other, setAlpha, N(1));
    frame.SetLine(14);
    // The bar takes a percentage: 1000 of 4000 hp is passed as 25.
    a.Call(fns::draw_healthbar, N(bx), N(by), N(bx + w), N(by + h), N(a.Get(vars::hp) / a.Get(vars::hp_max) * 100),
           N(0), N(16777215), N(128), N(0), Tsl_Bool(true), Tsl_Bool(true));
}
