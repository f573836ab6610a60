/*
 * Exercises sample buffers without playing them: their formats, filling, loop points and deletion,
 * the in-memory WAV reader and the stream blocks. The fixture makes a context without a device
 * current, and the buffer calls then work on that context's linked list. A buffer filled from
 * caller memory, a WAV image or a block refers to those bytes instead of copying them, so they
 * have to stay alive while it is used. Errors are read with GetError after the call that is
 * expected to cause them, and reading one clears it for the next check.
 */
#include "AudioTestSupport.h"
#include "zzal/ALbuffer.h"
#include "zzal/ALsource.h"

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

// A context of its own, without a device: the buffer operations need nothing more.
class BufferTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log::Install();
        // Has to come before any buffer call, since those take no context and work on the current
        // one. The GetError after it discards an error that may still be pending.
        MakeContextCurrent(m_context = CreateContext(nullptr));
        GetError();
    }
    void TearDown() override
    {
        // Released as the current context before it is destroyed, so that no later call can reach
        // a deleted one.
        MakeContextCurrent(nullptr);
        DestroyContext(m_context);
    }

    uint32_t NewBuffer()
    {
        // Stays 0, which names no buffer, if GenBuffers stores nothing.
        uint32_t id = 0;
        GenBuffers(1, &id);
        return id;
    }

    // Walks the context's list instead of trusting a counter, so it also shows whether deleted or
    // refused buffers were really unlinked.
    size_t BufferCount() const
    {
        size_t count = 0;
        for (ALbuffer* buffer = m_context->firstBuffer; buffer; buffer = buffer->next)
            ++count;
        return count;
    }

    ALCcontext* m_context = nullptr;
};

TEST_F(BufferTest, FormatsKnowTheirChannelsAndSampleWidth)
{
    // The last row is an unknown format: both functions answer 0 for it, so a caller can tell it
    // from a usable one.
    const struct {
        int32_t format;
        int32_t channels;
        int32_t bytes;
    } rows[] = {{0x1100, 1, 1}, {0x1103, 2, 2}, {0x1206, 4, 4},  {0x120B, 6, 2},  {0x120D, 7, 1},
                {0x1212, 8, 4}, {0x10005, 4, 2}, {0x10011, 2, 4}, {0x10012, 1, 8}, {0x1234, 0, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(Format_Channels(row.format), row.channels) << std::hex << row.format;
        EXPECT_EQ(Format_BytesPerSample(row.format), row.bytes) << std::hex << row.format;
    }
}

TEST_F(BufferTest, BufferDataRefusesWhatItCannotHold)
{
    uint32_t id = NewBuffer();
    uint8_t bytes[8] = {};
    // Each row breaks one condition and keeps the others valid, so the error can be tied to its
    // cause. The 8 bytes of the quad row, for example, are exactly one frame of 4 channels x 2
    // bytes, which leaves the format as the reason. Rows that name no frequency use 48000.
    const struct {
        uint32_t id;
        int32_t format;
        const void* data;
        int32_t size;
        int32_t error;
        int32_t frequency = 48000;
    } rows[] = {
        {id, AL_FORMAT_MONO16, bytes, 3, AL_INVALID_VALUE},   // not whole frames
        {id, AL_FORMAT_QUAD16, bytes, 8, AL_INVALID_ENUM},    // neither mono nor stereo
        {id, AL_FORMAT_MONO16, bytes, 0, AL_INVALID_VALUE},   // empty
        {id, AL_FORMAT_MONO16, nullptr, 4, AL_INVALID_VALUE}, // no samples
        {id + 100, AL_FORMAT_MONO16, bytes, 4, AL_INVALID_VALUE},
        {0, AL_FORMAT_MONO16, bytes, 4, AL_INVALID_VALUE},
        {id, AL_FORMAT_MONO16, bytes, 4, AL_INVALID_VALUE, 0}, // no rate: it would never move on
        {id, AL_FORMAT_MONO16, bytes, 4, AL_INVALID_VALUE, -44100},
    };
    for (const auto& row : rows) {
        BufferData(row.id, row.format, row.data, row.size, row.frequency);
        EXPECT_EQ(GetError(), row.error) << row.size;
    }
    // The refused calls have left the buffer as it was generated.
    EXPECT_EQ(FindBuffer(id)->length, 0u);
    BufferData(id, AL_FORMAT_STEREO16, bytes, 8, 22050);
    ASSERT_EQ(GetError(), 0);
    ALbuffer* buffer = FindBuffer(id);
    // 8 bytes / (2 channels x 2 bytes) are 2 frames. The loop end starts out at the full length,
    // and the data pointer is the caller's own array.
    EXPECT_EQ(buffer->length, 2u);
    EXPECT_EQ(buffer->loopEnd, 2u);
    EXPECT_EQ(buffer->data, bytes);
}

TEST_F(BufferTest, LoopPointsFromSecondsStayInsideTheBuffer)
{
    std::vector<int16_t> samples(1000);
    uint32_t id = NewBuffer();
    // 2000 bytes are 1000 frames, and at 1000 Hz a second is 1000 frames, so the times below turn
    // into frames directly.
    BufferData(id, AL_FORMAT_MONO16, samples.data(), 2000, 1000);
    ALbuffer* buffer = FindBuffer(id);
    // An end of 0 seconds stands for the end of the buffer.
    SetLoopEndSeconds(buffer, 0.0);
    EXPECT_EQ(buffer->loopEnd, 1000u);
    SetLoopStartSeconds(buffer, 0.5);
    EXPECT_EQ(buffer->loopStart, 500u);
    // The rule kept throughout is start < end <= length. 0.2 s would be frame 200, before the
    // start at 500, so the end becomes 501.
    SetLoopEndSeconds(buffer, 0.2);
    EXPECT_EQ(buffer->loopEnd, 501u);
    // The same rule from the other side: 0.9 s would be frame 900, past the end at 501, so the
    // start is held at 500.
    SetLoopStartSeconds(buffer, 0.9);
    EXPECT_EQ(buffer->loopStart, 500u);
    SetLoopEndSeconds(buffer, 5.0);
    EXPECT_EQ(buffer->loopEnd, 1000u);
    // Held at the last frame, 999, which leaves a loop of one frame: 1000 - 999.
    SetLoopStartSeconds(buffer, 5.0);
    EXPECT_EQ(buffer->loopStart, 999u);
    EXPECT_EQ(LoopLength(buffer), 1u);
}

TEST_F(BufferTest, DeletedBuffersLeaveTheListAndFreeWhatTheyOwn)
{
    uint32_t ids[3];
    GenBuffers(3, ids);
    // Allocated with the library's own function, because SetOwnsData hands the memory over and the
    // deletion releases it. The test must not free it again.
    auto* owned = static_cast<uint8_t*>(ZZAL_Alloc(4));
    BufferData(ids[1], AL_FORMAT_MONO16, owned, 4, 8000);
    SetOwnsData(ids[1]);
    // Deletes the first two of the three: one that was never filled and one that owns its data.
    DeleteBuffers(2, ids);
    EXPECT_FALSE(IsBuffer(ids[0]));
    EXPECT_FALSE(IsBuffer(ids[1]));
    EXPECT_TRUE(IsBuffer(ids[2]));
    EXPECT_FALSE(IsBuffer(0));
    EXPECT_EQ(BufferCount(), 1u);
}

// The images the in-memory reader takes and refuses.
std::vector<uint8_t> Samples16(size_t frames)
{
    // Two bytes for each mono 16-bit frame, so 10 frames are 20 bytes.
    return std::vector<uint8_t>(frames * 2, 0x11);
}

TEST_F(BufferTest, TheWavReaderTakesChunksInAnyOrderBeforeTheData)
{
    datafile::WavFormat mono;
    mono.sampleRate = 22050;
    datafile::WavFormat stereo8;
    stereo8.channels = 2;
    stereo8.bitsPerSample = 8;
    stereo8.extension = {0, 0}; // an 18-byte format chunk
    // RIFF chunks start on even offsets, so a chunk of 3 bytes is followed by a pad byte. A reader
    // that did not skip it would look for the next header one byte too early.
    const uint8_t odd[3] = {1, 2, 3};
    auto data = Samples16(10);
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        int32_t format;
        uint32_t length;
    } rows[] = {
        {"plain", datafile::WavWriter().Format(mono).Data(data.data(), data.size()).Finish(), AL_FORMAT_MONO16, 10},
        {"LIST first and a pad byte", datafile::WavWriter().Chunk("LIST", odd, 3).Format(mono).Data(data.data(), 20).Finish(),
         AL_FORMAT_MONO16, 10},
        {"18-byte format", datafile::WavWriter().Format(stereo8).Data(data.data(), 20).Finish(), AL_FORMAT_STEREO8, 10},
    };
    for (const auto& row : rows) {
        uint32_t id = LoadWavImage(row.image.data(), row.image.size());
        ASSERT_NE(id, 0u) << row.name;
        ALbuffer* buffer = FindBuffer(id);
        EXPECT_EQ(buffer->format, row.format) << row.name;
        EXPECT_EQ(buffer->length, row.length) << row.name;
        EXPECT_EQ(buffer->ownsData, 0) << row.name;
        // The samples are the last 20 bytes of the image, and the buffer points straight at them.
        // It does not own them, so the image has to outlive its use.
        EXPECT_EQ(buffer->data, row.image.data() + row.image.size() - 20) << row.name;
    }
}

TEST_F(BufferTest, TheWavReaderRefusesBadImagesWithoutReadingPastThemOrKeepingABuffer_Mended)
{
    datafile::WavFormat mono;
    datafile::WavFormat deep;
    deep.bitsPerSample = 24;
    datafile::WavFormat three;
    three.channels = 3;
    datafile::WavFormat noRate;
    noRate.sampleRate = 0;
    datafile::WavFormat floats;
    floats.tag = 3;
    floats.bitsPerSample = 32;
    auto data = Samples16(10);
    std::vector<uint8_t> plain = datafile::WavWriter().Format(mono).Data(data.data(), 20).Finish();
    std::vector<uint8_t> pastTheEnd = plain;
    // The size field changes from 20 to 255, far more than the bytes left in the image.
    pastTheEnd[40] = 0xFF; // the data chunk's size
    // Fixed arithmetic rather than random numbers, so a failure can be repeated.
    std::vector<uint8_t> noise(300);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 37 + 11);
    const struct {
        const char* name;
        std::vector<uint8_t> image;
    } rows[] = {
        {"data before fmt", datafile::WavWriter().Data(data.data(), 20).Format(mono).Finish()},
        {"24-bit", datafile::WavWriter().Format(deep).Data(data.data(), 18).Finish()},
        {"3 channels", datafile::WavWriter().Format(three).Data(data.data(), 18).Finish()},
        {"float", datafile::WavWriter().Format(floats).Data(data.data(), 20).Finish()},
        {"rate 0", datafile::WavWriter().Format(noRate).Data(data.data(), 20).Finish()},
        {"a chunk past the end", pastTheEnd},
        {"cut inside a chunk header", std::vector<uint8_t>(plain.begin(), plain.begin() + 40)},
        {"cut before WAVE", std::vector<uint8_t>(plain.begin(), plain.begin() + 6)},
        {"no data chunk", datafile::WavWriter().Format(mono).Finish()},
        {"noise", noise},
    };
    // The sizes of the rows with an unsuitable format are whole frames, such as 18 bytes for 3
    // channels of 16 bits, so it is the format that is refused. The count after each row shows
    // that no half-made buffer stays behind.
    for (const auto& row : rows) {
        // A copy of exactly the image's size, so that a read past it is caught.
        std::vector<uint8_t> image(row.image);
        EXPECT_EQ(LoadWavImage(image.data(), image.size()), 0u) << row.name;
        EXPECT_EQ(BufferCount(), 0u) << row.name;
    }
}

TEST_F(BufferTest, ABlockNamesItsFormatOrLogsWhyItCannot)
{
    const struct {
        int32_t channels;
        int32_t bytes;
        int32_t format;
    } rows[] = {{1, 2, AL_FORMAT_MONO16}, {2, 4, AL_FORMAT_STEREO_FLOAT32}, {6, 1, AL_FORMAT_51CHN8},
                {8, 8, -1},               {3, 2, -1},                       {2, 3, -1}};
    for (const auto& row : rows) {
        // Choosing a format needs neither memory nor a buffer, so the block has none. The log is
        // cleared after each row to make the count belong to that row.
        StreamBlock block(nullptr, 0, -1);
        block.SetFormat(44100, row.channels, row.bytes);
        EXPECT_EQ(block.Format(), row.format) << row.channels << " x " << row.bytes;
        EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Failed to set buffer format\n"), row.format == -1 ? 1 : 0);
        Log::Clear();
    }
}

TEST_F(BufferTest, ABlockFeedsItsBufferAndItsMarkers)
{
    std::vector<uint8_t> memory(64);
    uint32_t id = NewBuffer();
    StreamBlock block(memory.data(), memory.size(), int32_t(id));
    // Refused, since a block with no bytes filled would make an empty buffer.
    BufferDataFromBlock(block);
    EXPECT_EQ(GetError(), AL_INVALID_VALUE); // nothing filled
    block.SetFormat(8000, 1, 2);
    block.AddMarker(0, 500);
    // Advance counts bytes: 10 bytes of mono 16-bit samples are the 5 frames expected below.
    block.Advance(10);
    BufferDataFromBlock(block);
    ASSERT_EQ(GetError(), 0);
    ALbuffer* buffer = FindBuffer(id);
    EXPECT_EQ(buffer->length, 5u);
    EXPECT_EQ(buffer->frequency, 8000);
    // The buffer points at the block's own marker list, so the block has to live as long as the
    // buffer uses it, and a reset empties the list for both.
    ASSERT_EQ(buffer->markers, &block.Markers());
    block.Reset();
    EXPECT_EQ(block.Filled(), 0u);
    EXPECT_TRUE(block.Markers().empty());
    // Reset keeps the format, so a block can be filled again without another SetFormat.
    EXPECT_EQ(block.Format(), AL_FORMAT_MONO16);
}

} // namespace
