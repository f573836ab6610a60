#include "data/Data_Startup.h"

#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"
#include "script/Code_Function.h"
#include "script/Ref_Validity.h"

void Data_InstallRegistrars()
{
    Function_AddRegistrar("DS..", DS_RegisterBuiltins);
    Ref_SetDsExists(DS_Exists);
}
