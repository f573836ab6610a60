// The id of this machine, as the system keeps it for good.
//
// It names the machine across reinstalls of the game and must not reach other programs: callers hash it with a
// key of their own and never show, log or store the raw text.
#pragma once

#include <string>

// The first line of "/etc/machine-id", else of "/var/lib/dbus/machine-id"; "NOT SUPPORTED" when neither holds one.
std::string OS_GetMachineId();
// The same from the given files, in order (tests).
std::string OS_MachineIdFromFiles(const char* const* paths, int count);
