#include "sequences/Sequence_Startup.h"

#include "script/Ref_Validity.h"

void TimeSource_CreateRoots()
{
    Ref_SetTimeSourceExists(TimeSource_Exists);
}

bool TimeSource_Exists(int32_t id)
{
    return false;
}

bool Sequence_Prepare()
{
    return true;
}
