// Fonts from font files: where a file is found (the save area, the program's folder, the system's font folders by a
// bare name only), the glyph records FreeType gives with their kerning, the bounded `kern` reader, the cache page's
// size and the cells' reuse, and Cyrillic text drawn headless against FreeType's own bitmaps.
#include "FontFixtures.h"
#include "TrueTypeFixture.h"

#include "assets/FontFile.h"
#include "render/GR_Primitives.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Found by the comparisons of vectors of pairs: the pair lives in the global namespace.
static bool operator==(const KernTablePair& a, const KernTablePair& b)
{
    return a.left == b.left && a.right == b.right && a.value == b.value;
}

namespace {

const std::string kSans = kDejaVuFolder + "DejaVuSans.ttf";
const std::string kSansBold = kDejaVuFolder + "DejaVuSans-Bold.ttf";

// An environment variable set for the length of a test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had;
};

TEST(FontSystemFolders, BareNamesOnlyThenWithTtf)
{
    EXPECT_TRUE(Font_SystemFontExists("DejaVuSans"));
    EXPECT_TRUE(Font_SystemFontExists("DejaVuSans.ttf"));
    for (const char* refused : {"../DejaVuSans.ttf", "truetype/dejavu/DejaVuSans.ttf", "dejavu\\DejaVuSans.ttf",
                                "..", "DejaVu\x01Sans", ""})
        EXPECT_FALSE(Font_SystemFontExists(refused)) << refused;
    EXPECT_FALSE(Font_SystemFontExists("NoSuchFontAnywhere"));
}

TEST(FontSystemFolders, DataDirectoriesAreSearchedWithTheirSubfolders)
{
    TempFolder folder;
    GameFolders::Write(folder.File("share/fonts/deep/Mine.ttf"), GameFolders::Read(kSans));
    ScopedEnvironment dirs("XDG_DATA_DIRS", "relative/ignored:" + folder.File("share"));
    EXPECT_TRUE(Font_SystemFontExists("Mine"));
    EXPECT_FALSE(Font_SystemFontExists("DejaVuSans"));
    uint32_t size = 0;
    uint8_t* bytes = Font_ReadSystemFont("Mine", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, GameFolders::Read(kSans).size());
    MemoryManager::Free(bytes);
}

// A kern table laid out by hand: version 0, then subtables of 6 header bytes, 8 more for format 0, 6 a pair.
struct KernTable {
    std::vector<uint8_t> bytes{0, 0, 0, 0};

    void U16(uint32_t v)
    {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    void Subtable(uint16_t coverage, uint16_t declaredPairs, const std::vector<KernTablePair>& pairs,
                  int32_t length = -1)
    {
        U16(0);
        U16(length >= 0 ? uint32_t(length) : uint32_t(14 + 6 * pairs.size()));
        U16(coverage);
        U16(declaredPairs);
        U16(0);
        U16(0);
        U16(0);
        for (const KernTablePair& p : pairs) {
            U16(p.left);
            U16(p.right);
            U16(uint16_t(p.value));
        }
        bytes[3] = uint8_t(bytes[3] + 1);
    }
};

TEST(FontKernTable, HorizontalFormat0PairsBoundedByTheTable)
{
    KernTable table;
    table.Subtable(0x0001, 2, {{1, 2, -30}, {3, 4, 12}});
    table.Subtable(0x0003, 1, {{5, 6, 7}});   // minimum values
    table.Subtable(0x0100, 1, {{5, 6, 7}});   // another format
    table.Subtable(0x0001, 9, {{7, 8, -1}});  // declares more pairs than it holds
    const std::vector<KernTablePair> want = {{1, 2, -30}, {3, 4, 12}, {7, 8, -1}};
    EXPECT_EQ(Font_ReadKernTable(table.bytes.data(), table.bytes.size()), want);
    // Cut inside the last subtable's pair: the pair does not fit and is not read.
    EXPECT_EQ(Font_ReadKernTable(table.bytes.data(), table.bytes.size() - 1).size(), 2u);
    // A length of 0 ends nothing: the count of subtables bounds the walk.
    KernTable zero;
    zero.Subtable(0x0001, 1, {{1, 1, 1}}, 0);
    zero.bytes[2] = 0xFF;
    zero.bytes[3] = 0xFF;
    EXPECT_TRUE(Font_ReadKernTable(zero.bytes.data(), zero.bytes.size()).empty());
    EXPECT_TRUE(Font_ReadKernTable(zero.bytes.data(), 3).empty());
}

TEST(FontGlyphCachePage, HalvedWhileItHoldsMoreThanFourCellsACharacter)
{
    // 1024 holds 2184 cells of 20 x 24 and 512 holds 546, both above 4 x 96; 256 holds 136.
    EXPECT_EQ(FontCache_PageSide(1024, 20, 24, 95), 256);
    EXPECT_EQ(FontCache_PageSide(1024, 20, 24, 600), 1024);
    EXPECT_EQ(FontCache_PageSide(0, 20, 24, 600), 1024);
    EXPECT_EQ(FontCache_PageSide(64, 20, 24, 95), 64);
}

class FontFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ResetFonts();
        Start_Frame();
        GR_Draw_Clear(0xFF000000);
    }
    void TearDown() override { ResetFonts(); }

    CFontTQ* Add(const char* name, float size, int32_t first = 0, int32_t last = 255)
    {
        const int32_t index = Font_AddFile(name, size, false, false, first, last);
        return Font_Data(index);
    }

    RenderSession m_session{RenderSession::Device::Headless, 320, 64};
    GameFolders m_folders{"FontFileTest"};
    std::vector<uint8_t> m_file;
};

TEST_F(FontFileTest, TheSaveAreaWinsOverTheProgramFolder)
{
    GameFolders::Write(m_folders.SaveFile("face.ttf"), GameFolders::Read(kSansBold));
    GameFolders::Write(m_folders.BundleFile("face.ttf"), GameFolders::Read(kSans));
    GameFolders::Write(m_folders.BundleFile("plain.ttf"), GameFolders::Read(kSans));
    const CFontTQ* saved = Add("face.ttf", 12);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->fontFileSize, GameFolders::Read(kSansBold).size());
    const CFontTQ* bundled = Add("plain.ttf", 12);
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(bundled->fontFileSize, GameFolders::Read(kSans).size());
    EXPECT_STREQ(bundled->fontName, "plain.ttf");
}

TEST_F(FontFileTest, FilesThatCannotBeHadMakeNoFont)
{
    DebugConsoleCapture console;
    GameFolders::Write(m_folders.BundleFile("broken.ttf"), {1, 2, 3, 4});
    EXPECT_EQ(Font_AddFile("../DejaVuSans.ttf", 12, false, false, 0, 255), -1);
    EXPECT_TRUE(console.Heard("FreeType :: unable to find font file ../DejaVuSans.ttf\n"));
    EXPECT_EQ(Font_AddFile("broken.ttf", 12, false, false, 0, 255), -1);
    EXPECT_TRUE(console.Heard(":: Unable to open font file broken.ttf\n"));
    EXPECT_EQ(Font_Count(), 0);
}

TEST_F(FontFileTest, RecordsCoverTheMapWithKerningFromFirstOn)
{
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kSans.c_str(), 0, &face), 0);
    FT_Set_Char_Size(face, 0, 18 * 64, 96, 96);
    int32_t codes = 0;
    FT_ULong largest = 0;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index; code = FT_Get_Next_Char(face, code, &index)) {
        if (code < 0x10000) {
            ++codes;
            largest = std::max(largest, code);
        }
    }
    auto kerned = [face](char left, char right) {
        FT_Vector kerning{};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(left)), FT_Get_Char_Index(face, FT_ULong(right)),
                       FT_KERNING_UNSCALED, &kerning);
        return int32_t((FT_MulFix(kerning.x, face->size->metrics.x_scale) + 32) >> 6);
    };
    const int32_t av = kerned('A', 'V'), va = kerned('V', 'A');
    const int32_t lineHeight = int32_t((face->size->metrics.height + 63) >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ASSERT_NE(av, 0);

    CFontTQ* font = Add("DejaVuSans", 18, -5, 100);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, codes + 1); // the space is there twice
    EXPECT_EQ(font->last, int32_t(largest));
    EXPECT_EQ(font->first, 0u);
    EXPECT_EQ(font->lineHeight, lineHeight);
    EXPECT_EQ(font->GetKernedShift('A', 'V') - font->GetGlyphShift('V'), av);
    CFontTQ* later = Add("DejaVuSans", 18, 'B', 100);
    EXPECT_EQ(later->GetKernedShift('A', 'V'), later->GetGlyphShift('V'));
    // string_width sums the advances and the kerning.
    GR_Text_SetFont(Font_Find("__newfont0"));
    EXPECT_EQ(GR_Text_Width("AVA", -1, -1, 0), font->GetGlyphShift('A') * 2 + font->GetGlyphShift('V') + av + va);
}

// A 420-byte font whose character map sends 5000 codes from U+0020, and U+A000, to glyph 1, which kerns after
// itself by -125/1000 em: -2 pixels at 12 points (16 pixels).
std::vector<uint8_t> SharedGlyphFont()
{
    TrueTypeSpec spec;
    spec.groups = {{0x20, 0x20 + 4999, 1}, {0xA000, 0xA000, 1}};
    spec.pairs = {{1, 1, -125}};
    return MakeTrueType(spec);
}

TEST_F(FontFileTest, CodesSharingAGlyphShareItsKerningPairs)
{
    GameFolders::Write(m_folders.BundleFile("shared.ttf"), SharedGlyphFont());
    CFontTQ* font = Add("shared.ttf", 12);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 5000 + 2);
    CFontTQ* fromB = Add("shared.ttf", 12, 'B');
    ASSERT_NE(fromB, nullptr);
    const struct {
        CFontTQ* font;
        int32_t previous;
        uint32_t character;
        int32_t kerning;
    } cases[] = {
        {font, 'A', 'B', -2},
        {font, 0x13A7, 0x20, -2},
        {font, 0xA000, 'A', -2}, // a preceding code that a 16-bit pair character could not hold
        {font, 'A', 0xA000, -2},
        {font, -1, 'A', 0},
        {font, 0x13A8, 'A', 0}, // past the map's run: no glyph
        {fromB, 'A', 'B', 0},   // kerning starts at `first`, on both sides
        {fromB, 'B', 'A', 0},
        {fromB, 'B', 'C', -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.font->GetKernedShift(c.previous, c.character) - c.font->GetGlyphShift(c.character), c.kerning)
            << std::hex << c.previous << " " << c.character << " first " << c.font->first;
    }
    // Listed, the pair is one per preceding code, ascending, and a list can be bounded.
    std::vector<FontKerning> pairs;
    EXPECT_TRUE(font->ListKerning(font->GetGlyph('A', false), SIZE_MAX, &pairs));
    ASSERT_EQ(pairs.size(), 5001u);
    EXPECT_EQ(pairs.front().previous, 0x20);
    EXPECT_EQ(pairs.back().previous, 0xA000);
    EXPECT_EQ(pairs.back().amount, -2);
    pairs.clear();
    EXPECT_FALSE(font->ListKerning(font->GetGlyph('A', false), 10, &pairs));
    EXPECT_EQ(pairs.size(), 10u);
}

// A character map may claim codes past Unicode's last, up to 2^32 - 1: they are no characters, so the font is made
// without walking them one by one, and its glyph cache page is sized by its Unicode characters alone.
TEST_F(FontFileTest, CodesPastUnicodeAreNotWalked)
{
    TrueTypeSpec plain;
    plain.groups = {{0x20, 0x7E, 1}};
    TrueTypeSpec vast = plain;
    vast.groups.push_back({0x110000, 0xFFFFFFFE, 1});
    GameFolders::Write(m_folders.BundleFile("plain.ttf"), MakeTrueType(plain));
    GameFolders::Write(m_folders.BundleFile("vast.ttf"), MakeTrueType(vast));
    const CFontTQ* expected = Add("plain.ttf", 12);
    const CFontTQ* font = Add("vast.ttf", 12);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 95 + 1);
    EXPECT_EQ(font->cache.textureWidth, expected->cache.textureWidth);
    EXPECT_LT(font->cache.textureWidth, 1024);
}

// Every kerned advance between printable ASCII characters is the `kern` table's value, scaled and rounded, as
// FreeType reads it; the extra-light face has its pairs in four subtables.
TEST_F(FontFileTest, KernedAdvancesOfTheDejaVuFacesAreTheirKernTables)
{
    for (const std::string& file : {kSans, kDejaVuFolder + "DejaVuSans-ExtraLight.ttf"}) {
        FT_Library library;
        FT_Face face;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
        FT_Set_Char_Size(face, 0, 18 * 64, 96, 96);
        const std::string name = file.substr(kDejaVuFolder.size());
        CFontTQ* font = Add(name.c_str(), 18, 0);
        ASSERT_NE(font, nullptr) << name;
        int32_t kerned = 0, mismatched = 0;
        for (uint32_t left = 32; left < 127; ++left) {
            for (uint32_t right = 32; right < 127; ++right) {
                FT_Vector unscaled{};
                FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                               FT_KERNING_UNSCALED, &unscaled);
                const auto want = int32_t((FT_MulFix(unscaled.x, face->size->metrics.x_scale) + 32) >> 6);
                kerned += want != 0;
                mismatched += font->GetKernedShift(int32_t(left), right) - font->GetGlyphShift(right) != want;
            }
        }
        EXPECT_GT(kerned, 100) << name;
        EXPECT_EQ(mismatched, 0) << name;
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
}

// One cell for the whole font: a cell drawn in this frame is flushed before reuse, one of an earlier frame is not.
TEST_F(FontFileTest, CellsOfEarlierFramesAreReusedWithoutAFlush)
{
    Font_SetTexturePageSize(32);
    CFontTQ* font = Add("DejaVuSans", 18);
    ASSERT_NE(font, nullptr);
    const std::vector<uint32_t> a = Line("A");
    GR_Batch_Flush();
    font->Draw(10, 10, a.data(), 0xFFFFFF, 1);
    ASSERT_EQ(GR_Batch_PendingCount(), 4);
    EXPECT_EQ(font->cache.slotCount, 1);
    font->GetGlyph('B', true);
    EXPECT_EQ(GR_Batch_PendingCount(), 0); // the cell of "A" was in the pending batch
    EXPECT_EQ(font->GetGlyph('A', false)->x, -1);
    font->Draw(10, 10, a.data(), 0xFFFFFF, 1);
    GR_Batch_EndFrame();
    DrawRect(0, 0, 4, 4, 0xFFFFFFFF);
    const int32_t pending = GR_Batch_PendingCount();
    font->GetGlyph('B', true);
    EXPECT_EQ(GR_Batch_PendingCount(), pending);
}

TEST_F(FontFileTest, AGlyphTallerThanThePageIsRefusedAtEveryTry)
{
    Font_SetTexturePageSize(8);
    CFontTQ* font = Add("DejaVuSans", 18);
    ASSERT_NE(font, nullptr);
    for (int i = 0; i < 2; ++i) {
        DebugConsoleCapture console;
        const FontGlyph* glyph = font->GetGlyph('W', true);
        EXPECT_EQ(glyph->x, -1);
        EXPECT_TRUE(console.Heard("ERROR: Font cache too small for font glyph - cache size is 8x8, glyph bounds are "))
            << console.Text();
    }
}

// What FreeType renders for a code point at a size: the bitmap and where it lies from the pen and the line top.
struct Reference {
    int32_t left, top, width, rows;
    std::vector<uint8_t> coverage;
};

class FreeTypeReference {
public:
    FreeTypeReference(const std::string& file, bool pixelSize, int32_t size)
    {
        FT_Init_FreeType(&m_library);
        FT_New_Face(m_library, file.c_str(), 0, &m_face);
        if (pixelSize)
            FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(size));
        else
            FT_Set_Char_Size(m_face, 0, size * 64, 96, 96);
    }
    ~FreeTypeReference()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    // bearingRows: the top from the ascender and the glyph's bearing (the glyph cache's placing), else from the
    // bitmap's top (the rasteriser's).
    Reference Render(uint32_t code, bool bearingRows)
    {
        FT_Load_Char(m_face, code, FT_LOAD_RENDER);
        const FT_GlyphSlot slot = m_face->glyph;
        const FT_Pos ascender = m_face->size->metrics.ascender;
        Reference r;
        r.left = bearingRows ? int32_t((slot->metrics.horiBearingX + 63) >> 6) : slot->bitmap_left;
        r.top = bearingRows ? std::max(0, int32_t((ascender - slot->metrics.horiBearingY + 63) >> 6))
                            : int32_t((ascender + 63) >> 6) - slot->bitmap_top;
        r.width = int32_t(slot->bitmap.width);
        r.rows = int32_t(slot->bitmap.rows);
        for (int32_t y = 0; y < r.rows; ++y) {
            for (int32_t x = 0; x < r.width; ++x)
                r.coverage.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
        }
        return r;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// Draws the line white on black at (4, 8) and compares the frame with FreeType's bitmaps laid over each other at
// the places the font gives them: the largest difference of a pixel's red against the coverage, over the frame.
int32_t WorstDifference(CFontTQ* font, const char* text, FreeTypeReference& reference, bool bearingRows)
{
    constexpr int32_t kWidth = 320, kHeight = 64, kX = 4, kY = 8;
    GR_Draw_Clear(0xFF000000);
    const std::vector<uint32_t> line = Line(text);
    font->Draw(float(kX), float(kY), line.data(), 0xFFFFFF, 1);
    GR_Batch_Flush();
    const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    std::vector<int32_t> expected(frame.size(), 0);
    int32_t pen = kX;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = line.data(); *c; ++c) {
        const FontGlyph* glyph = font->GetGlyph(*c, false);
        if (previous)
            pen += font->Kerning(previous->character, glyph);
        const Reference r = reference.Render(*c, bearingRows);
        for (int32_t y = 0; y < r.rows; ++y) {
            for (int32_t x = 0; x < r.width; ++x) {
                int32_t& e = expected.at(size_t(kY + r.top + y) * kWidth + size_t(pen + r.left + x));
                e = 255 - (255 - e) * (255 - r.coverage[size_t(y * r.width + x)]) / 255;
            }
        }
        pen += glyph->shift;
        previous = glyph;
    }
    int32_t worst = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        worst = std::max(worst, std::abs(int32_t(frame[i] & 0xFF) - expected[i]));
    return worst;
}

constexpr const char* kCyrillic = "Привет, ПАУЗА, Ёё";

TEST_F(FontFileTest, CyrillicFromAFontFileMatchesFreeType)
{
    CFontTQ* font = Add("DejaVuSans.ttf", 18, 0, 0xFFFF);
    ASSERT_NE(font, nullptr);
    FreeTypeReference reference(kSans, false, 18);
    EXPECT_LE(WorstDifference(font, kCyrillic, reference, true), 2);
}

TEST_F(FontFileTest, CyrillicFromARasterisedAtlasMatchesFreeType)
{
    FontDataFile data = RasterisedFont(kSansBold, 24, {{32, 126}, {1025, 1025}, {1040, 1103}, {1105, 1105}});
    m_file = data.Write();
    ASSERT_TRUE(LoadFontFile(m_file));
    FreeTypeReference reference(kSansBold, true, 24);
    EXPECT_LE(WorstDifference(Font_Data(0), kCyrillic, reference, false), 2);
}

} // namespace
