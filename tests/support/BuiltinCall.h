// Calling registered built-ins from tests: values made in one place and released with the test, and a call by name
// with the built-in as the current row (its errors name it), its arguments lent as compiled code lends them
// (BuiltinCalls, for any fixture that registers the built-ins it calls); and BuiltinTest, the fake game with the
// object-model, type, weak-reference and struct built-ins registered and a global object.
#pragma once

#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "script/Function_Internals.h"
#include "script/Struct_Builtins.h"
#include "script/Type_Builtins.h"
#include "support/FakeGame.h"
#include "support/GCTestGame.h"
#include "support/TestValues.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

class BuiltinCalls {
protected:
    // The built-in's result, or the message of the script error it raised in "error".
    const RValue& Call(const char* name, std::initializer_list<const RValue*> args, ZZObjectBase* self = nullptr)
    {
        return CallWith(name, std::vector<const RValue*>(args), self);
    }
    const RValue& CallWith(const char* name, const std::vector<const RValue*>& args, ZZObjectBase* self = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const BuiltinFunction* row = Function_GetRow(id);
        std::vector<RValue> lent(args.size());
        size_t i = 0;
        for (const RValue* arg : args)
            std::memcpy(static_cast<void*>(&lent[i++]), arg, sizeof(RValue));
        RValueLocal& result = Keep();
        result.v.kind = VALUE_UNDEFINED;
        const BuiltinFunction* saved = Function_CurrentRow();
        Function_SetCurrentRow(row);
        error = ScriptErrorOf([&] { row->handler(result.v, self, self, int(lent.size()), lent.data()); });
        Function_SetCurrentRow(saved);
        return result.v;
    }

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
    const RValue* Obj(ZZObjectBase* object)
    {
        RValueLocal& v = Keep();
        RValue_InitObject(&v.v, object);
        return &v.v;
    }
    const RValue* Kind(uint32_t kind, int64_t payload = 0)
    {
        RValueLocal& v = Keep();
        v.v.v64 = payload;
        v.v.kind = kind;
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

    // A value that lives as long as the test.
    RValueLocal& Keep()
    {
        m_values.emplace_back();
        return m_values.back();
    }

    std::string error;
    GCTestGame m_game;

private:
    // Released before the game they were made in.
    std::deque<RValueLocal> m_values;
};

class BuiltinTest : public FakeGameTest, public BuiltinCalls {
protected:
    void SetUp() override
    {
        FakeGameTest::SetUp();
        Function_RegisterInternals();
        Type_RegisterBuiltins();
        WeakRef_RegisterBuiltins();
        Struct_RegisterBuiltins();
    }

    // A new plain struct kept alive while the test runs.
    ZZObjectBase* NewStruct()
    {
        ZZObjectBase* s = NewTestStruct();
        GC_KeepAlive(s);
        return s;
    }

    static bool IsTrue(const RValue& v) { return v.Kind() == VALUE_BOOL && v.val != 0; }
    static bool IsFalse(const RValue& v) { return v.Kind() == VALUE_BOOL && v.val == 0; }
};
