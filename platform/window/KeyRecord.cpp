#include "platform/window/KeyRecord.h"

#include "platform/window/OSWindow.h"

#include <SDL.h>

#include <bitset>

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
        return kLeftShift + (ScanCode(m) == kRightShiftScancode ? 1 : 0);
    case kControl:
        return kLeftControl + (extended ? 1 : 0);
    case kAlt:
        return kLeftAlt + (extended ? 1 : 0);
    default:
        return 0;
    }
}

} // namespace

void KeyRecord_Note(const WindowMessage& m)
{
    const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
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
    g_held.reset();
}

bool KeyRecord_NumLock()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

void KeyRecord_SetNumLock(bool on)
{
    const SDL_Keymod mod = SDL_GetModState();
    SDL_SetModState(SDL_Keymod(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

void KeyRecord_PostKey(int32_t key, bool down)
{
    const int64_t lParam = 1 | (down ? 0 : kKeyWasDown | kKeyGoingUp);
    OSWindow_PostMessage({down ? WM_KEYDOWN : WM_KEYUP, uint64_t(key), lParam, true});
}
