#include "shell/Runner_Builtins.h"

#include "assets/Font_Builtins.h"
#include "assets/GIF_Write.h"
#include "assets/Text_Builtins.h"
#include "assets/Texture_Builtins.h"
#include "core/Variable_BuiltIn.h"
#include "data/AsyncBuffer.h"
#include "data/Buffer_Builtins.h"
#include "data/Function_Data_Structures.h"
#include "data/Function_File.h"
#include "objects/Variable_BuiltIn_Instance.h"
#include "render/Graphics_Builtins.h"
#include "render/Matrix_Builtins.h"
#include "render/Shader.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"
#include "rooms/Variable_BuiltIn_Room.h"
#include "script/Array_Builtins.h"
#include "script/Code_Function.h"
#include "script/Code_StackTrace.h"
#include "script/Function_Date.h"
#include "script/Function_Internals.h"
#include "script/Function_Math.h"
#include "script/GC_Builtins.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/Struct_Builtins.h"
#include "script/Type_Builtins.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_Clone.h"
#include "shell/Variable_BuiltIn_Shell.h"

#include <iterator>

namespace {

// The groups in registration order; a subsystem's registrar joins its group's row.
const BuiltinGroup kGroups[] = {
    {"Game..", {}},
    {"Math..", {Type_RegisterBuiltins, Array_RegisterBuiltins, Function_Math_Register, WeakRef_RegisterBuiltins}},
    {"Graphic..", {Texture_ProvideGraphicsHandlers, Font_ProvideGraphicsHandlers, Text_ProvideGraphicsHandlers,
                    Graphics_RegisterBuiltins}},
    {"File..", {File_RegisterBuiltins}},
    {"Resource..", {Font_RegisterBuiltins, Texture_RegisterBuiltins, Script_RegisterBuiltins}},
    {"Interaction..", {}},
    {"3D..", {Matrix_RegisterBuiltins}},
    {"Particle..", {}},
    {"Misc..", {StackTrace_RegisterBuiltins, Gif_RegisterBuiltins, Struct_RegisterBuiltins, Clone_RegisterBuiltins,
                GC_RegisterBuiltins, Function_Date_Register}},
    {"Time..", {}},
    {"DS..", {DS_RegisterBuiltins}},
    {"Sound..", {}},
    {"Physics..", {}},
    {"Gamepad..", {}},
    {"Buffers..", {Buffer_RegisterBuiltins, AsyncBuffer_RegisterBuiltins}},
    {"Networking..", {}},
    {"Shaders..", {Shader_RegisterBuiltins, VertexFormat_RegisterBuiltins, VertexBuffer_RegisterBuiltins}},
    {"Zavok..", {Function_RegisterBuiltins, Function_RegisterInternals, Script_Error_RegisterBuiltins}},
    {"Multiplayer..", {}},
};

} // namespace

void Runner_RegisterBuiltins()
{
    Function_RegisterAll(kGroups, int32_t(std::size(kGroups)));
}

void Runner_InitBuiltInVariables()
{
    Variable_BuiltIn_Init({g_InstanceVariableRows},
                          {g_GlobalVariableRowsBeforeRoom, g_RoomVariableRows, g_GlobalVariableRowsAfterRoom,
                           g_OSVariableRows, g_RollbackVariableRows, g_WallpaperVariableRows});
}
