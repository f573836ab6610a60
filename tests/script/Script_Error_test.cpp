/*
 * Follows a script error from where it is raised to where it ends: thrown as an exception struct
 * that a script or a test catches, shown on the console and in a dialog when it cannot be thrown,
 * or reported by a process that then exits. The tests raise errors through Runtime_Error,
 * Exception_Throw or a step event that fails, and read the outcome from the exception's members,
 * the captured console or the exit code. Name callbacks, shell hooks, flags and the unhandled
 * handler outlive a single test, so the fixture resets them in TearDown.
 */
#include "core/Console.h"
#include "core/RefArray.h"
#include "support/ConsoleCapture.h"
#include "support/FakeGame.h"
#include "support/SavedVariableNames.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// What the objects and rooms subsystems answer for the long message, as the tests have them: every event by its
// type and subtype, the object types of FakeInstances.h and one room.
std::string EventName(int32_t type, int32_t subtype)
{
    return "Event " + std::to_string(type) + "." + std::to_string(subtype);
}

// A null answer makes the long message say <undefined>; index -1 in the cases below gets there
// this way.
const char* ObjectName(int32_t index)
{
    return index >= 0 && index < 3 ? fakeinstances::kObjectNames[index] : nullptr;
}

const char* RoomName()
{
    return "rm_test";
}

class ScriptErrors : public FakeGameTest {
protected:
    void SetUp() override
    {
        FakeGameTest::SetUp();
        // The first two places take the time line and shader callbacks. They stay null here, and
        // the test that needs them sets the whole group again.
        Error_SetContextNames({nullptr, nullptr, EventName, ObjectName, RoomName});
    }
    void TearDown() override
    {
        Error_SetShellHooks({});
        Error_SetContextNames({});
        Error_SetVariableNamesLoaded(true);
        Error_ClearAborting();
        Error_SetErrorOnWarning(false);
        // Passing undefined clears whatever handler a test has left behind; the handler answered
        // in previous is not needed.
        RValue none = Undefined();
        RValue previous = Undefined();
        F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &none);
        FakeGameTest::TearDown();
    }

    // The exception the call throws; undefined when it throws none.
    template <typename Call>
    RValue Caught(Call call)
    {
        RValue value = Undefined();
        try {
            call();
        } catch (const DEDUDEvoruvuvu& e) {
            // The caught object ends with the catch block, so its value is copied into one that
            // outlives it.
            RValue_Copy(&value, &e.Value());
        }
        return value;
    }

    // Runs the player's step block, which fails by adding a number to a string, and returns the
    // exception. The block is run directly, so the event that the long message names has to be set
    // by hand first.
    RValue StepEventError()
    {
        ZZObjectBase* player = NewSelf();
        g_CurrentEvent = {3, 0, fake::OBJ_PLAYER, 0};
        RValue result = Undefined();
        CCode* step = Block(fake::ROW_STEP);
        return Caught([&] { Code_ExecuteChecked(player, player, step, &result); });
    }
};

TEST_F(ScriptErrors, AnErrorInAnEventNamesTheEventObjectScriptAndLine)
{
    RValue exception = StepEventError();
    ASSERT_EQ(exception.Kind(), VALUE_OBJECT);
    ZZObjectBase* e = exception.obj;
    EXPECT_STREQ(e->m_pClassName, "DEDUDEvoruvuvu");
    EXPECT_EQ(Text(e->FindVarSlotByName("message")), "unable to add a number to string");
    EXPECT_EQ(Text(e->FindVarSlotByName("longMessage")),
              "ERROR in action number 1\nof Event 3.0 for object obj_player:\nunable to add a number to string\n");
    EXPECT_EQ(Text(e->FindVarSlotByName("script")), "tsl_Object_obj_player_Step_0");
    EXPECT_EQ(e->FindVarSlotByName("line")->val, 0);
    RValue* trace = e->FindVarSlotByName("stacktrace");
    ASSERT_EQ(trace->Kind(), VALUE_ARRAY);
    ASSERT_EQ(trace->arr->length, 1);
    // One frame was open, so the trace has one entry. The line number stands in that entry, while
    // the exception's line member checked above is 0.
    EXPECT_EQ(Text(&trace->arr->items[0]), "tsl_Object_obj_player_Step_0 (line 7)");
    EXPECT_EQ(fake::g_stackHead, nullptr) << "the event's frame was popped while the exception passed";
    ASSERT_NE(e->m_pPrototype, nullptr);
    EXPECT_STREQ(e->m_pPrototype->m_pClassName, "[[DEDUDEvoruvuvu]]");
    EXPECT_NE(e->m_pPrototype->FindVarSlotByName("toString"), nullptr);
    RValue_Free(&exception);
}

const char* TimelineName(int32_t index)
{
    return index == 2 ? "tl_intro" : nullptr;
}

// The flag chooses the stage named in the message: true gives "Fragment Shader compilation".
const char* CompilingShader(bool* fragment)
{
    *fragment = true;
    return "sh_glow";
}

TEST_F(ScriptErrors, TheLongMessageFollowsTheKindOfCodeThatRuns)
{
    Error_SetContextNames({TimelineName, CompilingShader, EventName, ObjectName, RoomName});
    // An event holds type, subtype, object and an action counted from 0, so action 2 of the boss
    // event is reported as number 3. Type -2 stands for room creation code, -1 for a shader
    // compilation and 100000 for a time line. For a time line the subtype is the step and the
    // object field is the time line's index: {100000, 30, 2, 0} gives step30 of tl_intro, and
    // index 5 has no name.
    const struct {
        CurrentEvent event;
        const char* longMessage;
    } cases[] = {
        {{0, 0, -1, 0}, "ERROR in action number 1\nof Event 0.0 for object <undefined>:\nboom\n"},
        {{2, 3, fake::OBJ_BOSS, 2}, "ERROR in action number 3\nof Event 2.3 for object obj_boss:\nboom\n"},
        {{-2, -1, -1, 0}, "FATAL ERROR in Room Creation Code for room rm_test\n\n\nboom\n\n"},
        {{-1, 0, -1, 0}, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n\n"},
        {{100000, 30, 2, 0}, "ERROR in action number 1\nat time step30 of time line tl_intro:\nboom\n"},
        {{100000, 30, 5, 0}, "ERROR in action number 1\nat time step30 of time line <undefined>:\nboom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longMessage);
        g_CurrentEvent = c.event;
        RValue exception = Caught([] { Runtime_Error("%s", "boom"); });
        EXPECT_EQ(Text(exception.obj->FindVarSlotByName("longMessage")), c.longMessage);
        // Runtime_Error is called straight from the test with no script frame open, so there is no
        // script name to report.
        EXPECT_EQ(Text(exception.obj->FindVarSlotByName("script")), "unknown");
        RValue_Free(&exception);
    }
}

TEST_F(ScriptErrors, WithoutTheSubsystemsNamesTheLongMessageSaysUndefined)
{
    Error_SetContextNames({});
    g_CurrentEvent = {-2, -1, -1, 0};
    RValue inRoom = Caught([] { Runtime_Error("%s", "boom"); });
    EXPECT_EQ(Text(inRoom.obj->FindVarSlotByName("longMessage")),
              "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n\n");
    // Object 0 has a name in the fixture's callbacks, but with none set both the event and the
    // object become <undefined>. The action number comes from the event itself and stays.
    g_CurrentEvent = {3, 0, 0, 0};
    RValue inEvent = Caught([] { Runtime_Error("%s", "boom"); });
    EXPECT_EQ(Text(inEvent.obj->FindVarSlotByName("longMessage")),
              "ERROR in action number 1\nof <undefined> for object <undefined>:\nboom\n");
    RValue_Free(&inRoom);
    RValue_Free(&inEvent);
}

TEST_F(ScriptErrors, ErrorsThrowOnceTheLinkRecordsNamesAreBound)
{
    SavedVariableNames saved(true);
    // Linking empties the name registry: the prototypes the engine makes meanwhile hold ids of those names, so they
    // end with this game, as at a game's end, before the earlier names come back.
    GCTestGame game;
    TSLNameRecord score{"points", -1};
    TSLNameRecord* records[] = {&score, nullptr};
    // Between this call and Variable_LinkNames an error is reported and control returns to the
    // raising code, so "before" leaves no exception to catch.
    Variable_LinkGlobals(records, 1, 2);
    EXPECT_EQ(ScriptErrorOf([] { Runtime_Error("before"); }), "") << "shown, not thrown";
    // The shown error has set the aborting flag, which silences later errors. Clearing it leaves
    // the bound names as the one thing that decides how "after" is raised.
    Error_ClearAborting();
    Variable_LinkNames(records);
    EXPECT_EQ(ScriptErrorOf([] { Runtime_Error("after"); }), "after");
}

TEST_F(ScriptErrors, AScriptCatchesTheExceptionAndGoesOn)
{
    RValue result = Undefined();
    // The script holds its own try block, so no exception may reach the test; the caught message
    // comes back in the result, and the frame must be popped as well.
    fake::Script_TryMe(nullptr, nullptr, &result, 0, nullptr);
    EXPECT_EQ(Text(&result), "caught: unable to add a number to string");
    EXPECT_EQ(fake::g_stackHead, nullptr);
    RValue_Free(&result);
}

TEST_F(ScriptErrors, SuppressedErrorsOnlySetThePendingFlagUntilTheNextBlockRuns)
{
    bool previous = Error_SetSuppressed(true);
    Runtime_Error("quiet %d", 1);
    // Suppression ends before the checks, which shows that the pending flag outlasts it and waits
    // for the next block to clear it.
    Error_SetSuppressed(previous);
    EXPECT_TRUE(Error_IsPending());
    RValue result = Undefined();
    Code_Execute(nullptr, nullptr, Block(fake::ROW_VEC2_METHOD), &result);
    EXPECT_FALSE(Error_IsPending());
}

// The hooks write to these two globals, and a test that reads one resets it first.
int g_gameEnds = 0;
std::string g_dialogText;

void ShowDialog(const char* text)
{
    g_dialogText += text;
}

TEST_F(ScriptErrors, BeforeTheNamesAreLoadedAnErrorIsShownOnceAndEndsTheGame)
{
    Error_SetVariableNamesLoaded(false);
    // The first hook is called to end the game and the third receives the dialog text; the second
    // is not needed here.
    Error_SetShellHooks({[] { ++g_gameEnds; }, nullptr, ShowDialog});
    g_gameEnds = 0;
    g_dialogText.clear();
    ConsoleCapture capture;
    Runtime_Error("first %s", "error");
    // The first error has already set the aborting flag, so this one must add neither console text
    // nor a second call to end the game.
    Runtime_Error("second");
    EXPECT_EQ(capture.Errors(), "ERROR in action number 1\n") << "one error line";
    EXPECT_NE(capture.Text().find("ERROR!!! :: ERROR in action number 1\nof Event 0.0 for object "
                                  "<undefined>:\nfirst error\n\n"),
              std::string::npos)
        << capture.Text();
    // Position 0 means that the dialog text opens with the frame. Its line ends are \r\n, where
    // the console text has \n.
    EXPECT_EQ(g_dialogText.find("\r\n___________________________________________\r\nERROR in action number 1\r\n"), 0u)
        << "the error dialog's framed text";
    EXPECT_EQ(capture.Text().find("second"), std::string::npos) << "nothing more is shown while the game ends";
    EXPECT_EQ(g_gameEnds, 1);
    EXPECT_TRUE(Error_Occurred());
    EXPECT_TRUE(Error_IsAborting());
    EXPECT_EQ(Error_LastText(), "ERROR in action number 1\nof Event 0.0 for object <undefined>:\nfirst error\n");
}

TEST_F(ScriptErrors, OffTheMainThreadAnErrorIsShownAndTheRaisingCodeGoesOn)
{
    bool wentOn = false;
    ConsoleCapture capture;
    // An exception that leaves a std::thread's function ends the process, so an error on a worker
    // has to return to the code that raised it, even though the names are loaded.
    std::thread worker([&] {
        Runtime_Error("from a worker");
        wentOn = true;
    });
    // The join puts the worker's writes before the reads that follow.
    worker.join();
    EXPECT_TRUE(wentOn);
    EXPECT_NE(capture.Text().find("ERROR!!! :: ERROR in action number 1\nof Event 0.0 for object "
                                  "<undefined>:\nfrom a worker\n"),
              std::string::npos)
        << capture.Text();
}

TEST_F(ScriptErrors, WithoutADialogAShownErrorIsTheConsoleLineAlone)
{
    Error_SetVariableNamesLoaded(false);
    g_dialogText.clear();
    ConsoleCapture capture;
    Runtime_Error("plain");
    EXPECT_EQ(capture.Text().find("____"), std::string::npos);
    EXPECT_NE(capture.Text().find("ERROR!!! :: "), std::string::npos);
    // With no dialog hook set, a framed message asked for directly leaves the dialog text empty
    // too.
    Error_ShowFramedMessage("plain");
    EXPECT_EQ(g_dialogText, "");
}

TEST_F(ScriptErrors, TheFramedMessageTurnsTabsAndLineEndsIntoItsOwnForm)
{
    Error_SetShellHooks({nullptr, nullptr, ShowDialog});
    g_dialogText.clear();
    // The tab becomes spaces, and \r\n and \n\r count as one line end apiece. The two \n before e
    // are two line ends, so an empty line stays between d and e.
    Error_ShowFramedMessage("a\tb\r\nc\n\rd\n\ne");
    EXPECT_EQ(g_dialogText, "\r\n" + std::string(43, '_') + "\r\na       b\r\nc\r\nd\r\n\r\ne");
}

TEST_F(ScriptErrors, WarningsNameTheInnermostFrameOrRaiseWithErrorOnWarning)
{
    {
        ConsoleCapture capture;
        Runtime_Warning("no frame %d", 1);
        EXPECT_EQ(capture.Text(), "Warning! - <unknown>(0) : no frame 1\n");
    }
    ScriptFrameScope frame("tsl_Script_careful");
    // The warning prints the frame's stored line plus one, so 7 is reported as 8. Without a frame
    // it prints <unknown> and 0.
    frame.SetLine(7);
    {
        ConsoleCapture capture;
        Runtime_Warning("watch %s", "out");
        EXPECT_EQ(capture.Text(), "Warning! - tsl_Script_careful(8) : watch out\n");
    }
    Error_SetErrorOnWarning(true);
    // The percent sign must come through as it is: the finished warning text may not be used as a
    // format string again when it is raised as an error.
    EXPECT_EQ(ScriptErrorOf([] { Runtime_Warning("%s", "100% sure"); }), "100% sure");
}

TEST_F(ScriptErrors, AThrownValueWithoutHandlerIsRaisedByItsTextUnlessItIsAnException)
{
    EXPECT_EQ(ScriptErrorOf([] { Exception_Throw(Number(42)); }), "Unable to find a handler for exception 42\n");
    RValue withStack = Undefined();
    RValue_NewStruct(&withStack);
    // The text of a callstack member is added after the value's own text. The expected message
    // therefore holds a:1 twice, once inside the printed struct and once on a line of its own.
    withStack.obj->AddString("callstack", "a:1", 7);
    EXPECT_EQ(ScriptErrorOf([&] { Exception_Throw(withStack); }),
              "Unable to find a handler for exception { callstack : \"a:1\" }\na:1\n");
    RValue exception = StepEventError();
    RValue again = Caught([&] { Exception_Throw(exception); });
    EXPECT_EQ(again.obj, exception.obj) << "an exception struct travels on as it is";
    RValue_Free(&again);
    RValue_Free(&exception);
}

// The 3 becomes the exit code in a death test below, where it cannot be confused with the 1 of a
// process that ends without a handler.
RValue* ReturnThree(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    RValue_InitReal(result, 3);
    return result;
}

TEST_F(ScriptErrors, TheHandlerBuiltinSwapsHandlersAndRefusesWhatCannotBeCalled)
{
    RValue handler = Undefined();
    RValue_NewMethod(&handler, ReturnThree, nullptr);
    RValue previous = Undefined();
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &handler);
    EXPECT_EQ(previous.Kind(), VALUE_UNDEFINED);
    RValue none = Undefined();
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &none);
    EXPECT_EQ(previous.obj, handler.obj) << "undefined clears the handler and answers the previous one";
    // The call before this one cleared the handler, so asking again must answer undefined and not
    // the method a second time.
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &none);
    EXPECT_EQ(previous.Kind(), VALUE_UNDEFINED);

    // Script ids start at 100000, so this is 100040: an id in the script range with no script
    // behind it.
    RValue badId = Number(FUNCTION_ID_SCRIPT + 40);
    EXPECT_EQ(ScriptErrorOf([&] { F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &badId); }),
              "attempting to call invalid function with script index 100040");
    RValue word;
    RValue_InitString(&word, "word");
    EXPECT_EQ(ScriptErrorOf([&] { F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &word); }),
              "argument needs to be callable");
    RValue scriptId = Number(FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &scriptId);
    // The handler in force can be seen only in the answer of the next call, so clearing it is also
    // how the test reads what the script id was turned into.
    F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &none);
    EXPECT_TRUE(previous.obj && previous.obj->IsMethod()) << "a function id is made into a method";
    RValue_Free(&word);
}

// --- the end of the process

using UnhandledDeathTest = ScriptErrors;

// In the dying process the release console also writes to standard error, where the death test reads.
void DieWith(const RValue& exception)
{
    Console_SetDebuggerOutput(true);
    Exception_HandleUnhandled(exception);
}

TEST_F(UnhandledDeathTest, WithoutAHandlerTheReportEndsTheProcessWithCodeOne)
{
    // In this style the child process starts the test program afresh and runs the test up to the
    // death statement, so SetUp has run in the dying process too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string hashes(92, '#');
    // The expected text is a regular expression, hence the escaped brackets around the line
    // number. The long message stands between two rows of 92 hashes, and the stack trace follows
    // the second row.
    std::string report = hashes + "\nERROR in action number 1\nof Event 3.0 for object obj_player:\nunable to add "
                                  "a number to string\n" +
                         hashes + "\ntsl_Object_obj_player_Step_0 \\(line 7\\)\n";
    EXPECT_EXIT(
        {
            RValue exception = StepEventError();
            DieWith(exception);
        },
        testing::ExitedWithCode(1), "ERROR!!! :: " + report);
}

TEST_F(UnhandledDeathTest, AHandlersResultIsTheExitCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler is set inside the statement, so it exists in the dying process alone. The step
    // error is handed to ReturnThree, and its result 3 becomes the exit code.
    EXPECT_EXIT(
        {
            RValue handler = Undefined();
            RValue_NewMethod(&handler, ReturnThree, nullptr);
            RValue previous = Undefined();
            F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &handler);
            DieWith(StepEventError());
        },
        testing::ExitedWithCode(3), "");
}

RValue* RaiseAgain(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    Runtime_Error("the handler failed");
    return result;
}

TEST_F(UnhandledDeathTest, AHandlerThatRaisesLeavesTheRunnersOwnReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two errors meet here: the step event's and the one RaiseAgain raises while handling it. The
    // report must show the first, recognised by Event 3.0, and the exit code falls back to 1.
    EXPECT_EXIT(
        {
            RValue handler = Undefined();
            RValue_NewMethod(&handler, RaiseAgain, nullptr);
            RValue previous = Undefined();
            F_ExceptionUnhandledHandler(previous, nullptr, nullptr, 1, &handler);
            DieWith(StepEventError());
        },
        testing::ExitedWithCode(1), "##\nERROR in action number 1\nof Event 3.0");
}

TEST_F(UnhandledDeathTest, AnyOtherValueIsReportedByItsText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A bare number carries no event and no stack trace, so the report is just its text, and the
    // process still exits with 1.
    EXPECT_EXIT(DieWith(Number(42)), testing::ExitedWithCode(1), "ERROR!!! :: 42\n");
}

} // namespace
