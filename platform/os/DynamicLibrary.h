// Native libraries: loaded from the path given (never searched for along the system's library path) with every
// symbol bound at once, their entry points found by name. A library stays loaded until it is freed.
#pragma once

#include <string>

struct OSLibrary;

// Null on failure, with the system's reason in error.
OSLibrary* OS_LoadLibrary(const char* path, std::string* error);
// The entry point of that name, or null.
void* OS_FindSymbol(OSLibrary* library, const char* name);
void OS_FreeLibrary(OSLibrary* library);
// The path names an existing regular file (links followed).
bool OS_IsRegularFile(const char* path);
