/*
 * Steps a string-driven fade for an instance and gives C++ code short calls into the runtime's
 * drawing, instance and variable functions. The fade keeps its progress in the instance's own
 * variables, so it must be called once per step. The drawing methods box plain numbers as script
 * values and pass the context's self and other to each built-in. The indexed helpers reach
 * array-like built-ins such as view_camera and alarm by variable id.
 */
#include "Show.h"

#include "Game_Strings.h"

#include "core/Variable_BuiltIn.h"
#include "objects/Variable_Target.h"

namespace {

TslDirect g_setColour{"draw_set_colour"};
TslDirect g_setAlpha{"draw_set_alpha"};
TslDirect g_setHAlign{"draw_set_halign"};
TslDirect g_setVAlign{"draw_set_valign"};
TslDirect g_setFont{"draw_set_font"};
TslDirect g_rectangle{"draw_rectangle"};
TslDirect g_setTarget{"surface_set_target"};
TslDirect g_resetTarget{"surface_reset_target"};
TslDirect g_spriteExt{"draw_sprite_ext"};
TslDirect g_destroy{"instance_destroy"};
TslDirect g_gameEnd{"game_end"};
TslDirect g_irandom{"irandom"};

} // namespace

// The branches form one else-if chain, so a state set in one call is acted on only in the next.
// With fade 0.25 and alpha 0, the fourth call reaches 1 and loads the timer; the fifth is the
// first to count down.
bool Show_FadeStep(ZZObjectBase* self, double fade, const ShowFadeStates& states)
{
    auto stateIs = [&](int32_t text) { return Tsl_Equal(Tsl_Var(self, vars::state), Game_String(text)); };
    if (stateIs(states.fadeIn)) {
        Show_SetVar(self, vars::alpha, Show_Var(self, vars::alpha) + fade);
        // Ten additions of 0.1 give slightly less than 1; the epsilon in the comparison accepts
        // that, and the next line then pins alpha to exactly 1.
        if (Show_Ge(Show_Var(self, vars::alpha), 1)) {
            Show_SetVar(self, vars::alpha, 1);
            Tsl_SetVar(self, vars::state, Game_String(states.show));
            Tsl_SetVar(self, vars::timer, Tsl_Var(self, vars::show_time));
        }
    } else if (stateIs(states.show)) {
        Show_SetVar(self, vars::timer, Show_Var(self, vars::timer) - 1);
        // A show_time of 3 lasts three calls; zero or less still lasts one, because the timer is
        // lowered before the test.
        if (Show_Le(Show_Var(self, vars::timer), 0))
            Tsl_SetVar(self, vars::state, Game_String(states.fadeOut));
    } else if (stateIs(states.fadeOut)) {
        Show_SetVar(self, vars::alpha, Show_Var(self, vars::alpha) - fade);
        if (Show_Le(Show_Var(self, vars::alpha), 0)) {
            Show_SetVar(self, vars::alpha, 0);
            // The state stays at fadeOut, so calling again would return true again.
            return true;
        }
    }
    return false;
}

bool Show_InRoom(ZZObjectBase* self, int32_t room)
{
    return Tsl_Equal(Tsl_GetRunner(self, vars::room).v, Tsl_Asset(TSL_ROOM, room).v);
}

void ShowDraw::Colour(double colour) const
{
    Tsl_CallDirect(self, other, g_setColour, Show_N(colour));
}

void ShowDraw::Alpha(double alpha) const
{
    Tsl_CallDirect(self, other, g_setAlpha, Show_N(alpha));
}

void ShowDraw::Align(double h, double v) const
{
    Tsl_CallDirect(self, other, g_setHAlign, Show_N(h));
    Tsl_CallDirect(self, other, g_setVAlign, Show_N(v));
}

void ShowDraw::Font(int32_t font) const
{
    Tsl_CallDirect(self, other, g_setFont, Tsl_Asset(TSL_FONT, font));
}

void ShowDraw::Rect(double x1, double y1, double x2, double y2, bool outline) const
{
    Tsl_CallDirect(self, other, g_rectangle, Show_N(x1), Show_N(y1), Show_N(x2), Show_N(y2), Tsl_Bool(outline));
}

void ShowDraw::Text(double x, double y, const RValue& text) const
{
    Tsl_Call(self, other, fns::draw_text, Show_N(x), Show_N(y), text);
}

// Drawing goes to the surface until ResetTarget, so each call needs its matching reset.
void ShowDraw::SurfaceTarget(const RValue& surface) const
{
    Tsl_CallDirect(self, other, g_setTarget, surface);
}

void ShowDraw::ResetTarget() const
{
    Tsl_CallDirect(self, other, g_resetTarget);
}

void ShowDraw::SpriteExt(const RValue& sprite, double frame, double x, double y, double xs, double ys, double angle,
                         double colour, double alpha) const
{
    Tsl_CallDirect(self, other, g_spriteExt, sprite, Show_N(frame), Show_N(x), Show_N(y), Show_N(xs), Show_N(ys),
                   Show_N(angle), Show_N(colour), Show_N(alpha));
}

double ShowDraw::GuiWidth() const
{
    return Tsl_Call(self, other, fns::display_get_gui_width).Real();
}

double ShowDraw::GuiHeight() const
{
    return Tsl_Call(self, other, fns::display_get_gui_height).Real();
}

void Show_DestroySelf(ZZObjectBase* self, ZZObjectBase* other)
{
    Tsl_CallDirect(self, other, g_destroy);
}

void Show_GameEnd(ZZObjectBase* self, ZZObjectBase* other)
{
    Tsl_CallDirect(self, other, g_gameEnd);
}

TslValue Show_IRandom(ZZObjectBase* self, ZZObjectBase* other, double n)
{
    // The upper bound is included: n = 3 can give 0, 1, 2 or 3.
    return Tsl_CallDirect(self, other, g_irandom, Show_N(n));
}

TslValue Show_RunnerAt(ZZObjectBase* self, const TSLNameRecord& name, int32_t index)
{
    TslValue out;
    Variable_BuiltIn_Get(self, Tsl_Id(name), index, &out.v);
    return out;
}

void Show_SetRunner(ZZObjectBase* self, const TSLNameRecord& name, int32_t index, const RValue& value)
{
    // The setter takes a non-const pointer, so it gets a copy and the caller's value stays
    // untouched.
    TslValue copy = Tsl_Copy(value);
    Variable_BuiltIn_Set(self, Tsl_Id(name), index, &copy.v);
}

void Show_SetAlarm(const RValue& target, int32_t index, const RValue& value)
{
    Variable_SetViaValue(&target, Tsl_Id(vars::alarm), index, &value);
}

TslValue Show_CurrentCamera(ZZObjectBase* self)
{
    return Show_RunnerAt(self, vars::view_camera, Tsl_GetRunner(self, vars::view_current).Int());
}
