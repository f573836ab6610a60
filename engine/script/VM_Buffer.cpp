/*
 * Turns raw bytecode into the lists the interpreter runs from, refusing a block that breaks the
 * rules those lists rely on. VMBuffer::Prepare first looks for a prepared buffer over the same
 * address and borrows its lists. Otherwise Verifier finds the instruction starts and checks each
 * instruction, VM_VerifyStack follows the stack, and ChooseHandler picks a handler per
 * instruction. The cache ties this together: the buffer it names owns the lists, and Unprepare
 * frees them only through that buffer. The string table is shared state that the checks read, so
 * it has to be set before blocks that push strings are prepared.
 */
#include "script/VM_Buffer.h"

#include "core/MemoryManager.h"
#include "core/Code_Variable.h"
#include "script/Code_Function.h"
#include "script/Opcode.h"
#include "script/VM_Handlers.h"
#include "script/VM_Verify.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The buffer that prepared each bytecode address; keyed by the whole address so that two bodies never share.
std::unordered_map<const uint8_t*, VMBuffer*>& Cache()
{
    // The map is allocated once and never deleted, so a buffer destroyed during static destruction
    // can still look itself up in Unprepare.
    static auto* cache = new std::unordered_map<const uint8_t*, VMBuffer*>();
    return *cache;
}

uint32_t g_stringCount = 0;
VMStringLookup g_stringLookup = nullptr;

uint32_t WordAt(const uint8_t* code, int32_t offset)
{
    // Copying the bytes lets the word be read at any address without alignment or aliasing rules
    // coming into play.
    uint32_t word;
    std::memcpy(&word, code + offset, 4);
    return word;
}

void StoreHeldSite(int32_t* words, const VMSite& site)
{
    // These three words are the layout that kVMHeldSiteWords counts; a word added here needs that
    // constant raised too, or neighbouring entries overlap.
    words[0] = site.heldStart;
    words[1] = site.heldCount;
    words[2] = site.wholeCount;
}

// The stack bytes of one item that dup copies, by its type byte; 0: dup does nothing for it.
int32_t DupItemBytes(uint32_t typeByte)
{
    // The whole type byte is compared, both nibbles, so a byte such as 0x55 falls to the default
    // and counts as 0 bytes.
    switch (typeByte) {
    case 0x00: case 0x03: case 0x06: return 8;
    case 0x05: return 16;
    case 0x01: case 0x02: case 0x04: return 4;
    default: return 0;
    }
}

int32_t SwapItemBytes(uint32_t typeByte)
{
    return typeByte == 0x02 ? 4 : (typeByte == 0x05 || typeByte == 0x0F) ? 16 : 0;
}

// The stack bytes a dup or swap moves.
int32_t DupBytes(uint32_t word)
{
    uint32_t typeByte = (word >> 16) & 0xFF;
    // Bit 15 marks a swap, whose two item counts sit in the low 11 bits and the 4 bits above them.
    // With low half 0x8801 both counts are 1, so type byte 0x05 moves 2 * 16 = 32 bytes.
    if (word & 0x8000) {
        uint32_t moved = (word & 0x7FF) + ((word >> 11) & 0xF);
        return int32_t(moved) * SwapItemBytes(typeByte);
    }
    // A dup's field holds one less than the number of items. With type byte 0x05, a field of 1023
    // means 1024 * 16 = 16384 bytes, the largest that Verifier::Check lets through.
    return int32_t((word & 0x7FFF) + 1) * DupItemBytes(typeByte);
}

// Whether the instruction reads an extra operand, so the word must say that one follows.
bool ReadsOperand(uint32_t word)
{
    // Check uses this answer to refuse a word whose handler would take the next instruction, or
    // bytes past the block, for its operand. A new opcode that reads an operand belongs here as
    // well.
    uint32_t slot = Opcode_Slot(word);
    uint32_t type = Opcode_Type1(word);
    switch (slot) {
    case OP_PUSH: return type <= OPTYPE_DS && type != OPTYPE_V;
    case OP_PUSHLOC: case OP_PUSHGLB: case OP_PUSHBLTN: return true;
    case OP_CALL: return type == OPTYPE_I;
    case OP_BREAK: return word >= 0xFF000000u && Opcode_Operand16(word) == BREAK_PUSHREF;
    default: return false;
    }
}

bool IsFusedScriptCall(int32_t id)
{
    // An id in the range that equals kCallScriptFromStack is left out, so ChooseHandler gives it
    // the opcode table's handler.
    return id >= FUNCTION_ID_SCRIPT && id <= FUNCTION_ID_EXTENSION && id != kCallScriptFromStack;
}

VMHandler ChooseHandler(uint32_t word, const uint8_t* operand, bool hasOperand, VMSiteGuard guard)
{
    uint32_t slot = Opcode_Slot(word);
    // The guards from the stack check come before every fast form, because a fast form chosen
    // first would bypass the guarded handler.
    if (guard == VMSiteGuard::DynamicScope)
        return slot == OP_PUSHENV ? VM_GuardedPushEnv : VM_GuardedVariable;
    if (guard == VMSiteGuard::TryHook)
        return VM_CallTryHook;
    // The local store's fast form knows only the scope in the word, and leaves the value's attributes alone.
    if (slot == OP_POP && ((word >> 16) & 0xFF) == 0x55 && Opcode_Operand16(word) == -7 && hasOperand &&
        (WordAt(operand, 0) & (kVarRefScopeInWord | kVarRefCreate)) == kVarRefScopeInWord)
        return VM_FastPopLocal;
    if (slot == OP_CONV && (word & 0xF00) == 0 && ((word >> 16) & 0xFF) == 0x52)
        return VM_FastConvIntToValue;
    if (slot == OP_CALL && Opcode_Type1(word) == OPTYPE_I && hasOperand) {
        int32_t id = int32_t(WordAt(operand, 0));
        if (IsFusedScriptCall(id))
            return VM_FastCallScript;
        // Ids that fit neither fast form keep the table's handler. The id has been range-checked
        // by CheckCall by the time Prepare gets here.
        if (id >= 0 && id < FUNCTION_ID_SCRIPT)
            return VM_FastCallBuiltin;
    }
    return g_VMOpcodeTable[slot];
}

// The local id an instruction names by a scope in its word (-7, and -8 for slot ids), or by push.l; -1 for none.
int32_t NamedLocal(const uint8_t* code, int32_t o)
{
    const uint32_t word = WordAt(code, o);
    // The size test has to come before the read at o + 4: a one-word instruction at the block's
    // end has nothing there.
    if (word >= 0xFF000000u || Opcode_InstructionSize(word) < 8)
        return -1;
    const uint32_t slot = Opcode_Slot(word);
    const uint32_t ref = WordAt(code, o + 4);
    const int32_t id = int32_t(ref & kVarRefIdBits);
    if (slot == OP_PUSHLOC)
        return id;
    const bool variable = (slot == OP_PUSH && Opcode_Type1(word) == OPTYPE_V) ||
                          (slot == OP_POP && (Opcode_Type1(word) == OPTYPE_V || Opcode_Type1(word) == OPTYPE_I));
    // Both bits are tested in one comparison: the scope must be in the word, and the
    // instance-scope bits must be clear.
    if (!variable || (ref & (kVarRefScopeInWord | kVarRefInstanceScope)) != kVarRefScopeInWord)
        return -1;
    const int32_t scope = Opcode_Operand16(word);
    // Scope -8 counts only for ids from VARIABLE_ID_SLOT up; a lower id under that scope gives -1
    // and gets no frame slot.
    return scope == -7 || (scope == -8 && id >= VARIABLE_ID_SLOT) ? id : -1;
}

// The block's locals in the order its instructions first name them; empty past kVMMaxFrameLocals.
std::vector<int32_t> FrameLocals(const uint8_t* code, const std::vector<int32_t>& starts)
{
    // An id's position here becomes its frame slot, so the order matters: names 7, 3, 7 give {7,
    // 3}, with local 7 in slot 0 and local 3 in slot 1.
    std::vector<int32_t> ids;
    for (int32_t o : starts) {
        const int32_t id = NamedLocal(code, o);
        if (id < 0 || std::find(ids.begin(), ids.end(), id) != ids.end())
            continue;
        // Repeats are skipped before this test, so exactly 1024 different ids still fit. The
        // 1025th drops the whole list rather than leaving some locals in the frame and others
        // outside it.
        if (ids.size() == size_t(kVMMaxFrameLocals))
            return {};
        ids.push_back(id);
    }
    return ids;
}

} // namespace

// The bytes are borrowed, so they must outlive this buffer. A negative size is taken as an empty
// block.
VMBuffer::VMBuffer(const uint8_t* code, int32_t size) : m_size(size > 0 ? size : 0), m_pCode(code) {}

// The count is in words while m_size is in bytes: 3 words give 12. Without the copy flag the
// caller keeps ownership and the words must outlive the buffer.
VMBuffer::VMBuffer(const uint32_t* words, int32_t wordCount, bool copy) : m_size(wordCount > 0 ? 4 * wordCount : 0)
{
    if (!copy) {
        m_pCode = reinterpret_cast<const uint8_t*>(words);
        return;
    }
    // The extra 4 bytes keep the request above zero, so an empty block also gets memory of its
    // own, whose address serves as its cache key.
    auto* code = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(m_size) + 4, __FILE__, __LINE__, true));
    if (m_size > 0)
        std::memcpy(code, words, size_t(m_size));
    m_pCode = code;
    m_ownsCode = true;
}

VMBuffer::~VMBuffer()
{
    // This must come before the code is freed. The cache is keyed by that address, and an entry
    // left behind would name a destroyed buffer when the address is used again.
    Unprepare();
    if (m_ownsCode)
        MemoryManager::Free(const_cast<uint8_t*>(m_pCode));
}

namespace {

// The checks and the lists of one preparation.
class Verifier {
public:
    Verifier(const VMBuffer& buffer, std::string* error) : m_b(buffer), m_error(error) {}

    // Works in two passes, because a forward branch can only be checked once all instruction
    // starts are known. The starts are appended in ascending order, and the error text is written
    // only on failure.
    bool Run(std::vector<int32_t>* starts)
    {
        if (m_b.m_size % 4 != 0)
            return Fail(0, "a length that is a multiple of 4, found %d", m_b.m_size);
        for (int32_t o = 0; o < m_b.m_size;) {
            uint32_t word = WordAt(m_b.m_pCode, o);
            int32_t size = int32_t(Opcode_InstructionSize(word));
            // For example, an 8-byte instruction at offset 4 of an 8-byte block would end at 12,
            // so it is refused with 4 bytes left. This also makes the walk end exactly at m_size.
            if (o + size > m_b.m_size)
                return Fail(o, "an instruction of %d bytes inside the block's %d, found %d left", size, m_b.m_size,
                            m_b.m_size - o);
            starts->push_back(o);
            o += size;
        }
        // IsStart reads the list through this pointer, so it must be set before the first Check.
        m_starts = starts;
        for (int32_t o : *starts) {
            if (!Check(o, WordAt(m_b.m_pCode, o)))
                return false;
        }
        // An empty block has one offset to enter at: its end.
        if (m_b.m_size > 0 ? !IsStart(m_b.m_entryOffset) : m_b.m_entryOffset != 0)
            return Fail(m_b.m_entryOffset, "an entry offset on an instruction, found %d", m_b.m_entryOffset);
        return true;
    }

private:
    // Always returns false, so a check can report and leave in one statement. The format attribute
    // counts the hidden this pointer, which makes the format string argument 3.
    bool Fail(int32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        *m_error = VM_OffsetError(offset, format, args);
        va_end(args);
        return false;
    }

    bool IsStart(int64_t offset) const { return VM_StartIndex(*m_starts, offset) >= 0; }

    bool CheckTarget(int32_t o, uint32_t word)
    {
        // The distance counts from the branch's own offset: 12 from an instruction at 8 aims at
        // 20. The 64-bit sum cannot wrap round into a valid offset.
        int64_t target = int64_t(o) + Opcode_BranchDistance(word);
        if (target == m_b.m_size || IsStart(target))
            return true;
        return Fail(o, "a branch target on an instruction of the block, found %lld", static_cast<long long>(target));
    }

    bool Check(int32_t o, uint32_t word)
    {
        uint32_t slot = Opcode_Slot(word);
        bool hasOperand = (word & kOpcodeHasOperand) != 0;
        // Every operand read is a word at least, and its size comes from the first type nibble, whatever the
        // instruction reads: a type that gives none would leave the read past the instruction.
        if (ReadsOperand(word) && (!hasOperand || Opcode_OperandSize(Opcode_Type1(word)) < 4))
            return Fail(o, "the extra operand of instruction %08x", word);
        // Zero stands in when there is no operand of a full word. The tests below that depend on
        // its value also require the operand or a type for which ReadsOperand has demanded one.
        uint32_t operand = hasOperand && Opcode_OperandSize(Opcode_Type1(word)) >= 4 ? WordAt(m_b.m_pCode, o + 4) : 0;
        if (Opcode_IsBranchForm(word))
            return CheckTarget(o, word);
        // With no string table set the count is 0, so every push of a string fails here.
        if (slot == OP_PUSH && hasOperand && Opcode_Type1(word) == OPTYPE_S && operand >= g_stringCount)
            return Fail(o, "a string index below %u, found %u", g_stringCount, operand);
        if (slot == OP_PUSH && hasOperand && Opcode_Type1(word) == OPTYPE_DS &&
            operand >= uint32_t(m_b.m_debugStringCount))
            return Fail(o, "a program string index below %d, found %u", m_b.m_debugStringCount, operand);
        if (slot == OP_DUP && DupBytes(word) > kVMMaxInstructionBytes)
            return Fail(o, "a dup of at most %d bytes, found %d", kVMMaxInstructionBytes, DupBytes(word));
        if (slot == OP_CALL)
            return CheckCall(o, word, operand);
        return true;
    }

    bool CheckCall(int32_t o, uint32_t word, uint32_t operand)
    {
        int32_t n = Opcode_Operand16(word);
        // Arguments take 16 bytes each, so the limit is 16384 / 16 = 1024 of them.
        if (n < 0 || n * 16 > kVMMaxInstructionBytes)
            return Fail(o, "an argument count from 0 to %d, found %d", kVMMaxInstructionBytes / 16, n);
        int32_t id = int32_t(operand);
        // This test and the one for negative ids must stay ahead of the Function_GetRow call
        // below, which is then asked only for rows that exist.
        if (Opcode_Type1(word) == OPTYPE_I && id >= 0 && id < FUNCTION_ID_SCRIPT && id >= Function_Count())
            return Fail(o, "a built-in function below %d, found %d", Function_Count(), id);
        if (Opcode_Type1(word) == OPTYPE_I && id < 0)
            return Fail(o, "a function id of 0 or more, found %d", id);
        // A built-in reads the arguments it is registered with: given fewer, it would read the stack below them.
        if (Opcode_Type1(word) == OPTYPE_I && id < FUNCTION_ID_SCRIPT && Function_GetRow(id)->argc > n)
            return Fail(o, "a call of %s with %d arguments or more, found %d", Function_GetRow(id)->name,
                        Function_GetRow(id)->argc, n);
        return true;
    }

    const VMBuffer& m_b;
    std::string* m_error;
    const std::vector<int32_t>* m_starts = nullptr;
};

} // namespace

bool VMBuffer::Prepare()
{
    // A non-null handler list is the mark of a prepared buffer; Unprepare clears it so that the
    // block can be prepared again.
    if (m_pHandlers)
        return true;
    auto found = Cache().find(m_pCode);
    if (found != Cache().end() && found->second != this && found->second->m_pHandlers &&
        found->second->m_size == m_size) {
        // Entries of one body differ only in their entry offset, which must start an instruction where the checked
        // stack is empty (a nested function's start), or the check's types would not hold from there.
        const int32_t* offsets = found->second->m_pOffsets;
        // The range and the multiple of 4 are tested before the map is indexed. A map value of -1
        // means the offset falls on an operand word.
        if (m_size > 0 ? m_entryOffset < 0 || m_entryOffset >= m_size || m_entryOffset % 4 != 0 ||
                             offsets[m_entryOffset / 4] < 0
                       : m_entryOffset != 0) {
            m_error = "at offset " + std::to_string(m_entryOffset) + ": expected an entry offset on an instruction";
            return false;
        }
        if (m_size > 0 && !found->second->m_pEntries[offsets[m_entryOffset / 4]]) {
            m_error = "at offset " + std::to_string(m_entryOffset) + ": expected an entry offset where the stack is empty";
            return false;
        }
        // The pointers are borrowed, not copied. The buffer that made the lists has to stay
        // prepared for as long as this one uses them.
        m_pHandlers = found->second->m_pHandlers;
        m_pOffsets = offsets;
        m_pEntries = found->second->m_pEntries;
        m_pRun = found->second->m_pRun;
        m_pRunArgs = found->second->m_pRunArgs;
        m_frameLocalCount = found->second->m_frameLocalCount;
        m_pFrameLocalIds = found->second->m_pFrameLocalIds;
        m_pExprSteps = found->second->m_pExprSteps;
        m_maxStackBytes = found->second->m_maxStackBytes;
        m_instructionCount = found->second->m_instructionCount;
        m_pHeldSites = found->second->m_pHeldSites;
        m_pHeld = found->second->m_pHeld;
        return true;
    }
    std::vector<int32_t> starts;
    std::vector<VMSite> sites;
    std::vector<uint8_t> held;
    m_error.clear();
    int32_t maxBytes = 0;
    // The stack check needs the starts that the first check collects, so it runs second and only
    // if that passed. Both come before the allocations, so a refused block has nothing to free.
    if (!Verifier(*this, &m_error).Run(&starts) ||
        !VM_VerifyStack(*this, starts, &sites, &held, &m_error, &maxBytes))
        return false;
    int32_t words = m_size / 4;
    // The loop below fills one handler per instruction and leaves the extra last element as Alloc
    // returned it.
    auto* handlers = static_cast<VMHandler*>(
        MemoryManager::Alloc(sizeof(VMHandler) * (starts.size() + 1), __FILE__, __LINE__, true));
    auto* offsets = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * (uint64_t(words) + 1), __FILE__,
                                                               __LINE__, true));
    auto* entries = static_cast<bool*>(MemoryManager::Alloc(starts.size() + 1, __FILE__, __LINE__, true));
    auto* heldSites = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * kVMHeldSiteWords * (starts.size() + 1), __FILE__, __LINE__, true));
    auto* heldCodes = static_cast<uint8_t*>(MemoryManager::Alloc(held.size() + 1, __FILE__, __LINE__, true));
    if (!held.empty())
        std::memcpy(heldCodes, held.data(), held.size());
    // Every word starts as -1 and only instruction starts are overwritten. Instructions of 4, 8
    // and 4 bytes give 0, 1, -1, 2.
    for (int32_t i = 0; i < words; ++i)
        offsets[i] = -1;
    for (size_t n = 0; n < starts.size(); ++n) {
        int32_t o = starts[n];
        uint32_t word = WordAt(m_pCode, o);
        offsets[o / 4] = int32_t(n);
        // For a one-word instruction at the end, the operand pointer is just past the code;
        // ChooseHandler reads through it only when the word says an operand follows.
        handlers[n] = ChooseHandler(word, m_pCode + o + 4, (word & kOpcodeHasOperand) != 0, sites[n].guard);
        entries[n] = sites[n].entry;
        StoreHeldSite(heldSites + kVMHeldSiteWords * n, sites[n]);
    }
    // The last site describes the block's end rather than an instruction, so the stack check must
    // deliver one site more than there are starts.
    StoreHeldSite(heldSites + kVMHeldSiteWords * starts.size(), sites.back());
    auto* run = static_cast<VMRunEntry*>(
        MemoryManager::Alloc(sizeof(VMRunEntry) * (starts.size() + 1), __FILE__, __LINE__, true));
    auto* runArgs = static_cast<VMRunArgs*>(
        MemoryManager::Alloc(sizeof(VMRunArgs) * (starts.size() + 1), __FILE__, __LINE__, true));
    // These members are set before VM_BuildRunList is handed this buffer, so that the lists can be
    // reached through it.
    m_pHandlers = handlers;
    m_pOffsets = offsets;
    m_pEntries = entries;
    m_pHeldSites = heldSites;
    m_pHeld = heldCodes;
    const std::vector<int32_t> locals = FrameLocals(m_pCode, starts);
    auto* localIds = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * (locals.size() + 1), __FILE__, __LINE__, true));
    std::copy(locals.begin(), locals.end(), localIds);
    m_frameLocalCount = int32_t(locals.size());
    m_pFrameLocalIds = localIds;
    VM_BuildRunList(*this, starts, run, runArgs, &m_pExprSteps);
    m_pRun = run;
    m_pRunArgs = runArgs;
    m_maxStackBytes = maxBytes;
    m_instructionCount = int32_t(starts.size());
    // Entered last, once every list is in place, because a later buffer over the same address
    // copies the pointers straight from here.
    Cache()[m_pCode] = this;
    return true;
}

void VMBuffer::Unprepare()
{
    auto found = Cache().find(m_pCode);
    // A buffer that borrowed its lists is not the one the cache names, so it skips the frees and
    // only drops its pointers below. A second call finds no entry of its own and frees nothing.
    if (found != Cache().end() && found->second == this) {
        MemoryManager::Free(const_cast<VMHandler*>(m_pHandlers));
        MemoryManager::Free(const_cast<int32_t*>(m_pOffsets));
        MemoryManager::Free(const_cast<bool*>(m_pEntries));
        MemoryManager::Free(const_cast<VMRunEntry*>(m_pRun));
        MemoryManager::Free(const_cast<VMRunArgs*>(m_pRunArgs));
        MemoryManager::Free(const_cast<int32_t*>(m_pHeldSites));
        MemoryManager::Free(const_cast<uint8_t*>(m_pHeld));
        MemoryManager::Free(const_cast<int32_t*>(m_pFrameLocalIds));
        MemoryManager::Free(const_cast<VMExprStep*>(m_pExprSteps));
        Cache().erase(found);
    }
    m_pHandlers = nullptr;
    m_pOffsets = nullptr;
    m_pEntries = nullptr;
    m_pRun = nullptr;
    m_pRunArgs = nullptr;
    m_pHeldSites = nullptr;
    m_pHeld = nullptr;
    m_pFrameLocalIds = nullptr;
    m_pExprSteps = nullptr;
    m_frameLocalCount = 0;
    m_instructionCount = 0;
}

void VM_SetStringTable(uint32_t count, VMStringLookup lookup)
{
    // Without a lookup the count is forced to 0, so Check never accepts an index whose text could
    // not be fetched.
    g_stringCount = lookup ? count : 0;
    g_stringLookup = lookup;
}

const char* VM_String(uint32_t index)
{
    return g_stringLookup && index < g_stringCount ? g_stringLookup(index) : nullptr;
}

const VMBuffer* VMBufferCache_Find(const uint8_t* code)
{
    // Uses find because operator[] would insert a null entry for an unknown address, which Prepare
    // would then dereference.
    auto found = Cache().find(code);
    return found == Cache().end() ? nullptr : found->second;
}
