/*
 * Looks for the splash image anew on each call, caching nothing.
 */
#include "shell/Splash.h"

#include "data/LoadSave.h"

bool Splash_IsAvailable()
{
    return LoadSave_FileExists("splash.png");
}

void Splash_Draw(int32_t) {}
