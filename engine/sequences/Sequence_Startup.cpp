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

void TimeSource_AdvanceRealTime(int64_t) {}

void TimeSource_StepAll(int64_t) {}

void Sequence_PerformRoomEvent(int32_t, int32_t) {}

void Sequence_UpdateRoomInstances() {}

void Sequence_RaiseMessageEvents() {}
