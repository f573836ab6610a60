#include "input/IO_Keyboard.h"

#include "input/IO_Frame.h"
#include "input/IO_Hooks.h"
#include "input/IO_Startup.h"
#include "platform/window/KeyRecord.h"

#include <bitset>

namespace {

constexpr int32_t kNumLock = 144;
constexpr int32_t kFirstPressable = 1, kLastPressable = 254;

std::bitset<256> g_scriptHeld;

bool Pressable(int32_t key)
{
    return key >= kFirstPressable && key <= kLastPressable;
}

// The key rule over one of the frame's key arrays: key 0 is 1 when no key has the flag, 1 when any has it, 2..255
// that key's flag; any other value 0.
int32_t IO_Key_Rule(const uint8_t flags[256], int32_t key)
{
    if (key < 0 || key >= kIO_KeyCount)
        return 0;
    if (key > 1)
        return flags[key];
    bool any = false;
    for (int32_t k = 0; k < kIO_KeyCount && !any; ++k)
        any = flags[k] != 0;
    return key == 1 ? any : !any;
}

} // namespace

int32_t IO_Key_Check(int32_t key)
{
    return IO_Key_Rule(g_IOFrame.keyDown, key);
}

int32_t IO_Key_CheckPressed(int32_t key)
{
    return IO_Key_Rule(g_IOFrame.keyPressed, key);
}

int32_t IO_Key_CheckReleased(int32_t key)
{
    return IO_Key_Rule(g_IOFrame.keyReleased, key);
}

namespace {

// The button rule over one device's button array: 0 is 1 when none of buttons 1..5 has the flag, -1 when any has it,
// 1..5 that button's flag, any other value 0. A device outside 0..9 has no flags.
int32_t IO_Button_Rule(const uint8_t flags[5], int32_t button)
{
    if (button >= 1 && button <= kIO_ButtonCount)
        return flags ? flags[button - 1] : 0;
    if (button != 0 && button != -1)
        return 0;
    bool any = false;
    for (int32_t b = 0; flags && b < kIO_ButtonCount; ++b)
        any = any || flags[b] != 0;
    return button == -1 ? any : !any;
}

} // namespace

int32_t IO_Button_Check(int32_t device, int32_t button, IO_ButtonEdge edge)
{
    const bool valid = device >= 0 && device < kIO_DeviceCount;
    const IO_FrameState& f = g_IOFrame;
    const uint8_t* flags = !valid                 ? nullptr
                           : edge == IO_PRESSED   ? f.buttonPressed[device]
                           : edge == IO_RELEASED  ? f.buttonReleased[device]
                                                  : f.buttonDown[device];
    return IO_Button_Rule(flags, button);
}

int32_t IO_Key_CheckDirect(int32_t key)
{
    if (key < 0 || key >= kIO_KeyCount)
        return 0;
    // The keys a script presses count as held on the keyboard, as the system's synthesised keys do.
    const std::bitset<256> held = KeyRecord_DirectKeys() | g_scriptHeld;
    if (key != 1)
        return held.test(size_t(key));
    for (int32_t k = 8; k <= kLastPressable; ++k) {
        if (held.test(size_t(k)))
            return 1;
    }
    return 0;
}

void IO_Key_Press(int32_t key)
{
    if (!Pressable(key))
        return;
    KeyRecord_PostKey(key, true);
    g_scriptHeld.set(size_t(key));
}

void IO_Key_Release(int32_t key)
{
    if (!Pressable(key))
        return;
    KeyRecord_PostKey(key, false);
    g_scriptHeld.reset(size_t(key));
}

void IO_ReleasePressedKeys()
{
    for (int32_t k = kFirstPressable; k <= kLastPressable; ++k) {
        if (g_scriptHeld.test(size_t(k)))
            IO_Key_Release(k);
    }
}

bool IO_GetNumLock()
{
    return KeyRecord_NumLock() && !KeyRecord_Held(kNumLock);
}

void IO_SetNumLock(bool on)
{
    if (KeyRecord_NumLock() != on)
        KeyRecord_SetNumLock(on);
}

void IO_KeyboardClear(int32_t key)
{
    IO_ProcessMessages();
    IO_Key_Clear(key);
}

void IO_MouseClear(int32_t button)
{
    IO_ProcessMessages();
    if (button != -1) {
        IO_Button_Clear(button, 0);
        return;
    }
    for (int32_t b = 1; b <= kIO_ButtonCount; ++b)
        IO_Button_Clear(b, 0);
}

void IO_ClearAll()
{
    IO_ProcessMessages();
    IO_Clear();
}
