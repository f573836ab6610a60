/*
 * Takes the first line that is not blank from an ordered list of files, reading one line of each.
 */
#include "platform/os/MachineId.h"

#include <fstream>
#include <iterator>

std::string OS_MachineIdFromFiles(const char* const* paths, int count)
{
    for (int i = 0; i < count; ++i) {
        std::ifstream file(paths[i]);
        std::string line;
        if (file && std::getline(file, line)) {
            // Trailing spaces and carriage returns go first, so a line made of them alone counts
            // as empty and the next file is tried.
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty())
                return line;
        }
    }
    return "NOT SUPPORTED";
}

std::string OS_GetMachineId()
{
    static const char* const kFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return OS_MachineIdFromFiles(kFiles, int(std::size(kFiles)));
}
