// Errors in the test programs of the layers below script execution, which has the script exception: the raise
// throws the error's text as a RaisedError, so that a test reads the message of the error a call raises as it
// would read the script exception's.
#pragma once

#include "core/Runtime_Error.h"

#include <gtest/gtest.h>

#include <string>

struct RaisedError {
    std::string message;
};

class ThrowingRaise : public testing::Environment {
public:
    void SetUp() override
    {
        Error_SetRaise([](const char* text) { throw RaisedError{text}; });
    }
    void TearDown() override { Error_SetRaise(nullptr); }
};

inline testing::Environment* const g_throwingRaise = testing::AddGlobalTestEnvironment(new ThrowingRaise);

// The message of the error the call raises; "" when it raises none.
template <typename Call>
std::string ScriptErrorOf(Call&& call)
{
    try {
        call();
    } catch (const RaisedError& e) {
        return e.message;
    }
    return "";
}

#include "support/ErrorChecks.h"
