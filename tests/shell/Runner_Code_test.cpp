#include "ShellFixtures.h"

#include "core/Code_Variable.h"
#include "core/Variable_BuiltIn.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_FUNC.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_VARI.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Error.h"
#include "shell/Runner_Builtins.h"
#include "shell/Runner_Form.h"
#include "support/SavedVariableNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using datafile::ReadU32;
using datafile::Writer;
using datafile::WriteU32;

using Loaded = LoadedFile;
constexpr auto Load = LoadBothPasses;

// The body offset of the first chunk with that tag.
uint32_t BodyOf(const std::vector<uint8_t>& file, const char* tag)
{
    for (uint32_t at = 8; at + 8 <= file.size(); at += 8 + ReadU32(file, at + 4)) {
        if (std::string(file.begin() + at, file.begin() + at + 4) == tag)
            return at + 8;
    }
    return 0;
}

void F_Nothing(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

class CodeTables : public testing::Test {
protected:
    void SetUp() override { Runner_InitBuiltInVariables(); }
    void TearDown() override
    {
        ReleaseGame();
        Error_ClearAborting();
    }

    // A header of the version and a code chunk whose words the rows' chains run through.
    void Begin(uint8_t version, const std::vector<uint32_t>& code)
    {
        datafile::Gen8 header;
        header.version = version;
        datafile::WriteGEN8(m_writer, header);
        m_writer.BeginChunk("CODE");
        m_code = m_writer.Position();
        for (uint32_t word : code)
            m_writer.U32(word);
        m_writer.EndChunk();
    }

    std::vector<uint8_t> Finish()
    {
        datafile::WriteSTRG(m_writer);
        return m_writer.Finish();
    }

    SavedVariableNames m_saved{false};
    Writer m_writer;
    uint32_t m_code = 0; // where the code chunk's words start
};

TEST_F(CodeTables, VariableRowsGetTheirIdsAndEveryOccurrenceIsPatched)
{
    // hp is used three times (code words 1, 5 and 3, each operand 4 bytes after its occurrence: +16, then -8);
    // visible once, at word 7. The top five bits of each operand stay.
    Begin(17, {0, 0xA0000010, 0, 0xF8000123, 0, 0x4FFFFFF8, 0, 0x10000000});
    datafile::Variables v;
    v.globalCount = 0;
    v.instanceCount = 0;
    v.localsCount = 2;
    v.rows = {{"hp", -1, 0, 3, m_code}, {"visible", -1, 0, 1, m_code + 24}};
    datafile::WriteVARI(m_writer, v);
    std::vector<uint8_t> file = Finish();
    Variable_FindOrAddSlot("left over");
    Loaded r = Load(file);
    ASSERT_TRUE(r.header) << r.output;
    uint32_t hp = uint32_t(VARIABLE_ID_SLOT);
    EXPECT_EQ(ReadU32(file, m_code + 4), 0xA0000000 | hp);
    EXPECT_EQ(ReadU32(file, m_code + 20), 0x48000000 | hp) << "bit 27 is the sign of a backward distance";
    EXPECT_EQ(ReadU32(file, m_code + 12), 0xF8000000 | hp);
    EXPECT_EQ(ReadU32(file, m_code + 28), 0x10000000u | uint32_t(Variable_BuiltIn_Find("visible")));
    EXPECT_EQ(Variable_FindSlot("hp"), VARIABLE_ID_SLOT);
    EXPECT_EQ(Variable_FindSlot("left over"), -1) << "the chunk starts the tables anew";
    EXPECT_EQ(Variable_InstanceCount(), 2) << "an instance count of 0 reads as 2";
    EXPECT_EQ(Variable_LocalsCount(), 2);
}

// A count sizes tables and objects; none may ask for more than the chunk's rows can name (the project's own game
// file gives counts above its rows and still loads).
TEST_F(CodeTables, TheVariableCountsAreBoundedByTheRowsTheChunkHolds)
{
    Begin(17, {});
    datafile::Variables v;
    v.globalCount = 0x7FFFFFFF;
    v.instanceCount = 0xFFFFFFFF;
    v.localsCount = 0x7FFFFFFF;
    v.rows = {{"hp", -1, 0, 0, 0}};
    datafile::WriteVARI(m_writer, v);
    std::vector<uint8_t> file = Finish();
    Loaded r = Load(file);
    ASSERT_TRUE(r.walk) << r.output;
    // Two 20-byte rows: "hp" and the closing one.
    EXPECT_EQ(Variable_GlobalCount(), 2);
    EXPECT_EQ(Variable_InstanceCount(), 2);
    EXPECT_EQ(Variable_LocalsCount(), 2);
}

TEST_F(CodeTables, AVariableChunkUnder32BytesLeavesEmptyTables)
{
    Begin(17, {});
    m_writer.BeginChunk("VARI");
    m_writer.U32(4);
    m_writer.U32(6);
    m_writer.Zeros(23);
    m_writer.EndChunk();
    std::vector<uint8_t> file = Finish();
    Variable_FindOrAddSlot("left over");
    Variable_SetCounts(9, 9, 9);
    ASSERT_TRUE(Load(file).header);
    EXPECT_EQ(Variable_FindSlot("left over"), -1);
    EXPECT_EQ(Variable_GlobalCount(), 0);
    EXPECT_EQ(Variable_InstanceCount(), 2);
}

TEST_F(CodeTables, OlderFilesNameTheirVariablesThroughTheOlderList)
{
    // One use whose operand carries a 29-bit distance field; only the top five bits stay.
    Begin(14, {0, 0xE0000004});
    datafile::Variables v;
    v.olderLayout = true;
    v.rows = {{"visible", -1, -1, 0, 0}, {"legacy", -1, -1, 1, m_code}};
    datafile::WriteVARI(m_writer, v);
    std::vector<uint8_t> file = Finish();
    ASSERT_TRUE(Load(file).header);
    EXPECT_EQ(ReadU32(file, m_code + 4), 0xE0000000u | uint32_t(VARIABLE_ID_SLOT));
    EXPECT_STREQ(Variable_GetName(VARIABLE_ID_SLOT), "legacy");
    EXPECT_EQ(Variable_FindSlot("legacy"), -1) << "no slot: the older list";
}

// A chain patches only whole words of the code chunk's body, each once: anything else is refused naming the row's
// chunk, the name (escaped) and where, and nothing outside the body is written.
TEST_F(CodeTables, AChainStaysInsideTheCodeBodyAndPatchesEachWordOnce)
{
    struct Row {
        const char* name;
        uint32_t occurrences;
        int64_t first; // from the code's first word; kFromFileStart + n: n from the start of the file
    };
    constexpr int64_t kFromFileStart = int64_t(1) << 40;
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        std::vector<Row> rows;
        std::string expected; // "<code>" stands for the position of the code's first word
    };
    const Case cases[] = {
        {"a count above the body's words", {0, 0, 0, 0}, {{"hp", 5, 0}},
         "expected at most 4 occurrences of \"hp\" (the words of the code chunk's body), found 5"},
        {"a chain that loops", {0, 0, 0, 0}, {{"hp", 2, 0}},
         "expected occurrence 1 of \"hp\" on a word no occurrence patched before, found position <code+4>"},
        {"a chain onto the container's length", {0, 0, 0, 0}, {{"hp", 1, kFromFileStart + 0}},
         "expected occurrence 0 of \"hp\" with its operand on a word of the code chunk's body, found position 4"},
        {"a chain that jumps out of the body", {0, 0x00000100, 0, 0}, {{"hp", 2, 0}},
         "expected occurrence 1 of \"hp\" with its operand on a word of the code chunk's body, found position "
         "<code+260>"},
        {"an operand off the word grid", {0, 0, 0, 0}, {{"hp", 1, 1}},
         "expected occurrence 0 of \"hp\" with its operand on a word of the code chunk's body, found position "
         "<code+5>"},
        {"two names on one word", {0, 0, 0, 0}, {{"hp", 1, 0}, {"m\x01p\n", 1, 0}},
         "expected occurrence 0 of \"m\\x01p\\x0A\" on a word no occurrence patched before, found position <code+4>"},
    };
    for (const Case& c : cases) {
        m_writer = Writer();
        Begin(17, c.code);
        datafile::Variables v;
        for (const Row& row : c.rows) {
            int64_t first = row.first >= kFromFileStart ? row.first - kFromFileStart : m_code + row.first;
            v.rows.push_back({row.name, -1, 0, row.occurrences, uint32_t(first)});
        }
        datafile::WriteVARI(m_writer, v);
        std::vector<uint8_t> file = Finish();
        const std::vector<uint8_t> original = file;
        Loaded r = Load(file);
        EXPECT_FALSE(r.header) << c.what;
        std::string expected = c.expected;
        for (const char* place : {"<code+4>", "<code+5>", "<code+260>"}) {
            size_t at = expected.find(place);
            if (at != std::string::npos)
                expected.replace(at, std::strlen(place), std::to_string(m_code + std::atoi(place + 6)));
        }
        EXPECT_NE(r.output.find("Data file error: chunk \"VARI\" at offset "), std::string::npos) << c.what;
        EXPECT_NE(r.output.find(expected), std::string::npos) << c.what << "\n" << r.output;
        uint32_t body = m_code, end = m_code + uint32_t(4 * c.code.size());
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + body, original.begin())) << c.what;
        EXPECT_TRUE(std::equal(file.begin() + end, file.end(), original.begin() + end)) << c.what;
        ReleaseGame();
        Error_ClearAborting();
        Runner_InitBuiltInVariables();
    }
}

TEST_F(CodeTables, FunctionRowsGetTheirIdsAndAPushRefTheScriptAssetMark)
{
    Function_Add("first_fn", F_Nothing, 0, 1);
    Function_Add("test_fn", F_Nothing, 0, 1);
    // Two uses of test_fn (after the chunk's count of no blocks): after a push-ref instruction (low half 0xFFF5),
    // 8 bytes on, after a plain call.
    Begin(17, {0, 0x0000FFF5, 8, 0x00000000, 0x77777777});
    std::vector<datafile::FunctionRow> rows = {{"test_fn", 2, m_code + 8}};
    datafile::WriteFUNC(m_writer, rows);
    std::vector<uint8_t> file = Finish();
    Loaded r = Load(file);
    ASSERT_TRUE(r.walk) << r.output;
    EXPECT_EQ(ReadU32(file, m_code + 8), 0x5000000u + 1);
    EXPECT_EQ(ReadU32(file, m_code + 16), 1u);
}

// The push-ref test reads the instruction word before a function's operand: that word must be the body's too.
TEST_F(CodeTables, AFunctionOperandOnTheBodysFirstWordIsRefused)
{
    Function_Add("test_fn", F_Nothing, 0, 1);
    Begin(17, {0, 7});
    std::vector<datafile::FunctionRow> rows = {{"test_fn", 1, m_code}};
    datafile::WriteFUNC(m_writer, rows);
    std::vector<uint8_t> file = Finish();
    Loaded r = Load(file);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("chunk \"FUNC\" at offset " + std::to_string(BodyOf(file, "FUNC") + 12) +
                            ": expected occurrence 0 of \"test_fn\" with its operand on a word of the code chunk's "
                            "body, found position " + std::to_string(m_code)),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadU32(file, m_code), 0u);
    EXPECT_EQ(ReadU32(file, m_code - 4), 8u) << "the code chunk's length stays";
}

TEST_F(CodeTables, AnUnknownFunctionFailsTheLoadWithTheSystemsText)
{
    Begin(17, {});
    std::vector<datafile::FunctionRow> rows = {{"nope", 0, 0}};
    datafile::WriteFUNC(m_writer, rows);
    std::vector<uint8_t> file = Finish();
    Loaded r = Load(file);
    EXPECT_TRUE(r.header);
    EXPECT_FALSE(r.walk);
    EXPECT_NE(r.output.find("ERROR!!! :: Error on load\nUnable to find function nope\n"), std::string::npos)
        << r.output;
}

// Older files' instructions are renumbered in place, block by block; extra operands are stepped over whatever they
// hold, and current files are left as they are.
TEST_F(CodeTables, OlderInstructionsAreRenumberedAndCurrentOnesLeftAlone)
{
    const std::vector<uint32_t> first = {
        0x13000000, // compare, old 0x13: slot 21 with comparison kind 3
        0x11FF00AA, // compare kind 1; its 16-bit operand's low byte stays, bits 8-15 take the kind
        0x41000000, // old slot 1 with an 8-byte .d operand (type nibble 0): becomes slot 5
        0x13000000, 0x13000000, // the operand: untouched
        0x97000000, // old slot 23 with bit 7: slot 22, bit 7 kept
        0x5F020000, // old slot 31 with a 4-byte .i operand: stays
        0x13000000, // the operand
    };
    const std::vector<uint32_t> converted = {0x15000300, 0x15FF01AA, 0x45000000, 0x13000000, 0x13000000,
                                             0x96000000, 0x5F020000, 0x13000000};
    const std::vector<uint32_t> second = {0x00000000, 0x1F000000, 0x14001234};
    const std::vector<uint32_t> secondConverted = {0x00000000, 0x1F000000, 0x15000434};
    for (bool older : {true, false}) {
        m_writer = Writer();
        datafile::Gen8 header;
        header.version = older ? 14 : 17;
        datafile::WriteGEN8(m_writer, header);
        std::vector<uint32_t> at =
            datafile::WriteCODE(m_writer, {{"first", first}, {"second", second}}, older);
        std::vector<uint8_t> file = Finish();
        Loaded r = Load(file);
        ASSERT_TRUE(r.walk) << r.output;
        for (size_t i = 0; i < first.size(); ++i)
            EXPECT_EQ(ReadU32(file, at[0] + 4 * i), older ? converted[i] : first[i]) << "word " << i << older;
        for (size_t i = 0; i < second.size(); ++i)
            EXPECT_EQ(ReadU32(file, at[1] + 4 * i), older ? secondConverted[i] : second[i]) << "word " << i << older;
        ReleaseGame();
        Runner_InitBuiltInVariables();
    }
}

// A record or instruction outside the chunk, or an operand past its block, is refused naming the block and where;
// nothing of the refused block is converted.
TEST_F(CodeTables, AnOlderCodeChunkThatLeavesItsBoundsIsRefused)
{
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>& file, uint32_t body); // body: of the code chunk
        std::string expected;
    };
    const Case cases[] = {
        {"a record position before the chunk", [](std::vector<uint8_t>& f, uint32_t body) { WriteU32(f, body + 4, 8); },
         "expected code block 0's record of 8 bytes inside the chunk, found position 8"},
        {"a length past the chunk",
         [](std::vector<uint8_t>& f, uint32_t body) { WriteU32(f, body + 12, 400); },
         "expected code block 0's 400 bytes of instructions inside the chunk, 8 left"},
        {"an operand past the block",
         [](std::vector<uint8_t>& f, uint32_t body) { WriteU32(f, body + 20, 0x43000000); },
         "expected code block 0's instruction with its 8-byte operand inside the block's 8 bytes"},
    };
    for (const Case& c : cases) {
        m_writer = Writer();
        datafile::Gen8 header;
        header.version = 14;
        datafile::WriteGEN8(m_writer, header);
        datafile::WriteCODE(m_writer, {{"block", {0x13000000, 0x13000000}}}, true);
        std::vector<uint8_t> file = Finish();
        uint32_t body = BodyOf(file, "CODE");
        c.spoil(file, body);
        Loaded r = Load(file);
        EXPECT_FALSE(r.walk) << c.what;
        EXPECT_NE(r.output.find("Data file error: chunk \"CODE\" at offset "), std::string::npos) << c.what;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(ReadU32(file, body + 16), 0x13000000u) << c.what;
        ReleaseGame();
        Runner_InitBuiltInVariables();
    }
}

// A current entry whose instructions or entry offset leave the chunk fails the load at the header pass, naming the
// chunk, the block and where.
TEST_F(CodeTables, ACurrentCodeEntryOutsideItsChunkIsRefused)
{
    struct Case {
        const char* what;
        uint32_t field; // of the block's 20-byte record
        uint32_t value;
        std::string expected;
    };
    const Case cases[] = {
        {"instructions placed past the chunk", 12, 0x100000, "expected code block 0's instructions inside the chunk"},
        {"a length past the chunk", 4, 400, "expected code block 0's 400 bytes of instructions inside the chunk"},
        {"an entry offset past the block", 16, 8, "expected code block 0's entry offset on a word of its 8 bytes"},
    };
    for (const Case& c : cases) {
        m_writer = Writer();
        datafile::WriteGEN8(m_writer, datafile::Gen8{});
        datafile::WriteCODE(m_writer, {{"block", {0x9D000000, 0x9D000000}}});
        std::vector<uint8_t> file = Finish();
        uint32_t body = BodyOf(file, "CODE");
        WriteU32(file, ReadU32(file, body + 4) + c.field, c.value);
        Loaded r = Load(file);
        EXPECT_NE(r.output.find("Data file error: chunk \"CODE\" at offset "), std::string::npos) << c.what;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(Code_EntryCount(), 0) << c.what;
        ReleaseGame();
        Runner_InitBuiltInVariables();
    }
}

TEST(CodeChunkWriters, LayOutTheCodeBlocksInBothLayouts)
{
    Writer w;
    datafile::WriteCODE(w, {{"a", {0x11223344}, 3, 0x2001, 9}});
    datafile::WriteCODE(w, {{"a", {0x55667788}}}, true);
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    // CODE at 8: count, the record's position 24, the 20-byte record, the instructions at 44 (8 past byte 12 of the
    // record). Older CODE at 48: count, position 64, name, length, the word. STRG at 76: "a" at 96.
    const std::vector<uint8_t> current = {
        'C', 'O', 'D', 'E', 32, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0,         //
        96, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0x01, 0x20, 8, 0, 0, 0, 9, 0, 0, 0, //
        0x44, 0x33, 0x22, 0x11,                                            //
    };
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 48), current);
    const std::vector<uint8_t> older = {'C', 'O', 'D', 'E', 20, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0,
                                        96, 0, 0, 0, 4, 0, 0, 0, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 48, file.begin() + 76), older);
}

TEST(CodeChunkWriters, LayOutTheRowsByteForByte)
{
    Writer w;
    datafile::Variables v;
    v.globalCount = 2;
    v.instanceCount = 3;
    v.localsCount = 4;
    v.rows = {{"a", -5, 7, 1, 0x01020304}};
    datafile::WriteVARI(w, v);
    datafile::Variables older;
    older.olderLayout = true;
    older.rows = {{"a", -1, -1, 9, 8}};
    datafile::WriteVARI(w, older);
    std::vector<datafile::FunctionRow> functions = {{"a", 5, 6}};
    datafile::WriteFUNC(w, functions);
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    // VARI at 8: 12 bytes of counts, one 20-byte row, a zero row (52 bytes of body). Older VARI at 68: one
    // 12-byte row. FUNC at 88: count and one row. STRG at 112: "a" at 132.
    const std::vector<uint8_t> vari = {
        'V', 'A', 'R', 'I', 52, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,         //
        132, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1, //
    };
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 48), vari);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 48, file.begin() + 68), std::vector<uint8_t>(20, 0));
    const std::vector<uint8_t> olderVari = {'V', 'A', 'R', 'I', 12, 0, 0, 0, 132, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 68, file.begin() + 88), olderVari);
    const std::vector<uint8_t> func = {'F', 'U', 'N', 'C', 16, 0, 0, 0, 1, 0, 0, 0,
                                       132, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 88, file.begin() + 112), func);
}

TEST(CodeChunkWriters, ScriptEntriesFollowTheirPositionsAndEmptySlotsHaveNone)
{
    Writer w;
    datafile::WriteSCPT(w, {std::nullopt, datafile::ScriptEntry{"s", 0x80000002}});
    datafile::WriteGLOB(w, {3, 4});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    // SCPT at 8: count, two positions, the second slot's entry at 28. GLOB at 36. STRG at 56: "s" at 76.
    const std::vector<uint8_t> expected = {
        'S', 'C', 'P', 'T', 20, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 76, 0, 0, 0, 2, 0, 0, 0x80, //
        'G', 'L', 'O', 'B', 12, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,                             //
    };
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 56), expected);
}

} // namespace
