// The fixture writers of the ACRV and SEQN chunks against bytes laid out by hand from the chunk layouts.
#include "datafile/Chunk_ACRV.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using datafile::ReadU32;

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& file, size_t from, size_t to)
{
    return std::vector<uint8_t>(file.begin() + long(from), file.begin() + long(to));
}

std::string TextAt(const std::vector<uint8_t>& file, uint32_t at)
{
    return std::string(reinterpret_cast<const char*>(&file[at]));
}

// Little-endian words laid out one after the other.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    }
    return bytes;
}

constexpr uint32_t kHalf = 0x3F000000, kOne = 0x3F800000, kTwo = 0x40000000, kFive = 0x40A00000, kTen = 0x41200000,
                   kThirty = 0x41F00000;

TEST(SequenceChunkWriters, ACRVListsEntriesOfANameAndACurveBody)
{
    datafile::Writer w;
    datafile::CurveRecord curve;
    curve.name = "c";
    datafile::CurveChannelRecord channel;
    channel.type = 1;
    channel.iterations = 2;
    channel.points = {{0.5f, 2}};
    curve.channels = {channel};
    datafile::WriteACRV(w, {curve});
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    // Body at 16: word, count, the entry's position 28; the entry: its name, then the body: word, channel count,
    // the channel (no name, type 1, 2 iterations, 1 point) and its point of six floats.
    const std::vector<uint8_t> head = {'A', 'C', 'R', 'V', 64, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 28, 0, 0, 0};
    EXPECT_EQ(Bytes(file, 8, 28), head);
    EXPECT_EQ(TextAt(file, ReadU32(file, 28)), "c");
    EXPECT_EQ(Bytes(file, 32, 80), Words({0, 1, 0, 1, 2, 1, kHalf, kTwo, 0, 0, 0, 0}));
}

TEST(SequenceChunkWriters, SEQNRecordsATrackWithItsKeyframeBlock)
{
    datafile::Writer w;
    datafile::SequenceRecord s;
    s.loopmode = 1;
    s.length = 10;
    s.xorigin = 2;
    s.yorigin = 3;
    datafile::SequenceTrackRecord graphic;
    graphic.type = 1;
    datafile::SequenceKeyframeRecord key;
    key.length = 5;
    key.channels = {datafile::SequenceKeyRecord{}};
    key.channels[0].index = 7;
    graphic.keyframes = {key};
    s.tracks = {graphic};
    datafile::WriteSEQN(w, {s});
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    // Body at 16: word, count, the record's position 28. The record: no name, mode 1, speed 30.0, type 0,
    // length 10.0, origin (2, 3), volume 1.0, two reserved words, no message keyframes, one track.
    const std::vector<uint8_t> tag = {'S', 'E', 'Q', 'N', 132, 0, 0, 0};
    EXPECT_EQ(Bytes(file, 8, 16), tag);
    EXPECT_EQ(Bytes(file, 16, 76), Words({0, 1, 28, 0, 1, kThirty, 0, kTen, 2, 3, kOne, 0, 0, 0, 1}));
    EXPECT_EQ(TextAt(file, ReadU32(file, 76)), "TQGraphicTrack");
    // The track after its type: no name, subType, traits, override, no tags, curves or sub-tracks; the block at 108
    // needs no alignment: one keyframe (frame 0, length 5.0, no stretch, enabled, one channel: 0, sprite 7); then no
    // event functions and no moments.
    EXPECT_EQ(Bytes(file, 80, 148), Words({0, 0, 0, 0, 0, 0, 0, 1, 0, kFive, 0, 0, 1, 0, 7, 0, 0}));
}

TEST(SequenceChunkWriters, AKeyframeBlockStartsOnAMultipleOfFourFromTheFilesStart)
{
    datafile::Writer w;
    w.BeginChunk("PADS");
    w.U8(0);
    w.EndChunk();
    datafile::SequenceRecord s;
    datafile::SequenceTrackRecord real;
    real.type = 3;
    real.interpolation = 0x55;
    s.tracks = {real};
    datafile::WriteSEQN(w, {s});
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    // PADS ends at 17; SEQN's body at 25, the record at 37, the track at 37 + 48 = 85, its header ends at 117: three
    // zeros to 120, then the interpolation word.
    EXPECT_EQ(ReadU32(file, 25 + 8), 37u);
    EXPECT_EQ(Bytes(file, 117, 120), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(ReadU32(file, 120), 0x55u);
}

} // namespace
