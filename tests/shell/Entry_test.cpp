/*
 * Checks two services of the program's entry against real temporary folders: turning "@" in file
 * names into folder separators, and reporting a crash. The move test runs in this process and
 * compares the returned count, the captured log and the resulting tree. The crash tests raise a
 * signal in a death-test child, then the parent reads the files that child left on disk.
 */
#include "ShellFixtures.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "shell/CommandLine.h"
#include "shell/Entry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path)
{
    // Creates no folders, so the parent must already exist; the temporary stream closes at the end
    // of the statement, which puts the byte on disk before the next step.
    std::ofstream(path) << "x";
}

TEST(AtFileMove, MovesPlainFilesIntoTheFoldersTheirNamesSpell)
{
    TempFolder root;
    TempFolder outside;
    const std::string r = root.Path();
    for (const char* name : {"a@b.txt", "x@y@z.txt", "..@up.txt", "a@@b.txt", "@lead.txt", "trail@", ".hidden@h.txt",
                             "ro@f.txt", "link@f.txt", "taken@f.txt", "file@dir", "plain.txt"})
        Touch(root.File(name));
    chmod(root.File("ro@f.txt").c_str(), 0444);
    fs::create_directory(root.File("d@x"));
    fs::create_directory_symlink(outside.Path(), root.File("link"));
    fs::create_directory(root.File("taken"));
    Touch(root.File("taken/f.txt"));
    Touch(root.File("file"));

    std::string log = CapturedStdout([&] { EXPECT_EQ(Entry_MoveAtFiles(r.c_str()), 2); });

    EXPECT_TRUE(fs::exists(root.File("a/b.txt")));
    EXPECT_TRUE(fs::exists(root.File("x/y/z.txt")));
    EXPECT_FALSE(fs::exists(root.File("a@b.txt")));
    EXPECT_NE(log.find("Moved \"a@b.txt\" to \"a/b.txt\"\n"), std::string::npos) << log;
    // Left alone: climbing or empty parts, hidden, read-only, folders, a link on the way, an existing
    // target, a file where a folder is needed.
    for (const char* kept : {"..@up.txt", "a@@b.txt", "@lead.txt", "trail@", ".hidden@h.txt", "ro@f.txt", "d@x",
                             "link@f.txt", "taken@f.txt", "file@dir", "plain.txt"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(root.File(kept)))) << kept;
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_FALSE(fs::exists(r + "/../up.txt"));
}

TEST(CrashHandlerDeathTest, WritesATextReportAndExitsWithCodeOne)
{
    CrashReportFolder folder;
    const TempFolder& dumps = folder.Folder();
    // The block runs in a child process and the pattern is matched against its stderr, so stdout
    // is pointed there first. Signal 11 appears as hexadecimal 0000000b.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Entry_InstallCrashHandler();
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(1),
        "Exception detected during headless!\nTSL stack frame is!\nCreateMiniDump called...\nminidump - [0-9a-f-]+\n"
        "Minidump created.\nMinidump filepath is /tmp/tovrick-test-[A-Za-z0-9]+/[0-9a-f-]+.dmp.\n"
        "ERROR!!! :: Exception happened code=0000000b");

    int reports = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dumps.Path())) {
        ++reports;
        EXPECT_EQ(entry.path().extension(), ".dmp");
        // The mask drops the set-id and sticky bits; what remains must be mode 0600.
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        std::stringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        EXPECT_NE(text.str().find("signal: 0xb (SIGSEGV)\n"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos);
    }
    EXPECT_EQ(reports, 1);
}

// Lines still waiting in a log's buffer reach the file when the process crashes.
TEST(CrashHandlerDeathTest, FlushesTheLogsBeforeTheProcessEnds)
{
    CrashReportFolder reports;
    std::string log = reports.Folder().File("debug.log");
    EXPECT_EXIT(
        {
            Console_SetDebugOutputLog(log.c_str());
            g_DiagnosticsConsole.Output("the last words\n");
            Entry_InstallCrashHandler();
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(1), "");
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    EXPECT_EQ(text.str(), "the last words\n");
}

} // namespace
