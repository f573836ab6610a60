// room_transition and obj_room_transition (object 37): the request, the persistent instance's Create, its frame
// routine in Draw GUI End (over every other GUI drawing) and the Clean Up that frees its surfaces and sprite.
#include "Game_Functions.h"
#include "Room_Transition.h"
#include "core/GC.h"

#include <cmath>

namespace {

constexpr int32_t kKinds = 40;
constexpr int32_t kCells = 144;

// Kind 0: a plain cut in the first frame.
void Cut(const TransitionFrame& f, int32_t)
{
    // The target room is read from the instance before the instance is destroyed.
    Tsl_Call(f.draw.self, f.draw.other, fns::room_goto, Tsl_Var(f.draw.self, vars::rmtr_room));
    Show_DestroySelf(f.draw.self, f.draw.other);
}

// Built once for all instances: the drawing of each kind number.
const TransitionKind* KindTable()
{
    // A function's static is initialised on the first call only. The array sits inside a struct
    // because a lambda can't return a bare array by value.
    static const auto table = [] {
        struct Table {
            TransitionKind kinds[kKinds];
        } t{};
        for (int32_t k = 0; k < kKinds; ++k) {
            // Numbers 14 to 28 and 32 to 39 are left for the picture drawing. A new kind needs
            // kKinds raised and its place in this test checked.
            bool shape = (k >= 1 && k <= 13) || (k >= 29 && k <= 31);
            t.kinds[k] = k == 0 ? Cut : shape ? Transition_DrawShape : Transition_DrawPicture;
        }
        return t;
    }();
    return table.kinds;
}

// The first of 0..39 that equals the kind by the script comparison, else -1.
int32_t ChooseKind(const RValue& kind)
{
    // The kind comes from script and may be any value. For 40 or 2.5 nothing matches and nothing
    // is drawn, but the room still changes at the half step.
    for (int32_t k = 0; k < kKinds; ++k)
        if (Tsl_Equal(kind, Show_N(k).v))
            return k;
    return -1;
}

// The existence test covers both a variable still at -1 and a surface that the system has already
// discarded, as can happen to surfaces.
void FreeSurface(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& name)
{
    const RValue& surface = Tsl_Var(self, name);
    if (Tsl_Call(self, other, fns::surface_exists, surface).Truth())
        Tsl_Call(self, other, fns::surface_free, surface);
}

} // namespace

RValue* tsl_GlobalScript_room_transition(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return Tsl_BindGlobals("tsl_GlobalScript_room_transition", result,
                           {{1, vars::room_transition, tsl_Script_room_transition}});
}

RValue* tsl_Script_room_transition(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_room_transition");
    Tsl_ResultUndefined(result);
    frame.SetLine(3);
    // Creating the instance runs its Create event at once, and that writes defaults into the same
    // three variables. The arguments must therefore be stored after this call.
    TslValue id = Tsl_Call(self, other, fns::instance_create_depth, Show_N(0), Show_N(0), Show_N(0),
                           Tsl_Asset(TSL_OBJECT, kObjRoomTransition));
    frame.SetLine(4);
    Tsl_Set(id.v, vars::rmtr_room, Tsl_Arg(argc, args, 0));
    Tsl_Set(id.v, vars::rmtr_transition, Tsl_Arg(argc, args, 1));
    Tsl_Set(id.v, vars::rmtr_speed, Tsl_Arg(argc, args, 2));
    return result;
}

void tsl_Object_obj_room_transition_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_room_transition_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    Tsl_Call(self, other, fns::randomize);
    frame.SetLine(4);
    // Defaults for an instance made without the script: the current room, the plain cut and 180
    // steps.
    Tsl_SetVar(self, vars::rmtr_room, Tsl_GetRunner(self, vars::room).v);
    Tsl_SetVar(self, vars::rmtr_transition, Show_N(0).v);
    Tsl_SetVar(self, vars::rmtr_speed, Show_N(180).v);
    Tsl_SetVar(self, vars::rmtr_steps, Show_N(0).v);
    frame.SetLine(8);
    // The random numbers are drawn once at creation and not in the frame routine, after randomize
    // has given the generator a new seed.
    for (int32_t i = 0; i < kCells; ++i)
        Tsl_SetElement(self, Tsl_OwnVar(self, vars::rmtr_data), i, Show_IRandom(self, other, kCells).v);
    frame.SetLine(10);
    // -1 stands for "not created yet". Clean Up can then run at any moment, as its existence tests
    // skip such values.
    for (const TSLNameRecord* name : {&vars::rmtr_surface, &vars::rmtr_surface_2, &vars::rmtr_surface_3,
                                      &vars::rmtr_surface_sprite})
        Tsl_SetVar(self, *name, Show_N(-1).v);
    Tsl_SetVar(self, vars::rmtr_done, Show_N(0).v);
    frame.SetLine(15);
    Tsl_Call(self, other, fns::draw_set_circle_precision, Show_N(64));
}

void tsl_Object_obj_room_transition_Draw_75(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_room_transition_Draw_75");
    GCRootScope root(self);
    frame.SetLine(2);
    // Counted before anything else, so the first frame already works with step 1.
    Tsl_OwnVar(self, vars::rmtr_steps) += 1.0;
    frame.SetLine(3);
    // An undefined speed fails here with the runtime's type error, as the division does in script.
    TslValue half(Tsl_Var(self, vars::rmtr_speed) / 2.0);
    // Rounded down so that a whole step can meet it: a speed of 61 gives 30, not 30.5. The speed
    // has to be at least 2, since otherwise h is no more than 0 and the count, which starts at 1,
    // never equals it.
    const double h = std::floor(half.Real());
    const double s = RValue_ToReal(&Tsl_Var(self, vars::rmtr_steps));
    const double speed = RValue_ToReal(&Tsl_Var(self, vars::rmtr_speed));
    frame.SetLine(5);
    // With a speed of 60 the room changes at step 30 and the instance is destroyed at step 61. A
    // true rmtr_done holds the room change back. After either call the routine goes on and draws
    // this frame too.
    if (Show_Eq(s, h) && !RValue_ToBool(&Tsl_Var(self, vars::rmtr_done)))
        Tsl_Call(self, other, fns::room_goto, Tsl_Var(self, vars::rmtr_room));
    else if (Tsl_Greater(Tsl_Var(self, vars::rmtr_steps), Tsl_Var(self, vars::rmtr_speed)))
        Show_DestroySelf(self, other);

    frame.SetLine(9);
    TransitionFrame f{{self, other}, 0, 0, h, s, speed, 0, 0};
    f.W = f.draw.GuiWidth();
    f.H = f.draw.GuiHeight();
    frame.SetLine(11);
    // The kinds are free to change colour, alpha and texture filter; the values found here are put
    // back at the end of the frame.
    TslValue colour = Tsl_Call(self, other, fns::draw_get_color);
    TslValue alpha = Tsl_Call(self, other, fns::draw_get_alpha);
    TslValue filter = Tsl_Call(self, other, fns::gpu_get_tex_filter);
    // p rises to 1 at the room change and falls again. For a speed of 60, step 15 gives 0.5, step
    // 30 gives 1, step 45 gives 0.5 and step 60 gives 0. The last frame, step 61, goes slightly
    // below 0, to about -0.03, and t slightly above 1.
    f.p = f.FirstHalf() ? s / h : 1 - (s - h) / h;
    f.t = s / speed;

    frame.SetLine(16);
    int32_t kind = ChooseKind(Tsl_Var(self, vars::rmtr_transition));
    if (kind >= 0)
        KindTable()[kind](f, kind);

    frame.SetLine(60);
    f.draw.Colour(colour.Real());
    f.draw.Alpha(alpha.Real());
    Tsl_Call(self, other, fns::gpu_set_tex_filter, filter);
}

void tsl_Object_obj_room_transition_CleanUp_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_room_transition_CleanUp_0");
    frame.SetLine(2);
    FreeSurface(self, other, vars::rmtr_surface);
    FreeSurface(self, other, vars::rmtr_surface_2);
    FreeSurface(self, other, vars::rmtr_surface_3);
    frame.SetLine(5);
    const RValue& sprite = Tsl_Var(self, vars::rmtr_surface_sprite);
    if (Tsl_Call(self, other, fns::sprite_exists, sprite).Truth())
        Tsl_Call(self, other, fns::sprite_delete, sprite);
}
