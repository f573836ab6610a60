// What the start-up order calls of the sequences and time sources. They are not built yet: each entry point does
// nothing (and Sequence_Prepare succeeds) until the sequences issue fills it. Main thread only.
#pragma once

// The root time sources (two real-time, one game-time); Run_PreInit.
void TimeSource_CreateRoots();
// The sequence step of PrepareGame; false fails the preparation.
bool Sequence_Prepare();
