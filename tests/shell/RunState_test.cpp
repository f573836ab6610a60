#include "shell/RunState.h"

#include "core/Runtime_Error.h"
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
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        g_RunOptions.headless = c.headless;
        g_RunOptions.noErrors = c.noErrors;
        RunState_InstallErrorHooks();
        ConsoleCapture capture;
        Error_ShowFramedMessage("boxed");
        EXPECT_EQ(capture.Text().find("___\r\nboxed") != std::string::npos, c.dialog)
            << "headless " << c.headless << ", noerrors " << c.noErrors;
    }
    g_RunOptions = saved;
    Error_SetShellHooks({});
}

} // namespace
