/*
 * Takes extension functions from the loaded library to their callers. Load brings in the packages,
 * Extension_Initialize and Extension_Finalize run the start and end functions, and calls arrive by
 * file id, through a method value or by the id compiled code uses. The library counts its own
 * starts and ends, and State reads those counts to prove what really ran. The last test stands
 * apart and checks the stubs for Windows functions.
 */
#include "ExtensionStartupFixture.h"

#include "core/Method_Call.h"
#include "extensions/Platform_Stubs.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST_F(ExtensionStartupTest, StartAndEndFunctionsRunThroughThePackagesLibrary)
{
    Load({Pkg({Library("ext.so")})});
    EXPECT_EQ(State(), "0,0,1,800") << "the runner interface is handed over once, at load";
    EXPECT_TRUE(Extension_Initialize());
    EXPECT_TRUE(Extension_Finalize());
    EXPECT_TRUE(Extension_Initialize());
    // Two starts and one end have run, so the text begins with "2,1,".
    EXPECT_EQ(State().substr(0, 4), "2,1,");
    RValue args[2], result;
    RValue_InitReal(&args[0], 2);
    RValue_InitReal(&args[1], 40);
    // The result starts at -1 so that a call which leaves it untouched cannot pass for an answer.
    RValue_InitReal(&result, -1);
    EXPECT_TRUE(Extension_Function_Call(nullptr, nullptr, 4, 2, args, &result));
    EXPECT_EQ(result.val, 42.0);
    EXPECT_FALSE(Extension_Function_Call(nullptr, nullptr, 5, 0, nullptr, &result)) << "above the highest id";
}

// Ids are the data file's: one near 2^31 is looked up like any other and sizes nothing (a table indexed by id took
// 16 GB for it).
TEST_F(ExtensionStartupTest, AnIdNearTheTopOfTheRangeIsCalledWithoutATableOfThatSize)
{
    ExtensionFileEntry file = Library("ext.so");
    // Index 3 is the add function, the fourth in the list that Library builds.
    file.functions[3].id = 0x7FFFFFF0;
    Load({Pkg({file})});
    RValue args[2], result;
    RValue_InitReal(&args[0], 2);
    RValue_InitReal(&args[1], 40);
    RValue_InitReal(&result, -1);
    EXPECT_TRUE(Extension_Function_Call(nullptr, nullptr, 0x7FFFFFF0, 2, args, &result));
    EXPECT_EQ(result.val, 42.0);
    // False means that no function has the id, which is different from a function that answers 0.
    EXPECT_FALSE(Extension_Function_Call(nullptr, nullptr, 4, 0, nullptr, &result)) << "its old id is free";
}

TEST_F(ExtensionStartupTest, AMethodOfAnExtensionIdCallsIt)
{
    Load({Pkg({Library("ext.so")})});
    // Outside the package an id is raised by 500000: 500004 is add, and 500099 would be id 99,
    // which no function has.
    RValue id = Number(500004);
    EXPECT_TRUE(RValue_IsCallable(&id));
    RValue unknown = Number(500099);
    EXPECT_FALSE(RValue_IsCallable(&unknown));
    RValue method, result, args[2];
    RValue_InitUnset(&method);
    Method_FromFunctionId(&method, 500004);
    ASSERT_EQ(method.Kind(), VALUE_OBJECT);
    RValue_InitReal(&args[0], 1.5);
    RValue_InitReal(&args[1], 2);
    RValue_InitReal(&result, 0);
    EXPECT_EQ(Method_Call(nullptr, &result, &method, 2, args), 0);
    EXPECT_EQ(result.val, 3.5);
    RValue_Free(&method);
}

// Compiled code calls a function by the id its name resolves to; an extension function's id reaches the library.
TEST_F(ExtensionStartupTest, CompiledCodeCallsAnExtensionFunctionByItsId)
{
    Load({Pkg({Library("ext.so")})});
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("add", &id));
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION + 4);
    RValue args[2], result;
    RValue_InitReal(&args[0], 2);
    RValue_InitReal(&args[1], 40);
    RValue_InitReal(&result, -1);
    // Compiled code passes an array of pointers to values, where Extension_Function_Call takes the
    // values in a row.
    RValue* pointers[2] = {&args[0], &args[1]};
    Function_CallByIndex(nullptr, nullptr, &result, 2, id, pointers);
    EXPECT_EQ(result.val, 42.0);
    // Here an unknown id sets the result to undefined, whereas Extension_Function_Call reports
    // false and leaves the result as it was.
    Function_CallByIndex(nullptr, nullptr, &result, 0, FUNCTION_ID_EXTENSION + 9, nullptr);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << "an id no library answers";
}

TEST_F(ExtensionStartupTest, FilesThatAreNoLibrariesAreNeverCalled)
{
    // Kind 5 gets records but no calls; a missing library answers 0; a "ZavokGames" package loads nothing.
    Load({Pkg({Library("ext.so", 5)})});
    RValue result;
    RValue_InitReal(&result, -1);
    EXPECT_FALSE(Extension_Function_Call(nullptr, nullptr, 4, 0, nullptr, &result));
    EXPECT_EQ(result.val, -1.0);

    ConsoleCapture console;
    Load({Pkg({Library("missing.so")})});
    // The function's record exists although its library could not be loaded, so the call counts as
    // answered and gives 0.
    EXPECT_TRUE(Extension_Function_Call(nullptr, nullptr, 4, 0, nullptr, &result));
    EXPECT_EQ(result.val, 0.0);

    Load({Pkg({Library("ext.so")}, "ZavokGames")});
    // The previous packages had an id 4 as well; false shows that this load replaced them.
    EXPECT_FALSE(Extension_Function_Call(nullptr, nullptr, 4, 0, nullptr, &result));
}

TEST_F(ExtensionStartupTest, AStartFunctionNowhereToBeFoundStopsTheStart)
{
    ExtensionFileEntry script;
    script.fileName = "helpers.tsl";
    script.initFunction = "nowhere";
    // The script file comes first in the package, so its failing start function is reached before
    // that of ext.so.
    Load({Pkg({script, Library("ext.so")})});
    EXPECT_EQ(ScriptErrorOf([] { Extension_Initialize(); }), "Could not locate initialization function nowhere");
    // The library is loaded and can be called, but its count of starts is still 0.
    EXPECT_EQ(State().substr(0, 2), "0,") << "later files' start functions do not run";
}

TEST(PlatformStubs, WindowsNamesSayTheyAreUnsupportedAtEveryCall)
{
    TempFolder folder;
    Console_SetDebugOutputLog(folder.File("debug.txt").c_str());
    ConsoleCapture console;
    RValue result;
    RValue_InitReal(&result, 5);
    Stub_Windows8(result, nullptr, nullptr, 0, nullptr);
    // The second call shows that the message is printed again and not only once.
    Stub_Windows8(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.val, 0.0);
    Stub_WindowsUWP(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(console.Text(), "Windows8 functionality not supported\nWindows8 functionality not supported\n"
                              "Windows UWP functionality not supported\n");
    Console_Reset();
}

} // namespace
