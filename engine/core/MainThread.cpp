#include "core/MainThread.h"

#include "core/Console.h"

__thread uint32_t t_MainThreadMarker = 0;

void Thread_SetMainThread()
{
    t_MainThreadMarker = kMainThreadMarker;
}

void Thread_ReportNotMainThread(const char* text)
{
    g_DiagnosticsConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n", text);
}
