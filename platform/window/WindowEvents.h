// SDL's events as the window messages of WindowMessages.h: the key codes of the keyboard as virtual keys, and each
// event as the messages the system the games were written for sends for it. A pure translation: nothing here
// needs a display, so the tables are tested without one.
#pragma once

#include "platform/window/WindowMessages.h"

#include <cstdint>

union SDL_Event;

// The virtual key of an SDL scan code (0 for a key that has none) and whether the system counts it as an extended
// key. Ctrl, Alt and Shift give their generic codes; the right Ctrl and Alt are extended.
int32_t Window_VirtualKey(int32_t scancode, bool* extended);

// What the translation needs to know of the window.
struct WindowEventContext {
    int32_t clientWidth, clientHeight; // touch positions arrive as fractions of the client area
    bool capturing;                    // the window holds the mouse: losing the focus loses the capture too
};

// The most messages one event gives (a text of 32 characters).
constexpr int32_t kMaxMessagesPerEvent = 32;

// Writes the messages of one event, in the order the system sends them, and returns their count (0 for an event
// that has none):
//   window close            WM_CLOSE to the window; SDL's quit (a signal) WM_CLOSE without a window
//   size, minimise, restore WM_SIZE
//   focus gained            WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS
//   focus lost              (WM_CAPTURECHANGED while capturing), WM_NCACTIVATE, WM_ACTIVATE (another program),
//                           WM_ACTIVATEAPP, WM_KILLFOCUS
//   key down and up         WM_KEYDOWN / WM_KEYUP, or the WM_SYS* forms while Alt is held (and for Alt and F10
//                           themselves); Backspace, Tab, Enter and Escape also give their WM_CHAR; Alt+Enter gives
//                           WM_SYSCOMMAND with SC_KEYMENU and 13
//   text                    one WM_CHAR per code point
//   composition             WM_IME_NOTIFY with IMN_OPENCANDIDATE
//   mouse                   WM_MOUSEMOVE, the button messages (the mouse events SDL makes from touches are left
//                           out: the touches arrive as pointers), WM_MOUSEWHEEL
//   touch                   WM_POINTERDOWN, WM_POINTERUPDATE, WM_POINTERUP
//   devices added, removed  WM_DEVICECHANGE
int32_t Window_TranslateEvent(const SDL_Event& event, const WindowEventContext& context, WindowMessage* out);
