// What the start-up order calls of the data structures: their joins to the layers below (before the registry is
// filled). DS_FreeAll (DS_Ids.h) releases them at game end, restart and game change. Main thread only.
#pragma once

// Joins the ds_* built-ins to the "DS.." group and answers for data-structure references (Ref_IsValid).
void Data_InstallRegistrars();
