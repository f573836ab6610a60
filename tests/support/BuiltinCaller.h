// Calling built-ins by name in tests: the row is found in the registry, made current while its handler runs (so
// argument errors name it), and its result and script error kept for the test to read.
#pragma once

#include "support/ScriptErrors.h"

#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "script/Code_Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

class BuiltinCaller {
public:
    // The result as a number (NaN for anything else); the script error in `error`.
    double Call(const char* name, std::vector<double> numbers)
    {
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            RValue_InitReal(&args[i], numbers[i]);
        return CallWith(name, args.data(), int(args.size()));
    }

    double CallWith(const char* name, RValue* args, int argc)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const BuiltinFunction* row = Function_GetRow(id);
        m_results.emplace_back();
        RValue& result = m_results.back().v;
        result.kind = VALUE_UNDEFINED;
        if (!row)
            return std::nan("");
        Function_SetCurrentRow(row);
        error = ScriptErrorOf([&] { row->handler(result, self, self, argc, args); });
        Function_SetCurrentRow(nullptr);
        return result.Kind() == VALUE_NUMBER || result.Kind() == VALUE_BOOL ? result.val : std::nan("");
    }

    const RValue& LastResult() { return m_results.back().v; }
    // Lets go of every kept result: a game's values go before the game ends, which frees what they hold.
    void ReleaseResults() { m_results.clear(); }

    std::string error;
    // The self (and other) of the calls; none by default.
    ZZObjectBase* self = nullptr;

private:
    std::deque<RValueLocal> m_results;
};

// A script array of numbers, released with the value.
struct ScriptArray {
    RValueLocal value;

    explicit ScriptArray(const std::vector<double>& numbers);
    RValue& v() { return value.v; }
};

#include "core/RefArray.h"

inline ScriptArray::ScriptArray(const std::vector<double>& numbers)
{
    Array_FromReals(&value.v, 0);
    Array_SetLength(value.v.arr, int32_t(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i)
        RValue_InitReal(&value.v.arr->items[i], numbers[i]);
}

// The numbers of an array result.
inline std::vector<double> ArrayNumbers(const RValue& value)
{
    std::vector<double> numbers;
    if (value.Kind() == VALUE_ARRAY && value.arr) {
        for (int32_t i = 0; i < value.arr->length; ++i)
            numbers.push_back(value.arr->items[i].val);
    }
    return numbers;
}
