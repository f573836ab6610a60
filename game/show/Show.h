// What the presentation objects share: the asset indices their code names, number tests with the runtime's
// epsilon, the built-ins the game calls as native functions (draw state, shapes, instance and game end), and the
// indexed reads and writes of built-in variables (view_camera[i], alarm[i] of another instance).
#pragma once

#include "Tsl.h"

#include <cstdint>

constexpr int32_t kObjRoomTransition = 37;
constexpr int32_t kObjSequenceManager = 38;

constexpr double kColourBlack = 0;
constexpr double kColourWhite = 16777215;

inline TslValue Show_N(double number)
{
    return Tsl_Number(number);
}
// The script comparisons of two numbers.
inline bool Show_Eq(double a, double b)
{
    return Tsl_Equal(Show_N(a).v, Show_N(b).v);
}
inline bool Show_Ge(double a, double b)
{
    return !Tsl_Less(Show_N(a).v, Show_N(b).v);
}
inline bool Show_Le(double a, double b)
{
    return !Tsl_Greater(Show_N(a).v, Show_N(b).v);
}
// An instance variable as a number, and a number stored into one.
inline double Show_Var(ZZObjectBase* self, const TSLNameRecord& name)
{
    return RValue_ToReal(&Tsl_Var(self, name));
}
inline void Show_SetVar(ZZObjectBase* self, const TSLNameRecord& name, double value)
{
    Tsl_SetVar(self, name, Show_N(value).v);
}

// The fade of title cards and hints, on the string variable `state` (each caller's own string constants): fading
// in raises `alpha` by `fade` until 1 and starts `timer` at `show_time`, showing counts `timer` down, fading out
// lowers `alpha`; true in the step in which it reaches 0 (`alpha` is then 0).
struct ShowFadeStates {
    int32_t fadeIn, show, fadeOut;
};
bool Show_FadeStep(ZZObjectBase* self, double fade, const ShowFadeStates& states);

// The current room, as the built-in variable reads it, against room n.
bool Show_InRoom(ZZObjectBase* self, int32_t room);

// A drawing context: the event's self and other, and the built-ins its code calls.
struct ShowDraw {
    ZZObjectBase* self;
    ZZObjectBase* other;

    void Colour(double colour) const;
    void Alpha(double alpha) const;
    void Align(double h, double v) const;
    void Font(int32_t font) const;
    void Rect(double x1, double y1, double x2, double y2, bool outline = false) const;
    void Text(double x, double y, const RValue& text) const;
    void SurfaceTarget(const RValue& surface) const;
    void ResetTarget() const;
    void SpriteExt(const RValue& sprite, double frame, double x, double y, double xs, double ys, double angle,
                   double colour, double alpha) const;
    double GuiWidth() const;
    double GuiHeight() const;
};

// instance_destroy() on self, game_end(), irandom(n).
void Show_DestroySelf(ZZObjectBase* self, ZZObjectBase* other);
void Show_GameEnd(ZZObjectBase* self, ZZObjectBase* other);
TslValue Show_IRandom(ZZObjectBase* self, ZZObjectBase* other, double n);

// Element index of a runner-wide built-in array variable (view_camera, view_visible), read and written.
TslValue Show_RunnerAt(ZZObjectBase* self, const TSLNameRecord& name, int32_t index);
void Show_SetRunner(ZZObjectBase* self, const TSLNameRecord& name, int32_t index, const RValue& value);
// alarm[index] = value on every instance the target names.
void Show_SetAlarm(const RValue& target, int32_t index, const RValue& value);
// view_camera[view_current].
TslValue Show_CurrentCamera(ZZObjectBase* self);
