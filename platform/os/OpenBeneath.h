// Opening, writing, making, renaming and removing below a folder in one step with the check that it all lies there:
// the folder is opened as given (its own path may hold links), then each part of the relative path from the folder
// before it, never following a link, so that a link already there or swapped in at any moment cannot lead the act
// elsewhere. Relative paths use "/"; empty and "." parts are skipped, and a ".." part is refused.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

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

// A file written whole or not at all. Begin makes a new temporary file beside the target, in the target's folder
// (".<name>.XXXXXX"); the writes go there; Commit puts the bytes on the disk (fsync) and gives the temporary file the
// target's name in one step, replacing an earlier file of that name, and then flushes the folder. Any failure, and
// an object dropped before its Commit, removes the temporary file: an earlier file of the name stays as it was,
// whatever stopped the write (a full disk, a size limit, the process ending).
// Begin refuses what a write open refuses: a link or a file with other hard links in the target's place, a folder
// or anything but a regular file there, a file the caller may not write. A replaced file's permissions carry over.
class OSWholeFile {
public:
    OSWholeFile() = default;
    ~OSWholeFile();
    OSWholeFile(const OSWholeFile&) = delete;
    OSWholeFile& operator=(const OSWholeFile&) = delete;

    // With makeFolders the missing folders below the folder given are created on the way.
    OSBeneath Begin(const char* folder, const char* relative, bool makeFolders);
    // Appends all of the bytes; false once any write failed (every later one fails too).
    bool Write(const void* bytes, size_t length);
    // Opened when the file now has its name; Failed, with nothing changed, after any failure.
    OSBeneath Commit();
    bool IsOpen() const { return m_file >= 0; }
    // The system's error number of the first failure (0 none).
    int Error() const { return m_error; }

private:
    void Abandon();

    int m_folder = -1;
    int m_file = -1;
    std::string m_temporary;
    std::string m_name;
    int m_error = 0;
};
// Begin, Write and Commit of the bytes; error (when given) receives the system's error number of a failure.
OSBeneath OS_WriteWholeBeneath(const char* folder, const char* relative, const void* bytes, size_t length,
                               bool makeFolders, int* error);

// The folder part of a path, to be opened as given ("." when there is none, "/" for the root), and its last part.
struct OSPathParts {
    std::string folder;
    std::string name;
};
OSPathParts OS_SplitPath(const std::string& path);

// Makes every missing folder of the relative path, the last part too; Opened when all of them are folders
// afterwards. An empty relative path names the folder itself. error (when given) receives the system's error number
// of a failure.
OSBeneath OS_MakeFoldersBeneath(const char* folder, const char* relative, int* error);
// Removes the folder named by the last part and everything in it. Links inside are removed, never followed; a link
// in the last part's place is refused (Link), nothing removed. The first failure stops the walk.
OSBeneath OS_RemoveFolderBeneath(const char* folder, const char* relative);
// Gives the entry named by the last part of fromRelative (below fromFolder) the name of the last part of toRelative
// (below toFolder) without replacing an existing one (Failed, EEXIST). No folder is created on the way; a link is
// renamed as a link.
struct OSRenameResult {
    OSBeneath result;
    bool atNewName; // the failure lies on the new name's side
    int error;      // the system's error number of a failure
};
OSRenameResult OS_RenameBeneath(const char* fromFolder, const char* fromRelative, const char* toFolder,
                                const char* toRelative);
