/*
 * Checks what Run_InstallErrorHooks connects to the error path: whether a framed message is shown,
 * and which names a script error's long message carries. Both tests change process-wide state,
 * then put it back and clear the hooks so that later tests start without them.
 */
#include "shell/Run_Startup.h"

#include "core/Runtime_Error.h"
#include "objects/CObject.h"
#include "support/ObjectFixture.h"
#include "rooms/CRoom.h"
#include "script/Code_Event.h"
#include "script/Script_Error.h"
#include "shell/CommandLine.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

// The shell installs the error path's hooks at start-up; the dialog is left out when the run may not block.
TEST(ErrorHooks, TheDialogShowsUnlessHeadlessOrNoErrors)
{
    struct Case {
        bool headless;
        bool noErrors;
        bool dialog;
    };
    const RunOptions saved = g_RunOptions;
    // Either flag alone is enough to suppress the dialog.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        g_RunOptions.headless = c.headless;
        g_RunOptions.noErrors = c.noErrors;
        Run_InstallErrorHooks();
        ConsoleCapture capture;
        Error_ShowFramedMessage("boxed");
        // Underscores directly above the text mark the frame, so their absence counts as no
        // dialog.
        EXPECT_EQ(capture.Text().find("___\r\nboxed") != std::string::npos, c.dialog)
            << "headless " << c.headless << ", noerrors " << c.noErrors;
    }
    g_RunOptions = saved;
    Error_SetShellHooks({});
}

// The long message of a script error names the event, the object and the room as their subsystems know them.
TEST(ErrorHooks, TheLongMessageNamesTheEventObjectAndRoomOfTheirSubsystems)
{
    ObjectFixture objects;
    // Three empty slots put obj_crate at index 3, the object number in the first case's event {2,
    // 4, 3, 0}; the 4 is the alarm.
    ASSERT_TRUE(objects.Load({std::nullopt, std::nullopt, std::nullopt, ObjectNamed("obj_crate")}));
    CRoom room("rm_dock");
    Room_SetCurrent(&room);
    Run_InstallErrorHooks();
    const CurrentEvent saved = g_CurrentEvent;
    const bool namesLoaded = Error_VariableNamesLoaded();
    Error_SetVariableNamesLoaded(true);
    const struct {
        CurrentEvent event;
        const char* longMessage;
    } cases[] = {
        {{2, 4, 3, 0}, "ERROR in action number 1\nof Alarm Event for alarm 4 for object obj_crate:\nboom\n"},
        {{-2, -1, -1, 0}, "FATAL ERROR in Room Creation Code for room rm_dock\n\n\nboom\n\n"},
    };
    for (const auto& c : cases) {
        g_CurrentEvent = c.event;
        // Starts empty for each case, so the comparison fails if Runtime_Error does not throw.
        std::string longMessage;
        try {
            Runtime_Error("boom");
        } catch (const DEDUDEvoruvuvu& e) {
            longMessage = e.LongMessage();
        }
        EXPECT_EQ(longMessage, c.longMessage);
    }
    g_CurrentEvent = saved;
    Error_SetVariableNamesLoaded(namesLoaded);
    // The room is a local, so it must stop being the current one before it goes out of scope.
    Room_SetCurrent(nullptr);
    objects.Free();
    Error_SetShellHooks({});
    Error_SetContextNames({});
}

} // namespace
