// The light objects under obj_light_par: their defaults, the cookie animation they inherit, the flickering TV
// light and lamp, the turning searchlight, the lamp's ultraviolet beam that hurts ghosts, the light that glides
// to the mouse, and the flashlight and vision lights that follow the player.
#include "Lighting.h"

#include "objects/Event_Dispatch.h"
#include "objects/Instance_Create.h"
#include "script/Function_Math.h"

#include <cmath>

namespace {

// The lights are built from inherited events: a PreCreate fills in the light variables, a Create
// adds the running state, and a Step changes those variables over time. Nothing is drawn here
// except the lamp's own sprite; the results are left in variables such as light_direction,
// light_intensity and the position. A child event that needs the parent's values calls the
// inherited event first and then overrides what differs. The lamp and the flashlight stand still
// while the global pause is set.
constexpr int32_t kSoundTvLight = 35;
constexpr int32_t kKeySpace = 32;

// A colour as the light objects store it: 0xFF above the 24 colour bits.
TslValue LightColour(int64_t rgb)
{
    // The 64-bit type keeps the result positive, since 0xFF000000 does not fit a signed 32-bit
    // integer. For example, 0x5DD3DD becomes 0xFF5DD3DD.
    return Tsl_Int64(int64_t(0xFF000000) | rgb);
}

// The light variables a PreCreate sets, in its order.
struct Setting {
    // The name is held by reference, so a Setting has to refer to a record that outlives it, as
    // the vars records do. Values are reals only; booleans and the colour are set separately.
    const TSLNameRecord& name;
    double value;
};

// Runs the inherited PreCreate first and then writes the object's own colour and settings over it.
// The order matters: inheriting last would put the parent's values back. Variables left out of the
// list keep what the parent gave them, and an empty list changes the colour alone, as the moving
// light does.
void Defaults(ZZObjectBase* self, ZZObjectBase* other, ScriptFrameScope& frame, int64_t rgb,
              std::initializer_list<Setting> settings)
{
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::light_color, LightColour(rgb).v);
    int32_t line = 3;
    for (const Setting& setting : settings) {
        frame.SetLine(line++);
        Lit_SetReal(self, setting.name, setting.value);
    }
}

void Inherit(ZZObjectBase* self, ZZObjectBase* other, const char* symbol)
{
    ScriptFrameScope frame(symbol);
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
}

bool Paused()
{
    return RValue_ToBool(&Tsl_Global(vars::pause));
}

// One flickering step: a slow sine and a random draw, held within 0.15 to 1.
void Flicker(ZZObjectBase* self, ZZObjectBase* other)
{
    // The phase grows by 0.1 a step, so one full sine wave takes about 63 steps. The phase has to
    // exist already, which is why the Create events of the TV light and the lamp set it to 0.
    Lit_SetReal(self, vars::flicker_wave, Lit_Real(self, vars::flicker_wave) + 0.1);
    double wave = Math_Sin(Lit_Real(self, vars::flicker_wave)) * 0.2;
    double noise = Tsl_CallDirect(self, other, lit::random_range, Lit_N(-0.2), Lit_N(0.2)).Real();
    // The sum runs from -0.3 to 0.5, so in practice the lower bound of 0.15 does the work and the
    // peak is about 0.5. With a wave of 0.2 and a noise of 0.1 the intensity is 0.4. The result
    // replaces light_intensity outright, so an earlier setting is lost at the first flicker.
    Lit_SetReal(self, vars::light_intensity, Math_Clamp(0.1 + wave + noise, 0.15, 1));
}

bool AtMost(const RValue& a, const RValue& b)
{
    return Tsl_Less(a, b) || Tsl_Equal(a, b);
}

// The first ghost in the charged beam loses the lamp's damage and is told so; the charge empties.
void UvBeam(ZZObjectBase* lamp, ZZObjectBase* other)
{
    Lit_With(lamp, other, Lit_Object(kObjGhostFamily).v, [&](ZZObjectBase* ghost, ZZObjectBase* withOther) {
        // The body runs once for a ghost, and each return below skips that ghost alone, not the
        // ones after it. A ghost must pass three tests: within light_radius, within the cone, and
        // a charge of at least one second.
        TslValue lx = Tsl_GetSelf(lamp, vars::x), ly = Tsl_GetSelf(lamp, vars::y);
        TslValue gx = Tsl_GetSelf(ghost, vars::x), gy = Tsl_GetSelf(ghost, vars::y);
        TslValue distance = Tsl_Call(ghost, withOther, fns::point_distance, lx, ly, gx, gy);
        if (!AtMost(distance.v, Tsl_Var(lamp, vars::light_radius)))
            return;
        double direction = Math_PointDirection(float(lx.Real()), float(ly.Real()), float(gx.Real()), float(gy.Real()));
        // angle_difference gives the shortest signed turn, so equal directions written differently
        // still match: 270 against a light_direction of -90 differs by 0, not 360.
        TslValue difference = Tsl_Call(ghost, withOther, fns::angle_difference, Lit_N(direction),
                                       Tsl_Var(lamp, vars::light_direction));
        // The cone spreads evenly to both sides of light_direction, so the turn is compared with
        // half the field of view. With the lamp's default of 180, a ghost up to 90 degrees off the
        // axis is inside, the edge included.
        TslValue halfCone(Tsl_Var(lamp, vars::light_fov) / Lit_N(2).v);
        if (!AtMost(Lit_N(Math_Abs(difference.Real())).v, halfCone.v))
            return;
        // The charge is tested for each ghost again. The hit below sets it to 0, so the ghosts
        // that follow fail here and one charge hurts one ghost.
        if (!AtMost(Lit_N(1).v, Tsl_Var(lamp, vars::damage_timer)))
            return;
        Tsl_OwnVar(ghost, vars::hp) -= Tsl_Var(lamp, vars::damage);
        // The charge is emptied, not reduced by one second, so any time stored beyond the second
        // is lost. Both this and the loss of hp come before on_hit, so the handler sees the new
        // values.
        Lit_SetReal(lamp, vars::damage_timer, 0);
        TslValue onHit = Tsl_Copy(Tsl_Var(ghost, vars::on_hit));
        Tsl_CallMethod(ghost, withOther, onHit.v);
    });
}

TslValue Mouse(ZZObjectBase* self, const TSLNameRecord& axis)
{
    return Tsl_GetRunner(self, axis);
}

// The vision lights sit on the first player and look at the mouse, paused or not.
void FollowPlayer(ZZObjectBase* self, const char* symbol)
{
    ScriptFrameScope frame(symbol);
    frame.SetLine(1);
    TslValue player = Lit_Object(kObjLightPlayer);
    Tsl_SetSelf(self, vars::x, Tsl_Get(player.v, vars::x).v);
    Tsl_SetSelf(self, vars::y, Tsl_Get(player.v, vars::y).v);
    frame.SetLine(3);
    // The position is read back after it was set above, so the direction is measured from where
    // the player is now and not from where the light stood a step ago.
    double direction = Math_PointDirection(float(Tsl_GetSelf(self, vars::x).Real()),
                                           float(Tsl_GetSelf(self, vars::y).Real()),
                                           float(Mouse(self, vars::mouse_x).Real()),
                                           float(Mouse(self, vars::mouse_y).Real()));
    Lit_SetReal(self, vars::light_direction, direction);
}

} // namespace

// --- obj_light_par
void tsl_Object_obj_light_par_PreCreate_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_light_par_PreCreate_0");
    frame.SetLine(1);
    // These are the values a child starts from when its PreCreate runs the inherited event: a full
    // circle of radius 100 at intensity 1.
    Tsl_SetVar(self, vars::light_color, LightColour(0x5DD3DD).v);
    const Setting settings[] = {{vars::light_radius, 100},     {vars::light_intensity, 1}, {vars::light_falloff, 1},
                                {vars::center_brightness, 0.3}, {vars::light_direction, 0}, {vars::light_fov, 360}};
    int32_t line = 2;
    for (const Setting& setting : settings) {
        frame.SetLine(line++);
        Lit_SetReal(self, setting.name, setting.value);
    }
    frame.SetLine(line);
    Tsl_SetVar(self, vars::light_ignore_walls, Tsl_Bool(false).v);
}

void tsl_Object_obj_light_par_Create_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_light_par_Create_0");
    frame.SetLine(1);
    // With -1 there is no cookie, and Step leaves at its sprite_exists test. Children with their
    // own Create have to inherit this one, or that Step would read variables that were not set.
    Lit_SetReal(self, vars::light_cookie_sprite, -1);
    Lit_SetReal(self, vars::cookie_index, 0);
}

// The cookie's frames advance at the sprite's own speed and wrap once.
void tsl_Object_obj_light_par_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_light_par_Step_0");
    frame.SetLine(1);
    TslValue cookie = Tsl_Copy(Tsl_Var(self, vars::light_cookie_sprite));
    if (!Tsl_Call(self, other, fns::sprite_exists, cookie).Truth())
        return;
    frame.SetLine(3);
    double speed = Tsl_Call(self, other, fns::sprite_get_speed, cookie).Real();
    double frames = Tsl_Call(self, other, fns::sprite_get_number, cookie).Real();
    double type = Tsl_Call(self, other, fns::sprite_get_speed_type, cookie).Real();
    // A speed type of 0 means frames a second, so the speed is divided by the game's steps a
    // second: 30 at a game speed of 60 moves the index by 0.5 a step. With the other type the
    // speed is already counted per step.
    double step = type != 0 ? speed : speed / Tsl_Call(self, other, fns::game_get_speed, Lit_N(0)).Real();
    frame.SetLine(7);
    Lit_SetReal(self, vars::cookie_index, Lit_Real(self, vars::cookie_index) + step);
    // Subtracting the count instead of resetting to 0 keeps the fraction, so the animation stays
    // even: with 4 frames, 3.75 + 0.5 gives 4.25 and then 0.25. One subtraction is enough while a
    // step is no larger than the frame count.
    if (!Lit_Less(Lit_Real(self, vars::cookie_index), frames))
        Lit_SetReal(self, vars::cookie_index, Lit_Real(self, vars::cookie_index) - frames);
}

// --- obj_light_fonar, obj_angle_light, obj_angle_light_tv
void tsl_Object_obj_light_fonar_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_light_fonar_PreCreate_0");
    frame.SetLine(1);
    // Defaults() is not used here because this light keeps the parent's colour.
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Lit_SetReal(self, vars::light_direction, 0);
    Lit_SetReal(self, vars::light_fov, 360);
}

void tsl_Object_obj_angle_light_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_angle_light_PreCreate_0");
    Defaults(self, other, frame, 0x236ED1, {{vars::light_fov, 50}});
}

// The searchlight turns by its rotation speed; the two variables appear at its first step unless set before.
void tsl_Object_obj_angle_light_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    // This Step does not call the inherited one, so the cookie index does not advance through it.
    ScriptFrameScope frame("tsl_Object_obj_angle_light_Step_0");
    frame.SetLine(1);
    // One test decides for both variables. Whoever sets the tested one beforehand must set the
    // other too, since neither is then filled in here.
    if (!Tsl_Call(self, other, fns::variable_instance_exists, Tsl_GetSelf(self, vars::id), Game_String(43)).Truth()) {
        frame.SetLine(2);
        Tsl_SetVar(self, vars::rotate_enabled, Tsl_Bool(true).v);
        Lit_SetReal(self, vars::rotation_speed, 2);
    }
    frame.SetLine(5);
    if (RValue_ToBool(&Tsl_Var(self, vars::rotate_enabled))) {
        frame.SetLine(6);
        double direction = Lit_Real(self, vars::light_direction) + Lit_Real(self, vars::rotation_speed);
        // The remainder keeps the angle from growing without end: 359 + 2 becomes 1. It keeps the
        // sign, so with a negative speed the angle runs between -360 and 0. At the default speed
        // of 2 a full turn takes 180 steps.
        Lit_SetReal(self, vars::light_direction, std::fmod(direction, 360));
    }
}

void tsl_Object_obj_angle_light_tv_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_angle_light_tv_PreCreate_0");
    Defaults(self, other, frame, 0xCECB67,
             {{vars::light_fov, 80}, {vars::light_intensity, 0.5}, {vars::light_direction, -45},
              {vars::light_radius, 200}});
}

void tsl_Object_obj_angle_light_tv_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_angle_light_tv_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    // The sound has priority 10 and does not loop, so it plays once when the light is created.
    Tsl_Call(self, other, fns::audio_play_sound, Tsl_Asset(TSL_SOUND, kSoundTvLight), Lit_N(10), Tsl_Bool(false));
    frame.SetLine(3);
    Lit_SetReal(self, vars::flicker_wave, 0);
}

// The TV flickers every step, paused or not.
void tsl_Object_obj_angle_light_tv_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_angle_light_tv_Step_0");
    frame.SetLine(1);
    Flicker(self, other);
}

// --- obj_lamp
void tsl_Object_obj_lamp_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lamp_PreCreate_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    // The switches start off: without flick the intensity stays as set, and without uv the lamp
    // hurts nothing. Both can be turned on later, because Step reads them afresh each time.
    Tsl_SetVar(self, vars::flick, Tsl_Bool(false).v);
    Tsl_SetVar(self, vars::uv, Tsl_Bool(false).v);
    Lit_SetReal(self, vars::damage, 1);
    frame.SetLine(5);
    Tsl_SetVar(self, vars::light_color, LightColour(0xDBDBDB).v);
    Lit_SetReal(self, vars::light_fov, 180);
    Lit_SetReal(self, vars::light_direction, -90);
}

void tsl_Object_obj_lamp_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lamp_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Lit_SetReal(self, vars::flicker_wave, 0);
    Lit_SetReal(self, vars::damage_timer, 0);
}

void tsl_Object_obj_lamp_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lamp_Step_0");
    frame.SetLine(1);
    // Leaving here stops the flicker, the charge and the beam together, so no charge builds up
    // during a pause.
    if (Paused())
        return;
    frame.SetLine(3);
    if (RValue_ToBool(&Tsl_Var(self, vars::flick)))
        Flicker(self, other);
    frame.SetLine(5);
    // delta_time is in microseconds, so the charge is counted in seconds whatever the frame rate:
    // 16667 adds about 0.0167, and some 60 such steps fill one second.
    double seconds = Tsl_GetRunner(self, vars::delta_time).Real() / 1000000;
    // The charge grows whether or not uv is on. A lamp whose beam is switched on after more than a
    // second can therefore hit on that very step.
    Lit_SetReal(self, vars::damage_timer, Lit_Real(self, vars::damage_timer) + seconds);
    frame.SetLine(7);
    if (RValue_ToBool(&Tsl_Var(self, vars::uv)))
        UvBeam(self, other);
}

void tsl_Object_obj_lamp_Draw_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lamp_Draw_0");
    frame.SetLine(1);
    Tsl_CallDirect(self, other, lit::draw_self);
}

// --- obj_movinglight
void tsl_Object_obj_movinglight_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_movinglight_PreCreate_0");
    Defaults(self, other, frame, 0xD2D3D8, {});
}

void tsl_Object_obj_movinglight_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_movinglight_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::follow_mouse, Tsl_Bool(false).v);
}

// Space switches the glide to the mouse on and off; each step covers a tenth of the way.
void tsl_Object_obj_movinglight_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_movinglight_Step_0");
    frame.SetLine(1);
    // The inherited Step comes first so that the cookie animation also runs on the steps that
    // return early below.
    Compiled_EventInherited(self, other);
    frame.SetLine(3);
    if (Tsl_Call(self, other, fns::keyboard_check_pressed, Lit_N(kKeySpace)).Truth())
        Tsl_SetVar(self, vars::follow_mouse, Tsl_Bool(!RValue_ToBool(&Tsl_Var(self, vars::follow_mouse))).v);
    frame.SetLine(6);
    if (!RValue_ToBool(&Tsl_Var(self, vars::follow_mouse)))
        return;
    // Each step covers a tenth of what is left, so the light slows down as it gets near: towards a
    // still mouse 100 away it has moved 10, then 19, then 27.1.
    Tsl_SetSelf(self, vars::x, Tsl_Call(self, other, fns::lerp, Tsl_GetSelf(self, vars::x), Mouse(self, vars::mouse_x),
                                        Lit_N(0.1)).v);
    Tsl_SetSelf(self, vars::y, Tsl_Call(self, other, fns::lerp, Tsl_GetSelf(self, vars::y), Mouse(self, vars::mouse_y),
                                        Lit_N(0.1)).v);
}

// --- obj_flashlight, obj_vision, obj_vision_circle
void tsl_Object_obj_flashlight_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_flashlight_PreCreate_0");
    // The intensity starts at 0, so the beam is dark until something raises light_intensity.
    Defaults(self, other, frame, 0xFFFFFF,
             {{vars::light_fov, 50}, {vars::light_radius, 200}, {vars::light_intensity, 0},
              {vars::center_brightness, 0}, {vars::light_falloff, 1}});
}

void tsl_Object_obj_flashlight_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_flashlight_Create_0");
    GCRootScope root(self);
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(3);
    // One row for each value of the player's weapon_current, 0 to 2, holding the distance forward
    // and the distance across from the player's centre. A new weapon needs a row here, because
    // Step_2 uses weapon_current directly as the index.
    const double offsets[3][2] = {{22, -5}, {18, -4}, {16, 0}};
    Tsl_SetVar(self, vars::hand_offset, Tsl_Call(self, other, fns::array_create, Lit_N(0)).v);
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 2; ++column)
            Lit_SetElement2(self, vars::hand_offset, row, column, offsets[row][column]);
    frame.SetLine(7);
    Tsl_SetVar(self, vars::player, Lit_Object(kObjLightPlayer).v);
}

// The beam sits in the player's hand for the weapon held and points from the player's centre at the mouse.
void tsl_Object_obj_flashlight_Step_2(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_flashlight_Step_2");
    frame.SetLine(1);
    if (Paused())
        return;
    frame.SetLine(3);
    TslValue player = Tsl_Copy(Tsl_Var(self, vars::player));
    // Without a player the flashlight destroys itself. The return has to follow, since the lines
    // below read the player's variables.
    if (!Tsl_Call(self, other, fns::instance_exists, player).Truth()) {
        frame.SetLine(4);
        Compiled_InstanceDestroy(self, other, 0, nullptr);
        return;
    }
    frame.SetLine(8);
    TslValue hand = Tsl_Element(Tsl_Var(self, vars::hand_offset), Tsl_Get(player.v, vars::weapon_current).Int());
    double forward = Tsl_Element(hand.v, 0).Real();
    double across = Tsl_Element(hand.v, 1).Real();
    frame.SetLine(11);
    // The angle is negated because y grows downwards on the screen while body_angle turns the
    // other way. For the offset 22, -5 a body_angle of 0 puts the light at px + 22, py - 5, and
    // one of 90 puts it at px - 5, py - 22.
    double a = -Math_DegToRad(Tsl_Get(player.v, vars::body_angle).Real());
    double c = Math_Cos(a), s = Math_Sin(a);
    double px = Tsl_Get(player.v, vars::x).Real(), py = Tsl_Get(player.v, vars::y).Real();
    frame.SetLine(14);
    Tsl_SetSelf(self, vars::x, Lit_N(px + forward * c - across * s).v);
    Tsl_SetSelf(self, vars::y, Lit_N(py + forward * s + across * c).v);
    frame.SetLine(16);
    // Measuring from the centre and not from the hand keeps the beam from swinging round when the
    // mouse is between the two.
    double direction = Math_PointDirection(float(px), float(py), float(Mouse(self, vars::mouse_x).Real()),
                                           float(Mouse(self, vars::mouse_y).Real()));
    Lit_SetReal(self, vars::light_direction, direction);
}

void tsl_Object_obj_vision_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_vision_PreCreate_0");
    // A wide but very faint cone; the vision circle below adds a small full circle of radius 50 at
    // the same intensity of 0.01.
    Defaults(self, other, frame, 0xFFFFFF,
             {{vars::light_fov, 125}, {vars::light_radius, 300}, {vars::light_intensity, 0.01},
              {vars::center_brightness, 0}, {vars::light_falloff, 0}});
}

void tsl_Object_obj_vision_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    Inherit(self, other, "tsl_Object_obj_vision_Create_0");
}

void tsl_Object_obj_vision_Step_2(ZZObjectBase* self, ZZObjectBase*)
{
    FollowPlayer(self, "tsl_Object_obj_vision_Step_2");
}

void tsl_Object_obj_vision_circle_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_vision_circle_PreCreate_0");
    Defaults(self, other, frame, 0xFFFFFF,
             {{vars::light_fov, 360}, {vars::light_radius, 50}, {vars::light_intensity, 0.01},
              {vars::center_brightness, 0.01}, {vars::light_falloff, 1}});
}

void tsl_Object_obj_vision_circle_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    Inherit(self, other, "tsl_Object_obj_vision_circle_Create_0");
}

void tsl_Object_obj_vision_circle_Step_2(ZZObjectBase* self, ZZObjectBase*)
{
    FollowPlayer(self, "tsl_Object_obj_vision_circle_Step_2");
}
