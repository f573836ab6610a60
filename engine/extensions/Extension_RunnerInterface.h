// The runner interface of native extension libraries: a table of 100 pointer-size entries through which a library
// that is not linked to the runner prints, raises script errors, allocates, reads script arguments and values,
// builds arrays, structs, maps and lists, runs scripts, starts HTTP requests, posts asynchronous events, reads and
// writes buffers, maps file names into the sandbox and reads its package's options.
//
// Entries 54 and 55 are data addresses (a flag kept false, the counter of asynchronous request ids); the other 98
// are C functions ("..." entries take printf-style lists). A library receives a table filled for the one call of
// its initialisation entry and copies what it keeps. Entries that touch data structures take "DsMutex", the buffer
// copy and write take "g_pBufferMutex" (held by the main thread for the frame body); the rest belongs to the main
// thread.
#pragma once

#include <cstdint>

struct ZZRunnerInterface {
    void* entries[100];
};
static_assert(sizeof(ZZRunnerInterface) == 800, "libraries read the table as 100 eight-byte entries");

constexpr int32_t kRunnerInterfaceEntries = 100;

// What lies above the extensions and is reached through the table; installed by the shell. A missing hook answers
// as its failure does (the message box: 0, no button).
struct ExtensionRunnerHooks {
    int32_t (*messageBox)(const char* text);
};
void Extension_SetRunnerHooks(const ExtensionRunnerHooks& hooks);

// Every entry in its place.
void Extension_FillRunnerInterface(ZZRunnerInterface* table);
