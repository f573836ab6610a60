#include "core/MainThread.h"

#include "core/Console.h"

#include <cstdint>

namespace {
constexpr uint32_t kMainThreadMarker = 0x1337c0de;
thread_local uint32_t t_threadMarker = 0;
} // namespace

void Thread_SetMainThread()
{
    t_threadMarker = kMainThreadMarker;
}

bool Thread_IsMainThread()
{
    return t_threadMarker == kMainThreadMarker;
}

void Thread_CheckMainThread(const char* text)
{
    if (Thread_IsMainThread())
        return;
    g_DiagnosticsConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n", text);
}
