// The maths group of built-ins: rounding, powers and logarithms, trigonometry in radians and in degrees, the 2D
// geometry of a screen whose y axis points down (angles in degrees, counter-clockwise as seen, 0 along +x), the
// aggregates of argument lists, the random built-ins over the process's generator (core/Random.h), the maths
// epsilon and the conversions real, bool, ptr, string, chr, ansi_char, ord and handle_parse.
//
// Precision is part of the contract: the single-precision built-ins (arcsin's argument, angle_difference,
// point_distance, point_direction, lengthdir_x/y, the normalised dot products) narrow their arguments to float
// and compute in float; every other one computes in double. Degrees to radians is (x × π) / 180, radians to
// degrees (x × 180) / π, with π = 3.141592653589793 in double and 3.1415927f in float.
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// Registers the maths group: these built-ins, then the string built-ins (Function_String.h).
void Function_Math_Register();

// --- the entry points compiled scripts call without a value array (each does what its built-in does)
double Math_Abs(double x);
double Math_Sign(double x); // NaN gives -1
double Math_Clamp(double value, double low, double high);
double Math_Sin(double radians);
double Math_Cos(double radians);
double Math_DegToRad(double degrees);
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
float Math_PointDirection(float x1, float y1, float x2, float y2);
double Math_Random(double x);
double Math_IRandom(int64_t n);
double Math_IRandomRange(int64_t a, int64_t b);
// Over count values given by pointer; the result (a copy of the chosen value) is returned.
RValue* Math_Max(RValue* result, int count, RValue** values);
RValue* Math_Min(RValue* result, int count, RValue** values);
RValue* Math_Choose(RValue* result, int count, RValue** values);

// --- what other code calls
// A random integer with |result| < |n| and the sign of n, from two draws (low word first) made a 63-bit number.
// n = 0 gives 0.
int64_t Random_Int64Below(int64_t n);

// The smallest and largest dot product of the points with the axis (the separating-axis test).
struct Vec2F {
    float x;
    float y;
};
void Polygon_ProjectOnAxis(const Vec2F* points, int count, Vec2F axis, float* min, float* max);
