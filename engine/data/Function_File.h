// The file group of built-ins: the file system as the sandbox (data/LoadSave.h) shows it to scripts, and the
// registration of the whole "File.." group (file handles, files and folders, the command line's parameters,
// environment variables, ini files, HTTP, JSON, zip archives and CSV) in its fixed order.
//
// Names are looked up in the save area first, then in the bundle; everything written, deleted or renamed lies in
// the save area. Attributes, in their Linux forms: 1 read-only (not writable), 2 hidden (a name starting with
// "."), 16 directory, 32 archive (a regular file); 4 (system) is never set. Searches match "*" and "?" without
// regard to letter case, "*.*" matching every name; they list the save area's names, then the bundle's that the
// save area lacks, each side in byte order. Folder texts handed to scripts end with "/".
//
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstdint>
#include <string>

// --- what lies above the data layer
// The command line's arguments, for parameter_count and parameter_string: their number, and a new copy
// (MemoryManager) of one, null outside 0 .. count - 1. Until installed there are none.
void File_SetParameterSource(int32_t (*count)(), char* (*argument)(int32_t n));
// The HTTP rows of the group, registered in their place by this registrar (networking installs it).
void File_SetHttpRegistrar(BuiltinRegistrar registrar);

// The "File.." registrar: both handle tables are made free, then every row of the group, in order.
void File_RegisterBuiltins();
// The end of a game: every file open for writing is written back (binary and text handles, the open ini file),
// the find list is emptied, and the asynchronous requests are released whole, with the pending buffer group and
// the zip saves and extractions under way.
void File_CloseAll();
