// The debug-information file beside the data file: its maps read in place, a broken file refused with where and
// what, and a game that starts with it, or without it when it is broken.
#include "ShellFixtures.h"

#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "datafile/DebugInfoFile.h"
#include "debug/DebugInfo.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using datafile::Writer;

// Code blocks 0..2 map to entries 1, 0, 5; entry 0 has its record at offset 8, entry 1 none.
std::vector<uint8_t> DebugFile()
{
    Writer w;
    datafile::WriteDBGI(w, {{1, 0, 5}, {8, 0}});
    datafile::WriteDebugSCPT(w, 9, {3, 4});
    w.BeginChunk("HELP"); // a chunk nobody reads
    w.U32(1);
    w.EndChunk();
    datafile::WriteINST(w, {100001, 100002, 100003});
    return w.Finish();
}

// The image as the loader hands it over: an allocation of its own.
bool Read(const std::vector<uint8_t>& file, std::string* output)
{
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(file.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(image, file.data(), file.size());
    bool read = false;
    *output = CapturedStdout([&] { read = DebugInfo_Read(image, uint32_t(file.size())); });
    return read;
}

class DebugInfoFile : public testing::Test {
protected:
    void TearDown() override { DebugInfo_Free(); }
};

TEST_F(DebugInfoFile, TheWriterLaysOutTheMapAndTheLists)
{
    std::vector<uint8_t> file = DebugFile();
    // FORM(8) | DBGI header at 8, body at 16: n = 3, 1, 0, 5, m = 2, 8, 0.
    const uint32_t dbgi[] = {3, 1, 0, 5, 2, 8, 0};
    EXPECT_EQ(std::memcmp(file.data() + 8, "DBGI", 4), 0);
    EXPECT_EQ(datafile::ReadU32(file, 12), 28u);
    for (size_t i = 0; i < std::size(dbgi); ++i)
        EXPECT_EQ(datafile::ReadU32(file, 16 + 4 * i), dbgi[i]) << i;
    EXPECT_EQ(std::memcmp(file.data() + 44, "SCPT", 4), 0);
    EXPECT_EQ(datafile::ReadU32(file, 52), 9u);
}

TEST_F(DebugInfoFile, CodeBlocksFindTheirRecordsThroughTheMap)
{
    std::string output;
    ASSERT_TRUE(Read(DebugFile(), &output)) << output;
    EXPECT_TRUE(DebugInfo_IsLoaded());
    EXPECT_EQ(DebugInfo_RecordOffset(0), 0u) << "entry 1 has no record";
    EXPECT_EQ(DebugInfo_RecordOffset(1), 8u);
    EXPECT_EQ(DebugInfo_RecordOffset(2), 0u) << "entry 5 is past the entries";
    EXPECT_EQ(DebugInfo_RecordOffset(3), 0u);
    EXPECT_EQ(DebugInfo_RecordOffset(-1), 0u);
    ASSERT_EQ(DebugInfo_ScriptCount(), 2u);
    EXPECT_EQ(GameData_U32(DebugInfo_Scripts() + 4), 4u);
    ASSERT_EQ(DebugInfo_InstanceCount(), 3u);
    EXPECT_EQ(GameData_U32(DebugInfo_Instances() + 8), 100003u);
    DebugInfo_Free();
    EXPECT_FALSE(DebugInfo_IsLoaded());
    EXPECT_EQ(DebugInfo_RecordOffset(1), 0u);
}

TEST_F(DebugInfoFile, ABrokenFileIsRefusedWithWhereAndWhat)
{
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
        const char* message;
    };
    const Case cases[] = {
        {"cut short", [](std::vector<uint8_t>& f) { f.resize(f.size() - 6); },
         "Data file error: the container at offset 4: expected a length of 86 (the file's size less 8), found 92\n"},
        {"a chunk past the end",
         [](std::vector<uint8_t>& f) {
             f.resize(f.size() - 6);
             datafile::WriteU32(f, 4, uint32_t(f.size() - 8));
         },
         "Data file error: chunk \"INST\" at offset 76: expected a body of 16 bytes, 10 left in the file\n"},
        {"an entry count past its chunk", [](std::vector<uint8_t>& f) { datafile::WriteU32(f, 16, 1000); },
         "Data file error: chunk \"DBGI\" at offset 44: expected an entry number per code block (4004 bytes of body), "
         "the chunk has 28\n"},
        {"a record past the file", [](std::vector<uint8_t>& f) { datafile::WriteU32(f, 36, 5000); },
         "Data file error: chunk \"DBGI\" at offset 36: expected the record of entry 0 inside the file of 100 bytes, "
         "found offset 5000\n"},
        {"too short for a container", [](std::vector<uint8_t>& f) { f.resize(5); },
         "Data file error: the container at offset 0: expected 8 bytes of \"FORM\" and length, the file has 5\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = DebugFile();
        c.spoil(file);
        std::string output;
        EXPECT_FALSE(Read(file, &output)) << c.what;
        EXPECT_EQ(output, c.message) << c.what;
        EXPECT_FALSE(DebugInfo_IsLoaded()) << c.what;
    }
}

// The file beside the data file is read at start-up; a broken one is reported and the game starts without it.
TEST(DebugInfoBesideTheGame, IsReadOrReportedAndLeftOut)
{
    datafile::Gen8 header;
    header.projectName = "DebugInfoTest";
    for (bool broken : {false, true}) {
        EngineHarness engine;
        std::vector<uint8_t> debug = DebugFile();
        if (broken)
            debug.resize(debug.size() - 1);
        SaveBytes(engine.File("game.zzdebug"), debug);
        ASSERT_TRUE(engine.Start(HeaderFile(header))) << engine.Log();
        EXPECT_EQ(DebugInfo_IsLoaded(), !broken);
        size_t walked = engine.Log().find("Process Chunk: DBGI   28\n");
        EXPECT_EQ(walked != std::string::npos, !broken) << engine.Log();
        if (walked != std::string::npos) {
            EXPECT_LT(walked, engine.Log().find("Loaded File ")) << "read before the data file";
        }
        bool reported = engine.Log().find("The debug-information file " + engine.File("game.zzdebug") +
                                          " cannot be read; the game runs without it\n") != std::string::npos;
        EXPECT_EQ(reported, broken) << engine.Log();
        EXPECT_EQ(DebugInfo_RecordOffset(1), broken ? 0u : 8u);
        engine.Shutdown();
        EXPECT_FALSE(DebugInfo_IsLoaded()) << "freed with the game";
    }
}

} // namespace
