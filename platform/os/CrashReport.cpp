/*
 * Turns a fatal signal into a call of the installed handler and gives that handler the means to
 * write a report. Installing does the preparation ahead of the crash: it stores the handler, makes
 * the report id, loads the unwinder and registers the alternate stack, then hooks the signals.
 * When one arrives, OnFatalSignal runs the handler and ends the process. The report itself goes
 * out through plain write calls and stack buffers, without stdio or heap strings.
 */
#include "platform/os/CrashReport.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

namespace {

struct FatalSignal {
    int number;
    const char* name;
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
};

constexpr int kBacktraceFrames = 64;
constexpr size_t kFolderBytes = 4096;

OSCrashHandler g_handler;
// 36 characters of UUID text and the terminator; empty until a handler is installed.
char g_reportId[37];
// A stack overflow leaves no room on the faulting stack for the handler.
alignas(16) char g_alternateStack[65536];

// A write may take just part of the text, so the loop goes on from where it stopped. Interrupted
// writes are retried; another error, or a write of nothing, drops the rest.
void WriteAll(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

void WriteHex(int fd, uint64_t value)
{
    char text[19] = "0x";
    int digits = 16;
    // Leading zeros are dropped but one digit is kept: 11 becomes "0xb" and 0 becomes "0x0".
    while (digits > 1 && ((value >> ((digits - 1) * 4)) & 0xF) == 0)
        --digits;
    for (int i = 0; i < digits; ++i)
        text[2 + i] = "0123456789abcdef"[(value >> ((digits - 1 - i) * 4)) & 0xF];
    text[2 + digits] = '\0';
    WriteAll(fd, text);
}

const char* SignalName(int signal)
{
    for (const FatalSignal& s : kFatalSignals) {
        if (s.number == signal)
            return s.name;
    }
    return "unknown";
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    if (g_handler)
        g_handler(signal, info ? info->si_addr : nullptr);
    // _exit skips the atexit handlers and static destructors, which would otherwise run on the
    // state of a crashed process.
    _exit(1);
}

} // namespace

void OS_InstallCrashHandler(OSCrashHandler handler)
{
    g_handler = handler;
    uuid_t id;
    uuid_generate(id);
    uuid_unparse_lower(id, g_reportId);

    // The first backtrace loads the unwinder, which allocates: do it now rather than in the handler.
    void* frames[1];
    backtrace(frames, 1);

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& s : kFatalSignals)
        sigaction(s.number, &action, nullptr);
}

const char* OS_CrashReportId()
{
    return g_reportId;
}

void OS_CreateFolders(const char* folder)
{
    char path[kFolderBytes];
    size_t length = std::strlen(folder);
    if (length == 0 || length >= sizeof path)
        return;
    std::memcpy(path, folder, length + 1);
    // Starts at 1 so that the slash of an absolute path is not cut to an empty name, and runs
    // through the terminator so that the last part is made too: "/a/b" makes "/a", then "/a/b".
    for (size_t i = 1; i <= length; ++i) {
        if (path[i] == '/' || path[i] == '\0') {
            char kept = path[i];
            path[i] = '\0';
            mkdir(path, 0700);
            path[i] = kept;
        }
    }
}

int OS_WriteCrashReport(const char* path, int signal, const void* address)
{
    // An earlier report at this path is emptied, while a link as its last part makes the open
    // fail.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    OS_WriteCrashReportTo(fd, signal, address);
    close(fd);
    return 0;
}

void OS_WriteCrashReportTo(int fd, int signal, const void* address)
{
    WriteAll(fd, "Tovrick crash report\nsignal: ");
    WriteHex(fd, uint64_t(signal));
    WriteAll(fd, " (");
    WriteAll(fd, SignalName(signal));
    WriteAll(fd, ")\naddress: ");
    WriteHex(fd, uint64_t(reinterpret_cast<uintptr_t>(address)));
    WriteAll(fd, "\nbacktrace:\n");
    void* frames[kBacktraceFrames];
    int count = backtrace(frames, kBacktraceFrames);
    backtrace_symbols_fd(frames, count, fd);
}

void OS_WriteStandardOutput(const char* text)
{
    WriteAll(STDOUT_FILENO, text);
}

void OS_ExitNow(int code)
{
    _exit(code);
}

void OS_CrashNow()
{
    std::raise(SIGSEGV);
    // A blocked or ignored signal must not let the process go on.
    std::abort();
}
