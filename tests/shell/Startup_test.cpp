// The start-up order on fixture files, in-process through the engine harness: labels, the link record, the
// global scripts, the end of a game after a shown error, and a second game in the same process.
#include "ShellFixtures.h"

#include "core/Code_Variable.h"
#include "core/Variable_BuiltIn.h"
#include "core/GC.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/LoadSave.h"
#include "core/GameData_Chunk.h"
#include "data/Buffer_Manager.h"
#include "data/DS_Ids.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_FUNC.h"
#include "datafile/Chunk_LANG.h"
#include "datafile/Chunk_OPTN.h"
#include "datafile/DebugInfoFile.h"
#include "render/RenderStateManager.h"
#include "render/VertexBuffer.h"
#include "script/Code_Method.h"
#include "core/Language.h"
#include "shell/Options.h"
#include "debug/DebugInfo.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_VARI.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Error.h"
#include "script/VM_Exec.h"
#include "shell/CommandLine.h"
#include "shell/RunState.h"
#include "shell/Run_Main.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"
#include "support/FakeGame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> SmallGame(const char* project = "StartupTest")
{
    datafile::Gen8 h;
    h.projectName = project;
    return HeaderFile(h);
}

// The labels in the order the log shows them; empty when all are there in order, else the first one missing.
std::string FirstOutOfOrder(const std::string& log, const std::vector<std::string>& labels)
{
    size_t at = 0;
    for (const std::string& label : labels) {
        at = log.find(label, at);
        if (at == std::string::npos)
            return label;
        at += label.size();
    }
    return "";
}

const std::vector<std::string> kLabelsBeforeWallpaper = {
    "Create Error Form\n", "RunnerLoadGame: ", "Get Resolution\n", "Get Header Information\n",
    "InitTSLFunctions\n", "Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n", "Tileset_InitTextures()\n",
    "Sprite_InitTextures()\n", "IO Init\n", "Process Messages\n", "Splash!\n", "Start Frame\n",
    "Part Create Textures\n", "Debug Init Remote Interface\n", "VM Init\n",
};
const std::vector<std::string> kLabelsAfterWallpaper = {
    "Create Load Form\n", "Do The Work\n", "LoadGameData()\n", "Variable_Global_Init()\n", "PrepareGame()\n",
    "Audio_Init()\n", "Game_Prepare()\n", "Script_Prepare() \n", "TimeLine_Prepare() \n", "Object_Prepare() \n",
    "Room_Prepare() \n", "Finished PrepareGame() \n", "Run_Start\n",
};

std::vector<std::string> Labels(bool wallpaper)
{
    std::vector<std::string> labels = kLabelsBeforeWallpaper;
    if (wallpaper)
        labels.push_back("Wallpaper Network\n");
    labels.insert(labels.end(), kLabelsAfterWallpaper.begin(), kLabelsAfterWallpaper.end());
    return labels;
}

TEST(Startup, LogsEveryLabelInOrderAndTheWallpaperLinkOnlyWhenAsked)
{
    for (bool wallpaper : {false, true}) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(SmallGame(), wallpaper ? "-wallpaper" : "")) << engine.Log();
        EXPECT_EQ(FirstOutOfOrder(engine.Log(), Labels(wallpaper)), "") << engine.Log();
        EXPECT_EQ(engine.Log().find("Wallpaper Network") != std::string::npos, wallpaper);
        EXPECT_EQ(VM_WallpaperMode(), wallpaper) << "the interpreter checks element references in the mode only";
        EXPECT_TRUE(g_RunState.running);
        EXPECT_EQ(engine.Log().find("Failed to load the game"), std::string::npos);
    }
}

TEST(Startup, AFailedChunkWalkEndsTheStartUpBeforeTheGameIsPrepared)
{
    datafile::Writer w;
    datafile::WriteGEN8(w, datafile::Gen8{});
    w.BeginChunk("QQQQ");
    w.U32(0);
    w.EndChunk();
    EngineHarness engine;
    EXPECT_FALSE(engine.Start(w.Finish()));
    EXPECT_EQ(FirstOutOfOrder(engine.Log(), {"Do The Work\n", "unknown Chunk QQQQ:", "Failed to load the game\n"}),
              "")
        << engine.Log();
    EXPECT_EQ(engine.Log().find("Variable_Global_Init()"), std::string::npos);
    EXPECT_FALSE(g_RunState.running);
    // Whatever the walk made is released and the next objects are young again.
    EXPECT_EQ(GC_GetAllocGeneration(), 0);
}

// Two games one after the other in one process: each has its global object, its built-ins registered once
// and its temporary folder, and nothing of the first is left when the second starts.
TEST(Startup, ASecondGameInTheSameProcessStartsLikeTheFirst)
{
    int32_t functions[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(SmallGame(pass == 0 ? "FirstGame" : "SecondGame"))) << engine.Log();
        EXPECT_NE(GC_GetGlobalObject(), nullptr);
        EXPECT_NE(TempDirectory_Get(), nullptr);
        EXPECT_EQ(engine.Log().find("being called twice"), std::string::npos) << engine.Log();
        functions[pass] = Function_Count();
        engine.Shutdown();
        EXPECT_EQ(GC_GetGlobalObject(), nullptr);
        EXPECT_EQ(TempDirectory_Get(), nullptr);
        EXPECT_EQ(Function_Count(), 0);
        EXPECT_EQ(g_RunOptions.gameFileName, nullptr);
    }
    EXPECT_GT(functions[0], 0);
    EXPECT_EQ(functions[0], functions[1]);
}

// --- what a game leaves behind, for the hundred games

// A built-in called from the game's code with number arguments; its result is dropped.
void CallBuiltin(const char* name, std::initializer_list<double> numbers)
{
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> values(numbers.size());
    std::vector<RValue*> args;
    size_t i = 0;
    for (double n : numbers) {
        RValue_InitReal(&values[i], n);
        args.push_back(&values[i++]);
    }
    RValue result;
    RValue_InitUndefined(&result);
    ZZObjectBase* global = GC_GetGlobalObject();
    Function_CallByIndex(global, global, &result, int(args.size()), id, args.data());
    RValue_Free(&result);
}

void LeaveThingsBehind()
{
    CallBuiltin("buffer_create", {64, 1, 1});
    CallBuiltin("ds_map_create", {});
    CallBuiltin("ds_list_create", {});
    CallBuiltin("vertex_format_begin", {});
    CallBuiltin("vertex_format_add_position", {});
    CallBuiltin("vertex_format_end", {});
    CallBuiltin("vertex_create_buffer", {});
    CallBuiltin("surface_create", {16, 16});
    CallBuiltin("gpu_push_state", {});
    RValue kept;
    RValue_InitUnset(&kept);
    RValue_NewStruct(&kept);
    GC_GetGlobalObject()->AddValue("kept", &kept, 7);
    RValue_Free(&kept);
}

// The fake game's data file with every table the loader reads: options with a constant of the game's, a language,
// code blocks, variables, functions, scripts and global scripts.
std::vector<uint8_t> EveryTableFile()
{
    datafile::Writer w;
    datafile::Gen8 h;
    h.projectName = "EveryTable";
    datafile::WriteGEN8(w, h);
    datafile::Options options;
    options.constants = {{"@@VersionMajor", "3"}, {"difficulty", "hard"}};
    datafile::WriteOPTN(w, options);
    datafile::WriteLANG(w, datafile::MakeLanguages({"greeting"}, {{"English", "GB", {"Hello"}}}));
    std::vector<uint32_t> code = datafile::WriteCODE(w, {{"tsl_GlobalScript_setup", {0, 0, 0}}});
    datafile::Variables v;
    v.globalCount = 1;
    v.instanceCount = 2;
    v.rows = {{"score_total", -5, 0, 1, code[0]}};
    datafile::WriteVARI(w, v);
    datafile::WriteFUNC(w, {{"debug_get_callstack", 1, code[0] + 8}});
    datafile::WriteSCPT(w, fake::ScriptEntries());
    datafile::WriteGLOB(w, {std::begin(fake::kGlobalScriptRows), std::end(fake::kGlobalScriptRows)});
    datafile::WriteSTRG(w);
    return w.Finish();
}

std::vector<uint8_t> DebugInformation()
{
    datafile::Writer w;
    datafile::WriteDBGI(w, {{0, 0}, {8}});
    datafile::WriteINST(w, {100001});
    return w.Finish();
}

// What the end of a game leaves: no table of the game, no object the game made.
void ExpectAllReleased(int cycle)
{
    int32_t highest = 0, slots = 0;
    EXPECT_EQ(Function_Count(), 0) << cycle;
    EXPECT_EQ(GC_GetGlobalObject(), nullptr) << cycle;
    EXPECT_EQ(Code_GetCompiledGame(), nullptr) << cycle;
    EXPECT_FALSE(DebugInfo_IsLoaded()) << cycle;
    EXPECT_EQ(Language_Count(), 0) << cycle;
    EXPECT_TRUE(Option_Constants().empty()) << cycle;
    EXPECT_EQ(Buffer_CountLive(&highest, &slots), 0) << cycle;
    EXPECT_EQ(DsMap_CountLive(&highest, &slots), 0) << cycle;
    EXPECT_EQ(DsList_CountLive(&highest, &slots), 0) << cycle;
    EXPECT_EQ(VertexBuffer_CountLive(&highest, &slots), 0) << cycle;
    EXPECT_EQ(RenderStateManager::StackDepth(), 0) << cycle;
    EXPECT_EQ(GameData_Image(), nullptr) << cycle;
}

// A headless game's end collects as a windowed one's does, and every subsystem lets go of what the game made: once
// the first two games have made what lasts for the process (and settled the tables that grow once), the memory
// manager's figures come back to the same value at the end of every game. Each game is the fake compiled game on a
// data file with every table the loader reads and a debug-information file beside it; its first global script
// leaves a buffer, data structures, a vertex format and buffer, a surface, a pushed render state and a struct in a
// global behind.
TEST(Startup, AHundredGamesInOneProcessLeaveNothingBehind)
{
    auto inUse = [] { return MemoryManager::HeapBytes() + int64_t(MemoryManager::PoolBytesInUse()); };
    int64_t first = 0;
    int32_t firstObjects = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        {
            fake::ResetLink();
            fake::g_globalRuns.inSetup = LeaveThingsBehind;
            EngineHarness engine(fake::LinkCompiledGame);
            SaveBytes(engine.File("game.zzdebug"), DebugInformation());
            ASSERT_TRUE(engine.Start(EveryTableFile())) << engine.Log();
            ASSERT_EQ(fake::g_globalRuns.setup, 1);
            ASSERT_TRUE(DebugInfo_IsLoaded());
            ASSERT_EQ(Language_Count(), 1);
            ASSERT_EQ(Option_Constants().size(), 1u);
            ASSERT_EQ(engine.Log().find("GPU state stack has run out of space"), std::string::npos) << cycle;
            engine.Shutdown();
            ExpectAllReleased(cycle);
        }
        if (cycle == 1) {
            first = inUse();
            firstObjects = GC_LiveObjectCount();
        }
    }
    EXPECT_EQ(inUse(), first);
    EXPECT_EQ(GC_LiveObjectCount(), firstObjects);
}

TEST(Startup, AShownErrorEndsTheGameAndTheNextGameStartsClear)
{
    {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(SmallGame()));
        Error_ShowUnhandled("the game broke");
        EXPECT_EQ(g_RunState.nextRoom.load(), kNextRoomChangeGame);
        EXPECT_TRUE(g_RunState.running);
        Window_ProcessMessages();
        EXPECT_FALSE(g_RunState.running);
        EXPECT_TRUE(g_RunState.quitRequested);
        EXPECT_TRUE(Error_IsAborting());
    }
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(SmallGame()));
    EXPECT_FALSE(Error_IsAborting());
    EXPECT_EQ(g_RunState.nextRoom.load(), kNextRoomNone);
    EXPECT_FALSE(g_RunState.quitRequested);
}

// --- the small compiled game of tests/support with the data file that goes with it: its scripts (slot 4 empty) and
// both global scripts

std::vector<uint8_t> LinkedGameFile()
{
    datafile::Writer w;
    datafile::Gen8 h;
    h.projectName = "LinkedGame";
    datafile::WriteGEN8(w, h);
    datafile::WriteSCPT(w, fake::ScriptEntries());
    datafile::WriteGLOB(w, {std::begin(fake::kGlobalScriptRows), std::end(fake::kGlobalScriptRows)});
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST(StartupLink, TheLinkRecordsNamesAreResolvedAndTheGlobalScriptsRunOnceOnTheGlobalObject)
{
    fake::ResetLink();
    EngineHarness engine(fake::LinkCompiledGame);
    ASSERT_TRUE(engine.Start(LinkedGameFile())) << engine.Log();

    EXPECT_EQ(fake::g_globalRuns.setup, 1);
    EXPECT_EQ(fake::g_globalRuns.second, 1);
    EXPECT_EQ(fake::g_globalRuns.setupSelf, GC_GetGlobalObject());
    EXPECT_EQ(fake::g_vec2Name.id, FUNCTION_ID_SCRIPT + fake::SCRIPT_VEC2);
    EXPECT_EQ(fake::g_unlistedName.id, -1) << "a row whose symbol is unknown keeps its record";
    int32_t callstack = -1;
    ASSERT_TRUE(Function_Find("debug_get_callstack", &callstack));
    EXPECT_EQ(fake::g_callstackName.id, callstack);
    EXPECT_EQ(fake::g_addName.id, FUNCTION_ID_SCRIPT + fake::SCRIPT_ADD);
    EXPECT_EQ(fake::g_unknownName.id, -1);
    EXPECT_STREQ(Variable_GetName(fake::kHpSlot), "hp");
    EXPECT_STREQ(Variable_GetName(int32_t(fake::g_scoreName.id)), "score_total");
    EXPECT_EQ(fake::g_xName.id, Variable_BuiltIn_Find("x"));
    std::string lookup = " ms with " + std::to_string(fake::ROW_COUNT) + " userfuncs 3 patched funcs 3 vars\n";
    EXPECT_NE(engine.Log().find(lookup), std::string::npos) << engine.Log();
    EXPECT_EQ(Code_GetCompiledGame()->scripts, fake::kScriptTable);
    engine.Shutdown();
    EXPECT_EQ(Code_GetCompiledGame(), nullptr);
}

TEST(StartupLink, AGameEndAskedByAGlobalScriptStopsTheOnesAfterIt)
{
    fake::ResetLink();
    fake::g_globalRuns.inSetup = [] { g_RunState.nextRoom.store(kNextRoomEndGame); };
    EngineHarness engine(fake::LinkCompiledGame);
    EXPECT_TRUE(engine.Start(LinkedGameFile())) << engine.Log();
    EXPECT_EQ(fake::g_globalRuns.setup, 1);
    EXPECT_EQ(fake::g_globalRuns.second, 0);
}

// The link record's counts replace the variable chunk's only when above 0.
TEST(StartupLink, CountsOfZeroInTheLinkRecordLeaveTheVariableChunksCounts)
{
    struct Case {
        int32_t linkGlobals, linkInstances;
        int32_t globals, instances;
    };
    for (const Case& c : {Case{0, 0, 2, 3}, Case{1, 7, 1, 7}}) {
        fake::ResetLink();
        fake::g_link.globalCount = c.linkGlobals;
        fake::g_link.instanceCount = c.linkInstances;
        datafile::Writer w;
        datafile::WriteGEN8(w, datafile::Gen8{});
        datafile::Variables v;
        v.globalCount = 2;
        v.instanceCount = 3;
        v.rows = {{"a"}, {"b"}, {"c"}};
        datafile::WriteVARI(w, v);
        datafile::WriteSTRG(w);
        EngineHarness engine(fake::LinkCompiledGame);
        ASSERT_TRUE(engine.Start(w.Finish())) << engine.Log();
        EXPECT_EQ(Variable_GlobalCount(), c.globals) << c.linkGlobals;
        EXPECT_EQ(Variable_InstanceCount(), c.instances) << c.linkInstances;
    }
}

std::vector<uint8_t> g_embeddedImage;

TEST(StartupLink, AGameWithItsDataInsideTheProgramNeedsNoDataFile)
{
    g_embeddedImage = SmallGame("EmbeddedGame");
    fake::ResetLink();
    fake::g_link.embedded = &g_embeddedImage;
    EngineHarness engine(fake::LinkCompiledGame);
    ASSERT_TRUE(engine.Start({})) << engine.Log();
    std::string loaded = "Loaded File " + std::string(Program_GetPath()) + "(" +
                         std::to_string(g_embeddedImage.size()) + ")\n";
    EXPECT_NE(engine.Log().find(loaded), std::string::npos) << engine.Log();
    EXPECT_STREQ(GameHeader_Get().projectName, "EmbeddedGame");
}

} // namespace
