#include "objects/Object_Startup.h"

void Path_ResetTable() {}

void Path_FreeAll() {}

void TimeLine_Init() {}

bool TimeLine_Prepare()
{
    return true;
}
