/*
 * Appends to files through plain descriptors and system calls, without buffering in between.
 */
#include "platform/os/AppendFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int OS_AppendOpen(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

bool OS_AppendWrite(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as refusal, as trying again might loop for ever.
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return true;
}

void OS_AppendClose(int fd)
{
    if (fd >= 0)
        close(fd);
}
