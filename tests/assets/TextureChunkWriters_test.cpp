// The fixture writers of the texture chunks against bytes laid out by hand from the chunk layouts.
#include "datafile/Chunk_EMBI.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TGIN.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/Writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using datafile::ReadU32;

// Builds small data files through the fixture writers and compares the finished bytes, or words
// read back with ReadU32, with positions worked out by hand. The first chunk's tag stands at 8,
// its length at 12 and its body at 16, and the expected positions count from there. Where a chunk
// holds names, WriteSTRG runs after it and before Finish, and TextAt then follows the stored
// positions to the text. Bytes and TextAt check no bounds, so the range, or the text up to its
// closing zero, must lie inside the file.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& file, size_t from, size_t count)
{
    return std::vector<uint8_t>(file.begin() + long(from), file.begin() + long(from + count));
}

std::string TextAt(const std::vector<uint8_t>& file, uint32_t at)
{
    return std::string(reinterpret_cast<const char*>(&file[at]));
}

TEST(TextureChunkWriters, TPAGListsItsEntriesOf22Bytes)
{
    datafile::Writer w;
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, {datafile::WholeImageEntry(4, 2, 1)});
    const std::vector<uint8_t> file = w.Finish();
    // 46 is the 8 bytes before the chunk, 8 of tag and length, 4 of count, 4 for one position and
    // the entry's 22. Stopping here on a mismatch also keeps the 38-byte slice below inside the
    // file.
    ASSERT_EQ(file.size(), 46u);
    EXPECT_EQ(at, std::vector<uint32_t>{24});
    // The length 30 is 4 + 4 + 22. The listed 24 counts from the start of the file, not of the
    // body, and the last two bytes are the index 1 given to WholeImageEntry.
    const std::vector<uint8_t> expected = {'T', 'P', 'A', 'G', 30, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0,
                                           0,   0,   0,   0,   4,  0, 2, 0, 0, 0, 0, 0, 4,  0, 2, 0,
                                           4,   0,   2,   0,   1,  0};
    EXPECT_EQ(Bytes(file, 8, 38), expected);
}

TEST(TextureChunkWriters, TPAGEntriesStartOnAnEvenPosition)
{
    datafile::Writer w;
    w.BeginChunk("PADS");
    // One byte of body ends this chunk at 8 + 8 + 1 = 17, so without padding the entry would land
    // on 17 + 8 + 4 + 4 = 33.
    w.U8(0);
    w.EndChunk();
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, {datafile::PageEntry{}});
    EXPECT_EQ(at[0] % 2, 0u);
}

TEST(TextureChunkWriters, TXTRRecordsOf28BytesThenTheImages)
{
    datafile::Writer w;
    datafile::TextureRecord image;
    image.flags = datafile::kTextureScalable;
    image.indexInGroup = 3;
    image.image = {0xAA, 0xBB};
    datafile::TextureRecord external;
    external.mipLevels = 2;
    external.width = 40;
    external.height = 30;
    datafile::WriteTXTR(w, {image, external});
    const std::vector<uint8_t> file = w.Finish();
    EXPECT_EQ(ReadU32(file, 16), 2u);
    const uint32_t first = ReadU32(file, 20), second = ReadU32(file, 24);
    // The count and two positions take 12 bytes from 16, which puts the records at 28 and 56 and
    // the image bytes at 84.
    EXPECT_EQ(first, 28u);
    EXPECT_EQ(second, 56u);
    const std::vector<uint32_t> fields = {ReadU32(file, 28), ReadU32(file, 32), ReadU32(file, 36), ReadU32(file, 40),
                                          ReadU32(file, 44), ReadU32(file, 48), ReadU32(file, 52)};
    EXPECT_EQ(fields, (std::vector<uint32_t>{1, 0, 2, 0, 0, 3, 84}));
    EXPECT_EQ(ReadU32(file, 60), 2u);  // mip levels
    EXPECT_EQ(ReadU32(file, 64), 0u);  // no image
    EXPECT_EQ(ReadU32(file, 68), 40u);
    EXPECT_EQ(ReadU32(file, 80), 0u);  // not in the data file
    EXPECT_EQ(Bytes(file, 84, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(TextureChunkWriters, TGINRecordsOfEightWordsAndTheirLists)
{
    datafile::Writer w;
    datafile::TextureGroupRecord castle;
    castle.name = "castle";
    castle.directory = "gfx";
    castle.extension = ".png";
    castle.type = 1;
    castle.textures = {0, 1};
    castle.sprites = {7};
    datafile::WriteTGIN(w, {castle});
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    EXPECT_EQ(ReadU32(file, 16), 1u); // version
    EXPECT_EQ(ReadU32(file, 20), 1u); // count
    const uint32_t record = ReadU32(file, 24);
    EXPECT_EQ(record, 28u);
    EXPECT_EQ(TextAt(file, ReadU32(file, record)), "castle");
    EXPECT_EQ(TextAt(file, ReadU32(file, record + 4)), "gfx");
    EXPECT_EQ(TextAt(file, ReadU32(file, record + 8)), ".png");
    EXPECT_EQ(ReadU32(file, record + 12), 1u);
    const uint32_t textures = ReadU32(file, record + 16), sprites = ReadU32(file, record + 20);
    // The lists follow the record's eight words. A list is a count and then its ids, so 2, 0, 1
    // takes 12 bytes and the sprites start right after it.
    EXPECT_EQ(textures, record + 32);
    EXPECT_EQ((std::vector<uint32_t>{ReadU32(file, textures), ReadU32(file, textures + 4), ReadU32(file, textures + 8)}),
              (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_EQ(sprites, textures + 12);
    EXPECT_EQ(ReadU32(file, sprites + 4), 7u);
    EXPECT_EQ(ReadU32(file, ReadU32(file, record + 24)), 0u); // no fonts
}

TEST(TextureChunkWriters, EMBIPairsANameWithAnEntry)
{
    datafile::Writer w;
    // The 24 is a position chosen by hand; no TPAG is written, so the writer has to store it as
    // given.
    datafile::WriteEMBI(w, {{"fallbacktexture", 24}}, 1);
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    EXPECT_EQ(ReadU32(file, 12), 16u); // body length
    EXPECT_EQ(ReadU32(file, 16), 1u);
    EXPECT_EQ(ReadU32(file, 20), 1u);
    EXPECT_EQ(TextAt(file, ReadU32(file, 24)), "fallbacktexture");
    EXPECT_EQ(ReadU32(file, 28), 24u);
}

} // namespace
