// Texture pages: the data file's entries patched to page ids, records without images, embedded textures and the
// fallback; bad chunks named; rows made and freed at run time; fetching and substitution drawn headless; the
// debug lines; the built-in images.
#include "TextureFixtures.h"

#include "assets/BuiltinImages.h"
#include "assets/Graphics_Bitmap32.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_TexturedQuads.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

namespace {

// Reads data files built in memory through the chunk readers and checks the page rows, embedded
// textures and groups that come out, then draws pages headless to see which texture is really
// used. Record indexes and page ids are separate numberings, and TexturePages_PageOfRecord leads
// from one to the other. FallbackTest adds an external page beside a green fallback, so the drawn
// colour tells the page's own image, the default sprite and the fallback apart. Tests change the
// manager's settings after ReadTextureChunks, and the fixture's reset puts them back. The colours
// hold red in the lowest byte and alpha in the highest.
constexpr uint32_t kPageRed = 0xFF0000FF, kPageGreen = 0xFF00FF00, kPageBlue = 0xFFFF0000;

class TexturePagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ResetTextures();
    }
    void TearDown() override
    {
        // Batched draws are sent before the reset frees the textures they may refer to.
        GR_Batch_Flush();
        ResetTextures();
    }

    // The page drawn at (0, 0) on black; the colour of the pixel at (2, 2).
    uint32_t DrawnColour(int32_t page)
    {
        Start_Frame();
        GR_Clear(0xFF000000, 1, 0, kClearColour);
        GR_Texture_Draw(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        // The draw sits in the batch until it is flushed; reading the frame earlier could still
        // give the black of the clear. The pixel at (2, 2) lies inside a page of 4 x 4, the size
        // most tests here draw.
        GR_Batch_Flush();
        return ReadFrame(2, 2, 1, 1).at(0);
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(TexturePagesTest, EntriesNameThePagesMadeForTheirRecords)
{
    TextureDataFile data;
    data.records = {ImageRecord(SolidPng(8, 4, kPageRed)), FileRecord(40, 30, 2)};
    // The entries name records 1, 5 and 0, out of order and with one that does not exist, so a
    // page id that merely repeats the record's index or the entry's slot is caught.
    data.entries = {datafile::WholeImageEntry(8, 4, 1), datafile::WholeImageEntry(8, 4, 5),
                    datafile::WholeImageEntry(8, 4, 0)};
    // A run-time page first, so that page ids and record indexes differ.
    const uint32_t pixel = kPageBlue;
    // This row takes an id before the data file is read, so record 0 becomes page runTime + 1 and
    // record 1 the page after it.
    const int32_t runTime = GR_Texture_Create(1, 1, &pixel, 4, 6, 0);
    std::vector<uint8_t> file = data.Write();
    DebugConsoleCapture console;
    ASSERT_TRUE(ReadTextureChunks(file));
    EXPECT_EQ(TexturePages_PageOfRecord(0), runTime + 1);
    EXPECT_EQ(EntryOf(file, 0).page, TexturePages_PageOfRecord(1));
    EXPECT_EQ(EntryOf(file, 2).page, TexturePages_PageOfRecord(0));
    // There is no record 5, so the entry keeps the number it was written with and the console gets
    // a line. The walk still succeeds.
    EXPECT_EQ(EntryOf(file, 1).page, 5);
    EXPECT_TRUE(console.Heard("what!!!!\n"));

    const TexturePage* image = GR_Texture_GetRow(TexturePages_PageOfRecord(0));
    ASSERT_TRUE(image && image->texture);
    EXPECT_EQ(image->width * 100 + image->height, 804);
    EXPECT_EQ(image->dataFileIndex, 0);
    const TexturePage* external = GR_Texture_GetRow(TexturePages_PageOfRecord(1));
    ASSERT_TRUE(external);
    // An external record gets a row with the size from the data file, 40 x 30, before its image
    // has been loaded; the texel width already follows from that size.
    EXPECT_EQ(external->texture, nullptr);
    EXPECT_EQ(external->width * 100 + external->height, 4030);
    EXPECT_FLOAT_EQ(external->texelWidth, 1.0f / 40);
    EXPECT_EQ(external->indexInGroup, 2u);
    // The entries are script texture values.
    EXPECT_NE(GR_TPE_Find(&file[GameData_U32(FindChunk(file, "TPAG").body + 4)]), nullptr);
}

TEST_F(TexturePagesTest, TheFirstEmbeddedTextureNamedFallbackIsTheFallback)
{
    TextureDataFile data;
    data.records = {ImageRecord(SolidPng(4, 4, kPageRed)), ImageRecord(SolidPng(4, 4, kPageGreen))};
    data.entries = {datafile::WholeImageEntry(4, 4, 0), datafile::WholeImageEntry(4, 4, 1)};
    // The second name merely contains "fallbacktexture" and still wins over the exact name after
    // it, so the order in the chunk decides. It points at entry 1, whose page is the one of record
    // 1.
    data.embedded = {{"particle", 0}, {"__fallbacktexture_green", 1}, {"fallbacktexture", 0}};
    std::vector<uint8_t> file = data.Write();
    ASSERT_TRUE(ReadTextureChunks(file));
    ASSERT_EQ(EmbeddedTextures_Count(), 3);
    ASSERT_NE(EmbeddedTextures_Fallback(), nullptr);
    EXPECT_EQ(EmbeddedTextures_Fallback()->page, TexturePages_PageOfRecord(1));
    EXPECT_EQ(GR_Texture_FindEmbedded("particle", false)->entry->page, TexturePages_PageOfRecord(0));
    // The flag allows a part of a name to match: "part" finds "particle" with it and nothing
    // without it. A null name finds nothing even then.
    EXPECT_EQ(GR_Texture_FindEmbedded("part", false), nullptr);
    EXPECT_NE(GR_Texture_FindEmbedded("part", true), nullptr);
    EXPECT_EQ(GR_Texture_FindEmbedded(nullptr, true), nullptr);
}

TEST_F(TexturePagesTest, UnreadVersionsLeaveTheirTablesEmptyAndTheWalkGoesOn)
{
    TextureDataFile data;
    data.records = {ImageRecord(SolidPng(4, 4, kPageRed))};
    data.entries = {datafile::WholeImageEntry(4, 4, 0)};
    data.embedded = {{"fallbacktexture", 0}};
    data.embeddedVersion = 2;
    data.groups = {datafile::TextureGroupRecord{}};
    data.groupVersion = 2;
    std::vector<uint8_t> file = data.Write();
    // The loaders themselves refuse version 2, yet the walk below succeeds, because its readers do
    // not pass an unread version on as a failure. The record count of 1 shows that TXTR was still
    // read.
    EXPECT_FALSE(EmbeddedTextures_Load(FindChunk(file, "EMBI")));
    EXPECT_FALSE(TextureGroups_Load(FindChunk(file, "TGIN")));
    ASSERT_TRUE(ReadTextureChunks(file));
    EXPECT_EQ(EmbeddedTextures_Count(), 0);
    EXPECT_EQ(EmbeddedTextures_Fallback(), nullptr);
    EXPECT_EQ(TextureGroup_Count(), 0);
    EXPECT_EQ(TexturePages_RecordCount(), 1);
}

// Spoils the u32 at a position of the chunk's body.
void Spoil(std::vector<uint8_t>& file, const char* tag, uint32_t at, uint32_t value)
{
    // The tag must be in the file: for a missing one FindChunk gives offset 0, and the value would
    // overwrite the start of the file.
    const GameDataChunk chunk = FindChunk(file, tag);
    datafile::WriteU32(file, chunk.offset + at, value);
}

TEST_F(TexturePagesTest, ChunksReachingOutsideTheFileFailNamingChunkAndOffset)
{
    TextureDataFile data;
    data.records = {ImageRecord(SolidPng(4, 4, kPageRed))};
    data.entries = {datafile::WholeImageEntry(4, 4, 0)};
    data.embedded = {{"fallbacktexture", 0}};
    datafile::TextureGroupRecord group;
    group.name = "castle";
    data.groups = {group};
    // The positions count from the chunk's body. In TPAG and TXTR the count is at 0 and the first
    // position at 4; in EMBI and TGIN a version comes first, so the list starts at 8. TXTR's 8 +
    // 24 is the seventh word of its one record, the image's position. The value 0xFFFFFF00 lies
    // far outside the file, and adding a record's 28 or 32 bytes to it does not wrap.
    const struct {
        const char* name;
        const char* tag;
        uint32_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"a TPAG entry past the end", "TPAG", 4, 0xFFFFFF00, "chunk \"TPAG\""},
        {"a TPAG count past the chunk", "TPAG", 0, 1000, "chunk \"TPAG\""},
        {"a TXTR record past the end", "TXTR", 4, 0xFFFFFF00, "texture 0 at a position with 28 bytes"},
        {"a TXTR image past the end", "TXTR", 8 + 24, 0xFFFFFF00, "the image of texture 0"},
        {"an EMBI name outside", "EMBI", 8, 0xFFFFFF00, "chunk \"EMBI\""},
        {"an EMBI entry outside", "EMBI", 12, 0xFFFFFF00, "the entry of texture 0"},
        {"a TGIN record outside", "TGIN", 8, 0xFFFFFF00, "a group record of 32 bytes"},
    };
    for (const auto& c : cases) {
        // A new copy for each case leaves one spoiled word in it and nothing from the case before.
        std::vector<uint8_t> file = data.Write();
        Spoil(file, c.tag, c.at, c.value);
        ConsoleCapture console;
        EXPECT_FALSE(ReadTextureChunks(file)) << c.name;
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << c.name << ": " << console.Text();
        EXPECT_NE(console.Text().find("at offset"), std::string::npos) << c.name;
        // Chunks ahead of the bad one have already been read, for example TGIN, TPAG and TXTR when
        // EMBI fails. The tables are emptied while this case's file still exists.
        ResetTextures();
    }
}

TEST_F(TexturePagesTest, RunTimeRowsAreTakenAgainDataFileRowsStay)
{
    const uint32_t pixel = kPageRed;
    const int32_t first = GR_Texture_Create(1, 1, &pixel, 4, 6, 0);
    const int32_t second = GR_Texture_Create(1, 1, &pixel, 4, 6, 0);
    GR_Texture_Unload(first);
    EXPECT_EQ(GR_Texture_GetRow(first), nullptr);
    // The freed id is handed out again, so the count stays at 2 and an id kept after
    // GR_Texture_Unload may later name another page.
    EXPECT_EQ(GR_Texture_Create(1, 1, &pixel, 4, 6, 0), first);
    EXPECT_EQ(GR_Texture_Count(), 2);

    TextureDataFile data;
    data.records = {ImageRecord(SolidPng(4, 4, kPageRed))};
    datafile::TextureGroupRecord group;
    group.name = "level";
    group.type = 1;
    group.textures = {0};
    data.groups = {group};
    std::vector<uint8_t> file = data.Write();
    ASSERT_TRUE(ReadTextureChunks(file));
    const int32_t page = TexturePages_PageOfRecord(0);
    // Set by hand, so that the flag being false afterwards is the work of GR_Texture_Unload.
    TextureGroup_Get(0)->loaded = true;
    GR_Texture_Unload(page);
    // A page of the data file keeps its row, since entries refer to it by id; unloading drops the
    // texture and marks its group as no longer loaded.
    ASSERT_NE(GR_Texture_GetRow(page), nullptr);
    EXPECT_EQ(GR_Texture_GetRow(page)->texture, nullptr);
    EXPECT_FALSE(TextureGroup_Get(0)->loaded);
    EXPECT_EQ(GR_Texture_GetRow(second)->group, -1);
}

TEST_F(TexturePagesTest, AssumeReadyAnswersTheRowWithoutATexture)
{
    TextureDataFile data;
    data.records = {FileRecord(16, 16, 0)};
    std::vector<uint8_t> file = data.Write();
    ASSERT_TRUE(ReadTextureChunks(file));
    // With autoload off, asking for the page starts no load that could change the answers below.
    TextureLoadManager_Get()->autoload = false;
    const int32_t page = TexturePages_PageOfRecord(0);
    // The second argument asks for the row even while it has no texture. It does not stretch to
    // ids outside the table, such as 99.
    EXPECT_NE(GR_Texture_Get(page, true, false, false, true), nullptr);
    EXPECT_EQ(GR_Texture_Get(page, false, false, false, true), nullptr); // no fallback
    EXPECT_EQ(GR_Texture_Get(99, true, false, false, true), nullptr);
}

// A dynamic group's page beside a fallback texture in the data file.
class FallbackTest : public TexturePagesTest {
protected:
    // Record 0 is the green fallback inside the data file and record 1 the page under test. The
    // group has neither directory nor extension, so its file is the group's name with "_0", as in
    // level_0. An empty groupPage writes no file, which leaves the page without an image of its
    // own.
    void Load(const char* groupName, std::vector<uint8_t> groupPage)
    {
        TextureDataFile data;
        data.records = {ImageRecord(SolidPng(4, 4, kPageGreen)), FileRecord(4, 4, 0)};
        data.entries = {datafile::WholeImageEntry(4, 4, 0)};
        data.embedded = {{"fallbacktexture", 0}};
        datafile::TextureGroupRecord group;
        group.name = groupName;
        group.type = 1;
        group.textures = {1};
        data.groups = {group};
        m_file = data.Write();
        ASSERT_TRUE(ReadTextureChunks(m_file));
        m_page = TexturePages_PageOfRecord(1);
        if (!groupPage.empty())
            GameFolders::Write(m_folders.BundleFile(std::string(groupName) + "_0"), groupPage);
    }

    GameFolders m_folders{"FallbackTest"};
    std::vector<uint8_t> m_file;
    int32_t m_page = -1;
};

TEST_F(FallbackTest, InExplicitModeAMissingPageDrawsTheFallbackAndLoadsNothing)
{
    // The image is there to be read, so green on screen and no requests show that the setting held
    // the load back, not a missing file.
    Load("level", SolidPng(4, 4, kPageRed));
    TextureLoadManager_Get()->autoload = false;
    EXPECT_EQ(DrawnColour(m_page), kPageGreen);
    EXPECT_EQ(TextureLoadManager_Get()->PageRequestCount() + TextureLoadManager_Get()->GroupRequestCount(), 0);
    const TexturePage* row = GR_Texture_GetRow(m_page);
    EXPECT_TRUE(row->borrowed);
    EXPECT_EQ(row->width, 4); // its own sizes stay

    // Loading the page replaces the borrowed texture.
    TextureLoadManager_Get()->async = false;
    ASSERT_TRUE(GR_Texture_Fetch(m_page, false, true, true, false));
    EXPECT_FALSE(row->borrowed);
    EXPECT_EQ(DrawnColour(m_page), kPageRed);
}

// Outside the test because the firstPage hook is a lambda without captures.
int32_t g_defaultSpritePage = -1;

TEST_F(FallbackTest, TheDefaultSpritesPageIsDrawnBeforeTheFallback)
{
    Load("level", {});
    TextureLoadManager_Get()->autoload = false;
    const uint32_t pixel = kPageBlue;
    // The sprite's page is a single pixel but is drawn over the missing page's own 4 x 4, so the
    // pixel read at (2, 2) is blue.
    g_defaultSpritePage = GR_Texture_Create(1, 1, &pixel, 4, 6, 0);
    TextureSpriteHooks hooks;
    hooks.exists = [](int32_t sprite) { return sprite == 5; };
    hooks.firstPage = [](int32_t) { return g_defaultSpritePage; };
    Texture_SetSpriteHooks(hooks);
    const struct {
        int32_t defaultSprite;
        uint32_t drawn;
    } cases[] = {{5, kPageBlue}, {6, kPageGreen}, {-1, kPageGreen}}; // sprite 6 does not exist
    // One page goes through the cases in turn, so green after blue shows that the substitute is
    // chosen again at a draw and that an earlier borrowed texture does not stick.
    for (const auto& c : cases) {
        TextureLoadManager_Get()->defaultSprite = c.defaultSprite;
        EXPECT_EQ(DrawnColour(m_page), c.drawn) << c.defaultSprite;
        EXPECT_TRUE(GR_Texture_GetRow(m_page)->borrowed);
    }
}

TEST_F(FallbackTest, AnEngineGroupStillLoadsOnDemandInExplicitMode)
{
    Load("__ZZ__overlay", SolidPng(4, 4, kPageRed));
    TextureLoadManager_Get()->autoload = false;
    // A load run at once is finished within the draw that asks for it, so a single draw already
    // shows red.
    TextureLoadManager_Get()->async = false;
    EXPECT_TRUE(GR_Texture_GetRow(m_page)->engineGroup);
    EXPECT_EQ(DrawnColour(m_page), kPageRed);
}

TEST_F(FallbackTest, APageWhoseImageWillNotDecodeDrawsTheFallback)
{
    std::vector<uint8_t> broken = SolidPng(4, 4, kPageRed);
    // The end of the PNG is cut off while its header stays, so the file is found and recognised
    // and fails in decoding.
    broken.resize(broken.size() - 30);
    Load("level", broken);
    TextureLoadManager_Get()->async = false;
    DebugConsoleCapture console;
    DrawnColour(m_page); // the broken image is found out when first drawn
    EXPECT_EQ(DrawnColour(m_page), kPageGreen);
    EXPECT_TRUE(GR_Texture_GetRow(m_page)->failed);
    EXPECT_TRUE(console.Heard("ReadPNG :: a PNG error occured"));
    // A page made from a malformed image at run time is substituted the same way.
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(broken.size(), __FILE__, __LINE__, false));
    // The block comes from MemoryManager because the page takes it over; a vector's own memory
    // could not be handed on like this.
    std::memcpy(image, broken.data(), broken.size());
    const int32_t made = GR_Texture_CreateFromImage(image, uint32_t(broken.size())); // the page takes the block
    DrawnColour(made);
    EXPECT_EQ(DrawnColour(made), kPageGreen);
}

TEST_F(TexturePagesTest, DebugLinesNameTheGroupOrNoneAboveLevelOne)
{
    const uint32_t pixel = kPageRed;
    const int32_t page = GR_Texture_Create(1, 1, &pixel, 4, 6, 0);
    GR_Texture_Preload(page);
    // The pointer is used through the whole loop: flushing takes the texture out of GPU memory but
    // keeps its record.
    GPUTexture* texture = GR_Texture_GetRow(page)->texture;
    ASSERT_TRUE(texture->flags & kTexGPUMemory);
    const struct {
        int32_t level;
        bool heard;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        Texture_SetDebugLevel(c.level);
        ConsoleCapture console;
        GR_D3D_FlushTexture(texture);
        // The page was made at run time and has no group, hence "None". The search result is
        // compared with the expected flag, so levels 0 and 1 also check that the line is absent.
        EXPECT_EQ(console.Text().find("Texture flushed - Group: None, Texture ID: " + std::to_string(page) +
                                      ", Width: 1, Height 1\n") != std::string::npos,
                  c.heard)
            << c.level;
        // The flush has emptied the GPU memory, so the texture is loaded again to give the next
        // level something to flush.
        GR_Texture_Preload(page);
    }
}

TEST_F(TexturePagesTest, PagesFromAlphaAndFromBitmaps)
{
    const uint8_t alpha[4] = {0, 64, 128, 255};
    const int32_t white = GR_Texture_CreateFromAlpha(2, 2, alpha);
    const GPUTexture* texture = GR_Texture_GetRow(white)->texture;
    uint32_t texel;
    // Texels are 4 bytes, so offset 4 is the second one. Its alpha of 64 becomes the 0x40 on top
    // of white.
    std::memcpy(&texel, texture->cpuCopy + 4, 4);
    EXPECT_EQ(texel, 0x40FFFFFFu);
    CBitmap32 bitmap(3, 2, 0x0000FF);
    const int32_t page = GR_Texture_CreateFromBitmap32(&bitmap);
    EXPECT_EQ(GR_Texture_GetRow(page)->width, 3);
    EXPECT_EQ(GR_Texture_CreateFromBitmap32(nullptr), -1);
}

TEST(BuiltinImages, SeventeenImagesPaintedAtStart)
{
    GR_BuiltinImage_Register();
    TexturePages_InstallHooks();
    // A sample from the ends of the list: the valid indexes run from 0 to 16, and 17 and -1 are
    // checked below to give null.
    const struct {
        int32_t index;
        ImageKind kind;
        int32_t width, height;
    } cases[] = {{0, IMAGE_RAW, 64, 64}, {1, IMAGE_RAW, 64, 64}, {14, IMAGE_RAW, 64, 64},
                 {15, IMAGE_RAW, 256, 128}, {16, IMAGE_PNG, 64, 64}};
    for (const auto& c : cases) {
        uint32_t length = 0;
        const uint8_t* image = GR_BuiltinImage_Data(c.index, &length);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(GR_BuiltinImage_Contains(image), true);
        // The distance is measured from image 0, so this checks the spacing inside the pack and
        // not the alignment of the address itself.
        EXPECT_EQ(uintptr_t(image - GR_BuiltinImage_Data(0, &length)) % 128, 0u);
        ImageHeader header;
        ASSERT_TRUE(Image_ReadHeader(image, length, &header)) << c.index;
        EXPECT_EQ(header.kind, c.kind);
        // Width and height are compared as one number, for example 256128 for 256 x 128.
        EXPECT_EQ(header.width * 1000 + header.height, c.width * 1000 + c.height) << c.index;
    }
    uint32_t length = 0;
    EXPECT_EQ(GR_BuiltinImage_Data(17, &length), nullptr);
    EXPECT_EQ(GR_BuiltinImage_Texture(-1), nullptr);
    GPUTexture* pixel = GR_BuiltinImage_Texture(1);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->width, 64);
    // The records of built-in images never free the pack's memory.
    GR_D3D_FreeTexture(pixel);
    EXPECT_FALSE(GR_BuiltinImage_Contains(&length));
    const uint8_t* pixelImage = GR_BuiltinImage_Data(1, &length);
    // Decoding after the texture was freed shows that the image's bytes are still there.
    ImagePixels pixels = Image_Decode(pixelImage, length, false, false);
    ASSERT_NE(pixels.pixels, nullptr);
    // Rows are 64 pixels of 4 bytes and alpha is the fourth, so the centre (32, 32) is at (2048 +
    // 32) * 4 + 3 = 8323. The next line looks 8 pixels to the right.
    EXPECT_EQ(pixels.pixels[(32 * 64 + 32) * 4 + 3], 255); // the pixel shape's centre (particle shape 0)
    EXPECT_EQ(pixels.pixels[(32 * 64 + 40) * 4 + 3], 0);   // beside it
    EXPECT_EQ(pixels.pixels[3], 0);                        // its corner
}

} // namespace
