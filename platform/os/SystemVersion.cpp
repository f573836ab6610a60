/*
 * Parses the kernel's release text; the outputs are written only when both numbers were read.
 */
#include "platform/os/SystemVersion.h"

#include <cstdio>
#include <sys/utsname.h>

bool OS_GetSystemVersion(int32_t* major, int32_t* minor)
{
    utsname name{};
    if (uname(&name) != 0)
        return false;
    int a = 0, b = 0;
    if (std::sscanf(name.release, "%d.%d", &a, &b) != 2)
        return false;
    *major = a;
    *minor = b;
    return true;
}
