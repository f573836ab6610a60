// The bytecode of one code block and its pre-decoding.
//
// A VMBuffer holds a block's instructions (inside the loaded data file, or owned: debugger programs and tests) and,
// once prepared, a handler list (one handler per instruction in order, then a null entry) and an offset map (per
// 4-byte word the number of the instruction that starts there, -1 on an extra operand's words, and one more entry
// of 0 after the last word). Buffers over the same bytecode address share the lists of the first one prepared;
// only that one frees them (VMBufferCache, keyed by the whole address).
//
// Prepare verifies a block before it ever runs: every instruction lies inside the block, branch targets are
// instruction starts inside it (or its end), string indexes name a string, built-in calls name a row, argument and
// dup/swap counts stay within one growth step of the stack, every instruction finds the stack items it reads in
// their types along every path (VM_Verify.h), and the entry offset is an instruction start with an empty stack. A
// block that fails keeps no lists and Prepare says what failed at which offset. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CCode;
struct VMContext;

// One instruction: (word, stack pointer, the word after the instruction word, context) -> new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

// The largest stack bytes one dup, swap or call may move: one growth step of the stack.
constexpr int32_t kVMMaxInstructionBytes = 16384;
// The locals of a block that its forms name by frame slot (the first ones its instructions name).
constexpr int32_t kVMFormLocals = 128;
// The most locals a call keeps in its frame: a block that names more keeps them in its locals object.
constexpr int32_t kVMMaxFrameLocals = 1024;
// The words of one instruction's entry in VMBuffer::m_pHeldSites: its run's start, held count and whole count.
constexpr int32_t kVMHeldSiteWords = 3;

// What a form of the plain loop's list reads besides its word: the operands it names (locals by cache slot and id,
// arguments by index), its constants, the words of its operation and of its comparison, for a form that runs
// several instructions their number and the offsets of the last one and of what follows it, and for a form that
// ends in a branch the branch's target and the list position there; for a form that calls a script, the callee as
// last looked up and the blocks' stamp it holds for (Code_Stamp), null when the form cannot enter it quickly.
// One step of an expression form: a number it loads, an operation on the numbers it holds, or how it ends (a store,
// a branch, or the values it leaves on the stack).
struct VMExprStep {
    uint8_t code;
    int8_t slot;           // a local's cache slot
    uint8_t kind;          // a comparison's kind; for an end that pushes, how many values it leaves
    int32_t id;            // a local's or an argument's number
    int32_t field;         // a member's variable id
    uint32_t types;        // for an end that pushes, the values' types from the deepest, two bits each
    double constant;
    mutable int32_t hint;  // the cell where the member was found last (PropertyMap::FindHinted)
};

struct VMRunArgs {
    int32_t count;
    int32_t last;
    int32_t end;
    int8_t slot[4];
    int32_t id[4];
    uint32_t op;
    uint32_t test;
    double constant;
    double constant2;
    int32_t target;
    int32_t targetNext;
    mutable CCode* callee;
    mutable uint64_t calleeStamp;
    mutable int32_t hint; // the cell where a member was found last (PropertyMap::FindHinted)
    const VMExprStep* steps; // an expression form's steps
    VMHandler whole;         // an expression form's whole way: the form of its first instruction alone
    bool wholeReadsArgs;     // ... which is handed these args in place of the instruction's operand
};

// An entry of the plain loop's list: the handler, what it is handed as its operand - the word after the
// instruction word, or for a form that reads more, its VMRunArgs - and the offset after the instruction.
struct VMRunEntry {
    VMHandler handler;
    const void* operand;
    int32_t end;
};

class VMBuffer {
public:
    // Over code that lives elsewhere (the data file), not copied.
    VMBuffer(const uint8_t* code, int32_t size);
    // A copy of the words, owned (debugger programs, code patches, tests).
    VMBuffer(const uint32_t* words, int32_t wordCount, bool copy);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Makes (or shares) the handler list and the offset map; false, with Error() saying why, for a block that
    // fails verification. Nothing when prepared already.
    bool Prepare();
    // Frees the lists when this buffer made them (and forgets the cache entry); else nothing.
    void Unprepare();
    const std::string& Error() const { return m_error; }

    int32_t m_size = 0;
    int32_t m_localsCount = 0;
    int32_t m_argumentWord = 0;
    int32_t m_entryOffset = 0;
    const uint8_t* m_pCode = nullptr;
    const VMHandler* m_pHandlers = nullptr;
    const int32_t* m_pOffsets = nullptr;
    // Per instruction, whether the checked stack is empty there, so that another entry may start there.
    const bool* m_pEntries = nullptr;
    // The plain loop's list: per instruction the handler above, or a form for the common operand types and
    // locals, some of which run the instructions that follow too; and what each form reads.
    const VMRunEntry* m_pRun = nullptr;
    const VMRunArgs* m_pRunArgs = nullptr;
    // The local ids the block's instructions name (scope -7, and -8 for slot ids), in the order they first appear:
    // a call keeps local k in its frame's slot k, which is the slot its forms name it by. None when the block names
    // more than kVMMaxFrameLocals.
    int32_t m_frameLocalCount = 0;
    const int32_t* m_pFrameLocalIds = nullptr;
    // The steps of the list's expression forms.
    const VMExprStep* m_pExprSteps = nullptr;
    // The stack bytes above its frame that the block ever holds (the room a call makes when it enters the block).
    int32_t m_maxStackBytes = 0;
    // Per instruction, kVMHeldSiteWords words: the start of its run of held-item codes in m_pHeld, the count of
    // those that lie on the stack below its operands, for an error's unwinding to release, and the count of all the
    // stack holds before it, for an unwinding out of a poll before it; after them the block's end: what a path that
    // runs off it leaves.
    int32_t m_instructionCount = 0;
    const int32_t* m_pHeldSites = nullptr;
    const uint8_t* m_pHeld = nullptr;
    // The strings of a debugger program (".ds" operands): count and texts, not owned.
    int32_t m_debugStringCount = 0;
    const char* const* m_pDebugStrings = nullptr;

private:
    bool m_ownsCode = false;
    std::string m_error;
};

// The data file's string table as ".s" operands name it: count, and the text of an entry (null for 0 or none).
// The loader sets it; tests set their own.
using VMStringLookup = const char* (*)(uint32_t index);
void VM_SetStringTable(uint32_t count, VMStringLookup lookup);
const char* VM_String(uint32_t index);

// The buffer the cache names for a bytecode address (null when none): for tests of sharing.
const VMBuffer* VMBufferCache_Find(const uint8_t* code);
