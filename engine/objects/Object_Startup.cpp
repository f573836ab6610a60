#include "objects/Object_Startup.h"

void Path_ResetTable() {}

void Path_FreeAll() {}

void TimeLine_Init() {}

void Object_InitTable() {}

bool TimeLine_Prepare()
{
    return true;
}

bool Object_Prepare()
{
    return true;
}
