// The "3D.." group of built-ins: matrices, the matrix stack, the GPU state and lights, registered in their fixed
// order (their row indices are how compiled game code calls them). Script matrices are arrays of 16 numbers in
// Matrix4's order; a result array, when given as the last argument, must hold exactly 16 items and receives the
// values in place of a returned array.
// Main thread only.
#pragma once

#include <cstdint>

struct Matrix4;

constexpr int32_t kMatrixStackSize = 51;

void Matrix_RegisterBuiltins();

// The script-side matrix stack (independent of the renderer's slots): depth 0..50, entry 0 the base.
int32_t Matrix_StackDepth();
const Matrix4& Matrix_StackTop();
// Depth 0 and entry 0 the identity.
void Matrix_StackClear();
