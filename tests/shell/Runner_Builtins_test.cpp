/*
 * Checks the tables that the runner's start-up fills, by looking names up and comparing their ids.
 * The variable tests rebuild the built-in variables in SetUp, then read row positions, writable
 * flags and values through the fixture's helpers. The function tests empty the function table,
 * register the runner's built-ins and compare the resulting ids, since a name's id shows where its
 * registrar ran. Both tables, like the parsed command line, outlive a single test, so the function
 * tests empty theirs again at the end and the command line test finishes with a bare parse.
 */
#include "shell/Runner_Builtins.h"

#include "core/Console.h"
#include "core/Variable_BuiltIn.h"
#include "render/SharedRunnerBlock.h"
#include "shell/CommandLine.h"
#include "shell/Function_Misc.h"
#include "script/Code_Function.h"
#include "support/BuiltInRowsTest.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/utsname.h>

namespace {

// The command line's banner stays out of the test's output.
template <typename Call>
void CapturedOutput(Call call)
{
    // GoogleTest allows one stdout capture at a time, so the capture must be ended before the next
    // call starts another. Fetching the text ends it, and the returned string is dropped.
    testing::internal::CaptureStdout();
    call();
    testing::internal::GetCapturedStdout();
}

// The table as the runner registers it: every subsystem's runs in the table's order.
class RunnerBuiltInVariables : public BuiltInRowsTest {
protected:
    void SetUp() override { Runner_InitBuiltInVariables(); }
};

TEST_F(RunnerBuiltInVariables, InstanceRowsComeFirstAndTheGlobalsFollow)
{
    // Instance rows have ids below this one and global rows start at it. The checks on
    // drawn_by_sequence and argument_relative pin the border from both sides.
    int32_t first = Variable_BuiltIn_FirstGlobalId();
    EXPECT_EQ(Id("x"), 0);
    EXPECT_EQ(Id("y"), 1);
    EXPECT_LT(Id("drawn_by_sequence"), first);
    EXPECT_EQ(Id("drawn_by_sequence"), first - 1);
    EXPECT_EQ(Id("argument_relative"), first);
    EXPECT_GT(Id("argument_count"), Id("argument15"));
    EXPECT_STREQ(Variable_BuiltIn_GetName(first), "argument_relative");
    // A difference of exactly 1 means that two runs touch. A row added at the end of one run or at
    // the start of the next fails here, even if the overall order still holds.
    EXPECT_EQ(Id("os_type"), Id("audio_bus_main") + 1) << "the shell's runs follow script execution's";
    EXPECT_EQ(Id("rollback_current_frame"), Id("browser_height") + 1);
    EXPECT_EQ(Id("wallpaper_config"), Id("rollback_api_server") + 1);
    EXPECT_EQ(Id("wallpaper_subscription_data"), Variable_BuiltIn_Count() - 1);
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

// A desktop run without a rollback session or a wallpaper link. os_type answers Windows, the platform the game was
// written for.
TEST_F(RunnerBuiltInVariables, OperatingSystemRollbackAndWallpaperRowsAnswerForADesktopRun)
{
    // The browser size is read from the shared block's canvas. Width and height differ so that a
    // swap of the two would show.
    g_SharedRunnerBlock.canvasWidth = 640;
    g_SharedRunnerBlock.canvasHeight = 360;
    EXPECT_EQ(Get("os_type"), 0);
    EXPECT_EQ(Get("os_device"), -1);
    EXPECT_EQ(Get("os_browser"), -1);
    EXPECT_EQ(Get("browser_width"), 640);
    EXPECT_EQ(Get("browser_height"), 360);
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(name.release, "%d.%d", &major, &minor), 2);
    // The major number sits above the low 16 bits. A release string starting with "6.8" is read as
    // 6 and 8 and must give 6 * 65536 + 8 = 393224.
    EXPECT_EQ(Get("os_version"), major * 65536.0 + minor);

    RValue value;
    RValue_InitUnset(&value);
    struct Int64Case {
        const char* name;
        int64_t value;
    };
    for (const Int64Case& c : {Int64Case{"rollback_current_frame", 0}, Int64Case{"rollback_confirmed_frame", -1},
                               Int64Case{"rollback_event_id", 0}}) {
        ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Id(c.name), INDEX_WHOLE_VALUE, &value)) << c.name;
        // The kind is checked apart from the number, because a zero can also be a bool, as
        // rollback_game_running shows below.
        EXPECT_EQ(value.Kind(), VALUE_INT64) << c.name;
        EXPECT_EQ(value.v64, c.value) << c.name;
    }
    ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Id("rollback_game_running"), INDEX_WHOLE_VALUE, &value));
    EXPECT_EQ(value.Kind(), VALUE_BOOL);
    EXPECT_EQ(value.val, 0);
    ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Id("rollback_event_param"), INDEX_WHOLE_VALUE, &value));
    EXPECT_EQ(value.Kind(), VALUE_OBJECT);
    // With no event parameter the row still answers, with an object value whose pointer is null.
    EXPECT_EQ(value.obj, nullptr);
    // These rows are in the table, but reading them reports failure instead of giving an empty
    // value.
    for (const char* name : {"wallpaper_config", "wallpaper_subscription_data"})
        EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, Id(name), INDEX_WHOLE_VALUE, &value)) << name;
    for (const char* name : {"os_type", "rollback_api_server", "wallpaper_config"})
        EXPECT_EQ(Variable_BuiltIn_Row(Id(name))->writable, 0) << name;
}

TEST_F(RunnerBuiltInVariables, TheRollbackServerTakesItsHostFromTheLaunchParameter)
{
    struct Case {
        const char* line;
        const char* server;
    };
    // The scheme is there even when no host is given. In the last case the first api_env wins and
    // its text is split at the first equals sign, so "a=b" is the whole host.
    const Case cases[] = {
        {"tovrick", "https://"},
        {"tovrick -game x.win api_env=games.example.org", "https://games.example.org"},
        {"tovrick api_env", "https://"},
        {"api_env=first.example tovrick", "https://"}, // the program's own argument is not a parameter
        {"tovrick api_env=a=b api_env=c", "https://a=b"},
    };
    for (const Case& c : cases) {
        // A new parse must replace the parameters of the one before: the third line expects a bare
        // scheme again, although the second had set a host.
        CapturedOutput([&] { CommandLine_Parse(c.line); });
        EXPECT_EQ(GetText("rollback_api_server"), c.server) << c.line;
    }
    // The last case leaves an api_env behind, and this parse removes it for tests that run later
    // in the same process.
    CapturedOutput([] { CommandLine_Parse("tovrick"); });
}

TEST(RunnerBuiltins, EveryGroupRegistersInOrderAndPrintsItsLabel)
{
    Function_Free();
    TempFolder folder;
    Console_SetDebugOutputLog(folder.File("debug.log").c_str()); // wakes the quiet console
    ConsoleCapture capture;
    Runner_RegisterBuiltins();
    Console_Reset();
    // The whole text is compared, so a missing, extra or moved label fails. Labels alone don't
    // prove that rows were added, hence the lookups that follow.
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
// the maths and strings, within "Misc.." the deep copy sits between the struct variables and the struct built-ins and
// the dates come before the game speed; the renderer's groups are "Graphic..", "3D.." and "Shaders..".
TEST(RunnerBuiltins, SubsystemsRegisterInTheirGroupsRows)
{
    Function_Free();
    Runner_RegisterBuiltins();
    // A missing name is reported here and the test goes on. That report matters, because an id
    // left at -1 would pass on the left side of the comparisons below.
    auto id = [](const char* name) {
        int32_t found = -1;
        EXPECT_TRUE(Function_Find(name, &found)) << name;
        return found;
    };
    // Neighbouring checks share a name, so together they prove one order from typeof through to
    // date_current_datetime.
    EXPECT_LT(id("typeof"), id("array_length"));
    EXPECT_LT(id("array_length"), id("sqrt"));
    EXPECT_LT(id("sqrt"), id("string_length"));
    EXPECT_LT(id("string_length"), id("weak_ref_create"));
    EXPECT_LT(id("weak_ref_create"), id("draw_rectangle")) << "Graphic.. follows Math..";
    EXPECT_LT(id("draw_rectangle"), id("script_execute")) << "Resource.. follows Graphic..";
    EXPECT_LT(id("script_execute"), id("matrix_get")) << "3D.. follows Resource..";
    EXPECT_LT(id("matrix_get"), id("variable_struct_remove")) << "Misc.. follows 3D..";
    EXPECT_LT(id("variable_struct_remove"), id("variable_clone"));
    EXPECT_LT(id("variable_clone"), id("struct_get"));
    EXPECT_LT(id("struct_get"), id("gc_collect"));
    EXPECT_LT(id("gc_collect"), id("date_current_datetime"));
    EXPECT_LT(id("date_get_timezone"), id("game_set_speed"));
    EXPECT_LT(id("ds_grid_to_mp_grid"), id("buffer_create")) << "Buffers.. follows DS..";
    // Last id minus first id is one less than the number of rows, so 44 stands for 45 rows. The
    // text element check below works the same way, with 45 for 46.
    EXPECT_EQ(id("buffer_decompress") - id("buffer_create"), 44) << "the 45 buffer rows in one run";
    EXPECT_LT(id("buffer_decompress"), id("shader_set")) << "Shaders.. follows Buffers..";
    // shader_set closes two separate chains, one through the buffers and one through the misc
    // group. The order of those two chains relative to each other is not checked here.
    EXPECT_LT(id("date_current_datetime"), id("shader_set")) << "Shaders.. follows Misc..";
    EXPECT_LT(id("shader_set"), id("vertex_format_begin"));
    EXPECT_LT(id("vertex_format_begin"), id("vertex_create_buffer"));
    EXPECT_LT(id("vertex_create_buffer"), id("tsl_release_mode")) << "Zavok.. follows Shaders..";
    EXPECT_LT(id("exception_unhandled_handler"), id("layer_text_get_id")) << "the layer rows follow the support rows";
    EXPECT_EQ(id("layer_text_get_wrapmode") - id("layer_text_get_id"), 45) << "the 46 text element rows in one run";
    Function_Free();
}

// The game group comes first, its 100 names in their order whoever hands the handlers over: the instances', the
// rooms', the shell's, and those of modules not in this runner.
TEST(RunnerBuiltins, TheGameGroupsHundredRowsComeFirstInTheirOrder)
{
    Function_Free();
    Runner_RegisterBuiltins();
    auto id = [](const char* name) {
        int32_t found = -1;
        EXPECT_TRUE(Function_Find(name, &found)) << name;
        return found;
    };
    struct Row {
        const char* name;
        int32_t row;
    };
    // Ids count from 0 in the emptied table, so an id here is also the row within the group. A row
    // slipped in after instance_find would move instance_id_get from 71 to 72 and shift the later
    // samples too.
    for (Row r : {Row{"move_random", 0}, {"sphere_is_visible", 19}, {"instance_find", 53}, {"instance_id_get", 71},
                  {"instance_deactivate_all", 72}, {"room_goto", 78}, {"game_end", 84}, {"game_change", 90},
                  {"sleep", 91}, {"scheduler_resolution_get", 93}, {"rectangle_in_circle", 99}})
        EXPECT_EQ(id(r.name), r.row) << r.name;
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    // Starts at a value other than the expected -1, so an output that was never filled in can't
    // pass.
    int32_t argc = 0;
    Function_Get(id("game_end"), &name, &handler, &argc);
    EXPECT_EQ(argc, -1);
    Function_Free();
}

// The misc group registers its table's names in their order, one row after the other, with the table's argument
// counts, whichever subsystem's registrar offers the handler.
TEST(RunnerBuiltins, TheMiscGroupsRowsFollowItsTable)
{
    Function_Free();
    Runner_RegisterBuiltins();
    size_t count = 0;
    const BuiltinFunction* order = Misc_OrderTable(&count);
    // Stays negative until a first name is found. That name's own id is not pinned, as other
    // groups register earlier; if it were 500, the next one found would have to be 501.
    int32_t previous = -1;
    size_t registered = 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t id = -1;
        // A name without a row is passed over here so that the remaining rows are still compared.
        // The count after the loop then reports the gap.
        if (!Function_Find(order[i].name, &id))
            continue;
        if (previous >= 0) {
            EXPECT_EQ(id, previous + 1) << order[i].name;
        }
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        // -2 rather than -1, because -1 is a real argument count, as game_end shows.
        int32_t argc = -2;
        Function_Get(id, &name, &handler, &argc);
        EXPECT_EQ(argc, order[i].argc) << order[i].name;
        EXPECT_NE(handler, nullptr) << order[i].name;
        previous = id;
        ++registered;
    }
    EXPECT_EQ(registered, count) << "every row has its handler";
    int32_t id = -1;
    // These names are written out instead of taken from the table. With an empty table the loop
    // would check nothing and the counts would still agree, but these lookups don't depend on it.
    EXPECT_TRUE(Function_Find("event_inherited", &id));
    EXPECT_TRUE(Function_Find("show_debug_message", &id));
    Function_Free();
}

} // namespace
