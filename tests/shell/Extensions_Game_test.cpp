#include "ShellFixtures.h"

#include "core/Code_Variable.h"
#include "core/Property.h"
#include "datafile/Assembler.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_EXTN.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_VARI.h"
#include "platform/os/DynamicLibrary.h"
#include "script/Variable_Global.h"
#include "shell/RunState.h"
#include "support/EngineHarness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using StateFn = const char* (*)();

// A global script of bytecode that stores the extension function "add" (id 4) of 40 and 2 in the global "sum".
void WriteSumScript(datafile::Writer& w)
{
    constexpr uint32_t kVariableChainKept = 0xF0000000u;
    std::vector<uint32_t> code =
        datafile::Assemble("push.d 40\nconv.d.v\npush.d 2\nconv.d.v\ncall.i #500004 2\npop.v.v global.#0\nexit");
    const uint32_t at = datafile::WriteCODE(w, {{"tsl_GlobalScript_sum", code}})[0];
    const uint32_t store = at + 40; // the pop, after two pushes of 3 words, two conversions and the call's 2 words
    w.PatchU32(store + 4, code[11] & kVariableChainKept);
    datafile::Variables variables;
    variables.globalCount = 1;
    variables.rows = {{"sum", -5, 0, 1, store}};
    datafile::WriteVARI(w, variables);
    datafile::WriteGLOB(w, {0});
}

std::vector<uint8_t> GameWithExtension(const char* keyName, const char* fileName, bool sumScript = false)
{
    datafile::ExtensionFileEntry file;
    file.fileName = fileName;
    file.initFunction = "ext_start";
    file.finalFunction = "ext_end";
    datafile::ExtensionFunctionEntry start{"start", 1, 12, 2, "ext_start", {}};
    datafile::ExtensionFunctionEntry end{"end", 2, 12, 2, "ext_end", {}};
    datafile::ExtensionFunctionEntry add{"add", 4, 12, 2, "ext_add", {2, 2}};
    file.functions = {start, end, add};
    datafile::ExtensionPackageEntry package;
    package.name = "TestExtension";
    package.keyName = keyName;
    package.files = {file};

    datafile::Writer w;
    datafile::Gen8 header;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::WriteEXTN(w, {package});
    datafile::RoomRecord room;
    room.name = "rm_start";
    datafile::WriteROOM(w, {room});
    if (sumScript)
        WriteSumScript(w);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// The library's own account of its start and end calls, read through a handle of our own.
std::string LibraryState(const std::string& path)
{
    std::string error;
    OSLibrary* library = OS_LoadLibrary(path.c_str(), &error);
    if (!library)
        return "not loaded: " + error;
    std::string state = reinterpret_cast<StateFn>(OS_FindSymbol(library, "ext_state"))();
    OS_FreeLibrary(library);
    return state;
}

// A game's package library in its folder is loaded with the data file, its start function runs at game start and
// its end function at game end.
TEST(ExtensionsOfAGame, ThePackagesLibraryRunsAtStartAndEnd)
{
    EngineHarness engine;
    std::filesystem::copy_file(TOVRICK_EXTENSION_LIBRARY, engine.File("ext.so"));
    ASSERT_TRUE(engine.Start(GameWithExtension("", "ext.so"))) << engine.Log();
    EXPECT_NE(engine.Log().find("Done Extension_Initialize"), std::string::npos) << engine.Log();
    EXPECT_EQ(LibraryState(engine.File("ext.so")).substr(0, 4), "1,0,");
    // The game ends, as game_end ends it, before the harness takes the engine down.
    g_RunState.running = false;
    engine.Shutdown();
    EXPECT_EQ(LibraryState(engine.File("ext.so")).substr(0, 4), "1,1,");
}

// The built runner, headless, enters the first room and ends there without game_end: the game's end still runs the
// package's end function.
TEST(ExtensionsOfAGame, AHeadlessRunEndsTheGameWithItsEndFunctions)
{
    TempFolder folder;
    SaveBytes(folder.File("fixture.win"), GameWithExtension("", "ext.so"));
    std::filesystem::copy_file(TOVRICK_EXTENSION_LIBRARY, folder.File("ext.so"));
    const std::string mark = folder.File("ended");
    const std::string command = "cd '" + folder.Path() + "' && TOVRICK_EXT_END_MARK='" + mark + "' '" +
                                TOVRICK_RUNNER + "' -normalprocesspriority -headless -game fixture.win >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(mark));
}

// A "ZavokGames" package loads no library; its start function is found among its functions but never entered.
TEST(ExtensionsOfAGame, AZavokGamesPackageLoadsNothing)
{
    EngineHarness engine;
    std::filesystem::copy_file(TOVRICK_EXTENSION_LIBRARY, engine.File("zg.so"));
    std::vector<uint8_t> file = GameWithExtension("ZavokGames", "zg.so");
    ASSERT_TRUE(engine.Start(file)) << engine.Log();
    EXPECT_EQ(std::getenv("TOVRICK_EXT_LOADED") ? std::string(std::getenv("TOVRICK_EXT_LOADED")).find("zg.so")
                                                : std::string::npos,
              std::string::npos);
    EXPECT_NE(engine.Log().find("Done Extension_Initialize"), std::string::npos) << engine.Log();
}

// Bytecode calls an extension function by its id, as it calls a built-in.
TEST(ExtensionsOfAGame, BytecodeCallsAnExtensionFunction)
{
    EngineHarness engine;
    std::filesystem::copy_file(TOVRICK_EXTENSION_LIBRARY, engine.File("ext.so"));
    ASSERT_TRUE(engine.Start(GameWithExtension("", "ext.so", true))) << engine.Log();
    RValue sum;
    RValue_InitUnset(&sum);
    ASSERT_TRUE(Variable_Global_Get(Variable_FindSlot("sum"), INDEX_WHOLE_VALUE, &sum, false)) << engine.Log();
    EXPECT_EQ(sum.val, 42.0);
}

} // namespace
