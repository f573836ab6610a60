// Uncompressed WAV read from a file while it plays, and the WAV probe.
#include "zzal/AudioFileAccess.h"
#include "zzal/CompressedAudioStream.h"

#include <algorithm>
#include <cstring>

namespace {

// Plays PCM WAV files by copying their sample bytes into the blocks unconverted, and reads a
// file's duration, rate and channels without playing it. The stream and the probe both rely on
// ReadWavHeader, which checks the format and finds the samples. From then on positions are frames
// counted from the start of the samples, and the file's own offset is the true position:
// m_positionFrames is read back from it after each read or move. The probe shares a request with
// the open's callbacks, which may run after its caller has returned.
struct WavHeader {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataBytes = 0;
    uint32_t dataStart = 0;
};

uint32_t U32(const uint8_t* at)
{
    // Built byte by byte, so neither the machine's byte order nor the alignment matters: 44 AC 00
    // 00 gives 44100. The casts come before the shifts so that a high top byte is not shifted into
    // the sign of an int.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t U16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

bool ReadExactly(FileRecord* file, void* buffer, size_t bytes)
{
    // With an item size of 1 the result counts bytes, so a short read is seen as a failure.
    return AudioFileAccess_Read(buffer, 1, bytes, file) == bytes;
}

// Forward from the current position, in steps the 32-bit seek can take.
bool Skip(FileRecord* file, uint64_t bytes)
{
    while (bytes > 0) {
        // Chunk sizes are unsigned and can exceed one seek: 3000000000 bytes take a step of
        // 2147483647 and one of 852516353.
        int32_t step = int32_t(std::min<uint64_t>(bytes, INT32_MAX));
        if (AudioFileAccess_Seek(file, step, 1) != 0)
            return false;
        bytes -= uint64_t(step);
    }
    return true;
}

const char* CheckFormat(const WavHeader& h)
{
    static constexpr uint32_t kRates[] = {5512, 11025, 22050, 32000, 44100, 48000};
    if (h.formatTag != 1)
        return "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n";
    if (h.channels != 1 && h.channels != 2)
        return "Invalid 'fmt' subchunk: Number of channels is not supported\n";
    if (std::find(std::begin(kRates), std::end(kRates), h.sampleRate) == std::end(kRates))
        return "Invalid 'fmt' subchunk: Sample rate is not supported\n";
    if (h.bitsPerSample != 8 && h.bitsPerSample != 16)
        return "Invalid 'fmt' subchunk: Bit depth is not supported\n";
    // Channels, rate and depth have passed their checks by now, so the product stays small, at
    // most 48000 * 2 * 16. At 44100 Hz in 16-bit stereo the byte rate must be 176400.
    if (h.byteRate != h.sampleRate * h.channels * h.bitsPerSample / 8)
        return "Invalid 'fmt' subchunk: Byte rate is invalid\n";
    // After this check blockAlign is 1, 2 or 4. Later code divides by it and relies on it not
    // being zero.
    if (h.blockAlign != h.channels * h.bitsPerSample / 8)
        return "Invalid 'fmt' subchunk: Block align is invalid\n";
    return nullptr;
}

const char* ReadFormat(FileRecord* file, uint32_t size, WavHeader* header)
{
    uint8_t body[16];
    if (size < sizeof body || !ReadExactly(file, body, sizeof body))
        return "Failed to read 'fmt' subchunk\n";
    header->formatTag = U16(body);
    header->channels = U16(body + 2);
    header->sampleRate = U32(body + 4);
    header->byteRate = U32(body + 8);
    header->blockAlign = U16(body + 12);
    header->bitsPerSample = U16(body + 14);
    if (const char* error = CheckFormat(*header))
        return error;
    // Steps over the rest of a longer chunk and its pad byte: a size of 18 skips 2 bytes, and 17
    // skips 1 and the pad.
    return Skip(file, uint64_t(size - sizeof body) + (size & 1)) ? nullptr : "Failed to read 'fmt' subchunk\n";
}

// Reads the RIFF header and the chunks up to the format and the data chunk, and leaves the file at the start
// of the samples. A data chunk before the format chunk is remembered and stepped over; chunks of an odd size
// are followed by a pad byte; the data chunk's size is cut to the bytes the file holds after its start. Null when
// the header is good, else the reader's error text.
const char* ReadWavHeader(FileRecord* file, WavHeader* header)
{
    uint8_t riff[12];
    if (!ReadExactly(file, riff, sizeof riff))
        return "Failed to read RIFF header\n";
    if (std::memcmp(riff, "RIFF", 4) != 0)
        return "File is not of RIFF format\n";
    // The RIFF size includes the four bytes of "WAVE". Beyond this test it is not used; the chunks
    // are followed by their own sizes.
    if (U32(riff + 4) < 4)
        return "RIFF chunk size is invalid\n";
    if (std::memcmp(riff + 8, "WAVE", 4) != 0)
        return "File is not of WAV format\n";
    bool haveFormat = false;
    bool haveData = false;
    while (!(haveFormat && haveData)) {
        uint8_t chunk[8];
        // Each round reads a new chunk header, so a file lacking one of the chunks ends the search
        // here, with a text naming what is still missing.
        if (!ReadExactly(file, chunk, sizeof chunk))
            return !haveFormat ? "Failed to find 'fmt' subchunk\n" : "Failed to find 'data' subchunk\n";
        uint32_t size = U32(chunk + 4);
        // Only three letters are compared; the fourth byte, normally a space, is not looked at.
        if (std::memcmp(chunk, "fmt", 3) == 0) {
            if (const char* error = ReadFormat(file, size, header))
                return error;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The file is just past the chunk's header, at the first sample. The start must fit 32
            // signed bits because later seeks take it as such.
            int64_t start = AudioFileAccess_Tell(file);
            if (start < 0 || start > INT32_MAX)
                return "Failed to find 'data' subchunk\n";
            header->dataBytes = size;
            header->dataStart = uint32_t(start);
            haveData = true;
            if (!haveFormat && !Skip(file, uint64_t(size) + (size & 1)))
                return "Failed to find 'fmt' subchunk\n";
        } else if (!Skip(file, uint64_t(size) + (size & 1))) {
            return !haveFormat ? "Failed to find 'fmt' subchunk\n" : "Failed to find 'data' subchunk\n";
        }
    }
    // The samples are the bytes the file has: a data chunk that claims more (a file cut short, a header written
    // before its size was known) ends at the file's end, on a whole frame.
    if (AudioFileAccess_Seek(file, 0, 2) != 0)
        return "Failed to find 'data' subchunk\n";
    const int64_t held = AudioFileAccess_Tell(file) - int64_t(header->dataStart);
    // If the header claims 4294967295 bytes but the file holds 1002 after the start, 4-byte frames
    // give 1002 / 4 * 4 = 1000. A start beyond the file's end gives 0.
    if (held < int64_t(header->dataBytes))
        header->dataBytes = uint32_t(std::max<int64_t>(held, 0) / header->blockAlign * header->blockAlign);
    // The search for the file's end moved the position, and a data chunk found before the format
    // was stepped over, so the file goes back to the first sample.
    if (AudioFileAccess_Seek(file, int32_t(header->dataStart), 0) != 0)
        return "Failed to find 'data' subchunk\n";
    return nullptr;
}

class WavFileStream final : public CompressedAudioStream {
public:
    explicit WavFileStream(const char* path) : m_path(path ? path : "") {}
    ~WavFileStream() override { Release(); }

    void Open() override
    {
        SetState(kOpening);
        AudioFileAccess_Open(m_path.c_str(), this, Opened, Failed);
    }

    void Decode(ZZOpenAL::StreamBlock* block) override;
    void Seek(double seconds) override;

private:
    static void Opened(FileRecord* file, void* raw)
    {
        auto* self = static_cast<WavFileStream*>(raw);
        WavHeader header;
        if (const char* error = ReadWavHeader(file, &header)) {
            // m_file is not set yet, so Release could not close this file later.
            AudioFileAccess_Close(file);
            self->Fail(error);
            return;
        }
        self->m_file = file;
        self->m_header = header;
        self->m_sampleRate = int32_t(header.sampleRate);
        self->m_channels = header.channels;
        // For example, 176400 bytes at 4 bytes a frame and 44100 Hz last 1 second.
        self->m_duration = double(header.dataBytes) / (double(header.blockAlign) * double(header.sampleRate));
        // Counted in whole frames: 1003 bytes at 4 a frame give 250, and the odd bytes are left
        // out.
        self->m_encodedLength = header.dataBytes / header.blockAlign;
        self->m_lengthFrames = self->m_encodedLength;
        self->m_loopEnd = self->m_lengthFrames;
        self->SetState(kReady);
    }

    static void Failed(void* raw) { static_cast<WavFileStream*>(raw)->Fail("Failed to open file stream\n"); }

    void Release() override
    {
        if (m_file)
            AudioFileAccess_Close(m_file);
        m_file = nullptr;
        m_header = {};
    }

    // The frame the file is at, from the start of the samples.
    int64_t FilePosition() const
    {
        // Needs an open file: Release clears the header, and the division would then be by zero.
        // Decode and Seek test m_file before they come here.
        return (AudioFileAccess_Tell(m_file) - int64_t(m_header.dataStart)) / m_header.blockAlign;
    }

    bool MoveTo(int64_t frames)
    {
        // Worked out in 64 bits, so that a far frame is refused below instead of wrapping: frame
        // 1000 of 4 bytes after a 44-byte header is offset 4044. A frame past the samples is not
        // refused here; the next Decode finds nothing left and ends the stream.
        int64_t offset = int64_t(m_header.dataStart) + frames * m_header.blockAlign;
        if (offset < 0 || offset > INT32_MAX || AudioFileAccess_Seek(m_file, int32_t(offset), 0) != 0)
            return false;
        m_positionFrames = FilePosition();
        return true;
    }

    ZZALString m_path;
    FileRecord* m_file = nullptr;
    WavHeader m_header;
};

void WavFileStream::Decode(ZZOpenAL::StreamBlock* block)
{
    if (!m_file)
        return;
    block->SetFormat(m_sampleRate, m_channels, m_header.bitsPerSample / 8);
    const uint64_t frameBytes = m_header.blockAlign;
    block->AddMarker(block->Filled() / frameBytes, uint64_t(m_positionFrames));
    for (;;) {
        uint64_t free = block->FreeSpace();
        if (free < frameBytes)
            return;
        uint64_t frames = free / frameBytes;
        // Keeps the read from passing the loop end: with room for 2048 frames and the loop end 500
        // frames ahead, 500 are read.
        if (m_looping && InLoopRegion())
            frames = std::min(frames, uint64_t(m_loopEnd - m_positionFrames));
        // Bounds the read to the data chunk, so that chunks following the samples are not played
        // as sound. With samples from 44 to 1044 and the file at 1000, 44 bytes are left, or 11
        // frames of 4.
        int64_t left = int64_t(m_header.dataStart) + int64_t(m_header.dataBytes) - AudioFileAccess_Tell(m_file);
        frames = std::min(frames, left > 0 ? uint64_t(left) / frameBytes : 0);
        if (frames == 0) {
            SetState(kEnded);
            return;
        }
        size_t read = AudioFileAccess_Read(block->WritePosition(), 1, size_t(frames * frameBytes), m_file);
        // A file cut inside a frame gives up the partial frame.
        size_t partial = read % frameBytes;
        // Goes back to the frame's start, so that the position still falls between frames. A read
        // of 1003 bytes with 4-byte frames steps back 3 and keeps 1000.
        if (partial != 0)
            AudioFileAccess_Seek(m_file, -int32_t(partial), 1);
        read -= partial;
        // The file gave no whole frame although the header promised more, so the stream ends here
        // as at its normal end.
        if (read == 0) {
            SetState(kEnded);
            return;
        }
        block->Advance(read);
        int64_t old = m_positionFrames;
        m_positionFrames = FilePosition();
        // Only a read that crosses the loop end jumps back; a stream placed beyond it plays to the
        // end of the samples.
        if (m_looping && old < m_loopEnd && m_positionFrames >= m_loopEnd) {
            if (!MoveTo(m_loopStart)) {
                Fail("Failed to seek in the WAV file\n");
                return;
            }
            // Marks where in the block the sound continues from the loop start.
            block->AddMarker(block->Filled() / frameBytes, uint64_t(m_positionFrames));
        }
    }
}

void WavFileStream::Seek(double seconds)
{
    int64_t frames = FramesAt(seconds);
    // Without an open file, or already at the wanted frame, only Rearm runs; a failed move returns
    // before it.
    if (m_file && frames != m_positionFrames && !MoveTo(frames)) {
        Fail("Failed to seek in the WAV file\n");
        return;
    }
    Rearm();
}

// --- The probe; whichever of the open's completion and the caller comes last frees the request.
struct WavProbe {
    StreamInfo info;
    bool found = false;
    // 0 while the open is pending, 1 once it has completed or failed, 2 once the caller has left.
    std::atomic<int32_t> stage{0};
};

void WavProbeFinish(WavProbe* probe)
{
    // Finding 2 means the caller has returned and will not touch the probe again, so it is freed
    // here. Otherwise the caller finds the 1 and frees it.
    if (probe->stage.exchange(1, std::memory_order_acq_rel) == 2)
        ZZAL_Delete(probe);
}

void WavProbeOpened(FileRecord* file, void* raw)
{
    auto* probe = static_cast<WavProbe*>(raw);
    WavHeader header;
    if (const char* error = ReadWavHeader(file, &header)) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to open file stream: %s\n", error);
    } else {
        probe->info.duration = double(header.dataBytes) / (double(header.blockAlign) * double(header.sampleRate));
        probe->info.sampleRate = int32_t(header.sampleRate);
        probe->info.channels = header.channels;
        probe->found = true;
    }
    // ReadWavHeader never closes the file, so this covers both outcomes. It comes before the
    // finish, after which the probe may be gone.
    AudioFileAccess_Close(file);
    WavProbeFinish(probe);
}

void WavProbeFailed(void* raw)
{
    ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to open file stream\n");
    WavProbeFinish(static_cast<WavProbe*>(raw));
}

} // namespace

CompressedAudioStream* WavFileStream_Create(const char* path)
{
    return ZZAL_New<WavFileStream>(path);
}

void WavFileInfo(const char* path, StreamInfo* info)
{
    auto* probe = ZZAL_New<WavProbe>();
    AudioFileAccess_Open(path, probe, WavProbeOpened, WavProbeFailed);
    // An open still pending leaves *info as it was, and the callback frees the probe. After a
    // completed one, *info is written only if the header was good.
    if (probe->stage.exchange(2, std::memory_order_acq_rel) != 1)
        return;
    if (probe->found)
        *info = probe->info;
    ZZAL_Delete(probe);
}
