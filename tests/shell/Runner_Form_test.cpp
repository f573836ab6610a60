/*
 * Builds small data files in memory, some sound and some damaged in one spot, and checks what the
 * two load passes return, print and keep. Load runs the header pass and then the chunk walk, and
 * does so even after a refused header, so a test can judge each pass on its own. The loader keeps
 * its results in global state, so the fixture releases the game after each test, and the tests
 * that loop over several files release it between turns too.
 */
#include "ShellFixtures.h"

#include "core/GameHeader.h"
#include "core/Runtime_Error.h"
#include "shell/Runner_Code.h"
#include "shell/Runner_Form.h"

#include <gtest/gtest.h>

namespace {

using datafile::Gen8;
using datafile::Writer;

struct LoadResult {
    bool header;
    bool walk;
    std::string output;
};

// Both passes over a copy of the file, as start-up runs them.
LoadResult Load(std::vector<uint8_t> file)
{
    LoadResult r{};
    r.output = CapturedStdout([&] {
        r.header = GameData_ReadHeader(file.data(), uint32_t(file.size()));
        r.walk = GameData_ProcessChunks(file.data(), uint32_t(file.size()));
    });
    return r;
}

class ChunkWalk : public testing::Test {
protected:
    // The walk runs before the game's variable names are loaded, when a load error is shown, not thrown.
    void SetUp() override { Error_SetVariableNamesLoaded(false); }
    void TearDown() override
    {
        ReleaseGame();
        Error_SetVariableNamesLoaded(m_namesLoaded);
    }

    // Read while the fixture is constructed, before SetUp clears the flag, so TearDown can put
    // back the earlier value.
    const bool m_namesLoaded = Error_VariableNamesLoaded();
};

// A header, then a chunk of the tag holding one u32 0.
std::vector<uint8_t> HeaderAndChunk(const char* tag)
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    w.BeginChunk(tag);
    w.U32(0);
    w.EndChunk();
    return w.Finish();
}

// The body is a u32 count and then the entries, so {3, 4} takes 4 + 2 * 4 = 12 bytes. The count
// always fits the entries here; a test that wants a wrong one patches the finished bytes.
void CountedList(Writer& w, const char* tag, std::vector<uint32_t> entries)
{
    w.BeginChunk(tag);
    w.U32(uint32_t(entries.size()));
    for (uint32_t e : entries)
        w.U32(e);
    w.EndChunk();
}

TEST_F(ChunkWalk, KeepsTheListsAndStringsOfAWellFormedFile)
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    CountedList(w, "GLOB", {3, 4});
    CountedList(w, "TQEN", {7});
    w.BeginChunk("FEAT");
    w.U32(2);
    w.StringRef("feature one");
    // An offset of 0 stands for no text and reads back as nullptr; it is not a load error.
    w.U32(0);
    w.EndChunk();
    w.BeginChunk("TPAG");
    w.U32(0);
    w.EndChunk();
    w.AddString("spare");
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    // The kept lists point into the image, which must outlive them.
    bool header = false, walk = false;
    // Load would not do here: its copy of the file is gone once it returns.
    CapturedStdout([&] {
        header = GameData_ReadHeader(file.data(), uint32_t(file.size()));
        walk = GameData_ProcessChunks(file.data(), uint32_t(file.size()));
    });
    ASSERT_TRUE(header);
    ASSERT_TRUE(walk);
    ASSERT_EQ(GameData_GlobalScriptCount(), 2u);
    EXPECT_EQ(GameData_U32(GameData_GlobalScripts() + 4), 4u);
    ASSERT_EQ(GameData_FeatureCount(), 2u);
    EXPECT_STREQ(GameData_Feature(0), "feature one");
    EXPECT_EQ(GameData_Feature(1), nullptr);
    ASSERT_EQ(GameData_StringCount(), 2u);
    EXPECT_STREQ(GameData_String(1), "spare");
    EXPECT_EQ(GameData_String(2), nullptr);
}

TEST_F(ChunkWalk, AnUnknownTagFailsTheLoadButEveryOtherChunkIsRead)
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    w.BeginChunk("ABCD");
    w.U32(1);
    w.EndChunk();
    CountedList(w, "GLOB", {5});
    w.BeginChunk("SPRT"); // a known tag whose reader this runner does not have: skipped
    w.U32(1);
    w.EndChunk();
    LoadResult r = Load(w.Finish());
    EXPECT_TRUE(r.header);
    EXPECT_FALSE(r.walk);
    // The number is the tag's four bytes as a little-endian u32: 0x41, 0x42, 0x43, 0x44 give
    // 0x44434241, which is 1145258561.
    EXPECT_NE(r.output.find("unknown Chunk ABCD:1145258561\n"), std::string::npos) << r.output;
    EXPECT_EQ(GameData_GlobalScriptCount(), 1u);
}

TEST_F(ChunkWalk, AnEmptyChunkCallsNoReader)
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    w.BeginChunk("GLOB"); // its reader would want at least a count
    w.EndChunk();
    LoadResult r = Load(w.Finish());
    EXPECT_TRUE(r.walk) << r.output;
}

TEST_F(ChunkWalk, AnEmptyStringChunkLoadsInBothPasses)
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    w.BeginChunk("STRG");
    w.EndChunk();
    LoadResult r = Load(w.Finish());
    EXPECT_TRUE(r.header) << r.output;
    EXPECT_TRUE(r.walk) << r.output;
    EXPECT_EQ(GameData_StringCount(), 0u);
}

void LinkNothing(CompiledGameDescriptor*) {}

// The link record's names are resolved after the walk, also when a chunk failed it.
TEST_F(ChunkWalk, TheLinkRecordIsResolvedAfterAWalkThatFailed)
{
    Runner_SetGameLink(LinkNothing);
    Link_Make();
    LoadResult r = Load(HeaderAndChunk("QQQQ"));
    Runner_SetGameLink(nullptr);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("ZZC lookup took"), std::string::npos) << r.output;
}

// A second header would register every built-in again: the header pass refuses it, and so does the walk.
TEST_F(ChunkWalk, ASecondHeaderChunkIsALoadError)
{
    struct Case {
        const char* first;
        const char* second;
    };
    // The second pair shows that differing header tags count as one kind: GENL after GEN7 is
    // refused like a repeated GEN8.
    for (const Case& c : {Case{"GEN8", "GEN8"}, Case{"GEN7", "GENL"}}) {
        Writer w;
        for (const char* tag : {c.first, c.second}) {
            w.BeginChunk(tag);
            w.U8(0);
            w.U8(7);
            // Two bytes and 0x2C - 2 + 4 = 46 zeros make a body of 48, so after two 8-byte headers
            // the second chunk starts at 8 + 8 + 48 = 64, the offset in the message.
            w.Zeros(0x2C - 2 + 4);
            w.EndChunk();
        }
        std::vector<uint8_t> file = w.Finish();
        LoadResult r = Load(file);
        EXPECT_FALSE(r.header) << c.second;
        EXPECT_NE(r.output.find(std::string("Data file error: chunk \"") + c.second + "\" at offset 64: expected one "
                                "header chunk, found a second (\"" + c.second + "\")\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("being called twice"), std::string::npos) << r.output;
        EXPECT_EQ(GameData_ProcessChunks(file.data(), uint32_t(file.size())), false) << "the walk refuses it too";
        ReleaseGame();
    }
}

TEST_F(ChunkWalk, NineSliceChunkIsReportedOnce)
{
    LoadResult r = Load(HeaderAndChunk("NINE"));
    EXPECT_TRUE(r.walk);
    // The whole output is compared, so a second report from either pass would fail here.
    EXPECT_EQ(r.output, "Nine-slice resource type not handled yet\n");
}

TEST_F(ChunkWalk, OldHeaderTagsPassTheHeaderButNotTheWalk)
{
    Writer w;
    w.BeginChunk("GEN7");
    w.U8(0);
    w.U8(7);
    w.Zeros(0x2C - 2 + 4);
    w.EndChunk();
    LoadResult r = Load(w.Finish());
    EXPECT_TRUE(r.header);
    EXPECT_EQ(GameHeader_Get().version, 7);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("unknown Chunk GEN7:"), std::string::npos);
}

// Files broken on purpose: each pass reports and refuses, and nothing is read out of bounds.
struct BrokenCase {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
};

// Damages the finished bytes of a sound file, so a case differs from a good one only where its
// callback says. The callback is a plain function pointer, so the lambdas passed in cannot
// capture.
std::vector<uint8_t> Spoiled(void (*spoil)(std::vector<uint8_t>&))
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    CountedList(w, "GLOB", {1, 2});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    spoil(file);
    return file;
}

// Offsets in the file above: GEN8 at 8 (body of 0x80 + 4 + 44 bytes for version 17), GLOB at 192 (body at
// 200, 12 bytes), STRG at 212 (4 bytes): 224 bytes.
constexpr size_t kGlob = 8 + 8 + 0x80 + 4 + 44;

TEST_F(ChunkWalk, BrokenFilesAreRefusedWithWhereAndWhat)
{
    // GLOB's body starts at 200, which leaves 224 - 200 = 24 bytes for the claimed 1000. A count
    // of 0x40000000 needs 4 + 4 * 1073741824 = 4294967300 bytes; in 32 bits that would wrap to 4
    // and seem to fit the 12-byte body.
    const BrokenCase cases[] = {
        {"one byte too many",
         Spoiled([](std::vector<uint8_t>& f) { f.push_back(0); }),
         "Error attempting to load wad file with unexpected size 225 szFORM 216\n"},
        {"shorter than the container header", {'F', 'O', 'R', 'M', 0},
         "Data file error: the container at offset 0: expected 8 bytes of \"FORM\" and length, the file has 5\n"},
        {"a chunk body past the end",
         Spoiled([](std::vector<uint8_t>& f) { datafile::WriteU32(f, kGlob + 4, 1000); }),
         "Data file error: chunk \"GLOB\" at offset 192: expected a body of 1000 bytes, 24 left in the file\n"},
        {"a cut chunk header",
         Spoiled([](std::vector<uint8_t>& f) {
             // The container length must grow with the three added bytes (227 - 8 = 219), or the
             // size mismatch would be reported in place of the cut header.
             f.insert(f.end(), {'S', 'T', 'R'});
             datafile::WriteU32(f, 4, uint32_t(f.size() - 8));
         }),
         "Data file error: a chunk header at offset 224: expected 8 bytes of tag and length, 3 left in the file\n"},
        {"a count larger than its chunk",
         Spoiled([](std::vector<uint8_t>& f) { datafile::WriteU32(f, kGlob + 8, 0x40000000); }),
         "Data file error: chunk \"GLOB\" at offset 212: expected the list of u32 entries its count gives "
         "(4294967300 bytes of body), the chunk has 12\n"},
    };
    for (const BrokenCase& c : cases) {
        LoadResult r = Load(c.file);
        EXPECT_FALSE(r.header && r.walk) << c.what;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
        // TearDown runs only after the last case, so each turn has to release its own load.
        ReleaseGame();
    }
}

TEST_F(ChunkWalk, AStringOffsetOutsideTheFileIsALoadError)
{
    Writer w;
    datafile::WriteGEN8(w, Gen8{});
    w.BeginChunk("FEAT");
    w.U32(1);
    // The file is 208 bytes long: GEN8 ends at 192, then come 8 bytes of chunk header, the count
    // at 200 and this offset at 204, the position the message names.
    w.U32(0xFFFFFF00);
    w.EndChunk();
    LoadResult r = Load(w.Finish());
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("Data file error: chunk \"FEAT\" at offset 204: expected a string offset below 208 "
                            "with a NUL before the end of the file, found 4294967040\n"),
              std::string::npos)
        << r.output;
}

TEST_F(ChunkWalk, ATextWithoutItsNulIsALoadError)
{
    Writer w;
    Gen8 h;
    h.projectName = "unterminated";
    datafile::WriteGEN8(w, h);
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    file.pop_back(); // the NUL of the last text
    // Both lengths shrink with the lost byte, the container's at 4 and STRG's at 8 + 8 + 176 + 4 =
    // 196, so the sizes still agree and only the missing NUL is wrong.
    datafile::WriteU32(file, 4, uint32_t(file.size() - 8));
    datafile::WriteU32(file, 8 + 8 + 176 + 4, datafile::ReadU32(file, 8 + 8 + 176 + 4) - 1);
    LoadResult r = Load(file);
    EXPECT_FALSE(r.header);
    EXPECT_NE(r.output.find("chunk \"GEN8\" at offset 56: expected a string offset"), std::string::npos) << r.output;
}

} // namespace
