// Ogg Vorbis streams: in memory (a compressed sound asset) and from a file (a streamed sound), sharing their
// decoding part, and the Vorbis probes.
#include "zzal/AudioFileAccess.h"
#include "zzal/CompressedAudioStream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Decodes Ogg Vorbis into 16-bit samples for playback, from bytes in memory or from a file, and
// reads a sound's duration, rate and channels without playing it. The two kinds of stream differ
// only in the callbacks they give libvorbisfile and in what they must release. Open leads to
// OpenDecoder, which fills the format and length fields; Decode and Seek then share one decoder
// and keep m_positionFrames equal to its position. Until a decoder is open, Decode leaves the
// block untouched. The file probe shares a small request with the open's callbacks, which may run
// after its caller has returned.
class VorbisStream : public CompressedAudioStream {
public:
    void Decode(ZZOpenAL::StreamBlock* block) override;
    void Seek(double seconds) override;

protected:
    // The decoder over the callbacks; on success the info is read (a bad info fails the stream).
    bool OpenDecoder(const ov_callbacks& callbacks);
    void Release() override
    {
        // ov_clear calls the close callback, so for a file the source is already closed and null
        // when ReleaseSource runs below. Lowering the flag keeps a second Release from clearing
        // the decoder again.
        if (m_decoderOpen)
            ov_clear(&m_vorbis);
        m_decoderOpen = false;
        ReleaseSource();
    }
    virtual void ReleaseSource() {}

    OggVorbis_File m_vorbis{};
    bool m_decoderOpen = false;
};

// The info of an open decoder; null when it is good, else the failure's text.
const char* ReadVorbisInfo(OggVorbis_File* vorbis, StreamInfo* info, int64_t* rawTotal, int64_t* pcmTotal)
{
    vorbis_info* header = ov_info(vorbis, -1);
    if (!header)
        return "Failed to retrieve vorbis info\n";
    // The header's rate has 32 unsigned bits; the mixer's buffers hold one of 32 signed bits, which every rate it
    // can play fits.
    if (header->rate <= 0 || header->rate > INT32_MAX)
        return "Sample rate was invalid\n";
    if (header->channels <= 0)
        return "Number of channels was invalid\n";
    *rawTotal = ov_raw_total(vorbis, -1);
    // OV_EINVAL is itself negative, so it has to be tested before the general check for an empty
    // stream, or its own text would never be given.
    if (*rawTotal == OV_EINVAL)
        return "Failed to read the length of the encoded stream\n";
    if (*rawTotal <= 0)
        return "Encoded stream contained no data\n";
    *pcmTotal = ov_pcm_total(vorbis, -1);
    if (*pcmTotal == OV_EINVAL)
        return "Failed to read the length of the decoded stream\n";
    if (*pcmTotal <= 0)
        return "Decoded stream contained no data\n";
    // For example, 132300 frames at 44100 Hz give 3.0 seconds.
    info->duration = double(*pcmTotal) / double(header->rate);
    info->sampleRate = int32_t(header->rate);
    info->channels = header->channels;
    return nullptr;
}

bool VorbisStream::OpenDecoder(const ov_callbacks& callbacks)
{
    int result = ov_open_callbacks(this, &m_vorbis, nullptr, 0, callbacks);
    if (result < 0) {
        Fail(VorbisErrorText(result));
        return false;
    }
    // Raised before the info is checked, so that Release also clears a decoder whose info was
    // refused.
    m_decoderOpen = true;
    StreamInfo info;
    int64_t rawTotal = 0;
    int64_t pcmTotal = 0;
    if (const char* error = ReadVorbisInfo(&m_vorbis, &info, &rawTotal, &pcmTotal)) {
        Fail(error);
        return false;
    }
    m_duration = info.duration;
    m_sampleRate = info.sampleRate;
    m_channels = info.channels;
    m_encodedLength = rawTotal;
    m_lengthFrames = pcmTotal;
    // The loop end starts at the last frame, so a looping stream with no loop points of its own
    // repeats as a whole.
    m_loopEnd = pcmTotal;
    // Set after the fields above are filled: VorbisMemoryInfo reads the info as soon as it sees
    // this state.
    SetState(kReady);
    return true;
}

// Fills the block until less than one frame of room is left, the stream ends or the decoder fails.
void VorbisStream::Decode(ZZOpenAL::StreamBlock* block)
{
    if (!m_decoderOpen)
        return;
    block->SetFormat(m_sampleRate, m_channels, 2);
    const uint64_t frameBytes = uint64_t(m_channels) * 2;
    // A marker pairs a frame of the block with the stream frame it holds. The block may already
    // hold data: 8192 filled bytes of stereo, at 4 bytes a frame, put the marker at frame 2048.
    block->AddMarker(block->Filled() / frameBytes, uint64_t(m_positionFrames));
    for (;;) {
        uint64_t free = block->FreeSpace();
        if (free < frameBytes)
            return;
        uint64_t length = free;
        // Stops the read at the loop end, so nothing beyond it enters the block. With 8192 bytes
        // free in stereo and the loop end 500 frames ahead, the length is 500 * 4 = 2000 bytes.
        if (m_looping && InLoopRegion())
            length = std::min(free / frameBytes, uint64_t(m_loopEnd - m_positionFrames)) * frameBytes;
        int bitstream = 0;
        // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples, matching the 2
        // given to SetFormat. ov_read may give far less than was asked for, which is why the loop
        // goes round until the block is full.
        long read = ov_read(&m_vorbis, reinterpret_cast<char*>(block->WritePosition()),
                            int(std::min<uint64_t>(length, INT32_MAX)), 0, 2, 1, &bitstream);
        if (read == 0) {
            SetState(kEnded);
            return;
        }
        // Every negative code ends the stream as failed, including OV_HOLE, which reports a gap in
        // the data.
        if (read < 0) {
            Fail(VorbisErrorText(int32_t(read)));
            return;
        }
        block->Advance(uint64_t(read));
        int64_t old = m_positionFrames;
        m_positionFrames = ov_pcm_tell(&m_vorbis);
        // The jump happens only when this read crosses the loop end. With the end at 44100, going
        // from 43600 to 44100 jumps; a stream already past the end plays on to its last frame.
        if (m_looping && old < m_loopEnd && m_positionFrames >= m_loopEnd) {
            int result = ov_pcm_seek(&m_vorbis, m_loopStart);
            if (result < 0) {
                Fail(VorbisErrorText(result));
                return;
            }
            m_positionFrames = ov_pcm_tell(&m_vorbis);
            // From this frame of the block on, the sound comes from the loop start, so the block
            // needs a second marker.
            block->AddMarker(block->Filled() / frameBytes, uint64_t(m_positionFrames));
        }
    }
}

void VorbisStream::Seek(double seconds)
{
    int64_t frames = FramesAt(seconds);
    // A decoder already at the wanted frame is not moved, but Rearm still runs. After a failed
    // seek it does not.
    if (m_decoderOpen && frames != m_positionFrames) {
        int result = ov_pcm_seek(&m_vorbis, frames);
        if (result < 0) {
            Fail(VorbisErrorText(result));
            return;
        }
        m_positionFrames = ov_pcm_tell(&m_vorbis);
    }
    Rearm();
}

// --- In memory: the callbacks read the stream's own bytes.
class VorbisMemoryStream final : public VorbisStream {
public:
    // Null data counts as zero bytes, so the callbacks report an empty source and nothing is read
    // through the pointer.
    VorbisMemoryStream(const uint8_t* data, uint32_t size) : m_data(data), m_size(data ? size : 0)
    {
        m_encodedLength = m_size;
    }
    ~VorbisMemoryStream() override { Release(); }

    // The open is complete when this returns, unlike a file's; VorbisMemoryInfo checks the state
    // straight afterwards because of it.
    void Open() override
    {
        SetState(kOpening);
        OpenDecoder({Read, SeekTo, CloseSource, Tell});
    }

private:
    // The data ends at the bytes given: libvorbisfile's encoded length (ov_raw_total) leaves out the header
    // pages, so it cannot mark the end of the data.
    int64_t End() const { return int64_t(m_size); }

    static size_t Read(void* destination, size_t size, size_t count, void* raw)
    {
        auto* self = static_cast<VorbisMemoryStream*>(raw);
        int64_t left = self->End() - self->m_readOffset;
        // A read near the end is cut short: with 100 bytes left, a request for 4096 gives 100 and
        // the next one gives 0, which the decoder takes as the end of the data.
        size_t n = left <= 0 || !self->m_data ? 0 : std::min<uint64_t>(uint64_t(size) * count, uint64_t(left));
        if (n > 0)
            std::memcpy(destination, self->m_data + self->m_readOffset, n);
        self->m_readOffset += int64_t(n);
        return n;
    }

    static int SeekTo(void* raw, ogg_int64_t offset, int whence)
    {
        auto* self = static_cast<VorbisMemoryStream*>(raw);
        int64_t target;
        switch (whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = self->m_readOffset + offset; break;
        case SEEK_END: target = self->End() + offset; break;
        default: return -1;
        }
        if (target < 0) {
            self->m_readOffset = 0;
            return -1;
        }
        // A target exactly at the end is accepted, because libvorbisfile seeks there and asks Tell
        // to learn the length. Targets outside the data fail and leave the offset at the nearer
        // end.
        if (target > self->End()) {
            self->m_readOffset = self->End();
            return -1;
        }
        self->m_readOffset = target;
        return 0;
    }

    static int CloseSource(void*) { return 0; }

    static long Tell(void* raw) { return long(static_cast<VorbisMemoryStream*>(raw)->m_readOffset); }

    // Neither copied nor freed here, so the bytes must stay valid for as long as the stream reads
    // them.
    const uint8_t* m_data;
    uint32_t m_size;
};

// --- From a file, through the library's file access.
size_t FileRead(void* destination, size_t size, size_t count, FileRecord* file)
{
    return file ? AudioFileAccess_Read(destination, size, count, file) : 0;
}

// The library's file seek takes 32 bits, so an offset such as 3000000000 is refused rather than
// cut to a wrong place. Failures are turned into -1, the value libvorbisfile tests for.
int FileSeek(FileRecord* file, ogg_int64_t offset, int whence)
{
    if (!file || offset < INT32_MIN || offset > INT32_MAX)
        return -1;
    return AudioFileAccess_Seek(file, int32_t(offset), whence) == 0 ? 0 : -1;
}

long FileTell(FileRecord* file)
{
    return file ? long(AudioFileAccess_Tell(file)) : -1;
}

class VorbisFileStream final : public VorbisStream {
public:
    explicit VorbisFileStream(const char* path) : m_path(path ? path : "") {}
    // Release has to run in this destructor: in a base class's one, the virtual ReleaseSource
    // would no longer reach this class, and a file whose decoder never opened would stay open.
    ~VorbisFileStream() override { Release(); }

    void Open() override
    {
        SetState(kOpening);
        // Opened or Failed may run during this call or later on another thread, and both use the
        // stream, so it must still exist by then.
        AudioFileAccess_Open(m_path.c_str(), this, Opened, Failed);
    }

private:
    static void Opened(FileRecord* file, void* raw)
    {
        auto* self = static_cast<VorbisFileStream*>(raw);
        // Set before the decoder opens, because opening already reads and seeks through m_source.
        self->m_source = file;
        self->OpenDecoder({Read, SeekTo, CloseSourceCallback, Tell});
    }

    static void Failed(void* raw) { static_cast<VorbisFileStream*>(raw)->Fail("Failed to open file stream\n"); }

    // The decoder closes its source through this when it is cleared; a decoder that could not open leaves the
    // file to the stream.
    void ReleaseSource() override
    {
        if (m_source)
            AudioFileAccess_Close(m_source);
        m_source = nullptr;
    }

    static size_t Read(void* destination, size_t size, size_t count, void* raw)
    {
        return FileRead(destination, size, count, static_cast<VorbisFileStream*>(raw)->m_source);
    }

    static int SeekTo(void* raw, ogg_int64_t offset, int whence)
    {
        return FileSeek(static_cast<VorbisFileStream*>(raw)->m_source, offset, whence);
    }

    static int CloseSourceCallback(void* raw)
    {
        static_cast<VorbisFileStream*>(raw)->ReleaseSource();
        return 0;
    }

    static long Tell(void* raw) { return FileTell(static_cast<VorbisFileStream*>(raw)->m_source); }

    ZZALString m_path;
    FileRecord* m_source = nullptr;
};

// --- The file probe: the host may complete the open later, when the caller has gone on; whichever of the two
// comes last frees the request.
struct VorbisProbe {
    FileRecord* file = nullptr;
    StreamInfo info;
    bool found = false;
    std::atomic<int32_t> stage{0}; // 1 completed, 2 the caller has gone on
};

size_t ProbeRead(void* destination, size_t size, size_t count, void* raw)
{
    return FileRead(destination, size, count, static_cast<VorbisProbe*>(raw)->file);
}

int ProbeSeek(void* raw, ogg_int64_t offset, int whence)
{
    return FileSeek(static_cast<VorbisProbe*>(raw)->file, offset, whence);
}

int ProbeClose(void* raw)
{
    auto* probe = static_cast<VorbisProbe*>(raw);
    if (probe->file)
        AudioFileAccess_Close(probe->file);
    probe->file = nullptr;
    return 0;
}

long ProbeTell(void* raw)
{
    return FileTell(static_cast<VorbisProbe*>(raw)->file);
}

void ProbeFinish(VorbisProbe* probe)
{
    // If the open completes first, stage goes from 0 to 1, and the caller's exchange gets 1, reads
    // the result and frees the probe. If the caller leaves first, this exchange gets 2 and frees
    // it here. The acquire-release order makes the info written by the callback visible to the
    // caller.
    if (probe->stage.exchange(1, std::memory_order_acq_rel) == 2)
        ZZAL_Delete(probe);
}

void ProbeOpened(FileRecord* file, void* raw)
{
    auto* probe = static_cast<VorbisProbe*>(raw);
    probe->file = file;
    OggVorbis_File vorbis{};
    int result = ov_open_callbacks(probe, &vorbis, nullptr, 0, {ProbeRead, ProbeSeek, ProbeClose, ProbeTell});
    if (result < 0) {
        // libvorbisfile does not close the source when opening fails, so it is done here; after a
        // good open, ov_clear does it through ProbeClose.
        ProbeClose(probe);
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to open file stream: %s\n", VorbisErrorText(result));
    } else {
        int64_t rawTotal = 0;
        int64_t pcmTotal = 0;
        if (const char* error = ReadVorbisInfo(&vorbis, &probe->info, &rawTotal, &pcmTotal))
            ZZAL_Log(ZZAL_LOG_ERROR, "Error: %s", error);
        else
            probe->found = true;
        ov_clear(&vorbis);
    }
    // Must be the last use of the probe, which may be freed inside or by the caller right after.
    ProbeFinish(probe);
}

void ProbeFailed(void* raw)
{
    ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to open file stream\n");
    ProbeFinish(static_cast<VorbisProbe*>(raw));
}

} // namespace

CompressedAudioStream* VorbisMemoryStream_Create(const uint8_t* data, uint32_t size)
{
    return ZZAL_New<VorbisMemoryStream>(data, size);
}

CompressedAudioStream* VorbisFileStream_Create(const char* path)
{
    return ZZAL_New<VorbisFileStream>(path);
}

// On failure the error is logged and *info keeps what it held.
void VorbisMemoryInfo(const uint8_t* data, uint32_t size, StreamInfo* info)
{
    CompressedAudioStream* stream = VorbisMemoryStream_Create(data, size);
    stream->Open();
    if (stream->GetState() == CompressedAudioStream::kReady) {
        *info = stream->Info();
        stream->Close();
    } else {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: %s", stream->ErrorText());
    }
    ZZAL_Delete(stream);
}

void VorbisFileInfo(const char* path, StreamInfo* info)
{
    auto* probe = ZZAL_New<VorbisProbe>();
    AudioFileAccess_Open(path, probe, ProbeOpened, ProbeFailed);
    // Does not wait for the open: if it is still pending, the function returns with *info
    // unchanged and the callback frees the probe later.
    if (probe->stage.exchange(2, std::memory_order_acq_rel) != 1)
        return;
    if (probe->found)
        *info = probe->info;
    ZZAL_Delete(probe);
}
