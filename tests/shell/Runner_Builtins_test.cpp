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
    EXPECT_EQ(Id("audio_bus_main"), Variable_BuiltIn_Count() - 1);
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

} // namespace
