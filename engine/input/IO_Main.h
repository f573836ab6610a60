// The event side of the input state: what the window's messages write at any moment between two frames, read by
// the frame's snapshot. Key codes are virtual keys 0..255 (through the key map); there are 10 pointer devices
// 0..9 (device 0 the mouse, or the first finger) with buttons 1..5 (left, right, middle, first and second extra).
//
// Touch and pen pointers and the mouse's left button share one table of 128 pointer slots; the first ten mirror
// devices 0..9 (their window position and bit 0 of their device flags, "held"). A slot is free while its state is
// not negative. Once per pass the main loop copies the table to its frame-side copy, whose active records the
// on-screen virtual keys test.
//
// Every flag is a byte holding 0 or 1. Main thread only: the window procedure and the frame share the thread.
#pragma once

#include <cstdint>

constexpr int32_t kIO_KeyCount = 256;
constexpr int32_t kIO_ButtonCount = 5;
constexpr int32_t kIO_DeviceCount = 10;
constexpr int32_t kIO_KeyboardStringLength = 1024;
// Typed characters past the last code point are dropped.
constexpr uint32_t kIO_LastCodePoint = 0x10FFFF;

struct IO_EventState {
    uint8_t keyDown[kIO_KeyCount];
    uint8_t keyReleased[kIO_KeyCount];
    uint8_t keyPressed[kIO_KeyCount];
    int32_t previousCurrentKey; // the key that was current before the last key-down
    int32_t lastKey;
    int32_t currentKey;
    int32_t lastChar;
    uint32_t keyboardString[kIO_KeyboardStringLength + 1]; // code points, 0-terminated
    int32_t keyboardLength;
    int32_t lastButton;
    int32_t currentButton;
    uint8_t buttonDown[kIO_ButtonCount]; // index: button - 1
    uint8_t buttonReleased[kIO_ButtonCount];
    uint8_t buttonPressed[kIO_ButtonCount];
    uint8_t wheelUp, wheelDown;
    float wheelDeltaX, wheelDeltaY; // notches; y positive away from the user
    int32_t mouseX, mouseY;         // client position of the last move
    uint32_t deviceFlags[kIO_DeviceCount];
    uint32_t previousDeviceFlags[kIO_DeviceCount];
};

// The window position of each device (the mouse, or the finger of that slot).
struct IO_DeviceArrays {
    int32_t x[kIO_DeviceCount];
    int32_t y[kIO_DeviceCount];
};

// Bits of the device flags.
constexpr uint32_t kDeviceHeld = 1u;
constexpr uint32_t kDeviceCleared = 1u << 29; // mouse_clear since the last frame: no release edge

// One pointer (20 bytes; the table is 2560).
struct PointerSlot {
    int32_t state; // 0 free; kPointerDown just pressed; kPointerMoved moved or seen again
    int32_t x, y;  // client pixels
    int32_t reserved;
    int32_t id;    // the pointer's id (low 16 bits); 0 for the mouse's slot; -1 once released
};
static_assert(sizeof(PointerSlot) == 20);
constexpr int32_t kPointerSlotCount = 128;
constexpr int32_t kPointerDown = int32_t(0x80000003);
constexpr int32_t kPointerMoved = int32_t(0x80000002);

extern IO_EventState g_IOEvents;
extern IO_DeviceArrays g_IODevices;
extern PointerSlot g_PointerSlots[kPointerSlotCount];
// The frame's copy of the table (IO_CopyPointerSlots).
extern PointerSlot g_PointerSlotsFrame[kPointerSlotCount];

// --- the window's events
void IO_Key_Event_Down(int32_t key, bool repeat);
void IO_Key_Event_Up(int32_t key);
void IO_Char_Event(int32_t code);
// Buttons 1..5 at a client position; button 1 also claims (or frees) the mouse's pointer slot.
void IO_Button_Event_Down(int32_t button, int32_t x, int32_t y);
void IO_Button_Event_Up(int32_t button, int32_t x, int32_t y);
// A wheel turn of delta notches (0 changes nothing): the deltas, and the up or down flag.
void IO_Wheel_Event(float delta);
void IO_Mouse_Event_Move(int32_t x, int32_t y);

// --- pointers (touch and pen): the slot of a pointer id, claimed on down, moved on update, freed on up. A slot
// below 10 also sets its device's position and held bit. Down returns the slot, or -1 when all are taken; update
// and up return false for an id no slot holds.
int32_t IO_Pointer_Down(int32_t id, int32_t x, int32_t y);
bool IO_Pointer_Update(int32_t id, int32_t x, int32_t y);
bool IO_Pointer_Up(int32_t id, int32_t x, int32_t y);
// Frees every slot in use (the window lost the focus).
void IO_Pointers_FreeActive();
// The frame's copy of the slot table (once per pass of the main loop).
void IO_CopyPointerSlots();

// --- clearing
// Last and current key, last character, the any-key flags and every key flag of both sides (IO_Frame.cpp).
void IO_Keys_Clear();
// The device's buttons, last and current button, wheel flags and device flags; device 0 on both sides (IO_Frame.cpp).
void IO_Device_ClearButtons(int32_t device);

// --- the key map: key code to key code, the identity at start
int32_t IO_KeyMap_Get(int32_t key);
void IO_KeyMap_Set(int32_t key, int32_t code);
void IO_KeyMap_Reset();

// --- the mouse lock: the window sets the settle count on every change of the lock; the frame counts it down and
// measures the deltas while the lock holds.
struct IO_MouseLockState {
    int32_t settleCount;
    int32_t deltaX, deltaY;
};
extern IO_MouseLockState g_IOMouseLock;

// The monitor of the list that overlaps the rectangle most (left, top, right, bottom); -1 when none overlaps, or,
// with allowNearest, the one at the smallest distance.
int32_t Monitor_ChooseForRect(const int32_t rect[4], const int32_t (*monitors)[4], int32_t count, bool allowNearest);
