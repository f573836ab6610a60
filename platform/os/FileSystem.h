// File-system calls that the C++ library does not offer.
#pragma once

#include <string>

// Renames a file or folder, failing (EEXIST) instead of replacing an existing target.
// 0 on success, else the system's error number.
int OS_RenameNoReplace(const char* from, const char* to);

// Creates a new folder only the user can enter (mode 0700) named after the prefix with six random
// characters appended ("<prefix>XXXXXX"). 0 on success with the folder's path in path, else the system's
// error number.
int OS_MakePrivateDirectory(const std::string& prefix, std::string& path);

// Makes the folder only the user can enter (mode 0700), or takes the existing one when it is a real folder (not a
// link) owned by the user, closing it to others. 0 on success, else the system's error number (EPERM for a folder
// of another user, ENOTDIR for anything that is no folder).
int OS_MakePrivateFolder(const char* path);
