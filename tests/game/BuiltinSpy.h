// Built-ins watched while the game runs: each named built-in's handler is wrapped by one that records its
// arguments (as numbers, an array as its elements in place, NaN for anything else) and then runs the real handler, so the engine draws as before.
// The handlers come back when the spy goes. Main thread only; one spy at a time.
#pragma once

#include "core/RValue.h"
#include "core/RefArray.h"
#include "script/Code_Function.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class BuiltinSpy {
public:
    struct Call {
        std::string name;
        std::vector<double> args;
    };

    explicit BuiltinSpy(std::initializer_list<const char*> names)
    {
        s_calls.clear();
        int slot = 0;
        for (const char* name : names) {
            EXPECT_LT(slot, kSlots);
            int32_t row = Function_FindBuiltinRow(name);
            EXPECT_GE(row, 0) << name;
            const char* rowName = nullptr;
            int32_t argc = 0;
            Function_Get(row, &rowName, &s_originals[slot], &argc);
            s_names[slot] = name;
            Function_Replace(name, Wrappers()[slot]);
            ++slot;
        }
        m_count = slot;
    }
    ~BuiltinSpy()
    {
        for (int slot = 0; slot < m_count; ++slot)
            Function_Replace(s_names[slot], s_originals[slot]);
    }
    BuiltinSpy(const BuiltinSpy&) = delete;
    BuiltinSpy& operator=(const BuiltinSpy&) = delete;

    // The calls of one built-in since the spy began (or since Clear), in order.
    std::vector<std::vector<double>> Of(const std::string& name) const
    {
        std::vector<std::vector<double>> out;
        for (const Call& call : s_calls)
            if (call.name == name)
                out.push_back(call.args);
        return out;
    }
    const std::vector<Call>& All() const { return s_calls; }
    void Clear() { s_calls.clear(); }

private:
    static constexpr int kSlots = 16;

    static double Number(const RValue& value)
    {
        uint32_t kind = value.Kind();
        bool number = kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
                      kind == VALUE_REF;
        return number ? RValue_ToReal(&value) : std::nan("");
    }
    template <int Slot>
    static void Wrapped(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
    {
        Call call{s_names[Slot], {}};
        for (int i = 0; i < argc; ++i) {
            if (args[i].Kind() == VALUE_ARRAY && args[i].arr) {
                for (int32_t k = 0; k < args[i].arr->length; ++k)
                    call.args.push_back(Number(args[i].arr->items[k]));
                continue;
            }
            call.args.push_back(Number(args[i]));
        }
        s_calls.push_back(std::move(call));
        s_originals[Slot](result, self, other, argc, args);
    }
    template <int... Slots>
    static std::array<BuiltinHandler, kSlots> MakeWrappers(std::integer_sequence<int, Slots...>)
    {
        return {&Wrapped<Slots>...};
    }
    static const std::array<BuiltinHandler, kSlots>& Wrappers()
    {
        static const auto wrappers = MakeWrappers(std::make_integer_sequence<int, kSlots>());
        return wrappers;
    }

    int m_count = 0;
    static inline std::vector<Call> s_calls;
    static inline std::array<const char*, kSlots> s_names{};
    static inline std::array<BuiltinHandler, kSlots> s_originals{};
};
