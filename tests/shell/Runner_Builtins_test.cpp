#include "shell/Runner_Builtins.h"

#include "core/Console.h"
#include "core/Variable_BuiltIn.h"
#include "script/Code_Function.h"
#include "support/BuiltInRowsTest.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// The table as the runner registers it: every subsystem's runs in the table's order.
class RunnerBuiltInVariables : public BuiltInRowsTest {
protected:
    void SetUp() override { Runner_InitBuiltInVariables(); }
};

TEST_F(RunnerBuiltInVariables, InstanceRowsComeFirstAndTheGlobalsFollow)
{
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    EXPECT_EQ(Id("x"), 0);
    EXPECT_EQ(Id("y"), 1);
    EXPECT_LT(Id("drawn_by_sequence"), first);
    EXPECT_EQ(Id("drawn_by_sequence"), first - 1);
    EXPECT_EQ(Id("argument_relative"), first);
    EXPECT_GT(Id("argument_count"), Id("argument15"));
    EXPECT_STREQ(Variable_BuiltIn_GetName(first), "argument_relative");
    EXPECT_EQ(Id("os_type"), Id("audio_bus_main") + 1) << "the OS rows follow the globals";
    EXPECT_EQ(Id("browser_height"), Variable_BuiltIn_Count() - 1);
    EXPECT_EQ(Id("instance_count"), Id("program_directory") + 1) << "the room's run between script execution's";
    EXPECT_EQ(Id("mouse_x"), Id("view_camera") + 1);
    struct Case {
        const char* name;
        uint8_t writable;
    };
    const Case cases[] = {{"visible", 1}, {"id", 0},        {"alarm", 1},          {"image_number", 0},
                          {"room", 1},    {"room_first", 0}, {"instance_id", 0},   {"phy_mass", 0},
                          {"phy_rotation", 1}, {"view_current", 0}, {"caption_lives", 1}, {"fps", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Variable_BuiltIn_Row(Id(c.name))->writable, c.writable) << c.name;
}

TEST(RunnerBuiltins, EveryGroupRegistersInOrderAndPrintsItsLabel)
{
    Function_Free();
    TempFolder folder;
    Console_SetDebugOutputLog(folder.File("debug.log").c_str()); // wakes the quiet console
    ConsoleCapture capture;
    Runner_RegisterBuiltins();
    Console_Reset();
    EXPECT_EQ(capture.Text(), "Game..Math..Graphic..File..Resource..Interaction..3D..Particle..Misc..Time..DS..Sound.."
                              "Physics..Gamepad..Buffers..Networking..Shaders..Zavok..Multiplayer..Fini\n");
    for (const char* name : {"typeof", "script_execute", "gc_collect", "struct_get", "tsl_release_mode",
                             "exception_unhandled_handler"}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
    }
    Function_Free();
}

// The subsystems' registrars join their groups' rows in the runner's order: within "Math.." the arrays come before
// the maths and strings, within "Misc.." the deep copy follows the structs and the dates come last; the renderer's
// groups are "Graphic..", "3D.." and "Shaders..".
TEST(RunnerBuiltins, SubsystemsRegisterInTheirGroupsRows)
{
    Function_Free();
    Runner_RegisterBuiltins();
    auto id = [](const char* name) {
        int32_t found = -1;
        EXPECT_TRUE(Function_Find(name, &found)) << name;
        return found;
    };
    EXPECT_LT(id("typeof"), id("array_length"));
    EXPECT_LT(id("array_length"), id("sqrt"));
    EXPECT_LT(id("sqrt"), id("string_length"));
    EXPECT_LT(id("string_length"), id("weak_ref_create"));
    EXPECT_LT(id("weak_ref_create"), id("draw_rectangle")) << "Graphic.. follows Math..";
    EXPECT_LT(id("draw_rectangle"), id("script_execute")) << "Resource.. follows Graphic..";
    EXPECT_LT(id("script_execute"), id("matrix_get")) << "3D.. follows Resource..";
    EXPECT_LT(id("matrix_get"), id("struct_get")) << "Misc.. follows 3D..";
    EXPECT_LT(id("struct_get"), id("variable_clone"));
    EXPECT_LT(id("variable_clone"), id("gc_collect"));
    EXPECT_LT(id("gc_collect"), id("date_current_datetime"));
    EXPECT_LT(id("date_current_datetime"), id("shader_set")) << "Shaders.. follows Misc..";
    EXPECT_LT(id("shader_set"), id("vertex_format_begin"));
    EXPECT_LT(id("vertex_format_begin"), id("vertex_create_buffer"));
    EXPECT_LT(id("vertex_create_buffer"), id("tsl_release_mode")) << "Zavok.. follows Shaders..";
    Function_Free();
}

} // namespace
