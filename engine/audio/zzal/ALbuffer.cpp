/*
 * Keeps sample buffers as records in the current context's linked list, found by id, which point
 * at PCM that stays in the caller's memory. Both ways of attaching data, from a raw pointer or
 * from a decoded block, go through one checking routine that also resets the loop to the whole
 * buffer, so loop points have to be set after the data. A table of formats gives the frame size
 * those checks divide by. The WAVE loader parses an image first, then uses the same public calls
 * to make, fill or delete its buffer.
 */
#include "zzal/ALbuffer.h"

#include "zzal/ALsource.h"

#include <cstring>

namespace ZZOpenAL {
namespace {

struct FormatRow {
    int32_t format;
    int32_t channels;
    int32_t bytesPerSample;
};

constexpr FormatRow kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1},         {AL_FORMAT_MONO16, 1, 2},        {AL_FORMAT_STEREO8, 2, 1},
    {AL_FORMAT_STEREO16, 2, 2},      {AL_FORMAT_QUAD8, 4, 1},         {AL_FORMAT_QUAD16, 4, 2},
    {AL_FORMAT_QUAD32, 4, 4},        {AL_FORMAT_51CHN8, 6, 1},        {AL_FORMAT_51CHN16, 6, 2},
    {AL_FORMAT_51CHN32, 6, 4},       {AL_FORMAT_61CHN8, 7, 1},        {AL_FORMAT_61CHN16, 7, 2},
    {AL_FORMAT_61CHN32, 7, 4},       {AL_FORMAT_71CHN8, 8, 1},        {AL_FORMAT_71CHN16, 8, 2},
    {AL_FORMAT_71CHN32, 8, 4},       {AL_FORMAT_QUAD8_LOKI, 4, 1},    {AL_FORMAT_QUAD16_LOKI, 4, 2},
    {AL_FORMAT_MONO_FLOAT32, 1, 4},  {AL_FORMAT_STEREO_FLOAT32, 2, 4}, {AL_FORMAT_MONO_DOUBLE, 1, 8},
    {AL_FORMAT_STEREO_DOUBLE, 2, 8},
};

const FormatRow* FindFormat(int32_t format)
{
    for (const FormatRow& row : kFormats) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

// The block formats by channel count (rows) and sample width 1, 2, 4, 8 (columns); -1 where there is none.
struct BlockFormatRow {
    int32_t channels;
    int32_t byWidth[4];
};

// The columns are the indexes WidthColumn returns. The two LOKI quad formats are not listed, so a
// block of 4 channels gets the plain QUAD values.
constexpr BlockFormatRow kBlockFormats[] = {
    {1, {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO_DOUBLE}},
    {2, {AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO_DOUBLE}},
    {4, {AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32, -1}},
    {6, {AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32, -1}},
    {7, {AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32, -1}},
    {8, {AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32, -1}},
};

// A width such as 3 bytes has no column; SetFormat tests for the -1 before it indexes a row.
int32_t WidthColumn(int32_t bytesPerSample)
{
    switch (bytesPerSample) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

bool MonoOrStereo(int32_t format)
{
    int32_t channels = Format_Channels(format);
    return channels == 1 || channels == 2;
}

// Sets a buffer's data after the checks of BufferData; 0 or the error.
int32_t SetData(ALbuffer* buffer, int32_t format, const void* data, int64_t size, int32_t frequency)
{
    // A rate of 0 would hold the source on its first frame for ever: it would play, silent, and never end.
    if (!buffer || !data || size <= 0 || size > INT32_MAX || frequency <= 0)
        return AL_INVALID_VALUE;
    // This has to come before the division: an unknown format has 0 channels and would make
    // frameBytes 0.
    if (!MonoOrStereo(format))
        return AL_INVALID_ENUM;
    // Stereo 16-bit gives 2 x 2 = 4 bytes a frame: 4096 bytes are 1024 frames, while 4098 bytes
    // are refused.
    int64_t frameBytes = int64_t(Format_Channels(format)) * Format_BytesPerSample(format);
    if (size % frameBytes != 0)
        return AL_INVALID_VALUE;
    buffer->data = static_cast<const uint8_t*>(data);
    buffer->size = int32_t(size);
    buffer->format = format;
    buffer->frequency = frequency;
    buffer->length = uint32_t(size / frameBytes);
    buffer->loopStart = 0;
    buffer->loopEnd = buffer->length;
    // Markers of a block attached earlier do not describe the new data. BufferDataFromBlock sets
    // its own after this.
    buffer->markers = nullptr;
    return 0;
}

// Expects a buffer already unlinked from the context's list; samples that the buffer does not own
// are left alone.
void DestroyBuffer(ALbuffer* buffer)
{
    if (buffer->ownsData)
        ZZAL_Free(const_cast<uint8_t*>(buffer->data));
    ZZAL_Delete(buffer);
}

// Assembles the value byte by byte, least significant first, so neither the alignment of the image
// nor the host's byte order matters.
uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t ReadU16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

// What the image's chunks say of its samples.
struct WavImage {
    bool haveFormat = false;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    const uint8_t* samples = nullptr;
    uint32_t sampleBytes = 0;
};

// Walks the chunks from byte 12; false when the image is refused. Nothing past the image is read: a chunk
// header or body that runs past its end refuses it.
bool ParseWavImage(const uint8_t* image, size_t length, WavImage* wav)
{
    // The length test comes first so that both comparisons stay inside the image. The size field
    // at bytes 4 to 7 is not consulted; the caller's length is the bound.
    if (length < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    while (length - at >= 8) {
        const uint8_t* chunk = image + at;
        uint32_t size = ReadU32(chunk + 4);
        // From here at marks the chunk's body while chunk still points at its header, so body
        // fields are read from chunk + 8 on.
        at += 8;
        // Compared with what remains, not as at + size, which could wrap for a huge size where
        // size_t is 32 bits.
        if (size > length - at)
            return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The last field read below ends at chunk + 24, which is exactly 8 header bytes and 16
            // body bytes.
            if (size < 16)
                return false;
            wav->haveFormat = true;
            wav->formatTag = ReadU16(chunk + 8);
            wav->channels = ReadU16(chunk + 10);
            wav->sampleRate = ReadU32(chunk + 12);
            wav->bitsPerSample = ReadU16(chunk + 22);
            if (wav->formatTag != 1)
                return false;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!wav->haveFormat)
                return false;
            wav->samples = image + at;
            wav->sampleBytes = size;
            // The first data chunk ends the walk, so whatever follows it is not checked.
            return true;
        }
        at += size;
        // RIFF pads odd chunks to an even length: a body of 5 bytes at 20 ends at 25 and the next
        // header is at 26. A missing pad byte at the very end is tolerated, and the test keeps at
        // from passing length, which would wrap the subtraction in the loop condition.
        if ((size & 1) != 0 && at < length)
            ++at;
    }
    return false;
}

int32_t WavFormat(const WavImage& wav)
{
    static constexpr struct {
        uint16_t channels;
        uint16_t bits;
        int32_t format;
    } kRows[] = {{1, 8, AL_FORMAT_MONO8}, {1, 16, AL_FORMAT_MONO16}, {2, 8, AL_FORMAT_STEREO8}, {2, 16, AL_FORMAT_STEREO16}};
    for (const auto& row : kRows) {
        if (row.channels == wav.channels && row.bits == wav.bitsPerSample)
            return row.format;
    }
    return 0;
}

} // namespace

int32_t Format_Channels(int32_t format)
{
    const FormatRow* row = FindFormat(format);
    return row ? row->channels : 0;
}

int32_t Format_BytesPerSample(int32_t format)
{
    const FormatRow* row = FindFormat(format);
    return row ? row->bytesPerSample : 0;
}

StreamBlock::StreamBlock(uint8_t* data, uint64_t capacity, int32_t bufferId)
    : m_data(data), m_capacity(capacity), m_bufferId(bufferId)
{
}

void StreamBlock::SetFormat(int32_t sampleRate, int32_t channels, int32_t bytesPerSample)
{
    m_sampleRate = sampleRate;
    // Cleared first so that a failed choice does not leave the previous format in place. With 2
    // channels of 2 bytes, column 1 gives AL_FORMAT_STEREO16; 4 to 8 channels can get a format
    // here too, but BufferDataFromBlock refuses them.
    m_format = -1;
    int32_t column = WidthColumn(bytesPerSample);
    for (const BlockFormatRow& row : kBlockFormats) {
        if (row.channels == channels && column >= 0)
            m_format = row.byWidth[column];
    }
    if (m_format == -1)
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to set buffer format\n");
}

void StreamBlock::AddMarker(uint64_t blockFrame, uint64_t streamPosition)
{
    m_markers.push_back({blockFrame, streamPosition});
}

void StreamBlock::Reset()
{
    // An attached buffer points at this same vector, so it sees its markers vanish here.
    m_markers.clear();
    m_filled = 0;
}

ALbuffer* FindBuffer(uint32_t id)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || id == 0)
        return nullptr;
    for (ALbuffer* buffer = context->firstBuffer; buffer; buffer = buffer->next) {
        if (buffer->id == id)
            return buffer;
    }
    return nullptr;
}

void GenBuffers(int32_t count, uint32_t* ids)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || count <= 0 || !ids) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    ZZALLock lock(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        auto* buffer = ZZAL_New<ALbuffer>();
        buffer->id = uint32_t(context->nextBufferId++);
        buffer->prev = context->lastBuffer;
        if (context->lastBuffer)
            context->lastBuffer->next = buffer;
        else
            context->firstBuffer = buffer;
        context->lastBuffer = buffer;
        ids[i] = buffer->id;
    }
}

void DeleteBuffers(int32_t count, const uint32_t* ids)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || count <= 0 || !ids)
        return;
    ZZALLock lock(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        // An id that is 0, unknown or repeated in the list finds nothing and is skipped without an
        // error.
        ALbuffer* buffer = FindBuffer(ids[i]);
        if (!buffer)
            continue;
        (buffer->prev ? buffer->prev->next : context->firstBuffer) = buffer->next;
        (buffer->next ? buffer->next->prev : context->lastBuffer) = buffer->prev;
        DestroyBuffer(buffer);
    }
}

bool IsBuffer(uint32_t id)
{
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return false;
    ZZALLock lock(context->lock);
    return FindBuffer(id) != nullptr;
}

void BufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency)
{
    ALCcontext* context = GetCurrentContext();
    if (!context) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    ZZALLock lock(context->lock);
    if (int32_t error = SetData(FindBuffer(id), format, data, size, frequency))
        SetError(error);
}

void BufferDataFromBlock(const StreamBlock& block)
{
    ALCcontext* context = GetCurrentContext();
    if (!context) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    ZZALLock lock(context->lock);
    ALbuffer* buffer = FindBuffer(uint32_t(block.BufferId()));
    // A count too large for the 32-bit size becomes -1, which SetData refuses as an invalid value,
    // as it does an empty block.
    int64_t filled = block.Filled() > uint64_t(INT32_MAX) ? -1 : int64_t(block.Filled());
    if (int32_t error = SetData(buffer, block.Format(), block.Data(), filled, block.SampleRate())) {
        SetError(error);
        return;
    }
    // Must follow SetData, which clears the field. The buffer keeps a pointer into the block, so
    // the block must stay in place while the markers are in use.
    buffer->markers = &block.Markers();
}

void SetOwnsData(uint32_t id)
{
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return;
    ZZALLock lock(context->lock);
    // Set this only for memory that ZZAL_Free can release, since deleting the buffer passes the
    // data to it.
    if (ALbuffer* buffer = FindBuffer(id))
        buffer->ownsData = 1;
}

void SetBufferName(uint32_t id, const char* name)
{
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return;
    ZZALLock lock(context->lock);
    if (ALbuffer* buffer = FindBuffer(id))
        buffer->name = name ? name : "";
}

// The start is clipped against the current end, so to move a loop later, set the end first: with a
// loop of 0 to 1000, a start at frame 2000 would land on 999.
void SetLoopStartSeconds(ALbuffer* buffer, double seconds)
{
    uint32_t end = buffer->loopEnd != 0 ? buffer->loopEnd : buffer->length;
    double frames = double(buffer->frequency) * seconds;
    // Clamped before the cast, because converting a double outside the range of uint32_t is
    // undefined.
    uint32_t candidate = frames <= 0.0 ? 0 : frames >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(frames);
    // Leaves at least one frame in the loop. At 48000 Hz with the end at 24000, 0.25 s gives 12000
    // and 1 s is cut to 23999.
    uint32_t limit = end < 2 ? 0 : end - 1;
    buffer->loopStart = candidate < limit ? candidate : limit;
}

void SetLoopEndSeconds(ALbuffer* buffer, double seconds)
{
    double frames = double(buffer->frequency) * seconds;
    uint32_t candidate = frames <= 0.0 ? 0 : frames >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(frames);
    // Zero, a negative time or less than one frame means the end of the buffer.
    if (candidate == 0)
        candidate = buffer->length;
    // The end stays at least one frame past the start: with a start of 12000 in 24000 frames, an
    // end computed as 12000 becomes 12001.
    uint32_t floor = buffer->loopStart + 1 < buffer->length ? buffer->loopStart + 1 : buffer->length;
    uint32_t end = candidate > floor ? candidate : floor;
    buffer->loopEnd = end < buffer->length ? end : buffer->length;
}

uint32_t LoopLength(const ALbuffer* buffer)
{
    return buffer->loopEnd - buffer->loopStart;
}

uint32_t LoadWavImage(const uint8_t* image, size_t length)
{
    WavImage wav;
    if (!image || !ParseWavImage(image, length, &wav))
        return 0;
    uint32_t id = 0;
    GenBuffers(1, &id);
    if (GetError() != 0)
        return 0;
    int32_t format = WavFormat(wav);
    // The size limit keeps the cast below from going negative.
    if (format != 0 && wav.sampleBytes <= uint32_t(INT32_MAX)) {
        BufferData(id, format, wav.samples, int32_t(wav.sampleBytes), int32_t(wav.sampleRate));
        if (GetError() == 0)
            return id;
    }
    // Only the record goes; ownsData was not set, so the image's bytes are untouched.
    DeleteBuffers(1, &id);
    return 0;
}

} // namespace ZZOpenAL
