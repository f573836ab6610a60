// Small numeric helpers shared by the runtime core and its users.
#pragma once

#include <cstdint>

// The value wrapped into [0, modulus): the value itself when the modulus is 0 or less or when
// 0 <= value < modulus, otherwise fmod(fmod(value, modulus) + modulus, modulus).
float Math_PositiveFmod(float value, float modulus);

// Toward zero, saturating at the int64 range; NaN gives 0.
int64_t Math_TruncateToInt64(double d);

// The smallest power of two at or above n (the bits of n - 1 smeared downward, plus 1): 1 gives 1, 5 gives 8,
// 0 gives 0, and anything above 2^31 gives 0.
uint32_t NextPowerOfTwo(uint32_t n);
