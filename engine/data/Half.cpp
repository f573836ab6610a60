/*
 * Converts between numbers and 16-bit halves by moving bit fields rather than by arithmetic.
 * Exponents are rebiased by 112, the difference between the biases 127 and 15, so 1.0 (exponent
 * 127) becomes 0x3C00.
 */
#include "data/Half.h"

#include <bit>

uint16_t Half_FromFloat(double value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(float(value));
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int32_t exponent = int32_t((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF && mantissa != 0)
        return uint16_t(sign | 0x7E00);
    // Adding 0x2000 when bit 12 is set raises the ten kept bits by one, so a normal half's ties
    // round away from zero: mantissa 0x1000 gives 1 after the shift by 13.
    const uint32_t rounded = (mantissa & 0x1000) ? mantissa + 0x2000 : mantissa;
    if (exponent >= 143)
        return uint16_t(sign | 0x7C00);
    if (exponent >= 113) {
        // The round-up carried out of the mantissa, so the exponent rises by one instead; exponent
        // 142 then gives 31, which is infinity.
        if (rounded >= 0x800000)
            return uint16_t(sign | uint32_t(exponent - 111) << 10);
        return uint16_t(sign | uint32_t(exponent - 112) << 10 | rounded >> 13);
    }
    if (exponent >= 103)
        return uint16_t(sign | (rounded | 0x800000) >> (126 - exponent));
    return uint16_t(sign);
}

float Half_ToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    if (exponent == 0x1F)
        return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
    if (exponent == 0) {
        if (mantissa == 0)
            return std::bit_cast<float>(sign);
        // A subnormal: shift the mantissa up to its leading one, lowering the exponent as it goes.
        exponent = 113;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --exponent;
        }
        return std::bit_cast<float>(sign | exponent << 23 | (mantissa & 0x3FF) << 13);
    }
    return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
}
