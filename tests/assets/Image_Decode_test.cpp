// The image kinds by their first bytes; PNG colour types and depths to RGBA, halving by the global texture scale;
// GIF transparency, colour bleed and interlaced rows; JPEG of 1, 3 and 4 components; the DDS headers accepted;
// "RAW " pixels in place; malformed and oversized images refused with a line naming the cause; decode jobs.
#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/DDS_Header.h"
#include "assets/GIF_Read.h"
#include "assets/Image_DecodeJob.h"
#include "assets/Image_Formats.h"
#include "assets/JPEG_Main.h"
#include "assets/PNG_Decode.h"
#include "core/JobManager.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Checks the image decoders on images built or patched in memory: good ones by their pixels,
// refused ones by the absence of pixels and by the console line naming the cause. The small
// wrappers call one decoder each and put its pixels and size into a Decoded; later tests go
// through Image_Decode, which picks the decoder itself, and through the worker jobs, whose
// callback reports to a JobAnswer. The width and height start at -1, so that a refusal can be seen
// to leave them alone. The global texture scale, the device factory and the waiting JobAnswer are
// shared state that a test has to set before the call that depends on it.
Decoded DecodePng(const std::vector<uint8_t>& bytes, bool scale = false)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = PNG_Decode(bytes.data(), uint32_t(bytes.size()), &width, &height, scale);
    return Decoded(pixels, width, height);
}

Decoded DecodeGif(const std::vector<uint8_t>& bytes, bool bleed)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = ReadGIF(bytes.data(), uint32_t(bytes.size()), &width, &height, bleed);
    return Decoded(pixels, width, height);
}

Decoded DecodeJpeg(const std::vector<uint8_t>& bytes)
{
    int32_t width = -1, height = -1;
    uint8_t* pixels = JPEG_Decode(bytes.data(), uint32_t(bytes.size()), &width, &height);
    return Decoded(pixels, width, height);
}

// Keeps the global texture scale of a test from the next.
struct ScaleGuard {
    // A destructor runs on the early return of a failed ASSERT too, so the next test starts at
    // scale 1 either way.
    ~ScaleGuard() { Image_SetGlobalScale(1); }
};

TEST(ImageKinds, TheFirstBytesNameTheKind)
{
    // The last row holds the near misses: two of the three JPEG bytes are too few, and a BMP start
    // is no known kind.
    const struct {
        std::vector<uint8_t> bytes;
        ImageKind kind;
    } cases[] = {
        {{'R', 'A', 'W', ' '}, IMAGE_RAW},           {{'G', 'I', 'F', '8', '9'}, IMAGE_GIF},
        {{0x89, 'P', 'N', 'G'}, IMAGE_PNG},          {{'f', 'i', 'o', 'q'}, IMAGE_QOI},
        {{'2', 'z', 'o', 'q'}, IMAGE_QOI},           {{0xFF, 0xD8, 0xFF}, IMAGE_JPEG},
        {{'D', 'D', 'S', ' '}, IMAGE_DDS},           {{0x13, 0xAB, 0xA1, 0x5C}, IMAGE_ASTC},
        {{0xFF, 0xD8}, IMAGE_NONE},                  {{'B', 'M', 0, 0}, IMAGE_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Image_KindOf(c.bytes.data(), uint32_t(c.bytes.size())), c.kind);
    // A null pointer answers IMAGE_NONE even with a length that claims four bytes.
    EXPECT_EQ(Image_KindOf(nullptr, 4), IMAGE_NONE);
}

TEST(PNGDecode, EveryColourTypeAndDepthBecomesRGBA)
{
    const png_color red{255, 0, 0}, green{0, 255, 0};
    // Samples are packed as PNG stores them. The 1-bit byte 0xA0 is 1010 in its high bits, so the
    // four pixels are white, black, white, black. The single transparency entry of 0 belongs to
    // palette entry 0, so red turns transparent and green stays opaque. Of 16-bit samples the high
    // byte is kept: 0x1234 gives 0x12, and 0x00FF gives 0 where rounding would give 1.
    const struct {
        const char* name;
        PngSpec spec;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x40, 0xC0}, {}, {}}, {Rgba(0x40, 0x40, 0x40), Rgba(0xC0, 0xC0, 0xC0)}},
        {"1-bit grey", {4, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}, {}, {}},
         {Rgba(255, 255, 255), Rgba(0, 0, 0), Rgba(255, 255, 255), Rgba(0, 0, 0)}},
        {"grey and alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x80, 0x40}, {}, {}}, {Rgba(0x80, 0x80, 0x80, 0x40)}},
        {"RGB", {1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}}, {Rgba(1, 2, 3)}},
        {"palette without transparency", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {red, green}, {}},
         {Rgba(0, 255, 0), Rgba(255, 0, 0)}},
        {"palette with transparency", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {red, green}, {0}},
         {Rgba(0, 255, 0), Rgba(255, 0, 0, 0)}},
        {"16-bit RGBA", {1, 1, PNG_COLOR_TYPE_RGBA, 16, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0x80, 0x01}, {}, {}},
         {Rgba(0x12, 0xAB, 0x00, 0x80)}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = MakePng(c.spec);
        Decoded image = DecodePng(bytes);
        ASSERT_TRUE(image.ok) << c.name;
        EXPECT_EQ(image.pixels, c.expected) << c.name;
        int32_t width = 0, height = 0;
        // The header reader must accept whatever the full decoder accepts, and agree on the width.
        EXPECT_TRUE(PNG_ReadHeader(bytes.data(), uint32_t(bytes.size()), &width, &height)) << c.name;
        EXPECT_EQ(width, c.spec.width) << c.name;
    }
}

TEST(PNGDecode, TheGlobalScaleHalvesOnlyWhatAsksForIt)
{
    ScaleGuard guard;
    const std::vector<uint8_t> page = MakePngRGBA(256, 200, Pattern(256, 200));
    // Scales of 3 and 0 are refused; 4 is taken and stays in force for the rest of this test.
    EXPECT_FALSE(Image_SetGlobalScale(3));
    EXPECT_FALSE(Image_SetGlobalScale(0));
    ASSERT_TRUE(Image_SetGlobalScale(4));
    // A scale of 4 means two halvings: 256 x 200, then 128 x 100, then 64 x 50.
    Decoded quarter = DecodePng(page, true);
    EXPECT_EQ(quarter.width, 64);
    EXPECT_EQ(quarter.height, 50);
    EXPECT_EQ(DecodePng(page, false).width, 256);
    // A 3 x 1 image keeps its width although it asks for the scale.
    EXPECT_EQ(DecodePng(MakePngRGBA(3, 1, Pattern(3, 1)), true).width, 3);

    // Each halved pixel is the four source channels summed and divided by 4, the rest dropped.
    const std::vector<uint32_t> square = {Rgba(1, 0, 0, 255), Rgba(2, 0, 0, 255), Rgba(3, 0, 0, 255),
                                          Rgba(5, 9, 0, 255)};
    // The scale is still 4, yet a 2 x 2 image ends at 1 x 1 after one halving. Red is (1 + 2 + 3 +
    // 5) / 4 = 11 / 4 = 2, green 9 / 4 = 2, alpha 1020 / 4 = 255.
    Decoded one = DecodePng(MakePngRGBA(2, 2, square), true);
    ASSERT_EQ(one.width, 1);
    EXPECT_EQ(one.pixels[0], Rgba(2, 2, 0, 255));
}

TEST(PNGDecode, BrokenOrOversizedImagesAreRefusedWithTheCause)
{
    std::vector<uint8_t> truncated = MakePngRGBA(64, 64, Pattern(64, 64));
    truncated.resize(truncated.size() / 2);
    std::vector<uint8_t> notPng = MakePngRGBA(1, 1, {0});
    notPng[1] = 'Q';
    // 4096 x 4096 is below the side limit and exactly at the pixel budget, which leaves the data
    // check as the one to refuse it. Padding to 1024 bytes fixes the number in the expected
    // message.
    std::vector<uint8_t> hugeOfOneKiB = PngHeaderOnly(4096, 4096);
    hugeOfOneKiB.resize(1024, 0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"a truncated PNG", truncated, "ReadPNG :: a PNG error occured"},
        {"a wrong signature", notPng, "Not a PNG"},
        {"a 100000-pixel-wide header", PngHeaderOnly(100000, 10), "100000 x 10 pixels refused: a side above 16384"},
        {"4096 x 4096 in 1 KiB", hugeOfOneKiB, "4096 x 4096 pixels refused: 1024 bytes of data cannot hold them"},
    };
    for (const auto& c : cases) {
        DebugConsoleCapture console;
        Decoded image = DecodePng(c.bytes);
        EXPECT_FALSE(image.ok) << c.name;
        // A refused image leaves the caller's width as it was, at the -1 set by DecodePng.
        EXPECT_EQ(image.width, -1) << c.name;
        EXPECT_TRUE(console.Heard(c.message)) << c.name << ": " << console.Text();
    }
}

// The table has four entries because giflib makes colour maps of a power of two entries. Index 1
// is the grey that the bleed tests make transparent; a transparent index of -1 writes no graphics
// extension at all.
GifSpec ThreeColours(int width, int height, std::vector<uint8_t> indexes, int transparent)
{
    return {width, height, std::move(indexes), {{255, 0, 0}, {9, 9, 9}, {0, 0, 255}, {0, 255, 0}}, transparent, false};
}

TEST(GIFRead, TransparentPixelsBleedTheirOpaqueNeighboursColours)
{
    const std::vector<uint8_t> gif = MakeGif(ThreeColours(3, 1, {0, 1, 2}, 1));
    Decoded plain = DecodeGif(gif, false);
    ASSERT_TRUE(plain.ok);
    // Without bleeding, the transparent pixel keeps its table colour and loses its alpha alone.
    EXPECT_EQ(plain.pixels, (std::vector<uint32_t>{Rgba(255, 0, 0), Rgba(9, 9, 9, 0), Rgba(0, 0, 255)}));
    Decoded bled = DecodeGif(gif, true);
    // The average of the red and the blue neighbour, rounded down: 255 / 2 = 127 in red and in
    // blue. The alpha stays 0, so the bleed changes the hidden colour and not the visibility.
    EXPECT_EQ(bled.pixels[1], Rgba(127, 0, 127, 0));
    EXPECT_EQ(bled.pixels[0], Rgba(255, 0, 0));

    // Without opaque neighbours a transparent pixel keeps its colour.
    Decoded alone = DecodeGif(MakeGif(ThreeColours(1, 1, {1}, 1)), true);
    EXPECT_EQ(alone.pixels[0], Rgba(9, 9, 9, 0));
}

TEST(GIFRead, InterlacedRowsLandInTheirPlaces)
{
    // Nine rows are the fewest that give the first pass a second row: the rows are stored in the
    // order 0, 8, 4, 2, 6, 1, 3, 5, 7.
    GifSpec spec = ThreeColours(1, 9, {0, 1, 2, 3, 0, 1, 2, 3, 0}, -1);
    spec.interlaced = true;
    Decoded image = DecodeGif(MakeGif(spec), false);
    ASSERT_TRUE(image.ok);
    // Rows 3, 6 and 8 come from the fourth, third and first pass. A reader that took rows in
    // stored order would find indexes 2, 3 and 3 there instead of 3, 2 and 0.
    EXPECT_EQ(image.pixels[3], Rgba(0, 255, 0));
    EXPECT_EQ(image.pixels[6], Rgba(0, 0, 255));
    EXPECT_EQ(image.pixels[8], Rgba(255, 0, 0));
}

TEST(GIFRead, BrokenOrOversizedImagesAreRefusedWithTheCause)
{
    std::vector<uint8_t> truncated = MakeGif(ThreeColours(40, 40, std::vector<uint8_t>(1600, 2), -1));
    truncated.resize(truncated.size() - 20);
    // The first image descriptor follows the header, the screen and the 4-entry table: its width at 24 + 5.
    std::vector<uint8_t> oversized = MakeGif(ThreeColours(2, 1, {0, 1}, -1));
    // The header takes 6 bytes, the screen 7 and the table 12, so the image separator 0x2C is at
    // 25. Left and top fill 26 to 29, the width is at 30 and the height at 32, low byte first. The
    // check stops the test if the writer's layout ever differs, since the patches below would then
    // hit other bytes.
    ASSERT_EQ(oversized[25], 0x2C);
    // Low byte 0x20 and high byte 0x4E make 0x4E20, which is 20000.
    oversized[30] = 0x20;
    oversized[31] = 0x4E; // 20000
    std::vector<uint8_t> bigRaster = MakeGif(ThreeColours(2, 1, {0, 1}, -1));
    // Both sides become 0x1000 = 4096, within the side limit and at the budget, so that the
    // refusal must come from the few bytes of data.
    bigRaster[30] = bigRaster[32] = 0x00;
    bigRaster[31] = bigRaster[33] = 0x10; // a first image of 4096 x 4096 on a few bytes
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"a truncated GIF", truncated, "ReadGIF :: a GIF error occured"},
        {"no GIF at all", {'G', 'I', 'F', '8', '9', 'a'}, "ReadGIF :: a GIF error occured"},
        {"an oversized first image", oversized, "20000 x 1 pixels refused: a side above 16384"},
        {"a raster the data cannot fill", bigRaster, "4096 x 4096 pixels refused: 5 bytes of data cannot hold"},
    };
    for (const auto& c : cases) {
        DebugConsoleCapture console;
        EXPECT_FALSE(DecodeGif(c.bytes, true).ok) << c.name;
        EXPECT_TRUE(console.Heard(c.message)) << c.name << ": " << console.Text();
    }
}

// The screen is cleared memory: only the raster needs data. 35 bytes: the screen of 2000 x 2000 with a table of
// two colours, and an image of 1 x 1 whose codes are clear, index 1, end (3 bits each).
TEST(GIFRead, AScreenLargerThanItsImageIsFilledByTheImageAlone)
{
    // The sides are 0x07D0 = 2000, low byte first. The codes are packed from the low bit up: clear
    // 4, index 1 shifted by 3 and end 5 shifted by 6 add up to 4 + 8 + 320 = 332 = 0x014C, stored
    // as 0x4C, 0x01.
    const std::vector<uint8_t> gif = {'G',  'I',  'F',  '8',  '9',  'a',  0xD0, 0x07, 0xD0, 0x07, 0x80, 0,
                                      0,    10,   20,   30,   40,   50,   60,   0x2C, 0,    0,    0,    0,
                                      1,    0,    1,    0,    0,    2,    2,    0x4C, 0x01, 0,    0x3B};
    ASSERT_EQ(gif.size(), 35u);
    Decoded image = DecodeGif(gif, false);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 2000);
    EXPECT_EQ(image.height, 2000);
    EXPECT_EQ(image.pixels[0], Rgba(40, 50, 60));
    // Screen pixels outside the image are zero in all four channels, not table entry 0, which
    // would be 10, 20, 30.
    EXPECT_EQ(image.pixels[1], 0u);
    EXPECT_EQ(image.pixels.back(), 0u);
    // Bled, the pixels beside the image take its colour, as the bleed of the whole screen gives them.
    Decoded bled = DecodeGif(gif, true);
    ASSERT_TRUE(bled.ok);
    // The right and the diagonal neighbour take the colour with alpha 0; the pixel two to the
    // right has no opaque neighbour and stays zero.
    EXPECT_EQ(bled.pixels[1], Rgba(40, 50, 60, 0));
    EXPECT_EQ(bled.pixels[2000 + 1], Rgba(40, 50, 60, 0));
    EXPECT_EQ(bled.pixels[2], 0u);
    // This changes the plain image in place, so it follows the checks of its unbled pixels. The
    // decoder's own bleed must match this pass over the full screen.
    GIF_BleedColours(reinterpret_cast<uint8_t*>(image.pixels.data()), 2000, 2000);
    EXPECT_TRUE(bled.pixels == image.pixels);
}

// JPEG loses a little in colour conversion and rounding, so each byte may differ by up to 3. Byte
// 0 is red and byte 3 alpha; comparing whole words would not allow a tolerance.
void ExpectNear(uint32_t got, uint32_t want, const char* name)
{
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 3) << name << " byte " << shift / 8;
}

TEST(JPEGDecode, OneThreeAndFourComponents)
{
    // Three components end up opaque, grey is repeated into red, green and blue, and with four the
    // last sample lands in the alpha byte.
    const struct {
        const char* name;
        int components;
        std::vector<uint8_t> sample;
        uint32_t expected;
    } cases[] = {
        {"grey", 1, {128}, Rgba(128, 128, 128)},
        {"RGB", 3, {200, 40, 90}, Rgba(200, 40, 90)},
        {"four components copied as they are", 4, {10, 20, 30, 40}, Rgba(10, 20, 30, 40)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> samples;
        // One sample repeated over 16 x 16 pixels makes a flat image, which keeps the coding error
        // small.
        for (int i = 0; i < 16 * 16; ++i)
            samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        const std::vector<uint8_t> jpeg = MakeJpeg(16, 16, c.components, samples);
        Decoded image = DecodeJpeg(jpeg);
        ASSERT_TRUE(image.ok) << c.name;
        EXPECT_EQ(image.width, 16);
        // Pixel 17 is the second pixel of the second row (16 + 1), so the row length matters too.
        ExpectNear(image.pixels[17], c.expected, c.name);
        int32_t width = 0, height = 0;
        EXPECT_TRUE(JPEG_ReadHeader(jpeg.data(), uint32_t(jpeg.size()), &width, &height));
        EXPECT_EQ(height, 16);
    }
}

TEST(JPEGDecode, BrokenOrOversizedImagesAreRefusedWithTheCause)
{
    std::vector<uint8_t> samples(64 * 64 * 3);
    // A varied pattern keeps the coded data long, so that cutting the file in half ends it inside
    // the image and not in the headers.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 37 % 251);
    const std::vector<uint8_t> whole = MakeJpeg(64, 64, 3, samples);
    std::vector<uint8_t> truncated(whole.begin(), whole.begin() + whole.size() / 2);
    // The first 20 bytes hold the start marker and libjpeg's 18-byte JFIF segment, so the data
    // ends before any frame header.
    std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + 20);
    // The frame header's height at +5 and width at +7, big-endian.
    auto sized = [&whole](uint16_t width, uint16_t height) {
        std::vector<uint8_t> bytes = whole;
        // Finds the baseline frame marker, FF C0. Marker, length and sample precision take 5 bytes
        // before the size, and the bound on i + 8 keeps the four patched bytes inside the file.
        for (size_t i = 2; i + 8 < bytes.size(); ++i) {
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
                // The height comes first in the file, although the lambda takes the width first:
                // 20000 x 64 is stored as 00 40 4E 20.
                const uint8_t size[4] = {uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width)};
                std::memcpy(&bytes[i + 5], size, 4);
                break;
            }
        }
        return bytes;
    };
    // The table below keeps a bare pointer to this text, so the string has to live as long as the
    // loop. The byte count depends on the encoder and is therefore taken from the file itself.
    const std::string holds = "JPEG_Decode :: 4096 x 4096 pixels refused: " + std::to_string(whole.size()) +
                              " bytes of data cannot hold them";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"a truncated JPEG", truncated, "JPEG_Decode :: the data ends inside the image"},
        {"a JPEG cut inside its header", headerOnly, "JPEG_Decode :: "},
        {"a 20000-pixel-wide header", sized(20000, 64), "20000 x 64 pixels refused: a side above 16384"},
        {"4096 x 4096 on the data of 64 x 64", sized(4096, 4096), holds.c_str()},
    };
    for (const auto& c : cases) {
        DebugConsoleCapture console;
        EXPECT_FALSE(DecodeJpeg(c.bytes).ok) << c.name;
        EXPECT_TRUE(console.Heard(c.message)) << c.name << ": " << console.Text();
    }
}

// The flattest images libjpeg makes stay below the bound of 512 pixels a byte: one grey block costs 6 bits plain,
// and 2 bits in a progressive image's optimised codes.
TEST(JPEGDecode, FlatImagesOfEveryCodingPassTheDataCheck)
{
    // The tightest case is progressive grey: 2048 x 1024 pixels are 32768 blocks, at 2 bits each
    // about 8192 bytes. At 512 pixels a byte these could hold 4194304 pixels, twice the 2097152
    // needed.
    const struct {
        const char* name;
        int components;
        bool progressive;
    } cases[] = {{"grey", 1, false}, {"grey, progressive", 1, true}, {"RGB, progressive", 3, true}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> samples(size_t(2048) * 1024 * size_t(c.components), 90);
        const std::vector<uint8_t> jpeg = MakeJpeg(2048, 1024, c.components, samples, c.progressive);
        Decoded image = DecodeJpeg(jpeg);
        EXPECT_TRUE(image.ok) << c.name << " in " << jpeg.size() << " bytes";
    }
}

TEST(DDSHeader, OnlyTheKnownLayoutsAreAccepted)
{
    constexpr uint32_t kDXT5 = 0x35545844, kDX10 = 0x30315844;
    // DXT5 stores 4 x 4 pixels in 16 bytes, so an 8 x 8 level is 4 blocks or 64 bytes and 63 are
    // refused. A second level of 4 x 4 adds one block, hence 80 for two levels.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        uint32_t format;
    } cases[] = {
        {"DXT5", MakeDds(kDXT5, 4, 8, 8, 1, 0, 64), true, 5},
        {"pixel-format flags 5", MakeDds(kDXT5, 5, 8, 8, 1, 0, 64), false, 0},
        {"DX10 with BC7", MakeDds(kDX10, 4, 8, 8, 1, 98, 64), true, 16},
        {"DX10 with another format", MakeDds(kDX10, 4, 4, 4, 1, 28, 64), true, 6},
        {"no device format, a byte a texel", MakeDds(0xFFFFFFFF, 4, 8, 8, 1, 0, 64), true, kDDSFormatNone},
        // Its texture record would keep 8 x 8 bytes: a header of 16384 x 16384 would take 256 MiB of 4 bytes.
        {"no device format, less than a byte a texel", MakeDds(0xFFFFFFFF, 4, 8, 8, 1, 0, 63), false, 0},
        {"an unknown code", MakeDds(0x31545844, 4, 8, 8, 1, 0, 64), false, 0},
        {"block data shorter than the level", MakeDds(kDXT5, 4, 8, 8, 1, 0, 63), false, 0},
        {"two levels need both", MakeDds(kDXT5, 4, 8, 8, 2, 0, 64), false, 0},
        {"two levels", MakeDds(kDXT5, 4, 8, 8, 2, 0, 80), true, 5},
    };
    for (const auto& c : cases) {
        DDS_Info info{};
        EXPECT_EQ(DDS_ReadHeader(c.bytes.data(), uint32_t(c.bytes.size()), &info), c.accepted) << c.name;
        // Refused rows carry a 0 that stands for no expectation, so the format is compared on
        // acceptance alone.
        if (c.accepted) {
            EXPECT_EQ(info.format, c.format) << c.name;
        }
    }
    std::vector<uint8_t> none = MakeDds(0xFFFFFFFF, 4, 8, 8, 1, 0, 64);
    DDS_Info info{};
    ASSERT_TRUE(DDS_ReadHeader(none.data(), uint32_t(none.size()), &info));
    // Words 8 and 9 of the header, which MakeDds fills with these two marks, must come through
    // unchanged.
    EXPECT_EQ(info.reserved[0], 0x11111111u);
    EXPECT_EQ(info.reserved[1], 0x22222222u);
    std::vector<uint8_t> dx10 = MakeDds(kDX10, 4, 8, 8, 1, 98, 64);
    uint32_t copied = 0;
    uint8_t* blocks = DDS_CopyData(dx10.data(), uint32_t(dx10.size()), &copied);
    // The data starts after the 4-byte magic, the 124-byte header and the 20 bytes that a DX10
    // code adds: 148 in all. Here 64 bytes remain.
    EXPECT_EQ(copied, dx10.size() - 148);
    // The copy belongs to the caller and goes back through its own release function.
    DDS_FreeData(blocks);
}

// A few bytes can claim any size: runs, deflated zeros, Huffman codes of one bit, a GIF screen the image leaves
// empty. Each decoder refuses more pixels than the budget from the header, before it allocates or decodes, while
// today's data check lets every one of these through.
TEST(ImageBudget, DepartureEveryDecoderRefusesMorePixelsThanTheBudgetFromItsHeader)
{
    constexpr uint32_t kDXT5 = 0x35545844;
    // The screen of the 35-byte GIF above, with its image of 1 x 1.
    auto screen = [](uint16_t width, uint16_t height) {
        // Sides are stored low byte first; the rest is the same small GIF, so the file stays at 35
        // bytes whatever size it claims.
        std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                                    uint8_t(height >> 8), 0x80, 0, 0, 10, 20, 30, 40, 50, 60, 0x2C, 0, 0, 0, 0,
                                    1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
        return gif;
    };
    std::vector<uint8_t> runs = {'f', 'i', 'o', 'q', 0x01, 0x10, 0x00, 0x10, 0, 0, 0, 0}; // 4097 x 4096
    // 2100 runs of 8224 pixels cover 17270400, more than the 16781312 of 4097 x 4096, so a lack of
    // data cannot be the cause of the refusal.
    for (int i = 0; i < 2100; ++i) {
        runs.push_back(0x7F); // 8224 pixels a run
        runs.push_back(0xFF);
    }
    // Each image is just over the budget: 4097 x 4096 is 4096 pixels too many. The DDS is 4100
    // wide, a whole number of 4-pixel blocks, and carries its full byte per pixel.
    const struct {
        const char* decoder;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ReadPNG", ZeroPng(4097, 4096)},
        {"JPEG_Decode", FillerJpeg(4097, 4096, 4097 * 4096 / 256 + 64)},
        {"ReadGIF", screen(4097, 4096)},
        {"QOI_Decode", runs},
        {"DDS", MakeDds(kDXT5, 4, 4100, 4096, 1, 0, 4100 * 4096)},
    };
    for (const auto& c : cases) {
        DebugConsoleCapture console;
        ImagePixels image = Image_Decode(c.bytes.data(), uint32_t(c.bytes.size()), false, false);
        EXPECT_EQ(image.pixels, nullptr) << c.decoder;
        Image_FreePixels(&image);
        // The text starts after the width because that differs between the cases, 4097 or 4100.
        EXPECT_TRUE(console.Heard(" x 4096 pixels refused: more than the budget of 16777216 pixels")) << c.decoder
                                                                                                      << console.Text();
        EXPECT_TRUE(console.Heard(c.decoder)) << console.Text();
    }
    // At the budget the image decodes.
    const std::vector<uint8_t> atBudget = screen(4096, 4096);
    // 4096 x 4096 is exactly 16777216 pixels: the budget itself is still allowed.
    Decoded image = DecodeGif(atBudget, false);
    EXPECT_TRUE(image.ok);
    EXPECT_EQ(image.pixels[0], Rgba(40, 50, 60));
}

// A recording device of feature level 10.0: its textures are at most 8192 on a side.
GfxResult Level10Device(SDL_Window*, std::unique_ptr<GfxDevice>* device, std::string*)
{
    auto recorder = std::make_unique<GfxRecorder>();
    // The level is set before the recorder is handed over, so the device's maker finds the lower
    // limit from the start.
    recorder->SetFeatureLevel(GfxFeatureLevel::Level10_0);
    *device = std::move(recorder);
    return kGfxOk;
}

TEST(ImageDeviceLimit, ImagesWiderThanTheDevicesLargestTextureAreRefusedBeforeDecoding)
{
    // 8193 is one pixel above the device's limit and well below the general one of 16384, so the
    // same files must fail with this device and decode without any.
    const std::vector<uint8_t> rgb(8193 * 3, 90);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ReadPNG", MakePngRGBA(8193, 1, Pattern(8193, 1))},
        {"ReadGIF", MakeGif(ThreeColours(8193, 1, std::vector<uint8_t>(8193, 2), -1))},
        {"JPEG_Decode", MakeJpeg(8193, 1, 3, rgb)},
    };
    auto decodes = [](const std::vector<uint8_t>& bytes) {
        ImagePixels image = Image_Decode(bytes.data(), uint32_t(bytes.size()), false, false);
        // The result is noted before the pixels are released.
        const bool decoded = image.pixels != nullptr;
        Image_FreePixels(&image);
        return decoded;
    };
    {
        // The session lives in this block, so the device is gone by the time the loop after it
        // decodes the same images.
        RenderSession session{RenderSession::Device::Recorder, 64, 64};
        ASSERT_TRUE(session.Started());
        // A device made again tells its size too.
        GR_D3D_SetDeviceFactory(Level10Device);
        // The session started before the factory was replaced; making the device again goes
        // through Level10Device and brings the limit down to 8192.
        GR_D3D_RecreateDevice();
        for (const auto& c : cases) {
            DebugConsoleCapture console;
            EXPECT_FALSE(decodes(c.bytes)) << c.name;
            EXPECT_TRUE(console.Heard(std::string(c.name) +
                                      " :: 8193 x 1 pixels refused: a side above 8192, the device's largest texture"))
                << console.Text();
        }
        // A side equal to the limit is accepted.
        EXPECT_TRUE(decodes(MakePngRGBA(8192, 1, Pattern(8192, 1))));
    }
    // Without a device only the limit of 16384 holds.
    for (const auto& c : cases)
        EXPECT_TRUE(decodes(c.bytes)) << c.name;
}

// Lays out a 16-byte header of four words and then pixelBytes of filler. The size is given
// separately from width and height so that a test can claim more pixels than it supplies.
std::vector<uint8_t> Raw(uint32_t width, uint32_t height, uint32_t kind, size_t pixelBytes)
{
    std::vector<uint8_t> bytes(16 + pixelBytes, 0x5A);
    // Stored low byte first, the first word reads as the four characters "RAW ".
    const uint32_t header[4] = {0x20574152, width, height, kind};
    std::memcpy(bytes.data(), header, 16);
    return bytes;
}

TEST(ImageDecode, RawPixelsAreUsedInPlaceAndMustBeThere)
{
    // Kind 0 takes 4 bytes a pixel and kind 1 takes 2: 2 x 1 needs 8 bytes, 2 x 2 of kind 1 also
    // 8, and 2 x 2 of kind 0 needs 16, one more than the last buffer has.
    const std::vector<uint8_t> wide = Raw(2, 1, 0, 8), small = Raw(2, 2, 1, 8), short_ = Raw(2, 2, 0, 15);
    ImagePixels image = Image_Decode(wide.data(), uint32_t(wide.size()), false, false);
    // The pixels point just past the header of the input, so the input has to outlive the image.
    // As the image does not own them, it can be assigned again below without being freed.
    EXPECT_EQ(image.pixels, wide.data() + 16);
    EXPECT_FALSE(image.owned);
    EXPECT_EQ(image.format, kImageFormatRGBA8);
    image = Image_Decode(small.data(), uint32_t(small.size()), false, false);
    EXPECT_EQ(image.format, kImageFormatRGBA4);
    DebugConsoleCapture console;
    image = Image_Decode(short_.data(), uint32_t(short_.size()), false, false);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_TRUE(console.Heard("RAW :: 2 x 2 pixels refused: 15 bytes of data cannot hold them"));

    ImageHeader header;
    ASSERT_TRUE(Image_ReadHeader(small.data(), uint32_t(small.size()), &header));
    EXPECT_EQ(header.kind, IMAGE_RAW);
    EXPECT_EQ(header.bitsPerPixel, 16);
    // Image_KindOf knows this start as ASTC, yet the header reader answers false for it.
    const uint8_t astc[16] = {0x13, 0xAB, 0xA1, 0x5C};
    EXPECT_FALSE(Image_ReadHeader(astc, sizeof astc, &header));
}

// A decode job's answer, waited for.
struct JobAnswer {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    bool pixels = false;
    int32_t width = 0, height = 0;
    int64_t user = 0;

    // Called with the decoded pixels, or null after a failure, and responsible for freeing them.
    // It finds its JobAnswer through s_waiting, since a plain function pointer carries no object
    // of its own.
    static void Complete(uint8_t* pixels, int32_t width, int32_t height, int64_t user, bool)
    {
        JobAnswer* answer = s_waiting;
        std::lock_guard<std::mutex> hold(answer->lock);
        answer->pixels = pixels != nullptr;
        answer->width = width;
        answer->height = height;
        answer->user = user;
        // Set after the other fields and under the same lock, so a waiter that sees it also sees
        // the results.
        answer->answered = true;
        MemoryManager::Free(pixels);
        // Notified while the lock is still held: the waiter owns this object on its stack and
        // cannot leave Wait, and so destroy the condition variable, before the lock is released.
        answer->done.notify_all();
    }

    bool Wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate covers an answer that came before the wait began as well as spurious
        // wakeups. After 20 seconds without an answer the result is false and the test fails
        // instead of hanging.
        return done.wait_for(hold, std::chrono::seconds(20), [this] { return answered; });
    }

    // A single slot, so one job at a time can be waited for.
    static inline JobAnswer* s_waiting = nullptr;
};

TEST(ImageDecodeJob, DecodesOnAWorkerAndAnswersFailuresToo)
{
    JobManager_Start();
    const std::vector<uint8_t> png = MakePngRGBA(5, 3, Pattern(5, 3));
    {
        JobAnswer answer;
        // Set before the job is started, because a worker may answer before the starting call has
        // returned.
        JobAnswer::s_waiting = &answer;
        ASSERT_TRUE(PNG_DecodeAsync(png.data(), uint32_t(png.size()), JobAnswer::Complete, 77, -1, false));
        ASSERT_TRUE(answer.Wait());
        EXPECT_TRUE(answer.pixels);
        // Checks both sides in one number: 5 * 10 + 3 = 53.
        EXPECT_EQ(answer.width * 10 + answer.height, 53);
        EXPECT_EQ(answer.user, 77);
    }
    {
        // A QOI header claiming 1 x 1 pixel with no pixel data behind it. The job is still
        // accepted, and the failure arrives through the callback with null pixels and a width of
        // -1.
        const std::vector<uint8_t> broken = {'f', 'i', 'o', 'q', 1, 0, 1, 0, 0, 0, 0, 0};
        JobAnswer answer;
        JobAnswer::s_waiting = &answer;
        ASSERT_TRUE(QOI_DecodeAsync(broken.data(), uint32_t(broken.size()), JobAnswer::Complete, 5, -1, false));
        ASSERT_TRUE(answer.Wait());
        EXPECT_FALSE(answer.pixels);
        EXPECT_EQ(answer.width, -1);
    }
    // Empty data and a missing callback are refused by the call itself, so there is no answer to
    // wait for.
    EXPECT_FALSE(GIF_DecodeAsync(png.data(), 0, JobAnswer::Complete, 0, -1, false));
    EXPECT_FALSE(JPEG_DecodeAsync(png.data(), 4, nullptr, 0, -1, false));
}

} // namespace
