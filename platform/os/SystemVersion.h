// The running system's version, as the kernel reports it ("6.1.0-..." gives 6 and 1).
#pragma once

#include <cstdint>

// False when the system does not tell or the release text starts with no "major.minor".
bool OS_GetSystemVersion(int32_t* major, int32_t* minor);
