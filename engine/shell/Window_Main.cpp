#include "shell/Window_Main.h"

#include "audio/Audio_Startup.h"
#include "core/Console.h"
#include "core/MainThread.h"
#include "render/SharedRunnerBlock.h"
#include "shell/RunState.h"

#include <atomic>

namespace {
std::atomic<bool> g_quitPosted{false};
} // namespace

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

void Window_ProcessMessages()
{
    if (!Thread_IsMainThread())
        return;
    if (!g_quitPosted.exchange(false))
        return;
    g_RunState.running = false;
    g_RunState.quitRequested = true;
}

void Window_PostQuit()
{
    Audio_Quit();
    g_quitPosted.store(true);
}

void Window_ForgetQuit()
{
    g_quitPosted.store(false);
}
