// Files kept open for appending (the log files): every write goes straight to the end of the file in one system
// call per piece. Open, write and close may be called from a signal handler (the crash handler flushes the logs).
#pragma once

#include <cstddef>

// The descriptor of the file, created when missing (mode 0666 before the umask); -1 when it cannot be opened.
int OS_AppendOpen(const char* path);
// Writes all of it, going on after short writes and interruptions; false when the system refuses.
bool OS_AppendWrite(int fd, const char* data, size_t length);
void OS_AppendClose(int fd);
