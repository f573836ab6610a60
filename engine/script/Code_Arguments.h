// Arguments of script calls: those of the running call, and the argument block of a compiled function.
//
// The running call's arguments are a count and a contiguous array of values that Script_Execute sets for the call
// it makes (and restores afterwards), and that the argument built-in variables read and write. An event runs with
// whatever the enclosing call left: 0 and no values before the first call. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// --- the running call: inline, since the interpreter switches them on every call and return
extern int32_t g_CodeArgumentCount;
extern RValue* g_CodeArguments;
inline int32_t Code_ArgumentCount()
{
    return g_CodeArgumentCount;
}
inline RValue* Code_Arguments() // count values; may be null when the count is 0
{
    return g_CodeArguments;
}

// Makes the count and values the running call's until changed again.
inline void Code_SetArguments(int32_t count, RValue* values)
{
    g_CodeArgumentCount = values ? count : 0;
    g_CodeArguments = values;
}
// Makes the count and values the running call's for a C++ scope; the caller's come back however it is left.
class CodeArgumentsScope {
public:
    CodeArgumentsScope(int32_t count, RValue* values);
    ~CodeArgumentsScope();
    CodeArgumentsScope(const CodeArgumentsScope&) = delete;
    CodeArgumentsScope& operator=(const CodeArgumentsScope&) = delete;

private:
    int32_t m_savedCount;
    RValue* m_savedValues;
};

// --- the argument block of a compiled function that writes to its parameters
// One allocation of count value pointers followed by count values; each pointer points at its value.
struct ScriptArgBlock {
    int32_t count;
    RValue** args;
};
// count becomes the larger of the given count and the minimum; the given values are copied (references taken)
// and the rest are undefined.
void ScriptArgs_Init(ScriptArgBlock* block, int32_t count, int32_t minimum, RValue* const* values);
// Releases every value, leaves it undefined and frees the allocation.
void ScriptArgs_Free(ScriptArgBlock* block);
