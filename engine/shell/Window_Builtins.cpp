/*
 * Connects script functions to the window, display, mouse and clipboard code. A call reaches a
 * handler, which converts its arguments with the ZZG helpers, calls a plain function and writes
 * any answer into the result value. Handlers that differ only in that plain function are made from
 * a few templates, with the function as template parameter. The display and window handlers are
 * listed in one constant table that is handed out whole, while the window handle, device and
 * clipboard ones are registered by name. Nearly all state lives elsewhere, in the geometry code,
 * the frame pacing settings and the input records.
 */
#include "shell/Window_Builtins.h"

#include "core/RValue.h"
#include "core/Timing.h"
#include "input/IO_Main.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindow.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"
#include "script/Array_Build.h"
#include "script/Builtin_Args.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"

#include <iterator>
#include <vector>

namespace {

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

// Gives a pointer value even for a null pointer, so a script sees a null handle and not undefined.
// The value is initialised first because that call would otherwise overwrite the pointer and kind
// set after it.
void Pointer(RValue& result, void* pointer)
{
    RValue_InitUnset(&result);
    result.ptr = pointer;
    result.kind = VALUE_PTR;
}

void Undefined(RValue& result)
{
    RValue_InitUndefined(&result);
}

// Handlers of one shape: a getter of a number, a setter of one integer or one flag, and no effect.
template <double (*Get)()>
void F_Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Get());
}

// The converted argument goes straight to Set, so checking its range is up to that function, as
// SetTimingMethod does. The result is left as the caller prepared it.
template <void (*Set)(int32_t)>
void F_SetInt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Set(ZZGI32(args, 0));
}

template <void (*Set)(bool)>
void F_SetFlag(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Set(ZZGB(args, 0));
}

// Answers with a constant fixed at compile time and reads no arguments, so it also serves a row
// that takes one, such as display_set_ui_visibility.
template <int Value>
void F_Answer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Value);
}

// Keeps a script name callable where the setting has no effect here; neither the arguments nor the
// result are touched.
void F_Nothing(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

// --- the display

double DisplayWidth()
{
    return g_ActualDisplayWidth;
}

double DisplayHeight()
{
    return g_ActualDisplayHeight;
}

// Asks for the rate of the monitor the window is on, so the answer can change when the window
// moves. Without a window it falls back to monitor 0.
double DisplayFrequency()
{
    OSWindow* window = Window_Get();
    return OSDisplay_RefreshRate(window ? window->MonitorIndex() : 0);
}

// Sets the antialiasing level and vertical sync first and only then starts the countdown, so both
// new settings are in place before the reset is requested.
void F_DisplayReset(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GR_SetAALevel(ZZGI32(args, 0));
    GR_SetVSync(ZZGB(args, 1));
    g_DisplayRequests.resetCountdown = kResetNextFrame;
}

double MouseX()
{
    return Display_MouseX();
}

double MouseY()
{
    return Display_MouseY();
}

void F_DisplayMouseSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Display_SetMouse(ZZGI32(args, 0), ZZGI32(args, 1));
}

// Accepts 0 to 3 and ignores other values, leaving both fields as they were. Method 2 is the one
// that turns frameLimited off: 2 gives false, 3 gives true, and 5 changes nothing.
void SetTimingMethod(int32_t method)
{
    if (method < 0 || method > 3)
        return;
    g_FramePacing.timingMethod = method;
    g_FramePacing.frameLimited = method != 2;
}

double TimingMethod()
{
    return g_FramePacing.timingMethod;
}

double SleepMargin()
{
    return Timing_GetSleepMargin();
}

// --- the window

double Fullscreen()
{
    return Window_GetFullscreen() ? 1 : 0;
}

double BorderlessFullscreen()
{
    return Window_GetBorderlessFullscreen() ? 1 : 0;
}

double ShowBorder()
{
    return Window_GetShowBorder() ? 1 : 0;
}

void F_SetCaption(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Window_SetCaption(ZZGS(args, 0), false);
}

void F_GetCaption(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_SetString(&result, Window_GetCaption());
}

double Cursor()
{
    return Window_GetCursor();
}

// Adapts the unsigned setter to the signed shape F_SetInt needs. The cast keeps the bit pattern,
// so a negative number still carries its low 24 colour bits.
void SetColour(int32_t colour)
{
    Window_SetColour(uint32_t(colour));
}

double Colour()
{
    return Window_GetColour();
}

void F_SetPosition(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Window_SetPosition(ZZGI32(args, 0), ZZGI32(args, 1));
}

void F_SetSize(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Window_SetSize(ZZGI32(args, 0), ZZGI32(args, 1));
}

// The position goes first because Window_SetSize can start a reset countdown, and while one runs
// Window_SetPosition only records the position instead of moving the window at once.
void F_SetRectangle(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Window_SetPosition(ZZGI32(args, 0), ZZGI32(args, 1));
    Window_SetSize(ZZGI32(args, 2), ZZGI32(args, 3));
}

void F_Center(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Window_Center();
}

double ClientX()
{
    return Window_GetClientX();
}

double ClientY()
{
    return Window_GetClientY();
}

double ClientWidth()
{
    return Window_GetClientWidth();
}

double ClientHeight()
{
    return Window_GetClientHeight();
}

// Gives the script a flat array with eight numbers for each monitor: the visible part of the
// rectangle, then the monitor itself. Two monitors make 16 elements, and the second one starts at
// index 8.
void F_VisibleRects(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::vector<double> rects;
    Display_GetMonitorRects(ZZGR(args, 0), ZZGR(args, 1), ZZGR(args, 2), ZZGR(args, 3), &rects);
    RefArray* array = Array_NewInto(&result);
    // The array is tested in the loop condition, so nothing is stored if none could be made.
    for (size_t i = 0; array && i < rects.size(); ++i) {
        RValue number;
        RValue_InitReal(&number, rects[i]);
        Array_Store(array, int64_t(i), &number);
    }
}

// Answers undefined explicitly, unlike the setters made from the templates, which leave the result
// alone.
void F_Minimise(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Window_Minimise();
    Undefined(result);
}

void F_Restore(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Window_Restore();
    Undefined(result);
}

// The mouse of device 0 in window pixels: the latest position the window reported.
double WindowMouseX()
{
    return g_IOEvents.mouseX;
}

double WindowMouseY()
{
    return g_IOEvents.mouseY;
}

void F_WindowMouseSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Window_SetMousePosition(ZZGI32(args, 0), ZZGI32(args, 1));
}

void F_MouseGetLocked(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitBool(&result, Window_GetMouseLocked() ? 1 : 0);
}

double MouseDeltaX()
{
    return g_IOMouseLock.deltaX;
}

double MouseDeltaY()
{
    return g_IOMouseLock.deltaY;
}

// Each row holds the script name, the handler and the argument count. The count must cover the
// highest index the handler reads: F_SetRectangle reads arguments 0 to 3 and so needs 4. Spelling
// variants such as color and colour share one handler and cannot drift apart.
const BuiltinFunction kGraphicsRows[] = {
    {"display_get_width", F_Get<DisplayWidth>, 0},
    {"display_get_height", F_Get<DisplayHeight>, 0},
    {"display_get_frequency", F_Get<DisplayFrequency>, 0},
    {"display_get_orientation", F_Answer<0>, 0},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_Get<MouseX>, 0},
    {"display_mouse_get_y", F_Get<MouseY>, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"display_set_ui_visibility", F_Answer<0>, 1},
    {"display_set_timing_method", F_SetInt<SetTimingMethod>, 1},
    {"display_get_timing_method", F_Get<TimingMethod>, 0},
    {"display_set_sleep_margin", F_SetInt<Timing_SetSleepMargin>, 1},
    {"display_get_sleep_margin", F_Get<SleepMargin>, 0},
    {"window_set_visible", F_Nothing, 1},
    {"window_get_visible", F_Answer<1>, 0},
    {"window_set_fullscreen", F_SetFlag<Window_SetFullscreen>, 1},
    {"window_get_fullscreen", F_Get<Fullscreen>, 0},
    {"window_set_showicons", F_Nothing, 1},
    {"window_get_showicons", F_Answer<0>, 0},
    {"window_set_stayontop", F_Nothing, 1},
    {"window_get_stayontop", F_Answer<0>, 0},
    {"window_set_sizeable", F_Nothing, 1},
    {"window_get_sizeable", F_Answer<0>, 0},
    {"window_set_showborder", F_SetFlag<Window_SetBorder>, 1},
    {"window_get_showborder", F_Get<ShowBorder>, 0},
    {"window_set_caption", F_SetCaption, 1},
    {"window_get_caption", F_GetCaption, 0},
    {"window_set_cursor", F_SetInt<Window_SetCursor>, 1},
    {"window_get_cursor", F_Get<Cursor>, 0},
    {"window_set_color", F_SetInt<SetColour>, 1},
    {"window_set_colour", F_SetInt<SetColour>, 1},
    {"window_get_color", F_Get<Colour>, 0},
    {"window_get_colour", F_Get<Colour>, 0},
    {"window_enable_borderless_fullscreen", F_SetFlag<Window_SetBorderlessFullscreen>, 1},
    {"window_get_borderless_fullscreen", F_Get<BorderlessFullscreen>, 0},
    {"window_set_min_width", F_SetInt<Window_SetMinWidth>, 1},
    {"window_set_max_width", F_SetInt<Window_SetMaxWidth>, 1},
    {"window_set_min_height", F_SetInt<Window_SetMinHeight>, 1},
    {"window_set_max_height", F_SetInt<Window_SetMaxHeight>, 1},
    {"window_set_position", F_SetPosition, 2},
    {"window_set_size", F_SetSize, 2},
    {"window_set_rectangle", F_SetRectangle, 4},
    {"window_center", F_Center, 0},
    {"window_default", F_Nothing, 0},
    {"window_get_x", F_Get<ClientX>, 0},
    {"window_get_y", F_Get<ClientY>, 0},
    {"window_get_width", F_Get<ClientWidth>, 0},
    {"window_get_height", F_Get<ClientHeight>, 0},
    {"window_get_visible_rects", F_VisibleRects, 4},
    {"window_minimise", F_Minimise, 0},
    {"window_minimize", F_Minimise, 0},
    {"window_restore", F_Restore, 0},
    {"window_mouse_get_x", F_Get<WindowMouseX>, 0},
    {"window_mouse_get_y", F_Get<WindowMouseY>, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_mouse_set_locked", F_SetFlag<Window_SetMouseLocked>, 1},
    {"window_mouse_get_locked", F_MouseGetLocked, 0},
    {"window_mouse_get_delta_x", F_Get<MouseDeltaX>, 0},
    {"window_mouse_get_delta_y", F_Get<MouseDeltaY>, 0},
    {"window_view_mouse_set", F_Nothing, 3},
    {"window_views_mouse_set", F_Nothing, 2},
};

// Without a window the script gets a null pointer value.
void F_WindowHandle(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    OSWindow* window = Window_Get();
    Pointer(result, window ? window->NativeHandle() : nullptr);
}

// The graphics device's own handle: its OpenGL context.
void F_WindowDevice(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The context is asked for only once a graphics device exists; before that the answer is a
    // null pointer.
    Pointer(result, GR_D3D_Device ? OSWindow_CurrentGLContext() : nullptr);
}

void F_ClipboardHasText(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, OSClipboard_HasText() ? 1 : 0);
}

void F_ClipboardGetText(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_SetString(&result, OSClipboard_GetText().c_str());
}

void F_ClipboardSetText(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    OSClipboard_SetText(ZZGS(args, 0));
}

} // namespace

// The table has static storage, so the pointer stays valid for the whole run. The count is taken
// from the array, so adding a row needs no second change.
const BuiltinFunction* Window_GraphicsRows(size_t* count)
{
    *count = std::size(kGraphicsRows);
    return kGraphicsRows;
}

void Window_RegisterHandleBuiltins()
{
    Function_Add("window_handle", F_WindowHandle, 0, 0);
    Function_Add("window_device", F_WindowDevice, 0, 0);
}

void Clipboard_RegisterBuiltins()
{
    Function_Add("clipboard_has_text", F_ClipboardHasText, 0, 0);
    Function_Add("clipboard_set_text", F_ClipboardSetText, 1, 0);
    Function_Add("clipboard_get_text", F_ClipboardGetText, 0, 0);
}

// Lies outside the unnamed namespace because the header declares it for registration elsewhere. It
// asks the window itself, while the mouse setters in the geometry code go by the focus flag in the
// shared block. Without a window the answer is 0.
void F_WindowHasFocus(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    OSWindow* window = Window_Get();
    Number(result, window && window->HasFocus() ? 1 : 0);
}
