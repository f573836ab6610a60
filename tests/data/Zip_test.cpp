// Zip archives: zip objects saved through the asynchronous requests and read back with libzip, and archives made
// here with libzip unpacked at once and asynchronously, entries that would leave their folder skipped.
#include "FileTest.h"
#include "ZipFixture.h"

#include "core/MemoryManager.h"
#include "data/Unzip.h"
#include "support/ChildProcess.h"
#include "support/ConsoleCapture.h"
#include "support/FullDisk.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

using Entries = std::map<std::string, std::string>;

// The entries of an archive's bytes as libzip reads them; {"<no archive>"} when it reads none.
Entries ReadArchive(const std::vector<uint8_t>& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return {{"<no archive>", ""}};
    }
    Entries entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        entries[stat.name] = content;
    }
    zip_discard(archive);
    return entries;
}

class Zip : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        // The unpacking reports on the debug console, which is quiet until a debug log is named.
        Console_SetDebugOutputLog((m_save + "../debug.log").c_str());
    }
    void TearDown() override
    {
        Console_Reset();
        RValue_Free(&m_zip);
        FileTest::TearDown();
    }
    // A new zip object, held by the test.
    RValue& Create(double level = 0)
    {
        Do("zip_create", Number(level));
        RValue_Free(&m_zip);
        RValue_Copy(&m_zip, &LastResult());
        return m_zip;
    }
    static RValue Lent(const RValue& value)
    {
        RValue copy;
        RValue_Copy(&copy, &value);
        return copy;
    }
    double Add(const char* name, const char* source)
    {
        return Do("zip_add_file", Lent(m_zip), String(name), String(source));
    }
    double Save(const char* path) { return Do("zip_save", Lent(m_zip), String(path)); }
    static std::string Event(double id, int status)
    {
        return "72:id=" + std::to_string(int(id)) + ",status=" + std::to_string(status);
    }

    RValue m_zip = Undefined();
};

TEST_F(Zip, TwoFilesMakeOneEventAndAnArchiveLibzipReads)
{
    PutSave("a.txt", BytesOf("alpha"));
    PutBundle("b.txt", BytesOf("beta"));
    Create();
    EXPECT_EQ(Add("in/a.txt", "a.txt"), 0);
    EXPECT_EQ(Add("b.txt", "b.txt"), 0);
    const double id = Save("saves/out.zip");
    EXPECT_GE(id, 0);
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(id, 0)});
    EXPECT_EQ(ReadArchive(Saved("saves/out.zip")), (Entries{{"in/a.txt", "alpha"}, {"b.txt", "beta"}}));
    EXPECT_EQ(Pump(0, std::chrono::milliseconds(30)), std::vector<std::string>{}) << "one event only";
    int32_t highest = 0;
    int32_t capacity = 0;
    EXPECT_EQ(Buffer_CountLive(&highest, &capacity), 0) << "no buffer outlives the save";
}

// Mended: every save starts with status 0, so a save after a failed one can succeed.
TEST_F(Zip, AMissingSourceFailsItsSaveAndTheNextSaveStartsAfresh_Mended)
{
    Create();
    Add("x.txt", "late.txt");
    ConsoleCapture console;
    const double first = Save("late.zip");
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(first, -1)});
    EXPECT_FALSE(fs::exists(m_save + "late.zip")) << "no archive";
    EXPECT_NE(console.Text().find("Couldn't load file: late.txt to add to zip: late.zip\n"), std::string::npos);

    PutSave("late.txt", BytesOf("now"));
    const double second = Save("late.zip");
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(second, 0)});
    EXPECT_EQ(ReadArchive(Saved("late.zip")), (Entries{{"x.txt", "now"}}));
}

// Mended: an entry that cannot be added to the archive fails the save instead of going missing from it.
TEST_F(Zip, AnEntryThatCannotBeAddedFailsTheSave_Mended)
{
    PutSave("a.txt", BytesOf("a"));
    Create();
    Add("same.txt", "a.txt");
    Add("same.txt", "a.txt");
    const double id = Save("twice.zip");
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(id, -1)});
    EXPECT_FALSE(fs::exists(m_save + "twice.zip"));
}

TEST_F(Zip, ZipMisuseIsRefusedWithItsMessages)
{
    ConsoleCapture console;
    Create(12);
    EXPECT_NE(console.Text().find("zip_create() - compression level must be between 0 and 9 but specified value "
                                  "was 12 - reverting to default\n"),
              std::string::npos);
    EXPECT_EQ(Save("none.zip"), -1) << "no entries";
    EXPECT_EQ(Pump(0, std::chrono::milliseconds(30)), std::vector<std::string>{}) << "and no event";

    PutSave("a.txt", BytesOf("a"));
    Add("a.txt", "a.txt");
    const double id = Save("a.zip");
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { Add("b.txt", "a.txt"); },
         "zip_add_file() - can't add new file as specified zip file is currently being saved"},
        {[&] { Save("b.zip"); },
         "zip_save() - can't trigger save as a save of the specified zip file is currently in progress"},
        {[&] { Do("zip_add_file", Number(1), String("a"), String("b")); },
         "zip_add_file() - first argument should be zip file object"},
        {[&] { Do("zip_add_file", Lent(m_zip), Number(1), String("b")); },
         "zip_add_file() - second argument should be path to destination location in zip file"},
        {[&] { Do("zip_add_file", Lent(m_zip), String("a")); },
         "zip_add_file() - wrong number of arguments passed to function"},
        {[&] { Do("zip_save", Lent(m_zip)); }, "zip_save() - wrong number of arguments passed to function"},
        {[&] { Do("zip_save", Lent(m_zip), Number(3)); }, "zip_save() - second argument should be output path"},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(error, c.message);
    }
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(id, 0)});
    EXPECT_EQ(Add("b.txt", "a.txt"), 0) << "after the event";
    Do("buffer_async_group_begin", String("g"));
    Save("c.zip");
    EXPECT_EQ(error, "zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    Do("zip_unzip_async", String("c.zip"), String("out"));
    EXPECT_EQ(error,
              "zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
}

TEST_F(Zip, EntriesThatWouldLeaveTheirFolderAreSkipped)
{
    PutSave("game.zip", MakeArchive({{"a/b.txt", "inside"},
                                     {"../x1", "out"},
                                     {"..\\x2", "out"},
                                     {"a/..\\..\\x3", "out"},
                                     {"/x4", "out"},
                                     {"C:x5", "out"},
                                     {"folder/", ""},
                                     {"empty.txt", ""}}));
    ConsoleCapture console;
    EXPECT_EQ(Do("zip_unzip", String("game.zip"), String("out")), 8);
    EXPECT_EQ(TextOf(Saved("out/a/b.txt")), "inside");
    EXPECT_FALSE(fs::exists(m_save + "out/folder")) << "a folder entry makes nothing";
    EXPECT_FALSE(fs::exists(m_save + "out/empty.txt"));
    for (const char* name : {"../x1", "..\\x2", "a/..\\..\\x3", "/x4", "C:x5"})
        EXPECT_NE(console.Text().find(std::string("UNZIP: Suspicious zip entry file will be ignored: ") + m_save +
                                      "out/" + name + "\n"),
                  std::string::npos)
            << name;
    for (const char* name : {"x1", "x2", "x3", "x4", "C:x5", "out/C:x5"})
        EXPECT_FALSE(fs::exists(m_save + name)) << name;
    EXPECT_EQ(Do("zip_unzip", String("missing.zip"), String("out")), 0);
}

// An entry's stated size is a claim: a few bytes of archive may state two gigabytes, and memory follows what the
// entry gives, not the claim. The entry gives less than it claims, so it fails and writes nothing.
TEST_F(Zip, AnEntryClaimingMoreThanItHoldsFailsWithoutTakingTheClaim)
{
    std::vector<uint8_t> archive = MakeArchive({{"big.bin", "alpha"}});
    auto claim = [&archive](const char* signature, size_t field) {
        const auto at = std::search(archive.begin(), archive.end(), signature, signature + 4);
        ASSERT_NE(at, archive.end()) << signature;
        const uint32_t size = 0x7FFFFFF0;
        std::memcpy(&*(at + ptrdiff_t(field)), &size, 4);
    };
    claim("PK\3\4", 22); // the local header's uncompressed size
    claim("PK\1\2", 24); // the central directory's
    PutSave("claim.zip", archive);
    ConsoleCapture console;
    const int64_t peak = MemoryManager::HeapPeak();
    EXPECT_EQ(Do("zip_unzip", String("claim.zip"), String("out")), 0) << "its one entry failed: nothing unpacked";
    EXPECT_LT(MemoryManager::HeapPeak(), peak + (int64_t(16) << 20));
    EXPECT_FALSE(fs::exists(m_save + "out/big.bin"));
    EXPECT_NE(console.Text().find("UNZIP: Failed to read compressed file entry " + m_save + "out/big.bin\n"),
              std::string::npos)
        << console.Text();
}

// An archive none of whose entries reaches the disk unpacked nothing: every name leads out of the folder, or the disk
// is full. With room again the same archive unpacks.
TEST_F(Zip, AnArchiveWhoseEveryEntryIsRefusedUnpacksNothing)
{
    PutSave("outward.zip", MakeArchive({{"../x1", "out"}, {"/x2", "out"}}));
    PutSave("two.zip", MakeArchive({{"a.txt", "longer than the disk has room for"}, {"b/c.txt", "and so is this one here"}}));
    ConsoleCapture console;
    EXPECT_EQ(Do("zip_unzip", String("outward.zip"), String("out")), 0);
    {
        FullDisk full;
        EXPECT_EQ(Do("zip_unzip", String("two.zip"), String("out")), 0);
    }
    EXPECT_FALSE(fs::exists(m_save + "out/a.txt"));
    EXPECT_FALSE(fs::exists(m_save + "out/b/c.txt"));
    EXPECT_NE(console.Text().find("Error! unable to write file '" + m_save + "out/a.txt': File too large\n"),
              std::string::npos)
        << console.Text();
    EXPECT_EQ(Do("zip_unzip", String("two.zip"), String("out")), 2);
    EXPECT_EQ(TextOf(Saved("out/b/c.txt")), "and so is this one here");
}

// The private writable memory of the process now, in bytes (0 when unknown).
uint64_t DataBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmData:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// An entry goes to its file a piece at a time as it is inflated: 64 MB unpack in a child whose memory may grow by
// a third of that.
TEST_F(Zip, AnEntryIsWrittenAsItIsInflatedNotHeldWhole)
{
    constexpr uint64_t kEntry = uint64_t(64) << 20;
    PutSave("big.zip", MakeArchive({{"big.bin", std::string(kEntry, 'z')}}));
    const std::string ran = RunInChild([&] {
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = DataBytes() + kEntry / 3;
        ASSERT_EQ(setrlimit(RLIMIT_DATA, &limit), 0);
        EXPECT_EQ(Do("zip_unzip", String("big.zip"), String("out")), 1);
    });
    EXPECT_EQ(ran, "passed");
    std::error_code missing;
    EXPECT_EQ(fs::file_size(m_save + "out/big.bin", missing), kEntry);
}

TEST_F(Zip, UnzippingThroughALinkWritesNothingOutside)
{
    fs::create_directories(m_save + "out");
    fs::create_directory_symlink(fs::weakly_canonical(m_bundle + "../outside"), m_save + "out/link");
    PutSave("linked.zip", MakeArchive({{"link/x.txt", "escaped"}, {"y.txt", "kept"}}));
    EXPECT_EQ(Do("zip_unzip", String("linked.zip"), String("out")), 2);
    EXPECT_FALSE(fs::exists(m_bundle + "../outside/x.txt"));
    EXPECT_EQ(TextOf(Saved("out/y.txt")), "kept");
}

TEST_F(Zip, AnAsynchronousUnzipEndsInOneEventAfterEveryWrite)
{
    PutBundle("pack.zip", MakeArchive({{"one.txt", "1"}, {"sub/two.txt", "22"}, {"../bad", "x"}}));
    const double id = Do("zip_unzip_async", String("pack.zip"), String("unpacked"));
    EXPECT_GE(id, 0);
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(id, 0)});
    EXPECT_EQ(TextOf(Saved("unpacked/one.txt")), "1");
    EXPECT_EQ(TextOf(Saved("unpacked/sub/two.txt")), "22");

    const double missing = Do("zip_unzip_async", String("missing.zip"), String("unpacked"));
    EXPECT_GE(missing, 0);
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(missing, -1)});

    PutSave("folders.zip", MakeArchive({{"only/", ""}}));
    const double empty = Do("zip_unzip_async", String("folders.zip"), String("unpacked"));
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(empty, 0)}) << "nothing to write: done at once";

    PutSave("broken.zip", BytesOf("not an archive"));
    const double broken = Do("zip_unzip_async", String("broken.zip"), String("unpacked"));
    EXPECT_EQ(Pump(1), std::vector<std::string>{Event(broken, -1)});
    EXPECT_EQ(Pump(0, std::chrono::milliseconds(30)), std::vector<std::string>{});
}

// A destination the sandbox refuses ends both forms at once, after the refusal, with nothing unpacked.
TEST_F(Zip, ARefusedDestinationUnpacksNothing)
{
    PutSave("game.zip", MakeArchive({{"a.txt", "a"}, {"b.txt", "b"}}));
    const std::string outside = fs::weakly_canonical(m_bundle + "../outside").string();
    const std::string refusal = "Error! not allowing file operation with filename '" + outside + "'.\n";
    GetSavePrePend();
    ConsoleCapture console;
    EXPECT_EQ(Do("zip_unzip", String("game.zip"), String("../../outside")), 0);
    EXPECT_EQ(Do("zip_unzip_async", String("game.zip"), String("../../outside")), -1);
    EXPECT_EQ(console.Text(), refusal + refusal);
    EXPECT_EQ(Pump(0, std::chrono::milliseconds(30)), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(outside));
}

// Extractions still loading, unpacking or writing when the game ends, and the process ending after it (its job
// system drops what is queued): no record stays behind, and every file they wrote holds all of its bytes.
TEST_F(Zip, ExtractionsUnderWayAtAGamesEndLeaveNothingBehind)
{
    const std::string one(200000, '1'), two(100000, '2');
    PutSave("pack.zip", MakeArchive({{"one.txt", one}, {"sub/two.txt", two}}));
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i)
        EXPECT_GE(Do("zip_unzip_async", String("pack.zip"), String(("out" + std::to_string(i)).c_str())), 0);
    // Some loads answered and some writes issued, so that the requests stand at every stage.
    for (int turn = 0; turn < 3; ++turn) {
        Async_ProcessRequests();
        JobManager_Get()->RunMainThreadJobs(1000);
    }
    File_CloseAll();
    JobManager_Stop();
    JobManager_Start();
    EXPECT_EQ(Unzip_LiveJobs(), 0);
    for (const auto& entry : fs::recursive_directory_iterator(m_save)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() || name == "pack.zip" || name == "debug.log")
            continue;
        const std::string& whole = name == "one.txt" ? one : two;
        EXPECT_EQ(TextOf(Saved(fs::relative(entry.path(), m_save).string())), whole) << entry.path();
    }
}

TEST(ZipContainment, EntryNamesAreSplitOnBothSeparatorsAndJudgedPartByPart)
{
    struct Case {
        const char* target;
        bool safe;
    };
    const Case cases[] = {
        {"/save/out/a/b.txt", true},   {"/save/OUT/a.txt", true},       {"/save/out/a..b/c", true},
        {"/save/out/a//b", true},      {"/save/out/dir/", true},        {"/save/out/../x", false},
        {"/save/out/..\\x", false},    {"/save/out/a/..\\..\\x", false}, {"/save/out/a/b/..", false},
        {"/save/out//x", false},       {"/save/out/\\x", false},        {"/save/out/C:x", false},
        {"/save/out/./x", false},      {"/save/out", false},            {"/save/outer/x", false},
        {"/save/out/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zip_IsEntryPathSafe("/save/out", c.target), c.safe) << c.target;
}

} // namespace
