// obj_outro: the closing screen in window pixels. A picture slides in to fill the right half, a second fades in
// over the top-left quarter, the closing text is typed with a sound per letter, and the game ends 600 steps later.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Show.h"
#include "core/GC.h"

#include <utility>

namespace {

constexpr int32_t kTypeSound = 11;
constexpr int32_t kStoppedSound = 56;
constexpr int32_t kTextFont = 0;

// The countdown of a wait: true once it has run out.
bool CountDown(ZZObjectBase* self, const TSLNameRecord& timer)
{
    // The timer is lowered before it is tested, so a wait of 30 is over on the 30th call. Later
    // calls take it below 0 and keep returning true, which Fade relies on to go on after its
    // delay.
    Show_SetVar(self, timer, Show_Var(self, timer) - 1);
    return Show_Le(Show_Var(self, timer), 0);
}

// Phase 1. The picture moves left by 4 a step from the right edge to the middle. In a window 1920
// wide that is 960 / 4 = 240 steps.
void Slide(ZZObjectBase* self)
{
    Show_SetVar(self, vars::spr_right_x, Show_Var(self, vars::spr_right_x) - Show_Var(self, vars::spr_right_speed));
    if (!Show_Le(Show_Var(self, vars::spr_right_x), Show_Var(self, vars::spr_right_target)))
        return;
    // Set exactly to the target, because the last move can overshoot when the distance is not a
    // multiple of the speed.
    Tsl_SetVar(self, vars::spr_right_x, Tsl_Var(self, vars::spr_right_target));
    // The next phase's wait has to be loaded together with the phase change, since the phases
    // share one delay_timer.
    Tsl_SetVar(self, vars::delay_timer, Tsl_Var(self, vars::delay_top));
    Show_SetVar(self, vars::phase, 2);
}

// Phase 2 holds both the wait and the fade. The first 39 calls only count; from the 40th on, the
// alpha rises by 0.015 a step.
void Fade(ZZObjectBase* self)
{
    if (!CountDown(self, vars::delay_timer))
        return;
    Show_SetVar(self, vars::spr_top_alpha, Show_Var(self, vars::spr_top_alpha) + Show_Var(self, vars::spr_top_fade));
    if (!Show_Ge(Show_Var(self, vars::spr_top_alpha), 1))
        return;
    // The 67th addition reaches about 1.005, so the alpha is brought back to exactly 1.
    Show_SetVar(self, vars::spr_top_alpha, 1);
    Tsl_SetVar(self, vars::delay_timer, Tsl_Var(self, vars::delay_type));
    Show_SetVar(self, vars::phase, 3);
}

// Phase 4 adds one character every type_speed steps, here 3. The end is tested on entry, so it is
// noticed on the step after the last character, and an empty text would go straight to phase 5.
void Type(ZZObjectBase* self, ZZObjectBase* other)
{
    TslValue text = Tsl_Copy(Tsl_Var(self, vars::full_text));
    if (!Tsl_Less(Tsl_Var(self, vars::char_index), Tsl_Call(self, other, fns::string_length, text).v)) {
        Show_SetVar(self, vars::phase, 5);
        // Create does not set close_timer. That works because phase 5, its only reader, is entered
        // from here alone.
        Show_SetVar(self, vars::close_timer, 600);
        return;
    }
    Show_SetVar(self, vars::type_timer, Show_Var(self, vars::type_timer) + 1);
    if (!Show_Ge(Show_Var(self, vars::type_timer), Show_Var(self, vars::type_speed)))
        return;
    Show_SetVar(self, vars::type_timer, 0);
    Show_SetVar(self, vars::char_index, Show_Var(self, vars::char_index) + 1);
    TslValue count = Tsl_Copy(Tsl_Var(self, vars::char_index));
    // String positions count from 1, so the visible text is the first char_index characters, cut
    // anew from the full text each time.
    Tsl_SetVar(self, vars::shown_text, Tsl_Call(self, other, fns::string_copy, text, Show_N(1), count).v);
    TslValue added = Tsl_Call(self, other, fns::string_char_at, text, count);
    // The character just added is silent when it equals string 138 or 139; any other one plays the
    // typing sound.
    if (!Tsl_Equal(added.v, Game_String(138)) && !Tsl_Equal(added.v, Game_String(139)))
        Tsl_Call(self, other, fns::audio_play_sound, Tsl_Asset(TSL_SOUND, kTypeSound), Show_N(1), Tsl_Bool(false));
}

} // namespace

void tsl_Object_obj_outro_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_outro_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    Tsl_Call(self, other, fns::display_set_gui_maximise);
    ShowDraw draw{self, other};
    // The size is read after the GUI has been maximised, so that it is in window pixels. It is
    // kept in sw and sh, which Step and Draw rely on, and is not read again if the window changes.
    Show_SetVar(self, vars::sw, draw.GuiWidth());
    Show_SetVar(self, vars::sh, draw.GuiHeight());
    frame.SetLine(6);
    TslValue stopped = Tsl_Asset(TSL_SOUND, kStoppedSound);
    if (Tsl_Call(self, other, fns::audio_is_playing, stopped).Truth())
        Tsl_Call(self, other, fns::audio_stop_sound, stopped);
    frame.SetLine(9);
    const double sw = Show_Var(self, vars::sw);
    Show_SetVar(self, vars::phase, 0);
    Tsl_SetVar(self, vars::spr_right, Tsl_Asset(TSL_SPRITE, 22).v);
    // Starting at x = sw puts the picture just outside the right edge, so it slides in from
    // nothing.
    Show_SetVar(self, vars::spr_right_x, sw);
    Show_SetVar(self, vars::spr_right_target, sw / 2);
    Show_SetVar(self, vars::spr_right_speed, 4);
    Tsl_SetVar(self, vars::spr_top, Tsl_Asset(TSL_SPRITE, 33).v);
    Show_SetVar(self, vars::spr_top_alpha, 0);
    Show_SetVar(self, vars::spr_top_fade, 0.015);
    frame.SetLine(18);
    Tsl_SetVar(self, vars::full_text, Game_String(136));
    Tsl_SetVar(self, vars::shown_text, Game_String(137));
    // delay_timer already holds the wait of phase 0. delay_top and delay_type are copied into it
    // later, when phases 2 and 3 begin.
    const std::pair<const TSLNameRecord*, double> rest[] = {
        {&vars::char_index, 0}, {&vars::type_timer, 0}, {&vars::type_speed, 3},
        {&vars::delay_timer, 30}, {&vars::delay_top, 40}, {&vars::delay_type, 50}};
    for (const auto& [name, value] : rest)
        Show_SetVar(self, *name, value);
}

void tsl_Object_obj_outro_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_outro_Step_0");
    GCRootScope root(self);
    frame.SetLine(2);
    // The phase is read once, so a phase set during this step is first acted on in the next one.
    const double phase = Show_Var(self, vars::phase);
    if (Show_Eq(phase, 0)) {
        if (CountDown(self, vars::delay_timer))
            Show_SetVar(self, vars::phase, 1);
    } else if (Show_Eq(phase, 1)) {
        Slide(self);
    } else if (Show_Eq(phase, 2)) {
        Fade(self);
    } else if (Show_Eq(phase, 3)) {
        if (CountDown(self, vars::delay_timer))
            Show_SetVar(self, vars::phase, 4);
    } else if (Show_Eq(phase, 4)) {
        Type(self, other);
    } else if (Show_Eq(phase, 5)) {
        if (CountDown(self, vars::close_timer))
            Show_GameEnd(self, other);
    }
}

void tsl_Object_obj_outro_Draw_64(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_outro_Draw_64");
    ShowDraw draw{self, other};
    const double sw = Show_Var(self, vars::sw), sh = Show_Var(self, vars::sh);
    const double phase = Show_Var(self, vars::phase);
    frame.SetLine(2);
    draw.Colour(kColourBlack);
    draw.Rect(0, 0, sw, sh);
    frame.SetLine(5);
    // The test is "at least", so the picture stays on screen through the later phases at its final
    // place. Its width is sw / 2, exactly the space to the right of the target.
    if (Show_Ge(phase, 1))
        Tsl_Call(self, other, fns::draw_sprite_stretched, Tsl_Var(self, vars::spr_right), Show_N(0),
                 Tsl_Var(self, vars::spr_right_x), Show_N(0), Show_N(sw / 2), Show_N(sh));
    frame.SetLine(9);
    const double topAlpha = Show_Var(self, vars::spr_top_alpha);
    // During the delay at the start of phase 2 the alpha is still 0, and there is nothing to draw.
    if (Show_Ge(phase, 2) && Tsl_Greater(Show_N(topAlpha).v, Show_N(0).v))
        Tsl_Call(self, other, fns::draw_sprite_stretched_ext, Tsl_Var(self, vars::spr_top), Show_N(0), Show_N(0),
                 Show_N(0), Show_N(sw / 2), Show_N(sh / 2), Show_N(kColourWhite), Show_N(topAlpha));
    frame.SetLine(13);
    if (Show_Ge(phase, 4) && !Tsl_Equal(Tsl_Var(self, vars::shown_text), Game_String(140))) {
        draw.Font(kTextFont);
        draw.Colour(kColourWhite);
        draw.Align(0, 0);
        // The text takes the lower left quarter. It starts 10 in from the left and 10 below the
        // middle, and wraps at sw / 2 - 20, which leaves 10 free on either side. For a width of
        // 1920 the lines are at most 940 long.
        Tsl_Call(self, other, fns::draw_text_ext, Show_N(10), Show_N(sh / 2 + 10), Tsl_Var(self, vars::shown_text),
                 Show_N(45), Show_N(sw / 2 - 20));
    }
    frame.SetLine(21);
    draw.Align(0, 0);
}
