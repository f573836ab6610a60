// What the start-up order and the chunk walk call of paths, timelines and the object table. Their loaders are
// not built yet: each entry point does nothing (and the preparations succeed) until the issues of paths,
// timelines and object types fill them. Main thread only.
#pragma once

// Run_PreInit: the path table empty.
void Path_ResetTable();
// Start of the chunk walk: the path and timeline tables emptied, the object table made empty.
void Path_FreeAll();
void TimeLine_Init();
void Object_InitTable();
// PrepareGame: false fails the preparation.
bool TimeLine_Prepare();
bool Object_Prepare();
