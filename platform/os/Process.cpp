#include "platform/os/Process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string OS_GetExecutablePath()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    return std::string(path, size_t(n));
}

int OS_SetThreadNice(int nice)
{
    // Linux keeps the nice value per thread; PRIO_PROCESS with a thread id sets that thread alone.
    if (setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice) != 0)
        return errno;
    return 0;
}

int OS_SetTimerSlack(unsigned long nanoseconds)
{
    if (prctl(PR_SET_TIMERSLACK, nanoseconds, 0, 0, 0) != 0)
        return errno;
    return 0;
}

std::optional<std::string> OS_GetEnvironmentVariable(const char* name)
{
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value)
        return std::nullopt;
    return std::string(value);
}

int OS_SetEnvironmentVariable(const char* name, const char* value)
{
    int result = value ? setenv(name, value, 1) : unsetenv(name);
    return result == 0 ? 0 : errno;
}

namespace {

// Two numbers (in kB) of a system file of "Name: value kB" lines, by their names; -1 for one not found. False when
// the file cannot be read.
bool ReadTwoKilobytes(const char* path, const char* first, long long* a, const char* second, long long* b)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    *a = *b = -1;
    const size_t firstLength = std::strlen(first), secondLength = std::strlen(second);
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, first, firstLength) == 0)
            std::sscanf(line + firstLength, "%lld", a);
        else if (std::strncmp(line, second, secondLength) == 0)
            std::sscanf(line + secondLength, "%lld", b);
    }
    std::fclose(file);
    return true;
}

} // namespace

int64_t OS_GetAvailableMemoryBytes()
{
    long long available = -1, swap = -1;
    if (!ReadTwoKilobytes("/proc/meminfo", "MemAvailable:", &available, "SwapFree:", &swap) || available < 0)
        return -1;
    return int64_t(available + std::max(swap, 0LL)) * 1024;
}

int64_t OS_GetPrivateBytes()
{
    // Kernels before 4.5 have no RssAnon: the whole resident size stands in.
    long long anonymous = -1, resident = -1;
    if (!ReadTwoKilobytes("/proc/self/status", "RssAnon:", &anonymous, "VmRSS:", &resident))
        return -1;
    const long long kib = anonymous >= 0 ? anonymous : resident;
    return kib >= 0 ? int64_t(kib) * 1024 : -1;
}
