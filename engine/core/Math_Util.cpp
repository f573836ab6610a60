#include "core/Math_Util.h"

#include <cmath>

float Math_PositiveFmod(float value, float modulus)
{
    if (modulus <= 0.0f || (value >= 0.0f && value < modulus))
        return value;
    return std::fmod(std::fmod(value, modulus) + modulus, modulus);
}

int64_t Math_TruncateToInt64(double d)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(d))
        return 0;
    if (d >= kTwoTo63)
        return INT64_MAX;
    if (d <= -kTwoTo63)
        return INT64_MIN;
    return int64_t(d);
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}
