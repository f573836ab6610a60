// Script errors in tests. A test program that includes this counts as a game whose variable names are loaded:
// a script error on the main thread throws the script exception, as it does while a game runs. A test reads the
// message of the error a call raises, or the messages of errors raised while errors are suppressed.
#pragma once

#include "script/Script_Error.h"

#include <gtest/gtest.h>

#include <string>

class ThrowingScriptErrors : public testing::Environment {
public:
    void SetUp() override { Error_SetVariableNamesLoaded(true); }
};

inline testing::Environment* const g_throwingScriptErrors =
    testing::AddGlobalTestEnvironment(new ThrowingScriptErrors);

// The message of the script exception the call throws; "" when it throws none.
template <typename Call>
std::string ScriptErrorOf(Call&& call)
{
    try {
        call();
    } catch (const DEDUDEvoruvuvu& e) {
        return e.Message();
    }
    return "";
}

#include "support/ErrorChecks.h"
