// The main thread owns all game state; code that must run on it checks the marker. Only engine headers are
// included: the value header includes this one, and native extensions compile against it.
#pragma once

#include <cstdint>

class OSBiasedLock;

// Marks the calling thread as the main thread.
void Thread_SetMainThread();

// The calling thread's marker: every made struct and every store of an object checks it, so the test is inline.
extern __thread uint32_t t_MainThreadMarker;
constexpr uint32_t kMainThreadMarker = 0x1337c0de;

inline bool Thread_IsMainThread()
{
    return t_MainThreadMarker == kMainThreadMarker;
}

// The report of a check that failed: "THREAD SAFETY ERROR, ..." with the text.
void Thread_ReportNotMainThread(const char* text);

// Off the main thread prints "THREAD SAFETY ERROR, ..." with the text and returns; the caller goes on.
inline void Thread_CheckMainThread(const char* text)
{
    if (!Thread_IsMainThread())
        Thread_ReportNotMainThread(text);
}

// Holds a lock that favours the main thread for a C++ scope, also when a script error unwinds it; the thread is
// asked once.
class MainFavouredScope {
public:
    explicit MainFavouredScope(OSBiasedLock& lock);
    ~MainFavouredScope();
    MainFavouredScope(const MainFavouredScope&) = delete;
    MainFavouredScope& operator=(const MainFavouredScope&) = delete;

private:
    OSBiasedLock& m_lock;
    bool m_mainThread;
};
