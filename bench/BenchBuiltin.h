// Built-ins called as compiled code calls them, for the benchmarks that time a script's view of a subsystem: the
// row found once by name, the arguments lent bitwise, the result left to the caller to release.
#pragma once

#include "core/RValue.h"
#include "script/Code_Function.h"

#include <initializer_list>

class Builtin {
public:
    explicit Builtin(const char* name)
    {
        int32_t id = -1;
        if (Function_Find(name, &id))
            m_handler = Function_GetRow(id)->handler;
    }

    // The result, which the caller releases.
    RValue Call(std::initializer_list<RValue> args) const
    {
        RValue result;
        RValue_InitUndefined(&result);
        m_handler(result, nullptr, nullptr, int(args.size()), const_cast<RValue*>(args.begin()));
        return result;
    }

private:
    BuiltinHandler m_handler = nullptr;
};

inline RValue Number(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

// The value lent bitwise, as compiled code lends its arguments.
inline RValue Lent(const RValue& value)
{
    RValue v;
    v.v64 = value.v64;
    v.flags = value.flags;
    v.kind = value.kind;
    return v;
}
