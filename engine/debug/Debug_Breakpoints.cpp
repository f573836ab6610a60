#include "debug/Debug_Breakpoints.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "core/ZZObjectBase.h"
#include "debug/Debug_Views.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Debug_Tokens.h"
#include "script/Script_Error.h"
#include "script/VM_Buffer.h"
#include "script/VM_Exec.h"

#include <memory>

namespace {

constexpr uint32_t kIdBits = 0x07FFFFFFu;
constexpr uint32_t kPushProgramString = 0xC0070000u;
// A debugger program's locals when no bytecode is running.
constexpr int32_t kWatchLocals = 16;
// Far past every code index of a data file: the watch block is never a row of any table.
constexpr int32_t kWatchCodeIndex = 0x7FFFFFFF;
// The polls of the interpreter's debugger loop an evaluation may run through (kVMDebugTickInstructions apart).
constexpr int32_t kDebugEvaluationTicks = 50;

enum DebugEvaluation : int32_t { DEBUG_EVAL_DONE, DEBUG_EVAL_FAILED, DEBUG_EVAL_OUT_OF_BUDGET };

bool g_breakpointsReceived = false;
ZZObjectBase* g_blankSelf = nullptr;

// Thrown from the interpreter's poll when an evaluation's budget is spent: it leaves every context and native
// call inside the evaluation on their unwinding paths, and no script's catch takes it.
struct BudgetSpent {};

struct BudgetState {
    int32_t depth = 0;     // evaluations running, one inside another
    int32_t ticksLeft = 0; // the outermost one's
};

BudgetState g_budget;

// The outermost evaluation sets the budget that the interpreter's polls count down (Debug_EvaluationTick); those
// inside it share it.
class EvaluationBudget {
public:
    EvaluationBudget()
    {
        if (g_budget.depth++ == 0)
            g_budget.ticksLeft = kDebugEvaluationTicks;
    }
    ~EvaluationBudget() { --g_budget.depth; }
    EvaluationBudget(const EvaluationBudget&) = delete;
    EvaluationBudget& operator=(const EvaluationBudget&) = delete;
};

// The instruction word the address names, when it starts an instruction of a live bytecode block.
uint32_t* InstructionAt(uint64_t address)
{
    uint32_t offset = 0;
    CCode* code = Debug_FindCode(address, &offset);
    if (!code)
        return nullptr;
    VMBuffer* buffer = code->m_pBytecode;
    if (offset % 4 != 0 || offset >= uint32_t(buffer->m_size) || !buffer->Prepare())
        return nullptr;
    if (buffer->m_pOffsets[offset / 4] < 0)
        return nullptr;
    // The loaded image and the owned copies of bytecode are the runner's own writable memory.
    return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(buffer->m_pCode) + offset);
}

VMBreakpoint* RowOf(const uint32_t* address)
{
    VMBreakpoint* rows = VM_Breakpoints();
    for (int32_t i = 0; i < kVMBreakpointRows; ++i) {
        if (rows[i].address == address)
            return &rows[i];
    }
    return nullptr;
}

// The word at (offset + at) of the bytecode, when it lies inside it.
uint32_t* WordAt(std::vector<uint32_t>& words, uint32_t offset, int32_t at)
{
    int64_t byte = int64_t(offset) + at;
    if (byte < 0 || byte % 4 != 0 || byte / 4 >= int64_t(words.size()))
        return nullptr;
    return &words[size_t(byte / 4)];
}

ZZObjectBase* BlankSelf()
{
    if (!g_blankSelf) {
        g_blankSelf = ZZObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        GC_KeepAlive(g_blankSelf);
        GC_RegisterCache(&g_blankSelf);
    }
    return g_blankSelf;
}

// The flags an evaluation changes, put back however it ends.
class SilentRun {
public:
    SilentRun()
        : m_suppressed(Error_SetSuppressed(true)), m_badRefs(VM_BadRefsIgnored()), m_stepping(VM_Stepping())
    {
        VM_SetBadRefsIgnored(true);
        VM_SetStepping(false);
        Error_ClearPending();
    }
    ~SilentRun()
    {
        Error_ClearPending();
        Error_SetSuppressed(m_suppressed);
        VM_SetBadRefsIgnored(m_badRefs);
        VM_SetStepping(m_stepping);
    }
    SilentRun(const SilentRun&) = delete;
    SilentRun& operator=(const SilentRun&) = delete;

private:
    bool m_suppressed;
    bool m_badRefs;
    bool m_stepping;
};

// The watch block: a code block of its own over the program's words, never in any table.
class WatchBlock {
public:
    explicit WatchBlock(const DebugCodeBuffer& code) : m_code(kWatchCodeIndex)
    {
        for (const std::string& s : code.strings)
            m_strings.push_back(s.c_str());
        m_buffer = new VMBuffer(code.words.data(), int32_t(code.words.size()), true);
        m_buffer->m_debugStringCount = int32_t(m_strings.size());
        m_buffer->m_pDebugStrings = m_strings.data();
        m_buffer->m_localsCount = kWatchLocals;
        m_code.m_pName = "watch";
        m_code.m_pBytecode = m_buffer;
        m_code.m_localsCount = kWatchLocals;
    }
    CCode* Code() { return &m_code; }
    bool Verified() { return m_buffer->Prepare(); }

private:
    std::vector<const char*> m_strings;
    VMBuffer* m_buffer;
    CCode m_code; // deletes the buffer
};

bool IsNumber(const RValue& v)
{
    uint32_t kind = v.Kind();
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

} // namespace

// --- the table

bool Debug_AddBreakpoint(uint64_t address, const uint8_t* condition, int32_t size)
{
    uint32_t* word = InstructionAt(address);
    if (!word || RowOf(word))
        return false;
    VMBreakpoint* rows = VM_Breakpoints();
    for (int32_t i = 0; i < kDebugBreakpointRowsUsable; ++i) {
        if (rows[i].address)
            continue;
        uint8_t* copy = nullptr;
        if (size > 0) {
            copy = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, false));
            std::memcpy(copy, condition, size_t(size));
        }
        rows[i] = VMBreakpoint{*word, word, size > 0 ? size : 0, copy};
        return true;
    }
    return false;
}

void Debug_RemoveBreakpoint(uint64_t address)
{
    uint32_t* word = InstructionAt(address);
    VMBreakpoint* row = word ? RowOf(word) : nullptr;
    if (!row)
        return;
    *row->address = row->savedWord;
    VM_ClearBreakpointAt(word);
}

void Debug_ClearWatchTable()
{
    VM_ClearBreakpoints();
    VMBreakpoint* rows = VM_Breakpoints();
    for (int32_t i = 0; i < kVMBreakpointRows; ++i) {
        if (rows[i].address)
            VM_ClearBreakpointAt(rows[i].address);
    }
}

void Debug_ArmBreakpoints()
{
    VM_PlantBreakpoints();
}

void Debug_SetBreakpoints(DebugReader& packet)
{
    g_breakpointsReceived = true;
    uint32_t n = packet.U32();
    if (!packet.Fits(n, 16))
        return;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t address = packet.U64();
        int32_t set = packet.S32();
        uint32_t size = packet.U32();
        const uint8_t* condition = size ? packet.Bytes(size) : nullptr;
        if (packet.Failed())
            return;
        if (set)
            Debug_AddBreakpoint(address, condition, int32_t(size));
        else
            Debug_RemoveBreakpoint(address);
    }
}

bool Debug_BreakpointsReceived()
{
    return g_breakpointsReceived;
}

void Debug_ResetBreakpointsReceived()
{
    g_breakpointsReceived = false;
}

// --- code buffers

bool Debug_ReadCodeBuffer(DebugReader& in, DebugCodeBuffer* out)
{
    in.Text();
    uint32_t n = in.U32();
    if (n % 4 != 0 || !in.Fits(n, 1))
        return false;
    const uint8_t* bytes = in.Bytes(n);
    out->words.assign(n / 4, 0);
    if (n)
        std::memcpy(out->words.data(), bytes, n);
    uint32_t variables = in.U32();
    for (uint32_t v = 0; v < variables && in.Fits(1, 8); ++v) {
        std::string name = in.Text();
        uint32_t uses = in.U32();
        if (!in.Fits(uses, 8))
            return false;
        for (uint32_t u = 0; u < uses; ++u) {
            int32_t scope = in.S32();
            uint32_t offset = in.U32();
            uint32_t* word = WordAt(out->words, offset, 4);
            if (!word)
                return false;
            int32_t id = Variable_FindForDebugger(name.c_str(), scope);
            out->unresolved |= id < 0;
            *word = (*word & ~kIdBits) | (uint32_t(id) & kIdBits);
        }
    }
    uint32_t functions = in.U32();
    for (uint32_t f = 0; f < functions && in.Fits(1, 8); ++f) {
        std::string name = in.Text();
        int32_t id = -1;
        Function_Find(name.c_str(), &id);
        uint32_t uses = in.U32();
        if (!in.Fits(uses, 4))
            return false;
        for (uint32_t u = 0; u < uses; ++u) {
            uint32_t* word = WordAt(out->words, in.U32(), 4);
            if (!word)
                return false;
            *word = uint32_t(id);
        }
    }
    uint32_t strings = in.U32();
    if (!in.Fits(strings, 4))
        return false;
    for (uint32_t s = 0; s < strings; ++s)
        out->strings.push_back(in.Text());
    uint32_t pushes = in.U32();
    if (!in.Fits(pushes, 4))
        return false;
    for (uint32_t p = 0; p < pushes; ++p) {
        uint32_t offset = in.U32();
        uint32_t* word = WordAt(out->words, offset, -4);
        // The operand word that follows must lie inside the block too.
        if (!word || !WordAt(out->words, offset, 0))
            return false;
        *word = kPushProgramString;
    }
    return !in.Failed();
}

namespace {

// Runs linked code where the game is paused (self, other, locals and arguments of the running bytecode, else a
// blank struct); the result is undefined unless it is done.
DebugEvaluation Debug_Evaluate(const DebugCodeBuffer& code, RValue* result)
{
    RValue_InitUndefined(result);
    WatchBlock block(code);
    if (!block.Verified())
        return DEBUG_EVAL_FAILED;
    VMContext* running = VM_CurrentContext();
    ZZObjectBase* self = running && running->self ? running->self : BlankSelf();
    ZZObjectBase* other = running && running->other ? running->other : self;
    ZZObjectBase* locals = running ? VM_RunningLocals(running) : nullptr;
    int32_t argc = running ? running->argCount : 0;
    RValue* args = running ? running->args : nullptr;
    SilentRun silent;
    DebugEvaluation outcome = DEBUG_EVAL_DONE;
    try {
        EvaluationBudget budget;
        VM_Exec(block.Code(), self, other, result, locals, argc, args);
    } catch (const DEDUDEvoruvuvu&) {
        outcome = DEBUG_EVAL_FAILED;
    } catch (const BudgetSpent&) {
        outcome = DEBUG_EVAL_OUT_OF_BUDGET;
    }
    if (outcome == DEBUG_EVAL_DONE && Error_IsPending())
        outcome = DEBUG_EVAL_FAILED;
    if (outcome != DEBUG_EVAL_DONE) {
        RValue_SetUndefined(result);
    }
    return outcome;
}

// Reads a code buffer from the bytes and runs it as Debug_Evaluate does; a buffer that does not read (or link) fails.
DebugEvaluation Debug_RunCodeBuffer(const uint8_t* bytes, int32_t size, RValue* result)
{
    DebugReader in(bytes, size_t(size > 0 ? size : 0));
    DebugCodeBuffer code;
    if (!Debug_ReadCodeBuffer(in, &code)) {
        RValue_InitUndefined(result);
        return DEBUG_EVAL_FAILED;
    }
    return Debug_Evaluate(code, result);
}

} // namespace

bool Debug_EvaluationTick()
{
    if (g_budget.depth == 0)
        return false;
    if (--g_budget.ticksLeft <= 0)
        throw BudgetSpent{};
    return true;
}

bool Debug_ConditionBreaks(const uint8_t* bytes, int32_t size)
{
    RValue result;
    DebugEvaluation outcome = Debug_RunCodeBuffer(bytes, size, &result);
    bool breaks = outcome == DEBUG_EVAL_FAILED ||
                  (outcome == DEBUG_EVAL_DONE && IsNumber(result) && RValue_ToReal(&result) > 0.5);
    RValue_Free(&result);
    return breaks;
}

void Debug_EvaluateRequest(DebugReader& in, DebugWriter& out)
{
    uint32_t n = in.U32();
    size_t countAt = out.Size();
    out.U32(0);
    uint32_t done = 0;
    for (uint32_t i = 0; i < n && in.Fits(1, 8) && !in.Failed(); ++i) {
        uint32_t tag = in.U32();
        DebugCodeBuffer code;
        bool read = Debug_ReadCodeBuffer(in, &code);
        if (in.Failed())
            break;
        RValue value;
        RValue_InitUnset(&value);
        bool ran = read && !code.unresolved && Debug_Evaluate(code, &value) == DEBUG_EVAL_DONE;
        if (!ran) {
            RValue_Free(&value);
            RValue_InitString(&value, "Unable to evaluate");
        }
        out.U32(tag);
        Debug_WriteValue(value, out);
        RValue_Free(&value);
        ++done;
    }
    out.PatchU32(countAt, done);
}
