// The keys held as the runner's own message queue last told them, by virtual key, with left and right Shift (160,
// 161), Ctrl (162, 163) and Alt (164, 165) told apart. SDL's own keyboard state ignores the events a program pushes,
// so this record is what the input asks for the system's view of the keyboard. Also the Num Lock state (SDL's
// modifier state) and the keys a script presses, which go into the runner's own queue and nowhere else.
// Main thread only.
#pragma once

#include "platform/window/WindowMessages.h"

#include <bitset>
#include <cstdint>

// Notes a key message as the queue hands it out (other messages are ignored).
void KeyRecord_Note(const WindowMessage& message);
// Whether the virtual key is held; false outside 0..255.
bool KeyRecord_Held(int32_t key);
// The virtual keys held on the keyboard itself: on an X server its keymap, whichever window has the focus; elsewhere
// the record.
std::bitset<256> KeyRecord_DirectKeys();
// Every key back to up.
void KeyRecord_Clear();

// Num Lock's toggled state; setting changes the modifier state the window's keys are read with.
bool KeyRecord_NumLock();
void KeyRecord_SetNumLock(bool on);

// A key-down or key-up of the virtual key posted to the runner's own queue (as the keyboard gives it).
void KeyRecord_PostKey(int32_t key, bool down);
