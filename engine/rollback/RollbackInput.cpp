/*
 * Turns the state of the local devices into a compact bit block and turns each player's block back
 * into a script struct. RollbackInput_Define or RollbackInput_SetDefaults fixes the list of labels
 * and constants, and RollbackInput_Resize must follow a change so that the blocks in g_input match
 * the new size. RollbackInput_GatherLocal packs the local block, RollbackInput_Commit splits the
 * all-player buffers into current and previous blocks, and RollbackInput_ToStruct decodes them. No
 * positions are stored: packing and unpacking walk the same sorted list and add up the same
 * widths, so both sides must hold an identical definition.
 */
#include "rollback/RollbackInput.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "input/Gamepad.h"
#include "input/IO_Frame.h"
#include "input/IO_WindowToRoom.h"
#include "rollback/Sync.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

// Each range is the largest number its packed value can reach, and the widths below follow from
// it. Changing one moves the bits of every later constant in the block.
constexpr int32_t kAxisRange = 500;
constexpr int32_t kTriggerRange = 250;
constexpr int32_t kWindowRange = 16000;
// The bit lengths of the three ranges: 9, 8 and 14.
const int32_t kAxisBits = std::bit_width(uint32_t(kAxisRange));
const int32_t kTriggerBits = std::bit_width(uint32_t(kTriggerRange));
const int32_t kWindowBits = std::bit_width(uint32_t(kWindowRange));

enum ConstantClass { KEY, MOUSE_BUTTON, PAD_BUTTON, PAD_TRIGGER, PAD_AXIS, ROOM_X, ROOM_Y, WINDOW_X, WINDOW_Y, WHEEL_UP,
                     WHEEL_DOWN };

// Whatever the listed ranges miss counts as a key, so an unknown constant such as 300 still gets
// one bit. The triggers 32775 and 32776 sit in the gap between the two button ranges.
ConstantClass ClassOf(int32_t c)
{
    if (c >= 1 && c <= 5)
        return MOUSE_BUTTON;
    if ((c >= 32769 && c <= 32774) || (c >= 32777 && c <= 32784))
        return PAD_BUTTON;
    if (c == 32775 || c == 32776)
        return PAD_TRIGGER;
    if (c >= 32785 && c <= 32788)
        return PAD_AXIS;
    static const std::map<int32_t, ConstantClass> kMouse = {{40960, ROOM_X},   {40961, ROOM_Y},   {40962, WINDOW_X},
                                                            {40963, WINDOW_Y}, {40964, WHEEL_UP}, {40965, WHEEL_DOWN}};
    auto found = kMouse.find(c);
    return found == kMouse.end() ? KEY : found->second;
}

// --- the engine's devices

bool KeyInRange(int32_t key)
{
    // ClassOf sends unknown constants down the key path, so they are filtered here and read as not
    // held instead of reaching the IO_Key calls.
    return key >= 0 && key <= 255;
}

// Gives null both when there is no gamepad and when gamepad 0 is not connected. The callbacks
// below ask again on each call, so a pad that drops out between frames is noticed.
CGamepad* FirstPad()
{
    CGamepad* pad = Gamepad_Count() > 0 ? Gamepad_Get(0) : nullptr;
    return pad && pad->Connected() ? pad : nullptr;
}

// The entries are matched to the members of RollbackDevices by position. Held, pressed and
// released share one signature, so swapping two of them would still compile.
const RollbackDevices kEngineDevices = {
    [](int32_t key) { return KeyInRange(key) && IO_Key_Down(key) != 0; },
    [](int32_t key) { return KeyInRange(key) && IO_Key_Pressed(key) != 0; },
    [](int32_t key) { return KeyInRange(key) && IO_Key_Released(key) != 0; },
    [](int32_t button) { return IO_Button_Down(button, 0) != 0; },
    [](int32_t button) { return IO_Button_Pressed(button, 0) != 0; },
    [](int32_t button) { return IO_Button_Released(button, 0) != 0; },
    [] { return IO_WheelUp(0) != 0; },
    [] { return IO_WheelDown(0) != 0; },
    [](int32_t* x, int32_t* y) {
        *x = g_IODevices.x[0];
        *y = g_IODevices.y[0];
    },
    [](int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) { IO_Window_To_Room(x, y, roomX, roomY, true); },
    [] { return FirstPad() != nullptr; },
    [](int32_t constant, int32_t edge) {
        CGamepad* pad = FirstPad();
        int32_t code = Gamepad_Map_Button_Constant(0, constant);
        if (!pad)
            return false;
        // Any edge other than 0 or 1 is treated as released.
        return edge == 0 ? pad->ButtonDown(code) : edge == 1 ? pad->ButtonPressed(code) : pad->ButtonReleased(code);
    },
    [](int32_t constant) {
        CGamepad* pad = FirstPad();
        return pad ? pad->ButtonValue(Gamepad_Map_Button_Constant(0, constant)) : 0.0f;
    },
    [](int32_t constant) {
        CGamepad* pad = FirstPad();
        return pad ? pad->AxisValue(Gamepad_Map_Axis_Constant(0, constant)) : 0.0f;
    },
};

// The module's whole state. The buffers are sized from size and players, which
// RollbackInput_Resize brings together.
struct InputState {
    const RollbackDevices* devices = &kEngineDevices;
    std::vector<InputDefinition> definition;
    // Bytes in one player's block, rounded up from the sum of the widths.
    int32_t size = 0;
    // Keyed by player id; these entries take no bits in the blocks.
    std::map<int32_t, std::vector<InputDefinition>> mocks;
    int32_t players = 0;
    std::vector<uint8_t> local;
    // Per-player copies made by RollbackInput_Commit; comparing the two gives the pressed and
    // released flags.
    std::vector<std::vector<uint8_t>> current, previous;
    // One buffer for all the players, with player i's block starting at i * size.
    std::vector<uint8_t> synced, previousAll;
};

InputState g_input;

// All twelve are plain keys of one bit each, which RollbackInput_SetDefaults relies on when it
// computes the size.
const InputDefinition kDefaultKeys[] = {
    {"w", 87}, {"a", 65},     {"s", 83},  {"d", 68},    {"z", 90},    {"x", 88},
    {"c", 67}, {"space", 32}, {"up", 38}, {"left", 37}, {"down", 40}, {"right", 39},
};

// Ordering by constant frees the bit layout from the order in which the struct's variables are
// enumerated.
void Sort(std::vector<InputDefinition>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const InputDefinition& a, const InputDefinition& b) { return a.constant < b.constant; });
}

int32_t BytesFor(int32_t bits)
{
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, 8 bits give 1 and 0 bits give 0.
    return (bits + 7) / 8;
}

// --- bits

void WriteBits(uint8_t* block, int32_t* cursor, uint32_t value, int32_t width)
{
    // Writing 6 with width 3 at cursor 0 puts 1, 1, 0 into bits 0, 1 and 2, so the byte holds 3.
    // Value bits above the width are dropped, and the cursor is not checked against the block's
    // end.
    for (int32_t i = width - 1; i >= 0; --i, ++*cursor) {
        uint8_t mask = uint8_t(1u << (*cursor % 8));
        if ((value >> i) & 1u)
            block[*cursor / 8] |= mask;
        else
            block[*cursor / 8] &= uint8_t(~mask);
    }
}

// Reads one constant as the unsigned number that WriteBits packs; RollbackInput_ToStruct holds the
// inverse of each scaling, so the two must change together.
uint32_t LocalValue(int32_t constant)
{
    const RollbackDevices& d = *g_input.devices;
    int32_t x = 0, y = 0, roomX = 0, roomY = 0;
    switch (ClassOf(constant)) {
    case MOUSE_BUTTON:
        return d.buttonHeld(constant);
    case PAD_BUTTON:
        return d.padPresent() && d.padButton(constant, 0);
    case PAD_TRIGGER:
        // The cast drops the fraction: a trigger at 0.5 packs as 125.
        return d.padPresent() ? uint32_t(d.padTrigger(constant) * kTriggerRange) : 0;
    case PAD_AXIS:
        // Shifts -1..1 to 0..500, so that no sign has to be packed: -1 gives 0, 0 gives 250 and 1
        // gives 500.
        return d.padPresent() ? uint32_t((d.padAxis(constant) + 1) * kAxisRange * 0.5) : 0;
    case ROOM_X:
        d.mouseWindow(&x, &y);
        d.windowToRoom(x, 0, &roomX, &roomY);
        // A negative coordinate keeps its two's complement bits, which survive because room values
        // are packed at the full 32 bits.
        return uint32_t(roomX);
    case ROOM_Y:
        d.mouseWindow(&x, &y);
        d.windowToRoom(0, y, &roomX, &roomY);
        return uint32_t(roomY);
    case WINDOW_X:
        d.mouseWindow(&x, &y);
        return uint32_t(x);
    case WINDOW_Y:
        d.mouseWindow(&x, &y);
        return uint32_t(y);
    case WHEEL_UP:
        return d.wheelUp();
    case WHEEL_DOWN:
        return d.wheelDown();
    case KEY:
        break;
    }
    return d.keyHeld(constant);
}

bool BitAt(const std::vector<uint8_t>& block, int32_t position)
{
    // A position past the block's end reads as 0, so a short previous block means "not held".
    return position / 8 < int32_t(block.size()) && ((block[size_t(position / 8)] >> (position % 8)) & 1u);
}

// --- the struct

// A field is written only while it holds no non-zero value, so a label bound to several constants keeps the first
// non-zero one.
void SetField(ZZObjectBase* s, const std::string& name, double value)
{
    RValue* cell = s->FindOwnVarSlot(Variable_FindOrAddSlot(name.c_str()));
    // With one label on key 32 and button 32769, a held key stores 1 and the button's 0 cannot
    // replace it. The "_pressed" and "_released" fields are merged separately by the same test.
    if (cell && cell->Kind() != VALUE_UNSET && cell->Kind() == VALUE_NUMBER && cell->val != 0)
        return;
    // The detour through float limits the field to float precision, so whole numbers above
    // 16777216 may be rounded.
    s->AddReal(name.c_str(), double(float(value)), 0);
}

// Reads the live devices directly, not the packed blocks, and skips SetField's test for an earlier
// non-zero value. Without a gamepad, the pad cases add nothing to the struct.
void SetMockFields(ZZObjectBase* s, const InputDefinition& mock)
{
    const RollbackDevices& d = *g_input.devices;
    const char* label = mock.label.c_str();
    auto edges = [&](bool held, bool pressed, bool released) {
        s->AddBool(label, held, 0);
        s->AddBool((mock.label + "_pressed").c_str(), pressed, 0);
        s->AddBool((mock.label + "_released").c_str(), released, 0);
    };
    int32_t c = mock.constant;
    int32_t x = 0, y = 0, roomX = 0, roomY = 0;
    d.mouseWindow(&x, &y);
    switch (ClassOf(c)) {
    case MOUSE_BUTTON:
        edges(d.buttonHeld(c), d.buttonPressed(c), d.buttonReleased(c));
        return;
    case PAD_BUTTON:
        if (d.padPresent())
            edges(d.padButton(c, 0), d.padButton(c, 1), d.padButton(c, 2));
        return;
    case PAD_TRIGGER:
        if (d.padPresent())
            s->AddReal(label, d.padTrigger(c), 0);
        return;
    case PAD_AXIS:
        if (d.padPresent())
            s->AddReal(label, d.padAxis(c), 0);
        return;
    case ROOM_X:
    case ROOM_Y:
        d.windowToRoom(x, y, &roomX, &roomY);
        s->AddReal(label, ClassOf(c) == ROOM_X ? roomX : roomY, 0);
        return;
    case WINDOW_X:
    case WINDOW_Y:
        s->AddReal(label, ClassOf(c) == WINDOW_X ? x : y, 0);
        return;
    case WHEEL_UP:
    case WHEEL_DOWN:
    case KEY:
        break;
    }
    edges(d.keyHeld(c), d.keyPressed(c), d.keyReleased(c));
}

void ResizeBlock(std::vector<uint8_t>& block, size_t size)
{
    // Assigning only on a change of size keeps the contents of a block that already fits.
    if (block.size() != size)
        block.assign(size, 0);
}

} // namespace

void RollbackInput_SetDevices(const RollbackDevices* devices)
{
    // Only the pointer is kept, so the caller's table must stay alive until another one is
    // installed.
    g_input.devices = devices ? devices : &kEngineDevices;
}

namespace {

// The bit width of a constant.
int32_t RollbackInput_Width(int32_t constant)
{
    // The single source of widths for sizing, packing and reading. A new constant class wider than
    // one bit needs a case here, or its upper bits are lost.
    switch (ClassOf(constant)) {
    case PAD_TRIGGER:
        return kTriggerBits;
    case PAD_AXIS:
        return kAxisBits;
    case ROOM_X:
    case ROOM_Y:
        return 32;
    case WINDOW_X:
    case WINDOW_Y:
        return kWindowBits;
    default:
        return 1;
    }
}

} // namespace

void RollbackInput_Define(ZZObjectBase* definition)
{
    if (!definition || !definition->m_pVariables) {
        Runtime_Error("Empty input definition.");
        return;
    }
    // Cleared before parsing, so a refusal further down leaves no entries and a size of 0, which
    // lets RollbackInput_SetDefaults fill the list. The check above returns earlier and keeps the
    // former definition.
    g_input.definition.clear();
    g_input.size = 0;
    std::vector<InputDefinition> list;
    std::set<int32_t> taken;
    int32_t bits = 0;
    auto push = [&](const char* label, int32_t constant) {
        // The set spans the whole definition, so a constant is refused whether it repeats within
        // one array or under two labels.
        if (!taken.insert(constant).second) {
            Runtime_Error("Input definition contains constant %d twice which is not allowed.", constant);
            return false;
        }
        bits += RollbackInput_Width(constant);
        g_ReleaseConsole.Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, constant,
                            bits);
        list.push_back({label, constant});
        return true;
    };
    for (auto [id, cell] : *definition->m_pVariables) {
        if (cell->Kind() == VALUE_UNSET)
            continue;
        const char* label = Variable_GetName(id);
        bool ok = true;
        if (cell->Kind() == VALUE_NUMBER || cell->Kind() == VALUE_INT32 || cell->Kind() == VALUE_INT64) {
            // The conversion cuts off a fraction: 32.7 becomes constant 32.
            ok = push(label, int32_t(RValue_ToReal(cell)));
        } else if (cell->Kind() == VALUE_ARRAY && cell->arr) {
            // Each element becomes an entry of its own under the shared label, so an array of 32
            // and 32769 takes two bits.
            for (int32_t i = 0; ok && i < cell->arr->length; ++i) {
                const RValue& item = cell->arr->items[i];
                if (item.Kind() != VALUE_NUMBER && item.Kind() != VALUE_INT32 && item.Kind() != VALUE_INT64) {
                    Runtime_Error("Input definition with label %s is not a real value or array of reals.", label);
                    return;
                }
                ok = push(label, int32_t(RValue_ToReal(&item)));
            }
        } else {
            Runtime_Error("Input definition with label %s is not a real value or array of reals.", label);
            return;
        }
        if (!ok)
            return;
    }
    // Checked before the list is stored, so an oversized definition never reaches the block code.
    if (BytesFor(bits) > GAMEINPUT_MAX_BYTES) {
        Runtime_Error("Input definition needs %d bytes per player, more than the %d allowed.", BytesFor(bits),
                      GAMEINPUT_MAX_BYTES);
        return;
    }
    Sort(list);
    g_input.definition = std::move(list);
    g_input.size = BytesFor(bits);
}

// Builds a list that is neither sorted nor checked for duplicates, since it has no bit layout to
// keep. The player id is not checked either; a list for an id outside the session is simply not
// looked up.
void RollbackInput_DefineMock(int32_t player, ZZObjectBase* definition)
{
    if (!definition || !definition->m_pVariables) {
        Runtime_Error("Empty mock input definition for player_id %d.", player);
        return;
    }
    std::vector<InputDefinition> list;
    for (auto [id, cell] : *definition->m_pVariables) {
        if (cell->Kind() == VALUE_UNSET)
            continue;
        const char* label = Variable_GetName(id);
        if (cell->Kind() != VALUE_NUMBER && cell->Kind() != VALUE_INT32 && cell->Kind() != VALUE_INT64)
            Runtime_Error("Mock definition contains non-real value.");
        int32_t constant = int32_t(RValue_ToReal(cell));
        g_ReleaseConsole.Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label,
                            constant, player);
        list.push_back({label, constant});
    }
    g_input.mocks[player] = std::move(list);
}

void RollbackInput_SetDefaults()
{
    // Keeps a definition the game has already made, so this can be called after
    // RollbackInput_Define.
    if (!g_input.definition.empty())
        return;
    g_input.definition.assign(std::begin(kDefaultKeys), std::end(kDefaultKeys));
    Sort(g_input.definition);
    // Counts entries as bits: twelve keys make 12 bits, hence 2 bytes. A default wider than one
    // bit would need its width added up instead.
    g_input.size = BytesFor(int32_t(g_input.definition.size()));
}

int32_t RollbackInput_GetSize()
{
    return g_input.size;
}

const std::vector<InputDefinition>& RollbackInput_GetDefinition()
{
    return g_input.definition;
}

// Takes the block size from the current definition, so it has to run again after the definition
// changes. The player count must not be negative, as it is cast to an unsigned size.
void RollbackInput_Resize(int32_t players)
{
    size_t size = size_t(g_input.size);
    g_input.players = players;
    ResizeBlock(g_input.local, size);
    g_input.current.resize(size_t(players));
    g_input.previous.resize(size_t(players));
    for (int32_t i = 0; i < players; ++i) {
        ResizeBlock(g_input.current[size_t(i)], size);
        ResizeBlock(g_input.previous[size_t(i)], size);
    }
    ResizeBlock(g_input.synced, size * size_t(players));
    ResizeBlock(g_input.previousAll, size * size_t(players));
}

const uint8_t* RollbackInput_GatherLocal()
{
    ResizeBlock(g_input.local, size_t(g_input.size));
    // WriteBits sets each bit it covers; this clears the unused bits after the last value, so
    // equal input gives equal bytes.
    std::fill(g_input.local.begin(), g_input.local.end(), 0);
    int32_t cursor = 0;
    for (const InputDefinition& d : g_input.definition)
        WriteBits(g_input.local.data(), &cursor, LocalValue(d.constant), RollbackInput_Width(d.constant));
    return g_input.local.data();
}

uint8_t* RollbackInput_GetSynced()
{
    return g_input.synced.data();
}

uint8_t* RollbackInput_GetPrevious()
{
    return g_input.previousAll.data();
}

int32_t RollbackInput_GetAllSize()
{
    return int32_t(g_input.previousAll.size());
}

// Call once per frame after the synchronised block is filled. A second call with the same data
// makes previous equal to current, and the pressed and released flags disappear.
void RollbackInput_Commit()
{
    size_t size = size_t(g_input.size);
    for (size_t i = 0; i < size_t(g_input.players); ++i) {
        // With 2 bytes per player, player 1's slice is bytes 2 and 3.
        auto slice = [&](const std::vector<uint8_t>& all) { return all.begin() + std::ptrdiff_t(i * size); };
        std::copy(slice(g_input.previousAll), slice(g_input.previousAll) + std::ptrdiff_t(size),
                  g_input.previous[i].begin());
        std::copy(slice(g_input.synced), slice(g_input.synced) + std::ptrdiff_t(size), g_input.current[i].begin());
    }
    // Must stay after the loop, which still needs the older frame held in previousAll.
    g_input.previousAll = g_input.synced;
}

uint32_t RollbackInput_ReadBits(const uint8_t* block, int32_t constant, int32_t* cursor)
{
    uint32_t value = 0;
    // The reverse of WriteBits: bits 1, 1, 0 build up 1, 3, 6. The caller must go through the
    // definition in order from cursor 0 and supply a block long enough for it.
    for (int32_t i = 0, width = RollbackInput_Width(constant); i < width; ++i, ++*cursor)
        value = (value << 1) | ((block[*cursor / 8] >> (*cursor % 8)) & 1u);
    return value;
}

void RollbackInput_ToStruct(RValue* result, int32_t player, bool syncTest)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(8);
    Struct_InitObject(s);
    RValue_Free(result);
    // The result becomes a struct before the player is checked, so after a range error that
    // returns the caller holds an empty struct.
    RValue_InitObject(result, s);
    if (player < 0 || player >= g_input.players) {
        Runtime_Error("Input player_id %d is out of range.", player);
        return;
    }
    const std::vector<uint8_t>& current = g_input.current[size_t(player)];
    const std::vector<uint8_t>& previous = g_input.previous[size_t(player)];
    int32_t cursor = 0;
    for (const InputDefinition& d : g_input.definition) {
        // Remembers where the value starts, because ReadBits moves the cursor and the previous
        // block is read at the same position.
        int32_t at = cursor;
        uint32_t raw = RollbackInput_ReadBits(current.data(), d.constant, &cursor);
        switch (ClassOf(d.constant)) {
        case ROOM_X:
        case ROOM_Y:
        case WINDOW_X:
        case WINDOW_Y:
            // The signed cast brings negative room coordinates back: the 32 bits of -5 read as -5
            // again.
            SetField(s, d.label, double(int32_t(raw)));
            break;
        case PAD_TRIGGER:
            SetField(s, d.label, float(raw) / kTriggerRange);
            break;
        case PAD_AXIS:
            // Undoes the shift made when packing: 375 / 500 * 2 - 1 gives 0.5.
            SetField(s, d.label, float(raw) / kAxisRange * 2 - 1);
            break;
        default: {
            // The edges come from comparing two stored blocks, not from the devices, so replaying
            // a frame with the same blocks gives the same flags.
            bool c = raw != 0, p = BitAt(previous, at);
            SetField(s, d.label, c);
            SetField(s, d.label + "_pressed", c && !p);
            SetField(s, d.label + "_released", p && !c);
        }
        }
    }
    auto mocks = g_input.mocks.find(player);
    // Mock input is applied only in a sync test, and after the real fields are in place.
    if (!syncTest || mocks == g_input.mocks.end())
        return;
    for (const InputDefinition& mock : mocks->second)
        SetMockFields(s, mock);
}

// Leaves the definition, its size and the device table alone; RollbackInput_Resize must run before
// blocks are used again.
void RollbackInput_Clear()
{
    g_input.mocks.clear();
    g_input.players = 0;
    g_input.current.clear();
    g_input.previous.clear();
    g_input.synced.clear();
    g_input.previousAll.clear();
    g_input.local.clear();
}
