#include "core/Path_Util.h"

#include "core/MemoryManager.h"

#include <cstring>

char* Path_GetDirectory(const char* path, bool keepSeparator)
{
    // Separators are ASCII and no byte of a multi-byte UTF-8 character is ASCII, so a byte scan finds the same
    // last separator as a scan by characters.
    size_t length = 0;
    if (path) {
        for (size_t i = std::strlen(path); i > 0; --i) {
            if (path[i - 1] == '\\' || path[i - 1] == '/') {
                length = keepSeparator ? i : i - 1;
                break;
            }
        }
    }
    auto* directory = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (!directory)
        return nullptr;
    if (length > 0)
        std::memcpy(directory, path, length);
    directory[length] = '\0';
    return directory;
}
