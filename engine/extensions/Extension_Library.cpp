/*
 * Turns a declared library name into an operating-system handle, and holds the function records
 * through which handles are found again. A load resolves the name to a path under the bundle
 * directory, reuses the handle of a live record with that path, else asks the system, then repeats
 * this with patterned names. If nothing loads, the file at the declared path is inspected so that
 * the console line can say why. Records are appended by the call code through a shared reference,
 * so a handle becomes reusable once a record carries it. Freeing clears the handle in the records
 * but leaves them in place.
 */
#include "extensions/Extension_Library.h"

#include "core/Console.h"
#include "data/LoadSave.h"
#include "platform/os/DynamicLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Each record sits behind its own pointer, so growth of the vector moves pointers and leaves
// record addresses unchanged. A record's position is the index scripts call it by, so erasing or
// reordering entries would redirect existing indices.
struct LibraryState {
    std::vector<std::unique_ptr<DLL_RFunction>> records;
    bool wallpaperMode = false;
    // Tells "nothing diagnosed yet" from a kept diagnosis of the empty path; diagnosedPath starts
    // out empty and would otherwise match it.
    bool diagnosed = false;
    std::string diagnosedPath, diagnosis; // the last diagnosis, kept for the process
};

LibraryState g_state;

// Tried in this order after the declared name fails, with its last extension cut off: "foo.dll"
// gives "libfoo.dll", then "foo_x64.dll", and at the end "foo.so". Each entry serves as a printf
// format, so it must keep exactly one %s.
const char* const kPatterns[] = {"lib%s.dll",     "%s_x64.dll",   "lib%s_x64.dll", "%s_arm.dll", "lib%s_arm.dll",
                                 "%s_arm64.dll",  "lib%s_arm64.dll", "lib%s.so",   "%s.so"};

// --- where a name may load from

bool LeavesFolder(const std::string& name)
{
    // Refuses an empty name, a rooted one and one with a drive letter, such as "C:foo.dll".
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // The whole part must be "..": "libs/../foo.so" is refused at its second part, while
        // "a..b.so" passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

// Compares whole path components, not characters, so "/gamedata/x.so" does not count as inside
// "/game". The folder itself does not count either, as something must remain after it.
bool Inside(const fs::path& path, const fs::path& folder)
{
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() && p != path.end();
}

// --- one attempt

struct Attempt {
    OSLibrary* library = nullptr;
    int code = 0;
    std::string text;
};

// Looks among the live records first, so a library in use is neither checked on disk nor loaded
// again.
Attempt LoadResolved(const std::string& path)
{
    Attempt attempt;
    if (OSLibrary* known = Extension_FindLoadedLibrary(path)) {
        attempt.library = known;
        return attempt;
    }
    // An empty path is how Extension_ResolvePath reports a name it did not resolve.
    if (path.empty()) {
        attempt.code = EACCES;
        attempt.text = "only a library inside the game's folder is loaded";
        return attempt;
    }
    std::error_code error;
    // The error_code overload keeps a file system error from throwing; a missing file and a
    // directory both end as ENOENT.
    if (!fs::is_regular_file(path, error)) {
        attempt.code = ENOENT;
        attempt.text = std::strerror(ENOENT);
        return attempt;
    }
    attempt.library = OS_LoadLibrary(path.c_str(), &attempt.text);
    attempt.code = attempt.library ? 0 : ENOEXEC;
    return attempt;
}

// --- diagnosis

struct MachineName {
    uint16_t value;
    const char* name;
};

const MachineName kPEMachines[] = {
    {0x0001, "TARGET_HOST"}, {0x014C, "x86/I386"}, {0x0162, "R3000"},      {0x0166, "R4000"},
    {0x0168, "R10000"},      {0x0169, "WCEMIPSV2"}, {0x0184, "ALPHA"},     {0x01A2, "SH3"},
    {0x01A3, "SH3DSP"},      {0x01A4, "SH3E"},      {0x01A6, "SH4"},       {0x01A8, "SH5"},
    {0x01C0, "ARM"},         {0x01C2, "THUMB"},     {0x01C4, "ARMNT"},     {0x01D3, "AM33"},
    {0x01F0, "POWERPC"},     {0x01F1, "POWERPCFP"}, {0x0200, "IA64"},      {0x0266, "MIPS16"},
    {0x0284, "ALPHA64"},     {0x0366, "MIPSFPU"},   {0x0466, "MIPSFPU16"}, {0x0520, "TRICORE"},
    {0x0CEF, "CEF"},         {0x0EBC, "EBC"},       {0x8664, "x64/AMD64"}, {0x9041, "M32R"},
    {0xAA64, "ARM64"},       {0xC0EE, "CEE"},
};
// ELF e_machine values of the machines a library is commonly built for.
const MachineName kELFMachines[] = {
    {3, "x86/I386"}, {8, "MIPS"}, {20, "POWERPC"}, {21, "POWERPC64"}, {40, "ARM"},
    {50, "IA64"},    {62, "x64/AMD64"}, {183, "ARM64"}, {243, "RISCV"},
};
// The runner's own machine in PE and in ELF numbering. Both values need a row in the tables above,
// or the mismatch messages would call the game's machine "Unknown".
constexpr uint16_t kRunnerPEMachine = 0x8664;
constexpr uint16_t kRunnerELFMachine = 62;

template <size_t N>
const char* NameOf(const MachineName (&table)[N], uint16_t value)
{
    for (const MachineName& m : table) {
        if (m.value == value)
            return m.name;
    }
    return "Unknown";
}

// Declared apart from its definition because GCC does not accept the attribute there; with it the
// compiler checks the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Longer text is cut to 511 characters; vsnprintf still terminates it.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool ReadAt(std::ifstream& file, uint64_t at, void* out, size_t bytes)
{
    // A short read leaves the stream in a failed state, in which the next seek would fail too.
    file.clear();
    file.seekg(std::streamoff(at));
    return bool(file.read(static_cast<char*>(out), std::streamsize(bytes)));
}

// The common flag only picks the wording. ELF machine 183 gives "Machine type mismatch - library
// is type 183 (ARM64), game is type 62 (x64/AMD64)."; machine 40 starts with "Possible machine
// type mismatch".
std::string MachineMismatch(const char* kind, uint16_t machine, bool common, const char* name, uint16_t runner,
                            const char* runnerName)
{
    return Format("%s mismatch - %s is type %u (%s), game is type %u (%s).",
                  common ? "Machine type" : "Possible machine type", kind, machine, name, runner, runnerName);
}

// An ELF file: its machine against the runner's.
std::string DiagnoseELF(std::ifstream& file)
{
    // The machine field lies at byte 18 in both 32-bit and 64-bit ELF headers.
    uint16_t machine = 0;
    if (!ReadAt(file, 18, &machine, 2))
        return "Couldn't check the ELF header for the file.";
    // No mismatch to report; ReportFailure then leaves the diagnosis and its separator out.
    if (machine == kRunnerELFMachine)
        return "";
    bool common = machine == 3 || machine == 50 || machine == 62 || machine == 183;
    return MachineMismatch("library", machine, common, NameOf(kELFMachines, machine), kRunnerELFMachine,
                           NameOf(kELFMachines, kRunnerELFMachine));
}

std::string SignatureHint(std::ifstream& file)
{
    uint16_t next = 0;
    uint16_t first = 0;
    ReadAt(file, 0, &first, 2);
    if (!ReadAt(file, 2, &next, 2))
        return "";
    if (first == 0x457F && next == 0x464C)
        return " Looks like a Mac/Linux binary (ELF).";
    // The halves are read little-endian, so a file starting with bytes CE FA ED FE gives first
    // 0xFACE and next 0xFEED.
    if (((first == 0xFACE || first == 0xFACF) && next == 0xFEED) || (first == 0xFECA && next == 0xBEBA))
        return " Looks like a Mac binary (DyLib).";
    return "";
}

// A Windows library: its PE header and machine. Such a file never loads here, so a library of the runner's own
// machine says what it is instead of nothing.
std::string DiagnosePE(std::ifstream& file, uint64_t size)
{
    // The DOS header keeps the PE header's offset at byte 60; Diagnose has already turned away
    // files of 64 bytes or less, so these four bytes exist.
    uint32_t offset = 0;
    if (!ReadAt(file, 60, &offset, 4))
        return "Couldn't read the PE offset from the file.";
    uint32_t signature = 0;
    // In a 100-byte file an offset of 81 passes (99 < 100) and 82 is refused.
    if (uint32_t(offset + 18) >= size || !ReadAt(file, offset, &signature, 4))
        return Format("The file is not a valid DLL (file size of %lluB is too small to fit a PE header at reported "
                      "offset %u).", (unsigned long long)size, offset);
    if (signature != 0x00004550)
        return Format("The file is not a valid DLL (expected PE header at offset %u to start with 0x00004550, got "
                      "0x%08x).", offset, signature);
    uint16_t machine = 0;
    // The machine follows the four signature bytes; widening the offset first keeps the sum from
    // wrapping at 32 bits.
    if (!ReadAt(file, uint64_t(offset) + 4, &machine, 2))
        return "Couldn't check the PE signature for the file.";
    if (machine == kRunnerPEMachine)
        return "The file is a Windows DLL; this runner loads ELF shared libraries.";
    bool common = machine == 0x014C || machine == 0x0200 || machine == 0x8664 || machine == 0xAA64;
    return MachineMismatch("DLL", machine, common, NameOf(kPEMachines, machine), kRunnerPEMachine,
                           NameOf(kPEMachines, kRunnerPEMachine));
}

// Runs from general to specific, and each check relies on those before it: the header readers
// expect an open, regular-sized file. An empty answer means that no cause was found.
std::string Diagnose(const std::string& path)
{
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (path.empty() || !fs::exists(status))
        return "File doesn't exist.";
    if (fs::is_directory(status))
        return "Path points to a directory, not a file.";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "Couldn't open the file for inspection.";
    uint64_t size = fs::file_size(path, error);
    if (error || size == 0)
        return "The file is empty.";
    if (size <= 64)
        return "The file is too small to be a valid DLL.";
    uint8_t head[4] = {};
    if (!ReadAt(file, 0, head, 4))
        return "Couldn't check the PE signature for the file.";
    if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return DiagnoseELF(file);
    // The bytes 'M' (0x4D) and 'Z' (0x5A) combine to 0x5A4D.
    uint16_t word = uint16_t(head[0] | head[1] << 8);
    if (word != 0x5A4D)
        return Format("The file is not a valid DLL (expected a 0x5a4d signature, got 0x%04x).", word) +
               SignatureHint(file);
    return DiagnosePE(file, size);
}

// A name refused for leaving the folder is named as declared and not inspected.
void ReportFailure(const std::string& path, bool refused, const Attempt& last)
{
    // The path and diagnosis belong to the declared name, while the code and text come from the
    // last attempt, which may have been a patterned name.
    std::string diagnosis = refused ? "" : Extension_DiagnoseLibraryFile(path);
    std::string text = last.text;
    // Trailing line ends would break the quoted message across console lines.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    g_ReleaseConsole.Output("LoadLibraryW(\"%s\") failed with error code %d (\"%s\")%s%s\n", path.c_str(), last.code,
                            text.empty() ? "?" : text.c_str(), diagnosis.empty() ? "" : ". ", diagnosis.c_str());
}

} // namespace

std::vector<std::unique_ptr<DLL_RFunction>>& Extension_Records()
{
    return g_state.records;
}

void Extension_SetWallpaperMode(bool on)
{
    g_state.wallpaperMode = on;
}

bool Extension_WallpaperMode()
{
    return g_state.wallpaperMode;
}

// Returns an empty string for every refusal or error. The file need not exist, since
// weakly_canonical resolves the part that does and normalizes the rest.
std::string Extension_ResolvePath(const char* name)
{
    std::string given = name ? name : "";
    const char* bundle = LoadSave_GetBundleDirectory();
    if (!bundle || !*bundle || LeavesFolder(given))
        return "";
    // A backslash is an ordinary file name character on ELF platforms, so "libs\foo.so" would
    // otherwise name one file instead of a folder and a file.
    for (char& c : given) {
        if (c == '\\')
            c = '/';
    }
    std::error_code error;
    // The folder is canonicalized as well, so that both sides of the Inside test have their
    // symbolic links resolved; a link leading out of the folder is then seen at its real location.
    fs::path folder = fs::weakly_canonical(fs::path(bundle), error);
    if (error)
        return "";
    fs::path real = fs::weakly_canonical(folder / given, error);
    if (error || !Inside(real, folder))
        return "";
    return real.string();
}

OSLibrary* Extension_FindLoadedLibrary(const std::string& path)
{
    for (const auto& record : g_state.records) {
        if (record->library && record->path == path)
            return record->library;
    }
    return nullptr;
}

// The path argument must not be null; in wallpaper mode it is left untouched.
OSLibrary* Extension_Load_DLL(const char* declared, std::string* path)
{
    const char* name = declared ? declared : "";
    if (g_state.wallpaperMode) {
        g_ReleaseConsole.Output("Unable to load DLL %s in Live Wallpaper\n", name);
        return nullptr;
    }
    *path = Extension_ResolvePath(name);
    Attempt attempt = LoadResolved(*path);
    const std::string given = name;
    const size_t dot = given.find_last_of('.');
    // A declared name without a dot gets the first attempt only.
    for (size_t i = 0; !attempt.library && dot != std::string::npos && i < std::size(kPatterns); ++i) {
        char patterned[1024];
        std::snprintf(patterned, sizeof patterned, kPatterns[i], given.substr(0, dot).c_str());
        // The caller's path is not updated here. Records therefore carry the declared name's path
        // even when a pattern supplied the library, and a later load or free by the declared name
        // finds them.
        attempt = LoadResolved(Extension_ResolvePath(patterned));
    }
    if (!attempt.library)
        ReportFailure(path->empty() ? given : *path, path->empty(), attempt);
    return attempt.library;
}

// Keeps one diagnosis, so asking again about the same path does not read the file a second time;
// another path replaces it.
std::string Extension_DiagnoseLibraryFile(const std::string& path)
{
    if (!g_state.diagnosed || path != g_state.diagnosedPath) {
        g_state.diagnosed = true;
        g_state.diagnosedPath = path;
        g_state.diagnosis = Diagnose(path);
    }
    return g_state.diagnosis;
}

// Takes the name as it was declared, since records are matched by its resolved path.
void Extension_FreeLibraryByName(const char* name)
{
    const std::string path = Extension_ResolvePath(name);
    if (path.empty())
        return;
    OSLibrary* freed = nullptr;
    for (const auto& record : g_state.records) {
        if (!record->library || record->path != path)
            continue;
        // Records with the same path share one handle, so it is released once, at the first match,
        // and then cleared in each of them. The cleared handle is what makes the call code skip
        // the record.
        if (!freed) {
            freed = record->library;
            OS_FreeLibrary(freed);
        }
        record->library = nullptr;
    }
}
