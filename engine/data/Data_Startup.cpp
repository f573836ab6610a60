/*
 * Routes existence checks on data-structure and buffer references to this layer's tables.
 */
#include "data/Data_Startup.h"

#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "script/Ref_Validity.h"

void Data_InstallHooks()
{
    Ref_SetDsExists(DS_Exists);
    Ref_SetTableCount(REFTYPE_BUFFER, Buffer_Capacity);
}
