// The "3D.." group of built-ins: matrices, the GPU state and lights, registered in their fixed order (their row
// indices are how compiled game code calls them).
#pragma once

void Matrix_RegisterBuiltins();
