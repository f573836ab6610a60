// The arguments of the running script call: a count and a contiguous array of values that Script_Execute sets
// for the call it makes (and restores afterwards), and that the argument built-in variables read and write. An
// event runs with whatever the enclosing call left: 0 and no values before the first call. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

int32_t Code_ArgumentCount();
RValue* Code_Arguments(); // count values; may be null when the count is 0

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
