// The high-score table: its order, "hiscore.dat" byte for byte, the reading of damaged files, the first-use load
// and the save at game end, and the built-ins.
#include "shell/HighScore.h"

#include "../assets/FontFixtures.h"

#include "core/RValue.h"
#include "support/BuiltinCaller.h"
#include "support/GameFolders.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test starts with a function table holding only the high-score built-ins and with a reset
// score table, so no score or registration carries over. Tests reach the code in two ways:
// directly through the HighScore_ functions, or by name through m_call, which needs the rows that
// SetUp registers.
class HighScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied first, so that rows left by another fixture cannot stand beside the ones added
        // below.
        Function_Free();
        size_t count = 0;
        const BuiltinFunction* rows = HighScore_BuiltinRows(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
        HighScore_Reset();
    }
    void TearDown() override
    {
        HighScore_Reset();
        Function_Free();
    }

    // Places count from 1 but the vector from 0, so table[0] is place 1 and table[9] is place 10.
    // A null name becomes "(none)", which keeps a nameless place distinct from one whose name is
    // the empty string.
    static std::vector<std::pair<std::string, int32_t>> Table()
    {
        std::vector<std::pair<std::string, int32_t>> table;
        for (int32_t place = 1; place <= kHighScorePlaces; ++place) {
            const char* name = HighScore_GetName(place);
            table.emplace_back(name ? name : "(none)", HighScore_GetValue(place));
        }
        return table;
    }

    // Goes through the built-in by name, as a game's script would, where Table() asks the
    // functions directly.
    std::string NameBuiltin(int32_t place)
    {
        m_call.Call("highscore_name", {double(place)});
        return Text(m_call.LastResult());
    }

    GameFolders m_folders{"HighScoreTest"};
    BuiltinCaller m_call;
};

// Little-endian words and an entry as the file lays it out, written by hand from the layout.
void Word(std::vector<uint8_t>& out, uint32_t value)
{
    // Low byte first: 1234 is 0x04D2 and comes out as D2 04 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The length word counts the name's own bytes, not the padding. "one" gives 4 + 3 = 7 bytes, one
// 0xF0 makes 8, and the value brings the entry to 12.
std::vector<uint8_t> Entry(const std::string& name, int32_t value)
{
    std::vector<uint8_t> out;
    Word(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4 != 0)
        out.push_back(0xF0);
    Word(out, uint32_t(value));
    return out;
}

// "HISC", the stored length (the real one unless given), then the entries.
std::vector<uint8_t> File(const std::vector<std::vector<uint8_t>>& entries, int64_t storedLength = -1)
{
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    // A placeholder: the length is known only once the entries are in, and is patched into bytes 4
    // to 7 below.
    Word(out, 0);
    for (const std::vector<uint8_t>& entry : entries)
        out.insert(out.end(), entry.begin(), entry.end());
    // The length includes the 8 header bytes. Any negative argument asks for the real one, so a
    // test can still store a wrong length, even 0.
    const uint32_t length = storedLength < 0 ? uint32_t(out.size()) : uint32_t(storedLength);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(length >> (8 * i));
    return out;
}

TEST_F(HighScoreTest, AnEntryTakesTheFirstPlaceWithASmallerValueAndEqualValuesKeepTheirPlaces)
{
    // An untouched table is ten places of "<nobody>" with 0, and a new entry must be strictly
    // greater than the one it displaces.
    EXPECT_FALSE(HighScore_Add("zero", 0)) << "no place holds less than 0";
    EXPECT_EQ(Table()[0], std::make_pair(std::string("<nobody>"), 0));
    EXPECT_FALSE(HighScore_IsDirty());

    EXPECT_TRUE(HighScore_Add("first", 50));
    EXPECT_TRUE(HighScore_Add("second", 50));
    EXPECT_TRUE(HighScore_Add("top", 90));
    EXPECT_TRUE(HighScore_IsDirty());
    auto table = Table();
    EXPECT_EQ(table[0], std::make_pair(std::string("top"), 90));
    EXPECT_EQ(table[1], std::make_pair(std::string("first"), 50));
    EXPECT_EQ(table[2], std::make_pair(std::string("second"), 50));
    EXPECT_EQ(table[3], std::make_pair(std::string("<nobody>"), 0));

    // Each 60 goes below the 90 and below the earlier 60s, but above both 50s. The seven fill
    // places 2 to 8 and push "first" to 9 and "second" to 10.
    for (int32_t i = 0; i < 7; ++i)
        HighScore_Add("filler", 60);
    table = Table();
    EXPECT_EQ(table[8], std::make_pair(std::string("first"), 50));
    EXPECT_EQ(table[9], std::make_pair(std::string("second"), 50)) << "the last place's entry dropped out";
    EXPECT_FALSE(HighScore_Add("late", 50)) << "a tie with the last place does not enter";
    // 55 beats the 50 in place 9, so "first" moves to 10 and "second" leaves the table. The empty
    // name is kept as given and does not turn into "<nobody>".
    EXPECT_TRUE(HighScore_Add("", 55));
    EXPECT_EQ(Table()[8], std::make_pair(std::string(""), 55));
    EXPECT_EQ(Table()[9], std::make_pair(std::string("first"), 50));
}

// A 5-byte name takes three 0xF0 bytes, so that its value starts on a multiple of four from the entry's start.
TEST_F(HighScoreTest, TheFileHoldsEveryEntryPaddedToFourBytes)
{
    HighScore_Add("abcde", 1234);
    std::vector<uint8_t> expected = {'H', 'I', 'S', 'C', 168, 0, 0, 0,       // tag, 8 + 16 + 9 x 16 bytes
                                     5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0xF0, 0xF0, 0xF0, 0xD2, 0x04, 0, 0};
    // Eight letters after the 4-byte length end at 12, already a multiple of four, so this entry
    // has no padding and takes 16 bytes.
    const std::vector<uint8_t> nobody = {8, 0, 0, 0, '<', 'n', 'o', 'b', 'o', 'd', 'y', '>', 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        expected.insert(expected.end(), nobody.begin(), nobody.end());
    EXPECT_EQ(HighScore_Encode(), expected);
}

// HighScore_Decode returns -1 when it refuses the header, otherwise the number of entries it read.
// Reading stops at the first bad entry: those before it stay, and the places after them remain
// "<nobody>".
TEST_F(HighScoreTest, DamagedFilesAreReadOnlyAsFarAsTheyHold)
{
    const std::vector<uint8_t> one = Entry("one", 30), two = Entry("two", 20), three = Entry("three", 10);
    // One byte over the longest accepted name; the entry is otherwise well formed, so only the
    // limit can stop the reading.
    std::vector<uint8_t> tooLong = Entry(std::string(257, 'x'), 5);
    std::vector<uint8_t> longest = Entry(std::string(256, 'y'), 5);
    // The second entry's value cut in half, the header telling the truth about the short file.
    std::vector<uint8_t> truncated = File({one, two}, 8 + 12 + 12 - 2);
    truncated.resize(truncated.size() - 2);
    std::vector<uint8_t> hugeName = File({one});
    // Read low byte first this is 0x7FFFFFFF, the largest positive 32-bit length, with no name
    // bytes behind it.
    hugeName.insert(hugeName.end(), {0xFF, 0xFF, 0xFF, 0x7F});
    std::vector<uint8_t> foreign = File({one});
    // Only the tag changes; the length and the entry stay valid, so the tag alone must cause the
    // refusal.
    foreign[0] = 'X';
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        int32_t placesRead;
        std::vector<std::string> names; // of places 1 to 3
    } cases[] = {
        {"three entries", File({one, two, three}), 3, {"one", "two", "three"}},
        {"stored length above the file's size", File({one}, 8 + 12 + 1), -1, {"<nobody>", "<nobody>", "<nobody>"}},
        {"foreign tag", foreign, -1, {"<nobody>", "<nobody>", "<nobody>"}},
        {"shorter than the header", {'H', 'I', 'S'}, -1, {"<nobody>", "<nobody>", "<nobody>"}},
        {"a name above 256 bytes", File({one, two, tooLong, three}), 2, {"one", "two", "<nobody>"}},
        {"a name of 256 bytes", File({longest}), 1, {std::string(256, 'y'), "<nobody>", "<nobody>"}},
        {"a truncated entry", truncated, 1, {"one", "<nobody>", "<nobody>"}},
        {"a name length past the end", hugeName, 1, {"one", "<nobody>", "<nobody>"}},
        {"a nameless entry", File({Entry("", 7)}), 1, {"(none)", "<nobody>", "<nobody>"}},
    };
    for (const auto& c : cases) {
        // Without this, entries read by the previous case could pass for this one's.
        HighScore_Reset();
        EXPECT_EQ(HighScore_Decode(c.file.data(), c.file.size()), c.placesRead) << c.what;
        auto table = Table();
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(table[i].first, c.names[i]) << c.what << " place " << i + 1;
    }
    // The cases above compare names only; this checks the values, including the 7 of an entry
    // without a name.
    HighScore_Reset();
    const std::vector<uint8_t> file = File({one, two, Entry("", 7)});
    HighScore_Decode(file.data(), file.size());
    EXPECT_EQ(HighScore_GetValue(2), 20);
    EXPECT_EQ(HighScore_GetValue(3), 7);
}

// Deliberately not as described: a place without a name keeps its value in the file (the described form writes 0,
// which would lose a score whose name was empty at the next save).
TEST_F(HighScoreTest, ANamelessPlaceKeepsItsValueInTheFile)
{
    const std::vector<uint8_t> file = File({Entry("", 7)});
    HighScore_Decode(file.data(), file.size());
    const std::vector<uint8_t> written = HighScore_Encode();
    // Skips the tag and the length; the next eight bytes are the first entry, a zero name length
    // followed directly by the value.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 8, written.begin() + 16),
              (std::vector<uint8_t>{0, 0, 0, 0, 7, 0, 0, 0}));
}

TEST_F(HighScoreTest, TheBuiltinsLoadOnFirstUseAndTheEndOfTheGameSavesOnlyAChangedTable)
{
    const std::string path = m_folders.SaveFile("hiscore.dat");
    GameFolders::Write(path, File({Entry("stored", 70), Entry("next", 60)}));
    EXPECT_EQ(m_call.Call("highscore_value", {1}), 70) << "the first built-in loads the file";
    EXPECT_EQ(NameBuiltin(2), "next");
    EXPECT_EQ(NameBuiltin(0), "") << "outside the table";
    EXPECT_EQ(m_call.Call("highscore_value", {11}), 0);

    HighScore_Save();
    // The file still has its two entries: "stored" takes 4 + 6 + 2 padding + 4 = 16 bytes and
    // "next" 12. A written table would hold all ten places and be longer.
    EXPECT_EQ(GameFolders::Read(path).size(), 8u + 16 + 12) << "a clean table is not written";

    RValue args[2];
    RValue_InitUnset(&args[0]);
    RValue_SetString(&args[0], "new");
    // 65 lies between the stored 70 and 60, so "new" takes place 2 and "next" moves to 3.
    RValue_InitReal(&args[1], 65);
    m_call.CallWith("highscore_add", args, 2);
    RValue_Free(&args[0]);
    HighScore_Save();
    // Drops the table in memory, so the next built-in has to load the file again and proves what
    // was saved.
    HighScore_Reset();
    EXPECT_EQ(NameBuiltin(2), "new") << "written at the end of the game, read at the next first use";
    EXPECT_EQ(m_call.Call("highscore_value", {3}), 60);
}

TEST_F(HighScoreTest, AfterHighscoreClearTheFileIsNotReadAndOnlyALaterAddWritesIt)
{
    const std::string path = m_folders.SaveFile("hiscore.dat");
    const std::vector<uint8_t> stored = File({Entry("stored", 70)});
    GameFolders::Write(path, stored);
    // Called before any other built-in, so it must count as the first use without loading: place 1
    // then holds 0, not the stored 70.
    m_call.Call("highscore_clear", {});
    EXPECT_EQ(m_call.Call("highscore_value", {1}), 0);
    EXPECT_EQ(NameBuiltin(1), "<nobody>");
    HighScore_Save();
    // Clearing does not mark the table as changed, so the save leaves the old bytes in place.
    EXPECT_EQ(GameFolders::Read(path), stored);
}

// The block font: "A" advances 5, everything else but "B" and "V" is U+25AF, a glyph 6 wide that advances 8; each
// quad reaches one pixel beyond its glyph for the clear texel round it.
class DrawHighscore : public HighScoreTest {
protected:
    void SetUp() override
    {
        // The base registers the built-ins first. The fonts are then emptied before the load, so
        // the block font is the one selected by index 0.
        HighScoreTest::SetUp();
        ASSERT_TRUE(m_session.Started());
        ResetFonts();
        GR_DrawState_Reset();
        Start_Frame();
        MakeBatchRoom();
        m_file = BlockFont().Write();
        ASSERT_TRUE(LoadFontFile(m_file));
        GR_Text_SetFont(0);
    }
    void TearDown() override
    {
        ResetFonts();
        GR_DrawState_Reset();
        HighScoreTest::TearDown();
    }

    // A member and not a local, so the font's bytes stay in memory for the whole test.
    std::vector<uint8_t> m_file;
    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(DrawHighscore, TenRowsOfWholePixelsWithTheNameAtTheLeftAndTheValueEndingAtTheRight)
{
    m_call.Call("highscore_clear", {});
    HighScore_Add("A", 1234);
    m_call.Call("draw_highscore", {10, 20, 200, 125}); // rows of (125 - 20) / 10 = 10 pixels
    // Four vertices for each glyph, read before they are drawn, so positions past the 64-pixel
    // session still count. The first row has 1 + 4 glyphs, the others 8 + 1.
    const std::vector<VertexTCP> v = PendingVertices();
    // Row 1: "A" and "1234"; rows 2 to 10: "<nobody>" and "0".
    ASSERT_EQ(v.size(), 4u * (5 + 9 * 9));
    EXPECT_FLOAT_EQ(v[0].x, 10 - 1);
    // Glyph 1 is the "1" of "1234": four advances of 8 put its start at 200 - 32 = 168, and the
    // quad begins one pixel earlier, at 167.
    EXPECT_FLOAT_EQ(v[4].x, 200 - 4 * 8 - 1);
    EXPECT_FLOAT_EQ(v[4 * 4 + 2].x, 200 - 2 + 1) << "the last glyph (6 wide in its advance of 8) ends at the edge";
    // Taken from a digit and not from the "A", because digits and "<nobody>" share the same block
    // glyph and so the same top.
    const float firstTop = v[4].y;
    for (size_t row = 1; row < 10; ++row) {
        // The first row takes 5 glyphs and each later one 9. Row 2 starts at vertex 4 * 5 = 20,
        // and its value comes after eight name glyphs, at 52.
        const size_t name = 4 * (5 + 9 * (row - 1)), value = name + 4 * 8;
        EXPECT_FLOAT_EQ(v[name].x, 10 - 1) << "row " << row + 1;
        EXPECT_FLOAT_EQ(v[name].y, firstTop + 10.0f * float(row)) << "row " << row + 1;
        EXPECT_FLOAT_EQ(v[value].x, 200 - 8 - 1) << "row " << row + 1;
    }
}

} // namespace
