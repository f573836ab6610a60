/*
 * Gives scripts their file, folder, search, file-name, parameter and environment built-ins, and
 * registers the whole file group. Handlers turn a script's name into a save-area or bundle path
 * through small helpers that give "" on failure, then pass the outcome back through the Result
 * helpers. One shared state object holds the current search and the hooks installed from outside.
 * The HTTP hook has to be set before registration, which reads it once, while the parameter hooks
 * are read at each call. Closing at the end of a game clears the search but leaves the hooks in
 * place.
 */
#include "data/Function_File.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Path_Util.h"
#include "core/Runtime_Error.h"
#include "data/AsyncBuffer.h"
#include "data/Async_Requests.h"
#include "data/Csv.h"
#include "data/File_Handles.h"
#include "data/IniFile.h"
#include "data/Json_DataStructure.h"
#include "data/Json_Value.h"
#include "data/LoadSave.h"
#include "data/Unzip.h"
#include "data/ZZZipFile.h"
#include "platform/os/Process.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

namespace {

// Declared ahead because the handlers and the row table use them before their definitions further
// down.
std::string Path_GetFileName(const char* path);
std::string Path_GetExtension(const char* path);
std::string Path_GetDrive(const char* path);
int32_t File_GetAttributes(const char* name);

} // namespace

namespace fs = std::filesystem;

namespace {

constexpr int32_t kPathBytes = 2048;
// 0x37 is 1 + 2 + 4 + 16 + 32, so bit 8 is the one left out of the low six.
constexpr int32_t kAttributeMask = 0x37;

enum FileAttribute : int32_t {
    ATTRIBUTE_READ_ONLY = 1,
    ATTRIBUTE_HIDDEN = 2,
    ATTRIBUTE_DIRECTORY = 16,
    ATTRIBUTE_ARCHIVE = 32,
};

// There is one search for the whole program: starting another discards the names of the one
// before.
struct FileGroupState {
    std::vector<std::string> found; // the find list: no "." or "..", no name twice
    // Index of the name handed out last, not of the one to come; file_find_next steps it before
    // reading.
    size_t next = 0;
    bool findActive = false;
    int32_t (*parameterCount)() = nullptr;
    char* (*parameter)(int32_t n) = nullptr;
    BuiltinRegistrar httpRegistrar = nullptr;
};

FileGroupState g_files;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The folder part (Path_GetDirectory) as a string.
std::string Directory(const char* path, bool keepSeparator)
{
    // The returned folder text is owned here, so it is copied into the string and then freed; null
    // becomes "".
    char* folder = Path_GetDirectory(path, keepSeparator);
    std::string text = folder ? folder : "";
    MemoryManager::Free(folder);
    return text;
}

// The Linux forms of the attributes; 0 for a path that is nothing.
int32_t AttributesOf(const fs::path& path)
{
    std::error_code error;
    // The status follows links, so a link to a folder counts as a folder and a link whose target
    // is gone gives 0.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return 0;
    // The bits add up: a writable file named ".cfg" gives 32 + 2 = 34, and a folder its owner
    // cannot write gives 16 + 1 = 17.
    int32_t attributes = fs::is_directory(status) ? ATTRIBUTE_DIRECTORY : 0;
    if (fs::is_regular_file(status))
        attributes |= ATTRIBUTE_ARCHIVE;
    // This looks at the owner's write permission, not at whether the running user may write.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
        attributes |= ATTRIBUTE_READ_ONLY;
    if (path.filename().string().starts_with("."))
        attributes |= ATTRIBUTE_HIDDEN;
    return attributes & kAttributeMask;
}

// "*" and "?" wildcards, letter case ignored; "*.*" matches every name.
bool Matches(const char* mask, const char* name)
{
    // Handled apart because the loop below would demand a real dot, and a name such as "README"
    // would not match.
    if (std::strcmp(mask, "*.*") == 0)
        return true;
    // The latest "*" is remembered with the place in the name where it began. On a mismatch that
    // star swallows one more character and matching resumes behind it. With "a*b" on "aabb" the
    // star first takes nothing, then "a", then "ab", and the last "b" completes the match.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || std::tolower(static_cast<unsigned char>(*mask)) ==
                                         std::tolower(static_cast<unsigned char>(*name))) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "save*" also accepts "save"; any other mask character left
    // means the name was too short.
    while (*mask == '*')
        ++mask;
    return *mask == '\0';
}

// Names are compared with letter case, unlike the mask, so "A.txt" and "a.txt" can both be listed.
void FindList_Add(const std::string& name)
{
    if (name == "." || name == ".." ||
        std::find(g_files.found.begin(), g_files.found.end(), name) != g_files.found.end())
        return;
    g_files.found.push_back(name);
}

// A folder is taken when the attributes ask for folders; any other name when they are 0 or exactly the folder
// bit, or share a bit with its attributes.
bool Taken(int32_t attributes, int32_t asked)
{
    if (attributes & ATTRIBUTE_DIRECTORY)
        return (asked & ATTRIBUTE_DIRECTORY) != 0;
    // Asked for 17 (folders and read-only), a plain file with attributes 32 is left out, since 32
    // & 17 is 0, while a read-only one with 33 is taken.
    return asked == 0 || asked == ATTRIBUTE_DIRECTORY || (attributes & kAttributeMask & asked) != 0;
}

// The names of the pattern's folder that its last part matches, in byte order.
void ScanPattern(const std::string& pattern, int32_t asked)
{
    // An empty pattern means the path could not be built, and nothing is scanned. For a pattern
    // such as "/a*" the slash is at 0 and the folder must be "/" rather than an empty text.
    const size_t slash = pattern.find_last_of('/');
    if (pattern.empty() || slash == std::string::npos)
        return;
    const std::string folder = slash == 0 ? "/" : pattern.substr(0, slash);
    const std::string mask = pattern.substr(slash + 1);
    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms are used so that a missing or unreadable folder ends the scan without
    // an exception; names gathered before an error are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (Matches(mask.c_str(), name.c_str()) && Taken(AttributesOf(it->path()), asked))
            names.push_back(name);
    }
    // A directory is walked in no defined order. Sorting this call's names alone, before they join
    // the list, keeps those of an earlier call in front.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        FindList_Add(name);
}

void FindList_Clear()
{
    g_files.found.clear();
    g_files.next = 0;
    g_files.findActive = false;
}

void ResultText(RValue& result, const std::string& text)
{
    RValue_SetString(&result, text.c_str());
}

// The old value is released first because a handler may set its result twice, as file_copy does
// with -1 and then 0.
void ResultNumber(RValue& result, double number)
{
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}

void ResultBool(RValue& result, bool truth)
{
    RValue_Free(&result);
    RValue_InitBool(&result, truth);
}

// An empty string stands for a path that could not be built, so callers test for that instead of
// an error code.
std::string SavePath(const char* name)
{
    char path[kPathBytes];
    return LoadSave_SavePath(path, kPathBytes, name) == 0 ? path : "";
}

std::string BundlePath(const char* name)
{
    char path[kPathBytes];
    return LoadSave_BundlePath(path, kPathBytes, name) == 0 ? path : "";
}

// With the last argument false, a name found in neither place gives "" instead of a save path
// where nothing lies.
std::string ReadPath(const char* name)
{
    char path[kPathBytes];
    return File_ResolveForReading(path, kPathBytes, name, false) == 0 ? path : "";
}

// A path argument; null after "null string passed to <built-in>" for a string without text.
const char* PathArg(RValue* args, const char* builtin)
{
    // This has to be tested before the argument is read as text. Callers return at once on null
    // and leave the result as it was.
    if (args[0].Kind() == VALUE_STRING && !(args[0].str && args[0].str->text)) {
        Runtime_Error("null string passed to %s", builtin);
        return nullptr;
    }
    return ZZGS(args, 0);
}

// --- files and folders

void F_FileExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    ResultNumber(result, LoadSave_FileExists(name) || LoadSave_SaveFileExists(name) ? 1 : 0);
}

void F_FileDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    // Only the save area is touched: for a file that exists just in the bundle, file_exists gives
    // 1 but this gives false.
    ResultBool(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name));
}

void F_FileRename(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultBool(result, LoadSave_RenameSaveFile(ZZGS(args, 0), ZZGS(args, 1)));
}

// The source is read whole before the destination is opened, so a file copied onto itself keeps its bytes.
void F_FileCopy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The failure value is set up front, so both early returns below report -1; 0 replaces it only
    // after the write succeeded.
    ResultNumber(result, -1);
    const char* source = ZZGS(args, 0);
    const char* destination = ZZGS(args, 1);
    uint32_t size = 0;
    // The save-area copy wins over the bundle's. If it exists but cannot be read, the bundle is
    // still tried.
    uint8_t* bytes = LoadSave_SaveFileExists(source) ? LoadSave_ReadSaveFile(source, &size) : nullptr;
    if (!bytes)
        bytes = LoadSave_ReadBundleFile(source, &size);
    if (!bytes) {
        g_ReleaseConsole.Output("Unable to open source file %s\n", source);
        return;
    }
    const bool written = LoadSave_WriteSaveFile(destination, bytes, size);
    // Freed before the outcome is tested, so the failing path releases the buffer too.
    MemoryManager::Free(bytes);
    if (!written) {
        g_ReleaseConsole.Output("Unable to open destination file %s\n", destination);
        return;
    }
    ResultNumber(result, 0);
}

void F_DirectoryExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* name = ZZGS(args, 0);
    const bool exists =
        Directory_Exists(SavePath(name).c_str()) || Directory_Exists(BundlePath(name).c_str());
    ResultNumber(result, exists ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ResultBool(result, LoadSave_CreateSaveFolder(ZZGS(args, 0)));
}

// Links inside the folder are removed as links, never followed.
void F_DirectoryDestroy(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    LoadSave_DeleteSaveFolder(ZZGS(args, 0));
}

// --- searching

void F_FindFirst(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    FindList_Clear();
    const char* mask = ZZGS(args, 0);
    const int32_t asked = ZZGI32(args, 1);
    // The save area has to be scanned first: the list refuses a name it already holds, so a bundle
    // file of the same name is not listed twice.
    ScanPattern(SavePath(mask), asked);
    ScanPattern(BundlePath(mask), asked);
    // The first name is given out here and the index stays 0, so the following file_find_next
    // returns the second name.
    g_files.findActive = !g_files.found.empty();
    ResultText(result, g_files.findActive ? g_files.found[0] : "");
}

void F_FindNext(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    if (!g_files.findActive) {
        ResultText(result, "");
        return;
    }
    // Past the last name the index goes on growing and each further call gives "", until a new
    // search or a close resets it.
    ++g_files.next;
    ResultText(result, g_files.next < g_files.found.size() ? g_files.found[g_files.next] : "");
}

void F_FindClose(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    FindList_Clear();
}

void F_Attributes(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The result is the shared bits, not a truth value: a hidden file with 34 asked for 2 gives 2,
    // and asked for 1 gives 0.
    ResultNumber(result, File_GetAttributes(ZZGS(args, 0)) & ZZGI32(args, 1));
}

// --- names

template <std::string (*Piece)(const char*)>
void F_NamePiece(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The function is a template argument, so each name built-in gets its own plain handler that
    // fits the row table.
    ResultText(result, Piece(ZZGS(args, 0)));
}

// The folder of the path with its separator; a bare name found in the save area or the bundle gives its folder.
void F_FilenamePath(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* path = PathArg(args, "filename_path");
    if (!path)
        return;
    std::string folder = Directory(path, true);
    // Only a non-empty path without a folder part is looked up; an empty path skips this and ends
    // as "".
    if (path[0] && folder.empty()) {
        const std::string found = ReadPath(path);
        folder = found.empty() ? "" : Directory(found.c_str(), false);
        if (folder.empty()) {
            ResultText(result, "");
            return;
        }
    }
    // The looked-up folder was fetched without its separator, and this adds it; a folder that
    // already ends in either kind of slash is left alone.
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder += '/';
    ResultText(result, folder);
}

void F_FilenameDir(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* path = PathArg(args, "filename_dir");
    if (!path)
        return;
    std::string folder = Directory(path, false);
    if (folder.empty()) {
        const std::string found = ReadPath(path);
        if (!found.empty())
            folder = Directory(found.c_str(), false);
    }
    // One trailing separator is dropped, but the size test keeps the root "/" from becoming empty.
    if (folder.size() >= 2 && IsSeparator(folder.back()))
        folder.pop_back();
    ResultText(result, folder);
}

// The extension replaces the path's from its last "."; a path without one takes it after a "." unless it is
// empty or brings its own.
void F_FilenameChangeExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const std::string path = ZZGS(args, 0);
    const std::string extension = ZZGS(args, 1);
    const size_t dot = path.find_last_of('.');
    // The old dot goes with the old extension: "save.dat" with ".bak" gives "save.bak", but with
    // "bak" it gives "savebak". A path without a dot, "save" with "bak", gives "save.bak".
    if (dot != std::string::npos)
        ResultText(result, path.substr(0, dot) + extension);
    else if (!extension.empty() && extension[0] != '.')
        ResultText(result, path + "." + extension);
    else
        ResultText(result, path + extension);
}

void F_EnvironmentGetVariable(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // A variable that is not set cannot be told from one set to an empty text.
    ResultText(result, OS_GetEnvironmentVariable(ZZGS(args, 0)).value_or(""));
}

// --- the command line's parameters

void F_ParameterCount(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ResultNumber(result, g_files.parameterCount ? g_files.parameterCount() : 0);
}

void F_ParameterString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t n = ZZGI32(args, 0);
    // The source hands over a copy of its own, which is freed once the result is built; null, for
    // a number out of range or no source, gives "".
    char* argument = g_files.parameter ? g_files.parameter(n) : nullptr;
    ResultText(result, argument ? argument : "");
    MemoryManager::Free(argument);
}

// The last column is the argument count. These handlers ignore the count they are called with and
// index args directly, so it must cover every argument a handler reads.
const BuiltinFunction kFileRows[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FindFirst, 2},
    {"file_find_next", F_FindNext, 0},
    {"file_find_close", F_FindClose, 0},
    {"file_attributes", F_Attributes, 2},
    {"filename_name", F_NamePiece<Path_GetFileName>, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_NamePiece<Path_GetDrive>, 1},
    {"filename_ext", F_NamePiece<Path_GetExtension>, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};

// Takes a pointer and a count so that a single row, like the CSV one, goes the same way as a
// table.
void AddRows(const BuiltinFunction* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
}

// The text after the last separator (the whole text without one).
std::string Path_GetFileName(const char* path)
{
    const char* separator = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Whichever separator stands later wins, so "a/b\c.txt" gives "c.txt".
    if (!separator || (backslash && backslash > separator))
        separator = backslash;
    return separator ? separator + 1 : path;
}

// From the last "." to the end, dot included ("" without a dot); a dot in a folder name counts too.
std::string Path_GetExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot ? dot : "";
}

// A leading drive ("C:"), else "".
std::string Path_GetDrive(const char* path)
{
    // The second character is read only when the first is a letter, so an empty path is not read
    // past its end.
    const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    return drive ? std::string(path, 2) : std::string();
}

// File_GetAttributes: the attribute bits of the name's save-area file or folder, else its bundle one; 0 when
// neither exists.
int32_t File_GetAttributes(const char* name)
{
    const std::string saved = SavePath(name);
    // A regular file has at least 32 and a folder at least 16, so 0 from the save area sends the
    // lookup on to the bundle.
    if (const int32_t attributes = saved.empty() ? 0 : AttributesOf(saved))
        return attributes;
    const std::string bundled = BundlePath(name);
    return bundled.empty() ? 0 : AttributesOf(bundled);
}

} // namespace

void File_SetParameterSource(int32_t (*count)(), char* (*argument)(int32_t n))
{
    // Both are kept as given and tested before use, so passing null returns scripts to having no
    // parameters.
    g_files.parameterCount = count;
    g_files.parameter = argument;
}

void File_SetHttpRegistrar(BuiltinRegistrar registrar)
{
    // Takes effect only at the next File_RegisterBuiltins, so it must be called before that.
    g_files.httpRegistrar = registrar;
}

void File_RegisterBuiltins()
{
    // This drops open files without writing them, so files still open must be closed through
    // File_CloseAll before registering again.
    File_ResetHandles();
    File_RegisterHandleBuiltins();
    AddRows(kFileRows, std::size(kFileRows));
    Ini_RegisterBuiltins();
    // Without a registrar the HTTP rows are simply left out and the JSON rows follow the ini ones.
    if (g_files.httpRegistrar)
        g_files.httpRegistrar();
    JsonDs_RegisterBuiltins();
    Json_RegisterBuiltins();
    Unzip_RegisterBuiltins();
    Zip_RegisterBuiltins();
    const BuiltinFunction& csv = Csv_LoadCsvRow();
    AddRows(&csv, 1);
}

void File_CloseAll()
{
    // Written back here while the handles still hold their files; resetting the tables instead
    // would lose what was not yet on disk.
    File_CloseHandles();
    Ini_FreeAll();
    FindList_Clear();
    Async_FreeAll();
    AsyncBuffer_FreeAll();
    Unzip_FreeAll();
}
