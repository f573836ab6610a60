#include "core/Console.h"

#include "platform/os/AppendFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

DummyConsole g_DebugConsole;
TConsole g_ReleaseConsole(0);
TConsole g_DiagnosticsConsole(1);

namespace {

constexpr int kLineBytes = 4096;
constexpr uint32_t kErrStreamBytes = 102400;
constexpr int kErrPartBytes = 16384;
constexpr int kLogFileNameBytes = 4096;
constexpr size_t kLogBufferBytes = 65536;

// A log file: opened at its first flush and kept open; lines wait in the buffer until the next flush.
struct LogFile {
    bool on;
    char name[kLogFileNameBytes];
    bool isOpen;
    int fd;
    size_t used;
    char buffer[kLogBufferBytes];
};

struct LogState {
    LogFile logs[2];
    bool debuggerOutput;
    bool debugConsoleOn;
    ConsoleHook hook;
    ConsoleHook capture;
    bool flushAtExit;
};

LogState g_log;
// Lines come from any thread: the buffers are filled and flushed under this lock.
std::mutex g_logLock;

// Writes what waits in the buffer (opening the file when it is not open yet); the lines are dropped when the file
// cannot be opened, as a line to an unwritable log always was. The caller holds the lock, except in a crash.
void FlushLog(LogFile& log)
{
    if (log.used == 0)
        return;
    if (!log.isOpen && log.on) {
        log.fd = OS_AppendOpen(log.name);
        log.isOpen = log.fd >= 0;
    }
    if (log.isOpen)
        OS_AppendWrite(log.fd, log.buffer, log.used);
    log.used = 0;
}

void FlushAll()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    for (LogFile& log : g_log.logs)
        FlushLog(log);
}

void CloseLog(LogFile& log)
{
    FlushLog(log);
    if (log.isOpen)
        OS_AppendClose(log.fd);
    log.isOpen = false;
}

void SetLog(int selector, const char* fileName)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    LogFile& log = g_log.logs[selector];
    CloseLog(log);
    log.on = fileName != nullptr && fileName[0] != '\0';
    std::snprintf(log.name, kLogFileNameBytes, "%s", fileName ? fileName : "");
}

void AppendToLog(int selector, const char* text)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    LogFile& log = g_log.logs[selector];
    if (!log.on)
        return;
    if (!g_log.flushAtExit) {
        g_log.flushAtExit = true;
        std::atexit(FlushAll);
    }
    size_t length = std::strlen(text);
    if (log.used + length > kLogBufferBytes)
        FlushLog(log);
    std::memcpy(log.buffer + log.used, text, length);
    log.used += length;
}

// Standard output gets "\r\n" and "\n\r" pairs as a single "\n".
void WriteStandardOutput(const char* text)
{
    char out[kLineBytes];
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            out[n++] = '\n';
            ++p;
        } else {
            out[n++] = *p;
        }
    }
    std::fwrite(out, 1, size_t(n), stdout);
    std::fflush(stdout);
}

void Deliver(int logSelector, const char* format, va_list args)
{
    if (!format)
        return;
    char text[kLineBytes];
    std::vsnprintf(text, sizeof text, format, args);
    if (ConsoleHook hook = g_log.hook)
        hook(text);
    if (ConsoleHook capture = g_log.capture)
        capture(text);
    if (g_log.debuggerOutput) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
    AppendToLog(logSelector, text);
    WriteStandardOutput(text);
}

} // namespace

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args)
{
    Deliver(m_logSelector, format, args);
}

void DummyConsole::Output(const char* format, ...)
{
    // Only the debug console wakes up with "-debugoutput"; it then writes the debug-output log.
    if (this != &g_DebugConsole || !g_log.debugConsoleOn)
        return;
    va_list args;
    va_start(args, format);
    Deliver(1, format, args);
    va_end(args);
}

// The memory manager reports through the consoles, so the error stream's text comes from the C heap.
TErrStreamConsole::TErrStreamConsole()
    : m_capacity(kErrStreamBytes), m_length(0), m_text(static_cast<char*>(std::calloc(kErrStreamBytes, 1)))
{
    if (!m_text)
        m_capacity = 0;
}

TErrStreamConsole::~TErrStreamConsole()
{
    std::free(m_text);
}

void TErrStreamConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Append(format, args);
    va_end(args);
}

// The part is formatted straight into the text, measured first: a buffer of its own would be 16 KiB of every
// thread's static storage, cleared at each thread's start.
const char* TErrStreamConsole::Append(const char* format, va_list args)
{
    uint32_t room = 0;
    if (format) {
        va_list measured;
        va_copy(measured, args);
        const int length = std::vsnprintf(nullptr, 0, format, measured);
        va_end(measured);
        room = length > 0 ? std::min(uint32_t(length), uint32_t(kErrPartBytes - 1)) : 0;
    }
    if (m_length + room + 2 >= m_capacity) {
        uint32_t grown = m_capacity + room + 1024;
        char* text = static_cast<char*>(std::realloc(m_text, grown));
        // Out of memory the text stays as it was, without the part.
        if (!text)
            return "";
        if (!m_text)
            text[0] = '\0';
        m_text = text;
        m_capacity = grown;
    }
    char* appended = m_text + m_length;
    appended[0] = '\0';
    if (room > 0)
        std::vsnprintf(appended, room + 1, format, args);
    m_length += uint32_t(std::strlen(appended));
    return appended;
}

void Console_SetOutputLog(const char* fileName)
{
    SetLog(0, fileName);
}

void Console_SetDebugOutputLog(const char* fileName)
{
    SetLog(1, fileName);
    g_log.debugConsoleOn = true;
}

void Console_SetDebuggerOutput(bool on)
{
    g_log.debuggerOutput = on;
}

void Console_SetHook(ConsoleHook hook)
{
    g_log.hook = hook;
}

ConsoleHook Console_GetHook()
{
    return g_log.hook;
}

void Console_SetCaptureHook(ConsoleHook capture)
{
    g_log.capture = capture;
}

void Console_Flush()
{
    FlushAll();
}

void Console_FlushFromCrash()
{
    // The crashed thread may hold the lock: the buffers are written as they stand.
    for (LogFile& log : g_log.logs)
        FlushLog(log);
}

void Console_Reset()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    for (LogFile& log : g_log.logs) {
        CloseLog(log);
        log.on = false;
        log.name[0] = '\0';
    }
    g_log.debuggerOutput = false;
    g_log.debugConsoleOn = false;
    g_log.hook = nullptr;
}
