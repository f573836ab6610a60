/*
 * Keeps the running call's argument count and values, which scopes save and restore in nested
 * fashion, and builds and frees the argument blocks of compiled functions.
 */
#include "script/Code_Arguments.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

int32_t g_CodeArgumentCount = 0;
RValue* g_CodeArguments = nullptr;

CodeArgumentsScope::CodeArgumentsScope(int32_t count, RValue* values)
    : m_savedCount(g_CodeArgumentCount), m_savedValues(g_CodeArguments)
{
    Code_SetArguments(count, values);
}

CodeArgumentsScope::~CodeArgumentsScope()
{
    // Scopes must end in reverse order of creation, as each puts back what it found.
    g_CodeArgumentCount = m_savedCount;
    g_CodeArguments = m_savedValues;
}

// --- argument blocks

void ScriptArgs_Init(ScriptArgBlock* block, int32_t count, int32_t minimum, RValue* const* values)
{
    int32_t given = count > 0 ? count : 0;
    // One given value with a minimum of 3 makes n 3, one copy and two undefined; a negative count
    // acts as 0.
    int32_t n = given > minimum ? given : (minimum > 0 ? minimum : 0);
    block->count = n;
    block->args = nullptr;
    if (n == 0)
        return;
    uint64_t bytes = uint64_t(n) * (sizeof(RValue*) + sizeof(RValue));
    auto* pointers = static_cast<RValue**>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!pointers) {
        // A failed allocation leaves an empty block, which ScriptArgs_Free accepts.
        block->count = 0;
        return;
    }
    auto* cells = reinterpret_cast<RValue*>(pointers + n);
    for (int32_t i = 0; i < n; ++i) {
        pointers[i] = &cells[i];
        if (i < given && values && values[i]) {
            RValue_Copy(&cells[i], values[i]);
        } else {
            RValue_InitUndefined(&cells[i]);
        }
    }
    block->args = pointers;
}

void ScriptArgs_Free(ScriptArgBlock* block)
{
    // Testing args first lets an empty or already freed block skip the loop.
    for (int32_t i = 0; block->args && i < block->count; ++i) {
        RValue_Free(block->args[i]);
        block->args[i]->v64 = 0;
        block->args[i]->kind = VALUE_UNDEFINED;
    }
    MemoryManager::Free(block->args);
    block->args = nullptr;
    block->count = 0;
}
