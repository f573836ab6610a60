// The shared script files: scr_global (the global flags), Script6 (four small functions bound to globals) and
// tdms_macros (macros only).
#include "Approach.h"
#include "Game_Functions.h"
#include "Tsl.h"
#include "script/Code_Function.h"

namespace {

TslDirect g_drawSpriteExt{"draw_sprite_ext"};

} // namespace

// Puts the same false into every flag listed, so running it again would also clear unlocks gained
// since.
RValue* tsl_GlobalScript_scr_global(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_GlobalScript_scr_global");
    Tsl_ResultUndefined(result);
    TslValue no = Tsl_Bool(false);
    struct Flag {
        int32_t line;
        const TSLNameRecord& name;
    };
    // The numbers are the lines reported to the frame, with gaps between them, so they can't be
    // replaced by a running count as in the room code.
    const Flag flags[] = {{1, vars::first_ghost},
                          {3, vars::pause},
                          {11, vars::unlock_flashlight},
                          {12, vars::unlock_pistol},
                          {13, vars::unlock_shotgun}};
    for (const Flag& flag : flags) {
        frame.SetLine(flag.line);
        Tsl_SetGlobal(flag.name, no.v);
    }
    return result;
}

// Each entry pairs a reported line and a global's name with the function bound to it; a new shared
// function needs its entry here to be reachable through such a global.
RValue* tsl_GlobalScript_Script6(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return Tsl_BindGlobals("tsl_GlobalScript_Script6", result,
                           {{2, vars::round_n, tsl_Script_round_n},
                            {15, vars::draw_sprite_solid_color, tsl_Script_draw_sprite_solid_color},
                            {34, vars::camera_set_view_pos_subpixel, tsl_Script_camera_set_view_pos_subpixel},
                            {50, vars::approach, tsl_Script_approach}});
}

// round(value / step) * step.
RValue* tsl_Script_round_n(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_round_n");
    Tsl_ResultUndefined(result);
    frame.SetLine(4);
    const RValue& step = Tsl_Arg(argc, args, 1);
    // For value 17 and step 5 the quotient is 3.4, which rounds to 3 and gives 15.
    TslValue quotient(Tsl_Arg(argc, args, 0) / step);
    TslValue rounded = Tsl_Call(self, other, fns::round, quotient);
    return Tsl_Return(result, TslValue(rounded.v * step));
}

// A sprite frame drawn flat in one colour: fog over every depth in that colour, then no fog.
RValue* tsl_Script_draw_sprite_solid_color(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                           RValue** args)
{
    ScriptFrameScope frame("tsl_Script_draw_sprite_solid_color");
    Tsl_ResultUndefined(result);
    frame.SetLine(17);
    // Argument 7 serves twice: as the fog colour here and as the sprite's blend colour in the draw
    // below.
    Tsl_Call(self, other, fns::gpu_set_fog, Tsl_Bool(true), Tsl_Arg(argc, args, 7), Tsl_Number(-16000),
             Tsl_Number(16000));
    frame.SetLine(18);
    // The nine arguments go through in draw_sprite_ext's own order: sprite, frame, x, y, the two
    // scales, rotation, colour, alpha.
    Tsl_CallDirect(self, other, g_drawSpriteExt, Tsl_Arg(argc, args, 0), Tsl_Arg(argc, args, 1),
                   Tsl_Arg(argc, args, 2), Tsl_Arg(argc, args, 3), Tsl_Arg(argc, args, 4), Tsl_Arg(argc, args, 5),
                   Tsl_Arg(argc, args, 6), Tsl_Arg(argc, args, 7), Tsl_Arg(argc, args, 8));
    frame.SetLine(19);
    // Fog is a lasting GPU state, so left on it would colour whatever is drawn next. It is
    // switched off, not put back as it was: a caller drawing with fog of its own must set it
    // again.
    Tsl_Call(self, other, fns::gpu_set_fog, Tsl_Bool(false), Tsl_Number(0), Tsl_Number(0), Tsl_Number(0));
    return result;
}

// The camera placed on whole pixels of the application surface.
RValue* tsl_Script_camera_set_view_pos_subpixel(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                                                RValue** args)
{
    ScriptFrameScope frame("tsl_Script_camera_set_view_pos_subpixel");
    Tsl_ResultUndefined(result);
    const RValue& camera = Tsl_Arg(argc, args, 0);
    frame.SetLine(36);
    TslValue width = Tsl_Call(self, other, fns::camera_get_view_width, camera);
    TslValue surface = Tsl_GetRunner(self, vars::application_surface);
    TslValue surfaceWidth = Tsl_Call(self, other, fns::surface_get_width, surface);
    // View units per surface pixel: a view 320 wide on a surface 1280 wide gives 0.25.
    TslValue ratio(width.v / surfaceWidth.v);
    frame.SetLine(37);
    // Dividing by the ratio counts in surface pixels, where rounding is done, and multiplying
    // returns to view units. At ratio 0.25, x = 10.3 becomes 41.2, then 41, then 10.25.
    TslValue x(Tsl_Call(self, other, fns::round, TslValue(Tsl_Arg(argc, args, 1) / ratio.v)).v * ratio.v);
    frame.SetLine(38);
    // Uses the ratio taken from the widths, so y lands on whole pixels only if the view and the
    // surface have the same proportions.
    TslValue y(Tsl_Call(self, other, fns::round, TslValue(Tsl_Arg(argc, args, 2) / ratio.v)).v * ratio.v);
    frame.SetLine(39);
    Tsl_Call(self, other, fns::camera_set_view_pos, camera, x, y);
    return result;
}

// a moved toward b by amount, never past it.
RValue* tsl_Script_approach(ZZObjectBase*, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_approach");
    Tsl_ResultUndefined(result);
    return Tsl_Return(result, Approach_Move(frame, {52, 53, 55}, Tsl_Arg(argc, args, 0), Tsl_Arg(argc, args, 1),
                                            Tsl_Arg(argc, args, 2)));
}

// Macros leave nothing to run, so this only returns undefined and opens no frame.
RValue* tsl_GlobalScript_tdms_macros(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    Tsl_ResultUndefined(result);
    return result;
}
