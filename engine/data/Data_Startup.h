// What the start-up order calls of the data structures: their joins to the layers below. The ds_* built-ins
// join the "DS.." group through the runner's group table; DS_FreeAll (DS_Ids.h) releases them at game end,
// restart and game change. Main thread only.
#pragma once

// Answers for data-structure and buffer references (Ref_IsValid).
void Data_InstallHooks();
