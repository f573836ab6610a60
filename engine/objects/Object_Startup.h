// What the start-up order and the chunk walk call of paths and timelines. Their loaders are not built yet: each
// entry point does nothing (and the preparation succeeds) until the issues of paths and timelines fill them. The
// object table's own entry points are in CObject.h. Main thread only.
#pragma once

// Run_PreInit: the path table empty.
void Path_ResetTable();
// Start of the chunk walk: the path and timeline tables emptied.
void Path_FreeAll();
void TimeLine_Init();
// PrepareGame: false fails the preparation.
bool TimeLine_Prepare();
