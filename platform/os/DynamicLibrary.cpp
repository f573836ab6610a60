/*
 * Wraps dlopen, dlsym and dlclose, with the system's handle passed around as an opaque OSLibrary
 * pointer.
 */
#include "platform/os/DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

OSLibrary* OS_LoadLibrary(const char* path, std::string* error)
{
    // A name without "/" would be searched for: only paths are loaded.
    std::string file = path ? path : "";
    // error must not be null: it is written on every failure and left alone on success.
    if (file.find('/') == std::string::npos) {
        *error = "not a path: " + file;
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        *error = reason ? reason : "unknown error";
    }
    return static_cast<OSLibrary*>(handle);
}

void* OS_FindSymbol(OSLibrary* library, const char* name)
{
    // A null library must not reach dlsym, where a null handle can mean the default search scope.
    return library && name ? dlsym(library, name) : nullptr;
}

void OS_FreeLibrary(OSLibrary* library)
{
    if (library)
        dlclose(library);
}

bool OS_IsRegularFile(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
