// What the start-up order, the chunk walk and the frame's step call of paths, timelines and motion. They are not
// built yet: each entry point does nothing (the preparation succeeds, no path ends) until the issues of paths,
// timelines and motion fill them. The object table's own entry points are in CObject.h.
// Main thread only.
#pragma once

class CInstance;

// Run_PreInit: the path table empty.
void Path_ResetTable();
// Start of the chunk walk: the path and timeline tables emptied.
void Path_FreeAll();
void TimeLine_Init();
// PrepareGame: false fails the preparation.
bool TimeLine_Prepare();

// --- the frame's step
// The timelines of the instances that run one advance (only while some instance runs one).
void Run_TimelineStep();
// An instance's friction and gravity applied to its speed.
void Motion_ApplyFrictionAndGravity(CInstance* instance);
// The instance advances on its path; true when the path ended in this step.
bool Motion_AdvancePath(CInstance* instance);
