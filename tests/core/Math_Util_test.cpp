#include "core/Math_Util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathPositiveFmod, WrapsIntoZeroToModulus)
{
    const struct {
        float value;
        float modulus;
        float result;
    } cases[] = {
        {-1, 360, 359},  {370, 360, 10},   {5, 0, 5},          {5, -3, 5},      {0, 360, 0},
        {359.5f, 360, 359.5f}, {360, 360, 0}, {-360, 360, 0},  {-720.5f, 360, 359.5f},
        {-0.25f, 1, 0.75f}, {7, 2.5f, 2},  {-1e-8f, 360, 0},   {1e9f, 7, std::fmod(1e9f, 7.0f)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Math_PositiveFmod(c.value, c.modulus), c.result) << c.value << " mod " << c.modulus;
    EXPECT_TRUE(std::isnan(Math_PositiveFmod(NAN, 360)));
}

} // namespace
