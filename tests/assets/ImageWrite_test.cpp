// Writing PNG images: what write_png_file stores in the save area or appends to a byte buffer decodes back to the
// pixels given, alpha and all; a write libpng refuses stores nothing; the renderer's save path reaches the writer.
#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/ImageWrite.h"
#include "assets/PNG_Decode.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Surface.h"

#include <gtest/gtest.h>

namespace {

// The PNG's pixels as words; empty when it does not decode.
std::vector<uint32_t> DecodedWords(const std::vector<uint8_t>& png, int32_t width, int32_t height)
{
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_Decode(png.data(), uint32_t(png.size()), &w, &h, false);
    std::vector<uint32_t> words = w == width && h == height ? AsWords(pixels, size_t(w) * h) : std::vector<uint32_t>{};
    PNG_DecodeFree(pixels);
    return words;
}

// The bytes of the buffer's used range.
std::vector<uint8_t> WrittenBufferBytes(int32_t id)
{
    const IBuffer* buffer = Buffer_Get(id);
    return buffer ? std::vector<uint8_t>(buffer->m_data, buffer->m_data + buffer->m_usedSize) : std::vector<uint8_t>{};
}

class ImageWriteTest : public ::testing::Test {
protected:
    void TearDown() override { Buffer_FreeAll(); }

    GameFolders m_folders{"ImageWriteTest"};
};

TEST_F(ImageWriteTest, FilesAndBuffersDecodeBackToThePixelsAlphaKept)
{
    const struct {
        int32_t width, height;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {1, 1, {Rgba(10, 20, 30, 40)}},
        {3, 2, Pattern(3, 2)},
        {5, 7, std::vector<uint32_t>(35, Rgba(255, 0, 0, 0))},
    };
    for (const auto& c : cases) {
        const std::string name = "shots/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        ASSERT_TRUE(write_png_file(name.c_str(), c.pixels.data(), c.width, c.height, -1)) << name;
        EXPECT_EQ(DecodedWords(GameFolders::Read(m_folders.SaveFile(name)), c.width, c.height), c.pixels) << name;

        // A buffer keeps what it held: the stream follows it.
        const int32_t buffer = Buffer_Create(4, BUFFER_GROW, 1);
        const uint8_t before[3] = {1, 2, 3};
        ASSERT_EQ(Buffer_WriteBytesById(buffer, before, 3), 0);
        ASSERT_TRUE(write_png_file(nullptr, c.pixels.data(), c.width, c.height, buffer));
        std::vector<uint8_t> bytes = WrittenBufferBytes(buffer);
        ASSERT_GT(bytes.size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), std::vector<uint8_t>(before, before + 3));
        EXPECT_EQ(DecodedWords({bytes.begin() + 3, bytes.end()}, c.width, c.height), c.pixels) << name;
    }
}

TEST_F(ImageWriteTest, AWriteThatFailsStoresNothing)
{
    // libpng refuses a header wider than its limit: the stage's line, no file, no byte in the buffer.
    const uint32_t pixel = Rgba(1, 2, 3);
    DebugConsoleCapture console;
    EXPECT_FALSE(write_png_file("wide.png", &pixel, 2000000, 1, -1));
    EXPECT_TRUE(console.Heard("[write_png_file] Error during writing header\n"));
    EXPECT_TRUE(GameFolders::Read(m_folders.SaveFile("wide.png")).empty());
    const int32_t buffer = Buffer_Create(4, BUFFER_GROW, 1);
    EXPECT_FALSE(write_png_file(nullptr, &pixel, 2000000, 1, buffer));
    EXPECT_TRUE(WrittenBufferBytes(buffer).empty());

    // A file that cannot be opened (its folder is a file) answers false without a line.
    GameFolders::Write(m_folders.SaveFile("taken"), {1});
    DebugConsoleCapture quiet;
    EXPECT_FALSE(write_png_file("taken/shot.png", &pixel, 1, 1, -1));
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(ImageWriteTest, TheRenderersSavePathWritesThroughTheInstalledWriter)
{
    ImageWrite_InstallHooks();
    const std::vector<uint32_t> pixels = Pattern(4, 4);
    EXPECT_TRUE(GR_SavePNG("surface.png", -1, pixels.data(), 4, 4));
    EXPECT_EQ(DecodedWords(GameFolders::Read(m_folders.SaveFile("surface.png")), 4, 4), pixels);
    GR_SetPngWriter(nullptr);
}

} // namespace
