// Recording GIFs: the bytes of a GIF without frames, frames on the fixed palette and quantised ones read back with
// giflib (their blocks, offsets and colours), the limits and unknown ids that give -1, and the built-ins on a real
// surface.
#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/GIF_Write.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "support/BuiltinCaller.h"
#include "support/RenderFrame.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Records GIFs from pixels in memory or from surfaces, saves them to buffers and decodes the bytes
// again with giflib, so that blocks, indices and colours are judged by an independent reader. A
// GIF lives from Gif_Open through its frames to a save, and the save ends its id whether or not
// the write succeeds. Tests of the plain functions need no renderer; the built-ins run on a
// headless session. What a test leaves open is freed after it, GIFs before buffers.
constexpr size_t kScreenBytes = 13;
// 256 colours of three bytes. The 13 bytes before them are the signature of 6 and the screen
// descriptor of 7.
constexpr size_t kPaletteBytes = 768;

// Copies the used part of the buffer, not its capacity. An unknown id gives an empty vector, on
// which the size checks and giflib then fail.
std::vector<uint8_t> BufferBytes(int32_t id)
{
    const IBuffer* buffer = Buffer_Get(id);
    return buffer ? std::vector<uint8_t>(buffer->m_data, buffer->m_data + buffer->m_usedSize) : std::vector<uint8_t>{};
}

// The id of the buffer made last (the GIF's own).
int32_t NewestBuffer()
{
    // Takes the highest live id for the newest, which holds as long as no lower id was handed out
    // last.
    int32_t highest = -1, capacity = 0;
    Buffer_CountLive(&highest, &capacity);
    return highest;
}

// A GIF read back with giflib (closed with the object).
class ReadGif {
public:
    // giflib already reads the header while opening, so the bytes must be in place before the body
    // runs. If the slurp fails the file is closed and dropped, leaving File() null for a bad
    // header and for broken frames alike.
    explicit ReadGif(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        int error = 0;
        m_file = DGifOpen(this, Read, &error);
        if (m_file && DGifSlurp(m_file) != GIF_OK) {
            DGifCloseFile(m_file, &error);
            m_file = nullptr;
        }
    }
    ~ReadGif()
    {
        int error = 0;
        if (m_file)
            DGifCloseFile(m_file, &error);
    }
    // giflib keeps the address of this object as its user data, and two copies would close the
    // same file twice.
    ReadGif(const ReadGif&) = delete;
    ReadGif& operator=(const ReadGif&) = delete;

    const GifFileType* File() const { return m_file; }
    // Needs at least six bytes, so check File() first.
    std::string Signature() const { return std::string(m_bytes.begin(), m_bytes.begin() + 6); }
    // The colour of frame f's pixel (x, y) through the frame's own table.
    GifColorType Colour(int f, int x, int y) const
    {
        const SavedImage& frame = m_file->SavedImages[f];
        return frame.ImageDesc.ColorMap->Colors[Index(f, x, y)];
    }
    // The raster holds one index per pixel, row by row. Nothing is checked: the frame and the
    // position must exist.
    uint8_t Index(int f, int x, int y) const
    {
        const SavedImage& frame = m_file->SavedImages[f];
        return frame.RasterBits[y * frame.ImageDesc.Width + x];
    }

private:
    static int Read(GifFileType* file, GifByteType* into, int count)
    {
        auto* self = static_cast<ReadGif*>(file->UserData);
        // Hands out what is left at most; the short count at the end tells giflib that the data is
        // over.
        const int given = int(std::min<size_t>(size_t(count), self->m_bytes.size() - self->m_at));
        std::memcpy(into, self->m_bytes.data() + self->m_at, size_t(given));
        self->m_at += size_t(given);
        return given;
    }

    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
    GifFileType* m_file = nullptr;
};

// width x height pixels of one colour, as a surface reads back.
std::vector<uint32_t> Solid(int32_t width, int32_t height, uint32_t colour)
{
    return std::vector<uint32_t>(size_t(width) * height, colour);
}

// The pointer is good only while the vector lives; a temporary passed in the same call expression
// lasts long enough.
const uint8_t* Bytes(const std::vector<uint32_t>& pixels)
{
    return reinterpret_cast<const uint8_t*>(pixels.data());
}

class GifWriteTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Gif_FreeAll();
        Buffer_FreeAll();
    }
};

TEST_F(GifWriteTest, WithoutFramesTheFileIsAGIF87aScreenWithTheFixedPalette)
{
    // Background colours have red in the low byte, so 0x0000FF is pure red.
    const struct {
        uint32_t background;
        uint8_t index;
    } cases[] = {{0x000000, 0}, {0xFFFFFF, 255}, {0x0000FF, 224}};
    for (const auto& c : cases) {
        const int32_t buffer = Gif_SaveBuffer(Gif_Open(100, 50, c.background));
        const std::vector<uint8_t> bytes = BufferBytes(buffer);
        // The last byte is the trailer, 0x3B.
        ASSERT_EQ(bytes.size(), kScreenBytes + kPaletteBytes + 1) << c.background;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
        // Width and height are little-endian, so 100 is stored as 100, 0. The flags 0xF7 announce
        // a global table of 256 colours, and the background index and a zero aspect ratio follow.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 13),
                  (std::vector<uint8_t>{100, 0, 50, 0, 0xF7, c.index, 0}));
        EXPECT_EQ(bytes.back(), 0x3B);
        // Pure red is entry 224, shown as (239, 15, 31); entry 0 is the darkest (15, 15, 31).
        const uint8_t* red = &bytes[kScreenBytes + 224 * 3];
        EXPECT_EQ(std::vector<uint8_t>(red, red + 3), (std::vector<uint8_t>{239, 15, 31}));
        EXPECT_EQ(std::vector<uint8_t>(&bytes[kScreenBytes], &bytes[kScreenBytes] + 3),
                  (std::vector<uint8_t>{15, 15, 31}));
    }
    EXPECT_EQ(Gif_FixedPaletteIndex(255, 0, 0), 224);
}

TEST_F(GifWriteTest, FixedPaletteFramesCarryTheirBlocksAndKeepTheBackgroundOutsideTheSurface)
{
    const int32_t gif = Gif_Open(30, 20, 0xFFFFFF);
    const std::vector<uint32_t> red = Solid(30, 20, Rgba(255, 0, 0));
    ASSERT_EQ(Gif_AddFrame(gif, Bytes(red), 30, 20, 7, 10, 10, false), 0);
    // A delay above 255 needs both of its bytes: 300 is 0x012C, stored as 0x2C, 0x01.
    ASSERT_EQ(Gif_AddFrame(gif, Bytes(red), 30, 20, 300, 0, 0, false), 0);
    ASSERT_EQ(Gif_AddFrame(gif, nullptr, 30, 20, 1, 0, 0, false), 0); // a surface that could not be read

    ReadGif read(BufferBytes(Gif_SaveBuffer(gif)));
    ASSERT_NE(read.File(), nullptr);
    // With frames the signature changes from GIF87a to GIF89a, the version that defines the
    // extension blocks checked below.
    EXPECT_EQ(read.Signature(), "GIF89a");
    ASSERT_EQ(read.File()->ImageCount, 3);
    const uint16_t delays[3] = {7, 300, 1};
    for (int f = 0; f < 3; ++f) {
        const SavedImage& frame = read.File()->SavedImages[f];
        EXPECT_EQ(frame.ImageDesc.Left + frame.ImageDesc.Top, 0);
        EXPECT_EQ(frame.ImageDesc.Width * 100 + frame.ImageDesc.Height, 30 * 100 + 20);
        EXPECT_FALSE(frame.ImageDesc.Interlace);
        ASSERT_EQ(frame.ImageDesc.ColorMap->ColorCount, 256);
        // giflib lists the sub-block that follows the application name as a block of its own,
        // hence three and not two.
        ASSERT_EQ(frame.ExtensionBlockCount, 3) << f;
        const ExtensionBlock* blocks = frame.ExtensionBlocks;
        EXPECT_EQ(blocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(blocks[0].Bytes, blocks[0].Bytes + blocks[0].ByteCount), "NETSCAPE2.0");
        EXPECT_EQ(blocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        // Sub-block 1 with a loop count of 0: the animation repeats forever.
        EXPECT_EQ(std::vector<uint8_t>(blocks[1].Bytes, blocks[1].Bytes + blocks[1].ByteCount),
                  (std::vector<uint8_t>{1, 0, 0}));
        EXPECT_EQ(blocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
        // Flags of 0 declare no transparent colour, so the index 0xFF in the last byte has no
        // effect.
        EXPECT_EQ(std::vector<uint8_t>(blocks[2].Bytes, blocks[2].Bytes + blocks[2].ByteCount),
                  (std::vector<uint8_t>{0, uint8_t(delays[f] & 0xFF), uint8_t(delays[f] >> 8), 0xFF}));
    }
    // Offsets (10, 10): the right and bottom ten columns and rows lie outside the surface.
    for (const auto& at : {std::pair{0, 0}, {19, 9}, {20, 0}, {0, 10}, {29, 19}})
        EXPECT_EQ(read.Index(0, at.first, at.second), at.first < 20 && at.second < 10 ? 224 : 255)
            << at.first << "," << at.second;
    // Without an offset the surface covers the frame to its last corner.
    EXPECT_EQ(read.Index(1, 29, 19), 224);
    // Pixels that could not be read still make a frame, filled with the background, index 255 for
    // white.
    EXPECT_EQ(read.Index(2, 5, 5), 255);
}

TEST_F(GifWriteTest, QuantisedFramesDecodeBackToTheirColours)
{
    // 40 x 30 pixels learn from 40 samples, fewer than one cycle of 100: the cycle is one sample.
    const int32_t width = 40, height = 30;
    const uint32_t colours[4] = {Rgba(0, 0, 0), Rgba(255, 255, 255), Rgba(200, 30, 40), Rgba(20, 60, 220)};
    std::vector<uint32_t> pixels(size_t(width) * height);
    // Four quadrants of 20 x 15, one colour each: pixel (25, 20) takes colour 1 + 2 * 1 = 3.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = colours[(x / 20) + 2 * (y / 15)];
    }
    const int32_t gif = Gif_Open(width, height, 0);
    ASSERT_EQ(Gif_AddFrame(gif, Bytes(pixels), width, height, 4, 0, 0, true), 0);
    // The offset shifts the visible part: (35, 25) would read the surface at (45, 35), beyond its
    // 40 x 30.
    ASSERT_EQ(Gif_AddFrame(gif, Bytes(pixels), width, height, 4, 10, 10, true), 0);

    ReadGif read(BufferBytes(Gif_SaveBuffer(gif)));
    ASSERT_NE(read.File(), nullptr);
    ASSERT_EQ(read.File()->ImageCount, 2);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t want = pixels[size_t(y) * width + x];
            const GifColorType got = read.Colour(0, x, y);
            const int error = std::abs(got.Red - int(want & 0xFF)) + std::abs(got.Green - int(want >> 8 & 0xFF)) +
                              std::abs(got.Blue - int(want >> 16 & 0xFF));
            // The palette is learned and only comes close to the colours, so the differences of
            // the three channels may add up to 12.
            ASSERT_LE(error, 12) << x << "," << y;
        }
    }
    // Outside the surface a quantised frame is black.
    const GifColorType outside = read.Colour(1, 35, 25);
    EXPECT_EQ(outside.Red + outside.Green + outside.Blue, 0);
}

TEST_F(GifWriteTest, SizesOutsideTheLimitsUnknownIdsAndFailedWritesGiveMinusOne)
{
    // Each side must lie between 1 and 65535, the range of the 16-bit fields. The last pair keeps
    // to that but is refused for its area of 4294836225 pixels.
    for (const auto& size : {std::pair{0, 10}, {10, 0}, {-1, 5}, {65536, 1}, {1, 65536}, {65535, 65535}})
        EXPECT_EQ(Gif_Open(size.first, size.second, 0), -1) << size.first << " x " << size.second;

    const uint32_t pixel = Rgba(1, 2, 3);
    // No GIF is open yet and the refused sizes above took no slot, so 0 is as unknown as 7.
    for (int32_t unknown : {-1, 0, 7}) {
        EXPECT_EQ(Gif_AddFrame(unknown, Bytes({pixel}), 1, 1, 0, 0, 0, false), -1);
        EXPECT_EQ(Gif_SaveBuffer(unknown), -1);
        EXPECT_EQ(Gif_Save(unknown, "unknown.gif"), -1);
    }

    // The lowest free slot is taken again.
    EXPECT_EQ(Gif_Open(65535, 1, 0), 0);
    EXPECT_EQ(Gif_Open(2, 2, 0), 1);
    EXPECT_EQ(Gif_Open(2, 2, 0), 2);
    // Saving frees id 1, which the next open takes while 0 and 2 are still in use.
    ASSERT_GE(Gif_SaveBuffer(1), 0);
    EXPECT_EQ(Gif_Open(2, 2, 0), 1);

    // A buffer a script deleted meanwhile: the write fails, the id is freed.
    Buffer_Delete(NewestBuffer());
    EXPECT_EQ(Gif_SaveBuffer(1), -1);
    // The first -1 comes from the failed write, this one from the id that is gone.
    EXPECT_EQ(Gif_SaveBuffer(1), -1);

    // A file that cannot be written (its folder is a file).
    GameFolders folders("GifWriteTest");
    // A plain file named "taken" stands where the path needs a folder, so the save cannot create
    // its file.
    GameFolders::Write(folders.SaveFile("taken"), {1});
    EXPECT_EQ(Gif_Save(2, "taken/clip.gif"), -1);
    EXPECT_EQ(Gif_Save(2, "clip.gif"), -1); // freed by the failed save
}

TEST_F(GifWriteTest, ASmallQuantisedFrameIsRefusedUnlikeAFixedPaletteOne)
{
    const int32_t gif = Gif_Open(20, 20, 0);
    const std::vector<uint32_t> pixels = Solid(20, 20, Rgba(9, 9, 9));
    int32_t answer = 0;
    // 20 x 20 pixels are too few for the quantiser, and the refusal arrives as a script error. The
    // GIF stays open and takes the same pixels on the fixed palette; the single frame read back
    // shows that the refused one left nothing behind.
    EXPECT_EQ(ScriptErrorOf([&] { answer = Gif_AddFrame(gif, Bytes(pixels), 20, 20, 0, 0, 0, true); }),
              "Gif too small");
    EXPECT_EQ(Gif_AddFrame(gif, Bytes(pixels), 20, 20, 0, 0, 0, false), 0);
    ReadGif read(BufferBytes(Gif_SaveBuffer(gif)));
    ASSERT_NE(read.File(), nullptr);
    EXPECT_EQ(read.File()->ImageCount, 1);
}

// The built-ins on surfaces of a headless renderer.
class GifBuiltinsTest : public GifWriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        Function_Free();
        Gif_RegisterBuiltins();
        Start_Frame();
    }
    void TearDown() override
    {
        // Surfaces are released while the session still runs, as the member is destroyed only
        // after TearDown.
        GR_Surface_ReleaseAll();
        Function_Free();
        GifWriteTest::TearDown();
    }

    // A surface cleared to an opaque colour.
    int32_t ClearedSurface(int32_t width, int32_t height, uint32_t format, uint32_t colour)
    {
        const int32_t id = GR_Surface_Create(width, height, -1, format);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // give back an id. The target is reset afterwards, so later drawing does not land on this
        // surface.
        EXPECT_TRUE(GR_Surface_SetTarget(0, id, -1));
        GR_Draw_ClearAlpha(colour, 1.0f);
        GR_Surface_ResetTarget();
        return id;
    }

    // Builds the argument list as a script passes it: the GIF's number, a reference to the
    // surface, then the optional numbers, of which the delay comes first.
    double AddSurface(double gif, int32_t surface, std::vector<double> more)
    {
        std::vector<RValue> args(2 + more.size());
        RValue_InitReal(&args[0], gif);
        args[1] = Ref(kRefSurface, surface);
        for (size_t i = 0; i < more.size(); ++i)
            RValue_InitReal(&args[2 + i], more[i]);
        return CallWith("gif_add_surface", args.data(), int(args.size()));
    }

    RenderSession m_session{RenderSession::Device::Headless, 32, 32};
};

TEST_F(GifBuiltinsTest, FramesFromSurfacesOfTheirFormatOnly)
{
    // One dimension is not enough: the call gives -1 and reports an error.
    EXPECT_EQ(Call("gif_open", {100}), -1);
    EXPECT_EQ(error, "gif_open: must specify dimensions for gif");

    const double gif = Call("gif_open", {24, 24});
    ASSERT_EQ(gif, 0);
    const int32_t green = ClearedSurface(24, 24, 6, 0x00FF00);
    EXPECT_EQ(AddSurface(gif, green, {5, 0, 0, 0}), 0);

    const int32_t wide = ClearedSurface(8, 8, 15, 0x00FF00);
    DebugConsoleCapture console;
    // A surface of format 15 is refused with a console message, where format 6 was accepted; an
    // unknown GIF gives -1 too.
    EXPECT_EQ(AddSurface(gif, wide, {5}), -1);
    EXPECT_TRUE(console.Heard("gif_add_surface - can't add surface with format"));
    EXPECT_EQ(AddSurface(9, green, {5}), -1);

    const double buffer = Call("gif_save_buffer", {gif});
    ReadGif read(BufferBytes(int32_t(buffer)));
    ASSERT_NE(read.File(), nullptr);
    // Only the accepted surface became a frame.
    ASSERT_EQ(read.File()->ImageCount, 1);
    EXPECT_EQ(read.Index(0, 12, 12), Gif_FixedPaletteIndex(0, 255, 0));
    // The save above ended the id, so saving it again fails.
    EXPECT_EQ(Call("gif_save_buffer", {gif}), -1);
}

} // namespace
