// The start-up order on fixture files, in-process through the engine harness: labels, the link record, the
// global scripts, the end of a game after a shown error, and a second game in the same process.
#include "ShellFixtures.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/LoadSave.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_SCPT.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Error.h"
#include "shell/CommandLine.h"
#include "shell/RunState.h"
#include "shell/Run_Main.h"
#include "shell/Window_Main.h"
#include "support/EngineHarness.h"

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

// A headless game's end collects as a windowed one's does: once the first two games have made what lasts for the
// process (and settled the tables that grow once), the memory manager's figures come back to the same value at the
// end of every game.
TEST(Startup, AHundredHeadlessGamesLeaveNothingBehind)
{
    auto inUse = [] { return MemoryManager::HeapBytes() + int64_t(MemoryManager::PoolBytesInUse()); };
    int64_t first = 0;
    int32_t firstObjects = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        {
            EngineHarness engine;
            ASSERT_TRUE(engine.Start(SmallGame())) << engine.Log();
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

// --- a small compiled game: two global scripts, a script with a name record, and the names its code uses

namespace fake {

int g_setupRuns = 0;
int g_secondRuns = 0;
ZZObjectBase* g_setupSelf = nullptr;
bool g_endInSetup = false;

RValue* GlobalSetup(ZZObjectBase* self, ZZObjectBase*, RValue* result, int, RValue**)
{
    ++g_setupRuns;
    g_setupSelf = self;
    if (g_endInSetup)
        g_RunState.nextRoom.store(kNextRoomEndGame);
    return result;
}

RValue* GlobalSecond(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    ++g_secondRuns;
    return result;
}

RValue* Approach(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return result;
}

template <typename F>
TSLEntryFunction Entry(F function)
{
    return reinterpret_cast<TSLEntryFunction>(function);
}

TSLNameRecord g_approachName{"tsl_Script_approach", -1};
TSLNameRecord g_missingName{"tsl_Script_missing", -1};
const TSLScriptTableEntry kScripts[] = {
    {"tsl_GlobalScript_setup", Entry(GlobalSetup), nullptr},
    {"tsl_GlobalScript_second", Entry(GlobalSecond), nullptr},
    {"tsl_Script_approach", Entry(Approach), &g_approachName},
    {"tsl_Script_missing", Entry(Approach), &g_missingName},
};

TSLNameRecord g_scoreTotal{"score_total", -1};
TSLNameRecord g_hp{"hp", VARIABLE_ID_SLOT + 5};
TSLNameRecord* const kVariables[] = {&g_scoreTotal, &g_hp, nullptr};
TSLNameRecord g_callsScriptExecute{"script_execute", -1};
TSLNameRecord g_callsNothing{"no_such_builtin", -1};
TSLNameRecord* const kFunctions[] = {&g_callsScriptExecute, &g_callsNothing, nullptr};
ScriptStackFrame* g_stackHead = nullptr;

void Link(GameLinkRecord* record)
{
    record->globalCount = 1;
    record->variables = kVariables;
    record->functions = kFunctions;
    record->code = CompiledGameDescriptor{kScripts, 4, &g_stackHead};
}

// The data file that goes with it: the script "approach" in slot 1 (slot 0 empty), both global scripts.
std::vector<uint8_t> DataFile()
{
    datafile::Writer w;
    datafile::Gen8 h;
    h.projectName = "LinkedGame";
    datafile::WriteGEN8(w, h);
    datafile::WriteSCPT(w, {std::nullopt, datafile::ScriptEntry{"tsl_Script_approach", 2}});
    datafile::WriteGLOB(w, {0, 1});
    datafile::WriteSTRG(w);
    return w.Finish();
}

void Reset()
{
    g_setupRuns = g_secondRuns = 0;
    g_setupSelf = nullptr;
    g_approachName.id = g_missingName.id = g_scoreTotal.id = g_callsScriptExecute.id = g_callsNothing.id = -1;
}

} // namespace fake

TEST(StartupLink, TheLinkRecordsNamesAreResolvedAndTheGlobalScriptsRunOnceOnTheGlobalObject)
{
    fake::Reset();
    fake::g_endInSetup = false;
    EngineHarness engine(fake::Link);
    ASSERT_TRUE(engine.Start(fake::DataFile())) << engine.Log();

    EXPECT_EQ(fake::g_setupRuns, 1);
    EXPECT_EQ(fake::g_secondRuns, 1);
    EXPECT_EQ(fake::g_setupSelf, GC_GetGlobalObject());
    EXPECT_EQ(fake::g_approachName.id, FUNCTION_ID_SCRIPT + 1);
    EXPECT_EQ(fake::g_missingName.id, -1);
    int32_t scriptExecute = -1;
    ASSERT_TRUE(Function_Find("script_execute", &scriptExecute));
    EXPECT_EQ(fake::g_callsScriptExecute.id, scriptExecute);
    EXPECT_EQ(fake::g_callsNothing.id, -1);
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT + 5), "hp");
    EXPECT_NE(fake::g_scoreTotal.id, -1);
    EXPECT_NE(engine.Log().find(" ms with 4 userfuncs 2 patched funcs 2 vars\n"), std::string::npos) << engine.Log();
    EXPECT_EQ(Code_GetCompiledGame()->scripts, fake::kScripts);
    engine.Shutdown();
    EXPECT_EQ(Code_GetCompiledGame(), nullptr);
}

TEST(StartupLink, AGameEndAskedByAGlobalScriptStopsTheOnesAfterIt)
{
    fake::Reset();
    fake::g_endInSetup = true;
    EngineHarness engine(fake::Link);
    EXPECT_TRUE(engine.Start(fake::DataFile())) << engine.Log();
    fake::g_endInSetup = false;
    EXPECT_EQ(fake::g_setupRuns, 1);
    EXPECT_EQ(fake::g_secondRuns, 0);
}

std::vector<uint8_t> g_embeddedImage;

TEST(StartupLink, AGameWithItsDataInsideTheProgramNeedsNoDataFile)
{
    g_embeddedImage = SmallGame("EmbeddedGame");
    EngineHarness engine([](GameLinkRecord* record) {
        record->embeddedData = g_embeddedImage.data();
        record->embeddedSize = uint32_t(g_embeddedImage.size());
    });
    ASSERT_TRUE(engine.Start({})) << engine.Log();
    std::string loaded = "Loaded File " + std::string(Program_GetPath()) + "(" +
                         std::to_string(g_embeddedImage.size()) + ")\n";
    EXPECT_NE(engine.Log().find(loaded), std::string::npos) << engine.Log();
    EXPECT_STREQ(GameHeader_Get().projectName, "EmbeddedGame");
}

} // namespace
