/*
 * Runs the steps a process needs before the game itself starts. It moves files whose names spell a
 * path, settles which game file is used, installs a crash reporter and raises scheduling priority.
 * A file to move passes through a fixed chain: its name is split, its parts are checked, the
 * folders are made, and then it is renamed. The game file steps share g_RunOptions, so the default
 * must be chosen before the name is made absolute. The crash folder is copied into a static buffer
 * at install time, so the signal handler only reads memory that is already filled.
 */
#include "shell/Entry.h"

#include "core/Console.h"
#include "data/LoadSave.h"
#include "platform/os/CrashReport.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Process.h"
#include "shell/CommandLine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultDataFile = "data.win";
// Nice values in place of the high and above-normal priority classes, and the main thread's step above.
constexpr int kHighNice = -10;
constexpr int kAboveNormalNice = -5;
constexpr int kHighestThreadStep = -2;
constexpr unsigned long kExactTimerSlackNanos = 1;
// The append helpers assume this size for each buffer they write to, so an array passed to them
// must not be smaller.
constexpr size_t kCrashTextBytes = 4096;

// Stays empty until the handler is installed, and an empty text makes CrashReportPath use the bare
// file name.
char g_crashFolder[kCrashTextBytes];

// --- "@" files

std::vector<std::string> SplitAtSigns(const std::string& name)
{
    // Empty parts are kept so that the caller can refuse them: "a@@b" gives "a", "" and "b", and
    // "a@" gives "a" and "".
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = name.find('@'); at != std::string::npos; at = name.find('@', start)) {
        parts.push_back(name.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(name.substr(start));
    return parts;
}

bool PartIsPlainName(const std::string& part)
{
    // A "/" needs no test, because the names come from directory entries, which cannot contain
    // one.
    return !part.empty() && part != "." && part != ".." && part.find('\\') == std::string::npos;
}

bool IsMovableFile(const fs::directory_entry& entry)
{
    std::string name = entry.path().filename().string();
    // The search for "@" comes first, so name[0] is read only when the name has at least one
    // character.
    if (name.find('@') == std::string::npos || name[0] == '.')
        return false;
    std::error_code error;
    // symlink_status does not follow links, so a link to a regular file counts as a link and is
    // refused.
    fs::file_status status = entry.symlink_status(error);
    return !error && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_write) != fs::perms::none;
}

// Creates (or finds) each folder the parts before the last one spell; false when one is a link or no
// folder, so that the target could lie outside the root.
bool MakeTargetFolders(const fs::path& root, const std::vector<std::string>& parts, fs::path* folder)
{
    fs::path current = root;
    // Stops before the last part, which is the file name: "a@b@c" visits root/a and then root/a/b.
    // Folders made here stay behind if a later step fails.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        current /= parts[i];
        std::error_code error;
        fs::file_status status = fs::symlink_status(current, error);
        if (!fs::exists(status) && !fs::create_directory(current, error))
            return false;
        // The status was read before the folder was created, so a folder made just now still
        // counts as absent and passes this test.
        if (fs::exists(status) && !fs::is_directory(status))
            return false;
    }
    *folder = current;
    return true;
}

bool MoveAtFile(const fs::path& root, const std::string& name)
{
    std::vector<std::string> parts = SplitAtSigns(name);
    // All parts are checked before any folder is made, so a name refused here leaves nothing on
    // the disk.
    for (const std::string& part : parts) {
        if (!PartIsPlainName(part))
            return false;
    }
    fs::path folder;
    if (!MakeTargetFolders(root, parts, &folder))
        return false;
    std::error_code error;
    // Resolves links in the finished folder path and requires the result to lie below the root.
    // The slash added to the root text keeps a sibling such as "/game2" from matching "/game".
    fs::path realFolder = fs::canonical(folder, error);
    std::string rootText = root.string() + "/";
    if (error || realFolder.string().compare(0, rootText.size(), rootText) != 0)
        return false;
    fs::path target = folder / parts.back();
    if (OS_RenameNoReplace((root / name).c_str(), target.c_str()) != 0)
        return false;
    g_ReleaseConsole.Output("Moved \"%s\" to \"%s\"\n", name.c_str(), target.lexically_relative(root).c_str());
    return true;
}

// --- Crash handler (runs in a signal handler: no allocation, no formatted printing)

void AppendText(char* out, const char* text)
{
    // The buffer must already hold a terminated text. Text that does not fit is cut silently: with
    // 4090 characters present and 10 to add, 5 are copied and the terminator lands on index 4095.
    size_t length = std::strlen(out);
    size_t add = std::strlen(text);
    if (length + add >= kCrashTextBytes)
        add = kCrashTextBytes - 1 - length;
    std::memcpy(out + length, text, add);
    out[length + add] = '\0';
}

void AppendHex(char* out, uint64_t value, int digits)
{
    // Room for 16 digits and the terminator, so digits must not exceed 16. The highest digit comes
    // first and zeros pad the left: 11 with 8 digits gives "0000000b".
    char text[17];
    for (int i = 0; i < digits; ++i)
        text[i] = "0123456789abcdef"[(value >> ((digits - 1 - i) * 4)) & 0xF];
    text[digits] = '\0';
    AppendText(out, text);
}

void AppendUnsigned(char* out, unsigned value)
{
    // Filled from the end backwards, since division yields the lowest digit first: 305 puts "5",
    // "0" and "3" at indexes 10, 9 and 8. The do-while form makes 0 print as "0".
    char text[12];
    int n = sizeof text - 1;
    text[n] = '\0';
    do {
        text[--n] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    AppendText(out, text + n);
}

// "<folder><id>.dmp" when the folder ends with a separator, else "<folder>/<id>.dmp"; "<id>.dmp" in the
// working folder without one.
void CrashReportPath(char* path)
{
    // AppendText looks for the end of the existing text, so the buffer has to be terminated before
    // the first append.
    path[0] = '\0';
    size_t length = std::strlen(g_crashFolder);
    if (length > 0) {
        AppendText(path, g_crashFolder);
        if (g_crashFolder[length - 1] != '/' && g_crashFolder[length - 1] != '\\')
            AppendText(path, "/");
    }
    AppendText(path, OS_CrashReportId());
    AppendText(path, ".dmp");
}

void OnCrash(int signal, const void* address)
{
    Console_FlushFromCrash();
    OS_WriteStandardOutput("\nException detected during headless!\nTSL stack frame is!\n");
    char line[kCrashTextBytes] = "CreateMiniDump called...\nminidump - ";
    AppendText(line, OS_CrashReportId());
    AppendText(line, "\n");
    OS_WriteStandardOutput(line);

    char path[kCrashTextBytes];
    CrashReportPath(path);
    // The folder is created before the report is written, and its result is not checked because a
    // missing folder shows up as the error of the write.
    OS_CreateFolders(g_crashFolder);
    int error = OS_WriteCrashReport(path, signal, address);
    line[0] = '\0';
    if (error != 0) {
        AppendText(line, "CreateFile ");
        AppendText(line, path);
        AppendText(line, " failed. Error: ");
        AppendUnsigned(line, unsigned(error));
        AppendText(line, " \n");
    } else {
        AppendText(line, "Minidump created.\nMinidump filepath is ");
        AppendText(line, path);
        AppendText(line, ".\n");
    }
    AppendText(line, "ERROR!!! :: Exception happened code=");
    AppendHex(line, uint32_t(signal), 8);
    AppendText(line, " address=0x");
    AppendHex(line, uint64_t(reinterpret_cast<uintptr_t>(address)), 16);
    AppendText(line, "\n");
    OS_WriteStandardOutput(line);
    OS_ExitNow(1);
}

} // namespace

const char* Program_GetPath()
{
    // A function-local static keeps the string alive for the rest of the process, so callers may
    // hold on to the returned pointer.
    static const std::string path = OS_GetExecutablePath();
    return path.c_str();
}

int Entry_MoveAtFiles(const char* folder)
{
    std::error_code error;
    fs::path root = fs::canonical(folder, error);
    if (error)
        return 0;
    std::vector<std::string> names;
    // Names are gathered before anything moves, because the moves take entries out of this folder
    // and may add new folders to it. An error ends the walk, but the names found so far are still
    // processed.
    for (fs::directory_iterator it(root, error), last; !error && it != last; it.increment(error)) {
        if (IsMovableFile(*it))
            names.push_back(it->path().filename().string());
    }
    int moved = 0;
    for (const std::string& name : names)
        moved += MoveAtFile(root, name) ? 1 : 0;
    return moved;
}

void Entry_TidyWorkingDirectory()
{
    std::error_code error;
    // Both paths are resolved so that links do not make equal folders look different. The next
    // call overwrites the error, but a failure here leaves cwd empty, which cannot equal a
    // resolved program folder.
    fs::path cwd = fs::canonical(fs::current_path(error), error);
    fs::path program = fs::canonical(fs::path(Program_GetPath()).parent_path(), error);
    // Anywhere else (a checkout, a home folder) the files are someone else's.
    if (!error && cwd == program)
        Entry_MoveAtFiles(cwd.c_str());
}

void Entry_ChooseDefaultGameFile()
{
    // Tests for null alone, so an empty name counts as already chosen.
    if (g_RunOptions.gameFileName)
        return;
    std::string path = fs::path(Program_GetPath()).parent_path().string() + "/" + kDefaultDataFile;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::fclose(file);
    RunOptions_SetGameFileName(path.c_str());
}

void Entry_MakeGameFileAbsolute()
{
    const char* name = g_RunOptions.gameFileName;
    if (!name || !name[0])
        return;
    std::error_code error;
    // The file need not exist for this. Normalising is purely textual: in "/games", the name
    // "x/../data.win" becomes "/games/data.win" without looking at whether x is a link.
    fs::path absolute = fs::absolute(name, error);
    if (!error)
        RunOptions_SetGameFileName(absolute.lexically_normal().c_str());
}

void Entry_InstallCrashHandler()
{
    const char* folder = g_RunOptions.minidumpDir ? g_RunOptions.minidumpDir : GetSavePrePend();
    // Copied before the handler is armed, so a crash right afterwards already finds the folder. A
    // longer path is cut to fit the buffer.
    std::snprintf(g_crashFolder, sizeof g_crashFolder, "%s", folder);
    OS_InstallCrashHandler(OnCrash);
}

void Entry_RaisePriority()
{
    g_DiagnosticsConsole.Output("Attempting to use high process priority settings\n");
    int processNice = kHighNice;
    int error = OS_SetThreadNice(processNice);
    if (error == 0) {
        g_DiagnosticsConsole.Output("Set process priority to HIGH_PRIORITY_CLASS\n");
    } else {
        g_DiagnosticsConsole.Output("!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x%08x), "
                                    "trying ABOVE_NORMAL_PRIORITY_CLASS\n",
                                    unsigned(error));
        processNice = kAboveNormalNice;
        error = OS_SetThreadNice(processNice);
        if (error == 0)
            g_DiagnosticsConsole.Output("Set process priority to ABOVE_NORMAL_PRIORITY_CLASS\n");
        else
            g_DiagnosticsConsole.Output("!!! Couldn't set priority class of process to ABOVE_NORMAL_PRIORITY_CLASS "
                                        "(error: 0x%08x)\n",
                                        unsigned(error));
    }
    // Adds the step to the level tried last, even if that try failed: -10 becomes -12, and the
    // fallback -5 becomes -7.
    error = OS_SetThreadNice(processNice + kHighestThreadStep);
    if (error == 0)
        g_DiagnosticsConsole.Output("Set main thread priority to HIGHEST\n");
    else
        g_DiagnosticsConsole.Output("!!! Couldn't set thread priority to HIGHEST (error: 0x%08x)\n", unsigned(error));
    // What keeps the system honouring the timer resolution here is a timer slack of nearly nothing.
    if (OS_SetTimerSlack(kExactTimerSlackNanos) != 0)
        g_DiagnosticsConsole.Output("!!! Couldn't set process power settings\n");
    // The multimedia scheduler's "Games" task has no counterpart here.
    g_DiagnosticsConsole.Output("Couldn't set main thread characteristics with AvSetMmThreadCharacteristicsA() - "
                                "error: 0x%08x\n",
                                unsigned(ENOSYS));
}
