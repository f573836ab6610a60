/*
 * Turns single key, character, button, wheel and pointer events into the event-side state. Key
 * events pass through the key map, then update held flags and raise pressed or released edges;
 * nothing here lowers an edge, so a press and release in quick succession both stay visible.
 * Button 1 and pointers share one slot table, whose first entries are mirrored into the per-device
 * arrays. IO_CopyPointerSlots takes the frame's copy of that table. Separate from all this,
 * Monitor_ChooseForRect picks a monitor for a rectangle.
 */
#include "input/IO_Main.h"

#include "input/IO_Hooks.h"


#include <algorithm>
#include <cstring>
#include <limits>

IO_EventState g_IOEvents;
IO_DeviceArrays g_IODevices;
PointerSlot g_PointerSlots[kPointerSlotCount];
PointerSlot g_PointerSlotsFrame[kPointerSlotCount];
IO_MouseLockState g_IOMouseLock;

namespace {

constexpr int32_t kBackspace = 8;
// The mouse takes only slots that have a device entry, so Mirror never skips it.
constexpr int32_t kMouseSlots = kIO_DeviceCount;

struct InputTables {
    int32_t keyMap[kIO_KeyCount];
};

InputTables g_tables;

// The map starts zeroed, which would send every key to code 0; this constructor makes it the
// identity during static initialisation. It must stay below g_tables.
struct IdentityMapAtLoad {
    IdentityMapAtLoad() { IO_KeyMap_Reset(); }
} g_identityAtLoad;

bool ValidButton(int32_t button)
{
    return button >= 1 && button <= kIO_ButtonCount;
}

// A slot is taken while its state is negative, so the down and moved states must both keep the
// sign bit set, and writing 0 frees it.
bool InUse(const PointerSlot& slot)
{
    return slot.state < 0;
}

void Mirror(int32_t index, int32_t x, int32_t y, bool held)
{
    // Slots past the device count are tracked but have no device entry to write.
    if (index >= kIO_DeviceCount)
        return;
    g_IODevices.x[index] = x;
    g_IODevices.y[index] = y;
    g_IOEvents.deviceFlags[index] = held ? kDeviceHeld : 0;
}

int32_t FindPointer(int32_t id)
{
    for (int32_t i = 0; i < kPointerSlotCount; ++i) {
        // The in-use test is needed as well as the id: a mouse slot freed by a button-up keeps id
        // 0.
        if (InUse(g_PointerSlots[i]) && g_PointerSlots[i].id == id)
            return i;
    }
    return -1;
}

// The mouse's slot: the first of the first ten in use with id 0.
int32_t MouseSlot()
{
    for (int32_t i = 0; i < kMouseSlots; ++i) {
        if (InUse(g_PointerSlots[i]) && g_PointerSlots[i].id == 0)
            return i;
    }
    return -1;
}

int64_t Overlap(const int32_t a[4], const int32_t b[4])
{
    // Widened to 64 bits before subtracting, so far-apart coordinates cannot overflow.
    int64_t w = int64_t(std::min(a[2], b[2])) - std::max(a[0], b[0]);
    int64_t h = int64_t(std::min(a[3], b[3])) - std::max(a[1], b[1]);
    // Both sides must be positive, since two negative ones would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

// The distance between two rectangles (0 when they touch or overlap), squared.
int64_t DistanceSquared(const int32_t a[4], const int32_t b[4])
{
    // At most one of the two gaps is positive: with a spanning 0..100 and b 130..200, they are 30
    // and -200, so dx is 30.
    int64_t dx = std::max<int64_t>({0, int64_t(b[0]) - a[2], int64_t(a[0]) - b[2]});
    int64_t dy = std::max<int64_t>({0, int64_t(b[1]) - a[3], int64_t(a[1]) - b[3]});
    return dx * dx + dy * dy;
}

} // namespace

void IO_Key_Event_Down(int32_t key, bool repeat)
{
    int32_t k = IO_KeyMap_Get(key);
    // Checked after mapping, because the map may hold a code outside the key range; such a key is
    // dropped.
    if (k < 0 || k >= kIO_KeyCount)
        return;
    IO_EventState& e = g_IOEvents;
    e.previousCurrentKey = e.currentKey;
    e.currentKey = k;
    e.lastKey = k;
    // Auto-repeat keeps the key held but raises no new pressed edge.
    if (!e.keyDown[k] && !repeat)
        e.keyPressed[k] = 1;
    e.keyDown[k] = 1;
}

void IO_Key_Event_Up(int32_t key)
{
    int32_t k = IO_KeyMap_Get(key);
    if (k < 0 || k >= kIO_KeyCount)
        return;
    IO_EventState& e = g_IOEvents;
    if (k == e.currentKey) {
        const int32_t previous = e.previousCurrentKey;
        // Falls back to the key held before this one: press 65, then 66, release 66, and 65 is
        // current again if still down. The test against k is needed because k's own held flag is
        // cleared only further down, and a repeat makes previous equal to k.
        const bool stillHeld = previous >= 0 && previous < kIO_KeyCount && e.keyDown[previous] && previous != k;
        e.currentKey = stillHeld ? previous : 0;
    }
    if (e.keyDown[k]) {
        e.keyDown[k] = 0;
        e.keyReleased[k] = 1;
    }
}

void IO_Char_Event(int32_t code)
{
    if (code < 0 || uint32_t(code) > kIO_LastCodePoint)
        return;
    if (const auto overlay = IO_GetHooks().overlayCharacter)
        overlay(uint32_t(code));
    IO_EventState& e = g_IOEvents;
    e.lastChar = code;
    // When the string is nearly full it restarts with its last character, so the append below
    // lands at index 1 and a backspace still has something to remove. This also keeps the
    // terminator inside the array.
    if (e.keyboardLength >= kIO_KeyboardStringLength - 1) {
        e.keyboardString[0] = e.keyboardString[e.keyboardLength - 1];
        e.keyboardLength = 1;
    }
    if (code == kBackspace) {
        if (e.keyboardLength > 0)
            --e.keyboardLength;
    } else if (code >= 32) {
        e.keyboardString[e.keyboardLength++] = uint32_t(code);
    }
    e.keyboardString[e.keyboardLength] = 0;
}

void IO_Button_Event_Down(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button))
        return;
    IO_EventState& e = g_IOEvents;
    e.lastButton = button;
    e.currentButton = button;
    if (!e.buttonDown[button - 1])
        e.buttonPressed[button - 1] = 1;
    e.buttonDown[button - 1] = 1;
    if (button != 1)
        return;
    // Only button 1 occupies a pointer slot, under id 0. If all these slots are taken, the button
    // flags above still hold.
    for (int32_t i = 0; i < kMouseSlots; ++i) {
        PointerSlot& slot = g_PointerSlots[i];
        if (InUse(slot))
            continue;
        slot = {kPointerDown, x, y, 0, 0};
        Mirror(i, x, y, true);
        return;
    }
}

void IO_Button_Event_Up(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button))
        return;
    IO_EventState& e = g_IOEvents;
    e.currentButton = 0;
    e.buttonDown[button - 1] = 0;
    // A press earlier in the same frame keeps its edge, as a key's does: a quick click is both pressed and released.
    e.buttonReleased[button - 1] = 1;
    if (button != 1)
        return;
    if (int32_t i = MouseSlot(); i >= 0) {
        g_PointerSlots[i] = {0, x, y, 0, 0};
        Mirror(i, x, y, false);
    }
}

void IO_Wheel_Event(float delta)
{
    if (delta == 0.0f)
        return;
    IO_EventState& e = g_IOEvents;
    e.wheelDeltaX = 0.0f;
    e.wheelDeltaY = delta;
    if (delta > 0)
        e.wheelUp = 1;
    else
        e.wheelDown = 1;
}

void IO_Mouse_Event_Move(int32_t x, int32_t y)
{
    g_IOEvents.mouseX = x;
    g_IOEvents.mouseY = y;
}

// Takes the lowest free slot and returns its index, or -1 when the table is full.
int32_t IO_Pointer_Down(int32_t id, int32_t x, int32_t y)
{
    for (int32_t i = 0; i < kPointerSlotCount; ++i) {
        PointerSlot& slot = g_PointerSlots[i];
        if (InUse(slot))
            continue;
        slot = {kPointerDown, x, y, 0, id};
        Mirror(i, x, y, true);
        return i;
    }
    return -1;
}

bool IO_Pointer_Update(int32_t id, int32_t x, int32_t y)
{
    int32_t i = FindPointer(id);
    if (i < 0)
        return false;
    PointerSlot& slot = g_PointerSlots[i];
    slot.x = x;
    slot.y = y;
    slot.state = kPointerMoved;
    Mirror(i, x, y, true);
    return true;
}

bool IO_Pointer_Up(int32_t id, int32_t x, int32_t y)
{
    int32_t i = FindPointer(id);
    if (i < 0)
        return false;
    // The index stays valid after the slot is freed, and the last position is kept in both places.
    Mirror(i, x, y, false);
    g_PointerSlots[i] = {0, x, y, 0, -1};
    return true;
}

void IO_Pointers_FreeActive()
{
    for (PointerSlot& slot : g_PointerSlots) {
        if (slot.state & 2) {
            slot.state = 0;
            slot.id = -1;
        }
    }
}

void IO_CopyPointerSlots()
{
    std::memcpy(g_PointerSlotsFrame, g_PointerSlots, sizeof g_PointerSlots);
}

int32_t IO_KeyMap_Get(int32_t key)
{
    // A key outside the map comes back unchanged, leaving the range check to the caller.
    return key >= 0 && key < kIO_KeyCount ? g_tables.keyMap[key] : key;
}

void IO_KeyMap_Set(int32_t key, int32_t code)
{
    if (key >= 0 && key < kIO_KeyCount)
        g_tables.keyMap[key] = code;
}

void IO_KeyMap_Reset()
{
    for (int32_t k = 0; k < kIO_KeyCount; ++k)
        g_tables.keyMap[k] = k;
}

int32_t Monitor_ChooseForRect(const int32_t rect[4], const int32_t (*monitors)[4], int32_t count, bool allowNearest)
{
    int32_t best = -1;
    // Starting at 0 with a strict comparison means a monitor that merely touches the rectangle
    // does not count, and equal overlaps go to the lower index.
    int64_t bestOverlap = 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t overlap = Overlap(rect, monitors[i]);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = i;
        }
    }
    // Past this point no monitor overlaps; the nearest one is chosen only on request, and an empty
    // list still gives -1.
    if (best >= 0 || !allowNearest)
        return best;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (int32_t i = 0; i < count; ++i) {
        int64_t distance = DistanceSquared(rect, monitors[i]);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}
