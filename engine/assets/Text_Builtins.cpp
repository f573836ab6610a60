/*
 * Turns script calls for drawing text, and for the current font and alignments, into calls of
 * GR_Text. One handler template serves the eight draw_text forms: ReadCall collects the arguments
 * a form has, and the template hands them to the GR_Text function that takes that set. The current
 * font and alignments are kept behind GR_Text, so the setters and getters here hold no state of
 * their own.
 */
#include "assets/Text_Builtins.h"

#include "assets/Font_Main.h"
#include "assets/GR_Text.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"

#include <iterator>

namespace {

// Stands in the upper half of the value F_DrawGetFont returns and is handed to Arg_GetRef by
// F_DrawSetFont, so both must use the same number.
constexpr int32_t kRefFont = 0x1000006;

// The arguments of one draw_text form, read in their order: position and text, then what the form has of the
// separation and wrap width, the transform, and the gradient.
struct TextCall {
    float x, y;
    const char* text;
    // A form without these two arguments passes -1 for both to GR_Text, just as if the script had
    // given -1 itself.
    int32_t separation = -1, width = -1;
    float xScale = 1.0f, yScale = 1.0f, angle = 0.0f;
    uint32_t colours[4] = {};
    float alpha = 1.0f;
};

// F_DrawText fills these by position from its template arguments, so the order of the fields
// matters.
struct TextForm {
    bool ext, transformed, gradient;
};

TextCall ReadCall(RValue* args, TextForm form)
{
    TextCall call;
    call.x = ZZGF(args, 0);
    call.y = ZZGF(args, 1);
    call.text = ZZGS(args, 2);
    // From here the index runs on, because a group's place depends on the groups before it: the
    // colours start at argument 3 in draw_text_color, at 6 in draw_text_transformed_color and at 8
    // in draw_text_ext_transformed_color, whose alpha is then argument 12.
    int n = 3;
    if (form.ext) {
        call.separation = ZZGI32(args, n++);
        call.width = ZZGI32(args, n++);
    }
    if (form.transformed) {
        call.xScale = ZZGF(args, n++);
        call.yScale = ZZGF(args, n++);
        call.angle = ZZGF(args, n++);
    }
    if (form.gradient) {
        for (uint32_t& colour : call.colours)
            colour = uint32_t(ZZGI32(args, n++));
        call.alpha = ZZGF(args, n++);
    }
    return call;
}

template <bool Ext, bool Transformed, bool Gradient>
void F_DrawText(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const TextCall c = ReadCall(args, {Ext, Transformed, Gradient});
    const uint32_t* g = c.colours;
    if (Transformed && Gradient)
        GR_Text_DrawTransformedColour(c.x, c.y, c.text, c.separation, c.width, c.xScale, c.yScale, c.angle, g[0],
                                      g[1], g[2], g[3], c.alpha);
    else if (Transformed)
        GR_Text_DrawTransformed(c.x, c.y, c.text, c.separation, c.width, c.xScale, c.yScale, c.angle);
    else if (Gradient)
        GR_Text_DrawColour(c.x, c.y, c.text, c.separation, c.width, g[0], g[1], g[2], g[3], c.alpha);
    else
        GR_Text_Draw(c.x, c.y, c.text, c.separation, c.width);
}

void F_DrawSetFont(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GR_Text_SetFont(Arg_GetRef(args, 0, kRefFont, Font_Count(), nullptr, false, false));
}

void F_DrawGetFont(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    result.kind = VALUE_REF;
    result.flags = 0;
    // Font 2 gives 0x0100000600000002. The cast to uint32_t comes first so that a negative font
    // number cannot fill the upper half with ones and wipe out the type.
    result.v64 = int64_t(uint64_t(uint32_t(kRefFont)) << 32 | uint32_t(GR_Text_GetFont()));
}

void F_DrawSetHAlign(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GR_Text_SetHAlign(ZZGI32(args, 0));
}

void F_DrawSetVAlign(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GR_Text_SetVAlign(ZZGI32(args, 0));
}

void F_DrawGetHAlign(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, GR_Text_GetHAlign());
}

void F_DrawGetVAlign(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, GR_Text_GetVAlign());
}

// Each draw_text count must match what ReadCall consumes: 3 for position and text, 2 more for ext,
// 3 for transformed and 5 for the gradient, which makes 13 with all three. The two spellings of
// colour share one handler.
const BuiltinFunction kGraphicsRows[] = {
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_halign", F_DrawGetHAlign, 0},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_get_valign", F_DrawGetVAlign, 0},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"draw_text", F_DrawText<false, false, false>, 3},
    {"draw_text_ext", F_DrawText<true, false, false>, 5},
    {"draw_text_transformed", F_DrawText<false, true, false>, 6},
    {"draw_text_ext_transformed", F_DrawText<true, true, false>, 8},
    {"draw_text_color", F_DrawText<false, false, true>, 8},
    {"draw_text_colour", F_DrawText<false, false, true>, 8},
    {"draw_text_transformed_color", F_DrawText<false, true, true>, 11},
    {"draw_text_transformed_colour", F_DrawText<false, true, true>, 11},
    {"draw_text_ext_color", F_DrawText<true, false, true>, 10},
    {"draw_text_ext_colour", F_DrawText<true, false, true>, 10},
    {"draw_text_ext_transformed_color", F_DrawText<true, true, true>, 13},
    {"draw_text_ext_transformed_colour", F_DrawText<true, true, true>, 13},
};

} // namespace

void Text_ProvideGraphicsHandlers()
{
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
}

void GR_Text_SetFont_Script(int32_t font)
{
    GR_Text_SetFont(font);
}

void GR_Text_SetHAlign_Script(int32_t align)
{
    GR_Text_SetHAlign(align);
}

void GR_Text_SetVAlign_Script(int32_t align)
{
    GR_Text_SetVAlign(align);
}
