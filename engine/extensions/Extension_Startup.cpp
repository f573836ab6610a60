#include "extensions/Extension_Startup.h"


void Extension_Load_DLLs() {}

bool Extension_Initialize()
{
    return true;
}

bool Extension_Finalize()
{
    return true;
}
