// The consoles: every log line of the runner goes through one of three process-wide consoles.
//   debug console        silent until "-debugoutput"; then prints like the others and writes the
//                        debug-output log
//   release console      prints every line; writes the "-output" log
//   diagnostics console  prints every line; writes the "-debugoutput" log
// A delivered line goes to the installed hook, the debugger output (standard error here), the
// console's log file and standard output. A log file is opened once and kept open: its lines wait in a buffer that
// is written at every frame's end, when an error is shown, when the process ends (also through a crash) and
// whenever the buffer is full. Lines of different threads may interleave on standard output; the log buffers take
// whole lines under a lock.
#pragma once

#include <cstdarg>
#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsActive() { return true; }
    // printf-style; a null format delivers nothing.
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

protected:
    constexpr tagIConsole() = default;
};

// Formats at most 4095 characters and delivers them.
class TConsole : public tagIConsole {
public:
    explicit constexpr TConsole(uint8_t logSelector) : m_logSelector(logSelector) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);

private:
    uint8_t m_logSelector; // 0 the output log, 1 the debug-output log
};

// Prints nothing, unless it is the debug console and "-debugoutput" was given.
class DummyConsole : public tagIConsole {
public:
    constexpr DummyConsole() = default;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// Collects error text in memory (102400 bytes to start with, growing as needed).
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Appends one formatted part (cut to 16383 characters) and returns it.
    const char* Append(const char* format, va_list args);
    const char* GetText() const { return m_text; }
    uint32_t Capacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
    uint32_t m_length;
    char* m_text;
};

extern DummyConsole g_DebugConsole;
extern TConsole g_ReleaseConsole;
extern TConsole g_DiagnosticsConsole;

// Log state, set from the command line.
void Console_SetOutputLog(const char* fileName);        // "-output"
void Console_SetDebugOutputLog(const char* fileName);   // "-debugoutput": also wakes the debug console
void Console_SetDebuggerOutput(bool on);                // "-outputdebugstring"
// The one hook that receives every delivered line (the debug overlay's log window); null removes it.
using ConsoleHook = void (*)(const char* text);
void Console_SetHook(ConsoleHook hook);
// The hook installed now (a new hook that keeps delivering to it chains on).
ConsoleHook Console_GetHook();
// The remote debugger's capture of every delivered line, beside the hook; null: capture off.
void Console_SetCaptureHook(ConsoleHook capture);
// Writes what the log files' buffers hold (any thread).
void Console_Flush();
// The same from the crash handler: without taking the lock, which the crashed thread may hold.
void Console_FlushFromCrash();
// Back to the state at process start (no logs, silent debug console, no hook); the logs are flushed and closed.
void Console_Reset();
