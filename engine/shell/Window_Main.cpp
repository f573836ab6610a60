#include "shell/Window_Main.h"

#include "render/SharedRunnerBlock.h"
#include "shell/Console.h"

// Without a window of its own the client area keeps the size the game asked for.
bool Window_Create(int32_t width, int32_t height)
{
    g_SharedRunnerBlock.canvasWidth = width;
    g_SharedRunnerBlock.canvasHeight = height;
    return true;
}

SDL_Window* Window_GetSDLWindow()
{
    return nullptr;
}

void Window_ArmFrameTimer() {}

int32_t Window_MessageBox(const char* text)
{
    g_ReleaseConsole.Output("%s\n", text);
    return 0;
}

void Display_ResetSettings() {}
