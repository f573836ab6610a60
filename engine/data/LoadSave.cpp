#include "data/LoadSave.h"

#include "core/Console.h"
#include "core/FileText.h"
#include "core/MemoryManager.h"
#include "core/UTF8.h"
#include "platform/os/FileSystem.h"
#include "platform/os/OpenBeneath.h"
#include "platform/os/Process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

FileAllowEntry* g_FileReadAllowList;
FileAllowEntry* g_FileWriteAllowList;

namespace {

constexpr int kPathBytes = 4096;
constexpr size_t kReadBufferBytes = 32768;
// Files up to this size are read without asking the system for its memory first.
constexpr uint64_t kReadsAlwaysAllowedBytes = uint64_t(64) << 20;
constexpr const char* kTempBaseName = "Tovrick";
constexpr size_t kMaxFolderNameBytes = 255;

struct GameFolders {
    std::string bundle;   // ends with "/", or empty
    std::string project;  // usable as one folder name, or empty
    std::string saveArea; // ends with "/", or empty until found
    std::string temp;     // ends with "/", or empty until made
    std::string cache;    // ends with "/", or empty until made
    bool cacheTried = false;
    bool sandboxOff = false;
    bool roaming = false; // header flag 0x2000
};

// Where the application-data folders lie: an environment variable, else a folder under the home folder.
struct XdgBase {
    const char* variable;
    const char* homeSubfolder;
};
// The local and the roaming save areas, by the header's flag. Linux has one application-data folder for both, so
// the flag picks the same place either way.
constexpr XdgBase kSaveAreaBases[2] = {{"XDG_DATA_HOME", ".local/share"}, {"XDG_DATA_HOME", ".local/share"}};

GameFolders g_folders;

std::string WithSlashes(const char* name)
{
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// "." and ".." resolved, repeated and trailing separators dropped (except for "/" itself).
std::string Normalise(const std::string& absolute)
{
    std::string text = fs::path(absolute).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string WithoutTrailingSlash(const std::string& folder)
{
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

std::string CurrentDirectory()
{
    std::error_code error;
    std::string cwd = fs::current_path(error).string();
    return error ? std::string() : Normalise(cwd);
}

std::string FullPath(const std::string& base, const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return Normalise(name);
    return Normalise(base + "/" + name);
}

// Whether the normalised path is the folder or lies inside it, on a whole-name boundary; rest receives
// what follows the folder and its separator.
bool Inside(const std::string& path, const std::string& folder, std::string* rest)
{
    if (folder.empty())
        return false;
    if (folder == "/") {
        if (path.empty() || path[0] != '/')
            return false;
        *rest = path.substr(1);
        return true;
    }
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    if (path.size() == folder.size()) {
        rest->clear();
        return true;
    }
    if (path[folder.size()] != '/')
        return false;
    *rest = path.substr(folder.size() + 1);
    return true;
}

// Where the path really lies once every symbolic link of its existing part is followed.
bool RealLocationInside(const std::string& path, const std::string& folder)
{
    std::error_code error;
    fs::path realPath = fs::weakly_canonical(path, error);
    if (error)
        return false;
    fs::path realFolder = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    std::string rest;
    return Inside(Normalise(realPath.string()), Normalise(realFolder.string()), &rest);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The path below the folder with every part that does not exist replaced by the first name (in byte
// order) of its folder that matches it without regard to case; "" when some part has no match.
std::string FindIgnoringCase(const std::string& folder, const std::string& rest)
{
    std::string current = folder;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(start, end - start);
        start = end + 1;
        std::string exact = current + "/" + part;
        std::error_code error;
        if (fs::exists(fs::symlink_status(exact, error))) {
            current = exact;
            continue;
        }
        std::string match;
        for (fs::directory_iterator it(current, error), last; !error && it != last; it.increment(error)) {
            std::string entry = it->path().filename().string();
            if (EqualIgnoringCase(entry, part) && (match.empty() || entry < match))
                match = entry;
        }
        if (match.empty())
            return std::string();
        current += "/" + match;
    }
    return current;
}

bool PrefixAllows(const FileAllowEntry* entry, const char* path)
{
    std::string rest;
    return Inside(Normalise(WithSlashes(path)), WithoutTrailingSlash(WithSlashes(entry->path)), &rest);
}

// A resolved path and how it is opened: below root, the folder of the area it lies in (every part of rest opened
// from the folder before it without following a link), or, with root empty, by the path as it stands (an exact
// allow-list entry, or the sandbox off). An empty path is a refusal.
struct Located {
    std::string path;
    std::string root;
    std::string rest;
};

Located Below(const std::string& root, const std::string& path)
{
    std::string rest;
    Inside(path, root, &rest);
    return Located{path, root, rest};
}

Located AsGiven(const std::string& path)
{
    return Located{path, std::string(), std::string()};
}

// The newest entry of the list that allows the path; null when none does.
const FileAllowEntry* AllowingEntry(const FileAllowEntry* list, const std::string& path)
{
    for (const FileAllowEntry* e = list; e; e = e->next) {
        if (e->prefix ? PrefixAllows(e, path.c_str()) : UTF8_CompareNoCase(e->path, path.c_str()) == 0)
            return e;
    }
    return nullptr;
}

// A path outside the areas that an allow-list entry lets through: an exact entry (a path the player chose) as it
// stands; a prefix entry below its folder, when the path really lies there.
Located Allowed(const FileAllowEntry* entry, const std::string& path)
{
    if (!entry)
        return Located{};
    if (!entry->prefix)
        return AsGiven(path);
    std::string folder = WithoutTrailingSlash(Normalise(WithSlashes(entry->path)));
    return RealLocationInside(path, folder) ? Below(folder, path) : Located{};
}

// Whether the path lies in the bundle. A bundle that is the root folder holds only the files directly in it, so that
// a data file there does not make every absolute path a bundle path.
bool InBundle(const std::string& path, std::string* rest)
{
    std::string bundle = WithoutTrailingSlash(g_folders.bundle);
    return Inside(path, bundle, rest) && (bundle != "/" || rest->find('/') == std::string::npos);
}

// A path inside the bundle as the sandbox lets a read use it: refused when its real location is elsewhere.
Located CheckedBundlePath(const std::string& path)
{
    std::string bundle = WithoutTrailingSlash(g_folders.bundle);
    std::string chosen = path;
    std::error_code error;
    std::string rest;
    if (!fs::exists(path, error) && InBundle(path, &rest) && !rest.empty()) {
        std::string found = FindIgnoringCase(bundle, rest);
        if (!found.empty())
            chosen = found;
    }
    if (!InBundle(chosen, &rest) || !RealLocationInside(chosen, bundle))
        return Located{};
    return Below(bundle, chosen);
}

Located BundlePath(const char* name)
{
    std::string cwd = CurrentDirectory();
    std::string full = FullPath(cwd, WithSlashes(name));
    if (!g_folders.bundle.empty()) {
        std::string rest;
        if (InBundle(full, &rest))
            return CheckedBundlePath(full);
        if (Inside(full, cwd, &rest))
            return CheckedBundlePath(g_folders.bundle + rest);
    }
    if (g_folders.sandboxOff)
        return AsGiven(full);
    return Allowed(AllowingEntry(g_FileReadAllowList, full), full);
}

// The save path of the name, or a refusal; joined receives the name joined to the save area, the text a refusal
// names.
Located SavePath(const char* name, std::string& joined)
{
    std::string save = GetSavePrePend();
    std::string text = WithSlashes(name);
    if (save.empty()) {
        joined = text;
        return Located{};
    }
    joined = FullPath(WithoutTrailingSlash(save), text);
    const FileAllowEntry* allowing = AllowingEntry(g_FileWriteAllowList, joined);
    if (!g_folders.sandboxOff) {
        // A path already in the save area stays; one in the working or program folder moves into it.
        std::string saveRoot = WithoutTrailingSlash(save);
        std::string rest;
        std::string inSave;
        if (Inside(joined, saveRoot, &rest))
            inSave = joined;
        else if (Inside(joined, CurrentDirectory(), &rest))
            inSave = save + rest;
        else if (Inside(joined, WithoutTrailingSlash(g_folders.bundle), &rest))
            inSave = save + rest;
        if (!inSave.empty()) {
            if (allowing)
                g_ReleaseConsole.Output("Warning! Save location - redirected to: '%s'\n", inSave.c_str());
            std::string path = Normalise(inSave);
            return RealLocationInside(path, saveRoot) ? Below(saveRoot, path) : Located{};
        }
    }
    if (g_folders.sandboxOff)
        return AsGiven(joined);
    return Allowed(allowing, joined);
}

void PrintRefusal(const std::string& path)
{
    g_ReleaseConsole.Output("Error! not allowing file operation with filename '%s'.\n", path.c_str());
}

// The save path of the name; a refusal is printed.
Located ResolveSave(const char* name)
{
    if (!name || !name[0])
        return Located{};
    std::string joined;
    Located at = SavePath(name, joined);
    if (at.path.empty())
        PrintRefusal(joined);
    return at;
}

bool Writes(const char* mode)
{
    return mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
}

// Opens a located path: below its area, the check and the open one step, else as it stands. A write creates the
// folders on the way. result says why nothing was opened.
FILE* OpenLocated(const Located& at, const char* mode, OSBeneath* result)
{
    bool write = Writes(mode);
    if (at.root.empty()) {
        if (write)
            Directory_CreateForFile(at.path.c_str());
        FILE* file = File_OpenUtf8(at.path.c_str(), mode);
        *result = file ? OSBeneath::Opened : OSBeneath::Failed;
        return file;
    }
    if (write)
        Directory_CreatePath(at.root.c_str());
    OSBeneathFile file = OS_OpenBeneath(at.root.c_str(), at.rest.c_str(), mode, write);
    *result = file.result;
    return file.stream;
}

bool RefusedByTheArea(OSBeneath result)
{
    return result == OSBeneath::Link || result == OSBeneath::HardLink;
}

// Whether a file of this size is refused (with the reason on the console): larger than the reader takes, or than
// the memory the system can still give.
bool RefusedForSize(const std::string& path, uint64_t length, uint32_t largest)
{
    const unsigned long long bytes = length;
    if (length > largest) {
        g_ReleaseConsole.Output("File %s is too large to read: %llu bytes, and at most %llu bytes are read whole\n",
                                path.c_str(), bytes, (unsigned long long)largest);
        return true;
    }
    int64_t available = length > kReadsAlwaysAllowedBytes ? OS_GetAvailableMemoryBytes() : -1;
    if (available >= 0 && length > uint64_t(available)) {
        g_ReleaseConsole.Output("File %s is too large to read: %llu bytes, and %llu bytes of memory are available\n",
                                path.c_str(), bytes, (unsigned long long)available);
        return true;
    }
    return false;
}

// The whole file from an open stream (closed here), as LoadSave_ReadFile gives it. Its size is checked before
// anything is allocated.
uint8_t* ReadWhole(FILE* file, const std::string& path, uint32_t* size, uint32_t largest, bool* tooLarge)
{
    if (!file)
        return nullptr;
    struct stat info {};
    uint8_t* data = nullptr;
    const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0;
    const bool refused = regular && RefusedForSize(path, uint64_t(info.st_size), largest);
    if (tooLarge && refused)
        *tooLarge = true;
    if (regular && !refused) {
        const size_t length = size_t(info.st_size);
        std::setvbuf(file, nullptr, _IOFBF, kReadBufferBytes);
        data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(length) + 1, __FILE__, __LINE__, false));
        if (data && std::fread(data, 1, length, file) == length) {
            data[length] = 0;
            if (size)
                *size = uint32_t(length);
        } else {
            MemoryManager::Free(data);
            data = nullptr;
        }
    }
    std::fclose(file);
    return data;
}

uint8_t* ReadLocated(const Located& at, uint32_t* size, uint32_t largest, bool* tooLarge = nullptr)
{
    if (at.path.empty())
        return nullptr;
    OSBeneath result;
    return ReadWhole(OpenLocated(at, "rb", &result), at.path, size, largest, tooLarge);
}

// Where an act below a folder starts: the area's folder and the rest below it; for a path used as it stands, and
// for the area's folder itself, the path's own folder and its last part.
OSPathParts BeneathOf(const Located& at)
{
    if (at.root.empty() || at.rest.empty())
        return OS_SplitPath(at.path);
    return OSPathParts{at.root, at.rest};
}

// The folders of the relative path below the located path's area, made part by part from the area's folder (made
// by name first); a failure is printed.
bool MakeFoldersBelow(const Located& at, const std::string& relative)
{
    Directory_CreatePath(at.root.c_str());
    int error = 0;
    OSBeneath result = OS_MakeFoldersBeneath(at.root.c_str(), relative.c_str(), &error);
    if (RefusedByTheArea(result))
        PrintRefusal(at.path);
    else if (result != OSBeneath::Opened)
        g_ReleaseConsole.Output("Error creating directory %s (error code %u)\n", at.path.c_str(), unsigned(error));
    return result == OSBeneath::Opened;
}

// The bytes as the located file, whole or not at all. Below an area its folders are made from the area's folder
// on; a path used as it stands gets its folders by name.
// The folders a write of the located path needs: the area's own folder, whose folders below are made on the way
// (true), or every folder of the path (false).
bool PrepareFolders(const Located& at)
{
    const bool belowArea = !at.root.empty() && !at.rest.empty();
    if (belowArea)
        Directory_CreatePath(at.root.c_str());
    else
        Directory_CreateForFile(at.path.c_str());
    return belowArea;
}

bool CopyOut(char* result, int size, const std::string& path)
{
    if (path.empty() || size <= 0 || path.size() + 1 > size_t(size))
        return false;
    std::memcpy(result, path.c_str(), path.size() + 1);
    return true;
}

// A name the data file gives becomes a folder name only when it is one plain, printable name.
bool UsableProjectName(const char* name)
{
    return FileText_IsPrintable(name, kMaxFolderNameBytes) && name[0] && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && !std::strpbrk(name, "/\\");
}

// An absolute folder named by the environment variable, else the home folder's subfolder; "" when
// neither is known.
std::string XdgFolder(const char* variable, const char* homeSubfolder)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return WithoutTrailingSlash(Normalise(value));
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return std::string();
    return Normalise(std::string(home) + "/" + homeSubfolder);
}

// Takes the newest entry with exactly that text and kind off the list.
void RemoveEntry(FileAllowEntry** list, const char* path, bool prefix)
{
    for (FileAllowEntry** at = list; *at; at = &(*at)->next) {
        FileAllowEntry* entry = *at;
        if (bool(entry->prefix) == prefix && std::strcmp(entry->path, path) == 0) {
            *at = entry->next;
            MemoryManager::Free(entry->path);
            MemoryManager::Free(entry);
            return;
        }
    }
}

bool DeleteTree(const fs::path& folder)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), last; it != last; it.increment(error)) {
        if (error)
            return false;
        entries.push_back(it->path());
    }
    if (error)
        return false;
    for (const fs::path& entry : entries) {
        fs::file_status status = fs::symlink_status(entry, error);
        if (error)
            return false;
        if (fs::is_directory(status) ? !DeleteTree(entry) : !fs::remove(entry, error))
            return false;
    }
    return fs::remove(folder, error);
}

} // namespace

void LoadSave_SetGameFile(const char* gameFile)
{
    std::string full = FullPath(CurrentDirectory(), WithSlashes(gameFile ? gameFile : ""));
    size_t slash = full.find_last_of('/');
    g_folders.bundle = full.substr(0, slash + 1);
}

const char* LoadSave_GetBundleDirectory()
{
    return g_folders.bundle.c_str();
}

void LoadSave_SetProjectName(const char* projectName)
{
    g_folders.project = UsableProjectName(projectName) ? projectName : "";
    g_folders.saveArea.clear();
}

void LoadSave_SetRoamingSaveArea(bool roaming)
{
    g_folders.roaming = roaming;
    g_folders.saveArea.clear();
}

void LoadSave_SetSandboxOff(bool off)
{
    g_folders.sandboxOff = off;
}

void LoadSave_Reset()
{
    g_folders = GameFolders{};
}

int LoadSave_BundlePath(char* result, int size, const char* name)
{
    if (size > 0)
        result[0] = '\0';
    if (!name)
        return -1;
    CopyOut(result, size, BundlePath(name).path);
    return 0;
}

int LoadSave_SavePath(char* result, int size, const char* name)
{
    if (size > 0)
        result[0] = '\0';
    if (!name || !name[0])
        return -1;
    std::string joined;
    Located at = SavePath(name, joined);
    if (CopyOut(result, size, at.path))
        return 0;
    PrintRefusal(at.path.empty() ? joined : at.path);
    return -1;
}

int LoadSave_ReadPath(char* result, int size, const char* name)
{
    if (LoadSave_SavePath(result, size, name) == 0 && File_Exists(result))
        return 0;
    return LoadSave_BundlePath(result, size, name);
}

const char* GetSavePrePend()
{
    if (!g_folders.saveArea.empty() || g_folders.project.empty())
        return g_folders.saveArea.c_str();
    const XdgBase& where = kSaveAreaBases[g_folders.roaming ? 1 : 0];
    std::string base = XdgFolder(where.variable, where.homeSubfolder);
    if (base.empty())
        return g_folders.saveArea.c_str();
    g_folders.saveArea = WithoutTrailingSlash(base) + "/" + g_folders.project + "/";
    g_DebugConsole.Output("SavePrePend = %s\n", g_folders.saveArea.c_str());
    return g_folders.saveArea.c_str();
}

bool File_Exists(const char* path)
{
    std::error_code error;
    fs::file_status status = fs::status(path ? path : "", error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

bool Directory_Exists(const char* path)
{
    std::error_code error;
    return fs::is_directory(path ? path : "", error);
}

bool LoadSave_FileExists(const char* name)
{
    char path[kPathBytes];
    return LoadSave_BundlePath(path, sizeof path, name) == 0 && File_Exists(path);
}

bool LoadSave_SaveFileExists(const char* name)
{
    char path[kPathBytes];
    return LoadSave_SavePath(path, sizeof path, name) == 0 && File_Exists(path);
}

uint8_t* LoadSave_ReadFile(const char* path, uint32_t* size, uint32_t largest, bool* tooLarge)
{
    std::error_code error;
    if (!path || !fs::is_regular_file(path, error))
        return nullptr;
    return ReadWhole(File_OpenUtf8(path, "rb"), path, size, largest, tooLarge);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, uint32_t* size, uint32_t largest, bool* tooLarge)
{
    return name ? ReadLocated(BundlePath(name), size, largest, tooLarge) : nullptr;
}

uint8_t* LoadSave_ReadSaveFile(const char* name, uint32_t* size, uint32_t largest, bool* tooLarge)
{
    return ReadLocated(ResolveSave(name), size, largest, tooLarge);
}

bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCallback callback, void* user)
{
    if (!name || !callback)
        return false;
    // Resolved on the calling thread; the read is the job's part.
    Located at = BundlePath(name);
    uint32_t size = 0;
    uint8_t* data = ReadLocated(at, &size, LOADSAVE_LARGEST_READ);
    callback(data, data ? size : 0, user);
    return true;
}

FILE* LoadSave_OpenSaveFile(const char* name, const char* mode)
{
    Located at = ResolveSave(name);
    if (at.path.empty() || !mode || !mode[0])
        return nullptr;
    OSBeneath result;
    FILE* file = OpenLocated(at, mode, &result);
    if (RefusedByTheArea(result))
        PrintRefusal(at.path);
    return file;
}

FILE* LoadSave_OpenBundleFile(const char* name, const char* mode)
{
    if (!name || !mode || !mode[0] || Writes(mode))
        return nullptr;
    Located at = BundlePath(name);
    OSBeneath result;
    return at.path.empty() ? nullptr : OpenLocated(at, mode, &result);
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, uint32_t length)
{
    if (!bytes && length > 0)
        return false;
    LoadSaveFileWriter writer;
    if (!writer.Begin(name))
        return false;
    writer.Write(bytes, length);
    return writer.Commit();
}

bool LoadSaveFileWriter::Begin(const char* name)
{
    Located at = ResolveSave(name);
    if (at.path.empty())
        return false;
    m_path = at.path;
    const bool belowArea = PrepareFolders(at);
    OSPathParts where = BeneathOf(at);
    OSBeneath result = m_file.Begin(where.folder.c_str(), where.name.c_str(), belowArea);
    if (RefusedByTheArea(result))
        PrintRefusal(at.path);
    return result == OSBeneath::Opened;
}

bool LoadSaveFileWriter::Write(const void* bytes, size_t length)
{
    return m_file.Write(bytes, length);
}

bool LoadSaveFileWriter::Commit()
{
    return m_file.IsOpen() && (m_file.Commit() == OSBeneath::Opened || Failed());
}

// Bytes that did not reach the disk (a full disk, a size limit): the file and the system's cause, so that the
// player learns why a save is missing.
bool LoadSaveFileWriter::Failed()
{
    g_ReleaseConsole.Output("Error! unable to write file '%s': %s\n", m_path.c_str(), std::strerror(m_file.Error()));
    return false;
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    Located at = ResolveSave(name);
    if (at.path.empty())
        return false;
    if (!at.root.empty()) {
        OSBeneath result = OS_RemoveBeneath(at.root.c_str(), at.rest.c_str());
        if (RefusedByTheArea(result))
            PrintRefusal(at.path);
        return result == OSBeneath::Opened;
    }
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(at.path, error)))
        return false;
    return fs::remove(at.path, error);
}

FILE* File_OpenUtf8(const char* path, const char* mode)
{
    return path && mode ? std::fopen(path, mode) : nullptr;
}

bool LoadSave_RenameSaveFile(const char* from, const char* to)
{
    Located source = ResolveSave(from);
    Located target = source.path.empty() ? Located{} : ResolveSave(to);
    if (target.path.empty())
        return false;
    OSPathParts a = BeneathOf(source);
    OSPathParts b = BeneathOf(target);
    OSRenameResult renamed = OS_RenameBeneath(a.folder.c_str(), a.name.c_str(), b.folder.c_str(), b.name.c_str());
    if (RefusedByTheArea(renamed.result))
        PrintRefusal(renamed.atNewName ? target.path : source.path);
    return renamed.result == OSBeneath::Opened;
}

bool LoadSave_CreateSaveFolder(const char* name)
{
    Located at = ResolveSave(name);
    if (at.path.empty())
        return false;
    return at.root.empty() ? Directory_CreatePath(at.path.c_str()) : MakeFoldersBelow(at, at.rest);
}

void LoadSave_CreateFoldersForSaveFile(const char* name)
{
    Located at = ResolveSave(name);
    if (at.root.empty()) {
        Directory_CreateForFile(at.path.c_str());
        return;
    }
    size_t slash = at.rest.find_last_of('/');
    MakeFoldersBelow(at, slash == std::string::npos ? std::string() : at.rest.substr(0, slash));
}

bool LoadSave_DeleteSaveFolder(const char* name)
{
    Located at = ResolveSave(name);
    if (at.path.empty())
        return false;
    OSPathParts where = BeneathOf(at);
    OSBeneath result = OS_RemoveFolderBeneath(where.folder.c_str(), where.name.c_str());
    if (RefusedByTheArea(result))
        PrintRefusal(at.path);
    return result == OSBeneath::Opened;
}

void LoadSave_InitFromIni(IniFile*) {}

void Directory_CreateForFile(const char* path)
{
    if (!path)
        return;
    std::string text(path);
    size_t separator = text.find_last_of("/\\");
    if (separator == std::string::npos || separator == 0)
        return;
    Directory_CreatePath(text.substr(0, separator).c_str());
}

bool Directory_CreatePath(const char* path)
{
    if (!path || !path[0])
        return false;
    if (Directory_Exists(path))
        return true;
    std::string text(path);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    size_t separator = text.find_last_of("/\\");
    if (separator != std::string::npos && separator > 0)
        Directory_CreatePath(text.substr(0, separator).c_str());
    std::error_code error;
    fs::create_directory(text, error);
    if (error && !Directory_Exists(text.c_str())) {
        g_ReleaseConsole.Output("Error creating directory %s (error code %u)\n", text.c_str(),
                                unsigned(error.value()));
        return false;
    }
    return Directory_Exists(text.c_str());
}

bool Directory_DeleteTree(const char* path)
{
    if (!path || !path[0])
        return false;
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_directory(status))
        return false;
    return DeleteTree(path);
}

char* Directory_GetCurrent()
{
    return MemoryManager::StrDup(CurrentDirectory().c_str());
}

bool TempDirectory_Create()
{
    std::string base = std::getenv("XDG_RUNTIME_DIR") ? XdgFolder("XDG_RUNTIME_DIR", "") : std::string();
    if (base.empty() || !Directory_Exists(base.c_str())) {
        base = XdgFolder("XDG_CACHE_HOME", ".cache");
        if (!base.empty())
            Directory_CreatePath(base.c_str());
    }
    std::string prefix = base + "/" + (g_folders.project.empty() ? kTempBaseName : g_folders.project) + ".";
    std::string made;
    int error = base.empty() ? ENOENT : OS_MakePrivateDirectory(prefix, made);
    if (error != 0) {
        g_ReleaseConsole.Output("Unable to create temporary directory %s (%u)\n", (prefix + "XXXXXX").c_str(),
                                unsigned(error));
        return false;
    }
    g_folders.temp = made + "/";
    FileAllowList_Add(&g_FileReadAllowList, g_folders.temp.c_str(), true);
    FileAllowList_Add(&g_FileWriteAllowList, g_folders.temp.c_str(), true);
    return true;
}

const char* CacheDirectory_Get()
{
    if (g_folders.cacheTried || g_folders.project.empty())
        return g_folders.cache.empty() ? nullptr : g_folders.cache.c_str();
    g_folders.cacheTried = true;
    const std::string base = XdgFolder("XDG_CACHE_HOME", ".cache");
    const std::string folder = base + "/" + g_folders.project;
    int error = ENOENT;
    if (!base.empty() && Directory_CreatePath(base.c_str()))
        error = OS_MakePrivateFolder(folder.c_str());
    if (error != 0) {
        g_DiagnosticsConsole.Output("Unable to create cache directory %s (%u)\n", folder.c_str(), unsigned(error));
        return nullptr;
    }
    g_folders.cache = folder + "/";
    FileAllowList_Add(&g_FileReadAllowList, g_folders.cache.c_str(), true);
    FileAllowList_Add(&g_FileWriteAllowList, g_folders.cache.c_str(), true);
    return g_folders.cache.c_str();
}

const char* TempDirectory_Get()
{
    return g_folders.temp.empty() ? nullptr : g_folders.temp.c_str();
}

void TempDirectory_Remove()
{
    if (g_folders.temp.empty())
        return;
    Directory_DeleteTree(g_folders.temp.c_str());
    // The folder's allow-list entries leave with it: a later folder of that name is no longer the runner's.
    for (FileAllowEntry** list : {&g_FileReadAllowList, &g_FileWriteAllowList})
        RemoveEntry(list, g_folders.temp.c_str(), true);
    g_folders.temp.clear();
}

const char* FileAllowList_Add(FileAllowEntry** list, const char* path, bool prefix)
{
    auto* entry = static_cast<FileAllowEntry*>(MemoryManager::Alloc(sizeof(FileAllowEntry), __FILE__, __LINE__, true));
    entry->path = MemoryManager::StrDup(path ? path : "");
    entry->prefix = prefix ? 1 : 0;
    entry->next = *list;
    *list = entry;
    return entry->path;
}

bool FileAllowList_HasPrefix(const FileAllowEntry* list, const char* path)
{
    for (const FileAllowEntry* e = list; e && path; e = e->next) {
        if (e->prefix && PrefixAllows(e, path))
            return true;
    }
    return false;
}

bool FileAllowList_Allows(const FileAllowEntry* list, const char* path)
{
    return path && AllowingEntry(list, path) != nullptr;
}
