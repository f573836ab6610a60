// The layer_text_* built-ins: text elements made, found, destroyed, and each field set and read. A setter gives its
// fixed result (0 or -1) and a getter its fixed answer for a missing element; a found element's getter gives the
// field. Every built-in checks its argument count except layer_text_x, _y, _xscale, _yscale, _get_x and _get_y,
// which read missing arguments as undefined.
#include "rooms/Layer_Builtins.h"

#include "assets/Font_Main.h"
#include "core/Runtime_Error.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Text.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>

namespace {

using Text = CLayerTextElement;

constexpr int32_t kRefFont = 0x1000006;

// A font reference or index, reported unless 0 <= index < Font_Count.
int32_t FontArg(RValue* args, int n)
{
    return Arg_GetRef(args, n, kRefFont, Font_Count(), nullptr, false, false);
}

// The result set, the count checked when asked, then the text element of argument 0 in the target room (null when
// the count is wrong or there is none).
Text* Element(RValue& result, double initial, int argc, int wanted, bool checked, RValue* args)
{
    // The fallback goes in before any check, so a wrong count or a missing element can return at
    // once and the caller still gets a defined answer. For layer_text_get_xscale on an unknown id
    // that answer is 1.
    BuiltinResult_Number(&result, initial);
    if (checked && argc != wanted) {
        Layer_WrongCount();
        return nullptr;
    }
    // Argument 0 is read only after the count test. A caller that passes checked as false must
    // therefore hand in an array that has a slot for it even when argc is 0, which is why those
    // callers use Arg_Leading.
    return LayerText_Find(Layer_GetTargetRoom(), ZZGI32(args, 0));
}

// --- how each kind of field is read from a setter's argument and given by its getter

struct Real {
    static float Read(RValue* args, int n) { return ZZGF(args, n); }
    static void Give(RValue& result, float value) { BuiltinResult_Number(&result, value); }
};

// Each of these small types pairs a Read for F_Set with a Give for F_Get, so a row of the table
// picks its conversion by naming the type.
struct Int {
    static int32_t Read(RValue* args, int n) { return ZZGI32(args, n); }
    static void Give(RValue& result, int32_t value) { BuiltinResult_Number(&result, value); }
};

// The full 32 bits are stored with no mask to 24, and the value is given back unsigned, so it does
// not turn negative when the top bit is set.
struct Colour {
    static uint32_t Read(RValue* args, int n) { return uint32_t(ZZGI32(args, n)); }
    static void Give(RValue& result, uint32_t value) { BuiltinResult_Number(&result, value); }
};

struct Flag {
    // Any true argument is stored as 1, so the getter gives exactly 0 or 1 for a value set here.
    static uint8_t Read(RValue* args, int n) { return ZZGB(args, n) ? 1 : 0; }
    static void Give(RValue& result, uint8_t value) { BuiltinResult_Number(&result, value); }
};

// An alignment: the low byte of the argument, given back as an int32.
struct Align {
    // Only the low eight bits survive: 257 is stored as 1 and -1 as 255.
    static uint8_t Read(RValue* args, int n) { return uint8_t(ZZGI32(args, n) & 0xFF); }
    static void Give(RValue& result, uint8_t value)
    {
        // Element has already put the fallback number in the result, so that is released before
        // the int32 takes its place. For a missing element Give is not called and the fallback
        // stays as BuiltinResult_Number left it.
        RValue_Free(&result);
        RValue_InitInt32(&result, value);
    }
};

// A found element's font comes back as a font reference, while a missing element leaves the plain
// number 0 that the table gives as its fallback.
struct Font {
    static int32_t Read(RValue* args, int n) { return FontArg(args, n); }
    static void Give(RValue& result, int32_t value) { BuiltinResult_Ref(&result, "font", value); }
};

// The result is SetResult whether or not the element was found, so a script can't tell success
// from failure by it. The value argument is converted only once the element is known, so a bad
// font given for a missing element is not reported.
template <typename V, auto Field, int SetResult>
void F_Set(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (Text* e = Element(result, SetResult, argc, 2, true, args))
        e->*Field = V::Read(args, 1);
}

template <typename V, auto Field, int Missing, bool Checked = true>
void F_Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Values() supplies argument 0 even when argc is 0, which the two getters with Checked false
    // rely on. The object has to stay alive until Element has read from it.
    Arg_Leading<1> lent(argc, args);
    if (Text* e = Element(result, Missing, argc, 1, Checked, lent.Values()))
        V::Give(result, e->*Field);
}

// Position and scale: the UI item of an element of a UI layer takes them.
template <LayerTextPlacement Field>
void F_Place(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> lent(argc, args);
    // Both arguments come from lent.Values() and not from args, because the count isn't checked
    // here and argc may be 0 or 1. The result is 0 in every case.
    if (Text* e = Element(result, 0, argc, 2, false, lent.Values()))
        LayerText_Place(e, Field, ZZGF(lent.Values(), 1));
}

void F_SetText(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Text goes through LayerText_SetText and not through the plain field write of F_Set, so a new
    // caller that changes the text should take the same way.
    if (Text* e = Element(result, 0, argc, 2, true, args))
        LayerText_SetText(e, ZZGS(args, 1));
}

void F_GetText(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // A missing element gives the number 0, not an empty string.
    if (Text* e = Element(result, 0, argc, 1, true, args))
        BuiltinResult_String(&result, e->text);
}

// --- life cycle

void F_GetId(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    const char* name = ZZGS(args, 1);
    // The first element with a matching name settles the search, whatever its kind. If a sprite
    // element called "title" stands before a text element called "title", the answer is -1.
    // Elements without a name are passed over.
    for (CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (e->name && Layer_NameEquals(e->name, name)) {
            if (e->type == ELEMENT_TEXT)
                BuiltinResult_Number(&result, e->id);
            return;
        }
    }
}

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    const int32_t id = ZZGI32(args, 1);
    // Only the given layer is searched, so a text element that lives on another layer gives 0. An
    // id that belongs to another kind of element also gives 0, and the walk stops there.
    for (CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (e->id == id) {
            BuiltinResult_Number(&result, e->type == ELEMENT_TEXT ? 1 : 0);
            return;
        }
    }
}

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 5) {
        Runtime_Error("layer_textitem_create() - wrong number of arguments");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    // The room is tested first, so having no target room and naming an unknown layer end in the
    // same error, with -1 as the result.
    CLayer* layer = room ? Layer_ArgLayer(room, args, 0) : nullptr;
    if (!layer) {
        Runtime_Error("layer_textitem_create() - could not find specified layer in current room\n");
        return;
    }
    // Position and font are read in statements of their own, so their conversions run in argument
    // order, and a bad font is reported before the text is read and the element made.
    const float x = ZZGF(args, 1), y = ZZGF(args, 2);
    const int32_t font = FontArg(args, 3);
    BuiltinResult_Number(&result, LayerText_Create(room, layer, x, y, font, ZZGS(args, 4)));
}

void F_Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Layer_WrongCount();
        return;
    }
    // The result stays -1 after a successful destroy too, so it says nothing about whether the id
    // existed.
    Layer_DestroyElement(ZZGI32(args, 0));
}

// The last number of a row is its argument count and has to agree with the count its handler
// tests. The template numbers are the answers scripts see: placement, font, text and alignment
// setters give 0, the other field setters -1. A missing element reads as scale 1, alpha 1, blend
// 16777215 (0xFFFFFF, white) and frame size -1.
const BuiltinFunction kRows[] = {
    {"layer_text_get_id", F_GetId, 2},
    {"layer_text_exists", F_Exists, 2},
    {"layer_text_create", F_Create, 5},
    {"layer_text_destroy", F_Destroy, 1},
    {"layer_text_x", F_Place<kPlaceX>, 2},
    {"layer_text_get_x", F_Get<Real, &Text::x, 0, false>, 1},
    {"layer_text_y", F_Place<kPlaceY>, 2},
    {"layer_text_get_y", F_Get<Real, &Text::y, 0, false>, 1},
    {"layer_text_font", F_Set<Font, &Text::font_index, 0>, 2},
    {"layer_text_get_font", F_Get<Font, &Text::font_index, 0>, 1},
    {"layer_text_xscale", F_Place<kPlaceXScale>, 2},
    {"layer_text_get_xscale", F_Get<Real, &Text::xscale, 1>, 1},
    {"layer_text_yscale", F_Place<kPlaceYScale>, 2},
    {"layer_text_get_yscale", F_Get<Real, &Text::yscale, 1>, 1},
    {"layer_text_angle", F_Set<Real, &Text::angle, -1>, 2},
    {"layer_text_get_angle", F_Get<Real, &Text::angle, 0>, 1},
    {"layer_text_blend", F_Set<Colour, &Text::blend, -1>, 2},
    {"layer_text_get_blend", F_Get<Colour, &Text::blend, 16777215>, 1},
    {"layer_text_alpha", F_Set<Real, &Text::alpha, -1>, 2},
    {"layer_text_get_alpha", F_Get<Real, &Text::alpha, 1>, 1},
    {"layer_text_xorigin", F_Set<Real, &Text::xorigin, -1>, 2},
    {"layer_text_get_xorigin", F_Get<Real, &Text::xorigin, 0>, 1},
    {"layer_text_yorigin", F_Set<Real, &Text::yorigin, -1>, 2},
    {"layer_text_get_yorigin", F_Get<Real, &Text::yorigin, 0>, 1},
    {"layer_text_origin", F_Set<Int, &Text::origin, -1>, 2},
    {"layer_text_get_origin", F_Get<Int, &Text::origin, 0>, 1},
    {"layer_text_text", F_SetText, 2},
    {"layer_text_get_text", F_GetText, 1},
    {"layer_text_halign", F_Set<Align, &Text::h_align, 0>, 2},
    {"layer_text_get_halign", F_Get<Align, &Text::h_align, 0>, 1},
    {"layer_text_valign", F_Set<Align, &Text::v_align, 0>, 2},
    {"layer_text_get_valign", F_Get<Align, &Text::v_align, 0>, 1},
    {"layer_text_charspacing", F_Set<Real, &Text::char_spacing, -1>, 2},
    {"layer_text_get_charspacing", F_Get<Real, &Text::char_spacing, 0>, 1},
    {"layer_text_linespacing", F_Set<Real, &Text::line_spacing, -1>, 2},
    {"layer_text_get_linespacing", F_Get<Real, &Text::line_spacing, 0>, 1},
    {"layer_text_paragraphspacing", F_Set<Real, &Text::paragraph_spacing, -1>, 2},
    {"layer_text_get_paragraphspacing", F_Get<Real, &Text::paragraph_spacing, 0>, 1},
    {"layer_text_framew", F_Set<Real, &Text::frame_width, -1>, 2},
    {"layer_text_get_framew", F_Get<Real, &Text::frame_width, -1>, 1},
    {"layer_text_frameh", F_Set<Real, &Text::frame_height, -1>, 2},
    {"layer_text_get_frameh", F_Get<Real, &Text::frame_height, -1>, 1},
    {"layer_text_wrap", F_Set<Flag, &Text::wrap, -1>, 2},
    {"layer_text_get_wrap", F_Get<Flag, &Text::wrap, 0>, 1},
    {"layer_text_wrapmode", F_Set<Int, &Text::wrap_mode, -1>, 2},
    {"layer_text_get_wrapmode", F_Get<Int, &Text::wrap_mode, 0>, 1},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(std::size(kRows) == 46);

} // namespace

const BuiltinFunction* LayerText_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    // The table has static storage, so the pointer stays good for the whole run and the caller
    // must not free it. The count is written without a null test.
    return kRows;
}
