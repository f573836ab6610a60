// The file and folder built-ins over a temporary save area and a bundle beside a data file: what each side
// answers, searches and attributes, the pieces of names, and the group's registration order.
#include "FileTest.h"

#include "core/MemoryManager.h"
#include "support/ConsoleCapture.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using FileBuiltins = FileTest;

// Existence is asked of both places, deletion acts on the save area alone: for a name only the
// bundle has, file_delete answers 0 and the file stays.
TEST_F(FileBuiltins, ABundleOnlyFileExistsButIsNeverDeleted)
{
    PutBundle("bundled.txt", BytesOf("b"));
    PutSave("saved.txt", BytesOf("s"));
    EXPECT_EQ(Do("file_exists", String("bundled.txt")), 1);
    EXPECT_EQ(Do("file_exists", String("saved.txt")), 1);
    EXPECT_EQ(Do("file_exists", String("nowhere.txt")), 0);
    EXPECT_EQ(Do("file_delete", String("bundled.txt")), 0);
    EXPECT_TRUE(fs::exists(m_bundle + "bundled.txt"));
    EXPECT_EQ(Do("file_delete", String("saved.txt")), 1);
    EXPECT_FALSE(fs::exists(m_save + "saved.txt"));
}

TEST_F(FileBuiltins, RenameAndCopyStayInTheSaveArea)
{
    PutSave("a.txt", BytesOf("a"));
    PutSave("b.txt", BytesOf("b"));
    // The refused rename leaves both files as they were: b.txt still holds "b", and a.txt is still
    // there for the next rename to move.
    EXPECT_EQ(Do("file_rename", String("a.txt"), String("b.txt")), 0) << "an existing name is never replaced";
    EXPECT_EQ(TextOf(Saved("b.txt")), "b");
    EXPECT_EQ(Do("file_rename", String("a.txt"), String("c.txt")), 1);
    EXPECT_EQ(TextOf(Saved("c.txt")), "a");

    PutBundle("level.dat", BytesOf("level"));
    // A copy that worked answers 0 and a failed one -1, whereas file_rename answers 1 for success.
    // The folder "copies" does not exist yet and is made on the way.
    EXPECT_EQ(Do("file_copy", String("level.dat"), String("copies/level.dat")), 0);
    EXPECT_EQ(TextOf(Saved("copies/level.dat")), "level");
    // Opening the target for writing before the source was read would empty the file, which is
    // what the check of its content would catch.
    EXPECT_EQ(Do("file_copy", String("c.txt"), String("c.txt")), 0);
    EXPECT_EQ(TextOf(Saved("c.txt")), "a") << "a file copied onto itself keeps its bytes";
    ConsoleCapture console;
    EXPECT_EQ(Do("file_copy", String("missing"), String("x")), -1);
    EXPECT_EQ(console.Text(), "Unable to open source file missing\n");
}

TEST_F(FileBuiltins, FindListsByAttributesAndNamesAFileOfBothPlacesOnce)
{
    // Each entry stands for one rule: a name in both places, an extension in capitals, a hidden
    // name, a name in the bundle alone, a folder whose name fits the mask, and a file without
    // write permission.
    PutSave("both.txt", BytesOf("s"));
    PutSave("save.TXT", BytesOf("s"));
    PutSave(".hidden.txt", BytesOf("h"));
    PutBundle("both.txt", BytesOf("b"));
    PutBundle("bundle.txt", BytesOf("b"));
    fs::create_directories(m_save + "folder.txt");
    PutSave("locked.txt", BytesOf("l"));
    fs::permissions(m_save + "locked.txt", fs::perms::owner_write, fs::perm_options::remove);
    // Runs one whole search. The empty string marks its end, from file_find_first as well as from
    // file_find_next, so a mask that fits nothing gives an empty list.
    auto find = [this](const char* mask, int attributes) {
        std::vector<std::string> names;
        Do("file_find_first", String(mask), Number(attributes));
        for (std::string name = TextResult(); !name.empty(); Do("file_find_next"), name = TextResult())
            names.push_back(name);
        Do("file_find_close");
        return names;
    };
    using Names = std::vector<std::string>;
    // With attributes 0 the hidden and the read-only file are listed too, and only the folder is
    // left out. both.txt appears among the save area's names and is not repeated with the
    // bundle's.
    EXPECT_EQ(find("*.txt", 0), (Names{".hidden.txt", "both.txt", "locked.txt", "save.TXT", "bundle.txt"}))
        << "files only, the save area's first, letter case ignored";
    // 16 adds folders to the files, while 1 and 2 below narrow the list to the read-only and the
    // hidden ones.
    EXPECT_EQ(find("*.txt", 16), (Names{".hidden.txt", "both.txt", "folder.txt", "locked.txt", "save.TXT",
                                        "bundle.txt"}));
    EXPECT_EQ(find("*.txt", 1), Names{"locked.txt"});
    EXPECT_EQ(find("*.txt", 2), Names{".hidden.txt"});
    EXPECT_EQ(find("b?th.*", 0), Names{"both.txt"});
    EXPECT_EQ(find("*.bin", 0), Names{});
    Do("file_find_next");
    EXPECT_EQ(TextResult(), "") << "after the close";

    // The second argument is a mask of the bits asked for, and the answer holds those of them the
    // file has: 0x37 is 1 + 2 + 4 + 16 + 32, of which locked.txt has 1 and 32. A missing file
    // answers 0, the same as a file with none of the bits asked for.
    EXPECT_EQ(Do("file_attributes", String("locked.txt"), Number(0x37)), 1 | 32);
    EXPECT_EQ(Do("file_attributes", String("folder.txt"), Number(0x37)), 16);
    EXPECT_EQ(Do("file_attributes", String("bundle.txt"), Number(1)), 0);
    EXPECT_EQ(Do("file_attributes", String("missing"), Number(0x37)), 0);
    fs::permissions(m_save + "locked.txt", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileBuiltins, FoldersAreMadeAndDestroyedInTheSaveAreaOnly)
{
    // One call makes all three levels; "a" and "a/b" need not exist before.
    EXPECT_EQ(Do("directory_create", String("a/b/c")), 1);
    EXPECT_EQ(Do("directory_exists", String("a/b")), 1);
    fs::create_directories(m_bundle + "shipped");
    EXPECT_EQ(Do("directory_exists", String("shipped")), 1);
    // A link to a folder outside: destroying the folder that holds it removes the link, not what it leads to.
    fs::create_directories(m_bundle + "../outside/keep");
    PutSave("a/b/file.txt", BytesOf("x"));
    // The link's target has its ".." resolved first, because a relative target would be looked up
    // from the folder the link stands in.
    fs::create_directory_symlink(fs::weakly_canonical(m_bundle + "../outside"), m_save + "a/link");
    Do("directory_destroy", String("a"));
    EXPECT_FALSE(fs::exists(m_save + "a"));
    EXPECT_TRUE(fs::exists(m_bundle + "../outside/keep"));

    ConsoleCapture console;
    // A name that climbs out of the save area is turned down with a line on the console, and the
    // folder outside is still there afterwards.
    Do("directory_destroy", String("../../outside"));
    EXPECT_TRUE(fs::exists(m_bundle + "../outside/keep"));
    EXPECT_NE(console.Text().find("Error! not allowing file operation"), std::string::npos);
}

// A thread swaps a folder of the save area with a link to a folder outside, atomically and over and over, while the
// folder and rename built-ins act in it: however the two interleave, nothing outside is made, removed, renamed away
// or moved in, and the acts that found the folder went on.
TEST_F(FileBuiltins, FolderActsWhileAFolderIsSwappedForALinkLeaveTheOutsideAlone)
{
    const std::string sub = m_save + "sub", other = m_save + "other";
    const std::string outside = fs::weakly_canonical(m_bundle + "../outside").string();
    // The folder outside holds the same names, victim and a.txt, that the acts below go for in
    // sub, so an act that followed the link would find something to remove or move and the listing
    // would show it.
    Put(outside + "/victim/keep.txt", BytesOf("keep"));
    Put(outside + "/a.txt", BytesOf("outside"));
    fs::create_directories(sub);
    fs::create_directory_symlink(outside, other);
    // Maps every path below the outside folder to its content, or to "<folder>", so that an entry
    // added, removed, renamed or rewritten makes two listings differ.
    auto listing = [&] {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) {
            std::ifstream file(entry.path(), std::ios::binary);
            entries[entry.path().string()] =
                entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(file), {});
        }
        return entries;
    };
    const auto before = listing();
    // The real folder wherever the swaps have put it: the test's own preparations never go astray.
    const int real = open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    // Asks through the open folder, not through the name "sub", which may be the link at that
    // moment. AT_SYMLINK_NOFOLLOW makes the question one about the entry itself.
    auto present = [real](const char* name) { return faccessat(real, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0; };
    // Each prepare undoes what the act did in the round before, so that the act can succeed again:
    // "made" is removed, "victim" is made anew, and the target names of both renames are cleared,
    // since a rename never replaces a file.
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::function<bool()> act; // whether the act went on in the real folder
    } acts[] = {
        {"directory_create", [&] { unlinkat(real, "made", AT_REMOVEDIR); },
         [&] { return Do("directory_create", String("sub/made")) == 1; }},
        {"directory_destroy", [&] { mkdirat(real, "victim", 0700); },
         [&] {
             // The result of directory_destroy is not used; whether victim is gone from the real
             // folder tells if the act went on there.
             Do("directory_destroy", String("sub/victim"));
             return !present("victim");
         }},
        {"file_rename out of the folder", [&] {
             // O_CREAT makes a.txt again if an earlier round moved it away, and openat puts it in
             // the real folder even while the name "sub" is the link.
             close(openat(real, "a.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             std::remove((m_save + "taken.txt").c_str());
         },
         [&] { return Do("file_rename", String("sub/a.txt"), String("taken.txt")) == 1; }},
        {"file_rename into the folder", [&] {
             PutSave("mine.txt", BytesOf("mine"));
             unlinkat(real, "moved.txt", 0);
         },
         [&] { return Do("file_rename", String("mine.txt"), String("sub/moved.txt")) == 1; }},
    };
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // RENAME_EXCHANGE swaps the two names in one step, so both exist at every moment. Two
        // plain renames would leave a gap in which "sub" is missing, and acts would fail for that
        // reason instead.
        while (!done)
            renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    });
    std::map<std::string, int> wentOn;
    // Up to 1200 acts may each print a refusal, so standard output is captured for the length of
    // the loop and then dropped.
    testing::internal::CaptureStdout();
    for (int round = 0; round < 300; ++round) {
        for (const auto& a : acts) {
            a.prepare();
            // An act that met the link counts as 0, which is no failure in itself; only the totals
            // are checked.
            wentOn[a.what] += a.act() ? 1 : 0;
        }
    }
    // The swapper has to be stopped and joined before the last listing, and before the strings and
    // the flag it refers to go out of scope.
    done = true;
    swapper.join();
    testing::internal::GetCapturedStdout();
    close(real);
    EXPECT_TRUE(listing() == before) << "something outside changed";
    // Built-ins that refused everything would leave the outside alone too, so each act must have
    // gone on at least once in its 300 rounds.
    for (const auto& a : acts)
        EXPECT_GT(wentOn[a.what], 0) << a.what;
}

// A 3 GB file (sparse: it takes no room on the disk) is refused by its size before anything is allocated, by every
// built-in that reads a file whole.
TEST_F(FileBuiltins, AFileTooLargeToReadWholeIsRefusedBeforeAnythingIsAllocated)
{
    const std::string huge = m_save + "huge.bin";
    fs::create_directories(m_save);
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing any data. The cast comes before the shift because
    // 3 << 30 is 3221225472, more than a 32-bit int holds.
    ASSERT_EQ(ftruncate(fd, int64_t(3) << 30), 0);
    close(fd);
    // Only file_bin_open takes a second argument, its mode 0.
    const struct {
        const char* builtin;
        std::vector<double> more; // the arguments after the name
    } reads[] = {{"buffer_load", {}}, {"load_csv", {}}, {"file_text_open_read", {}}, {"file_bin_open", {0}}};
    for (const auto& r : reads) {
        // The array always has two slots, but the count passed is 1 + more.size(), so the spare 0
        // of the one-argument built-ins is not handed over.
        RValue args[2] = {String("huge.bin"), Number(r.more.empty() ? 0 : r.more[0])};
        ConsoleCapture console;
        // The peak only ever rises, so comparing it before and after shows even memory that was
        // already given back. The 64 MiB allowed leave room for small allocations and are far
        // below the file's 3 GB.
        const int64_t peak = MemoryManager::HeapPeak();
        CallWith(r.builtin, args, 1 + int(r.more.size()));
        // The string argument is released here once the call is done; the number beside it owns
        // nothing.
        RValue_Free(&args[0]);
        EXPECT_LT(MemoryManager::HeapPeak(), peak + (int64_t(64) << 20)) << r.builtin;
        EXPECT_NE(console.Text().find("File " + huge + " is too large to read: 3221225472 bytes, and at most "
                                      "2147483647 bytes are read whole\n"),
                  std::string::npos)
            << r.builtin << ": " << console.Text();
    }
}

TEST_F(FileBuiltins, NamesAreTakenApartAsTheirTableSays)
{
    struct Case {
        const char* builtin;
        const char* path;
        const char* text;
    };
    // The extension runs from the last dot of the whole path, even one in a folder's name:
    // "dir.d/file" gives ".d/file". Both slashes part folders. filename_path keeps the last one
    // and filename_dir drops it.
    const Case cases[] = {
        {"filename_name", "dir/sub\\file.txt", "file.txt"},
        {"filename_name", "file", "file"},
        {"filename_ext", "dir/file.tar.gz", ".gz"},
        {"filename_ext", "dir.d/file", ".d/file"},
        {"filename_ext", "file", ""},
        {"filename_drive", "C:\\games\\x", "C:"},
        {"filename_drive", "/home/x", ""},
        {"filename_path", "dir/sub/file.txt", "dir/sub/"},
        {"filename_path", "dir\\file.txt", "dir\\"},
        {"filename_path", "", ""},
        {"filename_path", "nowhere.txt", ""},
        {"filename_dir", "dir/sub/file.txt", "dir/sub"},
        {"filename_dir", "nowhere.txt", ""},
    };
    for (const Case& c : cases) {
        Do(c.builtin, String(c.path));
        EXPECT_EQ(TextResult(), c.text) << c.builtin << "(" << c.path << ")";
    }
    // Written only now, so the bare names in the table above are looked up with no such file in
    // place and give "".
    PutSave("found.txt", BytesOf("x"));
    Do("filename_path", String("found.txt"));
    EXPECT_EQ(TextResult(), m_save) << "a bare name found in the save area gives its folder, with \"/\"";
    Do("filename_dir", String("found.txt"));
    EXPECT_EQ(TextResult() + "/", m_save);
}

TEST_F(FileBuiltins, ChangingTheExtensionTakesTheExtensionAsGiven)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* text;
    };
    // The path is cut at its last dot and the extension added as it is, so "save.dat" with "bak"
    // gives "savebak". A dot is put in only when the path has none: "save" with "bak" gives
    // "save.bak". In "a.b/save" the last dot belongs to the folder, so everything after "a" is
    // lost and ".x" makes it "a.x".
    const Case cases[] = {
        {"save.dat", ".bak", "save.bak"}, {"save", "bak", "save.bak"},   {"save", ".bak", "save.bak"},
        {"save.dat", "bak", "savebak"},   {"save", "", "save"},           {"a.b/save", ".x", "a.x"},
    };
    for (const Case& c : cases) {
        Do("filename_change_ext", String(c.path), String(c.extension));
        EXPECT_EQ(TextResult(), c.text) << c.path << " + " << c.extension;
    }
}

TEST_F(FileBuiltins, EnvironmentAndParameters)
{
    setenv("TOVRICK_TEST_VARIABLE", "value", 1);
    Do("environment_get_variable", String("TOVRICK_TEST_VARIABLE"));
    EXPECT_EQ(TextResult(), "value");
    Do("environment_get_variable", String("TOVRICK_TEST_UNSET_VARIABLE"));
    EXPECT_EQ(TextResult(), "");
    unsetenv("TOVRICK_TEST_VARIABLE");

    EXPECT_EQ(Do("parameter_count"), 0) << "no command line installed";
    // The source reports two parameters but has a text for the first only; the null for the second
    // comes out as "". The text is a new copy at each call, and nothing here frees it, so it
    // passes to the caller.
    File_SetParameterSource([] { return int32_t(2); },
                            [](int32_t n) { return n == 1 ? MemoryManager::StrDup("-debug") : nullptr; });
    EXPECT_EQ(Do("parameter_count"), 2);
    Do("parameter_string", Number(1));
    EXPECT_EQ(TextResult(), "-debug");
    Do("parameter_string", Number(2));
    EXPECT_EQ(TextResult(), "");
    // The source outlives the test unless it is taken out, and a later test would then see two
    // parameters.
    File_SetParameterSource(nullptr, nullptr);
}

TEST(FileGroup, RegistersEveryRowInTheGroupsOrderWithHttpInItsPlace)
{
    Function_Free();
    // The registrar has to be in place before File_RegisterBuiltins, which runs it at the HTTP
    // rows' turn. Its one row has no function behind it: only its name and its place are looked
    // at.
    File_SetHttpRegistrar([] { Function_Add("http_get", nullptr, 1, 0); });
    File_RegisterBuiltins();
    File_SetHttpRegistrar(nullptr);
    // A sample of the group's rows in the order they must be added, most of them the first or last
    // of their kind. It need not be complete, since the ids only have to rise from one name to the
    // next.
    const char* const order[] = {"file_bin_open",       "file_text_writeln", "file_exists",   "filename_change_ext",
                                 "parameter_count",     "parameter_string",  "environment_get_variable",
                                 "ini_open_from_string", "ini_section_delete", "http_get",    "json_encode",
                                 "json_decode",          "json_stringify",    "json_parse",  "zip_unzip",
                                 "zip_unzip_async",      "zip_create",        "zip_add_file", "zip_save", "load_csv"};
    int32_t previous = -1;
    for (const char* name : order) {
        // Reset for each name, so that a name not found stays at -1 and fails the comparison too,
        // and does not pass with the id of the one before.
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
    int32_t http = -1;
    int32_t ini = -1;
    Function_Find("http_get", &http);
    Function_Find("ini_section_delete", &ini);
    // Stricter than the rising ids above: no other row may stand between the last ini row and the
    // HTTP one.
    EXPECT_EQ(http, ini + 1) << "the HTTP rows stand between the ini and the JSON rows";
    // The total includes the single HTTP row added by the registrar above: 21 + 17 + 3 + 11 + 1 +
    // 4 + 5 + 1 = 63. A new built-in in the group changes this number.
    EXPECT_EQ(Function_Count(), 63) << "21 handle rows, 17 file rows, 3 more, 11 ini, 1 HTTP, 4 JSON, 5 zip, 1 CSV";
    Function_Free();
}

} // namespace
