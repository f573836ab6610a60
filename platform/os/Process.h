// The running process: its program file, its environment and its scheduling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The program's own file, absolute ("" when the system does not tell).
std::string OS_GetExecutablePath();

// The value of the process environment variable of that name (UTF-8); none when it is not set.
std::optional<std::string> OS_GetEnvironmentVariable(const char* name);
// Sets the variable (a null value removes it). 0 on success, else the system's error number.
int OS_SetEnvironmentVariable(const char* name, const char* value);

// Scheduling niceness of the calling thread (-20 highest .. 19 lowest). Threads started later by it
// inherit the value. 0 on success, else the system's error number.
int OS_SetThreadNice(int nice);

// Timer slack of the calling thread in nanoseconds: how late the system may wake a sleeper so that it
// can merge wake-ups. 0 on success, else the system's error number.
int OS_SetTimerSlack(unsigned long nanoseconds);

// The bytes of memory the system can still give (what it has available without swapping, and the free swap); -1
// when the system does not tell.
int64_t OS_GetAvailableMemoryBytes();

// The bytes of memory the process holds privately (its anonymous resident pages); -1 when the system does not tell.
int64_t OS_GetPrivateBytes();
