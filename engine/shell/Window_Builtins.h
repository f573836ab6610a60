// The window, display and clipboard built-ins: thin handlers over the window's geometry (Window_Geometry.h), the
// window itself and the system. The display_ and window_ rows belong to the graphics group's table and are handed
// to it; window_handle, window_device and the clipboard's join the miscellaneous group; window_has_focus joins the
// platform group. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// The display_ and window_ rows of the graphics group (window_view_mouse_get_x and the like are input's).
const BuiltinFunction* Window_GraphicsRows(size_t* count);
// window_handle (the window system's handle: the X11 window) and window_device (the graphics device's OpenGL
// context).
void Window_RegisterHandleBuiltins();
// clipboard_has_text, clipboard_set_text, clipboard_get_text.
void Clipboard_RegisterBuiltins();
// window_has_focus: 1 while the window has the keyboard focus.
void F_WindowHasFocus(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
