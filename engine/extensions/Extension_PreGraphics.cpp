#include "extensions/Extension_PreGraphics.h"

#include "core/Console.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Process.h"

#include <string>
#include <vector>

namespace {

using PreGraphicsEntry = void (*)(const char* argument);

std::vector<std::string> SplitList(const char* fileList)
{
    std::vector<std::string> names;
    std::string name;
    for (const char* p = fileList; ; ++p) {
        if (*p && *p != '|') {
            name += *p;
            continue;
        }
        if (!name.empty())
            names.push_back(name);
        name.clear();
        if (!*p)
            return names;
    }
}

bool IsPlainName(const std::string& name)
{
    return name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::string ProgramFolder()
{
    std::string program = OS_GetExecutablePath();
    return program.substr(0, program.find_last_of('/') + 1);
}

// The first plain name that is a file in the program's folder, as a path; empty when there is none.
std::string FindLibrary(const std::vector<std::string>& names)
{
    std::string folder = ProgramFolder();
    for (const std::string& name : names) {
        if (!IsPlainName(name)) {
            g_ReleaseConsole.Output("PreGraphicsInitFile \"%s\" refused: only a library name in the program's "
                                    "folder is loaded\n", name.c_str());
            continue;
        }
        std::string path = folder + name;
        if (!folder.empty() && OS_IsRegularFile(path.c_str()))
            return path;
    }
    return std::string();
}

} // namespace

void Extension_PreGraphicsInit(const char* fileList, const char* entryName, const char* argument)
{
    std::string path = FindLibrary(SplitList(fileList ? fileList : ""));
    if (path.empty()) {
        g_DebugConsole.Output("Failed to initialized extension, tried files: %s.\n", fileList ? fileList : "");
        return;
    }
    std::string error;
    OSLibrary* library = OS_LoadLibrary(path.c_str(), &error);
    if (!library) {
        g_ReleaseConsole.Output("Failed to load the pre-graphics library %s: %s\n", path.c_str(), error.c_str());
        return;
    }
    auto entry = reinterpret_cast<PreGraphicsEntry>(OS_FindSymbol(library, entryName));
    if (!entry) {
        g_ReleaseConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", entryName,
                                path.c_str(), "1");
        return;
    }
    g_ReleaseConsole.Output("Running %s of the pre-graphics library %s\n", entryName, path.c_str());
    entry(argument ? argument : "");
}
