// On-screen virtual keys: rectangles in GUI coordinates that act as keys while a finger or the held left mouse
// button is inside one, with the usual pressed and released edges, and that draw as plain white rectangles over the
// finished frame when shown. The table itself is IO_SavedState.h's (a saved game carries it).
//
// Every one of the 128 keys can press (a 128-bit hit mask). Main thread only.
#pragma once

#include "input/IO_SavedState.h"

#include <cstdint>

// A fresh table: 128 entries, each index its position, everything else 0.
void IO_VirtualKeys_Create();
// The first entry whose flags are 0 takes the key (active, not shown); its index, or -1 when none is free.
int32_t IO_VirtualKey_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
// False for an index outside the table's count.
bool IO_VirtualKey_Delete(int32_t index);
bool IO_VirtualKey_SetShown(int32_t index, bool shown);
const IO_VirtualKey* IO_VirtualKey_Get(int32_t index);
// Every entry's flags become 0 (the room ended); the handles stay valid.
void IO_VirtualKeys_Clear();

// After the snapshot: the frame's copy of the pointer slots through the window-to-GUI mapping against the active
// keys; a key code is held on the frame side (edges when the hit changes), key 0 drives the button of its selector.
void IO_VirtualKeys_Update();
// After the frame's draw: every shown key as a white rectangle in window pixels, scaled from the GUI size into the
// application surface's place in the window.
void IO_VirtualKeys_Draw();
