/*
 * Turns one SDL event into zero or more window messages, written to an array the caller provides.
 * Window_TranslateEvent picks a helper by event type, and the helpers append through a shared
 * Writer, which keeps the order and stops at the array's limit. Keys first pass through
 * Window_VirtualKey, which looks in a dense table and then in a short list of outlying codes. No
 * state is kept between events: the window's size and capture come in with the context, and the
 * modifiers with the key event.
 */
#include "platform/window/WindowEvents.h"

#include <SDL.h>

#include <cmath>
#include <iterator>

namespace {

constexpr int32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                  VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_F10 = 0x79;

// A virtual key of 0 means the scan code has none, and Key then sends nothing.
struct KeyRow {
    int32_t vk;
    bool extended;
};

// Scan codes in SDL's order (the USB usage page): a row per code from SDL_SCANCODE_A, with 0 where no virtual key
// exists. The punctuation keys give the codes of a US layout, as the system gives them for one.
constexpr KeyRow kKeys[] = {
    {0x41, false}, {0x42, false}, {0x43, false}, {0x44, false}, {0x45, false}, {0x46, false}, {0x47, false}, // 4 A
    {0x48, false}, {0x49, false}, {0x4A, false}, {0x4B, false}, {0x4C, false}, {0x4D, false}, {0x4E, false},
    {0x4F, false}, {0x50, false}, {0x51, false}, {0x52, false}, {0x53, false}, {0x54, false}, {0x55, false},
    {0x56, false}, {0x57, false}, {0x58, false}, {0x59, false}, {0x5A, false},                             // Z
    {0x31, false}, {0x32, false}, {0x33, false}, {0x34, false}, {0x35, false}, {0x36, false}, {0x37, false}, // 30 1
    {0x38, false}, {0x39, false}, {0x30, false},                                                           // 0
    {VK_RETURN, false}, {VK_ESCAPE, false}, {VK_BACK, false}, {VK_TAB, false}, {0x20, false},              // 40
    {0xBD, false}, {0xBB, false}, {0xDB, false}, {0xDD, false}, {0xDC, false}, {0xDC, false},              // 45 -
    {0xBA, false}, {0xDE, false}, {0xC0, false}, {0xBC, false}, {0xBE, false}, {0xBF, false},              // 51 ;
    {0x14, false},                                                                                         // 57 caps
    {0x70, false}, {0x71, false}, {0x72, false}, {0x73, false}, {0x74, false}, {0x75, false},              // 58 F1
    {0x76, false}, {0x77, false}, {0x78, false}, {0x79, false}, {0x7A, false}, {0x7B, false},              // F12
    {0x2C, true},  {0x91, false}, {0x13, false},                                                           // 70 print
    {0x2D, true},  {0x24, true},  {0x21, true},  {0x2E, true},  {0x23, true},  {0x22, true},               // 73 insert
    {0x27, true},  {0x25, true},  {0x28, true},  {0x26, true},                                             // 79 right
    {0x90, true},  {0x6F, true},  {0x6A, false}, {0x6D, false}, {0x6B, false}, {VK_RETURN, true},          // 83 numlock
    {0x61, false}, {0x62, false}, {0x63, false}, {0x64, false}, {0x65, false}, {0x66, false},              // 89 KP 1
    {0x67, false}, {0x68, false}, {0x69, false}, {0x60, false}, {0x6E, false},                             // 98 KP 0
    {0xE2, false}, {0x5D, true},  {0, false},    {0, false},                                               // 100
    {0x7C, false}, {0x7D, false}, {0x7E, false}, {0x7F, false}, {0x80, false}, {0x81, false},              // 104 F13
    {0x82, false}, {0x83, false}, {0x84, false}, {0x85, false}, {0x86, false}, {0x87, false},              // F24
};
// The table index is the scan code minus this, so rows must stay in scan code order with no gaps;
// unused codes need their {0, false} row.
constexpr int32_t kFirstScancode = SDL_SCANCODE_A;
// Catches a row added or lost, since the last row must be F24. It cannot notice two rows swapped.
static_assert(kFirstScancode + int32_t(std::size(kKeys)) == SDL_SCANCODE_F24 + 1);

// The modifiers and the media keys, past the table.
constexpr struct {
    int32_t scancode;
    KeyRow row;
} kFarKeys[] = {
    {SDL_SCANCODE_LCTRL, {VK_CONTROL, false}}, {SDL_SCANCODE_LSHIFT, {VK_SHIFT, false}},
    {SDL_SCANCODE_LALT, {VK_MENU, false}},     {SDL_SCANCODE_LGUI, {0x5B, true}},
    {SDL_SCANCODE_RCTRL, {VK_CONTROL, true}},  {SDL_SCANCODE_RSHIFT, {VK_SHIFT, false}},
    {SDL_SCANCODE_RALT, {VK_MENU, true}},      {SDL_SCANCODE_RGUI, {0x5C, true}},
    {SDL_SCANCODE_HELP, {0x2F, false}},        {SDL_SCANCODE_MUTE, {0xAD, true}},
    {SDL_SCANCODE_VOLUMEUP, {0xAF, true}},     {SDL_SCANCODE_VOLUMEDOWN, {0xAE, true}},
    {SDL_SCANCODE_AUDIONEXT, {0xB0, true}},    {SDL_SCANCODE_AUDIOPREV, {0xB1, true}},
    {SDL_SCANCODE_AUDIOSTOP, {0xB2, true}},    {SDL_SCANCODE_AUDIOPLAY, {0xB3, true}},
    {SDL_SCANCODE_AUDIOMUTE, {0xAD, true}},
};

// The characters the system types for keys that SDL gives no text for.
int32_t KeyCharacter(int32_t vk)
{
    // These virtual keys have the same numbers as their control characters (8, 9, 13 and 27), so
    // the key is returned as the character.
    switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        return vk;
    default:
        return 0;
    }
}

// Holds the caller's array and the count so far. The array needs room for kMaxMessagesPerEvent
// entries.
struct Writer {
    WindowMessage* out;
    int32_t count = 0;
    void Add(uint32_t message, uint64_t wParam, int64_t lParam, bool toWindow = true)
    {
        // Messages past the limit are dropped without a sign to the caller.
        if (count < kMaxMessagesPerEvent)
            out[count++] = {message, wParam, lParam, toWindow};
    }
};

void Key(const SDL_KeyboardEvent& key, Writer* w)
{
    bool extended = false;
    int32_t vk = Window_VirtualKey(key.keysym.scancode, &extended);
    if (vk == 0)
        return;
    const bool down = key.type == SDL_KEYDOWN;
    const bool altHeld = (key.keysym.mod & KMOD_ALT) != 0;
    // Alt and F10 are tested by key as well, because the modifier state no longer shows Alt when
    // its own release arrives.
    const bool system = altHeld || vk == VK_MENU || vk == VK_F10;
    // Bits 0 to 15 hold a repeat count of 1, and bits 16 to 23 SDL's scan code. For A (scan code
    // 4) a press gives 0x00040001, an auto-repeat 0x40040001 and the release 0xC0040001. The
    // 64-bit type keeps the value positive with bit 31 set.
    int64_t lParam = (int64_t(key.keysym.scancode & 0xFF) << 16) | 1 | (extended ? kKeyExtended : 0);
    if (down && key.repeat)
        lParam |= kKeyWasDown;
    if (!down)
        lParam |= kKeyWasDown | kKeyGoingUp;
    const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    w->Add(message, uint64_t(vk), lParam);
    if (!down)
        return;
    // Follows the WM_SYSKEYDOWN of the same press. Repeats are left out so that holding Alt+Enter
    // gives one command; keypad Enter counts too, having the same virtual key.
    if (vk == VK_RETURN && altHeld && !key.repeat)
        w->Add(WM_SYSCOMMAND, SC_KEYMENU, VK_RETURN);
    // Ctrl or Alt suppresses the character, while Shift does not. Auto-repeats pass, so a held
    // Backspace keeps sending WM_CHAR.
    const bool plain = (key.keysym.mod & (KMOD_ALT | KMOD_CTRL)) == 0;
    if (int32_t c = KeyCharacter(vk); c != 0 && plain)
        w->Add(WM_CHAR, uint64_t(c), lParam);
}

// Decodes UTF-8. SDL's text buffer has 32 bytes with its terminator, so even pure ASCII stays
// within the Writer's limit.
void Text(const char* text, Writer* w)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint32_t c = *p++;
        // The lead byte tells how many bytes follow, and the mask below strips its length bits.
        // For C3 A9, more is 1 and c becomes 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
        int32_t more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c &= more == 0 ? 0x7F : more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07;
        // Stops at a byte that is not a continuation. The terminating zero is one such byte, so a
        // sequence cut short does not read past the end of the text.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = (c << 6) | (*p++ & 0x3F);
        w->Add(WM_CHAR, c, 1);
    }
}

void Button(const SDL_MouseButtonEvent& button, Writer* w)
{
    if (button.which == SDL_TOUCH_MOUSEID)
        return;
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    const int64_t at = Message_PackPoint(button.x, button.y);
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        w->Add(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, at);
        break;
    case SDL_BUTTON_RIGHT:
        w->Add(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, at);
        break;
    case SDL_BUTTON_MIDDLE:
        w->Add(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, at);
        break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
        // Both extra buttons share one message, told apart by the high word: 0x10000 for the first
        // and 0x20000 for the second.
        w->Add(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, uint64_t(button.button == SDL_BUTTON_X1 ? 1 : 2) << 16, at);
        break;
    default:
        break;
    }
}

void Wheel(const SDL_MouseWheelEvent& wheel, Writer* w)
{
    if (wheel.which == SDL_TOUCH_MOUSEID)
        return;
    // SDL marks a reversed scroll direction instead of undoing it, so the sign is turned back
    // here. The precise value keeps fractions of a notch: 0.5 becomes a delta of 60.
    float notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.preciseY : wheel.preciseY;
    const auto delta = int16_t(std::lround(notches * float(WHEEL_DELTA)));
    // Going through uint16_t keeps the sign from spreading into the upper bits: one notch towards
    // the user is -120, or 0xFF88, and gives 0xFF880000.
    w->Add(WM_MOUSEWHEEL, uint64_t(uint16_t(delta)) << 16, 0);
}

void Finger(const SDL_TouchFingerEvent& finger, const WindowEventContext& context, Writer* w)
{
    const uint32_t message = finger.type == SDL_FINGERDOWN ? WM_POINTERDOWN
                             : finger.type == SDL_FINGERUP ? WM_POINTERUP
                                                           : WM_POINTERUPDATE;
    // In a client area of 1280 x 720, a touch at (0.5, 0.25) lands on (640, 180). The context must
    // hold the current size, or touches are misplaced.
    const auto x = int32_t(finger.x * float(context.clientWidth));
    const auto y = int32_t(finger.y * float(context.clientHeight));
    w->Add(message, uint64_t(finger.fingerId) & 0xFFFF, Message_PackPoint(x, y));
}

void WindowChange(const SDL_WindowEvent& window, const WindowEventContext& context, Writer* w)
{
    // For the maximised and restored events, which bring no size of their own.
    const int64_t size = Message_PackPoint(context.clientWidth, context.clientHeight);
    switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        w->Add(WM_CLOSE, 0, 0);
        break;
    // SDL sends this for every size change, including those the program makes, so
    // SDL_WINDOWEVENT_RESIZED is left untranslated to avoid a second WM_SIZE.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        w->Add(WM_SIZE, 0, Message_PackPoint(window.data1, window.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        w->Add(WM_SIZE, 1, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        w->Add(WM_SIZE, 2, size);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        w->Add(WM_SIZE, 0, size);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        w->Add(WM_ACTIVATEAPP, 1, 0);
        w->Add(WM_NCACTIVATE, 1, 0);
        w->Add(WM_ACTIVATE, 1, 0);
        w->Add(WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (context.capturing)
            w->Add(WM_CAPTURECHANGED, 0, 0);
        w->Add(WM_NCACTIVATE, 0, 0);
        w->Add(WM_ACTIVATE, 0, 0);
        w->Add(WM_ACTIVATEAPP, 0, 0);
        w->Add(WM_KILLFOCUS, 0, 0);
        break;
    default:
        break;
    }
}

} // namespace

int32_t Window_VirtualKey(int32_t scancode, bool* extended)
{
    *extended = false;
    KeyRow row{0, false};
    const int32_t index = scancode - kFirstScancode;
    // Scan code 30 gives index 26, the row after the 26 letters: 0x31, the 1 key. Codes below A
    // give a negative index and go to the far list, where they match nothing and leave the virtual
    // key 0.
    if (index >= 0 && index < int32_t(std::size(kKeys))) {
        row = kKeys[index];
    } else {
        for (const auto& far : kFarKeys) {
            if (far.scancode == scancode)
                row = far.row;
        }
    }
    *extended = row.extended;
    return row.vk;
}

int32_t Window_TranslateEvent(const SDL_Event& event, const WindowEventContext& context, WindowMessage* out)
{
    Writer w{out};
    switch (event.type) {
    case SDL_QUIT:
        w.Add(WM_CLOSE, 0, 0, false);
        break;
    case SDL_WINDOWEVENT:
        WindowChange(event.window, context, &w);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        Key(event.key, &w);
        break;
    case SDL_TEXTINPUT:
        Text(event.text.text, &w);
        break;
    case SDL_TEXTEDITING:
        // An empty composition text gives no message.
        if (event.edit.text[0] != '\0')
            w.Add(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID)
            w.Add(WM_MOUSEMOVE, 0, Message_PackPoint(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        Button(event.button, &w);
        break;
    case SDL_MOUSEWHEEL:
        Wheel(event.wheel, &w);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        Finger(event.tfinger, context, &w);
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // All four events give the same message with no word of which device it was. SDL can
        // report one game controller both as a joystick and as a controller, so a single plug-in
        // may send it twice.
        w.Add(WM_DEVICECHANGE, 7, 0);
        break;
    default:
        break;
    }
    return w.count;
}
