// The stack check of a block's preparation: the types of the stack's items simulated through every instruction, so
// that no handler can ever read an item as a type it is not (a number as a string's record, half a value as a
// whole one). Internal to the interpreter. Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

class VMBuffer;

// What the check learnt about one instruction, for the handler the pre-decoding picks for it.
enum class VMSiteGuard : uint8_t {
    None,
    // A variable instruction whose scope, or a pushenv whose target, comes off the stack as a number the check
    // cannot know: the scopes and targets that would take more items off the stack are refused at run time.
    DynamicScope,
    // A call of the try hook whose handler offsets are constants the check followed.
    TryHook,
};

struct VMSite {
    VMSiteGuard guard;
    // The stack is empty before the instruction: another function may start there.
    bool entry;
    // The items the instruction leaves untouched that an error there must release, from the frame down: a run of
    // the held-item codes (VMHeldItem) at heldStart in the block's held list. The run goes on to wholeCount codes
    // for all the stack holds before the instruction, its operands too: what a poll before it that ends the code
    // must release.
    int32_t heldStart;
    int32_t heldCount;
    int32_t wholeCount;
};

// How an item below an instruction's operands lies on the stack: its bytes, and whether it holds a reference.
enum VMHeldItem : uint8_t {
    VM_HELD_4 = 4,
    VM_HELD_8 = 8,
    VM_HELD_STRING = 'S', // 8 bytes: a string's record
    VM_HELD_VALUE = 'V',  // 16 bytes: a whole value
    VM_HELD_ENV = 'E',    // a with-environment record, whose size its words tell
};

// Simulates the stack from the block's entries (its start, its entry offset, and every instruction that no other
// path reaches, as the entry of a nested function) through every path: each instruction finds the items it takes
// in the types it reads them as, and paths that meet carry the same items. starts: the instruction offsets in
// order; sites: what was learnt, per instruction, and last for the block's end (what a path that runs off it
// holds); held: the held-item codes the sites point into; maxBytes: the most stack bytes a path ever holds. False
// with "at offset N: expected ..." for the first fault.
bool VM_VerifyStack(const VMBuffer& buffer, const std::vector<int32_t>& starts, std::vector<VMSite>* sites,
                    std::vector<uint8_t>* held, std::string* error, int32_t* maxBytes);

// The stack type a binary operation (add to shr) leaves for raw operands of the two types: a whole value when
// either operand is one. False when the pair always fails (the instruction raises and the code ends).
bool VM_BinaryResultType(uint32_t slot, uint32_t topType, uint32_t secondType, uint32_t* result);

// The number of the instruction that starts at the offset, -1 when none does. starts: the instruction offsets in
// order.
int32_t VM_StartIndex(const std::vector<int32_t>& starts, int64_t offset);

// A preparation's fault: "at offset N: expected " and what the format says.
std::string VM_OffsetError(int32_t offset, const char* format, va_list args);
