/*
 * Makes, keeps and runs code blocks. The constructor of a block looks its index up in the compiled
 * game's script table first and among the bytecode entries second, and that choice decides how
 * Code_Execute runs it. The compiled game and the entries must therefore be set before the blocks
 * are made. Every block joins a linked list, and those made by Code_CreateBlock are also owned by
 * the code table.
 */
#include "script/Code_Main.h"

#include "core/MemoryManager.h"
#include "core/Profiler_Scope.h"
#include "core/RValue.h"
#include "script/Code_Arguments.h"
#include "script/Script_Error.h"
#include "script/VM_Buffer.h"
#include "script/VM_Exec.h"

#include <cstring>

// Never 0, the stamp of nothing resolved.
uint64_t g_CodeStamp = 1;

namespace {

// Not owned. Blocks keep pointers into its script table, so it must outlive them.
const CompiledGameDescriptor* g_game = nullptr;
bool g_executionOff = false;

// Every block made, newest first.
CCode* g_firstBlock = nullptr;

// The code table: blocks by the index Code_CreateBlock gave them (entries may be null).
CCode** g_table = nullptr;
int32_t g_tableCount = 0;
int32_t g_tableCapacity = 0;

bool StartsWith(const char* text, const char* prefix)
{
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The capacity grows by half; it always makes room for the next entry.
bool GrowTable()
{
    // From 0 the formula gives 0, and the test below lifts it to 1; after that the capacity runs
    // 2, 3, 5, 8.
    int32_t grown = (g_tableCapacity * 3 + 1) / 2;
    if (grown <= g_tableCount)
        grown = g_tableCount + 1;
    void* table = MemoryManager::ReAlloc(g_table, sizeof(CCode*) * uint64_t(grown), __FILE__, __LINE__, false);
    if (!table)
        return false;
    g_table = static_cast<CCode**>(table);
    g_tableCapacity = grown;
    return true;
}

const CodeEntry* g_entries = nullptr;
int32_t g_entryCount = 0;
CodeDebugLookup g_debugLookup = nullptr;

ZZObjectBase* g_currentSelf = nullptr;

// The block's self is the current self while it runs; the caller's comes back however the block is left.
class CurrentSelfScope {
public:
    explicit CurrentSelfScope(ZZObjectBase* self) : m_saved(g_currentSelf) { g_currentSelf = self; }
    ~CurrentSelfScope() { g_currentSelf = m_saved; }
    CurrentSelfScope(const CurrentSelfScope&) = delete;
    CurrentSelfScope& operator=(const CurrentSelfScope&) = delete;

private:
    ZZObjectBase* m_saved;
};

void RunCompiled(ZZObjectBase* self, ZZObjectBase* other, const CCode* code, RValue* result)
{
    TSLEntryFunction function = code->m_pCompiledEntry->function;
    if (!function)
        return;
    // The stored pointer type is a mere carrier, so the function must be cast back to the
    // signature it was compiled with. An event has no result parameter and leaves the result
    // untouched.
    if (code->m_usesScriptSignature)
        reinterpret_cast<TSLFunction>(function)(self, other, result, 0, nullptr);
    else
        reinterpret_cast<TSLEventFunction>(function)(self, other);
}

} // namespace

void Code_SetCompiledGame(const CompiledGameDescriptor* game)
{
    g_game = game;
    ScriptStackFrame_SetHeadSlot(game ? game->stackTraceHead : nullptr);
}

const CompiledGameDescriptor* Code_GetCompiledGame()
{
    return g_game;
}

void Code_SetExecutionOff(bool off)
{
    g_executionOff = off;
}

void Code_SetEntries(const CodeEntry* entries, int32_t count)
{
    // A null table or a count of 0 or less ends as null and 0 together, so testing the count is
    // enough elsewhere.
    g_entries = entries && count > 0 ? entries : nullptr;
    g_entryCount = g_entries ? count : 0;
}

int32_t Code_EntryCount()
{
    return g_entryCount;
}

void Code_SetDebugLookup(CodeDebugLookup lookup)
{
    g_debugLookup = lookup;
}

namespace {

void TakeBytecode(CCode* code, const CodeEntry& entry)
{
    code->m_pName = entry.name;
    code->m_pBytecode = new VMBuffer(entry.code, entry.length);
    code->m_pBytecode->m_localsCount = entry.localsCount;
    code->m_pBytecode->m_argumentWord = entry.argumentWord;
    code->m_pBytecode->m_entryOffset = entry.entryOffset;
    code->m_localsCount = entry.localsCount;
    // An argument word of 0x4002 gives 2 arguments here, and its top three bits give 2,
    // CODE_FLAG_KEEP_LOCALS, for the flags.
    code->m_argumentCount = entry.argumentWord & 0x1FFF;
    code->m_flags |= uint32_t(entry.argumentWord >> 13) & 7;
    const uint32_t* words = nullptr;
    int32_t wordCount = 0;
    // The lookup writes the source pointer straight into the block, so an answer without words can
    // still supply the source text.
    if (g_debugLookup && g_debugLookup(code->m_codeIndex, &words, &wordCount, &code->m_pSource) && words)
        code->m_pDebugWords = new VMBuffer(words, wordCount, false);
}

} // namespace

CCode::CCode(int32_t codeIndex) : m_codeIndex(codeIndex & 0x7FFFFFFF)
{
    // A compiled row wins over an entry of the same index, and entries are not renumbered: with 10
    // compiled rows, index 10 takes g_entries[10], not g_entries[0].
    if (g_game && m_codeIndex < g_game->scriptCount) {
        m_pCompiledEntry = &g_game->scripts[m_codeIndex];
        m_pName = m_pCompiledEntry->name;
        m_usesScriptSignature = StartsWith(m_pName, "tsl_Script") || StartsWith(m_pName, "tsl_GlobalScript");
    }
    else if (m_codeIndex < g_entryCount)
        TakeBytecode(this, g_entries[m_codeIndex]);
    // Brings back the bit masked off above: 0x80000005 is row 5 marked as a constructor. The OR
    // keeps the flags taken from the argument word.
    m_flags |= uint32_t(codeIndex) & CODE_FLAG_CONSTRUCTOR;
    m_pNext = g_firstBlock;
    if (g_firstBlock)
        g_firstBlock->m_pPrev = this;
    g_firstBlock = this;
    Code_MoveStamp();
}

CCode::~CCode()
{
    // Moving the stamp makes callees resolved earlier count as stale, so that nobody goes on using
    // this block through them.
    Code_MoveStamp();
    delete m_pBytecode;
    delete m_pDebugWords;
    (m_pPrev ? m_pPrev->m_pNext : g_firstBlock) = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = m_pPrev;
}

CCode* Code_FirstBlock()
{
    return g_firstBlock;
}

// Stored indices have bit 31 removed, so a search value that still carries the constructor bit
// finds nothing. Of several blocks with one index the newest is found.
CCode* Code_FindByCodeIndex(int32_t codeIndex)
{
    for (CCode* code = g_firstBlock; code; code = code->m_pNext) {
        if (code->m_codeIndex == codeIndex)
            return code;
    }
    return nullptr;
}

int32_t Code_CreateBlock(int32_t codeIndex)
{
    // Room is made before the block, so a failed growth leaves no block behind in the list.
    if (g_tableCount + 1 > g_tableCapacity && !GrowTable())
        return 0;
    CCode* code = (g_game || g_entryCount > 0) && codeIndex != -1 ? new CCode(codeIndex) : nullptr;
    // A null entry takes up an index too, so later blocks keep their positions.
    g_table[g_tableCount] = code;
    return g_tableCount++;
}

CCode* Code_GetBlock(int32_t index)
{
    return index >= 0 && index < g_tableCount ? g_table[index] : nullptr;
}

void Code_FreeTable()
{
    // Each deleted block unlinks itself from the list of all blocks; deleting a null entry does
    // nothing.
    for (int32_t i = 0; i < g_tableCount; ++i)
        delete g_table[i];
    MemoryManager::Free(g_table);
    g_table = nullptr;
    g_tableCount = 0;
    g_tableCapacity = 0;
}

bool Code_Execute(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result)
{
    if (g_executionOff)
        return true;
    // Comes after the execution test, so with execution off a pending error stays pending, while a
    // null block still clears it.
    Error_ClearPending();
    if (!code)
        return true;
    if (code->m_pCompiledEntry) {
        CurrentSelfScope current(self);
        RunCompiled(self, other, code, result);
    }
    else if (code->m_pBytecode && code->m_pBytecode->m_size > 0) {
        // A block with neither a compiled row nor bytecode gets past both branches and runs
        // nothing.
        CurrentSelfScope current(self);
        ProfilerScope section(PROFILE_CODE, uint32_t(code->m_codeIndex) & ~CODE_FLAG_CONSTRUCTOR);
        VM_Exec(code, self, other, result, nullptr, Code_ArgumentCount(), Code_Arguments());
    }
    return true;
}

bool Code_ExecuteChecked(ZZObjectBase* self, ZZObjectBase* other, CCode* code, RValue* result)
{
    return Code_Execute(self, other, code, result);
}

ZZObjectBase* Code_CurrentSelf()
{
    return g_currentSelf;
}
