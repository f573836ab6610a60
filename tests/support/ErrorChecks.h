// The checks of the errors a call raises, shared by the two ways a test program raises them: ScriptErrors.h
// (script execution's own raise, the script exception) and RaisedErrors.h (programs of the layers below it).
// Included by those headers after their ScriptErrorOf.
#pragma once

#include "core/Runtime_Error.h"

#include <gtest/gtest.h>

#include <string>

// Runs the call with errors suppressed, as built-ins that try a conversion do: nothing is thrown, and the answer
// says whether an error was raised.
template <typename Call>
bool RaisesWhileSuppressed(Call&& call)
{
    Error_ClearPending();
    bool previous = Error_SetSuppressed(true);
    call();
    Error_SetSuppressed(previous);
    bool raised = Error_IsPending();
    Error_ClearPending();
    return raised;
}

// The call gives `value` when the error reporter returns (errors suppressed), and raises `error` ("" for none).
template <typename T, typename Call>
void ExpectResultAndError(Call call, T value, const std::string& error)
{
    T result{};
    EXPECT_EQ(RaisesWhileSuppressed([&] { result = call(); }), !error.empty());
    EXPECT_EQ(result, value);
    EXPECT_EQ(ScriptErrorOf(call), error);
}
