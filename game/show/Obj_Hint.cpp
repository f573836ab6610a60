// obj_hint: a picture that plays its sound, fades in, stays 120 steps, fades out and removes itself.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Show.h"
#include "core/GC.h"

namespace {

// The create event sets up a state, a timer and an alpha in the instance, the step event lets
// Show_FadeStep advance them until it reports the end, and the GUI draw event shows the picture
// with the current alpha.
constexpr int32_t kHintSprite = 21;
constexpr int32_t kHintSound = 58;
constexpr double kMargin = 20;
constexpr double kTint = 4210752; // 0x404040

} // namespace

void tsl_Object_obj_hint_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_hint_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::spr, Tsl_Asset(TSL_SPRITE, kHintSprite).v);
    Show_SetVar(self, vars::alpha, 0);
    Tsl_SetVar(self, vars::state, Game_String(119));
    Show_SetVar(self, vars::show_time, 120);
    Show_SetVar(self, vars::fade_speed, 0.02);
    Show_SetVar(self, vars::timer, 0);
    frame.SetLine(9);
    Tsl_Call(self, other, fns::audio_play_sound, Tsl_Asset(TSL_SOUND, kHintSound), Show_N(1), Tsl_Bool(false));
}

void tsl_Object_obj_hint_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_hint_Step_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // During a pause the fade and its timer stand still, but the picture is still drawn.
    if (RValue_ToBool(&Tsl_Global(vars::pause)))
        return;
    frame.SetLine(4);
    // A true result means the sequence is over, and the instance is then destroyed as the last act
    // of the step.
    if (Show_FadeStep(self, Show_Var(self, vars::fade_speed), {120, 121, 122}))
        Show_DestroySelf(self, other);
}

void tsl_Object_obj_hint_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_hint_Draw_64");
    ShowDraw draw{self, other};
    frame.SetLine(2);
    const double gw = draw.GuiWidth(), gh = draw.GuiHeight();
    TslValue sprite = Tsl_Copy(Tsl_Var(self, vars::spr));
    const double sw = Tsl_Call(self, other, fns::sprite_get_width, sprite).Real();
    const double sh = Tsl_Call(self, other, fns::sprite_get_height, sprite).Real();
    const double x = gw - sw - kMargin, y = (gh - sh) / 2;
    const double alpha = Show_Var(self, vars::alpha);
    frame.SetLine(9);
    draw.Alpha(alpha);
    // The picture is stretched to 100 x 150 whatever the sprite's size, which affects only the
    // position.
    Tsl_Call(self, other, fns::draw_sprite_stretched_ext, sprite, Show_N(0), Show_N(x + 300), Show_N(y + 200),
             Show_N(100), Show_N(150), Show_N(kTint), Show_N(alpha));
    // Draw alpha is shared by later drawing, so it has to go back to opaque.
    draw.Alpha(1);
}
