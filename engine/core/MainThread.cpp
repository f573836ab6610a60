/*
 * Marks and recognises the main thread, reports code run elsewhere, and passes that knowledge to a
 * biased lock.
 */
#include "core/MainThread.h"

#include "core/Console.h"
#include "platform/os/Thread.h"

// Zero in each new thread until that thread calls Thread_SetMainThread itself.
__thread uint32_t t_MainThreadMarker = 0;

void Thread_SetMainThread()
{
    t_MainThreadMarker = kMainThreadMarker;
}

void Thread_ReportNotMainThread(const char* text)
{
    g_DiagnosticsConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n", text);
}

MainFavouredScope::MainFavouredScope(OSBiasedLock& lock) : m_lock(lock), m_mainThread(Thread_IsMainThread())
{
    m_lock.Lock(m_mainThread);
}

MainFavouredScope::~MainFavouredScope()
{
    m_lock.Unlock(m_mainThread);
}
