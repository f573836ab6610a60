/*
 * Checks what the library's compressed streams decode and play against samples the tests made
 * themselves or libvorbisfile's own reading of the same Ogg bytes. One path drives a stream by
 * hand: create it, Open it, Decode into a StreamBlock while the state is kReady, then ZZAL_Delete
 * it. The other path plays a sound, alternates decoding steps, device blocks and ticks, and looks
 * at the rendered floats or the log. Sounds made with AddSound are registered before Start, while
 * ZZAL_StreamCreate is called after it on a file the fixture has already written.
 */
#include "AudioTestSupport.h"
#include "zzal/CompressedAudioStream.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

// PCM of an Ogg image as libvorbisfile gives it: the reference for the library's decoding.
struct MemoryReader {
    // Borrowed: the vector must outlive the reader and keep its size while decoding runs.
    const std::vector<uint8_t>* bytes;
    // Byte offset of the next read, kept between 0 and the size of the image.
    size_t at = 0;
};

// Stands in for fread. It returns bytes rather than items, which is the same number because
// libvorbisfile reads with an item size of 1. At the end of the image n becomes 0, which the
// decoder takes as end of file.
size_t ReadMemory(void* destination, size_t size, size_t count, void* raw)
{
    auto* reader = static_cast<MemoryReader*>(raw);
    // The subtraction cannot wrap, since neither this function nor SeekMemory moves the offset
    // past the size.
    size_t n = std::min(size * count, reader->bytes->size() - reader->at);
    std::memcpy(destination, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return n;
}

// Stands in for fseek. A target outside the image is clamped rather than refused, so the result is
// 0 in every case. Offset 0 from SEEK_END lands exactly on the size, which TellMemory then reports
// as the length.
int SeekMemory(void* raw, ogg_int64_t offset, int whence)
{
    auto* reader = static_cast<MemoryReader*>(raw);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(reader->at) : int64_t(reader->bytes->size());
    reader->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(reader->bytes->size())));
    return 0;
}

long TellMemory(void* raw)
{
    return long(static_cast<MemoryReader*>(raw)->at);
}

// The PCM bytes, or the result of a refused open.
std::vector<uint8_t> OvRead(const std::vector<uint8_t>& ogg, int* openResult = nullptr)
{
    // The reader sits on the stack and the decoder keeps a pointer to it, so it has to live until
    // ov_clear.
    MemoryReader reader{&ogg};
    OggVorbis_File file;
    // The null close callback leaves the reader to this function, and the null and 0 before the
    // callbacks say that no bytes were read ahead of the open.
    int result = ov_open_callbacks(&reader, &file, nullptr, 0, {ReadMemory, SeekMemory, nullptr, TellMemory});
    if (openResult)
        *openResult = result;
    std::vector<uint8_t> pcm;
    if (result < 0)
        return pcm;
    char chunk[4096];
    int section = 0;
    long read;
    // The arguments ask for little-endian, 2-byte, signed samples, the layout the library's blocks
    // are compared with. Both 0 at the end and a negative error code end the loop.
    while ((read = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &section)) > 0)
        pcm.insert(pcm.end(), chunk, chunk + read);
    ov_clear(&file);
    return pcm;
}

// Decodes until the stream leaves kReady and joins the filled part of each block. A looping stream
// does not end, so the count of 1000 blocks keeps a test from hanging.
std::vector<uint8_t> DecodeAll(CompressedAudioStream* stream, std::vector<StreamBlock>* blocks = nullptr)
{
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> memory(16384);
    for (int i = 0; i < 1000 && stream->GetState() == CompressedAudioStream::kReady; ++i) {
        StreamBlock block(memory.data(), memory.size(), -1);
        stream->Decode(&block);
        // The same memory serves each pass, so its bytes are copied out before the next Decode
        // overwrites them. Only the filled part counts, as the last block is usually short.
        pcm.insert(pcm.end(), memory.begin(), memory.begin() + ptrdiff_t(block.Filled()));
        if (blocks)
            blocks->push_back(block);
    }
    return pcm;
}

// Gives each test its own temporary folder for the files that file streams open, and removes it
// afterwards.
class StreamTest : public AudioLibraryTest {
protected:
    void SetUp() override
    {
        AudioLibraryTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/zzal-streams-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }

    void TearDown() override
    {
        // The library goes down first, so the files are removed only after the base class has
        // finished with it.
        AudioLibraryTest::TearDown();
        for (const std::string& path : m_files)
            std::remove(path.c_str());
        // rmdir removes only an empty folder, so every file a test puts there has to go through
        // File, which lists it for removal.
        rmdir(m_folder.c_str());
    }

    std::string File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = m_folder + "/" + name;
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before the path is handed to a stream.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        m_files.push_back(path);
        return path;
    }

    // Blocks and decoding steps until the sound has played this many frames (the memory device's).
    std::vector<float> Run(int32_t frames)
    {
        // Drops what earlier runs rendered, so the returned samples belong to this run alone.
        ZZAL_MemoryDeviceClear();
        // Works in whole steps of 1600 frames and so rounds up: 24000 frames take 15 passes and
        // 8000 take 5. Decoding comes before rendering, so the device finds blocks to play in the
        // same pass.
        for (int32_t done = 0; done < frames; done += 1600) {
            ZZAL_SubTick();
            Render(1600);
            ZZAL_Tick();
        }
        return Rendered();
    }

    std::string m_folder;
    std::vector<std::string> m_files;
};

TEST_F(StreamTest, AThousandHertzToneSoundsAtAThousandHertzFromEveryKindOfSound)
{
    // One second at the device's own rate, so the duration checked at the end is exactly 48000 /
    // 48000 = 1.
    auto tone = Sine(1000.0, 48000, 48000);
    std::vector<uint8_t> ogg = OggBytes(tone, 1, 48000);
    std::string oggPath = File("tone.ogg", ogg);
    std::string wavPath = File("tone.wav", WavBytes(tone, 1, 48000));
    int32_t wav = AddSound("wav", 101, WavBytes(tone, 1, 48000), 1.0f);
    int32_t decoded = AddSound("decoded", 102, ogg, 1.0f);
    int32_t whole = AddSound("whole", 103, ogg, 1.0f);
    Start();
    int32_t oggStream = -1, wavStream = -1;
    ASSERT_EQ(ZZAL_StreamCreate(oggPath.c_str(), 1, &oggStream), ZZAL_OK);
    ASSERT_EQ(ZZAL_StreamCreate(wavPath.c_str(), 0, &wavStream), ZZAL_OK);
    const struct {
        const char* name;
        int32_t sound;
    } rows[] = {{"wav", wav}, {"ogg decoded while playing", decoded}, {"ogg decoded whole", whole},
                {"ogg stream", oggStream}, {"wav stream", wavStream}};
    for (const auto& row : rows) {
        int32_t handle = Play(row.sound);
        ASSERT_NE(handle, -1) << row.name;
        std::vector<float> out = Run(24000);
        // Skips the first 4800 stereo frames, where the start of the sound would disturb the
        // count. The 19200 frames left hold 400 cycles of the tone.
        std::vector<float> middle(out.begin() + 2 * 4800, out.end());
        EXPECT_NEAR(ZeroCrossingHz(middle, 2, 0, 48000.0), 1000.0, 1.0) << row.name;
        ZZAL_AudioStop(handle);
        // Two more steps let the stopped sound die away, so that it does not mix into the next
        // row.
        Run(3200);
    }
    float duration = 0.0f;
    ASSERT_EQ(ZZAL_AudioGetDuration(oggStream, &duration), ZZAL_OK);
    EXPECT_FLOAT_EQ(duration, 1.0f);
    EXPECT_EQ(Audio_FindAsset(wavStream)->sampleRate, 48000);
}

TEST_F(StreamTest, DecodingGivesWhatLibvorbisfileReads)
{
    // 50000 stereo frames are 200000 bytes, or 12 full blocks of 16384 and a short one, so the
    // comparison also covers the joins between blocks and the partial end.
    std::vector<uint8_t> ogg = OggBytes(Sine(440.0, 44100, 50000, 2), 2, 44100);
    std::vector<uint8_t> expected = OvRead(ogg);
    ASSERT_FALSE(expected.empty());
    CompressedAudioStream* stream = VorbisMemoryStream_Create(ogg.data(), uint32_t(ogg.size()));
    stream->Open();
    ASSERT_EQ(stream->GetState(), CompressedAudioStream::kReady);
    EXPECT_EQ(stream->Info().channels, 2);
    EXPECT_EQ(stream->Info().sampleRate, 44100);
    EXPECT_EQ(DecodeAll(stream), expected);
    EXPECT_EQ(stream->GetState(), CompressedAudioStream::kEnded);
    ZZAL_Delete(stream);

    // And played at the device's own rate, the mix holds those very samples.
    std::vector<uint8_t> mono = OggBytes(Sine(440.0, 48000, 12000), 1, 48000);
    std::vector<uint8_t> pcm = OvRead(mono);
    // A mono sound at 48000 Hz needs no resampling, which is what allows an exact comparison
    // below.
    int32_t sound = AddSound("mono", 102, mono, 0.25f);
    Start();
    Play(sound);
    std::vector<float> out = Run(8000);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
    size_t start = 0;
    // Finds the first frame that sounds, as the device may render silence before it. This lines up
    // with samples[0] only because the first decoded sample is not zero itself.
    while (start < out.size() / 2 && out[start * 2] == 0.0f)
        ++start;
    // The output is interleaved stereo, so index * 2 is the left side. A mono sample reaches it
    // scaled by the square root of one half: 16384 becomes 0.5 and then about 0.35355.
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(out[(start + i) * 2], float(samples[i]) * (1.0f / 32768.0f) * 0.70710677f) << i;
}

// The sound lasts 3 s and loops from second 1 to second 2, frames 44100 to 88200. A block holds
// 16384 / 2 = 8192 mono frames, so 40 blocks decode 327680 frames.
TEST_F(StreamTest, ALoopingStreamJumpsBackAndMarksEveryJump)
{
    std::vector<uint8_t> ogg = OggBytes(Sine(440.0, 44100, 132300), 1, 44100);
    CompressedAudioStream* stream = VorbisMemoryStream_Create(ogg.data(), uint32_t(ogg.size()));
    stream->Open();
    stream->SetLooping(true);
    stream->SetLoopStart(1.0);
    stream->SetLoopEnd(2.0);
    EXPECT_EQ(stream->LoopStartFrames(), 44100);
    EXPECT_EQ(stream->LoopEndFrames(), 88200);
    std::vector<uint8_t> memory(16384);
    uint64_t decoded = 0;
    int jumps = 0;
    for (int i = 0; i < 40; ++i) {
        StreamBlock block(memory.data(), memory.size(), -1);
        stream->Decode(&block);
        ASSERT_EQ(stream->GetState(), CompressedAudioStream::kReady);
        // A looping stream fills the block to the end even when the jump falls in the middle of
        // it.
        ASSERT_EQ(block.FreeSpace(), 0u);
        const StreamBlockMarkers& markers = block.Markers();
        EXPECT_EQ(markers[0].blockFrame, 0u);
        // The first marker gives the place in the sound where the block starts. Block 11 starts
        // after 90112 decoded frames, 1912 past the loop end, so its position is 44100 + 1912 =
        // 46012.
        EXPECT_EQ(markers[0].streamPosition, decoded < 88200 ? decoded : 44100 + (decoded - 88200) % 44100);
        // Each further marker stands for one jump inside the block and names the loop start.
        for (size_t m = 1; m < markers.size(); ++m) {
            EXPECT_EQ(markers[m].streamPosition, 44100u);
            ++jumps;
        }
        decoded += 8192;
    }
    // The first jump comes at frame 88200 and another every 44100 frames: 239480 / 44100 gives 5,
    // plus the first makes 6.
    EXPECT_EQ(jumps, int((decoded - 88200) / 44100 + 1));
    EXPECT_LT(stream->PositionFrames(), 88200);
    ZZAL_Delete(stream);
}

TEST_F(StreamTest, AnEndedStreamIsReArmedByASeekOrByLoopingInsideItsRegion)
{
    std::vector<uint8_t> ogg = OggBytes(Sine(440.0, 44100, 20000), 1, 44100);
    CompressedAudioStream* stream = VorbisMemoryStream_Create(ogg.data(), uint32_t(ogg.size()));
    stream->Open();
    DecodeAll(stream);
    ASSERT_EQ(stream->GetState(), CompressedAudioStream::kEnded);
    // 0.1 s at 44100 Hz is frame 4410, which leaves 15590 frames or 31180 bytes to decode a second
    // time.
    stream->Seek(0.1);
    EXPECT_EQ(stream->GetState(), CompressedAudioStream::kReady) << stream->ErrorText();
    EXPECT_EQ(stream->PositionFrames(), 4410);
    EXPECT_EQ(DecodeAll(stream).size(), size_t(20000 - 4410) * 2);
    stream->SetLoopEnd(0.0); // the whole sound
    EXPECT_EQ(stream->GetState(), CompressedAudioStream::kEnded);
    // The start becomes frame 8820. The end asked for next, frame 4410, lies before it and is
    // moved to 8821, so the region is never empty.
    stream->SetLoopStart(0.2);
    stream->SetLoopEnd(0.1); // at or before the start: one frame after it
    EXPECT_EQ(stream->LoopEndFrames(), 8821);
    ZZAL_Delete(stream);
}

TEST_F(StreamTest, WavStreamHeadersAreReadOrRefusedWithTheReadersText)
{
    Start();
    // 1000 mono frames of 2 bytes make the 2000 data bytes used in most rows.
    auto samples = std::vector<int16_t>(1000, 100);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    datafile::WavFormat mono;
    datafile::WavFormat extended;
    // The empty two-byte extension size turns the 16-byte format chunk into the 18-byte one.
    extended.extension = {0, 0};
    // Three 2-byte channels make frames of 6 bytes and 24-bit mono makes frames of 3. Their rows
    // use 1998 data bytes, which both divide, so the data ends on a whole frame and only the
    // format is at issue.
    datafile::WavFormat three;
    three.channels = 3;
    datafile::WavFormat deep;
    deep.bitsPerSample = 24;
    datafile::WavFormat fast;
    fast.sampleRate = 96000;
    datafile::WavFormat badRate;
    badRate.byteRate = 1234;
    // An odd length, so RIFF puts a pad byte after the chunk that the reader has to step over.
    const uint8_t list[3] = {'a', 'b', 'c'};
    // Its first 8 bytes hold only the RIFF tag and size, which is too short for the 12-byte
    // header.
    std::vector<uint8_t> plain = datafile::WavWriter().Format(mono).Data(bytes, 2000).Finish();
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        const char* error; // null: it opens with 1000 frames
    } rows[] = {
        {"18-byte format", datafile::WavWriter().Format(extended).Data(bytes, 2000).Finish(), nullptr},
        {"LIST between", datafile::WavWriter().Format(mono).Chunk("LIST", list, 3).Data(bytes, 2000).Finish(), nullptr},
        {"LIST after the data", datafile::WavWriter().Format(mono).Data(bytes, 2000).Chunk("LIST", list, 3).Finish(), nullptr},
        {"data before fmt (mended)", datafile::WavWriter().Data(bytes, 2000).Format(mono).Finish(), nullptr},
        {"an odd chunk and its pad before fmt (mended)",
         datafile::WavWriter().Chunk("junk", list, 3).Format(mono).Data(bytes, 2000).Finish(), nullptr},
        {"3 channels", datafile::WavWriter().Format(three).Data(bytes, 1998).Finish(),
         "Invalid 'fmt' subchunk: Number of channels is not supported\n"},
        {"24-bit", datafile::WavWriter().Format(deep).Data(bytes, 1998).Finish(),
         "Invalid 'fmt' subchunk: Bit depth is not supported\n"},
        {"96000 Hz", datafile::WavWriter().Format(fast).Data(bytes, 2000).Finish(),
         "Invalid 'fmt' subchunk: Sample rate is not supported\n"},
        {"a wrong byte rate", datafile::WavWriter().Format(badRate).Data(bytes, 2000).Finish(),
         "Invalid 'fmt' subchunk: Byte rate is invalid\n"},
        {"no data", datafile::WavWriter().Format(mono).Finish(), "Failed to find 'data' subchunk\n"},
        {"no format", datafile::WavWriter().Data(bytes, 2000).Finish(), "Failed to find 'fmt' subchunk\n"},
        {"cut in the header", std::vector<uint8_t>(plain.begin(), plain.begin() + 8), "Failed to read RIFF header\n"},
        {"not RIFF", std::vector<uint8_t>(12, 'x'), "File is not of RIFF format\n"},
    };
    int index = 0;
    for (const auto& row : rows) {
        std::string path = File("case" + std::to_string(index++) + ".wav", row.image);
        CompressedAudioStream* stream = WavFileStream_Create(path.c_str());
        stream->Open();
        if (row.error) {
            EXPECT_EQ(stream->GetState(), CompressedAudioStream::kFailed) << row.name;
            EXPECT_STREQ(stream->ErrorText(), row.error) << row.name;
        } else {
            ASSERT_EQ(stream->GetState(), CompressedAudioStream::kReady) << row.name;
            EXPECT_EQ(stream->LengthFrames(), 1000) << row.name;
            std::vector<uint8_t> pcm = DecodeAll(stream);
            // Exactly the data chunk comes back, so neither a chunk before it nor one after it is
            // played as sound.
            EXPECT_EQ(pcm, std::vector<uint8_t>(bytes, bytes + 2000)) << row.name;
        }
        ZZAL_Delete(stream);
    }
}

TEST_F(StreamTest, ALoopingWavStreamGoesBackToItsLoopStart)
{
    Start();
    std::vector<int16_t> samples(44100 * 3);
    // The value rises by one every 441 frames, 10 ms, and so tells the place: 199 just before the
    // loop end, 200 at it and 100 at the loop start.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i / 441);
    std::string path = File("loop.wav", WavBytes(samples, 1, 44100));
    CompressedAudioStream* stream = WavFileStream_Create(path.c_str());
    stream->Open();
    stream->SetLooping(true);
    stream->SetLoopStart(1.0);
    stream->SetLoopEnd(2.0);
    std::vector<StreamBlock> blocks;
    std::vector<uint8_t> memory(16384);
    std::vector<int16_t> pcm;
    for (int i = 0; i < 30; ++i) {
        StreamBlock block(memory.data(), memory.size(), -1);
        stream->Decode(&block);
        const auto* frames = reinterpret_cast<const int16_t*>(memory.data());
        pcm.insert(pcm.end(), frames, frames + block.Filled() / 2);
    }
    // No block came up short, including those in which a jump fell.
    ASSERT_EQ(pcm.size(), 30u * 8192);
    EXPECT_EQ(pcm[88199], samples[88199]);
    // Without the jump this frame would read 200, and with it 100. The next line checks the second
    // jump, one loop length of 44100 frames later.
    EXPECT_EQ(pcm[88200], samples[44100]);
    EXPECT_EQ(pcm[88200 + 44100], samples[44100]);
    ZZAL_Delete(stream);
}

TEST_F(StreamTest, BadOggBytesStopTheirVoiceWithTheDecodersTextAndStaySilent)
{
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t((i * 7919 + 13) >> 3);
    std::vector<uint8_t> ogg = OggBytes(Sine(440.0, 48000, 48000), 1, 48000);
    // 200 bytes stop before the Vorbis headers are complete, so the open itself is refused.
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + 200);
    // libvorbisfile's own result codes serve as the reference for the text the library has to log.
    int noiseResult = 0, cutResult = 0;
    OvRead(noise, &noiseResult);
    OvRead(cut, &cutResult);
    ASSERT_LT(noiseResult, 0);
    ASSERT_LT(cutResult, 0);
    int32_t noisy = AddSound("noise", 102, noise, 1.0f);
    int32_t short_ = AddSound("cut", 102, cut, 1.0f);
    int32_t noisyWhole = AddSound("noise whole", 103, noise, 1.0f);
    int32_t shortWhole = AddSound("cut whole", 103, cut, 1.0f);
    Start();
    // Decoded at load: no buffer, no play.
    EXPECT_EQ(Audio_FindAsset(noisyWhole)->alBuffer, 0);
    EXPECT_EQ(Audio_FindAsset(shortWhole)->alBuffer, 0);
    EXPECT_EQ(Play(noisyWhole), -1);
    EXPECT_EQ(Play(shortWhole), -1);
    const struct {
        int32_t sound;
        int result;
    } rows[] = {{noisy, noiseResult}, {short_, cutResult}};
    for (const auto& row : rows) {
        // Clears the log so that each row counts only its own error.
        Log::Clear();
        int32_t handle = Play(row.sound);
        // Playing succeeds at first, because the stream is opened only in the decoding step that
        // follows.
        ASSERT_NE(handle, -1);
        ZZAL_SubTick();
        ZZAL_Tick();
        EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, std::string("Error: ") + VorbisErrorText(row.result)), 1)
            << VorbisErrorText(row.result);
        Render(1600);
        ZZAL_Tick();
        std::vector<SourceMessage> ended = Ended();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].handle, uint32_t(handle));
        // A voice whose decoder failed counts as stopped, not as played to its end.
        EXPECT_EQ(ended[0].stopped, 1);
    }
    for (float sample : Rendered())
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(StreamTest, BadWavImagesAreRefusedWhenPreparedAndNeverPlay)
{
    auto data = std::vector<uint8_t>(100, 1);
    datafile::WavFormat mono;
    std::vector<uint8_t> pastTheEnd = datafile::WavWriter().Format(mono).Data(data.data(), 100).Finish();
    // Byte 40 is the low byte of the data size in the 44-byte header. The size becomes 240 while
    // only 100 bytes follow.
    pastTheEnd[40] = 0xF0;
    int32_t a = AddSound("past the end", 101, pastTheEnd, 0.1f);
    int32_t b = AddSound("noise", 101, std::vector<uint8_t>(64, 0x55), 0.1f);
    int32_t c = AddSound("nothing", 0, {}, 0.1f);
    Start();
    // Start prepares the registered sounds, and each of the three is refused there with one error.
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Failed to create AL buffer from file image\n"), 3);
    for (int32_t sound : {a, b, c})
        EXPECT_EQ(Play(sound), -1);
}

} // namespace
