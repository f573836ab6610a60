/*
 * Holds a block of memory that is read and written as typed little-endian values at a moving
 * position. A typed write turns its value into bytes through Encode, finds room by the rules of
 * the buffer's kind and stores them piece by piece; a read goes the other way through the same
 * type table. Ends that may pass 0x7FFFFFFF are worked out in 64 bits before they are compared.
 * Position, wrap phase and used size are shared by these paths, so code that moves one must keep
 * the others in step. Copies between buffers, pokes and fills work at offsets of their own, not at
 * the position.
 */
#include "data/IBuffer.h"

#include "core/MemoryManager.h"
#include "data/Buffer_Copy.h"
#include "data/Half.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Kept as int64_t so that comparing or clamping a 64-bit end against it never narrows the end
// first.
constexpr int64_t kLargestSize = 0x7FFFFFFF;
// Doubling needs a start above zero: an empty grow buffer would otherwise stay at 0 for ever.
constexpr int32_t kFirstGrowth = 4;
constexpr int32_t kLargestAlignment = 1024;
const char kMissingText[] = "\x04";

bool g_clearOnFree = false;

// Any request rounds up to a power of two, at most 1024.
int32_t RoundAlignment(int32_t request)
{
    // A request of 1 or less, negative ones included, gives 1, so the remainders taken by the
    // alignment never divide by zero. 5 gives 8 and 5000 gives 1024.
    int32_t alignment = 1;
    while (alignment < request && alignment < kLargestAlignment)
        alignment <<= 1;
    return alignment;
}

uint8_t* AlignUp(uint8_t* block, int32_t alignment)
{
    // The outer remainder turns a full step into none for an address that is already aligned. An
    // address ending in 0x03 with alignment 16 moves by 13. The move is at most alignment - 1
    // bytes, which the slack of NewBlock covers.
    const auto address = reinterpret_cast<uintptr_t>(block);
    return block + ((alignment - address % uintptr_t(alignment)) % uintptr_t(alignment));
}

// A cleared block of size + alignment bytes; null when memory runs out.
uint8_t* NewBlock(int32_t size, int32_t alignment)
{
    // The sum is made in 64 bits, as a size near 0x7FFFFFFF plus its slack would overflow an
    // int32_t.
    return static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size) + uint64_t(alignment), __FILE__, __LINE__, true));
}

int32_t BlockSizeOf(int32_t size, int32_t alignment)
{
    // Capped because the block size is kept in an int32_t.
    return int32_t(std::min<int64_t>(int64_t(size) + alignment, kLargestSize));
}

void SetInt32(RValue* out, int32_t number)
{
    RValue_InitUnset(out);
    out->v32 = number;
    out->kind = VALUE_INT32;
}

// Shifting instead of copying memory fixes the byte order whatever the machine's own: 0x1234 in
// two bytes is stored as 34 12. Bits above the size are dropped, which is how a u8 of 300 becomes
// 44.
void PutLittleEndian(uint64_t v, uint8_t* bytes, int32_t size)
{
    for (int32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* bytes, int32_t size)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < size; ++i)
        v |= uint64_t(bytes[i]) << (8 * i);
    return v;
}

// The fixed-size types by code: their size, how a value becomes bytes (the readers take a mutable argument array;
// they change nothing) and what value the bytes give.
struct FixedType {
    int32_t size;
    uint64_t (*encode)(RValue* value);
    void (*decode)(uint64_t bits, RValue* out);
};

uint64_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Indexed directly by BufferDataType, so the order must follow that enum. The empty entries hold
// the places of code 0 and of the two text types, which Encode and DecodeText handle. Signed and
// unsigned types of one size differ in decode, where the narrowing cast decides the sign: the byte
// 0xFF gives 255 as u8 and -1 as s8.
const FixedType kFixedTypes[] = {
    {0, nullptr, nullptr},
    {1, [](RValue* v) { return uint64_t(uint32_t(ZZGI32(v, 0))); },
     [](uint64_t b, RValue* out) { SetInt32(out, int32_t(uint8_t(b))); }},
    {1, [](RValue* v) { return uint64_t(uint32_t(ZZGI32(v, 0))); },
     [](uint64_t b, RValue* out) { SetInt32(out, int32_t(int8_t(uint8_t(b)))); }},
    {2, [](RValue* v) { return uint64_t(ZZGU32(v, 0)); },
     [](uint64_t b, RValue* out) { SetInt32(out, int32_t(uint16_t(b))); }},
    {2, [](RValue* v) { return uint64_t(uint32_t(ZZGI32(v, 0))); },
     [](uint64_t b, RValue* out) { SetInt32(out, int32_t(int16_t(uint16_t(b)))); }},
    {4, [](RValue* v) { return uint64_t(ZZGU32(v, 0)); },
     [](uint64_t b, RValue* out) { RValue_InitInt64(out, int64_t(uint32_t(b))); }},
    {4, [](RValue* v) { return uint64_t(uint32_t(ZZGI32(v, 0))); },
     [](uint64_t b, RValue* out) { SetInt32(out, int32_t(uint32_t(b))); }},
    {2, [](RValue* v) { return uint64_t(Half_FromFloat(ZZGR(v, 0))); },
     [](uint64_t b, RValue* out) { RValue_InitReal(out, double(Half_ToFloat(uint16_t(b)))); }},
    {4, [](RValue* v) { return FloatBits(ZZGF(v, 0)); },
     [](uint64_t b, RValue* out) {
         const uint32_t bits = uint32_t(b);
         float f;
         std::memcpy(&f, &bits, sizeof f);
         RValue_InitReal(out, double(f));
     }},
    {8,
     [](RValue* v) {
         const double d = ZZGR(v, 0);
         uint64_t bits;
         std::memcpy(&bits, &d, sizeof bits);
         return bits;
     },
     [](uint64_t b, RValue* out) {
         double d;
         std::memcpy(&d, &b, sizeof d);
         RValue_InitReal(out, d);
     }},
    {1, [](RValue* v) { return uint64_t(ZZGB(v, 0) ? 1 : 0); },
     [](uint64_t b, RValue* out) { SetInt32(out, int32_t(uint8_t(b))); }},
    {0, nullptr, nullptr},
    {8, [](RValue* v) { return uint64_t(RValue_ToInt64(v)); },
     [](uint64_t b, RValue* out) { RValue_InitInt64(out, int64_t(b)); }},
    {0, nullptr, nullptr},
};

bool IsText(int32_t type)
{
    return type == BUFFER_STRING || type == BUFFER_TEXT;
}

const FixedType* FixedTypeOf(int32_t type)
{
    // The range is checked before the table is indexed, so a type code from a caller can be passed
    // in unchecked; callers must handle the null.
    if (type < BUFFER_U8 || type > BUFFER_TEXT || IsText(type))
        return nullptr;
    return &kFixedTypes[type];
}

// The bytes a value of a type takes: a fixed type's little-endian bytes, or a text (with its NUL for strings).
struct Encoded {
    // Holds the bytes of a fixed type, at most 8. bytes then points into this same struct, so an
    // Encoded must be used where it was filled and not copied.
    uint8_t fixed[8];
    // Borrowed in either case: it points at fixed or at the text ZZGS gave, so it must be used
    // before the value changes.
    const uint8_t* bytes;
    int32_t length;
};

// False for an unknown type or a value that gives no text. u16 takes the signed reader when asked (fills).
bool Encode(int32_t type, const RValue* value, bool signedU16, Encoded* out)
{
    RValue* source = const_cast<RValue*>(value);
    if (IsText(type)) {
        if (source->Kind() == VALUE_UNSET)
            return false;
        const char* text = ZZGS(source, 0);
        if (!text)
            return false;
        // A string counts its NUL and a text does not: "ab" takes 3 bytes as BUFFER_STRING and 2
        // as BUFFER_TEXT.
        const size_t length = std::strlen(text) + (type == BUFFER_STRING ? 1 : 0);
        if (length > size_t(kLargestSize))
            return false;
        out->bytes = reinterpret_cast<const uint8_t*>(text);
        out->length = int32_t(length);
        return true;
    }
    const FixedType* fixed = FixedTypeOf(type);
    if (!fixed)
        return false;
    const uint64_t bits = type == BUFFER_U16 && signedU16 ? uint64_t(uint32_t(ZZGI32(source, 0))) : fixed->encode(source);
    PutLittleEndian(bits, out->fixed, fixed->size);
    out->bytes = out->fixed;
    out->length = fixed->size;
    return true;
}

// A string value of the bytes up to the first NUL within the count; the bytes consumed, the NUL included when
// there is one.
int64_t DecodeText(const uint8_t* bytes, int64_t count, RValue* out)
{
    const void* nul = std::memchr(bytes, 0, size_t(count));
    // Without a NUL the whole count is text and the result is still one more than it: 5
    // unterminated bytes give 6, which puts the position of Read one past the end.
    const int64_t length = nul ? static_cast<const uint8_t*>(nul) - bytes : count;
    // The bytes may have no NUL of their own, so they go through a std::string, which adds one.
    RValue_SetString(out, std::string(reinterpret_cast<const char*>(bytes), size_t(length)).c_str());
    return length + 1;
}

int64_t Mod(int64_t value, int64_t modulus)
{
    // The remainder in C++ takes the sign of the value, so the modulus is added and reduced again:
    // -3 by 10 gives 7. The modulus must be above 0.
    return ((value % modulus) + modulus) % modulus;
}

// Where a copy out of memory starts and how many bytes it asks (all of the source for a negative size): a wrapping
// source takes the start modulo its length; any other clamps the start into itself and the count to what follows.
struct SourceSpan {
    int64_t from, count;
};

// The source length must be above 0, which both callers check first. With length 10, offset 8 and
// size 5, a wrapping source keeps the count of 5 and runs round, while any other is cut to 2. A
// negative offset clamped to 0 does not shorten the count.
SourceSpan SourceSpanOf(int32_t sourceLength, int32_t sourceOffset, int32_t size, bool sourceWraps)
{
    SourceSpan span{sourceOffset, size < 0 ? sourceLength : size};
    if (sourceWraps) {
        span.from = Mod(span.from, sourceLength);
    } else {
        span.from = std::clamp<int64_t>(span.from, 0, sourceLength - 1);
        span.count = std::min(span.count, sourceLength - span.from);
    }
    return span;
}

} // namespace

void Buffer_SetClearOnFree(bool clear)
{
    g_clearOnFree = clear;
}

// --- life

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment) : m_alignment(RoundAlignment(alignment)), m_type(type)
{
    RValue_InitUndefined(&m_scratch);
    size = std::max(size, 0);
    // When memory runs out the object still exists as an empty buffer: size 0 and no data. The
    // size is set last, so it never promises bytes that are not there.
    m_block = NewBlock(size, m_alignment);
    if (!m_block)
        return;
    m_blockSize = BlockSizeOf(size, m_alignment);
    m_data = AlignUp(m_block, m_alignment);
    m_size = size;
}

IBuffer::IBuffer(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns)
    : m_block(memory), m_data(memory), m_size(memory ? std::max(size, 0) : 0), m_alignment(RoundAlignment(alignment)),
      m_type(type), m_ownsMemory(owns)
{
    RValue_InitUndefined(&m_scratch);
    // Given memory holds its size and no alignment slack: that is all a clearing free may overwrite.
    m_blockSize = m_size;
}

IBuffer::IBuffer()
{
    RValue_InitUndefined(&m_scratch);
}

IBuffer::~IBuffer()
{
    // Comes before the sizes are reset, because a clearing free needs m_blockSize.
    ReleaseBlock();
    RValue_Free(&m_scratch);
    m_data = nullptr;
    m_size = m_blockSize = m_usedSize = 0;
}

void IBuffer::ReleaseBlock()
{
    if (m_ownsMemory && m_block) {
        if (g_clearOnFree)
            std::memset(m_block, 0, size_t(m_blockSize));
        MemoryManager::Free(m_block);
    }
    // Forgetting the block keeps a second release from freeing it again.
    m_block = nullptr;
}

// The block is kept, not freed, so the whole of it is cleared here, alignment slack included;
// Remake clears only the new content.
void IBuffer::Retire()
{
    if (m_scratch.kind != VALUE_UNDEFINED) {
        RValue_SetUndefined(&m_scratch);
    }
    if (g_clearOnFree)
        std::memset(m_block, 0, size_t(m_blockSize));
}

// The caller must know that the block is big enough, as m_blockSize is not checked here. The
// alignment is rounded first because AlignUp and the later position arithmetic need a power of
// two. Both use counts restart at 0, so no load or sound may still hold the buffer.
void IBuffer::Remake(int32_t size, int32_t type, int32_t alignment)
{
    m_alignment = RoundAlignment(alignment);
    m_type = type;
    m_data = AlignUp(m_block, m_alignment);
    m_size = std::max(size, 0);
    m_position = 0;
    m_usedSize = 0;
    m_wrapPhase = 0;
    m_inUseCount = 0;
    m_audioUseCount = 0;
    std::memset(m_data, 0, size_t(m_size));
}

Buffer_Standard::~Buffer_Standard() = default;
Buffer_Fast::~Buffer_Fast() = default;

// --- position

void IBuffer::AlignPosition()
{
    if (m_alignment <= 1)
        return;
    // With a power of two, clearing the low bits rounds down: alignment 8 gives the mask ~7.
    const int64_t mask = ~int64_t(m_alignment - 1);
    // The grid is that of the unwrapped stream, whose offset is the position plus the phase. With
    // size 10 and alignment 4, one turn leaves phase 2; position 0 then stands for stream offset
    // 10, which rounds to 12, so the position becomes 2.
    const int64_t aligned = ((int64_t(m_position) + m_wrapPhase + m_alignment - 1) & mask) - m_wrapPhase;
    m_position = int32_t(std::min(aligned, kLargestSize));
}

bool IBuffer::WrapPosition()
{
    if (m_size <= 0)
        return false;
    if (m_position < m_size)
        return true;
    // A seek may have gone several turns ahead, so they are all taken off at once: position 25 in
    // size 10 is 2 turns and leaves 5.
    const int64_t turns = m_position / m_size;
    m_position -= int32_t(turns * m_size);
    // Both factors are reduced by the alignment before they are multiplied, which keeps the
    // product small and leaves the remainder the same.
    m_wrapPhase = int32_t((m_wrapPhase + (turns % m_alignment) * (m_size % m_alignment)) % m_alignment);
    return true;
}

void IBuffer::ExtendUsed(int64_t end)
{
    // Only ever raises the mark; Resize is what lowers it. Capping at the size keeps usedSize <=
    // size.
    if (end > m_usedSize)
        m_usedSize = int32_t(std::min<int64_t>(end, m_size));
}

bool IBuffer::GrowTo(int64_t end)
{
    if (end <= m_size)
        return true;
    // Doubled in 64 bits, so the loop cannot overflow before the cap. Size 10 and end 35 go
    // through 20 to 40.
    int64_t size = m_size > 0 ? m_size : kFirstGrowth;
    while (size < end)
        size *= 2;
    Resize(int32_t(std::min(size, kLargestSize)));
    // Resize reports no failure, so the size itself tells whether the memory was there.
    return m_size >= end;
}

// The caller must have made room in a buffer that does not wrap, and brought a wrapping position
// below the size; otherwise a piece would be empty or negative and the loop would not end. A
// 4-byte value at position 8 of size 10 is stored as 2 bytes at 8 and 2 at 0.
void IBuffer::PutAtPosition(const uint8_t* bytes, int32_t count)
{
    while (count > 0) {
        const int32_t piece = Wraps() ? std::min(count, m_size - m_position) : count;
        std::memcpy(m_data + m_position, bytes, size_t(piece));
        bytes += piece;
        count -= piece;
        m_position += piece;
        // Must come before the wrap, which would take the position back and lose count of the
        // bytes just written up to the end.
        ExtendUsed(m_position);
        if (Wraps())
            WrapPosition();
    }
}

void IBuffer::TakeAtPosition(uint8_t* bytes, int32_t count)
{
    while (count > 0) {
        const int32_t piece = Wraps() ? std::min(count, m_size - m_position) : count;
        std::memcpy(bytes, m_data + m_position, size_t(piece));
        bytes += piece;
        count -= piece;
        m_position += piece;
        if (Wraps())
            WrapPosition();
    }
}

// --- typed values

int32_t IBuffer::Write(int32_t type, const RValue* value)
{
    // Aligning comes before the room check because the padding can itself pass the end. The
    // position keeps this move even when the write then fails: at position 5 with alignment 8 and
    // size 10, an f64 finds no room and leaves the position at 8.
    AlignPosition();
    // Checked before the value is encoded, so a full buffer that cannot grow answers
    // BUFFER_NO_ROOM whatever the type.
    if (m_position >= m_size) {
        if (Wraps()) {
            if (!WrapPosition())
                return BUFFER_NO_ROOM;
        } else if (m_type != BUFFER_GROW) {
            return BUFFER_NO_ROOM;
        }
    }
    Encoded encoded;
    if (!Encode(type, value, false, &encoded))
        return BUFFER_BAD_TYPE;
    const int64_t end = int64_t(m_position) + encoded.length;
    if (end > m_size) {
        if (m_type == BUFFER_GROW) {
            if (end > kLargestSize)
                return BUFFER_BAD_TYPE;
            if (!GrowTo(end))
                return BUFFER_NO_ROOM;
        } else if (!Wraps()) {
            return BUFFER_NO_ROOM;
        }
    }
    // In a wrap buffer a value longer than the buffer runs round and overwrites its own first
    // bytes.
    PutAtPosition(encoded.bytes, encoded.length);
    return BUFFER_OK;
}

int32_t IBuffer::WriteArray(int32_t type, const uint8_t* bytes, int32_t count)
{
    if (type != BUFFER_U8)
        return BUFFER_BYTES_ONLY;
    count = std::max(count, 0);
    const int64_t end = int64_t(m_position) + count;
    if (end > m_size) {
        if (m_type != BUFFER_GROW)
            return BUFFER_NO_ROOM;
        if (end > kLargestSize)
            return BUFFER_BAD_TYPE;
        // Doubling or the exact end, whichever is larger, unlike the repeated doubling of GrowTo.
        // With size 100 and position 90, 20 bytes grow it to 200 and 200 bytes to 290.
        Resize(int32_t(std::min(std::max(2 * int64_t(m_size), end), kLargestSize)));
        if (end > m_size)
            return BUFFER_NO_ROOM;
    }
    if (count > 0)
        std::memcpy(m_data + m_position, bytes, size_t(count));
    m_position += count;
    ExtendUsed(m_position);
    return BUFFER_OK;
}

int32_t IBuffer::Read(int32_t type, RValue* out)
{
    // out must hold a valid value on entry, since it is released before anything is checked. The
    // number 0 set next is what an unknown type leaves behind.
    RValue_Free(out);
    RValue_InitReal(out, 0);
    AlignPosition();
    // WrapPosition runs only for a wrap buffer that stands at or past its end, and fails only for
    // size 0.
    if (m_position >= m_size && !(Wraps() && WrapPosition())) {
        out->val = BUFFER_READ_OUTSIDE;
        return BUFFER_BAD_TYPE;
    }
    if (IsText(type)) {
        const int64_t consumed = DecodeText(m_data + m_position, int64_t(m_size) - m_position, out);
        m_position = int32_t(std::min(m_position + consumed, kLargestSize));
        return BUFFER_OK;
    }
    const FixedType* fixed = FixedTypeOf(type);
    if (!fixed)
        return BUFFER_BAD_TYPE;
    // Only the position's alignment has changed when this refuses, so a smaller type can still be
    // read from there.
    if (int64_t(m_position) + fixed->size > m_size && !Wraps()) {
        out->val = BUFFER_READ_OUTSIDE;
        return BUFFER_BAD_TYPE;
    }
    uint8_t bytes[8];
    TakeAtPosition(bytes, fixed->size);
    fixed->decode(GetLittleEndian(bytes, fixed->size), out);
    return BUFFER_OK;
}

void IBuffer::Peek(int32_t offset, int32_t type, RValue* out)
{
    // Each early return comes before out is released, so the caller's value survives.
    // Buffer_Fast::Peek differs and sets 0 first.
    if (offset < 0 || m_size <= 0)
        return;
    if (Wraps())
        offset %= m_size;
    if (IsText(type)) {
        if (offset < m_size)
            DecodeText(m_data + offset, int64_t(m_size) - offset, out);
        return;
    }
    const FixedType* fixed = FixedTypeOf(type);
    if (!fixed) {
        RValue_Free(out);
        RValue_InitReal(out, 0);
        return;
    }
    if (!Wraps() && int64_t(offset) + fixed->size > m_size)
        return;
    uint8_t bytes[8];
    // The empty callback is there because reading must not raise the used size.
    BufferCopy_Pieces(bytes, fixed->size, 0, false, m_data, m_size, offset, Wraps(), fixed->size, [](int64_t) {});
    RValue_Free(out);
    fixed->decode(GetLittleEndian(bytes, fixed->size), out);
}

void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    Encoded encoded;
    // The value is converted before its length is known, so a conversion error shows even for an
    // offset where the value would not fit.
    if (offset < 0 || m_size <= 0 || !Encode(type, value, false, &encoded))
        return;
    if (!Wraps() && int64_t(offset) + encoded.length > m_size)
        return;
    BufferCopy_Pieces(m_data, m_size, offset % m_size, Wraps(), encoded.bytes, encoded.length, 0, false,
                      encoded.length, [this](int64_t end) { ExtendUsed(end); });
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case BUFFER_SEEK_START:
        // No upper limit is set, even for a wrap buffer: the next Write or Read brings the
        // position back and works out the phase from the turns.
        m_position = std::max(offset, 0);
        m_wrapPhase = 0;
        break;
    case BUFFER_SEEK_RELATIVE: {
        int64_t position = int64_t(m_position) + offset;
        if (!Wraps()) {
            m_position = int32_t(std::clamp<int64_t>(position, 0, kLargestSize));
            break;
        }
        if (m_size <= 0)
            break;
        if (position < 0) {
            // Each turn back by the size moves the grid back by the size.
            const int64_t turns = (-position + m_size - 1) / m_size;
            position += turns * m_size;
            // The reverse of the step in WrapPosition. Mod is needed as the difference can be
            // negative: phase 0, alignment 4 and one turn of size 10 give -2, which becomes 2.
            m_wrapPhase = int32_t(Mod(m_wrapPhase - (turns % m_alignment) * (m_size % m_alignment), m_alignment));
        }
        m_position = int32_t(position);
        WrapPosition();
        break;
    }
    case BUFFER_SEEK_END:
        m_position = m_size - std::clamp(offset, 0, m_size);
        m_wrapPhase = 0;
        break;
    default:
        break;
    }
    return m_position;
}

// --- bytes and texts

int32_t IBuffer::WriteBytes(const void* bytes, int32_t count, int32_t elementSize)
{
    int64_t total = int64_t(count) * elementSize;
    if (total <= 0) {
        // Writing nothing still marks the bytes up to the position as used, which shows after a
        // seek forward.
        ExtendUsed(m_position);
        return 0;
    }
    if (total > kLargestSize || !bytes)
        return 0;
    if (Wraps()) {
        if (m_size <= 0)
            return 0;
        // The position may stand past the end after a seek, so it is reduced first. The copy
        // returns the offset after its last byte, which becomes the new position.
        m_position = BufferCopy_Pieces(m_data, m_size, m_position % m_size, true, static_cast<const uint8_t*>(bytes),
                                       total, 0, false, total, [this](int64_t end) { ExtendUsed(end); });
        return int32_t(total);
    }
    if (m_type == BUFFER_GROW) {
        const int64_t end = int64_t(m_position) + total;
        if (end > kLargestSize)
            return 0;
        // Grows to the exact end, so a run of small writes makes a new block for each one that
        // passes the end. If memory runs out the size stays and the bytes are cut below.
        if (end > m_size)
            Resize(int32_t(end));
    }
    if (m_position >= m_size)
        return 0;
    total = std::min<int64_t>(total, int64_t(m_size) - m_position);
    std::memcpy(m_data + m_position, bytes, size_t(total));
    m_position += int32_t(total);
    ExtendUsed(m_position);
    return int32_t(total);
}

int32_t IBuffer::ReadBytes(void* bytes, int32_t count, int32_t elementSize)
{
    int64_t total = int64_t(count) * elementSize;
    if (total <= 0 || total > kLargestSize || !bytes || m_size <= 0)
        return 0;
    if (Wraps()) {
        // A count above the size reads round the buffer again and repeats its bytes. The limit
        // here is the size, not the used size.
        const int64_t from = m_position % m_size;
        BufferCopy_Pieces(static_cast<uint8_t*>(bytes), total, 0, false, m_data, m_size, from, true, total,
                          [](int64_t) {});
        m_position = int32_t((from + total) % m_size);
        return int32_t(total);
    }
    if (m_position >= m_size)
        return 0;
    total = std::min<int64_t>(total, int64_t(m_size) - m_position);
    std::memcpy(bytes, m_data + m_position, size_t(total));
    m_position += int32_t(total);
    return int32_t(total);
}

void IBuffer::WriteString(const char* text)
{
    RValue_SetString(&m_scratch, text ? text : kMissingText);
    Write(BUFFER_STRING, &m_scratch);
    RValue_Free(&m_scratch);
    // Marked undefined after the release, so that Retire and the destructor do not meet a kind
    // whose content is already gone.
    m_scratch.kind = VALUE_UNDEFINED;
}

char* IBuffer::ReadString()
{
    Read(BUFFER_STRING, &m_scratch);
    // The text is copied out before the scratch value that owns it is released. A read outside the
    // buffer leaves a number there, which gives null.
    char* text = m_scratch.Kind() == VALUE_STRING && m_scratch.str ? MemoryManager::StrDup(m_scratch.str->text) : nullptr;
    RValue_Free(&m_scratch);
    m_scratch.kind = VALUE_UNDEFINED;
    return text;
}

int32_t IBuffer::ReadS32()
{
    // The result is checked because a read outside the buffer leaves -3 in the scratch value,
    // which must not pass for data.
    const int32_t value = Read(BUFFER_S32, &m_scratch) == BUFFER_OK ? ZZGI32(&m_scratch, 0) : 0;
    RValue_Free(&m_scratch);
    m_scratch.kind = VALUE_UNDEFINED;
    return value;
}

// --- size, copies and fills

void IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0)
        return;
    // The new block is made before the old one is touched, so running out of memory leaves the
    // buffer as it was.
    uint8_t* block = NewBlock(newSize, m_alignment);
    if (!block)
        return;
    uint8_t* data = AlignUp(block, m_alignment);
    if (m_data)
        std::memcpy(data, m_data, size_t(std::min(newSize, m_size)));
    // Must follow the copy and precede the new fields: it reads the old block, its size and the
    // old ownership. Given memory that is not owned is just forgotten, and the buffer owns its
    // block from then on.
    ReleaseBlock();
    m_block = block;
    m_blockSize = BlockSizeOf(newSize, m_alignment);
    m_data = data;
    m_size = newSize;
    m_ownsMemory = true;
    if (m_position >= newSize) {
        m_position = 0;
        m_wrapPhase = 0;
    }
    // A position ahead of the used mark counts as used: used 10 and position 20 in a new size of
    // 64 give 20.
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
}

void IBuffer::CopyTo(int32_t offset, int32_t size, IBuffer* destination, int32_t destinationOffset,
                     bool skipWhenUnused)
{
    if (!destination || (skipWhenUnused && (offset >= m_usedSize || size == 0)))
        return;
    // The source is bounded by the whole size, so unused bytes are copied too; the used size
    // matters only for the skip above.
    IBuffer_CopyMemory(destination, m_data, m_size, offset, size, destinationOffset, true, destination->Wraps(),
                       Wraps());
}

void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool zeroGaps)
{
    Encoded element;
    if (m_size <= 0 || !Encode(type, value, true, &element))
        return;
    int64_t range = size < 0 ? m_size : size;
    if (Wraps()) {
        offset = int32_t(Mod(offset, m_size));
    } else {
        if (offset < 0 || offset >= m_size)
            return;
        // Without wrapping the range is cut at the end; a wrapping range may exceed the size and
        // write over its own start.
        range = std::min<int64_t>(range, int64_t(m_size) - offset);
    }
    const bool strided = stride > 0;
    // An element longer than its stride loses its last bytes: an f64 with stride 4 writes its
    // first 4.
    const int64_t length = strided ? std::min<int64_t>(element.length, stride) : element.length;
    // An empty text has no bytes, and the loop below would never advance with it.
    if (length <= 0)
        return;
    // Walks the range by its offset i from the start; at is the byte of the buffer it stands on.
    int64_t i = 0;
    auto at = [&](int64_t i) { return Wraps() ? (offset + i) % m_size : offset + i; };
    auto extend = [this](int64_t end) { ExtendUsed(end); };
    while (range - i >= length) {
        const int64_t here = at(i);
        // Strides count from the start of the range, the alignment grid from the start of the
        // buffer. A u8 filled from offset 3 with alignment 4 therefore lands at 4, 8 and so on,
        // after a gap of one byte.
        const bool mayStart = strided ? i % stride == 0 : here % m_alignment == 0;
        if (mayStart) {
            BufferCopy_Pieces(m_data, m_size, here, Wraps(), element.bytes, length, 0, false, length, extend);
            i += length;
            continue;
        }
        int64_t gap = strided ? stride - i % stride : m_alignment - here % m_alignment;
        gap = std::min(gap, range - i);
        // A gap is cleared in one memset, so in a wrap buffer it stops at the end and the next
        // pass goes on from byte 0.
        if (Wraps())
            gap = std::min<int64_t>(gap, m_size - here);
        if (zeroGaps)
            std::memset(m_data + here, 0, size_t(gap));
        // Skipped bytes count as used even when they are not zeroed.
        ExtendUsed(here + gap);
        i += gap;
    }
}

// --- the copies between memory and buffers

int32_t IBuffer_CopyMemory(IBuffer* destination, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                           int32_t size, int32_t destinationOffset, bool mayGrow, bool destinationWraps,
                           bool sourceWraps)
{
    // An offset at or past the length is refused for a wrapping source too, so its modulo only
    // ever moves negative offsets.
    if (!destination || !source || sourceLength <= 0 || sourceOffset >= sourceLength)
        return -1;
    auto [from, count] = SourceSpanOf(sourceLength, sourceOffset, size, sourceWraps);
    int64_t to = destinationOffset < 0 && !destinationWraps ? 0 : destinationOffset;
    if (mayGrow && destination->m_type == BUFFER_GROW) {
        // The count is already cut to the source here, so a large requested size does not grow the
        // destination beyond the bytes that exist.
        const int64_t end = to + count;
        if (end < 0 || end > kLargestSize)
            return -1;
        if (destination->m_size < end)
            destination->Resize(int32_t(end));
    }
    // Read after the growth, which may have failed; the copy is then cut to the old size or
    // refused.
    const int64_t destinationSize = destination->m_size;
    if (destinationSize <= 0)
        return -1;
    if (destinationWraps) {
        to = Mod(to, destinationSize);
    } else {
        if (to >= destinationSize)
            return -1;
        count = std::min(count, destinationSize - to);
    }
    return int32_t(BufferCopy_Pieces(destination->m_data, destinationSize, to, destinationWraps, source, sourceLength,
                                     from, sourceWraps, count,
                                     [destination](int64_t end) { destination->ExtendUsed(end); }));
}

int32_t IBuffer_CopyMemoryRange(uint8_t* destination, int32_t destinationLength, const uint8_t* source,
                                int32_t sourceLength, int32_t sourceOffset, int32_t size, int32_t destinationOffset,
                                bool destinationWraps, bool sourceWraps)
{
    if (!destination || !source || destinationLength <= 0 || sourceLength <= 0)
        return -1;
    // There is no refusal of a source offset past the end here: the span clamps it, so offset 12
    // in a length of 10 copies the last byte.
    auto [from, count] = SourceSpanOf(sourceLength, sourceOffset, size, sourceWraps);
    int64_t to = destinationOffset;
    if (destinationWraps) {
        to = Mod(to, destinationLength);
    } else {
        to = std::max<int64_t>(to, 0);
        if (to >= destinationLength)
            return -1;
        count = std::min(count, destinationLength - to);
    }
    return int32_t(BufferCopy_Pieces(destination, destinationLength, to, destinationWraps, source, sourceLength, from,
                                     sourceWraps, count, [](int64_t) {}));
}

void IBuffer_CopyStride(IBuffer* source, int32_t sourceOffset, int32_t size, int32_t sourceStride, int32_t count,
                        IBuffer* destination, int32_t destinationOffset, int32_t destinationStride)
{
    if (size <= 0 || count <= 0)
        return;
    // Negative offsets count from the end in every kind of buffer, not just in wrap ones: -4 in a
    // size of 100 is 96.
    const int64_t from = source->m_size > 0 && sourceOffset < 0 ? Mod(sourceOffset, source->m_size) : sourceOffset;
    int64_t to = destination->m_size > 0 && destinationOffset < 0 ? Mod(destinationOffset, destination->m_size)
                                                                   : destinationOffset;
    if (destination->m_type == BUFFER_GROW) {
        const int64_t lastBlock = to + int64_t(count - 1) * destinationStride;
        // With a negative stride the first block reaches furthest, hence the larger of the two
        // starts.
        const int64_t end = std::max(to, lastBlock) + size;
        if (end > destination->m_size && end <= kLargestSize)
            destination->Resize(int32_t(end));
    }
    // The index of a byte inside a buffer, or -1 when it lies outside one that does not wrap (or an empty one).
    auto place = [](const IBuffer* buffer, int64_t index) -> int64_t {
        if (index >= 0 && index < buffer->m_size)
            return index;
        return buffer->Wraps() && buffer->m_size > 0 ? Mod(index, buffer->m_size) : -1;
    };
    for (int64_t n = 0; n < count; ++n) {
        for (int64_t i = 0; i < size; ++i) {
            const int64_t s = place(source, from + n * sourceStride + i);
            const int64_t d = place(destination, to + n * destinationStride + i);
            // Blocks and bytes copied before this point stay.
            if (s < 0 || d < 0)
                return;
            // m_data is looked up for each byte, so no pointer is held across the growth when both
            // sides are the same buffer. Bytes go in ascending order, so overlapping blocks read
            // what was just written.
            destination->m_data[d] = source->m_data[s];
            destination->ExtendUsed(d + 1);
        }
    }
}

int32_t Buffer_SizeOfType(int32_t type)
{
    const FixedType* fixed = FixedTypeOf(type);
    return fixed ? fixed->size : 0;
}

// --- Buffer_Fast: u8 only, no alignment, wrap or growth

int32_t Buffer_Fast::Write(int32_t type, const RValue* value)
{
    if (type != BUFFER_U8)
        return BUFFER_BYTES_ONLY;
    if (m_position >= m_size)
        return BUFFER_NO_ROOM;
    ExtendUsed(int64_t(m_position) + 1);
    // Only the low byte is kept: 300 is stored as 44 and -1 as 255.
    m_data[m_position++] = uint8_t(ZZGI32(const_cast<RValue*>(value), 0));
    return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int32_t type, RValue* out)
{
    RValue_Free(out);
    RValue_InitReal(out, 0);
    if (type != BUFFER_U8)
        return BUFFER_BYTES_ONLY;
    if (m_position >= m_size)
        return BUFFER_NO_ROOM;
    // The value stays the real number set above; only its figure is replaced, so a fast buffer
    // gives a number where a standard one gives an int32.
    out->val = m_data[m_position++];
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out)
{
    RValue_Free(out);
    RValue_InitReal(out, 0);
    // An offset outside the buffer or another type leaves the number 0.
    if (type == BUFFER_U8 && offset >= 0 && offset < m_size)
        out->val = m_data[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (type != BUFFER_U8 || offset < 0 || offset >= m_size)
        return;
    ExtendUsed(int64_t(offset) + 1);
    m_data[offset] = uint8_t(ZZGI32(const_cast<RValue*>(value), 0));
}
