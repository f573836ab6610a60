/*
 * Keeps the state, error text and loop points of a compressed stream, and decodes a whole sound
 * from memory in one go. Loop points arrive in seconds, become frames and are clamped, and each
 * change may turn an ended stream back to ready. DecodeWhole opens a stream, decodes into one
 * block and deletes the stream; the caller gives the block back through DecodeWhole_Free.
 */
#include "zzal/CompressedAudioStream.h"

#include <cmath>
#include <cstdio>

namespace {

struct VorbisErrorRow {
    int32_t result;
    const char* text;
};

// Each text carries its own line break, which is why the log calls that print it add none.
constexpr VorbisErrorRow kVorbisErrors[] = {
    {-1, "The call returned a 'false' status.\n"},
    {-2, "Reached end of file.\n"},
    {-3, "There was an interruption in the data (one of: garbage between pages, loss of sync followed by recapture, or "
         "a corrupt page)\n"},
    {-128, "A read from media returned an error.\n"},
    {-129, "Internal logic fault; indicates a bug or heap/stack corruption.\n"},
    {-130, "The bitstream makes use of a feature not implemented in this library version.\n"},
    {-131, "Invalid argument value.\n"},
    {-132, "Bitstream/page/packet is not Vorbis data.\n"},
    {-133, "Invalid Vorbis bitstream header.\n"},
    {-134, "Vorbis version mismatch.\n"},
    {-135, "Packet data submitted to vorbis_synthesis is not audio data.\n"},
    {-136, "Invalid packet submitted to vorbis_synthesis.\n"},
    {-137, "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n"},
    {-138, "Bitstream is not seekable.\n"},
};

} // namespace

const char* VorbisErrorText(int32_t result)
{
    for (const VorbisErrorRow& row : kVorbisErrors) {
        if (row.result == result)
            return row.text;
    }
    return "Unknown error code.\n";
}

bool CompressedAudioStream::IsOpen() const
{
    int32_t state = GetState();
    // An ended stream still counts as open, because a loop change can make it ready again.
    return state == kReady || state == kEnded;
}

void CompressedAudioStream::Close()
{
    Release();
    SetState(kClosed);
}

void CompressedAudioStream::Fail(const char* text)
{
    Release();
    SetErrorText(text);
    SetState(kFailed);
}

void CompressedAudioStream::SetErrorText(const char* text)
{
    // Null becomes an empty text, and one longer than the array is cut but still terminated.
    std::snprintf(m_errorText, sizeof m_errorText, "%s", text ? text : "");
}

int64_t CompressedAudioStream::FramesAt(double seconds) const
{
    // Truncation goes toward zero: 0.5 seconds at 44100 Hz gives 22050, and a negative time of
    // less than one frame gives 0.
    double frames = std::trunc(double(m_sampleRate) * seconds);
    // Only NaN differs from itself. It and the huge values below are caught because converting
    // them to int64_t would be undefined.
    if (!(frames == frames))
        return 0;
    if (frames >= 9.0e18)
        return INT64_MAX;
    if (frames <= -9.0e18)
        return INT64_MIN;
    return int64_t(frames);
}

void CompressedAudioStream::Rearm()
{
    // An ended stream has something to play again when frames remain before its end, or when it
    // loops and InLoopRegion holds.
    if (GetState() == kEnded && (m_positionFrames < m_lengthFrames || (m_looping && InLoopRegion())))
        SetState(kReady);
}

void CompressedAudioStream::SetLooping(bool on)
{
    m_looping = on ? 1 : 0;
    Rearm();
}

void CompressedAudioStream::SetLoopStart(double seconds)
{
    int64_t frames = FramesAt(seconds);
    if (frames >= m_lengthFrames)
        frames = m_lengthFrames > 1 ? m_lengthFrames - 1 : 0;
    else if (frames < 0)
        frames = 0;
    else if (frames >= m_loopEnd)
        frames = m_loopEnd > 1 ? m_loopEnd - 1 : 0;
    m_loopStart = frames;
    Rearm();
}

void CompressedAudioStream::SetLoopEnd(double seconds)
{
    int64_t frames = FramesAt(seconds);
    // Zero means the end of the sound, as does anything past it.
    if (frames == 0 || frames > m_lengthFrames)
        frames = m_lengthFrames;
    else if (frames <= m_loopStart)
        frames = m_loopStart + 1 < m_lengthFrames ? m_loopStart + 1 : m_lengthFrames;
    m_loopEnd = frames;
    Rearm();
}

ZZOpenAL::StreamBlock* DecodeWhole(const uint8_t* data, uint32_t size)
{
    CompressedAudioStream* stream = VorbisMemoryStream_Create(data, size);
    stream->Open();
    ZZOpenAL::StreamBlock* block = nullptr;
    StreamInfo info = stream->Info();
    // Two bytes per sample: 2 channels of 1000 frames need 4000 bytes.
    uint64_t bytes = uint64_t(info.channels) * uint64_t(stream->LengthFrames()) * 2;
    if (stream->GetState() != CompressedAudioStream::kReady) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: %s", stream->ErrorText());
    } else if (bytes == 0 || bytes > uint64_t(INT32_MAX)) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: A decoded stream of %lld frames is too long to decode at once\n",
                 (long long)stream->LengthFrames());
    } else if (auto* memory = static_cast<uint8_t*>(ZZAL_Alloc(size_t(bytes)))) {
        // The block gets no sample buffer of its own, hence the id -1.
        block = ZZAL_New<ZZOpenAL::StreamBlock>(memory, bytes, -1);
        stream->Decode(block);
        if (stream->GetState() == CompressedAudioStream::kFailed) {
            ZZAL_Log(ZZAL_LOG_ERROR, "Error: %s", stream->ErrorText());
            DecodeWhole_Free(block);
            block = nullptr;
        } else {
            // A full block and a position at the end should coincide; a mismatch is only logged,
            // and the block is still returned.
            if (block->FreeSpace() != 0 || stream->PositionFrames() != stream->LengthFrames())
                ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Memory stream did not finish where expected\n");
            stream->Close();
        }
    } else {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: No memory for %llu bytes of decoded sound\n", (unsigned long long)bytes);
    }
    ZZAL_Delete(stream);
    return block;
}

void DecodeWhole_Free(ZZOpenAL::StreamBlock* block)
{
    if (!block)
        return;
    // The sample memory was allocated apart from the block, so it is freed first, while the block
    // can still give its address.
    ZZAL_Free(block->Data());
    ZZAL_Delete(block);
}
