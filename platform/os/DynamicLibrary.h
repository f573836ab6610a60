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

// Marks a function that calls a loaded library's entry points. A library declares them with types of its own, which
// meet the caller's only at the machine interface (any pointer for an instance, a result left unread in its
// register): the call goes by that interface, so clang's check of the callee's function type stays out of it.
#if defined(__clang__)
#define OS_CALLS_LIBRARY __attribute__((no_sanitize("function")))
#else
#define OS_CALLS_LIBRARY
#endif
// The path names an existing regular file (links followed).
bool OS_IsRegularFile(const char* path);
