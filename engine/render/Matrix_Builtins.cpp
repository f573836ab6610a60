#include "render/Matrix_Builtins.h"

#include "render/GPU_Builtins.h"

void Matrix_RegisterBuiltins()
{
    GPU_RegisterFlushBuiltins();
    GPU_RegisterStateBuiltins();
}
