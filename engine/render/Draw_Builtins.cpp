/*
 * Binds script function names to the drawing, clearing, draw-state and colour routines. A handler
 * takes its arguments from the array by position, converts them with the short readers below and
 * passes them straight on; those that answer write the result, while the others leave it as they
 * received it. Drawing goes to the GR_ functions, stored switches and levels live in the shared
 * GR_DrawState, and colour arithmetic is left to the Colour_ functions. The table at the end ties
 * each name to its handler and is what the rest of the program gets.
 */
#include "render/Draw_Builtins.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "render/Colour.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstdint>

namespace {

using Args = RValue*;

// Does no bounds check of its own, so the caller must know that argument n exists.
float F(Args args, int n)
{
    return ZZGF(args, n);
}

// The argument is read as a signed integer and its bits are kept, so -1 becomes 0xFFFFFFFF. Bits
// above 23 are not masked here; a handler that needs a certain alpha byte must set it itself.
uint32_t C(Args args, int n)
{
    return uint32_t(ZZGI32(args, n));
}

bool B(Args args, int n)
{
    return ZZGB(args, n);
}

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

// --- Shapes

void F_DrawLine(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Line(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}

void F_DrawLineColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_LineGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), C(a, 5));
}

void F_DrawLineWidth(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_LineWidth(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}

void F_DrawLineWidthColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_LineWidthGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), C(a, 5), C(a, 6));
}

void F_DrawRectangle(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Rectangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}

void F_DrawRectangleColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Reading these into locals fixes the order of conversion: the outline flag, then the colours
    // from last to first, then the coordinates. Written inside the call, the order would be
    // unspecified in C++.
    const bool outline = B(a, 8);
    const uint32_t c4 = C(a, 7), c3 = C(a, 6), c2 = C(a, 5), c1 = C(a, 4);
    GR_Draw_RectangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), c1, c2, c3, c4, outline);
}

void F_DrawRoundRect(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The two 10s stand where draw_roundrect_ext passes its arguments 4 and 5, so this form has a
    // fixed corner size and its flag moves up to argument 4.
    GR_Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10, 10, B(a, 4));
}

void F_DrawRoundRectExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The flag is read as a number and tested for being above zero, so 0.25 turns it on while 0
    // and -1 do not. The handlers that use B leave that decision to ZZGB.
    GR_Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6) > 0.0f);
}

void F_DrawRoundRectColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Same fixed corner size as the uncoloured form; the colours take arguments 4 and 5, which in
    // the ext variant hold the corner size and push the colours to 6 and 7.
    GR_Draw_RoundRectGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10, 10, C(a, 4), C(a, 5), B(a, 6));
}

void F_DrawRoundRectColourExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_RoundRectGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), C(a, 6), C(a, 7), B(a, 8));
}

void F_DrawCircle(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Circle(F(a, 0), F(a, 1), F(a, 2), B(a, 3));
}

void F_DrawCircleColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_CircleGradient(F(a, 0), F(a, 1), F(a, 2), C(a, 3), C(a, 4), B(a, 5));
}

void F_DrawEllipse(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Ellipse(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}

void F_DrawEllipseColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_EllipseGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), C(a, 5), B(a, 6));
}

void F_DrawTriangle(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The last flag follows the same above-zero rule as draw_roundrect_ext, unlike the coloured
    // triangle, which reads its flag with B.
    GR_Draw_Triangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6) > 0.0f);
}

void F_DrawTriangleColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_TriangleGradient(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), C(a, 6), C(a, 7), C(a, 8),
                             B(a, 9));
}

void F_DrawArrow(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Arrow(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}

void F_DrawButton(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Button(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}

void F_DrawHealthbar(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Both end colours are used twice, once as they are and once to make the middle colour, so
    // they are read only once. The script gives no middle colour: it is the even mix of the two.
    // For 0x0000FF and 0x00FF00, red and green each come to 127.5, which rounds to 128, giving
    // 0x008080.
    const uint32_t minimum = C(a, 6), maximum = C(a, 7);
    GR_Draw_Healthbar(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), C(a, 5), minimum,
                      Colour_Merge(int32_t(minimum), int32_t(maximum), 0.5f), maximum, ZZGI32(a, 8), B(a, 9),
                      B(a, 10));
}

void F_DrawPoint(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_Point(F(a, 0), F(a, 1));
}

void F_DrawPointColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_PointColour(F(a, 0), F(a, 1), C(a, 2));
}

// --- User primitives

void F_PrimitiveBegin(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // -1 takes the place of the texture value that the textured form passes, so both forms share
    // one begin function.
    GR_Primitive_Begin(ZZGI32(a, 0), -1);
}

void F_PrimitiveBeginTexture(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The kind is converted before the pointer is fetched, which keeps the order of the two reads
    // fixed. The pointer then travels as a 64-bit integer, because the begin function takes its
    // texture in that form.
    const int32_t kind = ZZGI32(a, 0);
    GR_Primitive_Begin(kind, int64_t(reinterpret_cast<intptr_t>(Arg_GetPtr(a, 1))));
}

void F_Vertex(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Primitive_Vertex(F(a, 0), F(a, 1));
}

void F_VertexColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Colour and alpha come as separate arguments: the colour stays an integer word and the alpha
    // a float. The textured variant keeps this order and puts the two texture coordinates before
    // them.
    GR_Primitive_VertexColour(F(a, 0), F(a, 1), C(a, 2), F(a, 3));
}

void F_VertexTexture(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Primitive_VertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}

void F_VertexTextureColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Primitive_VertexTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), F(a, 5));
}

void F_PrimitiveEnd(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    GR_Primitive_End();
}

// --- Clears and pixels

void F_DrawClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Script colours usually carry only 24 bits, so the top byte is forced to 255 to make the
    // clear opaque: 0x0000FF becomes 0xFF0000FF. An alpha byte already in the argument is
    // overwritten by the same step.
    GR_Draw_Clear(C(a, 0) | 0xFF000000u);
}

void F_DrawClearAlpha(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_ClearAlpha(C(a, 0), F(a, 1));
}

void F_DrawClearDepth(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, Args a)
{
    // The count is checked before a[0] is touched, so a call with no arguments reports an error
    // rather than reading past the array. After the error the handler returns without clearing
    // anything.
    if (argc != 1) {
        Runtime_Error("draw_clear_depth() - should be passed a single parameter");
        return;
    }
    GR_Draw_ClearDepth(F(a, 0));
}

void F_DrawClearStencil(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, Args a)
{
    // Same guard as for the depth clear: any count but one reports the error and leaves the
    // stencil as it was.
    if (argc != 1) {
        Runtime_Error("draw_clear_stencil() - should be passed a single parameter");
        return;
    }
    GR_Draw_ClearStencil(ZZGI32(a, 0));
}

// Treats a missing trailing argument and an explicit undefined alike, so a script can skip a
// middle argument or leave off the tail. The count must be tested first, since a[n] exists only
// below argc.
bool Given(int argc, Args a, int n)
{
    return argc > n && a[n].Kind() != VALUE_UNDEFINED;
}

void F_DrawClearExt(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, Args a)
{
    // Presence is worked out once for all four arguments, because it decides the error checks, the
    // values and the flags below.
    const bool colour = Given(argc, a, 0), alpha = Given(argc, a, 1), depth = Given(argc, a, 2),
               stencil = Given(argc, a, 3);
    // Colour and alpha share one clear word, so they must be given together or both left out. The
    // two checks catch either half on its own and return before anything is cleared.
    if (colour && !alpha) {
        Runtime_Error("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
        return;
    }
    if (alpha && !colour) {
        Runtime_Error("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
        return;
    }
    // Alpha goes into bits 24 to 31 above the colour, so an alpha byte of 255 with 0x0000FF gives
    // 0xFF0000FF. Reading argument 1 is valid here because the checks above ensure that a given
    // colour comes with an alpha.
    const uint32_t word = colour ? C(a, 0) | (uint32_t(Colour_FloatToByte(F(a, 1))) << 24) : 0;
    // One bit per part: 1 for colour with alpha, 2 for depth, 4 for stencil. Colour and depth
    // without stencil give 3, and a call with everything undefined gives 0.
    const uint32_t flags = (colour ? 1u : 0u) | (depth ? 2u : 0u) | (stencil ? 4u : 0u);
    // Parts left out are passed as 0 and their arguments are never converted. Only the flags tell
    // a real 0 from a missing value.
    GR_Draw_ClearExt(word, depth ? F(a, 2) : 0.0f, stencil ? ZZGI32(a, 3) : 0, flags);
}

// A number keeps its low 24 bits, an array its first three items.
void DropAlpha(RValue& result)
{
    // For a number, 0xFF0000FF becomes 0x0000FF. An array of three items or fewer, and a result of
    // another kind, stay as they are.
    if (result.Kind() == VALUE_NUMBER)
        result.val = double(uint32_t(result.val) & 0xFFFFFF);
    else if (result.Kind() == VALUE_ARRAY && result.arr && result.arr->length > 3)
        Array_SetLength(result.arr, 3);
}

// The frame's pixel that shows the room position in the view being drawn.
void ReadRoomPixel(RValue& result, Args a)
{
    // The script's position is in room coordinates while the read needs a frame pixel, so it is
    // mapped first. The mapping yields whole pixels, which are turned back into floats only
    // because the read function takes them that way.
    int32_t x = 0, y = 0;
    GR_RoomToFrame(F(a, 0), F(a, 1), &x, &y);
    GR_ReadFramePixel(float(x), float(y), &result);
}

// Returns what the frame read produced, alpha included; draw_getpixel makes the same read and then
// drops the alpha.
void F_DrawGetPixelExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    ReadRoomPixel(result, a);
}

void F_DrawGetPixel(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    ReadRoomPixel(result, a);
    // Must follow the read, since it edits the result in place.
    DropAlpha(result);
}

// --- Draw state

void F_DrawSetColour(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_SetColour(C(a, 0));
}

void F_DrawGetColour(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    // The mask keeps any bits above 23 of the stored colour from reaching the script, so the
    // answer is between 0 and 16777215.
    Number(result, double(GR_Draw_GetColour() & 0xFFFFFF));
}

void F_DrawSetAlpha(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_SetAlpha(F(a, 0));
}

void F_DrawGetAlpha(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    Number(result, double(GR_Draw_GetAlpha()));
}

void F_DrawSetCirclePrecision(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    GR_Draw_SetCirclePrecision(ZZGI32(a, 0));
}

void F_DrawGetCirclePrecision(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    Number(result, GR_Draw_GetCirclePrecision());
}

// The stored switches, one handler pair per field.
template <bool GR_DrawState::*Field>
void F_SetSwitch(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The field is a template argument, so each instantiation is an ordinary function whose
    // address fits in the table. A new switch needs only a bool in GR_DrawState and its rows
    // below, with no new handler.
    GR_GetDrawState().*Field = B(a, 0);
}

template <bool GR_DrawState::*Field>
void F_GetSwitch(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    // Answers with a script boolean, not a number as the level getter does.
    RValue_InitBool(&result, GR_GetDrawState().*Field ? 1 : 0);
}

template <float GR_DrawState::*Field>
void F_SetLevel(RValue&, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Levels are held to 0..1 before they are stored, so setting 1.5 makes the matching getter
    // return 1.
    GR_GetDrawState().*Field = std::clamp(F(a, 0), 0.0f, 1.0f);
}

template <float GR_DrawState::*Field>
void F_GetLevel(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    Number(result, double(GR_GetDrawState().*Field));
}

void F_AlternateSync(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args)
{
    Number(result, 0);
}

// --- Colour

template <int32_t (*Channel)(int64_t)>
void F_ColourChannel(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The channel function is chosen at compile time by the table row. For 16744512, which is
    // 0xFF8040, the red, green and blue rows answer 64, 128 and 255.
    Number(result, Channel(ZZGI32(a, 0)));
}

template <float ColourHSV::*Component>
void F_ColourHSV(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // One conversion serves the hue, saturation and value rows, each picking its own component.
    // The result is not rounded: magenta, at 300 degrees, has a hue of 212.5 on the 0..255 scale.
    Number(result, double(Colour_RGBToHSV(ZZGI32(a, 0)).*Component));
}

void F_MakeColourRGB(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The components are not masked and the word is signed, so a script can get a negative number:
    // 0, 0, -1 gives -65536.
    Number(result, Colour_Make_RGB_Script(ZZGI32(a, 0), ZZGI32(a, 1), ZZGI32(a, 2)));
}

void F_MakeColourHSV(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // Components are clamped before the conversion, so a hue of 300 acts as 255, which is the same
    // red as hue 0.
    Number(result, double(Colour_HSVToRGB(Colour_MakeHSV(F(a, 0), F(a, 1), F(a, 2)))));
}

void F_MergeColour(RValue& result, ZZObjectBase*, ZZObjectBase*, int, Args a)
{
    // The amount is not clamped, so values outside 0..1 extrapolate and may wrap within a channel:
    // mixing 0 and 200 by 2 gives 400, of which 144 remains.
    Number(result, double(Colour_Merge(ZZGI32(a, 0), ZZGI32(a, 1), F(a, 2))));
}

// A row holds the script name, the handler and a number. Where the number is positive, the handler
// reads no argument at or beyond it, so it must grow along with the highest index used;
// draw_clear_ext has -1 and looks at argc itself. Names containing "color" have a second row
// spelled "colour" with the same handler, so a change to one row must be made to its twin.
const BuiltinFunction kRows[] = {
    {"draw_enable_drawevent", F_SetSwitch<&GR_DrawState::drawEvents>, 1},
    {"display_set_windows_alternate_sync", F_AlternateSync, 1},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourChannel<Colour_Get_Red>, 1},
    {"colour_get_red", F_ColourChannel<Colour_Get_Red>, 1},
    {"color_get_green", F_ColourChannel<Colour_Get_Green>, 1},
    {"colour_get_green", F_ColourChannel<Colour_Get_Green>, 1},
    {"color_get_blue", F_ColourChannel<Colour_Get_Blue>, 1},
    {"colour_get_blue", F_ColourChannel<Colour_Get_Blue>, 1},
    {"color_get_hue", F_ColourHSV<&ColourHSV::hue>, 1},
    {"colour_get_hue", F_ColourHSV<&ColourHSV::hue>, 1},
    {"color_get_saturation", F_ColourHSV<&ColourHSV::saturation>, 1},
    {"colour_get_saturation", F_ColourHSV<&ColourHSV::saturation>, 1},
    {"color_get_value", F_ColourHSV<&ColourHSV::value>, 1},
    {"colour_get_value", F_ColourHSV<&ColourHSV::value>, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_clear_depth", F_DrawClearDepth, 1},
    {"draw_clear_stencil", F_DrawClearStencil, 1},
    {"draw_clear_ext", F_DrawClearExt, -1},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_PrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_PrimitiveEnd, 0},
    {"draw_vertex", F_Vertex, 2},
    {"draw_vertex_color", F_VertexColour, 4},
    {"draw_vertex_colour", F_VertexColour, 4},
    {"draw_vertex_texture", F_VertexTexture, 4},
    {"draw_vertex_texture_color", F_VertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_VertexTextureColour, 6},
    {"shader_enable_corner_id", F_SetSwitch<&GR_DrawState::cornerIds>, 1},
    {"draw_enable_skeleton_blendmodes", F_SetSwitch<&GR_DrawState::skeletonBlendModes>, 1},
    {"draw_get_enable_skeleton_blendmodes", F_GetSwitch<&GR_DrawState::skeletonBlendModes>, 0},
    {"draw_enable_skeleton_blend_override", F_SetSwitch<&GR_DrawState::skeletonBlendOverride>, 1},
    {"draw_get_enable_skeleton_blend_override", F_GetSwitch<&GR_DrawState::skeletonBlendOverride>, 0},
    {"draw_enable_swf_aa", F_SetSwitch<&GR_DrawState::swfAA>, 1},
    {"draw_set_swf_aa_level", F_SetLevel<&GR_DrawState::swfAALevel>, 1},
    {"draw_get_swf_aa_level", F_GetLevel<&GR_DrawState::swfAALevel>, 0},
    {"draw_enable_svg_aa", F_SetSwitch<&GR_DrawState::svgAA>, 1},
    {"draw_set_svg_aa_level", F_SetLevel<&GR_DrawState::svgAALevel>, 1},
    {"draw_get_svg_aa_level", F_GetLevel<&GR_DrawState::svgAALevel>, 0},
};

} // namespace

// The table is static, so the returned pointer stays valid for the whole run and must not be
// freed. The count is written without a check, so the caller has to pass a real address.
const BuiltinFunction* Draw_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
