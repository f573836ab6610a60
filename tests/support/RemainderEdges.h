// Dividends and divisors where a remainder could part from fmod's: both signs of zero, whole numbers about 2^31,
// 2^53 and past them, fractions, divisors below 1e-10, the smallest and largest doubles, NaN and the infinities;
// and the bitwise comparison of results (-0 is not 0, any NaN is any NaN).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

inline std::vector<double> RemainderEdges()
{
    using Limits = std::numeric_limits<double>;
    const double twoTo53 = 9007199254740992.0;
    return {0.0,           -0.0,          1,           -1,          2,           -3,
            7,             -7,            0.5,         -2.5,        1e-10,       1e-11,
            2147483647.0,  -2147483648.0, 4294967296.0, 4503599627370497.0, twoTo53 - 1, -(twoTo53 - 1),
            twoTo53,       -twoTo53,      twoTo53 + 2, 9.2233720368547758e18, 1e300,   -1e300,
            Limits::min(), Limits::denorm_min(), Limits::max(), Limits::quiet_NaN(), Limits::infinity(),
            -Limits::infinity()};
}

inline bool SameBits(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The number as int32 or int64 when it is whole and within that kind's range.
inline bool WholeInt32(double d)
{
    return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
}
inline bool WholeInt64(double d)
{
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d);
}
