#include "core/Math_Util.h"

#include <cmath>

float Math_PositiveFmod(float value, float modulus)
{
    if (modulus <= 0.0f || (value >= 0.0f && value < modulus))
        return value;
    return std::fmod(std::fmod(value, modulus) + modulus, modulus);
}
