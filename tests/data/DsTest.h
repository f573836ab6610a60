// Calling the ds_* built-ins from tests (support/BuiltinCall.h): a game as the collector sees it, the group registered
// alone, and what the structures' tests read of the results. Every structure is released at the end of a test, so
// each test starts from id 0 of every kind.
#pragma once

#include "core/RValue.h"
#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"
#include "script/Code_Function.h"
#include "support/BuiltinCall.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

class DsTest : public testing::Test, public BuiltinCalls {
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

    // The result as a number (NaN for another kind).
    double Number(const char* name, std::initializer_list<const RValue*> args)
    {
        const RValue& r = Call(name, args);
        return r.Kind() == VALUE_NUMBER || r.Kind() == VALUE_BOOL ? r.val : std::nan("");
    }
    // The id of a reference result (-99 for another kind).
    int32_t Id(const RValue& r) { return r.Kind() == VALUE_REF ? r.v32 : -99; }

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
};
