// The save area, the bundle and the file sandbox: every file name the engine or a script hands to the
// file system is resolved here.
//
//   bundle      the folder that holds the data file; read only. It is also the program folder that
//               relative names of the data file's own place resolve against (one folder on Linux).
//   save area   $XDG_DATA_HOME/<project name>/ (default ~/.local/share/<project name>/); every write
//               lands here.
// Names accept "\" and "/" as separators. Anything else is refused unless an allow-list holds the path or
// the sandbox is off. Symbolic links cannot lead out of the bundle, the save area or a folder an allow-list
// names: a path whose real location lies outside the folder it resolved into is refused like any other outside
// path, and the file operations below open, write, create, rename and delete inside such a folder from the folder
// itself, part by part, never following a link, so that nothing swapped in between the check and the act can lead
// them out. A write in such a folder refuses a file that has other hard links. A bundle that is the root folder holds only the
// files directly in it.
// A read in the bundle that finds no file by its exact name falls back to a case-insensitive match.
// Folders end with "/". Main thread only, except LoadSave_ReadFile.
#pragma once

#include "platform/os/OpenBeneath.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// --- The game's folders
// Records the data file's path (absolute); its folder becomes the bundle.
void LoadSave_SetGameFile(const char* gameFile);
// The bundle folder ("" before a game file is recorded).
const char* LoadSave_GetBundleDirectory();
// The project name from the data file's header; names the save area's folder (and the temporary folder's). A name
// that is no usable folder name (empty, "." or "..", holding "/" or "\", not printable UTF-8, or longer than 255
// bytes) counts as none: the save area stays unknown and the temporary folder takes the runner's name.
void LoadSave_SetProjectName(const char* projectName);
// Header flag 0x2000: the save area lies under the roaming application-data folder instead of the local one.
void LoadSave_SetRoamingSaveArea(bool roaming);
// The game's options turn the sandbox off.
void LoadSave_SetSandboxOff(bool off);
// Forgets the game's folders, project name and sandbox switch (game change).
void LoadSave_Reset();

// --- Resolution: a path, or an empty result for a refused name. The result never overruns size bytes:
// a path that does not fit counts as refused.
// 0, or -1 for a null name.
int LoadSave_BundlePath(char* result, int size, const char* name);
// 0, or -1 for a null or empty name and for a refused path, which prints
// "Error! not allowing file operation with filename '%s'.\n" on the release console. Unknown save area:
// every name is refused.
int LoadSave_SavePath(char* result, int size, const char* name);
// Where a read of the name looks: the save area's file when it exists, else the bundle's path.
int LoadSave_ReadPath(char* result, int size, const char* name);
// The save area folder; "" while the project name is unknown or no home folder is known (tried again at
// every call).
const char* GetSavePrePend();

// --- Existence
bool File_Exists(const char* path);      // an existing file that is no folder
bool Directory_Exists(const char* path);
bool LoadSave_FileExists(const char* name);     // File_Exists of the bundle path
bool LoadSave_SaveFileExists(const char* name); // File_Exists of the save path

// --- Whole files
// The largest file read whole: every reader hands the bytes on with 32-bit signed sizes (buffers, texts, grids,
// saved games), so a larger file could never be used, only fill the memory.
constexpr uint32_t LOADSAVE_LARGEST_READ = 0x7FFFFFFF;
// The file's bytes with a 0 byte after them (MemoryManager; the caller frees), size written when size is
// given; null when the path is no readable file. The size is checked before anything is allocated: a file larger
// than largest, or than the memory the system can still give, is refused with
// "File %s is too large to read: %llu bytes, and ..." on the release console, and *tooLarge (when given) becomes true.
uint8_t* LoadSave_ReadFile(const char* path, uint32_t* size, uint32_t largest = LOADSAVE_LARGEST_READ,
                           bool* tooLarge = nullptr);
uint8_t* LoadSave_ReadBundleFile(const char* name, uint32_t* size, uint32_t largest = LOADSAVE_LARGEST_READ,
                                 bool* tooLarge = nullptr);
uint8_t* LoadSave_ReadSaveFile(const char* name, uint32_t* size, uint32_t largest = LOADSAVE_LARGEST_READ,
                               bool* tooLarge = nullptr);
// Opens the save path of the name with an fopen mode (a write creates the folders on the way), or the bundle path
// for reading (a writing mode gives null): null when refused (a refused save path is printed as above, also when a
// link or a hard link turns up at the open) or when the file cannot be opened.
FILE* LoadSave_OpenSaveFile(const char* name, const char* mode);
FILE* LoadSave_OpenBundleFile(const char* name, const char* mode);
// Called with the data, or null when the file could not be read (size 0 then), and the caller's value. The data
// belongs to the callback (MemoryManager).
using LoadSaveReadCallback = void (*)(uint8_t* data, uint32_t size, void* user);
// Reads the bundle file of the name for the callback; false for a null name or callback. The path is resolved on
// the calling thread. Until the job system takes the read, it happens at once on the calling thread and the
// callback runs before this returns (true).
bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCallback callback, void* user);
// Writes the bytes as the file of the save path, whole or not at all: they go into a temporary file beside it that
// takes the name once its bytes are on the disk, so that a failed write (a full disk) leaves an earlier file of the
// name as it was. The folders on the way are made. False when anything fails: a refusal is printed as above, and bytes
// that did not reach the disk as "Error! unable to write file '%s': %s\n" (the path and the system's cause) on the
// release console; a file that cannot be made at all (no folder there) is not printed.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, uint32_t length);
// The same write in pieces, for bytes that come a piece at a time (an unpacked archive's entry): Begin, any number of
// Writes, Commit. Dropped before its Commit, or after a piece failed, it leaves nothing and an earlier file as it was.
class LoadSaveFileWriter {
public:
    // False when refused (printed as above) or when the file cannot be made.
    bool Begin(const char* name);
    // False once any piece failed (every later one fails too; Commit reports it).
    bool Write(const void* bytes, size_t length);
    // True when the file has its name and every byte; false (printed as above) otherwise.
    bool Commit();

private:
    bool Failed();

    OSWholeFile m_file;
    std::string m_path;
};
// Deletes the file (never a folder) at the save path of the name.
bool LoadSave_DeleteSaveFile(const char* name);
FILE* File_OpenUtf8(const char* path, const char* mode);
// The entry at the save path of from takes the save path of to; an existing entry is never replaced and no folder
// is made for the new name. True when renamed.
bool LoadSave_RenameSaveFile(const char* from, const char* to);
// Creates the folder of the save path of the name and its missing parents; true when it is a folder afterwards.
// A failure prints "Error creating directory %s (error code %u)\n".
bool LoadSave_CreateSaveFolder(const char* name);
// The same for the folder that would hold the file of the save path of the name (nothing more than the save area for
// a name without a folder part).
void LoadSave_CreateFoldersForSaveFile(const char* name);
// Deletes the folder at the save path of the name and everything in it; links inside are removed, never followed,
// and a link in the folder's place removes nothing. True when it is gone.
bool LoadSave_DeleteSaveFolder(const char* name);
// The save area's part of loading "options.ini" (null: none): the save area takes nothing from it.
class IniFile;
void LoadSave_InitFromIni(IniFile* ini);

// --- Folders
// Creates the folder part of the path (up to its last separator); nothing without a separator.
void Directory_CreateForFile(const char* path);
// Creates the folder and its missing parents; true when it exists afterwards. A failure prints
// "Error creating directory %s (error code %u)\n".
bool Directory_CreatePath(const char* path);
// Deletes the folder and everything in it. Symbolic links are removed, never followed. The first
// failure stops the walk and gives false.
bool Directory_DeleteTree(const char* path);
// The working folder (MemoryManager text, no trailing separator except for "/").
char* Directory_GetCurrent();

// --- The temporary folder: "<project name or Tovrick>.XXXXXX" with six random characters, mode 0700,
// under $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME (default ~/.cache). Both allow-lists get it as a prefix while it
// exists; TempDirectory_Remove takes those entries off again.
bool TempDirectory_Create();
const char* TempDirectory_Get(); // null until made
void TempDirectory_Remove();

// --- The cache folder: "<project name>/" under $XDG_CACHE_HOME (default ~/.cache), mode 0700 and the user's own (an
// existing one is taken only then). Made by the first call that knows the project name, kept for the game; null
// without a project name or when it cannot be made ("Unable to create cache directory %s (%u)\n" on the
// diagnostics console, once). Both allow-lists get it as a prefix.
const char* CacheDirectory_Get();

// --- Allow-lists: paths outside the bundle and the save area that a read (read list) or a write (write
// list) may use. Entries are pushed at the front; only the temporary folder's leave again (with the folder).
struct FileAllowEntry {
    FileAllowEntry* next;
    char* path;     // the runner's own copy
    uint8_t prefix; // 1: allows every path inside this folder; 0: allows exactly this path
};
extern FileAllowEntry* g_FileReadAllowList;
extern FileAllowEntry* g_FileWriteAllowList;
// Returns the entry's copy of the path.
const char* FileAllowList_Add(FileAllowEntry** list, const char* path, bool prefix);
// A prefix entry allows the path when the path is that folder or lies inside it (a whole-name match,
// case significant); an exact entry when the texts are equal regardless of letter case (the entry records the
// game's intent, a path the player chose, however the game spells it later).
bool FileAllowList_HasPrefix(const FileAllowEntry* list, const char* path);
bool FileAllowList_Allows(const FileAllowEntry* list, const char* path);
