// Calling the ds_* built-ins from tests: a game as the collector sees it, the group registered alone, values made
// in one place and released with the test, and a call by name with the built-in as the current row (its errors
// name it), its arguments lent as compiled code lends them. Every structure is released at the end of a test, so
// each test starts from id 0 of every kind.
#pragma once

#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"
#include "script/Code_Function.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

class DsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Free();
        DS_RegisterBuiltins();
        g_DsPrecision = 1e-08;
    }
    void TearDown() override
    {
        DS_FreeAll();
        Function_Free();
        g_DsPrecision = 1e-08;
    }

    // The built-in's result; the message of the script error it raised in `error`.
    const RValue& Call(const char* name, std::initializer_list<const RValue*> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const BuiltinFunction* row = Function_GetRow(id);
        std::vector<RValue> lent(args.size() + 1);
        size_t i = 0;
        for (const RValue* arg : args)
            std::memcpy(static_cast<void*>(&lent[i++]), arg, sizeof(RValue));
        RValueLocal& result = Keep();
        result.v.kind = VALUE_UNDEFINED;
        const BuiltinFunction* saved = Function_CurrentRow();
        Function_SetCurrentRow(row);
        error = ScriptErrorOf([&] { row->handler(result.v, nullptr, nullptr, int(args.size()), lent.data()); });
        Function_SetCurrentRow(saved);
        return result.v;
    }
    // The result as a number (NaN for another kind).
    double Number(const char* name, std::initializer_list<const RValue*> args)
    {
        const RValue& r = Call(name, args);
        return r.Kind() == VALUE_NUMBER || r.Kind() == VALUE_BOOL ? r.val : std::nan("");
    }
    // The id of a reference result (-99 for another kind).
    int32_t Id(const RValue& r) { return r.Kind() == VALUE_REF ? r.v32 : -99; }

    const RValue* Num(double d)
    {
        RValueLocal& v = Keep();
        RValue_InitReal(&v.v, d);
        return &v.v;
    }
    const RValue* Str(const char* text)
    {
        RValueLocal& v = Keep();
        RValue_SetString(&v.v, text);
        return &v.v;
    }
    const RValue* Kind(uint32_t kind, int64_t payload = 0)
    {
        RValueLocal& v = Keep();
        v.v.v64 = payload;
        v.v.kind = kind;
        return &v.v;
    }
    const RValue* Obj(ZZObjectBase* object)
    {
        RValueLocal& v = Keep();
        RValue_InitObject(&v.v, object);
        return &v.v;
    }
    const RValue* Arr(std::initializer_list<const RValue*> items)
    {
        RValueLocal& v = Keep();
        v.v.kind = VALUE_ARRAY;
        v.v.arr = Array_Create();
        for (const RValue* item : items)
            v.v.arr->Append(item);
        return &v.v;
    }
    const RValue* Undef() { return Kind(VALUE_UNDEFINED); }

    // A new structure of a kind by its create built-in, as the reference the script would hold.
    const RValue* Make(const char* create, std::initializer_list<const RValue*> args = {})
    {
        RValueLocal& v = Keep();
        RValue_Copy(&v.v, &Call(create, args));
        return &v.v;
    }

    // What a value shows: its text form in the way tests compare (strings quoted, numbers plain).
    static std::string Show(const RValue& v)
    {
        switch (v.Kind()) {
        case VALUE_NUMBER: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", v.val);
            return text;
        }
        case VALUE_STRING:
            return "'" + Text(v) + "'";
        case VALUE_UNDEFINED:
            return "undefined";
        default:
            return std::string("<") + RValue_KindName(&v) + ">";
        }
    }

    std::string error;
    GCTestGame m_game;

private:
    RValueLocal& Keep()
    {
        m_values.emplace_back();
        return m_values.back();
    }
    std::deque<RValueLocal> m_values;
};
