/*
 * Adapts the engine's input calls to the script's function table: the handlers take their
 * arguments from args, call an IO function and store what it answers as a number. Families that
 * differ only in the function called or the button edge are templates, so that each table row
 * still gets a plain handler of its own. Rows without a handler are filled from the handlers
 * provided by name, which therefore have to arrive before registration. Two further tables are not
 * registered here but handed out to callers.
 */
#include "input/Interaction_Builtins.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "input/Gesture.h"
#include "input/IO_Frame.h"
#include "input/IO_Keyboard.h"
#include "input/IO_WindowToRoom.h"
#include "script/Builtin_Args.h"
#include "script/Builtin_Order.h"

#include <iterator>

namespace {

// Stores counts, flags and coordinates alike as reals; F_KeyboardVirtualStatus is the exception
// and gives a bool.
void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

// Answers 0 after the message, so a script that uses the result still gets a number.
void F_LoadInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    g_DebugConsole.Output("load_info(str) not supported\n");
    Number(result, 0);
}

void F_KeyboardGetNumlock(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, IO_GetNumLock());
}

void F_KeyboardSetNumlock(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_SetNumLock(ZZGB(args, 0));
}

void F_KeyboardKeyPress(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_Key_Press(ZZGI32(args, 0));
}

void F_KeyboardKeyRelease(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_Key_Release(ZZGI32(args, 0));
}

void F_KeyboardSetMap(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_KeyMap_Set(ZZGI32(args, 0), ZZGI32(args, 1));
}

void F_KeyboardGetMap(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, IO_KeyMap_Get(ZZGI32(args, 0)));
}

// Resets the whole key map, not one key, which is why it takes no argument.
void F_KeyboardUnsetMap(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    IO_KeyMap_Reset();
}

// The function is a template argument because a table row holds only a handler and has no room for
// extra data. Check must take a key and return an int32_t to fit.
template <int32_t (*Check)(int32_t)>
void F_KeyCheck(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, Check(ZZGI32(args, 0)));
}

// Always asks about device 0; F_DeviceMouseCheck is the form where the script names the device.
template <IO_ButtonEdge Edge>
void F_MouseCheck(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, IO_Button_Check(0, ZZGI32(args, 0), Edge));
}

// Reads device 0's wheel; the script cannot choose another device here.
template <int32_t (*Wheel)(int32_t)>
void F_Wheel(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Wheel(0));
}

// The on-screen keyboard of the input method: only its status is kept here.
bool g_virtualKeyboardShown = true;

// Show and hide only set the flag. The four arguments of the show call are not read, and the flag
// starts true, so the status is true before a script has called either.
template <bool Shown>
void F_KeyboardVirtual(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    g_virtualKeyboardShown = Shown;
}

void F_KeyboardVirtualStatus(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitBool(&result, g_virtualKeyboardShown);
}

// Gives a fixed answer for keyboard_virtual_height, whether the keyboard counts as shown or
// hidden.
void F_Zero(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, 0);
}

// Accepts the call and leaves the result as it was; the rows that use it keep their name callable
// without any effect.
void F_Nothing(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

void F_KeyboardClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_KeyboardClear(ZZGI32(args, 0));
}

void F_MouseClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_MouseClear(ZZGI32(args, 0));
}

void F_IoClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    IO_ClearAll();
}

// Each row is a name, its handler and its argument count. The order is part of the table's
// contract, so a row without a handler stays in its place and a new one must not shift the others.
// The handlers index args without checking how many there are, so the count must cover the highest
// index used.
const BuiltinFunction kOrder[] = {
    {"show_message", nullptr, 1},
    {"show_question", nullptr, 1},
    {"show_message_async", nullptr, 1},
    {"show_question_async", nullptr, 1},
    {"show_error", nullptr, 2},
    {"show_info", nullptr, 0},
    {"load_info", F_LoadInfo, 1},
    {"highscore_clear", nullptr, 0},
    {"highscore_add", nullptr, 2},
    {"highscore_value", nullptr, 1},
    {"highscore_name", nullptr, 1},
    {"draw_highscore", nullptr, 4},
    {"get_integer", nullptr, 2},
    {"get_integer_async", nullptr, 2},
    {"get_string", nullptr, 2},
    {"get_string_async", nullptr, 2},
    {"get_login_async", nullptr, 2},
    {"get_open_filename", nullptr, 2},
    {"get_save_filename", nullptr, 2},
    {"get_open_filename_ext", nullptr, 4},
    {"get_save_filename_ext", nullptr, 4},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyCheck<IO_Key_Check>, 1},
    {"keyboard_check_pressed", F_KeyCheck<IO_Key_CheckPressed>, 1},
    {"keyboard_check_released", F_KeyCheck<IO_Key_CheckReleased>, 1},
    {"keyboard_check_direct", F_KeyCheck<IO_Key_CheckDirect>, 1},
    {"mouse_check_button", F_MouseCheck<IO_HELD>, 1},
    {"mouse_check_button_pressed", F_MouseCheck<IO_PRESSED>, 1},
    {"mouse_check_button_released", F_MouseCheck<IO_RELEASED>, 1},
    {"mouse_wheel_up", F_Wheel<IO_WheelUp>, 0},
    {"mouse_wheel_down", F_Wheel<IO_WheelDown>, 0},
    {"keyboard_virtual_show", F_KeyboardVirtual<true>, 4},
    {"keyboard_virtual_hide", F_KeyboardVirtual<false>, 0},
    {"keyboard_virtual_status", F_KeyboardVirtualStatus, 0},
    {"keyboard_virtual_height", F_Zero, 0},
    {"keyboard_virtual_set_position", F_Nothing, 2},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"device_mouse_dbclick_enable", F_Nothing, 0},
    {"browser_input_capture", F_Nothing, 1},
};

// The argument is a device number for the device_mouse rows but a view number for the
// window_view_mouse rows, where the functions passed in take a view.
template <int32_t (*Device)(int32_t)>
void F_DeviceCoordinate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, Device(ZZGI32(args, 0)));
}

// The device is argument 0 and the button argument 1, whereas F_MouseCheck has the button at 0.
template <IO_ButtonEdge Edge>
void F_DeviceMouseCheck(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, IO_Button_Check(ZZGI32(args, 0), ZZGI32(args, 1), Edge));
}

// Gives the same value as device_mouse_x or device_mouse_y called with device 0.
template <int32_t (*Device)(int32_t)>
void F_ViewsMouse(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Device(0));
}

const BuiltinFunction kPlatformRows[] = {
    {"device_mouse_check_button", F_DeviceMouseCheck<IO_HELD>, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheck<IO_PRESSED>, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheck<IO_RELEASED>, 2},
    {"device_mouse_x", F_DeviceCoordinate<IO_Device_Mouse_X>, 1},
    {"device_mouse_y", F_DeviceCoordinate<IO_Device_Mouse_Y>, 1},
};

const BuiltinFunction kGraphicsRows[] = {
    {"window_view_mouse_get_x", F_DeviceCoordinate<IO_View_Mouse_X>, 1},
    {"window_view_mouse_get_y", F_DeviceCoordinate<IO_View_Mouse_Y>, 1},
    {"window_views_mouse_get_x", F_ViewsMouse<IO_Device_Mouse_X>, 0},
    {"window_views_mouse_get_y", F_ViewsMouse<IO_Device_Mouse_Y>, 0},
};

// Handlers handed over by name for the empty rows of kOrder. It keeps its content between
// registrations until Interaction_ForgetProvidedHandlers clears it.
BuiltinHandlerMap g_provided;

} // namespace

void Interaction_RegisterBuiltins()
{
    // Runs before the gesture built-ins so that these follow the whole table. Handlers provided
    // after this call do not take part in it.
    Function_AddInOrder(kOrder, std::size(kOrder), g_provided);
    Gesture_RegisterBuiltins();
}

void Interaction_ProvideHandlers(const BuiltinFunction* rows, size_t count)
{
    BuiltinHandlers_Add(&g_provided, rows, count);
}

// A registration after this sees the empty rows of kOrder without handlers again.
void Interaction_ForgetProvidedHandlers()
{
    g_provided.clear();
}

// The count is written without a null check, so callers must pass a valid pointer. The table is
// static and must not be freed; the two functions below work the same way.
const BuiltinFunction* Interaction_OrderTable(size_t* count)
{
    *count = std::size(kOrder);
    return kOrder;
}

const BuiltinFunction* Input_PlatformRows(size_t* count)
{
    *count = std::size(kPlatformRows);
    return kPlatformRows;
}

const BuiltinFunction* Input_GraphicsRows(size_t* count)
{
    *count = std::size(kGraphicsRows);
    return kGraphicsRows;
}
