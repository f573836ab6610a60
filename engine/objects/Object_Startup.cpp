/*
 * Defines entry points that return at once, TimeLine_Prepare with true and Motion_AdvancePath with
 * false.
 */
#include "objects/Object_Startup.h"

void Path_ResetTable() {}

void Path_FreeAll() {}

void TimeLine_Init() {}

bool TimeLine_Prepare()
{
    return true;
}

void Run_TimelineStep() {}

void Motion_ApplyFrictionAndGravity(CInstance*) {}

bool Motion_AdvancePath(CInstance*)
{
    return false;
}

