// The keyboard and mouse as scripts ask for them: the key and button rules over the frame side, the keys a script
// presses (into the runner's own message queue only), the keyboard's own view of the keys, Num Lock, and the clears
// that first take in the messages already queued. Main thread only.
#pragma once

#include <cstdint>

// The key rule over the keys held (compiled game code calls it with a key code).
int32_t IO_Key_Check(int32_t key);
int32_t IO_Key_CheckPressed(int32_t key);
int32_t IO_Key_CheckReleased(int32_t key);
enum IO_ButtonEdge : int32_t { IO_HELD, IO_PRESSED, IO_RELEASED };
int32_t IO_Button_Check(int32_t device, int32_t button, IO_ButtonEdge edge);

// The keyboard's own view, past the frame and the key map (the keys a script holds included): key 1 when any key
// 8..254 is held.
int32_t IO_Key_CheckDirect(int32_t key);

// Keys 1..254: a key-down (or key-up) goes into the runner's own queue and the key is remembered as the script's
// (or forgotten); other keys are ignored.
void IO_Key_Press(int32_t key);
void IO_Key_Release(int32_t key);
// A key-up for every key the script still holds (IO_Shutdown).
void IO_ReleasePressedKeys();

// Num Lock on while its key is not held.
bool IO_GetNumLock();
void IO_SetNumLock(bool on);

// keyboard_clear, mouse_clear (-1: buttons 1..5) and io_clear: the queued messages first, then the clear.
void IO_KeyboardClear(int32_t key);
void IO_MouseClear(int32_t button);
void IO_ClearAll();
