/*
 * Picks the first listed library present in the game's folder, loads it, looks up its entry and
 * calls that once with the argument text. Each step depends on the one before, and a failed step
 * ends the run with a console line, not an error. The library stays loaded afterwards.
 */
#include "extensions/Extension_PreGraphics.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "extensions/Extension_Call.h"
#include "extensions/Extension_Library.h"
#include "platform/os/DynamicLibrary.h"
#include "script/Code_Function.h"

#include <string>
#include <vector>

namespace {

using PreGraphicsEntry = void (*)(const char* argument);

std::vector<std::string> SplitList(const char* fileList)
{
    std::vector<std::string> names;
    std::string name;
    // The loop has no condition because the terminator must still flush the last name. Empty parts
    // are dropped: "a||b|" gives "a" and "b".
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

// The first name that is a file in the game's folder; empty when there is none.
std::string FindLibrary(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::string path = Extension_ResolvePath(name.c_str());
        // The declared name is returned, not the path, because Extension_Load_DLL resolves the
        // name itself.
        if (!path.empty() && OS_IsRegularFile(path.c_str()))
            return name;
    }
    return std::string();
}

OS_CALLS_LIBRARY void CallEntry(void* entry, int32_t form, const char* argument)
{
    // Plain and decorated symbols are both called as a C function; only the handler form takes
    // values.
    if (form != kFormHandler) {
        reinterpret_cast<PreGraphicsEntry>(entry)(argument);
        return;
    }
    RValue result, text;
    // Gives the result a valid value to release even if the handler writes none.
    RValue_InitReal(&result, 0.0);
    RValue_InitString(&text, argument);
    reinterpret_cast<BuiltinHandler>(entry)(result, nullptr, nullptr, 1, &text);
    RValue_Free(&text);
    RValue_Free(&result);
}

} // namespace

void Extension_PreGraphicsInit(const char* fileList, const char* entryName, const char* argument)
{
    std::string name = FindLibrary(SplitList(fileList ? fileList : ""));
    if (name.empty()) {
        g_DebugConsole.Output("Failed to initialized extension, tried files: %s.\n", fileList ? fileList : "");
        return;
    }
    std::string path;
    OSLibrary* library = Extension_Load_DLL(name.c_str(), &path);
    // No message here: Extension_Load_DLL has already printed the reason.
    if (!library)
        return;
    const int32_t textArgument[1] = {1};
    int32_t form = kFormPlain;
    void* entry = Extension_LookupSymbol(library, entryName, &form, 1, textArgument);
    if (!entry) {
        g_ReleaseConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", entryName,
                                path.c_str(), "1");
        return;
    }
    g_ReleaseConsole.Output("Running %s of the pre-graphics library %s\n", entryName, path.c_str());
    CallEntry(entry, form, argument ? argument : "");
}
