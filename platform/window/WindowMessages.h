// The window messages the shell's window procedure takes: the numbers and the parameter packing of the system the
// games were written for, so that the procedure reads as its table does. The SDL events of the window become these
// (OSWindow_PollMessage); the runner posts its own thread messages through the same queue.
//
// Packing, as the procedure reads it:
//   key messages      wParam: the virtual key (Ctrl, Alt and Shift by their generic codes 0x11, 0x12, 0x10);
//                     lParam: bit 24 the extended key (the right Ctrl and Alt, the cursor block, keypad Enter),
//                     bit 30 the key was down before (auto-repeat), bit 31 the key is going up
//   WM_CHAR           wParam: a whole code point (never half of a surrogate pair)
//   mouse messages    lParam: the client position, x in the low 16 bits and y in the next 16 (each signed)
//   WM_MOUSEWHEEL     wParam: the signed delta in the high word, 120 per notch away from the user
//   WM_XBUTTON*       wParam: 1 (first extra button) or 2 (second) in the high word
//   WM_POINTER*       wParam: the pointer id in the low 16 bits; lParam: the client position, packed as above
//   WM_SIZE           wParam: 0 restored, 1 minimised, 2 maximised; lParam: the client size, packed as above
//   WM_ACTIVATE       wParam: 0 deactivated, 1 activated; lParam: 0 when the other window belongs to another
//                     program
//   WM_SYSCOMMAND     wParam: SC_KEYMENU with lParam 13 for Alt+Enter
#pragma once

#include <cstdint>

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
constexpr uint32_t WM_NCXBUTTONUP = 0x00AC;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_POINTERUPDATE = 0x0245;
constexpr uint32_t WM_POINTERDOWN = 0x0246;
constexpr uint32_t WM_POINTERUP = 0x0247;
constexpr uint32_t WM_IME_NOTIFY = 0x0282;
constexpr uint32_t WM_DPICHANGED = 0x02E0;
constexpr uint32_t WM_USER = 0x0400;

constexpr uint64_t SC_KEYMENU = 0xF100;
constexpr uint64_t IMN_OPENCANDIDATE = 5;
constexpr int64_t kKeyExtended = int64_t(1) << 24;
constexpr int64_t kKeyWasDown = int64_t(1) << 30;
constexpr int64_t kKeyGoingUp = int64_t(1) << 31;
constexpr int32_t WHEEL_DELTA = 120;

struct WindowMessage {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    bool toWindow; // false: a thread message, which no window receives
};

// The halves of a packed position or size.
inline int64_t Message_PackPoint(int32_t x, int32_t y)
{
    return int64_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
}
inline int32_t Message_LowSigned(int64_t value)
{
    return int16_t(uint16_t(value));
}
inline int32_t Message_HighSigned(int64_t value)
{
    return int16_t(uint16_t(value >> 16));
}
