// Small numeric helpers shared by the runtime core and its users.
#pragma once

#include <cstdint>

// The value wrapped into [0, modulus): the value itself when the modulus is 0 or less or when
// 0 <= value < modulus, otherwise fmod(fmod(value, modulus) + modulus, modulus).
float Math_PositiveFmod(float value, float modulus);

// Toward zero, saturating at the int64 range; NaN gives 0.
int64_t Math_TruncateToInt64(double d);
