// The small arithmetic the particle records share: truncation of numbers that come from scripts and data files,
// and the triangle wave behind the wiggles.
#pragma once

#include <cmath>
#include <cstdint>

constexpr float kParticlePi = 3.14159265f;
constexpr float kParticleDegToRad = kParticlePi / 180.0f;

// Toward zero, held within the int32 range; NaN gives 0.
inline int32_t Particle_Trunc(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

// A value from -1 to 1: f = (k mod period) / divisor, folded above 2 (4 - f), less 1.
inline float Particle_Wiggle(int32_t k, int32_t period, int32_t divisor)
{
    float f = float(((k % period) + period) % period) / float(divisor);
    if (f > 2)
        f = 4 - f;
    return f - 1;
}

// The wiggles' phases: direction and speed move particles, size and angle change how they are drawn.
inline float Particle_DirectionWiggle(int32_t age, int32_t seed) { return Particle_Wiggle(age + 3 * seed, 24, 6); }
inline float Particle_SpeedWiggle(int32_t age, int32_t seed) { return Particle_Wiggle(age + 4 * seed, 20, 5); }
inline float Particle_SizeWiggle(int32_t age, int32_t seed) { return Particle_Wiggle(age + seed, 16, 4); }
inline float Particle_AngleWiggle(int32_t age, int32_t seed) { return Particle_Wiggle(age + 2 * seed, 16, 4); }
