#include "script/Code_Arguments.h"

namespace {

int32_t g_count = 0;
RValue* g_values = nullptr;

} // namespace

int32_t Code_ArgumentCount()
{
    return g_count;
}

RValue* Code_Arguments()
{
    return g_values;
}

CodeArgumentsScope::CodeArgumentsScope(int32_t count, RValue* values) : m_savedCount(g_count), m_savedValues(g_values)
{
    g_count = values ? count : 0;
    g_values = values;
}

CodeArgumentsScope::~CodeArgumentsScope()
{
    g_count = m_savedCount;
    g_values = m_savedValues;
}
