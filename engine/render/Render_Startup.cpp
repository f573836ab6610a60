#include "render/Render_Startup.h"

#include "render/GR_DrawState.h"
#include "render/Graphics_Builtins.h"
#include "render/Matrix_Builtins.h"
#include "render/Shader.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"
#include "script/Code_Function.h"

void Render_InstallRegistrars()
{
    Function_AddRegistrar("Graphic..", Graphics_RegisterBuiltins);
    Function_AddRegistrar("3D..", Matrix_RegisterBuiltins);
    Function_AddRegistrar("Shaders..", Shader_RegisterBuiltins);
    Function_AddRegistrar("Shaders..", VertexFormat_RegisterBuiltins);
    Function_AddRegistrar("Shaders..", VertexBuffer_RegisterBuiltins);
}

void GR_InitCircleTable()
{
    GR_Draw_SetCirclePrecision(24);
}

void GR_SupportList_Reset() {}
