/*
 * Turns script calls into debug views, sections and controls, and answers a few questions about
 * the overlay's input. A typical handler reads its arguments with defaults, turns reference
 * arguments into indices of the debug reference table, has DebugView.h's makers build the control,
 * and returns the new object to the script as a raw pointer value. Scripts pass that pointer back
 * to the delete, exists and set-current built-ins. Labels, names and drop-down entries are built
 * in locals of the handler, so they live just until the maker has returned. The state kept here is
 * the counter that names the hidden globals holding button callbacks.
 */
#include "debug/Debug_Builtins.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/StringBuilder.h"
#include "core/ZZObjectBase.h"
#include "data/LoadSave.h"
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_Backend.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugRef.h"
#include "debug/DebugView.h"
#include "render/Graphics_Builtins.h"
#include "script/Builtin_Args.h"
#include "script/Code_Method.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The size of a dbg_button whose script gives none; dbg_sprite_button falls back to 0 by 0
// instead.
constexpr int32_t kButtonWidth = 150, kButtonHeight = 25;
constexpr int32_t kDefaultGlyphSize = 8;
constexpr int32_t kAllPadsReported = -3;

// Shared by dbg_button and dbg_sprite_button: each stored callback gets its own hidden global.
int32_t g_hiddenCallbacks = 0;

// An argument passed as undefined counts as left out, so a script can skip one in the middle and
// still give a later one. The test on n comes first because args[n] may not be read at or past
// argc.
bool Given(int argc, RValue* args, int n)
{
    return n < argc && args[n].Kind() != VALUE_UNDEFINED && args[n].Kind() != VALUE_UNSET;
}

double RealOr(int argc, RValue* args, int n, double fallback)
{
    return Given(argc, args, n) ? ZZGR(args, n) : fallback;
}

int32_t IntOr(int argc, RValue* args, int n, int32_t fallback)
{
    return Given(argc, args, n) ? ZZGI32(args, n) : fallback;
}

// Returns a string of its own, so the text no longer depends on the script value. A string value
// without text gives an empty string; other kinds are formatted by StringBuilder.
std::string TextOf(const RValue* value)
{
    if (value->Kind() == VALUE_STRING)
        return value->str && value->str->text ? value->str->text : "";
    StringBuilder text;
    text.AppendValue(value);
    return text.Text();
}

// Null tells the maker to use the reference's name, while an empty string given by the script
// stays an empty label. The returned pointer belongs to the holder, which must therefore outlive
// the making of every control that uses the label.
const char* LabelOr(int argc, RValue* args, int n, std::string* holder)
{
    if (!Given(argc, args, n))
        return nullptr;
    *holder = TextOf(&args[n]);
    return holder->c_str();
}

// A null pointer, meaning that nothing was made, leaves the result as the caller set it up.
// Otherwise the old value is freed before its fields are overwritten, since a value it held would
// be lost.
void SetPtr(RValue& result, void* pointer)
{
    if (!pointer)
        return;
    RValue_Free(&result);
    result.ptr = pointer;
    result.flags = 0;
    result.kind = VALUE_PTR;
}

// The capacity is asked for on each call and not kept, so the index is checked against the table
// as it stands now.
int32_t RefAt(RValue* values, int n)
{
    return Arg_GetRef(values, n, kRefTypeDebugRef, DebugRef_Capacity(), nullptr, false, false);
}

// One control per reference: the first argument, or each element of an array in its place; the last one made.
template <typename Make>
void* PerReference(RValue* args, Make make)
{
    if (args[0].Kind() != VALUE_ARRAY)
        return make(RefAt(args, 0));
    // An array of three references makes three controls and returns the third, so the script gets
    // no pointer to the first two. An empty array makes nothing and returns null, which SetPtr
    // ignores.
    void* last = nullptr;
    RefArray* items = args[0].arr;
    for (int32_t i = 0; items && i < items->length; ++i)
        last = make(RefAt(items->items, i));
    return last;
}

void* Control(DebugControlKind kind, const char* label, int32_t ref, const DebugControlSettings& settings = {})
{
    return DebugControl_New(kind, label, ref, -1, -1, settings);
}

// A callback argument as a reference index: a debug reference as it is, a callable stored in a new hidden global.
int32_t CallbackRef(RValue* args, int n, const char* refusal)
{
    // This test comes before the one for callables: an existing debug reference is used directly
    // and takes no hidden global. A reference value that can be called, such as one naming a
    // function, fails the second half and goes on to be stored below.
    if (DebugRef_IndexOf(&args[n]) >= 0 || (args[n].Kind() == VALUE_REF && !RValue_IsCallable(&args[n])))
        return RefAt(args, n);
    if (!RValue_IsCallable(&args[n])) {
        Runtime_Error("%s", refusal);
        // A negative index makes both button built-ins return without making a control or touching
        // their result.
        return -1;
    }
    char name[48];
    // The number goes up with each stored callback, so the second gets @@DbgRef1@@ and does not
    // overwrite the first button's @@DbgRef0@@. Even the largest counter value gives a name of 20
    // characters, well inside the buffer.
    std::snprintf(name, sizeof name, "@@DbgRef%d@@", g_hiddenCallbacks++);
    const int32_t variable = Variable_FindOrAddSlot(name);
    ZZObjectBase* global = GC_GetGlobalObject();
    if (!global)
        return -1;
    // The control holds only a reference to this variable, so the callable must stay in the global
    // object for as long as the button can be pressed.
    global->SetVariable(variable, INDEX_WHOLE_VALUE, &args[n]);
    return DebugRef_MakeVariable(global, variable, INDEX_WHOLE_VALUE, nullptr, name);
}

void F_DbgView(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    const std::string name = TextOf(&a[0]);
    SetPtr(result, DebugControl_NewView(name.c_str(), ZZGB(a, 1), IntOr(argc, args, 2, -1), IntOr(argc, args, 3, -1),
                                        IntOr(argc, args, 4, 500), IntOr(argc, args, 5, 400)));
}

void F_DbgSection(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    const std::string name = TextOf(&leading.Values()[0]);
    // A section starts open unless the script says otherwise; an undefined second argument counts
    // as open too.
    SetPtr(result, DebugControl_NewSection(name.c_str(), Given(argc, args, 1) ? ZZGB(args, 1) : true));
}

void F_DbgButton(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    const std::string label = TextOf(&a[0]);
    const int32_t callback = CallbackRef(a, 1, "argument 1 needs to be function");
    if (callback < 0)
        return;
    DebugControlSettings s;
    s.width = IntOr(argc, args, 2, kButtonWidth);
    s.height = IntOr(argc, args, 3, kButtonHeight);
    SetPtr(result, Control(kControlButton, label.c_str(), callback, s));
}

void F_DbgSpriteButton(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<3> leading(argc, args);
    RValue* a = leading.Values();
    const int32_t callback = CallbackRef(a, 0, "argument 0 needs to be function");
    if (callback < 0)
        return;
    const int32_t sprite = RefAt(a, 1), frame = RefAt(a, 2);
    DebugControlSettings s;
    s.width = IntOr(argc, args, 3, 0);
    s.height = IntOr(argc, args, 4, 0);
    s.xOffset = IntOr(argc, args, 5, 0);
    s.yOffset = IntOr(argc, args, 6, 0);
    s.partWidth = IntOr(argc, args, 7, 0);
    s.partHeight = IntOr(argc, args, 8, 0);
    // The colours are read as 64-bit integers and cut to their low 32 bits, because an opaque one
    // such as 0xff000000 (4278190080) is above the largest signed 32-bit integer.
    s.background = uint32_t(Given(argc, args, 9) ? Arg_GetInt64(args, 9) : 0xff000000);
    s.tint = uint32_t(Given(argc, args, 10) ? Arg_GetInt64(args, 10) : 0xffffffff);
    // The callback, sprite and frame go in as the first, second and third reference. With a null
    // label the control takes the callback reference's name, which for a stored function is that
    // of its hidden global.
    SetPtr(result, DebugControl_New(kControlSpriteButton, nullptr, callback, sprite, frame, s));
}

// The kind is a template argument because the table at the end holds plain function pointers,
// which cannot carry it as data.
template <DebugControlKind Kind>
void F_DbgLabelled(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    std::string holder;
    const char* label = LabelOr(argc, args, 1, &holder);
    SetPtr(result, PerReference(leading.Values(), [&](int32_t ref) { return Control(Kind, label, ref); }));
}

// A text, or the value of a reference (or of each reference of an array).
template <DebugControlKind Kind>
void* TextLike(RValue* args, const DebugControlSettings& s)
{
    // The label is empty and not null here: null would stand for the reference's name.
    if (args[0].Kind() == VALUE_REF || args[0].Kind() == VALUE_ARRAY)
        return PerReference(args, [&](int32_t ref) { return Control(Kind, "", ref, s); });
    const std::string text = TextOf(&args[0]);
    return Control(Kind, text.c_str(), -1, s);
}

void F_DbgText(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    SetPtr(result, TextLike<kControlText>(leading.Values(), {}));
}

void F_DbgTextSeparator(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    DebugControlSettings s;
    const int32_t alignment = IntOr(argc, args, 1, 0);
    // Script value 1 gives 0.5 and 2 gives 1; any other number falls back to 0.
    s.alignment = alignment == 1 ? 0.5f : alignment == 2 ? 1.0f : 0.0f;
    SetPtr(result, TextLike<kControlTextSeparator>(leading.Values(), s));
}

void F_DbgTextInput(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    std::string holder;
    const char* label = LabelOr(argc, args, 1, &holder);
    DebugControlSettings s;
    const std::string type = Given(argc, args, 2) ? TextOf(&args[2]) : "s";
    const char first = type.empty() ? 's' : type[0];
    // Only the first letter counts, and its case matters: "int" gives 2 and "real" gives 3, while
    // "Int", an empty text or an unknown letter gives 1.
    s.textKind = (first == 'd' || first == 'i') ? 2 : (first == 'f' || first == 'g' || first == 'r') ? 3 : 1;
    SetPtr(result, PerReference(leading.Values(), [&](int32_t ref) { return Control(kControlTextInput, label, ref, s); }));
}

// Converting a double beyond the range of int32_t is undefined in C++, so the clamp has to come
// first: 1e12 becomes 2147483647. Fractions are cut towards zero, so 2.7 becomes 2.
int32_t ClampToInt(double value)
{
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

template <DebugControlKind Kind>
void F_DbgSlider(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    DebugControlSettings s;
    s.minimum = RealOr(argc, args, 1, DBL_MIN);
    s.maximum = RealOr(argc, args, 2, DBL_MAX);
    // The step is the fifth argument, behind the label, so a script that wants a step but no label
    // passes undefined in between.
    s.step = RealOr(argc, args, 4, -1);
    // Whole-number sliders keep their range inside the 32-bit integers (the default maximum has no such value).
    if (Kind == kControlSliderInt) {
        s.minimum = ClampToInt(s.minimum);
        s.maximum = ClampToInt(s.maximum);
        // Every negative step becomes -1, the value that also stands for no step given.
        s.step = s.step < 0 ? -1 : ClampToInt(s.step);
    }
    std::string holder;
    const char* label = LabelOr(argc, args, 3, &holder);
    SetPtr(result, PerReference(leading.Values(), [&](int32_t ref) { return Control(Kind, label, ref, s); }));
}

void F_DbgDropDown(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    DebugControlSettings s;
    std::string specification, holder;
    std::vector<std::string> names;
    std::vector<const char*> namePointers;
    const char* label = nullptr;
    if (a[1].Kind() != VALUE_ARRAY) {
        // With a specification text the third argument is the label, and an array there has no
        // values to pair its names with.
        if (Given(argc, args, 2) && args[2].Kind() == VALUE_ARRAY) {
            Runtime_Error("dbg_drop_down :: when value array is not provided, label array is not supported.");
            return;
        }
        specification = TextOf(&a[1]);
        s.specification = specification.c_str();
        label = LabelOr(argc, args, 2, &holder);
    } else {
        RefArray* values = a[1].arr;
        // An array value without storage is taken as one with no entries, so the loop below never
        // touches the null pointer.
        s.entryCount = values ? values->length : 0;
        s.values = values ? values->items : nullptr;
        const bool nameArray = Given(argc, args, 2) && args[2].Kind() == VALUE_ARRAY;
        for (int32_t i = 0; i < s.entryCount; ++i) {
            const RefArray* given = nameArray ? args[2].arr : nullptr;
            // A names array shorter than the values gives the remaining entries their values' text.
            names.push_back(given && i < given->length ? TextOf(&given->items[i]) : TextOf(&values->items[i]));
        }
        // The pointers are taken only once the list of names is complete, since a growing vector
        // moves its strings and would leave earlier pointers dangling.
        for (const std::string& n : names)
            namePointers.push_back(n.c_str());
        s.names = namePointers.data();
        // A names array pushes the label back by one: it is the fourth argument after values and
        // names, but the third when only values are given.
        label = LabelOr(argc, args, nameArray ? 3 : 2, &holder);
    }
    SetPtr(result, PerReference(a, [&](int32_t ref) { return Control(kControlDropDown, label, ref, s); }));
}

void F_DbgSprite(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    RValue* a = leading.Values();
    std::string holder;
    const char* label = LabelOr(argc, args, 2, &holder);
    DebugControlSettings s;
    s.width = IntOr(argc, args, 3, -1);
    s.height = IntOr(argc, args, 4, -1);
    if (a[0].Kind() == VALUE_ARRAY && a[1].Kind() == VALUE_ARRAY) {
        // Sprites and frames are paired by position up to the shorter array, so three sprites with
        // two frames make two controls.
        const int32_t n = std::min(a[0].arr ? a[0].arr->length : 0, a[1].arr ? a[1].arr->length : 0);
        void* last = nullptr;
        for (int32_t i = 0; i < n; ++i)
            last = DebugControl_New(kControlSprite, label, RefAt(a[0].arr->items, i), RefAt(a[1].arr->items, i), -1, s);
        SetPtr(result, last);
        return;
    }
    SetPtr(result, DebugControl_New(kControlSprite, label, RefAt(a, 0), RefAt(a, 1), -1, s));
}

void F_DbgSameLine(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetPtr(result, Control(kControlSameLine, nullptr, -1));
}

// Any other kind of value gives null, so a number is never taken for an address.
void* PointerArg(int argc, RValue* args)
{
    return argc >= 1 && args[0].Kind() == VALUE_PTR ? args[0].ptr : nullptr;
}

// A built-in on a view, section or control given as a pointer value: false for any other value.
template <typename T, bool (*Act)(T*)>
void F_OnPointer(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    void* pointer = PointerArg(argc, args);
    // A null pointer answers false without calling Act. The exists built-ins use const void as T,
    // so they compare an address without claiming what it points to.
    RValue_InitBool(&result, pointer && Act(static_cast<T*>(pointer)));
}

void F_AddFontGlyphs(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    const std::string name = TextOf(&leading.Values()[0]);
    uint32_t size = 0;
    uint8_t* data = nullptr;
    // The save area is looked at first, so a saved file hides a bundled one of the same name. When
    // neither holds it, or the read gives no data, no font is queued.
    if (LoadSave_SaveFileExists(name.c_str()))
        data = LoadSave_ReadSaveFile(name.c_str(), &size);
    else if (LoadSave_FileExists(name.c_str()))
        data = LoadSave_ReadBundleFile(name.c_str(), &size);
    if (!data)
        return;
    DebugOverlay_QueueFont(data, int32_t(size), IntOr(argc, args, 1, kDefaultGlyphSize), IntOr(argc, args, 2, -1));
}

void F_GetGamepadInput(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Navigation switched off reports -1, which is also the stored index when no single pad is
    // chosen; that second case is reported as -3 so that a script can tell the two apart.
    const int32_t index = !g_DebugOverlay.gamepadNavigation ? -1
                          : g_DebugOverlay.gamepadIndex == -1 ? kAllPadsReported
                                                              : g_DebugOverlay.gamepadIndex;
    RValue_InitReal(&result, index);
}

void F_MouseOverOverlay(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitBool(&result, DebugOverlay_WantsMouse());
}

void F_KeyboardUsedByOverlay(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitBool(&result, DebugOverlay_WantsKeyboard());
}

// The handlers here that take optional arguments have -1 as their count and find out through argc
// what was given. Both spellings of colour lead to the same handler.
const BuiltinFunction kGraphicsRows[] = {
    {"ref_create", F_RefCreate, -1},
    {"dbg_view", F_DbgView, -1},
    {"dbg_section", F_DbgSection, -1},
    {"dbg_slider", F_DbgSlider<kControlSlider>, -1},
    {"dbg_drop_down", F_DbgDropDown, -1},
    {"dbg_watch", F_DbgLabelled<kControlWatch>, -1},
    {"dbg_same_line", F_DbgSameLine, 0},
    {"dbg_button", F_DbgButton, -1},
    {"dbg_text_input", F_DbgTextInput, -1},
    {"dbg_checkbox", F_DbgLabelled<kControlCheckBox>, -1},
    {"dbg_colour", F_DbgLabelled<kControlColour>, -1},
    {"dbg_color", F_DbgLabelled<kControlColour>, -1},
    {"dbg_text", F_DbgText, 1},
    {"dbg_text_separator", F_DbgTextSeparator, -1},
    {"dbg_sprite", F_DbgSprite, -1},
    {"dbg_view_delete", F_OnPointer<DBGView, DebugView_Delete>, 1},
    {"dbg_view_exists", F_OnPointer<const void, DebugView_Exists>, 1},
    {"dbg_section_delete", F_OnPointer<DBGSection, DebugSection_Delete>, 1},
    {"dbg_section_exists", F_OnPointer<const void, DebugSection_Exists>, 1},
    {"dbg_slider_int", F_DbgSlider<kControlSliderInt>, -1},
    {"dbg_add_font_glyphs", F_AddFontGlyphs, -1},
    {"dbg_sprite_button", F_DbgSpriteButton, -1},
    {"dbg_set_view", F_OnPointer<DBGView, DebugView_SetCurrent>, 1},
    {"dbg_set_section", F_OnPointer<DBGSection, DebugSection_SetCurrent>, 1},
    {"dbg_control_delete", F_OnPointer<DBGControl, DebugControl_Delete>, 1},
    {"dbg_control_exists", F_OnPointer<const void, DebugControl_Exists>, 1},
    {"dbg_get_gamepad_input", F_GetGamepadInput, 0},
    {"is_mouse_over_debug_overlay", F_MouseOverOverlay, -1},
    {"is_keyboard_used_debug_overlay", F_KeyboardUsedByOverlay, -1},
};

} // namespace

// The rows have static lifetime, so they stay valid whether the receiver copies them or keeps the
// pointer.
void Debug_ProvideGraphicsHandlers()
{
    Graphics_ProvideHandlers(kGraphicsRows, std::size(kGraphicsRows));
}
