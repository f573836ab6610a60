/*
 * Keeps the list of code blocks to run at game end and runs it once. GameEnd_Load checks the list
 * and points into the chunk without copying, so the chunk's memory must outlive it until
 * GameEnd_Free. Run_GameEndScripts then executes the blocks and requests the end.
 */
#include "objects/GameEnd.h"

#include "core/GC.h"
#include "core/GameData_Chunk.h"
#include "core/RValue.h"
#include "objects/Instance_Hooks.h"
#include "script/Code_Main.h"

#include <memory>

namespace {

struct GameEndState {
    int32_t count = 0; // -1 once run
    const uint8_t* indices = nullptr;
    bool running = false;
};

GameEndState g_gameEnd;
bool g_debuggerRestart = false;

} // namespace

bool GameEnd_Load(const GameDataChunk& chunk)
{
    if (!GameData_Require(chunk, 4, "a u32 count"))
        return false;
    uint32_t count = GameData_U32(chunk.body);
    // Computed in 64 bits: in 32, a count of 0x40000000 would make 4 * count wrap to 0 and pass.
    if (!GameData_Require(chunk, 4 + 4 * uint64_t(count), "the code indices its count gives"))
        return false;
    g_gameEnd.count = int32_t(count);
    g_gameEnd.indices = chunk.body + 4;
    return true;
}

void GameEnd_Free()
{
    g_gameEnd = GameEndState{};
}

bool GameEnd_Running()
{
    return g_gameEnd.running;
}

void GameEnd_SetDebuggerRestart(bool on)
{
    g_debuggerRestart = on;
}

void Run_GameEndScripts()
{
    if (g_debuggerRestart)
        return;
    // The list runs once, and the flag falls, whatever the code does.
    struct Once {
        Once() { g_gameEnd.running = true; }
        ~Once()
        {
            // With -1 the loop has nothing to do, so a later call goes straight to requesting the
            // end.
            g_gameEnd.count = -1;
            g_gameEnd.running = false;
        }
    };
    {
        Once once;
        ZZObjectBase* global = GC_GetGlobalObject();
        for (int32_t i = 0; i < g_gameEnd.count; ++i) {
            auto code = std::make_unique<CCode>(int32_t(GameData_U32(g_gameEnd.indices + 4 * i)));
            RValue result;
            RValue_InitUndefined(&result);
            Code_ExecuteChecked(global, global, code.get(), &result);
            RValue_Free(&result);
        }
    }
    Instance_RequestGameEnd();
}
