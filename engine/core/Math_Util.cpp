/*
 * Wraps floats into a positive range and rounds integers up to powers of two.
 */
#include "core/Math_Util.h"

#include <cmath>

float Math_PositiveFmod(float value, float modulus)
{
    if (modulus <= 0.0f || (value >= 0.0f && value < modulus))
        return value;
    // -30 with modulus 360 gives -30, then 330; the outer fmod brings a positive remainder back
    // below the modulus.
    return std::fmod(std::fmod(value, modulus) + modulus, modulus);
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // Keeps exact powers: 8 becomes 7 and returns to 8, while 5 becomes 4, fills to 7 and gives 8.
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}
