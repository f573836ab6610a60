#include "platform/os/Process.h"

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

int64_t OS_GetAvailableMemoryBytes()
{
    FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return -1;
    long long available = -1, swap = 0;
    char line[256];
    while (std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "MemAvailable:", 13) == 0)
            std::sscanf(line + 13, "%lld", &available);
        else if (std::strncmp(line, "SwapFree:", 9) == 0)
            std::sscanf(line + 9, "%lld", &swap);
    }
    std::fclose(info);
    return available >= 0 ? int64_t(available + swap) * 1024 : -1;
}

int64_t OS_GetPrivateBytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    // Kernels before 4.5 have no RssAnon: the whole resident size stands in.
    long long anonymous = -1, resident = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            std::sscanf(line + 8, "%lld", &anonymous);
        else if (std::strncmp(line, "VmRSS:", 6) == 0)
            std::sscanf(line + 6, "%lld", &resident);
    }
    std::fclose(status);
    const long long kib = anonymous >= 0 ? anonymous : resident;
    return kib >= 0 ? int64_t(kib) * 1024 : -1;
}
