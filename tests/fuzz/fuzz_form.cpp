// Fuzzes the data file's loader as start-up runs it, with a small compiled game linked (so that the link step, its
// variable, function and script-table names and the chunks that lean on them are reached), and the reader of the
// debug-information file on the same bytes: no input may crash them, hang them or make them allocate what the
// input cannot hold.
#include "core/GC.h"
#include "core/MainThread.h"
#include "core/MemoryManager.h"
#include "script/Code_Main.h"
#include "script/Script_Error.h"
#include "shell/RunState.h"
#include "ui/UILayer.h"
#include "shell/Run_Game.h"
#include "shell/Runner_Builtins.h"
#include "shell/Runner_Code.h"
#include "debug/DebugInfo.h"
#include "shell/Runner_Form.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// --- the compiled game: two globals, two instance variables, a few calls and a script table

ScriptStackFrame* g_stackHead = nullptr;

void Event(ZZObjectBase*, ZZObjectBase*) {}

RValue* Script(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return result;
}

TSLNameRecord g_score{"score_total", -1};
TSLNameRecord g_lives{"lives_left", -1};
TSLNameRecord g_hp{"hp", 100000};
TSLNameRecord g_speed{"speed", 100001};
TSLNameRecord g_x{"x", -1};
TSLNameRecord* const kVariables[] = {&g_score, &g_lives, &g_hp, &g_speed, &g_x, nullptr};

TSLNameRecord g_sqrt{"sqrt", -1};
TSLNameRecord g_approach{"tsl_Script_approach", -1};
TSLNameRecord g_missing{"no_such_function", -1};
TSLNameRecord* const kFunctions[] = {&g_sqrt, &g_approach, &g_missing, nullptr};

TSLNameRecord g_approachRecord{"tsl_Script_approach", -1};
const TSLScriptTableEntry kScriptTable[] = {
    {"tsl_Object_obj_player_Create_0", reinterpret_cast<TSLEntryFunction>(Event), nullptr},
    {"tsl_Script_approach", reinterpret_cast<TSLEntryFunction>(Script), &g_approachRecord},
    {"tsl_GlobalScript_setup", reinterpret_cast<TSLEntryFunction>(Script), nullptr},
};

void LinkFuzzGame(CompiledGameDescriptor* record)
{
    record->globalCount = 2;
    record->instanceCount = 2;
    record->variables = kVariables;
    record->functions = kFunctions;
    record->scriptCount = int32_t(sizeof kScriptTable / sizeof kScriptTable[0]);
    record->scripts = kScriptTable;
    record->stackTraceHead = &g_stackHead;
}

// The input once more, as a debug-information file: an allocation the reader takes over.
void ReadAsDebugInfo(const uint8_t* data, size_t size)
{
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size + 1, __FILE__, __LINE__, false));
    if (!image)
        return;
    std::memcpy(image, data, size);
    DebugInfo_Read(image, uint32_t(size));
    DebugInfo_Free();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Thread_SetMainThread();
    MemoryManager::Init();
    MemoryManagerMutex_Init();
    Runner_SetGameLink(LinkFuzzGame);
    // As the runner's start-up does: UI layers free their panels through the layout nodes' owner hooks.
    tq::uilayer::UILayer_InstallHooks();
    // The chunk walk starts the collector thread; it must end before the collector's statics do.
    std::atexit(GC_StopThread);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // As RunnerLoadGame and Run_PreInit leave it: the link record made, the built-in variables registered.
    Link_Make();
    Runner_InitBuiltInVariables();
    Error_ClearAborting();
    // The loader reads in place and may write into the image, so it gets a copy of its own; the walk
    // must also hold when the header pass was not run or failed.
    std::vector<uint8_t> image(data, data + size);
    GameData_ReadHeader(image.data(), uint32_t(size));
    GameData_ProcessChunks(image.data(), uint32_t(size));
    ReadAsDebugInfo(data, size);
    // What a game's end frees, so that every input starts from nothing.
    Run_FreeAll();
    RunState_Free();
    return 0;
}
