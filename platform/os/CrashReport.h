// Crash reports: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) runs the installed handler on a
// stack of its own, then the process ends with code 1. Everything below may be called from that handler.
#pragma once

#include <cstddef>

using OSCrashHandler = void (*)(int signal, const void* address);

// Installs the handler for the fatal signals (again: replaces it) and makes the report id, a fresh UUID.
void OS_InstallCrashHandler(OSCrashHandler handler);
// The report id as 36 characters of text.
const char* OS_CrashReportId();
// Creates every missing folder of the path; failures are ignored.
void OS_CreateFolders(const char* folder);
// Writes the text report to the path, readable by the user alone (mode 0600): the signal, the faulting
// address and a backtrace. 0 on success, else the system's error number.
int OS_WriteCrashReport(const char* path, int signal, const void* address);
// The same report written to a descriptor that is already open.
void OS_WriteCrashReportTo(int fd, int signal, const void* address);
// Writes the text to standard output at once.
void OS_WriteStandardOutput(const char* text);
[[noreturn]] void OS_ExitNow(int code);
// Makes the process fail at once as a crash does (a fatal signal), so that the installed handler runs; without one
// the system ends the process.
[[noreturn]] void OS_CrashNow();
