#include "render/Render_Startup.h"

#include "render/Matrix_Builtins.h"
#include "script/Code_Function.h"

void Render_InstallRegistrars()
{
    Function_AddRegistrar("3D..", Matrix_RegisterBuiltins);
}

void GR_InitCircleTable() {}

void GR_SupportList_Reset() {}
