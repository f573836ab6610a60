#include "sequences/Sequence_Startup.h"

void TimeSource_CreateRoots() {}

bool Sequence_Prepare()
{
    return true;
}
