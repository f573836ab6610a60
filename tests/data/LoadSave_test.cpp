/*
 * Runs the load and save functions against a throwaway folder tree and checks where each name a
 * game passes ends up: in the save area, in the bundle, at an allowed path, or refused. The
 * fixture moves the working folder and environment into that tree, resets the module and names the
 * game; teardown puts the process back. Tests then compare the returned path or bytes, the line
 * printed on stdout, and what lies on disk outside the permitted folders. Tests that need a full
 * disk or a file-size limit run their body in a child process, which reports its outcome as a
 * string.
 */
#include "core/MemoryManager.h"
#include "data/LoadSave.h"

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <iterator>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary home: root/bundle holds the game (and is the working folder), root/data is
// $XDG_DATA_HOME, root/outside is somewhere a game must not reach.
class Sandbox : public testing::Test {
protected:
    // Order matters: the environment is recorded before it is changed, and the module is reset
    // before it gets its game file and project name, since a reset forgets the name. The save
    // folder itself is not created here, so a test that plants links in it makes it first.
    void SetUp() override
    {
        // With an empty path the names below would become "/bundle" and "/data/Game/" at the real
        // root, so the test stops here.
        ASSERT_FALSE(m_folder.Path().empty());
        m_root = m_folder.Path();
        m_bundle = m_root + "/bundle";
        // Ends in a slash, as GetSavePrePend returns it, so tests append a name directly.
        m_save = m_root + "/data/Game/";
        fs::create_directories(m_bundle + "/sub");
        fs::create_directories(m_root + "/outside");
        Write(m_bundle + "/data.win", "game");
        Write(m_root + "/outside/secret.txt", "secret");
        // The working folder belongs to the whole process, so the earlier one is kept for
        // TearDown.
        m_oldCwd = fs::current_path();
        fs::current_path(m_bundle);
        Keep("HOME");
        Keep("XDG_DATA_HOME");
        // SetUp leaves this one and the cache variable alone, but single tests set them, so they
        // are recorded here as well.
        Keep("XDG_RUNTIME_DIR");
        Keep("XDG_CACHE_HOME");
        setenv("HOME", (m_root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        LoadSave_Reset();
        LoadSave_SetGameFile((m_bundle + "/data.win").c_str());
        LoadSave_SetProjectName("Game");
    }

    // The working folder is moved out of the temporary tree here, before m_folder is destroyed
    // along with the fixture.
    void TearDown() override
    {
        LoadSave_Reset();
        fs::current_path(m_oldCwd);
        for (auto& [name, value] : m_environment) {
            // Keep records an unset variable as an empty text, so an empty value means removing
            // the variable instead of setting it.
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // Copies the value into a string, because the pointer from getenv may stop being valid once
    // setenv changes the variable.
    void Keep(const char* name)
    {
        const char* value = std::getenv(name);
        m_environment.emplace_back(name, value ? value : "");
    }

    // Makes the parent folders first, since ofstream does not. The stream is a temporary, so the
    // file is flushed and closed by the end of the statement and can be read right after.
    static void Write(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }

    // The save path, or "refused" with the console line that says so.
    static std::string SavePath(const std::string& name)
    {
        char result[4096];
        // The reason for a refusal is only printed, so stdout is captured around the call. A line
        // printed along with a success is dropped; a test that wants the redirect warning captures
        // it by itself.
        testing::internal::CaptureStdout();
        int code = LoadSave_SavePath(result, sizeof result, name.c_str());
        std::string printed = testing::internal::GetCapturedStdout();
        return code == 0 ? std::string(result) : "refused: " + printed;
    }

    // A refused name shows as an empty text with return code 0, unlike SavePath, where a refusal
    // has a nonzero code. The check on 0 therefore holds for refused names too.
    static std::string BundlePath(const std::string& name)
    {
        char result[4096];
        EXPECT_EQ(LoadSave_BundlePath(result, sizeof result, name.c_str()), 0);
        return result;
    }

    // Starts with the nine characters "refused: " to match SavePath. Tests that compare the raw
    // console line cut them off with substr(9).
    static std::string Refusal(const std::string& path)
    {
        return "refused: Error! not allowing file operation with filename '" + path + "'.\n";
    }

    // The save's bytes as a text; "<none>" when it cannot be read.
    static std::string ReadSave(const std::string& name)
    {
        uint32_t size = 0;
        uint8_t* data = LoadSave_ReadSaveFile(name.c_str(), &size);
        // Built with the size, not up to the first NUL, so binary content is compared whole.
        std::string text = data ? std::string(reinterpret_cast<char*>(data), size) : "<none>";
        // Reached after a failed read too, with a null pointer.
        MemoryManager::Free(data);
        return text;
    }

    // Five saves, then no room for more: each saved again larger fails and keeps its earlier bytes, and no
    // temporary file stays behind; with room again the larger save is written.
    void ExpectNoRoomKeepsEarlierSaves(const std::function<void()>& takeRoom, const std::function<void()>& giveRoom)
    {
        // The sizes fit both callers. Five saves of 20000 bytes take about 100 KB of the 256 KB
        // disk, which leaves room for a 40000 byte save once the filler is gone. The 30000 byte
        // file-size limit lies between the two sizes, so the first saves would pass it and the
        // larger ones cannot.
        const std::string before(20000, 'a'), after(40000, 'b');
        std::set<std::string> slots;
        for (int i = 0; i < 5; ++i) {
            slots.insert("slot" + std::to_string(i) + ".sav");
            ASSERT_TRUE(LoadSave_WriteSaveFile(("slot" + std::to_string(i) + ".sav").c_str(), before.data(),
                                               uint32_t(before.size())));
        }
        takeRoom();
        // Each slot is tried while there is no room, and read back at once: an implementation that
        // truncated the old file before writing would lose the 'a' bytes here.
        for (const std::string& slot : slots) {
            EXPECT_FALSE(LoadSave_WriteSaveFile(slot.c_str(), after.data(), uint32_t(after.size()))) << slot;
            EXPECT_EQ(ReadSave(slot), before) << slot << " was destroyed";
        }
        // Compares the whole folder listing with the five slots, so a leftover temporary file
        // shows up whatever its name. The set makes the order of the listing irrelevant.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_save))
            names.insert(entry.path().filename().string());
        // Only the full-disk test makes this file; erasing a name that is not in the set does
        // nothing.
        names.erase("filler");
        EXPECT_EQ(names, slots) << "a failed write leaves nothing behind";
        giveRoom();
        // Shows that the failures came from the lack of room and left no state that blocks a later
        // save.
        EXPECT_TRUE(LoadSave_WriteSaveFile("slot0.sav", after.data(), uint32_t(after.size())));
        EXPECT_EQ(ReadSave("slot0.sav"), after);
    }

    // Declared first, so it is destroyed after the members that hold paths into it.
    TempFolder m_folder;
    std::string m_root;
    std::string m_bundle;
    std::string m_save;
    fs::path m_oldCwd;
    // Pairs of variable name and earlier value, in the order Keep was called.
    std::vector<std::pair<std::string, std::string>> m_environment;
};

TEST_F(Sandbox, SavePathsLandInTheSaveAreaOrAreRefused)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    // Relative names count from the save area: from root/data/Game/ the two steps up in
    // "../../outside/secret.txt" lead to root, so the refusal names root/outside/secret.txt.
    // Backslashes become slashes and ".." is resolved before the check. The empty name is refused
    // without a printed line.
    const Case cases[] = {
        {"save.dat", m_save + "save.dat"},
        {"sub\\deeper/x.dat", m_save + "sub/deeper/x.dat"},
        {m_bundle + "/abs.dat", m_save + "abs.dat"},      // the working folder moves into the save area
        {m_save + "already.dat", m_save + "already.dat"}, // the save area stays
        {"a/../b.dat", m_save + "b.dat"},
        {"../../outside/secret.txt", Refusal(m_root + "/outside/secret.txt")},
        {"/etc/passwd", Refusal("/etc/passwd")},
        {m_bundle + "/../outside/x", Refusal(m_root + "/outside/x")},
        {"", "refused: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavePath(c.name), c.expected) << c.name;
}

TEST_F(Sandbox, BundlePathsStayInTheProgramFolder)
{
    // Mixed case on disk, so that a name in another case can only match through the
    // case-insensitive fallback.
    Write(m_bundle + "/sub/Level One.TXT", "1");
    struct Case {
        std::string name;
        std::string expected;
    };
    // A file need not exist to get a path: sub/x.txt was never written and comes back as spelled,
    // with its backslash turned. Names that leave the folder give an empty text.
    const Case cases[] = {
        {"data.win", m_bundle + "/data.win"},
        {"sub\\x.txt", m_bundle + "/sub/x.txt"},
        {"DATA.WIN", m_bundle + "/data.win"},                 // case-insensitive fallback for reads
        {"SUB/level one.txt", m_bundle + "/sub/Level One.TXT"},
        {"../outside/secret.txt", ""},
        {m_root + "/outside/secret.txt", ""},
        {"/etc/passwd", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BundlePath(c.name), c.expected) << c.name;
    // Eight bytes cannot hold the full bundle path. That case empties the result and still returns
    // 0, while a null name returns -1, so callers must look at the text as well as the code.
    char result[8];
    EXPECT_EQ(LoadSave_BundlePath(result, sizeof result, nullptr), -1);
    EXPECT_EQ(LoadSave_BundlePath(result, sizeof result, "data.win"), 0);
    EXPECT_STREQ(result, "") << "a path longer than the buffer is refused";
}

TEST_F(Sandbox, SymbolicLinksCannotLeadOut)
{
    fs::create_directory_symlink(m_root + "/outside", m_bundle + "/escape");
    // Nothing has been saved yet, so the save folder has to be made by hand before links can be
    // placed in it.
    fs::create_directories(m_save);
    fs::create_directory_symlink(m_root + "/outside", m_save + "escape");
    fs::create_symlink(m_root + "/outside/secret.txt", m_save + "secret.lnk");
    EXPECT_EQ(BundlePath("escape/secret.txt"), "");
    EXPECT_FALSE(LoadSave_FileExists("escape/secret.txt"));
    // The refusal names the path of the link as the game asked for it, not the place the link
    // leads to.
    EXPECT_EQ(SavePath("escape/new.txt"), Refusal(m_save + "escape/new.txt"));
    EXPECT_EQ(SavePath("secret.lnk"), Refusal(m_save + "secret.lnk"));
    // Captured only to keep the expected refusal lines out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadSave_WriteSaveFile("escape/new.txt", "x", 1));
    EXPECT_EQ(LoadSave_ReadSaveFile("secret.lnk", nullptr), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(m_root + "/outside/new.txt"));
}

// Links found at the open itself, and other names of one file: each write is refused with the system's text and
// nothing is created or changed outside.
TEST_F(Sandbox, LinksAndHardLinksCannotLeadAWriteOut)
{
    fs::create_directories(m_save);
    fs::create_directories(m_root + "/outside/allowed");
    fs::create_directories(m_root + "/elsewhere");
    // The folder is on the allow list, so the name passes that check and only the link inside it
    // is left as a ground for refusal.
    FileAllowList_Add(&g_FileWriteAllowList, (m_root + "/outside/allowed").c_str(), true);
    // The target does not exist: an open that follows the link and may create files would make
    // outside/new.txt.
    fs::create_symlink(m_root + "/outside/new.txt", m_save + "dangling.txt");
    fs::create_directory_symlink(m_root + "/elsewhere", m_root + "/outside/allowed/esc");
    // A hard link has no target to resolve, and its path lies plainly in the save area. Writing
    // into it in place would change secret.txt, because both names are one file.
    fs::create_hard_link(m_root + "/outside/secret.txt", m_save + "hard.txt");
    struct Case {
        const char* what;
        std::string name;
        std::string refused; // the path the refusal names
    };
    const Case cases[] = {
        {"a dangling link as the last part", "dangling.txt", m_save + "dangling.txt"},
        {"a link inside an allowed folder", m_root + "/outside/allowed/esc/x.txt",
         m_root + "/outside/allowed/esc/x.txt"},
        {"a hard link to a file outside", "hard.txt", m_save + "hard.txt"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(LoadSave_WriteSaveFile(c.name.c_str(), "evil", 4)) << c.what;
        // substr(9) drops the "refused: " prefix. The line is searched for instead of compared, so
        // other printed text may stand around it.
        EXPECT_NE(testing::internal::GetCapturedStdout().find(Refusal(c.refused).substr(9)), std::string::npos)
            << c.what;
    }
    EXPECT_FALSE(fs::exists(m_root + "/outside/new.txt"));
    EXPECT_FALSE(fs::exists(m_root + "/elsewhere/x.txt"));
    // Read back from the outside name, since a write through the hard link would show here and not
    // as a new file.
    std::ifstream secret(m_root + "/outside/secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    // Reading through a link is refused the same way; a plain file beside them is written.
    EXPECT_EQ(LoadSave_OpenSaveFile("dangling.txt", "rb"), nullptr);
    EXPECT_TRUE(LoadSave_WriteSaveFile("plain.txt", "ok", 2));
}

// A thread swaps a folder of the save area with a link to a folder outside, atomically and over and over, while the
// main thread writes into it: however the two interleave, no write lands outside.
TEST_F(Sandbox, AFolderSwappedForALinkDuringWritesLeadsNothingOut)
{
    const std::string sub = m_save + "sub", other = m_save + "other", outside = m_root + "/outside";
    fs::create_directories(sub);
    // RENAME_EXCHANGE needs both names to exist, so the link is in place before the thread starts.
    // Each exchange is one step, so "sub" is either the folder or the link and never missing.
    fs::create_directory_symlink(outside, other);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done)
            renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    });
    testing::internal::CaptureStdout();
    int written = 0;
    // Many rounds give the swap a chance to fall between a check of the path and the open that
    // follows it. A write that meets the link may fail; the successes are counted.
    for (int i = 0; i < 300; ++i)
        written += LoadSave_WriteSaveFile("sub/x.txt", "evil", 4) ? 1 : 0;
    // The thread uses local strings and the flag by reference, so it is stopped and joined before
    // they go out of scope and before the results are checked.
    done = true;
    swapper.join();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(outside + "/x.txt")) << written << " writes";
    // Without this the test would also pass if every write were refused.
    EXPECT_GT(written, 0) << "the writes that found the folder went on";
}

// The save area on a small disk of its own (a tmpfs in a mount space of the child's), filled up.
TEST_F(Sandbox, AFullDiskNeverDestroysAnEarlierSave)
{
    const std::string data = m_root + "/data";
    const std::string filler = m_save + "filler";
    // The mount below needs an existing folder to cover.
    fs::create_directories(data);
    std::string ran = RunInChild([&] {
        // The order protects the parent: unshare gives the child its own mount space, making "/"
        // private recursively keeps mounts from spreading back, and only then is the small disk
        // mounted. The chain stops at the first failure, so errno belongs to the call that failed.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k") != 0) {
            std::printf("no rights to mount a small disk: %s\n", std::strerror(errno));
            // A separate exit code tells missing rights apart from a failed check, so the parent
            // can skip the test. _exit ends the child without running the exit handlers it
            // inherited.
            _exit(kChildCannotRun);
        }
        // Writes blocks until write fails for lack of space. The save folder exists by then,
        // because the helper stores its five saves before it calls this.
        auto fill = [&] {
            int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const std::string block(4096, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
        };
        // The filler's descriptor is already closed, so removing its name gives the space back at
        // once.
        ExpectNoRoomKeepsEarlierSaves(fill, [&] { unlink(filler.c_str()); });
    });
    if (ran == "cannot run")
        GTEST_SKIP() << "mounting a small disk is not allowed here; the file-size limit test covers the same";
    EXPECT_EQ(ran, "passed");
}

// The same with every write cut short by the process's file-size limit instead of a full disk.
TEST_F(Sandbox, AWriteCutShortByTheFileSizeLimitNeverDestroysAnEarlierSave)
{
    std::string ran = RunInChild([&] {
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets write return an error that the save code can handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        // Only the soft limit changes. A process without special rights may raise it again up to
        // the hard limit, but could not raise a lowered hard limit.
        auto setSoft = [&](rlim_t soft) {
            limit.rlim_cur = soft;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        };
        // At 30000 a new file can take 30000 of its 40000 bytes and no more, so the larger save
        // fails partway through its data.
        ExpectNoRoomKeepsEarlierSaves([&] { setSoft(30000); }, [&] { setSoft(unlimited); });
    });
    EXPECT_EQ(ran, "passed");
}

// A data file in the root folder: its bundle holds the files beside it, not every absolute path.
TEST_F(Sandbox, ARootFolderBundleHoldsOnlyItsOwnFiles)
{
    LoadSave_SetGameFile("/data.win");
    EXPECT_STREQ(LoadSave_GetBundleDirectory(), "/");
    // With "/" as the bundle, a plain comparison of path beginnings would accept any absolute
    // path. These cases require that folders below the root stay out, while a file directly beside
    // data.win, such as /options.ini, is accepted.
    EXPECT_EQ(BundlePath("/etc/passwd"), "");
    EXPECT_EQ(BundlePath(m_root + "/outside/secret.txt"), "");
    EXPECT_EQ(BundlePath("sub/x.txt"), "") << "a working-folder name mapped into the root bundle";
    EXPECT_EQ(BundlePath("/options.ini"), "/options.ini");
    EXPECT_EQ(LoadSave_ReadBundleFile("/etc/passwd", nullptr), nullptr);
}

TEST_F(Sandbox, ReadsLookInTheSaveAreaFirstThenTheProgramFolder)
{
    // One name exists in both places and the other only in the bundle; the two together show the
    // order of the lookup and its fallback.
    Write(m_bundle + "/both.txt", "bundle");
    Write(m_bundle + "/only.txt", "bundle");
    ASSERT_TRUE(LoadSave_WriteSaveFile("both.txt", "save", 4));
    char result[4096];
    ASSERT_EQ(LoadSave_ReadPath(result, sizeof result, "both.txt"), 0);
    EXPECT_EQ(std::string(result), m_save + "both.txt");
    ASSERT_EQ(LoadSave_ReadPath(result, sizeof result, "only.txt"), 0);
    EXPECT_EQ(std::string(result), m_bundle + "/only.txt");
}

TEST_F(Sandbox, WholeFilesRoundTripThroughTheSaveArea)
{
    // The write makes the missing folders itself. The data has a NUL in the middle, so the length
    // 4 has to be passed and kept.
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/file.bin", "ab\0c", 4));
    EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/file.bin"));
    uint32_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile("deep/er/file.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4u);
    // Looks at five bytes although the size is 4: the reader puts a NUL after the data and does
    // not count it, so callers may use text files as C strings.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), std::string("ab\0c\0", 5));
    MemoryManager::Free(data);
    // Deleting a file refuses a folder, and the file inside must survive for the next line to
    // delete it.
    EXPECT_FALSE(LoadSave_DeleteSaveFile("deep"));
    EXPECT_TRUE(LoadSave_DeleteSaveFile("deep/er/file.bin"));
    EXPECT_FALSE(LoadSave_SaveFileExists("deep/er/file.bin"));
    EXPECT_EQ(LoadSave_ReadFile(m_bundle.c_str(), &size), nullptr) << "a folder is no file";
}

TEST_F(Sandbox, AllowListsLetChosenPathsThrough)
{
    std::string chosen = m_root + "/outside/Chosen.txt";
    std::string folder = m_root + "/outside/allowed";
    // The last argument chooses the kind of entry: false for one exact path, true for a folder
    // whose content is allowed.
    FileAllowList_Add(&g_FileWriteAllowList, chosen.c_str(), false);
    FileAllowList_Add(&g_FileWriteAllowList, folder.c_str(), true);
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {chosen, chosen},
        // An exact entry is the game's choice however it spells it later; a prefix keeps its letter case.
        {m_root + "/outside/chosen.txt", m_root + "/outside/chosen.txt"},
        {m_root + "/outside/CHOSEN.TXT", m_root + "/outside/CHOSEN.TXT"},
        {m_root + "/outside/chosen.txt2", Refusal(m_root + "/outside/chosen.txt2")},
        {m_root + "/outside/ALLOWED/x.txt", Refusal(m_root + "/outside/ALLOWED/x.txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavePath(c.name), c.expected) << c.name;
    EXPECT_EQ(SavePath(folder + "/x/y.txt"), folder + "/x/y.txt");
    // Here "allowed" is followed by "x/y.txt", giving "allowedx/y.txt", a different folder that
    // merely begins with the same letters.
    EXPECT_EQ(SavePath(folder + "x/y.txt"), Refusal(folder + "x/y.txt")) << "a prefix ends at a whole name";
    EXPECT_TRUE(FileAllowList_HasPrefix(g_FileWriteAllowList, (folder + "/z").c_str()));
    // The exact entry is on the same list, but this query counts only prefix entries.
    EXPECT_FALSE(FileAllowList_HasPrefix(g_FileWriteAllowList, chosen.c_str()));
    // An allowed path in the working folder is still moved into the save area, with a warning.
    std::string inBundle = m_bundle + "/picked.txt";
    FileAllowList_Add(&g_FileWriteAllowList, inBundle.c_str(), false);
    // Captured by hand because the SavePath helper drops what is printed on success.
    testing::internal::CaptureStdout();
    char result[4096];
    EXPECT_EQ(LoadSave_SavePath(result, sizeof result, inBundle.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning! Save location - redirected to: '" + m_save + "picked.txt'\n");
}

TEST_F(Sandbox, WithTheSandboxOffAbsolutePathsAreUsedAsGiven)
{
    LoadSave_SetSandboxOff(true);
    // Only absolute names change their meaning: this path was refused with the sandbox on, while
    // the relative name below still goes to the save area.
    EXPECT_EQ(SavePath(m_root + "/outside/x.txt"), m_root + "/outside/x.txt");
    EXPECT_EQ(SavePath("rel.txt"), m_save + "rel.txt");
    EXPECT_EQ(BundlePath(m_root + "/outside/secret.txt"), m_root + "/outside/secret.txt");
}

TEST_F(Sandbox, SaveAreaNeedsAUsableProjectNameAndAHome)
{
    // One byte over the longest accepted name; 255 bytes, checked further down, still pass.
    const std::string tooLong(256, 'n');
    // Besides path parts and separators the list has control characters and bad UTF-8: C3 28 is a
    // broken sequence, C0 AF an overlong form of "/", and C2 85 a valid encoding of the control
    // character U+0085.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "bell\x07", "new\nline", "bad\xC3\x28utf8", "\xC0\xAF",
                             "c1\xC2\x85", tooLong.c_str()}) {
        LoadSave_SetProjectName(name);
        // A bad name empties the save area instead of leaving the earlier one in use. With no
        // folder to join it to, the refusal below names the path just as it was given.
        EXPECT_STREQ(GetSavePrePend(), "") << name;
        EXPECT_EQ(SavePath("x.txt"), Refusal("x.txt")) << name;
    }
    const std::string longest(255, 'n');
    for (const std::string& name : {std::string("Dusk Harbor \xC3\xA9t\xC3\xA9"), longest}) {
        LoadSave_SetProjectName(name.c_str());
        EXPECT_EQ(std::string(GetSavePrePend()), m_root + "/data/" + name + "/");
    }
    unsetenv("XDG_DATA_HOME");
    // The name is set again after each change of the environment so that the folder is worked out
    // anew. Without XDG_DATA_HOME it falls back to .local/share under HOME, and without both there
    // is no save area.
    LoadSave_SetProjectName("Game");
    EXPECT_EQ(std::string(GetSavePrePend()), m_root + "/home/.local/share/Game/");
    unsetenv("HOME");
    LoadSave_SetProjectName("Game");
    EXPECT_STREQ(GetSavePrePend(), "");
}

// Linux has one application-data folder: the header's roaming flag leaves the save area where it was.
TEST_F(Sandbox, TheRoamingFlagKeepsTheOneDataFolder)
{
    // Copied into a string, so the later comparison is with the old text even if the returned
    // buffer changes.
    std::string local = GetSavePrePend();
    LoadSave_SetRoamingSaveArea(true);
    EXPECT_EQ(std::string(GetSavePrePend()), local);
    EXPECT_EQ(local, m_save);
}

TEST_F(Sandbox, AnAsynchronousBundleReadHandsTheCallbackItsBytes)
{
    Write(m_bundle + "/page.bin", "page");
    // Starts with values the callback does not produce here, so a callback that never ran is told
    // apart from one that got null and 0.
    struct Seen {
        std::string bytes = "<none>";
        uint32_t size = 99;
        int calls = 0;
    };
    // Captures nothing; its place for results comes in through the user pointer. It owns the bytes
    // and frees them, also when they are null.
    auto callback = [](uint8_t* data, uint32_t size, void* user) {
        Seen& seen = *static_cast<Seen*>(user);
        seen.bytes = data ? std::string(reinterpret_cast<char*>(data), size) : "<null>";
        seen.size = size;
        ++seen.calls;
        MemoryManager::Free(data);
    };
    Seen page, missing, outside;
    // The return value says that the request was accepted, not that the file was read: a missing
    // or outside file also gives true and reaches the callback as null with size 0. The results
    // are checked without waiting, so the callback must have run before the call returns.
    EXPECT_TRUE(LoadSave_ReadBundleFileAsync("page.bin", callback, &page));
    EXPECT_TRUE(LoadSave_ReadBundleFileAsync("missing.bin", callback, &missing));
    EXPECT_TRUE(LoadSave_ReadBundleFileAsync("../outside/secret.txt", callback, &outside));
    EXPECT_EQ(page.bytes, "page");
    EXPECT_EQ(page.calls, 1);
    EXPECT_EQ(missing.bytes, "<null>");
    EXPECT_EQ(missing.size, 0u);
    EXPECT_EQ(outside.bytes, "<null>");
    // Without a name or a callback the request is turned down, and the count of calls stays at 1.
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync(nullptr, callback, &page));
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("page.bin", nullptr, &page));
    EXPECT_EQ(page.calls, 1);
}

TEST_F(Sandbox, DeletingAFolderByALinkToItRemovesNothing)
{
    std::string tree = m_save + "tree";
    Write(tree + "/file.txt", "x");
    fs::create_directory_symlink(m_root + "/outside", m_save + "link");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadSave_DeleteSaveFolder("link"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Refusal(m_save + "link").substr(9));
    EXPECT_TRUE(fs::exists(m_root + "/outside/secret.txt"));
    // The link itself must stay too: the request is refused as a whole, not answered by unlinking
    // it.
    EXPECT_TRUE(fs::is_symlink(m_save + "link"));
    EXPECT_FALSE(LoadSave_DeleteSaveFolder(nullptr));
    EXPECT_TRUE(LoadSave_DeleteSaveFolder("tree"));
    EXPECT_FALSE(fs::exists(tree));
}

TEST_F(Sandbox, TemporaryFolderIsPrivateAndAllowed)
{
    setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
    fs::create_directories(m_root + "/run");
    ASSERT_TRUE(TempDirectory_Create());
    // Copied, because the path is still needed for the checks after the folder is removed, when
    // TempDirectory_Get returns null.
    std::string temp = TempDirectory_Get();
    // rfind with position 0 is a test for the beginning; the part after "Game." is left open.
    EXPECT_EQ(temp.rfind(m_root + "/run/Game.", 0), 0u) << temp;
    struct stat info {};
    ASSERT_EQ(stat(temp.c_str(), &info), 0);
    // The mask keeps only the permission bits, leaving out the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(SavePath(temp + "scratch.txt"), temp + "scratch.txt");
    EXPECT_EQ(BundlePath(temp + "scratch.txt"), temp + "scratch.txt");
    TempDirectory_Remove();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(TempDirectory_Get(), nullptr);
    EXPECT_EQ(SavePath(temp + "scratch.txt"), Refusal(temp + "scratch.txt")) << "its entries left with it";
    // Creating the folder put it on both the read and the write list, so both are checked after
    // its removal.
    EXPECT_FALSE(FileAllowList_HasPrefix(g_FileReadAllowList, (temp + "scratch.txt").c_str()));
}

// The cache folder is the user's own: made private, an existing one taken only when it is a real folder of the
// user's (and closed to others), anything else refused.
TEST_F(Sandbox, CacheFolderIsPrivateAndAllowed)
{
    setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
    const std::string cache = m_root + "/cache/Game/";
    const char* made = CacheDirectory_Get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::string(made), cache);
    struct stat info {};
    ASSERT_EQ(stat(cache.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(SavePath(cache + "entry.bin"), cache + "entry.bin");
    EXPECT_EQ(BundlePath(cache + "entry.bin"), cache + "entry.bin");
    // Compares pointers, not texts: a second call hands back the stored path.
    EXPECT_EQ(CacheDirectory_Get(), made) << "made once";

    // The reset forgets the stored path but leaves the folder on disk, so the next call meets an
    // existing folder. It was opened to others on purpose and must come back as 0700.
    LoadSave_Reset();
    LoadSave_SetProjectName("Game");
    chmod(cache.c_str(), 0755);
    ASSERT_NE(CacheDirectory_Get(), nullptr) << "an existing folder of the user's";
    ASSERT_EQ(stat(cache.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    LoadSave_Reset();
    LoadSave_SetProjectName("Other");
    // The link leads to a real folder of the same user, so a check that followed it would find
    // nothing wrong.
    fs::create_directory_symlink(m_root + "/outside", m_root + "/cache/Other");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CacheDirectory_Get(), nullptr) << "a link in its place";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to create cache directory " + m_root + "/cache/Other (20)\n");
    EXPECT_EQ(CacheDirectory_Get(), nullptr) << "tried once";

    LoadSave_Reset();
    EXPECT_EQ(CacheDirectory_Get(), nullptr) << "no project name";
}

TEST_F(Sandbox, DeletingATreeRemovesLinksWithoutFollowingThem)
{
    std::string tree = m_save + "tree";
    Write(tree + "/a/b/file.txt", "x");
    // A link inside the tree is removed as an entry, and its target keeps its content. A link
    // given as the folder to delete is refused instead, as the test of LoadSave_DeleteSaveFolder
    // shows.
    fs::create_directory_symlink(m_root + "/outside", tree + "/a/link");
    EXPECT_TRUE(Directory_DeleteTree(tree.c_str()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(m_root + "/outside/secret.txt"));
    EXPECT_FALSE(Directory_DeleteTree((m_root + "/missing").c_str()));
}

TEST_F(Sandbox, FoldersAndRenames)
{
    std::string deep = m_save + "x/y/z";
    EXPECT_TRUE(Directory_CreatePath(deep.c_str()));
    EXPECT_TRUE(Directory_Exists(deep.c_str()));
    // Makes the folders up to the last slash; the last part is taken as a file name and not
    // created.
    Directory_CreateForFile((m_save + "p/q/file.txt").c_str());
    EXPECT_TRUE(Directory_Exists((m_save + "p/q").c_str()));
    Write(m_save + "one.txt", "1");
    Write(m_save + "two.txt", "2");
    // Renaming does not replace an existing file. The source must survive the refusal, or the next
    // rename would fail.
    EXPECT_FALSE(LoadSave_RenameSaveFile("one.txt", "two.txt"));
    EXPECT_TRUE(LoadSave_RenameSaveFile("one.txt", "three.txt"));
    EXPECT_TRUE(File_Exists((m_save + "three.txt").c_str()));
    // The save area exists but is a folder, which does not count as a file.
    EXPECT_FALSE(File_Exists(m_save.c_str()));
    char* cwd = Directory_GetCurrent();
    // The system reports the working folder with links resolved, so the expected path is resolved
    // too, in case the temporary folder is reached through one.
    EXPECT_EQ(std::string(cwd), fs::canonical(m_bundle).string());
    MemoryManager::Free(cwd);
}

} // namespace
