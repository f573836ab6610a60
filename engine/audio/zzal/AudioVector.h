// Four floats (or four 32-bit lanes) worked on together by the mixer and the buses. Each lane goes through the
// same operations in the same order as the scalar code would, and the build fuses no multiply-add: a vector
// result is bit for bit the scalar one.
#pragma once

#include <cstdint>
#include <cstring>

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using UInt4 = uint32_t __attribute__((vector_size(16)));

inline Float4 Load4(const float* at)
{
    Float4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

inline void Store4(float* at, Float4 v)
{
    std::memcpy(at, &v, sizeof v);
}

// The lanes of when where the mask is set, else those of otherwise.
inline Float4 Select4(Int4 mask, Float4 when, Float4 otherwise)
{
    return Float4((Int4(when) & mask) | (Int4(otherwise) & ~mask));
}
