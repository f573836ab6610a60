// IEEE half-precision floats (1 sign, 5 exponent, 10 mantissa bits): the f16 type of the byte buffers and the
// 16-bit float texels of surfaces. Any thread.
#pragma once

#include <cstdint>

// The double is narrowed to a float first. Normal halves round at the mantissa's 13th bit, so magnitudes that
// round above 65504 become infinity (0x7C00); halves below 2^-14 become subnormals, below 2^-24 rounding down to
// zero; infinity 0x7C00, NaN 0x7E00; the sign is kept in bit 15 throughout.
uint16_t Half_FromFloat(double value);
// Exact: every half is a float (subnormals normalised; infinity, NaN with its payload, and the sign kept).
float Half_ToFloat(uint16_t half);
