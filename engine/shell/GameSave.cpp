#include "shell/GameSave.h"

void Game_Save(const char*) {}

bool Game_SaveBuffer(int32_t)
{
    return false;
}

void Game_Load(const char*) {}

bool Game_LoadBuffer(int32_t)
{
    return false;
}

bool Game_ProcessPendingLoad()
{
    return false;
}
