// The array built-ins and variable_clone called through the registry, with small native callbacks that record
// what they were called with, and a compact text of values to compare whole arrays in one line:
// numbers as %g, strings in double quotes, int32 as i1, int64 as L1, bool as true/false, arrays as [a,b].
#pragma once

#include "core/RValue_Compare.h"
#include "core/RefArray.h"
#include "script/Array_Builtins.h"
#include "script/Variable_Clone.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace arraytest {

inline std::string Show(const RValue& v)
{
    char text[64];
    switch (v.Kind()) {
    case VALUE_NUMBER:
        std::snprintf(text, sizeof text, "%g", v.val);
        return text;
    case VALUE_STRING:
        return "\"" + Text(v) + "\"";
    case VALUE_INT32:
        return "i" + std::to_string(v.v32);
    case VALUE_INT64:
        return "L" + std::to_string(v.v64);
    case VALUE_BOOL:
        return v.val != 0 ? "true" : "false";
    case VALUE_UNDEFINED:
        return "undefined";
    case VALUE_UNSET:
        return "unset";
    case VALUE_ARRAY: {
        std::string out = "[";
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i)
            out += (i ? "," : "") + Show(v.arr->items[i]);
        return out + "]";
    }
    default:
        return RValue_KindName(&v);
    }
}

// What the recording callbacks were called with, one "(a,b,...)" per call.
inline std::vector<std::string> g_calls;
// The array the growing and shrinking callbacks change.
inline RefArray* g_target = nullptr;

inline void Record(int argc, RValue* args)
{
    std::string call = "(";
    for (int i = 0; i < argc; ++i)
        call += (i ? "," : "") + Show(args[i]);
    g_calls.push_back(call + ")");
}

// (element, index) -> element x 2
inline void T_Twice(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    RValue_InitReal(&result, RValue_ToReal(&args[0]) * 2);
}

// (element, index) -> element is even
inline void T_Even(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    RValue_InitBool(&result, int64_t(RValue_ToReal(&args[0])) % 2 == 0);
}

// (accumulator, element, index) -> accumulator + element
inline void T_Sum(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    RValue_InitReal(&result, RValue_ToReal(&args[0]) + RValue_ToReal(&args[1]));
}

// (accumulator, element, index) -> element
inline void T_Keep(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    RValue_Copy(&result, &args[1]);
}

// (index) -> index x 10
inline void T_Tens(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    RValue_InitReal(&result, RValue_ToReal(&args[0]) * 10);
}

// The callbacks that change the target array while a walk runs: one more element, or none left.
inline void T_Grow(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    RValue more;
    RValue_InitReal(&more, 99);
    Array_Push(g_target, 1, &more);
    RValue_InitBool(&result, true);
}

inline void T_Empty(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Record(argc, args);
    Array_SetLength(g_target, 0);
    RValue_InitBool(&result, true);
}

inline void T_Throws(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Runtime_Error("callback failed");
}

} // namespace arraytest

class ArrayTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Array_RegisterBuiltins();
        Clone_RegisterBuiltins();
        Function_Add("t_twice", arraytest::T_Twice, -1, 0);
        Function_Add("t_even", arraytest::T_Even, -1, 0);
        Function_Add("t_sum", arraytest::T_Sum, -1, 0);
        Function_Add("t_keep", arraytest::T_Keep, -1, 0);
        Function_Add("t_tens", arraytest::T_Tens, -1, 0);
        Function_Add("t_grow", arraytest::T_Grow, -1, 0);
        Function_Add("t_empty", arraytest::T_Empty, -1, 0);
        Function_Add("t_throws", arraytest::T_Throws, -1, 0);
        arraytest::g_calls.clear();
    }
    void TearDown() override
    {
        arraytest::g_target = nullptr;
        g_MathEpsilon = 1e-05;
        Array_SetRefCounting(false);
        Array_SetCurrentOwner(0);
        Error_SetErrorOnWarning(false);
        BuiltinTest::TearDown();
    }

    // A registered function as a script passes it: its id.
    const RValue* Fn(const char* name)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        return Num(id);
    }
    const RValue* Nums(std::initializer_list<double> numbers) { return NumberArray(numbers); }
    const RValue* NumberArray(const std::vector<double>& numbers)
    {
        std::vector<const RValue*> items;
        for (double n : numbers)
            items.push_back(Num(n));
        return ArrOf(items);
    }
    const RValue* ArrOf(const std::vector<const RValue*>& items)
    {
        const RValue* array = Arr({});
        for (const RValue* item : items)
            array->arr->Append(item);
        return array;
    }
    const RValue* Int32(int32_t n) { return Kind(VALUE_INT32, uint32_t(n)); }
    const RValue* Bool(bool b)
    {
        const RValue* v = Num(b ? 1 : 0);
        const_cast<RValue*>(v)->kind = VALUE_BOOL;
        return v;
    }

    // The call's result as text, or "error: <message>" when it raised one.
    std::string Run(const char* name, std::initializer_list<const RValue*> args)
    {
        std::string shown = arraytest::Show(Call(name, args));
        return error.empty() ? shown : "error: " + error;
    }
    static std::string Calls()
    {
        std::string all;
        for (const std::string& call : arraytest::g_calls)
            all += call;
        return all;
    }
};
