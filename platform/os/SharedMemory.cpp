#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's page size: the region a block is mapped over is a whole number of pages.
size_t OS_PageBytes()
{
    long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? size_t(bytes) : 4096;
}

} // namespace

int OS_SharedMemory_Create(size_t size, int* error)
{
    // Not closed on exec: a started runner inherits it.
    int fd = memfd_create("TovrickRunnerBlock", MFD_ALLOW_SEALING);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

bool OS_SharedMemory_IsMemoryFile(int fd)
{
    // Only memory files answer for seals.
    return fd >= 0 && fcntl(fd, F_GET_SEALS) >= 0;
}

int OS_SharedMemory_MapOver(int fd, void* region, size_t size)
{
    size_t page = OS_PageBytes();
    if (!region || size == 0 || reinterpret_cast<uintptr_t>(region) % page != 0 || size % page != 0)
        return EINVAL;
    struct stat info;
    if (fstat(fd, &info) != 0)
        return errno;
    if (info.st_size < off_t(size))
        return EINVAL;
    void* mapped = mmap(region, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    return mapped == MAP_FAILED ? errno : 0;
}
