// Sample buffers of the OpenAL-style layer: the sample formats, the buffer record ALbuffer, the decoded block
// StreamBlock that decoders fill and buffer queues hand to sources, and the reader of RIFF/WAVE images held in
// memory.
//
// A sample buffer never copies its samples: it points at memory somebody else filled (an asset's bytes in the
// data file image, a decoded block, memory the library handed over); its ownsData flag says whether deleting
// the buffer frees that memory. Invariants once data is set: length x frame size = size, and
// 0 <= loopStart < loopEnd <= length whenever length >= 1.
//
// The buffer operations run under the context lock (taken by themselves or by the source operation that calls
// them) and report through the layer's pending error: 0xA002 invalid enum, 0xA003 invalid value.
#pragma once

#include "zzal/Audio_Host.h"

#include <cstdint>

namespace ZZOpenAL {

// Sample formats: the OpenAL format values. 1-byte samples are unsigned (128 is silence), 2-byte signed
// 16-bit little-endian, 4-byte 32-bit floats, 8-byte 64-bit floats; frames interleave the channels.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE = 0x10013;

// 0 for a value that is no known format.
int32_t Format_Channels(int32_t format);
int32_t Format_BytesPerSample(int32_t format);

// Where a decoded block's frames came from in the stream: added at the start of a block and after every jump.
struct StreamBlockMarker {
    uint64_t blockFrame;
    uint64_t streamPosition;
};
using StreamBlockMarkers = ZZALVector<StreamBlockMarker>;

struct ALbuffer {
    uint32_t id = 0;
    ZZALString name;
    ALbuffer* next = nullptr; // the context's buffer list
    ALbuffer* prev = nullptr;
    ALbuffer* queueNext = nullptr; // the play queue of the source it is queued on; a buffer is on one at most
    ALbuffer* queuePrev = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t length = 0; // frames
    uint8_t ownsData = 0;
    const StreamBlockMarkers* markers = nullptr;
};

// One block of decoded PCM: the decoder writes it, then it is attached to its sample buffer.
class StreamBlock {
public:
    StreamBlock() = default;
    StreamBlock(uint8_t* data, uint64_t capacity, int32_t bufferId);

    // Picks the format from the channel count and the sample width; none (-1) logs
    // "Error: Failed to set buffer format\n".
    void SetFormat(int32_t sampleRate, int32_t channels, int32_t bytesPerSample);
    void AddMarker(uint64_t blockFrame, uint64_t streamPosition);
    // Markers emptied, nothing filled; the memory, id, rate and format stay.
    void Reset();
    uint64_t FreeSpace() const { return m_capacity - m_filled; }
    uint8_t* WritePosition() const { return m_data + m_filled; }
    void Advance(uint64_t bytes) { m_filled += bytes; }

    uint8_t* Data() const { return m_data; }
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Filled() const { return m_filled; }
    int32_t Format() const { return m_format; }
    int32_t BufferId() const { return m_bufferId; }
    int32_t SampleRate() const { return m_sampleRate; }
    const StreamBlockMarkers& Markers() const { return m_markers; }
    // Room for this many markers without growing (blocks are filled on worker threads).
    void ReserveMarkers(size_t count) { m_markers.reserve(count); }

private:
    uint8_t* m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_filled = 0;
    StreamBlockMarkers m_markers;
    int32_t m_bufferId = -1;
    int32_t m_sampleRate = 0;
    int32_t m_format = -1;
};

// --- Buffer operations.
void GenBuffers(int32_t count, uint32_t* ids);
void DeleteBuffers(int32_t count, const uint32_t* ids);
bool IsBuffer(uint32_t id);
// 0xA003 for an unknown id, no data, a size that is not a whole number of frames, or a rate below 1 Hz; 0xA002
// for a format of other than 1 or 2 channels.
void BufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
// The block's bufferId, data, filled bytes, rate and format; the buffer then refers to the block's markers.
void BufferDataFromBlock(const StreamBlock& block);
void SetOwnsData(uint32_t id);
void SetBufferName(uint32_t id, const char* name);

// The buffer of an id in the current context; null for 0, an unknown id or no context. The caller holds the
// context lock while it uses the record.
ALbuffer* FindBuffer(uint32_t id);

// Loop points of a buffer from seconds, clipped to its frames.
void SetLoopStartSeconds(ALbuffer* buffer, double seconds);
void SetLoopEndSeconds(ALbuffer* buffer, double seconds);
uint32_t LoopLength(const ALbuffer* buffer);

// A RIFF/WAVE image of integer PCM (1 or 2 channels, 8 or 16 bits) as a new sample buffer over the image's own
// bytes, which must outlive it. 0 when the image is refused: it is never read past its length, and a buffer
// made for an image that is then refused is deleted again.
uint32_t LoadWavImage(const uint8_t* image, size_t length);

} // namespace ZZOpenAL
