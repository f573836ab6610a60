#include "extensions/Extension_Startup.h"

bool Extension_Load(const GameDataChunk&)
{
    return true;
}

void Extension_Load_DLLs() {}

bool Extension_Initialize()
{
    return true;
}

bool Extension_Finalize()
{
    return true;
}
