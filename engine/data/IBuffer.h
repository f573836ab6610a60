// Byte buffers: a block of memory read and written as typed little-endian values at a moving position.
//
// Kinds (BufferType): fixed, grow, wrap, fast and vbuffer. Only grow and wrap change the rules; vbuffer behaves as
// fixed; fast selects Buffer_Fast, whose typed operations take bytes only (no alignment, wrap or growth).
//
// Memory: `m_data` is the first content byte, `m_block` rounded up to a multiple of `m_alignment` (a power of two,
// 1 to 1024); a buffer made over given memory uses it unchanged. Invariants: 0 <= m_usedSize <= m_size (the high
// mark of the bytes written); 0 <= m_wrapPhase < m_alignment. The position may stand past the end of a non-wrap
// buffer after a seek: reads there fail, writes follow their rules.
//
// Alignment: Write and Read (no other operation) first move the position up to the alignment grid, which in a wrap
// buffer is shifted by m_wrapPhase once the position has wrapped round: ((position + wrapPhase + alignment - 1)
// rounded down to the alignment) - wrapPhase.
// Wrap-around: when the position of a wrap buffer reaches its size it goes back by the size and the phase moves
// on by the size (mod the alignment); inside a multi-byte value this happens byte by byte, so a value may straddle
// the end. A wrap buffer of size 0 fails every operation (no room, outside the buffer).
// Growth: a grow buffer written past its end doubles its size (from 4 when empty) until the value fits, never past
// 0x7FFFFFFF bytes. usedSize follows every byte written, also the bytes a wrapped value left before the end.
//
// Results of Write, WriteArray and Read: BUFFER_OK, BUFFER_BAD_TYPE (an unknown type, a value without text, a size
// past 0x7FFFFFFF, a read outside the buffer), BUFFER_NO_ROOM (a buffer that may not grow), BUFFER_BYTES_ONLY
// (Buffer_Fast or WriteArray given another type than u8). A Read outside the buffer leaves the number -3 in the
// out value (Buffer_Fast: the number 0).
//
// Files, base64, digests, surfaces and compression live in IBuffer_Files.cpp. Files are read from the save area
// first, then the bundle, and written into the save area (data/LoadSave.h). Ranges of the used bytes clamp the offset to [0, usedSize - 1] and cut the size at usedSize (a negative size: all of them);
// digests take the whole size instead and run round the end of a wrap buffer as often as the size asks.
//
// A buffer has no lock: its users hold the buffer table's locks (data/Buffer_Manager.h). Values pass through the
// buffer's scratch value in WriteString and ReadString.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <cstring>

enum BufferType : int32_t {
    BUFFER_FIXED = 0,
    BUFFER_GROW = 1,
    BUFFER_WRAP = 2,
    BUFFER_FAST = 3,
    BUFFER_VBUFFER = 4,
};

// The data types: bytes written and the value a read gives.
enum BufferDataType : int32_t {
    BUFFER_U8 = 1,     // 1 byte; int32 0..255
    BUFFER_S8 = 2,     // 1 byte; int32, sign-extended
    BUFFER_U16 = 3,    // 2 bytes; int32 0..65535
    BUFFER_S16 = 4,    // 2 bytes; int32, sign-extended
    BUFFER_U32 = 5,    // 4 bytes; int64 0..4294967295
    BUFFER_S32 = 6,    // 4 bytes; int32
    BUFFER_F16 = 7,    // 2 bytes (Half_FromFloat); number
    BUFFER_F32 = 8,    // 4 bytes; number
    BUFFER_F64 = 9,    // 8 bytes; number
    BUFFER_BOOL = 10,  // 1 byte, 0 or 1; int32, the stored byte
    BUFFER_STRING = 11, // the text and one NUL; string up to the next NUL
    BUFFER_U64 = 12,   // 8 bytes; int64
    BUFFER_TEXT = 13,  // the text without NUL; string up to the next NUL
};

enum BufferResult : int32_t {
    BUFFER_OK = 0,
    BUFFER_BAD_TYPE = -1,
    BUFFER_NO_ROOM = -2,
    BUFFER_BYTES_ONLY = -4,
};

// The number a Read outside the buffer leaves in its out value.
constexpr double BUFFER_READ_OUTSIDE = -3;

enum BufferSeekBase : int32_t {
    BUFFER_SEEK_START = 0,    // to the offset (at least 0); the phase back to 0
    BUFFER_SEEK_RELATIVE = 1, // by the offset; wrap buffers wrap, others stop at 0
    BUFFER_SEEK_END = 2,      // the offset (0 to size) back from the end; the phase back to 0
};

class IBuffer {
public:
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // --- the virtual operations, in slot order
    // Frees an owned block (overwritten with zeros first in live-wallpaper mode).
    virtual ~IBuffer();
    // Aligns, then writes one value of the type at the position and advances. Values are converted by the argument
    // readers (u16 and u32 ZZGU32; u8, s8, s16, s32 ZZGI32; f16 and f64 ZZGR; f32 ZZGF; bool ZZGB; u64
    // RValue_ToInt64; texts ZZGS), whose errors apply.
    virtual int32_t Write(int32_t type, const RValue* value);
    // u8 only: count bytes at the position without alignment. A grow buffer grows to max(2 x size, the end);
    // every other kind, wrap included, refuses bytes that do not fit.
    virtual int32_t WriteArray(int32_t type, const uint8_t* bytes, int32_t count);
    // Aligns, then reads one value of the type into out (released first) and advances. A text runs to the next
    // NUL or the end and the position moves one past it; texts never wrap round.
    virtual int32_t Read(int32_t type, RValue* out);
    // Returns the new position; an unknown base changes nothing.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // A Read at an absolute offset, without alignment, leaving the position: a negative offset, or a value that
    // does not fit in a non-wrap buffer, leaves out as it was; an unknown type gives the number 0.
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    // A Write at an absolute offset, without alignment or growth, leaving the position: nothing for a negative
    // offset, an unknown type or a value that does not fit in a non-wrap buffer.
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);
    // The used range into the save-area file; false when it could not be written. The position stays.
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    // Copies size bytes (negative: to the end) from fileOffset of the file to bufferOffset: a grow buffer grows to
    // take them, a wrap buffer wraps, others cut them at the end. 1 when the file was read (whatever was copied),
    // 0 for a URL, a missing, refused or unreadable file, or one of 2 GiB or more. The position stays.
    virtual int32_t Load(const char* name, int32_t fileOffset, int32_t size, int32_t bufferOffset);
    // The used range as standard base64 text (the empty string when there is nothing or no memory).
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    // Decodes the text and copies size bytes of it (negative: all) to the offset as IBuffer_CopyMemory does
    // (growing a grow buffer, wrapping a wrap buffer); false when the text gives no bytes.
    virtual bool Base64Decode(const char* text, int32_t offset, int32_t size);
    // 32 lower-case hexadecimal digits; a buffer of size 0 leaves out untouched.
    virtual void MD5(RValue* out, int32_t offset, int32_t size);
    // 40 lower-case hexadecimal digits.
    virtual void SHA1(RValue* out, int32_t offset, int32_t size);
    // A number: CRC32_Update's figure (core/CRC32.h) of the range.
    virtual void CRC32(RValue* out, int32_t offset, int32_t size);
    // A new block: min(old, new) bytes kept, the rest zeros. A position at or past the new size goes back to 0;
    // usedSize becomes min(max(usedSize, position), new size). Nothing for a negative size or when memory runs out.
    virtual void Resize(int32_t newSize);
    // A range of the whole size into the destination through IBuffer_CopyMemory (a grow destination grows; each
    // side wraps when it is a wrap buffer). With skipWhenUnused nothing happens when no used byte lies at or after
    // the offset, or the size is 0.
    virtual void CopyTo(int32_t offset, int32_t size, IBuffer* destination, int32_t destinationOffset,
                        bool skipWhenUnused);
    // Repeats one value over a range (negative size: the whole buffer). Elements start every stride bytes (cut to
    // the stride) with a positive stride, else on the alignment grid; the bytes between them are zeroed with
    // zeroGaps; bytes left at the end that cannot take an element stay. u16 takes the signed reader here.
    virtual void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride,
                      bool zeroGaps);
    // The surface's colour pixels written at the position row by row through WriteArray (rows that do not fit
    // are dropped). Nothing for a missing surface.
    virtual void GetSurface(int32_t surface);
    // The same with the depth texture; false when the surface, its depth or the read-back is missing.
    virtual bool GetSurfaceDepth(int32_t surface);
    // Uploads the bytes from offset into the surface's colour texture (and clears its needs-clear mark). 0 for a
    // missing surface or a negative offset; the end the bytes would need when it lies past the size (nothing is
    // uploaded); otherwise 1.
    virtual int32_t SetSurface(int32_t surface, int32_t offset);
    // The same into the depth texture; false when missing, not fitting or refused by the device.
    virtual bool SetSurfaceDepth(int32_t surface, int32_t offset);
    // The used range compressed into a new zlib stream at the default level (MemoryManager block, the caller's),
    // its length in outSize; null for an empty range or a failure.
    virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* outSize);
    // All used bytes inflated into a new block (the caller's, possibly longer than the output), the output's length
    // in outSize; null with outSize 0 for a stream of no bytes, with "inflate failed with error:%d %s\n" on the
    // release console for data that is no complete zlib stream, and with "inflate refused: the output is larger
    // than %lld bytes\n" once the output passes the inflate limit: the limit stops the inflate as it is reached,
    // so a small stream of a huge output costs no more than the limit in memory and time.
    virtual uint8_t* Decompress(int32_t* outSize);

    // --- byte and text conveniences
    // The text as a string through Write and the scratch value; a null text is written as the text 0x04.
    void WriteString(const char* text);
    // A new text (MemoryManager; the caller frees it) read as a string through the scratch value; null when the
    // read gave none.
    char* ReadString();
    // One s32 through the scratch value, converted with ZZGI32; 0 when it could not be read.
    int32_t ReadS32();
    // count x elementSize bytes at the position without alignment, advancing it: a grow buffer grows to exactly
    // the end, a wrap buffer wraps (its phase stays), other kinds cut them at the end. The bytes moved.
    int32_t WriteBytes(const void* bytes, int32_t count, int32_t elementSize);
    int32_t ReadBytes(void* bytes, int32_t count, int32_t elementSize);
    // The bytes from the position to the end (0 when the position stands at or past it).
    int64_t BytesLeft() const { return m_position < m_size ? int64_t(m_size) - m_position : 0; }
    bool Wraps() const { return m_type == BUFFER_WRAP; }
    // Raises usedSize to end (never past the size).
    void ExtendUsed(int64_t end);

    // --- kept buffers: the buffer table keeps small deleted standard buffers, object and block, for the next ones
    // What deleting does to a buffer that is kept: its scratch value let go, its block zeroed in live-wallpaper mode.
    void Retire();
    // A retired buffer made afresh over its own block as a new one of the size, kind and alignment: cleared, at
    // position 0, nothing used. The block holds size + the rounded alignment.
    void Remake(int32_t size, int32_t type, int32_t alignment);
    // A retired buffer made afresh as a fixed buffer of alignment 1 holding a copy of the bytes, its used size their
    // count. The block holds more than count. Only the bytes are written: no byte past the size can be seen.
    void RemakeAsCopy(const uint8_t* bytes, int32_t count);

    uint8_t* m_block = nullptr;
    int32_t m_blockSize = 0; // bytes of m_block: at least size + alignment, or the size of given memory
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int32_t m_type = BUFFER_GROW; // BUFFER_FAST for a Buffer_Fast and no other buffer
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    int32_t m_wrapPhase = 0;
    RValue m_scratch;
    bool m_ownsMemory = true;
    int32_t m_inUseCount = 0; // pending asynchronous loads that hold the buffer
    int32_t m_audioUseCount = 0; // sounds and queued plays of the audio library that read the memory

protected:
    // A new cleared block of size bytes (none when memory runs out: size 0). Alignment requests are rounded up to
    // a power of two, 1 to 1024.
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    // Over given memory, used as it is; freed by the destructor only when owns is set.
    IBuffer(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    // An empty grow buffer of alignment 1 that a later load or decode grows.
    IBuffer();

private:
    // Moves the position of a wrap buffer back below its size, advancing the phase (false for a size of 0).
    bool WrapPosition();
    // Frees an owned block (zeroed first in live-wallpaper mode) and forgets it.
    void ReleaseBlock();
    void AlignPosition();
    // The growth of a grow buffer to hold end bytes; false when it would pass 0x7FFFFFFF or memory ran out.
    bool GrowTo(int64_t end);
    // Bytes at the position, with wrap-around in a wrap buffer; the position advances.
    void PutAtPosition(const uint8_t* bytes, int32_t count);
    void TakeAtPosition(uint8_t* bytes, int32_t count);
    // The surface's colour or depth texels at the position, row by row; false when there are none.
    bool ReadSurface(int32_t surface, bool depth);
    // The used range (offset clamped in place, length) of a size; false when nothing is used.
    bool UsedRange(int32_t* offset, int32_t size, int32_t* length) const;
    // Feeds the digest range to the piece function, piece by piece up to the end of the buffer.
    template <typename Piece>
    bool DigestRange(int32_t offset, int32_t size, Piece&& piece) const;
};

// Fixed, grow, wrap and vbuffer buffers.
class Buffer_Standard final : public IBuffer {
public:
    Buffer_Standard(int32_t size, int32_t type, int32_t alignment) : IBuffer(size, type, alignment) {}
    Buffer_Standard(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns)
        : IBuffer(memory, size, type, alignment, owns)
    {
    }
    Buffer_Standard() = default;
    ~Buffer_Standard() override;
};

// Fast buffers: Write, Read, Peek and Poke take u8 only, with no alignment, wrap or growth; reads give numbers.
class Buffer_Fast final : public IBuffer {
public:
    explicit Buffer_Fast(int32_t size) : IBuffer(size, BUFFER_FAST, 1) {}
    ~Buffer_Fast() override;

    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// In the header: the table makes one for every received message.
inline void IBuffer::RemakeAsCopy(const uint8_t* bytes, int32_t count)
{
    m_data = m_block;
    m_size = count;
    m_alignment = 1;
    m_type = BUFFER_FIXED;
    m_position = 0;
    m_usedSize = count;
    m_wrapPhase = 0;
    m_inUseCount = 0;
    m_audioUseCount = 0;
    if (count > 0)
        std::memcpy(m_block, bytes, size_t(count));
}

// Bytes of a data type: 1 for u8, s8, bool; 2 for u16, s16, f16; 4 for u32, s32, f32; 8 for f64, u64; 0 for the
// texts and unknown types.
int32_t Buffer_SizeOfType(int32_t type);

// Copies size bytes (negative: the source length) from sourceOffset of the source memory to destinationOffset of
// the destination, in pieces that wrap each side that wraps. A wrapping source takes its offset modulo its length
// and may run round; otherwise the offset is clamped into the source and the size cut at its end. With mayGrow a
// grow destination grows to exactly the end; a wrapping destination takes its offset modulo its size; any other
// refuses an offset at or past its size and cuts the size at its end. usedSize follows the bytes. Returns the
// destination offset after the last byte, or -1 (a missing or empty side, a source offset at or past its length,
// a refused destination offset).
int32_t IBuffer_CopyMemory(IBuffer* destination, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                           int32_t size, int32_t destinationOffset, bool mayGrow, bool destinationWraps,
                           bool sourceWraps);
// The same rules between two plain blocks (no growth); -1 when either block is missing or empty.
int32_t IBuffer_CopyMemoryRange(uint8_t* destination, int32_t destinationLength, const uint8_t* source,
                                int32_t sourceLength, int32_t sourceOffset, int32_t size, int32_t destinationOffset,
                                bool destinationWraps, bool sourceWraps);

// Copies count blocks of size bytes, block n from sourceOffset + n x sourceStride to destinationOffset + n x
// destinationStride, byte by byte: an index outside a wrap buffer wraps round, outside any other buffer it ends
// the whole copy. Negative offsets count back from the end; a grow destination first grows to take the last
// block. The destination's usedSize follows the bytes. Nothing for a size or count of 0 or less.
void IBuffer_CopyStride(IBuffer* source, int32_t sourceOffset, int32_t size, int32_t sourceStride, int32_t count,
                        IBuffer* destination, int32_t destinationOffset, int32_t destinationStride);

// The most bytes Decompress gives (256 MiB unless set): a zlib stream can stand for a thousand times its size, and
// the inflate runs inside one call on the main thread. Tests lower it.
constexpr int64_t kInflateLimit = 256ll * 1024 * 1024;
void IBuffer_SetInflateLimit(int64_t bytes);

// Live-wallpaper mode: freed blocks are overwritten with zeros first (the shell hands the run option over).
void Buffer_SetClearOnFree(bool clear);

// --- surfaces: the renderer installs what the surface operations and built-ins reach of it. Until then no
// surface exists.
struct BufferSurfaceHooks {
    bool (*exists)(int32_t surface);
    // A new block (MemoryManager) of the colour texture's (depth: the depth texture's) texels, rows top to bottom,
    // with its size; null when the surface, the texture or the read-back is missing.
    uint8_t* (*read)(int32_t surface, bool depth, int32_t* width, int32_t* height, int32_t* bytesPerPixel);
    // The bytes the whole texture takes; -1 when the surface or the texture is missing.
    int64_t (*byteCount)(int32_t surface, bool depth);
    // Uploads byteCount bytes into the whole texture and clears its needs-clear mark; false when refused.
    bool (*write)(int32_t surface, bool depth, const uint8_t* bytes);
};
void Buffer_SetSurfaceHooks(const BufferSurfaceHooks& hooks);
bool Buffer_SurfaceExists(int32_t surface);
