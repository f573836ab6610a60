#include "shell/Window_Main.h"

#include "core/Console.h"

bool Window_Create(int32_t, int32_t)
{
    return true;
}

void Window_ArmFrameTimer() {}

int32_t Window_MessageBox(const char* text)
{
    g_ReleaseConsole.Output("%s\n", text);
    return 0;
}

void Display_ResetSettings() {}
