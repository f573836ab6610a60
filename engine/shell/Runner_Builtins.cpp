/*
 * Assembles the script-visible built-in functions and variables out of tables and registrars that
 * live beside each subsystem's code. Registration has two steps: row tables are first handed to
 * the graphics, interaction, resource and game groups, then the ordered group list is passed on
 * with each group's label and registrars. Variables take a separate path, as one list of instance
 * rows and one of global rows, and the rollback layer is given a command-line lookup just before
 * them. Nothing here implements a built-in; what matters is the order of the entries and the order
 * of the calls.
 */
#include "shell/Runner_Builtins.h"

#include "assets/Font_Builtins.h"
#include "assets/Function_Resource.h"
#include "assets/GIF_Write.h"
#include "assets/Sprite_Builtins.h"
#include "assets/Text_Builtins.h"
#include "assets/Texture_Builtins.h"
#include "assets/VectorSpriteCache.h"
#include "audio/Function_Sound.h"
#include "core/MemoryManager.h"
#include "core/Variable_BuiltIn.h"
#include "data/AsyncBuffer.h"
#include "data/Buffer_Builtins.h"
#include "data/Function_Data_Structures.h"
#include "data/Function_File.h"
#include "debug/Debug_Builtins.h"
#include "extensions/Extension_Call.h"
#include "extensions/Extension_Package.h"
#include "extensions/Platform_Stubs.h"
#include "input/Gamepad_Builtins.h"
#include "input/Interaction_Builtins.h"
#include "objects/CPath.h"
#include "objects/CTimeLine.h"
#include "objects/Event_Dispatch.h"
#include "objects/Function_Game.h"
#include "objects/Object_Builtins.h"
#include "objects/Variable_BuiltIn_Instance.h"
#include "net/HTTP_Builtins.h"
#include "net/Network_Builtins.h"
#include "particles/Particle_Builtins.h"
#include "physics/Physics_Builtins.h"
#include "render/Graphics_Builtins.h"
#include "render/Matrix_Builtins.h"
#include "render/Shader.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"
#include "rollback/Rollback_Builtins.h"
#include "rollback/Rollback_Hooks.h"
#include "rooms/EffectsManager.h"
#include "rooms/Layer_Builtins.h"
#include "rooms/Room_Builtins.h"
#include "rooms/Variable_BuiltIn_Room.h"
#include "script/Array_Builtins.h"
#include "script/Code_Function.h"
#include "script/Code_StackTrace.h"
#include "script/Function_Date.h"
#include "script/Function_Math.h"
#include "script/GC_Builtins.h"
#include "script/Script_Error.h"
#include "script/Script_Main.h"
#include "script/Struct_Builtins.h"
#include "script/Type_Builtins.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_Clone.h"
#include "sequences/AnimCurve.h"
#include "sequences/Function_Time.h"
#include "sequences/LayerSequence_Builtins.h"
#include "sequences/Sequence_Script.h"
#include "skeleton/Skeleton_Builtins.h"
#include "shell/Dialog_Async.h"
#include "shell/FrameTimer.h"
#include "shell/Function_Misc.h"
#include "shell/HighScore.h"
#include "shell/InputQuery.h"
#include "shell/CommandLine.h"
#include "shell/Run_Room.h"
#include "shell/Variable_BuiltIn_Shell.h"
#include "shell/Wallpaper.h"
#include "shell/Window_Builtins.h"
#include "shell/Zavok_Functions.h"
#include "skeleton/Skeleton_DrawBuiltins.h"
#include "ui/FlexPanel_Builtins.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// The registrars whose rows the misc group's table orders.
const BuiltinRegistrar kMiscSources[] = {
    Event_RegisterBuiltins,  Window_RegisterHandleBuiltins, StackTrace_RegisterBuiltins, Gif_RegisterBuiltins,
    Alarm_RegisterBuiltins,  Struct_RegisterBuiltins,       Clone_RegisterBuiltins,      GC_RegisterBuiltins,
    Clipboard_RegisterBuiltins, Function_Date_Register,     FrameTimer_RegisterBuiltins,
    Extension_RegisterCallBuiltins, Extension_RegisterPackageBuiltins, Platform_RegisterMiscStubs,
    // The flexpanel rows follow the table, in their own order.
    FlexPanel_RegisterBuiltins,
};

// Wraps the call that takes a source list and its length in a function without parameters, so that
// the misc group can sit in the group table like any other registrar.
void RegisterMiscGroup()
{
    Misc_RegisterBuiltins(kMiscSources, std::size(kMiscSources));
}

// The groups in registration order; a subsystem's registrar joins its group's row (the misc group's sources above).
const BuiltinGroup kGroups[] = {
    {"Game..", {Function_Game_Register}},
    {"Math..", {Type_RegisterBuiltins, Array_RegisterBuiltins, Function_Math_Register, WeakRef_RegisterBuiltins}},
    {"Graphic..", {Texture_ProvideGraphicsHandlers, Sprite_ProvideGraphicsHandlers, Font_ProvideGraphicsHandlers,
                    Text_ProvideGraphicsHandlers, Debug_ProvideGraphicsHandlers, Skeleton_ProvideGraphicsHandlers,
                    VectorSpriteCache_RegisterBuiltins, Skeleton_ProvideDrawHandlers, Graphics_RegisterBuiltins}},
    {"File..", {File_RegisterBuiltins}},
    {"Resource..", {Resource_RegisterBuiltins}},
    {"Interaction..", {Interaction_RegisterBuiltins}},
    {"3D..", {Matrix_RegisterBuiltins}},
    {"Particle..", {Particle_RegisterBuiltins}},
    {"Misc..", {RegisterMiscGroup}},
    {"Time..", {TimeSource_RegisterBuiltins}},
    {"DS..", {DS_RegisterBuiltins}},
    {"Sound..", {Audio_RegisterBuiltins}},
    {"Physics..", {Physics_Register_Functions}},
    {"Gamepad..", {Gamepad_RegisterBuiltins}},
    {"Buffers..", {Buffer_RegisterBuiltins, AsyncBuffer_RegisterBuiltins}},
    {"Networking..", {Network_RegisterBuiltins, HTTP_RegisterBuiltins}},
    {"Shaders..", {Shader_RegisterBuiltins, VertexFormat_RegisterBuiltins, VertexBuffer_RegisterBuiltins}},
    {"Zavok..",
     {Platform_RegisterBuiltins, Script_Error_RegisterBuiltins, Platform_RegisterWindowsStubs, Layer_RegisterBuiltins,
      LayerSequence_RegisterBuiltins}},
    {"Multiplayer..", {Rollback_RegisterBuiltins, Wallpaper_RegisterBuiltins}},
};

// The background colour of a room is another platform's: both names answer 0.
const BuiltinFunction kRoomStubRows[] = {
    {"room_set_background_color", Platform_StubZero, 3},
    {"room_set_background_colour", Platform_StubZero, 3},
};

// The rows of the groups that lower layers register: the window's and draw_path in the graphics group, the dialogs' and
// the high scores' in the interaction group, the rooms', the renderer's and the shell's in the game group, the rooms',
// the animation curves', the sequences', the paths' and the timelines' in the resource group.
void ProvideShellRows()
{
    // Each row getter returns its table and writes the table's length here. The one variable is
    // reused throughout, so a length holds only until the next getter runs.
    size_t count = 0;
    // The four getters must share one signature, since the braced list deduces a single element
    // type. A getter of another shape would not compile here.
    for (auto gameRows : {Room_GameRows, Run_GameRows, FrameTimer_GameRows, Graphics_GameRows}) {
        const BuiltinFunction* rows = gameRows(&count);
        Function_Game_ProvideHandlers(rows, count);
    }
    // Getter and provider stay separate statements on purpose. Nested in one call, the order in
    // which arguments are evaluated is unspecified, so the provider could receive the length left
    // by the previous table.
    const BuiltinFunction* rows = Window_GraphicsRows(&count);
    Graphics_ProvideHandlers(rows, count);
    rows = Input_GraphicsRows(&count);
    Graphics_ProvideHandlers(rows, count);
    rows = Dialog_BuiltinRows(&count);
    Interaction_ProvideHandlers(rows, count);
    rows = DialogAsync_BuiltinRows(&count);
    Interaction_ProvideHandlers(rows, count);
    rows = HighScore_BuiltinRows(&count);
    Interaction_ProvideHandlers(rows, count);
    rows = Room_ResourceRows(&count);
    Resource_ProvideHandlers(rows, count);
    rows = Effect_ResourceRows(&count);
    Resource_ProvideHandlers(rows, count);
    rows = AnimCurve_ResourceRows(&count);
    Resource_ProvideHandlers(rows, count);
    rows = Sequence_ResourceRows(&count);
    Resource_ProvideHandlers(rows, count);
    rows = Path_ResourceRows(&count);
    Resource_ProvideHandlers(rows, count);
    rows = TimeLine_ResourceRows(&count);
    Resource_ProvideHandlers(rows, count);
    // Paths supply two tables: the resource rows went in above, and these go to the graphics
    // group.
    rows = Path_GraphicsRows(&count);
    Graphics_ProvideHandlers(rows, count);
    // The only table defined in this file, so its length comes from the array itself. It has
    // static storage, so its rows outlive this call.
    Resource_ProvideHandlers(kRoomStubRows, std::size(kRoomStubRows));
}

} // namespace

// Hands over the loose rows before any group registrar runs, so that they are already in place
// when the groups that own them are registered.
void Runner_RegisterBuiltins()
{
    ProvideShellRows();
    // The length is taken from the array, so a group added to the table is picked up without a
    // count to update.
    Function_RegisterAll(kGroups, int32_t(std::size(kGroups)));
}

namespace {

// The first argument after the program's own that begins with the key and holds "=": its text after the first "=".
std::string LaunchParameter(const char* key)
{
    // Index 0 is the program's own argument and is skipped. With no further arguments the loop
    // never runs and the result is empty.
    for (int i = 1; i < CommandLine_ArgumentCount(); ++i) {
        // The returned string belongs to this loop and has to be freed on each pass, whether it
        // matches or not.
        char* argument = CommandLine_Argument(i);
        // Only the first "=" splits the argument, so a value may contain more of them: for the key
        // "mode", "mode=a=b" gives "a=b".
        const char* equals = std::strchr(argument, '=');
        // An argument without "=" is rejected before the comparison. The comparison covers just
        // the key's length, and an argument shorter than the key ends it early as a mismatch.
        bool match = equals && std::strncmp(argument, key, std::strlen(key)) == 0;
        // The value is copied out now because the pointer to "=" points into the argument, which
        // the next line frees.
        std::string value = match ? equals + 1 : "";
        MemoryManager::Free(argument);
        if (match)
            return value;
    }
    // An absent parameter and one given as "key=" both come back as an empty string, so a caller
    // cannot tell them apart.
    return std::string();
}

} // namespace

// Installs the launch parameter lookup, then builds the variable table from the two lists.
void Runner_InitBuiltInVariables()
{
    // The function itself is passed, not a result: the command line is not searched at this point.
    Rollback_SetLaunchParameterSource(LaunchParameter);
    // The first list holds the instance rows, the second the globals. The room's rows sit between
    // the two halves of the general global rows, so moving a table within the list changes the
    // order of the rows.
    Variable_BuiltIn_Init({g_InstanceVariableRows},
                          {g_GlobalVariableRowsBeforeRoom, g_RoomVariableRows, g_GlobalVariableRowsAfterRoom,
                           g_OSVariableRows, g_RollbackVariableRows, g_WallpaperVariableRows});
}
