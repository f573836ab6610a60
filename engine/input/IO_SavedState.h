// The on-screen virtual keys' table and the input block of a saved game, which holds it.
//
// The block, written last into a saved game with the buffer's typed writes: s32 854, s32 count, then count records
// of s16 flags, s16 index and ten s32 (left, top, right, bottom, width, height, two reserved words, key code, button
// selector). Loading is two-phase, as the saved-game loader reads every section before it applies any:
// IO_ReadSavedState checks the whole block into detached state and IO_ApplySavedState replaces the table with it.
// A block is refused whole when it does not begin with 854, its count is negative or above the table's 128, a
// selector lies outside 0..50, or the buffer ends inside it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;

constexpr int32_t kVirtualKeyCount = 128;
constexpr uint16_t kVirtualKeyInUse = 1; // the key works
constexpr uint16_t kVirtualKeyShown = 2; // the key is drawn
constexpr int32_t kIO_SavedStateMagic = 854;
// The highest button selector: device * 5 + button over 10 devices of 5 buttons.
constexpr int32_t kVirtualKeyLastSelector = 50;

struct IO_VirtualKey {
    uint16_t flags;
    uint16_t index; // its position in the table; the script handle is index + 1
    int32_t left, top, right, bottom; // GUI coordinates; right = left + width, bottom = top + height
    int32_t width, height;
    int32_t reserved0, reserved1; // 0 when added; carried through saved games only
    int32_t key;         // the key code it holds down, or 0 for a mouse button
    int32_t selector;    // for key 0: the button it drives, device * 5 + button (1..50); 0 drives none
};

struct IO_VirtualKeyTable {
    IO_VirtualKey keys[kVirtualKeyCount];
    int32_t count; // the keys in use by handles: 128, or what a loaded game saved
};

// The live table (IO_Init makes it: each index its position, everything else 0, count 128).
extern IO_VirtualKeyTable g_IOVirtualKeys;

// The input block as read from a saved game, not yet applied.
struct IO_SavedState {
    IO_VirtualKeyTable virtualKeys;
};

// Writes the block at the buffer's position.
void IO_SaveState(IBuffer& buffer);
// Reads and checks the whole block at the buffer's position into out. False with the cause and the block's byte
// offset in error when it is refused; the live table is never touched.
bool IO_ReadSavedState(IBuffer& buffer, IO_SavedState& out, std::string& error);
// The read block becomes the live table.
void IO_ApplySavedState(IO_SavedState&& state);
// Read, then apply when the block was whole; the error as IO_ReadSavedState gives it.
bool IO_LoadState(IBuffer& buffer, std::string& error);
