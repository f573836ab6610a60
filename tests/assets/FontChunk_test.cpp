// The FONT chunk: its writer against bytes laid out by hand, the reader of both record layouts, the checks that
// refuse a broken chunk whole, the font table's slots and names, and glyph, kerning and width lookups.
#include "FontFixtures.h"

#include "assets/Function_Resource.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using datafile::ReadU32;

// Copies the four bytes out with memcpy because a float pointer into a byte vector could be
// misaligned and would break aliasing rules. The caller must keep at + 4 within the file, since
// operator[] checks no bounds.
float F32At(const std::vector<uint8_t>& file, size_t at)
{
    float value;
    std::memcpy(&value, &file[at], 4);
    return value;
}

TEST(FontChunkWriter, Version17RecordThenItsGlyphsAndPairs)
{
    datafile::Writer w;
    datafile::FontRecord font;
    font.name = "fnt";
    font.size = -2.5f;
    font.bold = true;
    font.rangeWord = datafile::FontRangeWord(65, 1, 2);
    font.last = 66;
    font.lineHeight = 9;
    font.sdfSpread = 4;
    font.glyphs = {Glyph(65, 1, 2, 3, 4, 5, 6, 7, {{66, -1}})};
    // The empty first slot is written as offset 0 and takes no record, so the font's positions
    // come back at index 1, not 0.
    const std::vector<datafile::FontPositions> at = datafile::WriteFONT(w, {std::nullopt, font});
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    // FONT at 8, its count at 16, the two slots at 20 and 24, the record at 28, its glyph list at 88 and the glyph
    // with its pair at 92.
    EXPECT_EQ(std::memcmp(&file[8], "FONT", 4), 0);
    EXPECT_EQ(ReadU32(file, 16), 2u);
    EXPECT_EQ(ReadU32(file, 20), 0u);
    ASSERT_EQ(ReadU32(file, 24), 28u);
    EXPECT_EQ(at[1].record, 28u);
    // The record's first word is a file offset that leads straight to the name's characters, which
    // can be read as a C string.
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[ReadU32(file, 28)]), "fnt");
    EXPECT_EQ(ReadU32(file, 28 + 4), 0u);
    EXPECT_EQ(F32At(file, 28 + 8), -2.5f);
    EXPECT_EQ(ReadU32(file, 28 + 12), 1u);
    // The antialias value 2 is stored as 3 in the top byte; the reader test below gets 2 back from
    // the same word.
    EXPECT_EQ(ReadU32(file, 28 + 20), 0x03010041u); // bytes 65, 0, 1, 3
    EXPECT_EQ(ReadU32(file, 28 + 24), 66u);
    EXPECT_EQ(ReadU32(file, 28 + 48), 4u);
    EXPECT_EQ(ReadU32(file, 28 + 52), 9u);
    EXPECT_EQ(ReadU32(file, 28 + 56), 1u);
    ASSERT_EQ(ReadU32(file, 28 + 60), 92u);
    // Eight 16-bit fields take 16 bytes, the pair count 2 and the one pair 4: 22 bytes, so the
    // glyph runs from 92 up to but not including 114. The closing 0xFF, 0xFF is the kerning of -1.
    const std::vector<uint8_t> glyph = {65, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 1, 0, 66, 0, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 92, file.begin() + 114), glyph);
}

TEST(FontChunkWriter, BelowVersion17TheSizeIsAnIntegerAndTheGlyphsFollowAt40)
{
    datafile::Writer w;
    datafile::FontRecord font;
    font.name = "old";
    font.size = 12;
    font.glyphs = {Glyph(32, 0, 0, 0, 0, 4)};
    datafile::WriteFONT(w, {font}, 16);
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    const size_t record = ReadU32(file, 20);
    // An integer 12 is expected here; the float 12.0 would read as 0x41400000.
    EXPECT_EQ(ReadU32(file, record + 8), 12u);
    EXPECT_EQ(ReadU32(file, record + 40), 1u);
    // The one-entry glyph list takes the 4 bytes at 44, so the glyph itself starts at 48. Both
    // count and list lie 16 bytes earlier than in version 17.
    EXPECT_EQ(ReadU32(file, record + 44), record + 48);
}

// The font table is global, so it is emptied before and after each test. The session is a member,
// so it is still alive when TearDown resets the fonts.
class FontChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ResetFonts();
    }
    void TearDown() override { ResetFonts(); }

    // Keeps both the description and the bytes written from it: BrokenRecordsFailTheLoadWhole
    // needs the record and glyph positions of exactly the file it spoils.
    bool Load(FontDataFile data)
    {
        m_data = std::move(data);
        m_file = m_data.Write();
        return LoadFontFile(m_file);
    }

    FontDataFile m_data;
    std::vector<uint8_t> m_file;
    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(FontChunkTest, RecordFieldsInBothLayouts)
{
    struct Case {
        uint8_t version;
        float size;
        int32_t lineHeight;
        uint32_t rangeWord;
        float wantSize;
        int32_t wantLineHeight;
        uint32_t wantFirst;
        int32_t wantCharset, wantAntialias;
    };
    // The tallest glyph of the block font is 8.
    const Case cases[] = {
        {17, -12.5f, 0, 65, 12.5f, 8, 65, 0, 0},
        {17, 12, 20, datafile::FontRangeWord(65, 1, 2), 12, 20, 65, 1, 2},
        {16, 14, 20, datafile::FontRangeWord(40, 0, 0), 14, 8, 40, 0, 0},
    };
    for (const Case& c : cases) {
        FontDataFile data = BlockFont();
        data.version = c.version;
        data.fonts[0]->size = c.size;
        data.fonts[0]->lineHeight = c.lineHeight;
        data.fonts[0]->rangeWord = c.rangeWord;
        ASSERT_TRUE(Load(data)) << int(c.version);
        const CFontTQ* font = Font_Data(0);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->size, c.wantSize) << int(c.version);
        EXPECT_EQ(font->lineHeight, c.wantLineHeight) << int(c.version);
        EXPECT_EQ(font->first, c.wantFirst);
        EXPECT_EQ(font->charset, c.wantCharset);
        EXPECT_EQ(font->antialias, c.wantAntialias);
        EXPECT_EQ(font->last, 0x25AF);
        EXPECT_EQ(font->glyphCount, 5);
        EXPECT_STREQ(font->fontName, "Blocks");
        EXPECT_STREQ(Font_GetName(0), "fnt_blocks");
        // Indices are not reused after a mere delete, so the table is emptied to let the next case
        // load its font at 0 again.
        ResetFonts();
    }
}

TEST_F(FontChunkTest, SpreadMakesAnSDFFontFromVersion17)
{
    FontDataFile data = BlockFont();
    data.fonts[0]->sdfSpread = 6;
    data.fonts[0]->ascenderOffset = 3;
    ASSERT_TRUE(Load(data));
    EXPECT_TRUE(Font_Data(0)->IsSDF());
    EXPECT_EQ(Font_Data(0)->sdfSpread, 6);
    EXPECT_EQ(Font_Data(0)->ascenderOffset, 3);
}

TEST_F(FontChunkTest, EmptySlotsAndAnEmptyChunk)
{
    FontDataFile data = BlockFont();
    data.fonts.insert(data.fonts.begin(), std::nullopt);
    // One entry per font slot, so it must grow with the inserted empty slot: -1 for the slot
    // without a font, then entry 0 for the block font, now at 1.
    data.entryOfFont = {-1, 0};
    ASSERT_TRUE(Load(data));
    EXPECT_EQ(Font_Count(), 2);
    EXPECT_EQ(Font_CountUsed(), 1);
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    EXPECT_STREQ(Font_GetName(7), "<undefined>");
    EXPECT_EQ(Font_Find("fnt_blocks"), 1);
    ResetFonts();
    FontDataFile none;
    ASSERT_TRUE(Load(none));
    EXPECT_EQ(Font_Count(), 0);
}

// Each spoiling of a good file fails the load, names FONT and the offset, and leaves the fonts read before.
TEST_F(FontChunkTest, BrokenRecordsFailTheLoadWhole)
{
    struct Spoil {
        // A plain function pointer is enough because the lambdas capture nothing; all they need
        // comes in as arguments.
        const char* what;
        void (*apply)(std::vector<uint8_t>& file, const FontDataFile& data);
    };
    const Spoil spoils[] = {
        {"record past the file",
         [](std::vector<uint8_t>& f, const FontDataFile&) {
             // The first slot follows the 4-byte count. The new offset is still inside the file,
             // but the 10 bytes left there cannot hold a record, so checking the start alone would
             // not catch it.
             datafile::WriteU32(f, FindChunk(f, "FONT").offset + 4, uint32_t(f.size() - 10));
         }},
        {"glyph count past the file",
         [](std::vector<uint8_t>& f, const FontDataFile& d) {
             // A list of 5000 offsets at 4 bytes each would need 20000 bytes.
             datafile::WriteU32(f, d.positions[0].record + 56, 5000);
         }},
        {"glyph at 0",
         [](std::vector<uint8_t>& f, const FontDataFile& d) { datafile::WriteU32(f, d.positions[0].record + 60, 0); }},
        {"glyph at an odd position",
         [](std::vector<uint8_t>& f, const FontDataFile& d) {
             datafile::WriteU32(f, d.positions[0].record + 60, d.positions[0].glyphs[0] + 1);
         }},
        {"glyphs out of order",
         [](std::vector<uint8_t>& f, const FontDataFile& d) {
             // The first list entry now points at the third glyph, so the second entry goes
             // backwards in the file.
             datafile::WriteU32(f, d.positions[0].record + 60, d.positions[0].glyphs[2]);
         }},
        {"kerning past the file",
         [](std::vector<uint8_t>& f, const FontDataFile& d) {
             const uint32_t glyph = d.positions[0].glyphs[1];
             // The pair count follows the glyph's 16 bytes of fields. 0xFF, 0x7F makes it 32767,
             // the largest positive 16-bit value, or 131068 bytes of pairs.
             f[glyph + 16] = 0xFF;
             f[glyph + 17] = 0x7F;
         }},
        {"page entry past the file",
         [](std::vector<uint8_t>& f, const FontDataFile& d) {
             datafile::WriteU32(f, d.positions[0].record + 28, uint32_t(f.size()));
         }},
    };
    for (const Spoil& spoil : spoils) {
        ResetFonts();
        ASSERT_TRUE(Load(BlockFont()));
        // A copy is spoilt so that m_file stays good and can become the image again below.
        std::vector<uint8_t> spoilt = m_file;
        spoil.apply(spoilt, m_data);
        ConsoleCapture console;
        GameData_SetImage(spoilt.data(), uint32_t(spoilt.size()));
        EXPECT_FALSE(Font_Load(FindChunk(spoilt, "FONT"))) << spoil.what;
        EXPECT_NE(console.Text().find("\"FONT\" at offset"), std::string::npos) << spoil.what << console.Text();
        // The spoilt vector dies at the end of this pass, so the image must be pointed back at
        // m_file before then.
        GameData_SetImage(m_file.data(), uint32_t(m_file.size()));
        EXPECT_EQ(Font_Count(), 1) << spoil.what;
        EXPECT_TRUE(Font_Exists(0)) << spoil.what;
    }
}

TEST_F(FontChunkTest, AddedFontsTakeTheEndOfTheTableAndIndicesAreNeverReused)
{
    ASSERT_TRUE(Load(BlockFont()));
    EXPECT_TRUE(Font_Delete(0));
    EXPECT_FALSE(Font_Delete(0));
    // Slot 0 is free after the delete, yet the new font gets 1, and its default name carries that
    // index.
    EXPECT_EQ(Font_AddFont(new CFontTQ()), 1);
    EXPECT_STREQ(Font_GetName(1), "__newfont1");
    auto* invalid = new CFontTQ();
    invalid->valid = 0;
    EXPECT_EQ(Font_AddFont(invalid), -1);
    // The refused font took no slot, while the deleted one still counts; Font_GetIds below leaves
    // the deleted one out.
    EXPECT_EQ(Font_Count(), 2);
    std::vector<int32_t> ids;
    Font_GetIds(&ids);
    EXPECT_EQ(ids, std::vector<int32_t>{1});
}

// A data-file font deleted or replaced leaves only its live slot: restoring it brings back the whole font.
TEST_F(FontChunkTest, RestoreAfterDeleteOrReplaceFindsTheDataFileFont)
{
    ASSERT_TRUE(Load(BlockFont()));
    CFontTQ* original = Font_Data(0);
    ASSERT_TRUE(Font_Delete(0));
    Font_Restore(0);
    // Comparing pointers proves that the same object came back, not a font rebuilt from the file.
    ASSERT_EQ(Font_Data(0), original);
    EXPECT_STREQ(Font_GetName(0), "fnt_blocks");
    EXPECT_NE(original->GetGlyph('A', false), nullptr);
    ASSERT_TRUE(Font_ReplaceFont(0, new CFontTQ()));
    EXPECT_NE(Font_Data(0), original);
    // The name belongs to the slot: the replacement font was given none, and the old one still
    // answers.
    EXPECT_STREQ(Font_GetName(0), "fnt_blocks");
    Font_Restore(0);
    EXPECT_EQ(Font_Data(0), original);
    EXPECT_EQ(original->GetGlyph('B', false)->w, 6);
}

TEST_F(FontChunkTest, TheAssetLookupAndTextureGroupsReachTheFonts)
{
    ASSERT_TRUE(Load(BlockFont()));
    Font_InstallHooks();
    // Starts at a value that is no asset type, so the check below fails if the lookup leaves it
    // unwritten.
    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("fnt_blocks", &type), 0);
    EXPECT_EQ(type, ASSET_FONT);
    CFontTQ* original = Font_Data(0);
    ASSERT_EQ(Font_AddFont(new CFontTQ()), 1);
    ASSERT_TRUE(Font_ReplaceFont(0, new CFontTQ()));
    // A deleted group gives its fonts back: the data file's takes its slot again, a later one goes.
    for (int32_t font : {0, 1})
        Texture_FontHooks().restore(font);
    EXPECT_EQ(Font_Data(0), original);
    EXPECT_FALSE(Font_Exists(1));
}

TEST_F(FontChunkTest, MissingCharactersFallBackToU25AF)
{
    ASSERT_TRUE(Load(BlockFont()));
    CFontTQ* font = Font_Data(0);
    EXPECT_EQ(font->GetGlyph('Z', false)->character, 0x25AF);
    // This code point does not fit in 16 bits; cutting it down to 0xF600 must not be how it is
    // looked up.
    EXPECT_EQ(font->GetGlyph(0x1F600, false)->character, 0x25AF);
    EXPECT_EQ(font->GetGlyphShift('Z'), 8);
    // Without U+25AF a missing character is nothing.
    ResetFonts();
    FontDataFile data = BlockFont();
    // U+25AF is the block font's last glyph, so dropping the last one removes the fallback.
    data.fonts[0]->glyphs.pop_back();
    ASSERT_TRUE(Load(data));
    EXPECT_EQ(Font_Data(0)->GetGlyph('Z', false), nullptr);
    const std::vector<uint32_t> line = Line("AZB");
    // "Z" adds no advance, leaving 5 for "A" and 7 for "B".
    EXPECT_EQ(Font_Data(0)->TextWidth(line.data(), 0), 5 + 7);
}

TEST_F(FontChunkTest, WidthsSumAdvancesKerningAndSpacing)
{
    ASSERT_TRUE(Load(BlockFont()));
    CFontTQ* font = Font_Data(0);
    const std::vector<uint32_t> va = Line("VA"), av = Line("AV"), spaced = Line("A B");
    // Kerning depends on order: "V" before "A" pulls in by 2, giving 9, while "A" before "V" has
    // no pair and gives 11.
    EXPECT_EQ(font->TextWidth(va.data(), 0), 6 + 5 - 2);
    EXPECT_EQ(font->TextWidth(av.data(), 0), 5 + 6);
    // The result is the second character's advance with the kerning already added: 5 - 2.
    EXPECT_EQ(font->GetKernedShift('V', 'A'), 3);
    // Spacing goes between characters, not after the last, and 1.5 counts as 1 at each of the two
    // gaps: 17, where adding 3 for both would give 18.
    EXPECT_EQ(font->TextWidth(spaced.data(), 1.5f), 5 + 1 + 3 + 1 + 7);
    // Measures the first two characters and keeps the fraction, 8.5, unlike TextWidth.
    EXPECT_FLOAT_EQ(font->TextWidthSpaced(spaced.data(), 2, 0.5f), 5 + 0.5f + 3);
    font->scaleX = 1.5f;
    EXPECT_EQ(font->TextWidth(va.data(), 0), 9 + 4); // each step truncated: 9, then 9 + 4.5
    // The horizontal scale leaves the line height at 8.
    EXPECT_EQ(font->LineHeight(), 8);
}

} // namespace
