// What the start-up order calls of the sequences and time sources. They are not built yet: each entry point does
// nothing (Sequence_Prepare succeeds, no time source exists) until the sequences issue fills it. Main thread only.
#pragma once

#include <cstdint>

// The root time sources (two real-time, one game-time); Run_PreInit. From then on the time sources answer for
// time-source references.
void TimeSource_CreateRoots();
// Whether a time source of that id exists.
bool TimeSource_Exists(int32_t id);
// The sequence step of PrepareGame; false fails the preparation.
bool Sequence_Prepare();
