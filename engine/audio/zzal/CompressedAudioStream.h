// Streams turn encoded sound into PCM, one stream block at a time, for a decoding task: Ogg Vorbis held in
// memory (a compressed sound asset), Ogg Vorbis read from a file and uncompressed WAV read from a file
// (streamed sounds). A stream knows its length, position and loop region in frames and jumps back to the loop
// start itself while it decodes, marking every jump in the block so that the source can report its position
// in the stream. Ogg Vorbis is decoded by libvorbisfile into signed 16-bit samples.
//
// States: 0 closed, 1 opening, 2 ready, 3 ended, 4 failed (with its error text). A stream is used by one
// thread at a time (its task's worker); a file stream's open may complete on the host's thread, which is why
// the state is atomic.
#pragma once

#include "zzal/ALbuffer.h"
#include "zzal/Audio_Host.h"

#include <atomic>
#include <cstdint>

struct StreamInfo {
    double duration = -1.0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

class CompressedAudioStream {
public:
    enum State : int32_t { kClosed = 0, kOpening = 1, kReady = 2, kEnded = 3, kFailed = 4 };

    virtual ~CompressedAudioStream() = default;
    virtual void Open() = 0;
    // What the stream holds is let go; the stream is closed, or failed with the text.
    void Close();
    void Fail(const char* text);
    // Fills the block's free space from the stream position, following the loop.
    virtual void Decode(ZZOpenAL::StreamBlock* block) = 0;
    virtual void Seek(double seconds) = 0;

    bool IsOpen() const;
    bool InLoopRegion() const { return m_loopStart <= m_positionFrames && m_positionFrames < m_loopEnd; }
    void SetLooping(bool on);
    void SetLoopStart(double seconds);
    void SetLoopEnd(double seconds);

    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    const char* ErrorText() const { return m_errorText; }
    StreamInfo Info() const { return {m_duration, m_sampleRate, m_channels}; }
    int64_t PositionFrames() const { return m_positionFrames; }
    int64_t LengthFrames() const { return m_lengthFrames; }
    int64_t LoopStartFrames() const { return m_loopStart; }
    int64_t LoopEndFrames() const { return m_loopEnd; }

protected:
    // Lets go of the decoder and the source a kind holds; nothing when it holds none.
    virtual void Release() = 0;
    // After a seek or a loop change: an ended stream with more to give is ready again.
    void Rearm();
    void SetState(int32_t state) { m_state.store(state, std::memory_order_release); }
    void SetErrorText(const char* text);
    int64_t FramesAt(double seconds) const;

    int64_t m_encodedLength = 0;
    int64_t m_lengthFrames = 0;
    int64_t m_readOffset = 0;
    int64_t m_positionFrames = 0;
    int64_t m_loopStart = 0;
    int64_t m_loopEnd = 0;
    uint8_t m_looping = 0;
    double m_duration = -1.0;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;

private:
    std::atomic<int32_t> m_state{kClosed};
    char m_errorText[256] = {};
};

// The three kinds. A memory stream reads the bytes in place; the file streams copy the path.
CompressedAudioStream* VorbisMemoryStream_Create(const uint8_t* data, uint32_t size);
CompressedAudioStream* VorbisFileStream_Create(const char* path);
CompressedAudioStream* WavFileStream_Create(const char* path);

// Probes: a sound's duration, rate and channel count without keeping a stream; failures are logged (level 2)
// and leave the info as it was. The file probes finish only when the host's open completes at once.
void VorbisMemoryInfo(const uint8_t* data, uint32_t size, StreamInfo* info);
void VorbisFileInfo(const char* path, StreamInfo* info);
void WavFileInfo(const char* path, StreamInfo* info);

// A whole in-memory Ogg Vorbis sound decoded into one block (no sample buffer) that owns its memory from the
// host allocator; null, with the reason logged, when it cannot be decoded.
ZZOpenAL::StreamBlock* DecodeWhole(const uint8_t* data, uint32_t size);
// The block of DecodeWhole and its memory.
void DecodeWhole_Free(ZZOpenAL::StreamBlock* block);

// The text of a libvorbisfile result.
const char* VorbisErrorText(int32_t result);
