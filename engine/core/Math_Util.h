// Small numeric helpers shared by the runtime core and its users.
#pragma once

// The value wrapped into [0, modulus): the value itself when the modulus is 0 or less or when
// 0 <= value < modulus, otherwise fmod(fmod(value, modulus) + modulus, modulus).
float Math_PositiveFmod(float value, float modulus);
