// Cut-scenes: sequence_play_overlay places a sequence on the room layer "seq_overlay" at the view's centre and
// obj_sequence_manager (object 38) keeps it there, ends it when it has played or E skips it, shows the skip prompt,
// and then sets the caller's alarm so that the caller carries on in its alarm event.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Show.h"
#include "core/GC.h"

namespace {

constexpr int32_t kSoundBalcony = 36;
constexpr int32_t kSoundTv = 34;
constexpr int32_t kPromptFont = 1;

// This is the object, not an instance id, so the calls below address the manager through its
// object number.
TslValue Manager()
{
    return Tsl_Asset(TSL_OBJECT, kObjSequenceManager);
}

struct Centre {
    TslValue x, y;
};

// The centre of view_camera[view_current], unrounded.
Centre ViewCentre(ZZObjectBase* self, ZZObjectBase* other)
{
    // For a view at (100, 50) of size 320 by 180 the centre is (260, 140).
    TslValue camera = Show_CurrentCamera(self);
    double x = Tsl_Call(self, other, fns::camera_get_view_x, camera).Real();
    double y = Tsl_Call(self, other, fns::camera_get_view_y, camera).Real();
    double w = Tsl_Call(self, other, fns::camera_get_view_width, camera).Real();
    double h = Tsl_Call(self, other, fns::camera_get_view_height, camera).Real();
    return {Show_N(x + w / 2), Show_N(y + h / 2)};
}

// The global flag that Escape toggles in obj_music_manager.
bool Paused()
{
    return RValue_ToBool(&Tsl_Global(vars::pause));
}

bool Undefined(const RValue& value)
{
    return value.Kind() == VALUE_UNDEFINED;
}

// The callback: alarm[seq_callback_alarm] = 1 on a target that still exists, with the message that names it.
void FireCallback(ZZObjectBase* self, ZZObjectBase* other, int32_t opening, int32_t closing)
{
    // The target may have been destroyed while the sequence ran, and it is no one until a caller
    // sets it. In both cases there is nobody to notify.
    TslValue target = Tsl_Copy(Tsl_Var(self, vars::seq_callback_obj));
    if (!Tsl_Call(self, other, fns::instance_exists, target).Truth())
        return;
    TslValue index = Tsl_Copy(Tsl_Var(self, vars::seq_callback_alarm));
    // An alarm of 1 lets the target carry on in its own event a moment later, rather than inside
    // this call.
    Show_SetAlarm(target.v, index.Int(), Show_N(1).v);
    TslValue text(Game_String(opening) + Tsl_Call(self, other, fns::string, index).v);
    text.v += Game_String(closing);
    Tsl_Call(self, other, fns::show_debug_message, text);
}

void DestroyElement(ZZObjectBase* self, ZZObjectBase* other)
{
    Tsl_Call(self, other, fns::layer_sequence_destroy, Tsl_Var(self, vars::seq_element));
    // Undefined marks that no element is left. Step, the E key and the next play request test for
    // it before they touch the element.
    Tsl_SetVar(self, vars::seq_element, Tsl_Undefined());
}

void StopIfPlaying(ZZObjectBase* self, ZZObjectBase* other, int32_t sound)
{
    TslValue asset = Tsl_Asset(TSL_SOUND, sound);
    if (Tsl_Call(self, other, fns::audio_is_playing, asset).Truth())
        Tsl_Call(self, other, fns::audio_stop_sound, asset);
}

} // namespace

RValue* tsl_GlobalScript_sequence_play(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return Tsl_BindGlobals("tsl_GlobalScript_sequence_play", result,
                           {{1, vars::sequence_play_overlay, tsl_Script_sequence_play_overlay}});
}

RValue* tsl_Script_sequence_play_overlay(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                         RValue** args)
{
    ScriptFrameScope frame("tsl_Script_sequence_play_overlay");
    Tsl_ResultUndefined(result);
    const RValue& sequence = Tsl_Arg(argc, args, 0);
    frame.SetLine(3);
    // Without a manager nothing is placed and the caller's alarm is not set, so a caller that
    // waits for it gets only the debug message.
    if (!Tsl_Call(self, other, fns::instance_exists, Manager()).Truth()) {
        Tsl_Call(self, other, fns::show_debug_message, Game_String(37));
        return result;
    }
    TslValue manager = Manager();
    frame.SetLine(8);
    // A sequence that is still running gives way to the new one. Its element is destroyed, and its
    // callback is overwritten below without having been fired.
    if (Tsl_Get(manager.v, vars::seq_active).Truth() && !Undefined(Tsl_Get(manager.v, vars::seq_element).v)) {
        Tsl_Call(self, other, fns::layer_sequence_destroy, Tsl_Get(manager.v, vars::seq_element));
        Tsl_Set(manager.v, vars::seq_element, Tsl_Undefined());
    }
    frame.SetLine(13);
    Centre centre = ViewCentre(self, other);
    frame.SetLine(19);
    // String 38 names the layer, which the current room must have.
    TslValue element =
        Tsl_Call(self, other, fns::layer_sequence_create, Game_String(38), centre.x, centre.y, sequence);
    Tsl_Set(manager.v, vars::seq_element, element.v);
    frame.SetLine(20);
    // Step acts only when the flag is true and the element is defined, so the two are set together
    // here.
    Tsl_Set(manager.v, vars::seq_active, Tsl_Bool(true).v);
    Tsl_Set(manager.v, vars::seq_callback_obj, Tsl_Arg(argc, args, 1));
    Tsl_Set(manager.v, vars::seq_callback_alarm, Tsl_Arg(argc, args, 2));
    frame.SetLine(24);
    TslValue text(Game_String(39) + Tsl_Call(self, other, fns::string, sequence).v);
    Tsl_Call(self, other, fns::show_debug_message, text);
    return result;
}

void tsl_Object_obj_sequence_manager_Create_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_sequence_manager_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::seq_active, Tsl_Bool(false).v);
    Tsl_SetVar(self, vars::seq_element, Tsl_Undefined());
    // With no one as target, FireCallback returns without doing anything.
    Tsl_SetVar(self, vars::seq_callback_obj, Tsl_NoOne().v);
    Tsl_SetVar(self, vars::seq_callback_alarm, Show_N(0).v);
}

void tsl_Object_obj_sequence_manager_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_sequence_manager_Step_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // A sequence that ends during a pause is noticed only afterwards, so the callback is put off
    // as well.
    if (Paused())
        return;
    frame.SetLine(4);
    if (!RValue_ToBool(&Tsl_Var(self, vars::seq_active)) || Undefined(Tsl_Var(self, vars::seq_element)))
        return;
    frame.SetLine(7);
    Centre centre = ViewCentre(self, other);
    TslValue element = Tsl_Copy(Tsl_Var(self, vars::seq_element));
    // The element is moved in each step because the camera may have moved since it was placed.
    Tsl_Call(self, other, fns::layer_sequence_x, element, centre.x);
    Tsl_Call(self, other, fns::layer_sequence_y, element, centre.y);
    frame.SetLine(15);
    if (!Tsl_Call(self, other, fns::layer_sequence_is_finished, element).Truth())
        return;
    DestroyElement(self, other);
    // The manager is idle again before the callback is fired, so the target's alarm event finds it
    // free to play another sequence.
    Tsl_SetVar(self, vars::seq_active, Tsl_Bool(false).v);
    frame.SetLine(20);
    FireCallback(self, other, 151, 152);
}

void tsl_Object_obj_sequence_manager_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_sequence_manager_Draw_64");
    frame.SetLine(2);
    // Only seq_active counts here, so the prompt stays visible during a pause, although E does
    // nothing then.
    if (!RValue_ToBool(&Tsl_Var(self, vars::seq_active)))
        return;
    ShowDraw draw{self, other};
    frame.SetLine(4);
    const double x = draw.GuiWidth() - 40, y = draw.GuiHeight() - 40;
    draw.Colour(kColourWhite);
    draw.Align(1, 1);
    draw.Font(kPromptFont);
    frame.SetLine(10);
    // The text is centred 140 from the right edge and 40 from the bottom. On a GUI of 1280 by 720
    // that is (1140, 680).
    draw.Text(x - 100, y, Game_String(153));
}

void tsl_Object_obj_sequence_manager_KeyPress_69(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_sequence_manager_KeyPress_69");
    GCRootScope root(self);
    frame.SetLine(2);
    if (Paused() || !RValue_ToBool(&Tsl_Var(self, vars::seq_active)))
        return;
    frame.SetLine(5);
    // Guarded by itself because only the flag was tested above, and destroying needs an element
    // that is there.
    if (!Undefined(Tsl_Var(self, vars::seq_element)))
        DestroyElement(self, other);
    frame.SetLine(10);
    // These two sounds are stopped only on a skip. When a sequence plays to its end, Step leaves
    // them alone.
    StopIfPlaying(self, other, kSoundBalcony);
    StopIfPlaying(self, other, kSoundTv);
    frame.SetLine(13);
    Tsl_SetVar(self, vars::seq_active, Tsl_Bool(false).v);
    frame.SetLine(15);
    // A skip ends in the same alarm as a normal finish, so the caller needs no separate case for
    // it; only the debug strings are chosen separately.
    FireCallback(self, other, 154, 155);
}
