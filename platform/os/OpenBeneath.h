// Opening and removing files below a folder in one step with the check that they lie there: the folder is opened as
// given (its own path may hold links), then each part of the relative path from the folder before it, never
// following a link, so that a link already there or swapped in at any moment cannot lead the open elsewhere.
// Relative paths use "/"; empty and "." parts are skipped, and a ".." part is refused.
#pragma once

#include <cstdio>

enum class OSBeneath {
    Opened,   // done
    Missing,  // a part does not exist (or, for a removal, the file)
    Link,     // a part is a link, or ".." would climb out
    HardLink, // a write to a file that has other names
    Failed,   // anything else: no folder where one is needed, no regular file, the system's refusal
};

struct OSBeneathFile {
    FILE* stream; // null unless Opened
    OSBeneath result;
    int error;    // the system's error number when Failed
};

// mode as for fopen ("rb", "wb", "ab", "r+b", ...). Only a regular file is opened. A write refuses an existing file
// with more than one link before it truncates anything; with makeFolders it creates the missing folders below the
// folder given (which must exist) on the way.
OSBeneathFile OS_OpenBeneath(const char* folder, const char* relative, const char* mode, bool makeFolders);
// Removes the file or link named by the last part (never a folder, never what a link points at).
OSBeneath OS_RemoveBeneath(const char* folder, const char* relative);
