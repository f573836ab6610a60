/*
 * Keeps one bit per virtual key from the messages OSWindow_PollMessage hands out, so a posted key
 * counts as held only once it has been polled. A message for a generic modifier changes its
 * generic bit and its sided bit together. A query for the keyboard itself reads the X server's
 * keymap instead and falls back on these bits when that cannot be had. Num Lock stays apart from
 * them, in SDL's modifier state.
 */
#include "platform/window/KeyRecord.h"

#include "platform/window/OSWindow.h"

#include <SDL.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <bitset>
#include <cstring>

namespace {

constexpr int32_t kShift = 16, kControl = 17, kAlt = 18;
constexpr int32_t kLeftShift = 160, kLeftControl = 162, kLeftAlt = 164;
// The scan code field of a key message holds SDL's scan code (its low byte).
constexpr int32_t kRightShiftScancode = SDL_SCANCODE_RSHIFT & 0xFF;

std::bitset<256> g_held;

int32_t ScanCode(const WindowMessage& m)
{
    return int32_t((m.lParam >> 16) & 0xFF);
}

// The sided code of a modifier key message; 0 for any other key.
int32_t Side(int32_t key, const WindowMessage& m)
{
    const bool extended = (m.lParam & kKeyExtended) != 0;
    switch (key) {
    case kShift:
        // Shift goes by scan code where Ctrl and Alt go by the extended bit. A key-down from
        // KeyRecord_PostKey has scan code 0, so a posted 16 also marks left Shift, 160.
        return kLeftShift + (ScanCode(m) == kRightShiftScancode ? 1 : 0);
    case kControl:
        return kLeftControl + (extended ? 1 : 0);
    case kAlt:
        return kLeftAlt + (extended ? 1 : 0);
    default:
        return 0;
    }
}

// The virtual key of an X key symbol; 0 for one without.
int32_t VirtualKeyOfKeysym(KeySym sym)
{
    struct Range {
        KeySym first, last;
        int32_t key;
    };
    // A range fits only where symbols and virtual keys run in the same order: XK_Control_R is
    // three past XK_Shift_L and gives 160 + 3 = 163.
    static const Range kRanges[] = {
        {XK_a, XK_z, 'A'},           {XK_A, XK_Z, 'A'},         {XK_0, XK_9, '0'},
        {XK_F1, XK_F24, 112},        {XK_KP_0, XK_KP_9, 96},    {XK_Left, XK_Down, 37},
        {XK_Prior, XK_Next, 33},     {XK_BackSpace, XK_Tab, 8}, {XK_Shift_L, XK_Control_R, 160},
        {XK_Alt_L, XK_Alt_R, 164},   {XK_space, XK_space, 32},  {XK_Return, XK_Return, 13},
        {XK_Escape, XK_Escape, 27},  {XK_Home, XK_Home, 36},    {XK_End, XK_End, 35},
        {XK_Insert, XK_Insert, 45},  {XK_Delete, XK_Delete, 46}, {XK_Caps_Lock, XK_Caps_Lock, 20},
        {XK_Num_Lock, XK_Num_Lock, 144}, {XK_Pause, XK_Pause, 19},
    };
    for (const Range& r : kRanges) {
        if (sym >= r.first && sym <= r.last)
            return r.key + int32_t(sym - r.first);
    }
    return 0;
}

// The keys the X server holds, whichever window has the focus; false when the display is not an X server's.
bool XServerKeys(std::bitset<256>* held)
{
    static Display* display = nullptr;
    static bool tried = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return false;
    // A failed attempt is remembered as well, so later calls return false without trying to
    // connect again.
    if (!tried) {
        tried = true;
        display = XOpenDisplay(nullptr);
    }
    if (!display)
        return false;
    char keys[32];
    XQueryKeymap(display, keys);
    // X key codes start at 8. Each is one bit of the keymap: code 38 is bit 6 of byte 4.
    for (int32_t code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8))))
            continue;
        // Group 0, level 0 is the unshifted symbol, so a held Shift does not change which virtual
        // key is found.
        const int32_t key = VirtualKeyOfKeysym(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0));
        if (key == 0)
            continue;
        held->set(size_t(key));
        // The sided modifiers hold their generic key too.
        if (key >= 160 && key <= 165)
            held->set(size_t(16 + (key - 160) / 2));
    }
    return true;
}

} // namespace

std::bitset<256> KeyRecord_DirectKeys()
{
    std::bitset<256> server;
    return XServerKeys(&server) ? server : g_held;
}

void KeyRecord_Note(const WindowMessage& m)
{
    const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
    // The range is tested before wParam is narrowed: a negative key passed to KeyRecord_PostKey
    // arrives as a huge unsigned number and is dropped here.
    if ((!down && !up) || m.wParam >= g_held.size())
        return;
    const int32_t key = int32_t(m.wParam);
    g_held[size_t(key)] = down;
    if (int32_t side = Side(key, m))
        g_held[size_t(side)] = down;
}

bool KeyRecord_Held(int32_t key)
{
    return key >= 0 && key < int32_t(g_held.size()) && g_held[size_t(key)];
}

void KeyRecord_Clear()
{
    // Key messages still in the queue are untouched and set their bits when polled.
    g_held.reset();
}

bool KeyRecord_NumLock()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

void KeyRecord_SetNumLock(bool on)
{
    const SDL_Keymod mod = SDL_GetModState();
    // SDL_SetModState replaces the whole state, so the other modifiers are read first and carried
    // over.
    SDL_SetModState(SDL_Keymod(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

void KeyRecord_PostKey(int32_t key, bool down)
{
    const int64_t lParam = 1 | (down ? 0 : kKeyWasDown | kKeyGoingUp);
    OSWindow_PostMessage({down ? WM_KEYDOWN : WM_KEYUP, uint64_t(key), lParam, true});
}
