/*
 * Checks float wrapping into a modulus and rounding up to a power of two against tables of exact
 * results.
 */
#include "core/Math_Util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathPositiveFmod, WrapsIntoZeroToModulus)
{
    // A modulus of zero or below returns the value unchanged; -1e-8 must give 0, though adding 360
    // rounds to 360.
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

TEST(NextPowerOfTwo, SmearsTheBitsOfNMinusOne)
{
    // 5 - 1 = 100b smears to 111b, plus 1 is 8; 0 and 0x80000001 overflow to 0.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {4096, 4096}, {4097, 8192},
                                 {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

} // namespace
