#include "data/Data_Startup.h"

#include "data/DS_Ids.h"
#include "script/Ref_Validity.h"

void Data_InstallHooks()
{
    Ref_SetDsExists(DS_Exists);
}
