// Native libraries of the extensions: where a declared library name is found, loading it, the table of native
// function records that remembers which libraries are loaded, the one-line explanation of a failed load, and
// unloading by name (external_free).
//
// A library is loaded only from the game's folder (the folder of the data file), by absolute path: the name must be
// relative, hold no ".." part, and its real location (links followed) must lie inside that folder. A library is
// never taken from the save area, which scripts can write, nor searched for along the system's library path.
// Records are never removed and keep their index for the process. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OSLibrary;
struct RValue;

// How a symbol was found.
enum DLLForm : int32_t { kFormPlain = 0, kFormDecorated = 1, kFormHandler = 2 };

struct DLL_RFunction {
    std::string path;             // resolved path of the library name as declared
    OSLibrary* library = nullptr; // null after the library was freed
    std::string symbol;
    void* entry = nullptr;
    int32_t form = kFormPlain;
    int32_t argCount = 0;
    int32_t argIsText[16] = {};
    int32_t returnsText = 0;
    // The call of a plain or decorated function of this shape (count, text positions, result kind), chosen when the
    // kinds are set: every number and text in its own position, the result written.
    void (*shim)(void* entry, const double* numbers, const char* const* texts, RValue* result) = nullptr;
    // The record's call with the script's values, chosen with the shim: plain numbers are read where they lie, other
    // values are converted for the shim. Given a result that holds nothing to release; null when the shim is.
    void (*call)(const DLL_RFunction& record, RValue* args, RValue* result) = nullptr;
};

// The record table; records are appended by the calls module and never removed.
std::vector<std::unique_ptr<DLL_RFunction>>& Extension_Records();

// While set, no library loads (live-wallpaper mode).
void Extension_SetWallpaperMode(bool on);
bool Extension_WallpaperMode();

// The path to load for a file name: its absolute path in the game's folder, whether or not the file exists there;
// "" for a name that would leave the folder (absolute, "..", a link out) or while no game folder is known.
std::string Extension_ResolvePath(const char* name);
// The library of the first record with that path whose library is loaded; null when none.
OSLibrary* Extension_FindLoadedLibrary(const std::string& path);
// Loads the declared library, then, when it has an extension, the name patterns in order ("lib%s.dll",
// "%s_x64.dll", "lib%s_x64.dll", "%s_arm.dll", "lib%s_arm.dll", "%s_arm64.dll", "lib%s_arm64.dll", "lib%s.so",
// "%s.so"); a library a record already holds is reused. path receives the resolved path of the declared name.
// Null on failure, after one release-console line with the system's error and the diagnosis of the file.
OSLibrary* Extension_Load_DLL(const char* declared, std::string* path);
// Why the file cannot be a library for this runner; "" when nothing is wrong with it.
std::string Extension_DiagnoseLibraryFile(const std::string& path);
// Frees the library of the name once and marks every record of its path freed.
void Extension_FreeLibraryByName(const char* name);
