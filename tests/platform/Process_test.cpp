/*
 * Checks that reading an environment variable keeps an empty value apart from no value.
 */
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(EnvironmentVariable, ReadsTheValueOrNone)
{
    setenv("TOVRICK_TEST_VARIABLE", "value with spaces", 1);
    EXPECT_EQ(OS_GetEnvironmentVariable("TOVRICK_TEST_VARIABLE"), "value with spaces");
    setenv("TOVRICK_TEST_VARIABLE", "", 1);
    EXPECT_EQ(OS_GetEnvironmentVariable("TOVRICK_TEST_VARIABLE"), "") << "set, but empty";
    unsetenv("TOVRICK_TEST_VARIABLE");
    EXPECT_EQ(OS_GetEnvironmentVariable("TOVRICK_TEST_VARIABLE"), std::nullopt);
    // A null name is answered like an unset variable, with nullopt and not an empty string.
    EXPECT_EQ(OS_GetEnvironmentVariable(nullptr), std::nullopt);
}

} // namespace
