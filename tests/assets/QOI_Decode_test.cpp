// The run-length and difference image: each operation by hand-laid bytes, the fixture encoder's round trip in both
// forms, and streams that end early, run past their pixels, unpack past their stated length or disagree on size.
#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/QOI_Decode.h"
#include "datafile/QOI_Encode.h"

#include <gtest/gtest.h>

namespace {

// Builds a plain stream by hand: the magic, width and height as 16-bit values with the low byte
// first, four bytes left at zero, and the operations from byte 12 on. The tests pass such streams,
// or ones made by the fixture encoder, through Decode, which runs QOI_Decode and wraps the pixels
// and size it gives. Single operations are compared with exact pixels, whole images with their
// source, and malformed streams with the console line they must cause.
std::vector<uint8_t> Fioq(uint16_t width, uint16_t height, std::vector<uint8_t> ops)
{
    const uint8_t header[8] = {'f', 'i', 'o', 'q', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                               uint8_t(height >> 8)};
    std::vector<uint8_t> bytes(12 + ops.size(), 0);
    std::copy(std::begin(header), std::end(header), bytes.begin());
    std::copy(ops.begin(), ops.end(), bytes.begin() + 12);
    return bytes;
}

Decoded Decode(const std::vector<uint8_t>& bytes)
{
    // Starting at -1 keeps a size that was never written from looking like a real one.
    int32_t width = -1, height = -1;
    uint8_t* pixels = QOI_Decode(bytes.data(), uint32_t(bytes.size()), &width, &height);
    return Decoded(pixels, width, height);
}

// One image a single pixel high: the operations that follow the header, and the colour expected at
// one position in the row.
struct OpCase {
    const char* name;
    uint16_t width;
    std::vector<uint8_t> ops;
    size_t at;         // the pixel checked
    uint32_t expected;
};

TEST(QOIDecode, EachOperationGivesItsPixels)
{
    const uint32_t grey254 = Rgba(254, 254, 254);
    // Differences are signed and wrap within a byte: from the opaque black start pixel, -2 gives
    // 254. In 0xE7 0xC0 0x3F the four 5-bit fields after the leading 1110 are 15, -16, 1 and -1,
    // hence 15, 240, 1 and 254. In the alpha-only case 0x80 & 63 is 0, so the closing 0x00 fetches
    // that pixel back after 0xAA has changed the colour. With 0x07 in between, an empty entry is
    // shown; had it been stored again it would land at index 0 and the last pixel would be
    // transparent.
    const OpCase cases[] = {
        {"a short run of one is the start pixel", 1, {0x40}, 0, Rgba(0, 0, 0, 255)},
        {"index 0 starts empty", 1, {0x00}, 0, Rgba(0, 0, 0, 0)},
        {"0xAA takes 2 from red, green and blue", 1, {0xAA}, 0, grey254},
        {"a long run 0x60 0x00 is 33 pixels", 34, {0x60, 0x00, 0xAA}, 33, grey254},
        {"the long run covers pixel 32", 34, {0x60, 0x00, 0xAA}, 32, Rgba(0, 0, 0, 255)},
        {"a medium difference", 1, {0xC0 | 15, 0x8F}, 0, Rgba(15, 248, 255)},
        {"a large difference moves alpha too", 1, {0xE7, 0xC0, 0x3F}, 0, Rgba(15, 240, 1, 254)},
        {"a colour operation replaces the flagged channels", 1, {0xFA, 10, 30}, 0, Rgba(10, 0, 30, 255)},
        {"an alpha-only colour lands at index 0x80 & 63", 3, {0xF1, 0x80, 0xAA, 0x00}, 2, Rgba(0, 0, 0, 0x80)},
        {"an index operation leaves the index as it was", 3, {0xF1, 0x80, 0x07, 0x00}, 2, Rgba(0, 0, 0, 0x80)},
        {"a run past the last pixel stops at it", 2, {0xAA, 0x5F}, 1, grey254},
    };
    for (const OpCase& c : cases) {
        Decoded image = Decode(Fioq(c.width, 1, c.ops));
        // Stops the test here on failure, since the checks below index into the pixels.
        ASSERT_TRUE(image.ok) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.pixels[c.at], c.expected) << c.name << std::hex << " got " << image.pixels[c.at];
    }
}

TEST(QOIDecode, TheFixtureEncoderRoundTripsBothForms)
{
    // Unequal sides make a swap of width and height show up.
    std::vector<uint32_t> pixels = Pattern(61, 23);
    // Pixels 100 to 399 repeat pixel 99, a run of 300 within the 1403 pixels.
    for (size_t i = 100; i < 400; ++i)
        pixels[i] = pixels[99]; // a run longer than the short form
    const std::vector<uint8_t> fioq = datafile::EncodeFioq(pixels.data(), 61, 23);
    const std::vector<uint8_t> zoq = datafile::EncodeZoq(pixels.data(), 61, 23);
    // Makes sure the second stream really is the packed form, so the loop covers both.
    EXPECT_EQ(std::string(zoq.begin(), zoq.begin() + 4), "2zoq");
    for (const std::vector<uint8_t>* bytes : {&fioq, &zoq}) {
        Decoded image = Decode(*bytes);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 61);
        EXPECT_EQ(image.height, 23);
        EXPECT_EQ(image.pixels, pixels);
    }
    int32_t width = 0, height = 0;
    // The size can be read from the packed form's header without decoding its pixels.
    ASSERT_TRUE(QOI_ReadHeader(zoq.data(), uint32_t(zoq.size()), &width, &height));
    // Checks both sides in one comparison: 61 * 1000 + 23.
    EXPECT_EQ(width * 1000 + height, 61023);
}

TEST(QOIDecode, MalformedStreamsGiveNullAndNameTheCause)
{
    const std::vector<uint32_t> pixels = Pattern(16, 16);
    const std::vector<uint8_t> inner = datafile::EncodeFioq(pixels.data(), 16, 16);
    std::vector<uint8_t> otherSize = inner;
    // Byte 4 is the low byte of the width, so this inner image claims 15 x 16 while its wrapper
    // below still says 16 x 16.
    otherSize[4] = 15;
    // Each message is a part of the expected console line. The length limit in the 16 x 16 cases
    // is the 12-byte header plus 5 bytes for each of 256 pixels, 1292, so 1293 is the smallest
    // length refused. In the operation cut short, 0xAA completes one pixel and 0xFE then finds one
    // byte where its three flagged channels need three.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message; // null: no line is promised
    } cases[] = {
        {"fewer than 12 bytes", {'f', 'i', 'o', 'q', 1, 0, 1, 0}, nullptr},
        {"a wrong magic", {'f', 'i', 'o', 'x', 1, 0, 1, 0, 0, 0, 0, 0, 0x40}, nullptr},
        {"a width of 0", Fioq(0, 5, {0x40}), "0 x 5 pixels refused: a side of 0"},
        {"a side above 16384", Fioq(20000, 1, {0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF}), "a side above 16384"},
        {"the data ends early", Fioq(4, 1, {0xAA, 0xAA}), "the data ends after 2 of 4 pixels"},
        {"an operation cut short", Fioq(2, 1, {0xAA, 0xFE, 1}), "the data ends after 1 of 2 pixels"},
        {"data too short for its size", Fioq(4096, 4096, {0x7F, 0xFF}), "bytes of data cannot hold them"},
        {"unpacked past its stated length", datafile::ZoqAround(datafile::Bzip2Pack(inner), 16, 16, 100),
         "unpacks past its stated length"},
        // Refused before anything is unpacked: the stream could grow the block to the stated length.
        {"a stated length more than 16 x 16 can take",
         datafile::ZoqAround(datafile::Bzip2Pack(inner), 16, 16, 12 + 5 * 256 + 1),
         "the unpacked length 1293 is more than a 16 x 16 image takes (1292)"},
        {"a stated length of 4 GiB", datafile::ZoqAround(datafile::Bzip2Pack(inner), 16, 16, 0xFFFFFFFF),
         "the unpacked length 4294967295 is more than"},
        {"a stream cut short", datafile::ZoqAround({}, 16, 16, uint32_t(inner.size())), "ends early"},
        {"an inner image of another size",
         datafile::ZoqAround(datafile::Bzip2Pack(otherSize), 16, 16, uint32_t(otherSize.size())),
         "the unpacked image is 15 x 16, its header says 16 x 16"},
        {"an inner image that is no fioq", datafile::ZoqAround(datafile::Bzip2Pack({'x', 'y', 'z', 'w', 16, 0, 16, 0, 0,
                                                                                    0, 0, 0}),
                                                               16, 16, 12),
         "no \"fioq\" image"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, in place before Decode runs, so a line from an earlier case
        // cannot satisfy a later one.
        DebugConsoleCapture console;
        EXPECT_FALSE(Decode(c.bytes).ok) << c.name;
        if (c.message) {
            EXPECT_TRUE(console.Heard(c.message)) << c.name << ": " << console.Text();
        }
    }
}

} // namespace
