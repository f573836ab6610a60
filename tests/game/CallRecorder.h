// A recording fake over built-ins: while it lives, the named built-ins are recorded (name and arguments as numbers)
// and then either run as before or, for the names given as silent, not run at all; a built-in given an answer
// returns that number instead of running.
#pragma once

#include "core/RValue.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Swaps the handlers of chosen built-ins for Record, which learns from the row being called which
// of them it stands in for, notes the call, then answers it, forwards it or does nothing. The
// calls, saved handlers and answers are static because Record is a plain handler with no object of
// its own, so one recorder at most may live at a time. Names are hooked by the constructor or
// later by Answer, and the destructor gives them back their saved handlers.
class CallRecorder {
public:
    struct Call {
        std::string name;
        std::vector<double> args;
    };

    CallRecorder(std::initializer_list<const char*> recorded, std::initializer_list<const char*> silent = {})
    {
        s_calls.clear();
        for (const char* name : recorded)
            Hook(name, true);
        for (const char* name : silent)
            Hook(name, false);
    }
    ~CallRecorder()
    {
        for (const auto& [name, hook] : s_hooks)
            Function_Replace(name.c_str(), hook.original);
        s_hooks.clear();
        s_answers.clear();
        s_calls.clear();
    }
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    // From now on the built-in is recorded and answers the number.
    static void Answer(const char* name, double value)
    {
        // A name hooked already keeps its entry: hooking it again would save the handler then in
        // its row over the first one saved.
        if (!s_hooks.count(name))
            Hook(name, false);
        s_answers[name] = value;
    }

    static std::vector<Call>& Calls() { return s_calls; }
    static void Clear() { s_calls.clear(); }
    static std::vector<Call> Named(const std::string& name)
    {
        std::vector<Call> out;
        std::copy_if(s_calls.begin(), s_calls.end(), std::back_inserter(out),
                     [&](const Call& call) { return call.name == name; });
        return out;
    }
    static size_t Count(const std::string& name) { return Named(name).size(); }

private:
    struct Hook_ {
        BuiltinHandler original;
        bool forward;
    };

    static void Hook(const char* name, bool forward)
    {
        const int32_t row = Function_FindBuiltinRow(name);
        // A name without a row is passed over, so nothing is recorded for it and nothing has to be
        // restored.
        if (row < 0)
            return;
        const char* rowName = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Function_Get(row, &rowName, &handler, &argc);
        s_hooks[name] = {handler, forward};
        Function_Replace(name, Record);
    }

    static void Record(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
    {
        const char* name = Function_GetName(Function_CurrentRow());
        Call call{name, {}};
        for (int i = 0; i < argc; ++i) {
            const uint32_t kind = args[i].Kind();
            const bool number = kind == VALUE_NUMBER || kind == VALUE_BOOL || kind == VALUE_INT32 ||
                                kind == VALUE_INT64 || kind == VALUE_REF;
            // An argument that is no number still takes its place as NaN, so positions match the
            // call; NaN equals nothing, itself included, so look for it with std::isnan.
            call.args.push_back(number ? RValue_ToReal(&args[i]) : std::nan(""));
        }
        // Stored before the original runs, so a recorded built-in called from inside it comes
        // later in the list.
        s_calls.push_back(std::move(call));
        const Hook_& hook = s_hooks[name];
        if (auto answer = s_answers.find(name); answer != s_answers.end())
            RValue_InitReal(&result, answer->second);
        else if (hook.forward && hook.original)
            hook.original(result, self, other, argc, args);
    }

    static inline std::vector<Call> s_calls;
    static inline std::map<std::string, Hook_> s_hooks;
    static inline std::map<std::string, double> s_answers;
};
