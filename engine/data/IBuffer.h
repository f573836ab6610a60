// Byte buffers: typed little-endian writes and reads at a moving position.
//
// IBuffer is the interface every byte buffer offers; the buffer subsystem gives it its full set of operations
// and its kinds (fixed, grow, wrap, fast, vbuffer) with the buffer table. Until then this header holds what the
// binary form of values and the saved globals need - typed Write and Read, Seek, and the string and s32
// conveniences - and one implementation, CMemoryBuffer: a growable buffer in memory, alignment 1.
// Values pass through the buffer's scratch value, as the buffer built-ins pass them. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>

enum BufferDataType : int32_t {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11, // text followed by one NUL
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13, // text without NUL
};

// Results of Write and Read.
enum BufferResult : int32_t {
    BUFFER_OK = 0,
    BUFFER_BAD_TYPE = -1, // an unknown type, a value that gives no text, a read outside the buffer
    BUFFER_NO_ROOM = -2,
};

// Seek bases.
enum BufferSeekBase : int32_t {
    BUFFER_SEEK_START = 0,
    BUFFER_SEEK_RELATIVE = 1,
    BUFFER_SEEK_END = 2,
};

class IBuffer {
public:
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Appends the value at the position in the type's form, converted by the argument readers (u32 through
    // ZZGU32, s32 ZZGI32, f64 ZZGR, u64 RValue_ToInt64, string ZZGS).
    virtual int32_t Write(int32_t type, const RValue* value) = 0;
    // Reads one item of the type at the position into out and advances: u32 and u64 as int64, s32 as int32, f64
    // as a number, string as a string. A read past the end gives the type's default (0, or the empty text) and
    // BUFFER_BAD_TYPE.
    virtual int32_t Read(int32_t type, RValue* out) = 0;
    // Moves the position (start: to the offset, at least 0; relative: by the offset, at least 0; end: offset
    // bytes back from the end) and returns it.
    virtual int32_t Seek(int32_t base, int32_t offset) = 0;

    // A string with its NUL; a null text is written as the one-character text 0x04.
    void WriteString(const char* text);
    // The text of one string, valid until the next read; the empty text past the end.
    const char* ReadString();
    // One s32 through the scratch value, converted with ZZGI32.
    int32_t ReadS32();
    // The bytes from the position to the end (0 when the position stands past it).
    int64_t BytesLeft() const;

    int32_t m_size = 0;     // content bytes
    int32_t m_position = 0; // the read and write position
    int32_t m_usedSize = 0; // the highest byte written, never above m_size

protected:
    RValue m_scratch;
};

// A grow buffer in memory: writes past the end double the size (4 bytes to start with).
class CMemoryBuffer final : public IBuffer {
public:
    CMemoryBuffer() = default;
    // A buffer holding a copy of the bytes, position 0.
    CMemoryBuffer(const uint8_t* bytes, int32_t size);
    ~CMemoryBuffer() override;

    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    int32_t Seek(int32_t base, int32_t offset) override;

    const uint8_t* Data() const { return m_data; }

private:
    bool MakeRoom(int64_t end);
    int32_t WriteBytes(const void* bytes, int32_t count);
    bool ReadBytes(void* bytes, int32_t count);

    uint8_t* m_data = nullptr;
};
