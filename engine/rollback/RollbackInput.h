// The players' input in a rollback session: an input definition binds labels to device constants, each with a fixed
// bit width; every frame the local devices are packed into a block of bits, the block travels through the backend,
// and scripts read each player's synchronised input back as a struct with pressed and released flags.
//
// Constants and widths: 1..5 mouse buttons, gamepad buttons (32769..32774, 32777..32784) and keys 1 bit; triggers
// (32775, 32776) 8 bits (value × 250); axes (32785..32788) 9 bits ((value + 1) × 250); room x and y (40960, 40961)
// 32 bits; window x and y (40962, 40963) 14 bits; wheel up and down (40964, 40965) 1 bit. Bits are laid out from bit 0
// in the definition's order (sorted by constant), least significant bit of a byte first, a value's most significant
// bit first. A player's block is at most 30 bytes: a larger definition is refused.
//
// The definition lives for the process; the per-player blocks and the mock definitions are dropped at the rollback
// reset. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZZObjectBase;
struct RValue;

struct InputDefinition {
    std::string label;
    int32_t constant;
};

// What the packing reads of the local devices (mouse device 0, the first gamepad); tests install their own.
struct RollbackDevices {
    bool (*keyHeld)(int32_t key);
    bool (*keyPressed)(int32_t key);
    bool (*keyReleased)(int32_t key);
    bool (*buttonHeld)(int32_t button);
    bool (*buttonPressed)(int32_t button);
    bool (*buttonReleased)(int32_t button);
    bool (*wheelUp)();
    bool (*wheelDown)();
    void (*mouseWindow)(int32_t* x, int32_t* y);
    void (*windowToRoom)(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
    bool (*padPresent)();
    // A gamepad constant's button: held (edge 0), pressed (1), released (2).
    bool (*padButton)(int32_t constant, int32_t edge);
    float (*padTrigger)(int32_t constant);
    float (*padAxis)(int32_t constant);
};
// Null: the engine's own input state.
void RollbackInput_SetDevices(const RollbackDevices* devices);

// rollback_define_input: the struct's variables (numbers or arrays of numbers) become the definition, sorted by
// constant. Reports "Empty input definition.", "Input definition with label %s is not a real value or array of
// reals.", "Input definition contains constant %d twice which is not allowed." and, for a block over 30 bytes,
// "Input definition needs %d bytes per player, more than the 30 allowed.". A refused definition leaves the list
// empty.
void RollbackInput_Define(ZZObjectBase* definition);
// rollback_define_mock_input: the player's mock list replaced ("Empty mock input definition for player_id %d.",
// "Mock definition contains non-real value.").
void RollbackInput_DefineMock(int32_t player, ZZObjectBase* definition);
// The twelve default keys when the definition is empty.
void RollbackInput_SetDefaults();
int32_t RollbackInput_GetSize();
const std::vector<InputDefinition>& RollbackInput_GetDefinition();

// Sizes every block for the players (cleared where the size changed).
void RollbackInput_Resize(int32_t players);
// The local devices packed; the block is RollbackInput_GetSize bytes.
const uint8_t* RollbackInput_GatherLocal();
// The synchronised block and the previous-frame block of all players (player i at i × size).
uint8_t* RollbackInput_GetSynced();
uint8_t* RollbackInput_GetPrevious();
int32_t RollbackInput_GetAllSize();
// Each player's previous and current block from the two all-player blocks, then previous = synchronised.
void RollbackInput_Commit();
// The struct of rollback_get_input for the player ("Input player_id %d is out of range." outside the players).
void RollbackInput_ToStruct(RValue* result, int32_t player, bool syncTest);
// Mock definitions and blocks dropped, no players.
void RollbackInput_Clear();
// The value of one definition at the cursor in a player's block; the cursor advances by the constant's width.
uint32_t RollbackInput_ReadBits(const uint8_t* block, int32_t constant, int32_t* cursor);
