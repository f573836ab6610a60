// Small numeric helpers shared by the runtime core and its users.
#pragma once

#include <cmath>
#include <cstdint>

// The value wrapped into [0, modulus): the value itself when the modulus is 0 or less or when
// 0 <= value < modulus, otherwise fmod(fmod(value, modulus) + modulus, modulus).
float Math_PositiveFmod(float value, float modulus);

// Toward zero, saturating at the int64 range; NaN gives 0. Inline: every array index a script computes is one.
inline int64_t Math_TruncateToInt64(double d)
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

// fmod(a, b), to the bit. Whole numbers below 2^53 in magnitude (each one a double holds exactly) take the integer
// remainder, which is fmod's result: the dividend's sign, and -0 for a whole multiple when the dividend is
// negative. Everything else (fractions, larger numbers, a divisor of 0, NaN, the infinities) goes to fmod.
inline double Math_RealRemainder(double a, double b)
{
    constexpr double kExact = 9007199254740992.0;
    if (std::fabs(a) < kExact && std::fabs(b) < kExact) {
        const int64_t x = int64_t(a), y = int64_t(b);
        if (double(x) == a && double(y) == b && y != 0) {
            const int64_t r = x % y;
            return r != 0 ? double(r) : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

// The smallest power of two at or above n (the bits of n - 1 smeared downward, plus 1): 1 gives 1, 5 gives 8,
// 0 gives 0, and anything above 2^31 gives 0.
uint32_t NextPowerOfTwo(uint32_t n);
