// Byte buffers: the kinds, the encodings, alignment and wrap-around, growth, fills, copies and halves.
#include "data/Half.h"
#include "data/IBuffer.h"

#include "core/MemoryManager.h"
#include "core/RValue_Local.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Hands out the base type, so the tests go through the shared interface. A fast buffer takes no
// alignment, and the argument is dropped for it.
std::unique_ptr<IBuffer> Make(int32_t kind, int32_t size, int32_t alignment)
{
    if (kind == BUFFER_FAST)
        return std::make_unique<Buffer_Fast>(size);
    return std::make_unique<Buffer_Standard>(size, kind, alignment);
}

// The value goes in as a real, whatever the type, so the buffer itself has to convert it. The code
// comes back for the tests that expect a refusal.
int32_t Write(IBuffer& buffer, int32_t type, double value)
{
    RValueLocal v;
    RValue_InitReal(&v.v, value);
    return buffer.Write(type, &v.v);
}

// A poke gives no code back, so a test can tell a refused one only by looking at the bytes.
void Poke(IBuffer& buffer, int32_t offset, int32_t type, double value)
{
    RValueLocal v;
    RValue_InitReal(&v.v, value);
    buffer.Poke(offset, type, &v.v);
}

// A stride of -1 leaves the step to the buffer: a u16 steps by 4 under alignment 4 and by 2 under
// alignment 1. With zero set, the gaps between elements are cleared; otherwise they keep their
// bytes.
void Fill(IBuffer& buffer, int32_t offset, int32_t size, int32_t type, double value, int32_t stride, bool zero)
{
    RValueLocal v;
    RValue_InitReal(&v.v, value);
    buffer.Fill(offset, size, type, &v.v, stride, zero);
}

// Takes the whole size, so bytes that were allocated but not yet used appear in the expected lists
// as well.
Bytes Content(const IBuffer& buffer)
{
    return Bytes(buffer.m_data, buffer.m_data + buffer.m_size);
}

// A read's code and value (kind and payload as a number).
struct ReadResult {
    int32_t code;
    uint32_t kind;
    double number;
    std::string text;
};

ReadResult Read(IBuffer& buffer, int32_t type)
{
    RValueLocal v;
    const int32_t code = buffer.Read(type, &v.v);
    ReadResult r{code, v.v.Kind(), 0, ""};
    // The kind decides which member holds the payload, so a test can compare one number and check
    // the kind separately. For a string the number stays 0 and the text is filled.
    switch (v.v.Kind()) {
    case VALUE_NUMBER:
        r.number = v.v.val;
        break;
    case VALUE_INT32:
        r.number = v.v.v32;
        break;
    case VALUE_INT64:
        // A double is exact for integers up to 2 to the 53rd, which covers the 64-bit values used
        // in these tests.
        r.number = double(v.v.v64);
        break;
    case VALUE_STRING:
        r.text = Text(v.v);
        break;
    default:
        break;
    }
    return r;
}

// What a run of operations leaves: every content byte, the position, the used size and the wrap phase.
struct Case {
    // Names the case in each failure message, since they share one loop.
    const char* what;
    int32_t kind, size, alignment;
    // Runs on a fresh buffer built from the three numbers above; the fields below are what it must
    // leave behind.
    std::function<void(IBuffer&)> steps;
    Bytes bytes;
    int32_t position, used, phase;
};

TEST(IBuffer, OperationsLeaveTheBytesPositionUsedSizeAndPhase)
{
    const Case cases[] = {
        {"a grow buffer grows from 4 and doubles", BUFFER_GROW, 0, 1,
         [](IBuffer& b) {
             // The first byte takes the size from 0 to 4. The u32 then starts at 1 and needs 5
             // bytes, so the size doubles to 8 while the used size stops at 5.
             Write(b, BUFFER_U8, 1);
             Write(b, BUFFER_U32, 0x05040302);
         },
         {1, 2, 3, 4, 5, 0, 0, 0}, 5, 5, 0},
        {"a u32 after a u8 skips to the alignment grid", BUFFER_FIXED, 8, 4,
         [](IBuffer& b) {
             // After the u8 the position is 1, and the u32 moves up to 4, the next multiple of the
             // alignment. Bytes 1 to 3 are skipped and keep their 0; the value is laid down low
             // byte first.
             Write(b, BUFFER_U8, 0xAA);
             Write(b, BUFFER_U32, 0x11223344);
         },
         {0xAA, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}, 8, 8, 0},
        {"a wrap of 6 with alignment 4 moves the phase to 2", BUFFER_WRAP, 6, 4,
         [](IBuffer& b) {
             // The two values end at 6, which goes round to 0. Counted without wrapping the
             // position is 6, and 6 modulo 4 gives the phase 2: the alignment grid no longer
             // begins at byte 0.
             Write(b, BUFFER_U32, 0x04030201);
             Write(b, BUFFER_U16, 0x0605);
         },
         {1, 2, 3, 4, 5, 6}, 0, 6, 2},
        {"after the wrap the next u32 lies on the shifted grid, at 2", BUFFER_WRAP, 6, 4,
         [](IBuffer& b) {
             // In the second round the grid point 8 is byte 8 - 6 = 2, so the u32 skips bytes 0
             // and 1 and ends at 12. That is byte 0 again, with 12 modulo 4 = 0 as the phase.
             Write(b, BUFFER_U32, 0x04030201);
             Write(b, BUFFER_U16, 0x0605);
             Write(b, BUFFER_U32, 0xDDCCBBAA);
         },
         {1, 2, 0xAA, 0xBB, 0xCC, 0xDD}, 0, 6, 0},
        {"a u16 fill zeroes the gaps and leaves the odd byte at the end", BUFFER_FIXED, 12, 4,
         [](IBuffer& b) {
             // Filled with 0xFF first, so that a byte the fill cleared can be told from one it
             // never touched.
             std::memset(b.m_data, 0xFF, 12);
             // The range is 1 to 10. The first element moves up to 4 and the next lies at 8; a
             // third would start at 12, outside the range. Bytes 1 to 3, 6 and 7 are gaps and
             // become 0, byte 10 is left, and the used size ends with the last element at 10.
             Fill(b, 1, 10, BUFFER_U16, 0x0201, -1, true);
         },
         {0xFF, 0, 0, 0, 1, 2, 0, 0, 1, 2, 0xFF, 0xFF}, 0, 10, 0},
        {"a fill with a stride cuts the element to it and keeps the gaps", BUFFER_FIXED, 8, 1,
         [](IBuffer& b) {
             std::memset(b.m_data, 0xEE, 8);
             // Each four-byte value is cut to the stride of 3, so its top byte is lost. Elements
             // start at 0 and 3; one at 6 would end at 9, past the size of 8, so the last two
             // bytes stay.
             Fill(b, 0, 8, BUFFER_U32, 0x04030201, 3, false);
         },
         {1, 2, 3, 1, 2, 3, 0xEE, 0xEE}, 0, 6, 0},
        {"a fill of a wrap buffer runs round its end", BUFFER_WRAP, 4, 1,
         [](IBuffer& b) { Fill(b, 6, 4, BUFFER_U16, 0xBBAA, -1, true); },
         {0xAA, 0xBB, 0xAA, 0xBB}, 0, 4, 0},
        {"a poke past the end writes nothing; one that fits does", BUFFER_FIXED, 8, 1,
         [](IBuffer& b) {
             // 6 + 4 = 10 is past the size of 8 and -1 is before the start, so neither poke leaves
             // a mark. The third ends at exactly 8 and is allowed. The position does not move, but
             // the used size does.
             Poke(b, 6, BUFFER_U32, 0x01010101);
             Poke(b, -1, BUFFER_U8, 1);
             Poke(b, 4, BUFFER_U32, 0x0A0B0C0D);
         },
         {0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}, 0, 8, 0},
        {"a poke never grows a grow buffer", BUFFER_GROW, 4, 1,
         [](IBuffer& b) { Poke(b, 2, BUFFER_U32, 0x01010101); }, {0, 0, 0, 0}, 0, 0, 0},
        {"a poke into a wrap buffer takes its offset round and runs round the end", BUFFER_WRAP, 4, 1,
         [](IBuffer& b) { Poke(b, 7, BUFFER_U16, 0xBBAA); }, {0xBB, 0, 0, 0xAA}, 0, 4, 0},
        {"a null text is written as 0x04", BUFFER_GROW, 0, 1, [](IBuffer& b) { b.WriteString(nullptr); },
         {4, 0, 0, 0}, 2, 2, 0},
        {"a write at the end of a grow buffer grows it", BUFFER_GROW, 4, 1,
         [](IBuffer& b) {
             // Seeking to the end puts the position at the size, 4, although nothing is used yet.
             // The write needs 5 bytes and doubles the buffer to 8.
             b.Seek(BUFFER_SEEK_END, 0);
             Write(b, BUFFER_U8, 9);
         },
         {0, 0, 0, 0, 9, 0, 0, 0}, 5, 5, 0},
        {"a resize keeps the bytes and brings a position past the end back to 0", BUFFER_FIXED, 8, 1,
         [](IBuffer& b) {
             // Both writes together leave position and used size at 8. After the cut to 6 the used
             // size is brought down to 6, but the position starts again at 0 instead of stopping
             // at the new end.
             Write(b, BUFFER_U32, 0x04030201);
             Write(b, BUFFER_U32, 0x08070605);
             b.Resize(6);
         },
         {1, 2, 3, 4, 5, 6}, 0, 6, 0},
        {"WriteArray grows a grow buffer to twice its size", BUFFER_GROW, 4, 1,
         [](IBuffer& b) {
             // Five bytes do not fit in 4, so the size doubles to 8, as it does for single values.
             // WriteBytes in the next case stops at exactly 5.
             const uint8_t bytes[] = {1, 2, 3, 4, 5};
             EXPECT_EQ(b.WriteArray(BUFFER_U8, bytes, 5), BUFFER_OK);
         },
         {1, 2, 3, 4, 5, 0, 0, 0}, 5, 5, 0},
        {"WriteBytes grows a grow buffer to exactly the end", BUFFER_GROW, 4, 1,
         [](IBuffer& b) {
             // WriteBytes answers with the number of bytes written, where WriteArray answers with
             // a code.
             const uint8_t bytes[] = {1, 2, 3, 4, 5};
             EXPECT_EQ(b.WriteBytes(bytes, 5, 1), 5);
         },
         {1, 2, 3, 4, 5}, 5, 5, 0},
        {"WriteBytes cuts at the end of a fixed buffer", BUFFER_FIXED, 4, 1,
         [](IBuffer& b) {
             const uint8_t bytes[] = {1, 2, 3};
             // Two bytes of room remain for three. WriteBytes writes what fits and returns 2,
             // unlike Write, which refuses a value that does not fit whole.
             b.Seek(BUFFER_SEEK_START, 2);
             EXPECT_EQ(b.WriteBytes(bytes, 3, 1), 2);
         },
         {0, 0, 1, 2}, 4, 4, 0},
        {"WriteBytes runs round a wrap buffer", BUFFER_WRAP, 4, 1,
         [](IBuffer& b) {
             const uint8_t bytes[] = {1, 2, 3};
             // The bytes go to 3, 0 and 1, so the position ends at 2. The used size is still 4,
             // because byte 3 was written.
             b.Seek(BUFFER_SEEK_START, 3);
             EXPECT_EQ(b.WriteBytes(bytes, 3, 1), 3);
         },
         {2, 3, 0, 1}, 2, 4, 0},
    };
    for (const Case& c : cases) {
        // A new buffer for each case, so neither bytes nor phase carry over from the one before.
        auto buffer = Make(c.kind, c.size, c.alignment);
        c.steps(*buffer);
        EXPECT_EQ(Content(*buffer), c.bytes) << c.what;
        EXPECT_EQ(buffer->m_position, c.position) << c.what;
        EXPECT_EQ(buffer->m_usedSize, c.used) << c.what;
        EXPECT_EQ(buffer->m_wrapPhase, c.phase) << c.what;
    }
}

// Mended: the used size covers the bytes a wrapped value wrote before the end, not only the position after it.
TEST(IBuffer, AValueStraddlingTheWrapEndCountsAsUsed_Mended)
{
    auto wrap = Make(BUFFER_WRAP, 4, 1);
    // The bytes 0x11, 0x22, 0x33, 0x44 go to 2, 3, 0, 1. The position comes back to 2, so a used
    // size taken from it alone would miss bytes 2 and 3.
    wrap->Seek(BUFFER_SEEK_START, 2);
    Write(*wrap, BUFFER_U32, 0x44332211);
    EXPECT_EQ(Content(*wrap), (Bytes{0x33, 0x44, 0x11, 0x22})) << "low half at 2 and 3, high half at 0 and 1";
    EXPECT_EQ(wrap->m_position, 2);
    EXPECT_EQ(wrap->m_usedSize, 4);
    // Reading from the same place must go round the end in the same way and put the value together
    // again.
    wrap->Seek(BUFFER_SEEK_START, 2);
    EXPECT_EQ(Read(*wrap, BUFFER_U32).number, double(0x44332211));
}

TEST(IBuffer, WritesThatDoNotFitAreRefusedWithTheirCodes)
{
    auto fixed = Make(BUFFER_FIXED, 4, 1);
    // A u32 from 2 would end at 6 in a buffer of 4.
    fixed->Seek(BUFFER_SEEK_START, 2);
    EXPECT_EQ(Write(*fixed, BUFFER_U32, 1), BUFFER_NO_ROOM);
    EXPECT_EQ(Content(*fixed), Bytes(4, 0)) << "nothing of a refused value is written";
    // A seek from the start may go past the end of a fixed buffer; it is the write after it that
    // fails.
    fixed->Seek(BUFFER_SEEK_START, 9);
    EXPECT_EQ(Write(*fixed, BUFFER_U8, 1), BUFFER_NO_ROOM);
    EXPECT_EQ(Write(*fixed, 14, 1), BUFFER_NO_ROOM) << "the room is tested before the type";
    // Back at 0 there is room, so the check of the type is reached and the same type 14 now gives
    // the other code.
    fixed->Seek(BUFFER_SEEK_START, 0);
    EXPECT_EQ(Write(*fixed, 0, 1), BUFFER_BAD_TYPE);
    EXPECT_EQ(Write(*fixed, 14, 1), BUFFER_BAD_TYPE);
    // A value that was never set is no string, and writing it as one is refused.
    RValueLocal unset;
    EXPECT_EQ(fixed->Write(BUFFER_STRING, &unset.v), BUFFER_BAD_TYPE);
    const uint8_t bytes[] = {1, 2};
    EXPECT_EQ(fixed->WriteArray(BUFFER_U16, bytes, 2), BUFFER_BYTES_ONLY);
    auto wrap = Make(BUFFER_WRAP, 4, 1);
    // 3 + 2 = 5 is past the size of 4. WriteBytes would go round here.
    wrap->Seek(BUFFER_SEEK_START, 3);
    EXPECT_EQ(wrap->WriteArray(BUFFER_U8, bytes, 2), BUFFER_NO_ROOM) << "WriteArray never wraps";
    auto grow = Make(BUFFER_GROW, 4, 1);
    // 0x7FFFFFFE + 4 does not fit in a signed 32-bit size. The write must be refused before the
    // buffer grows, so the size is checked to be still 4.
    grow->Seek(BUFFER_SEEK_START, 0x7FFFFFFE);
    EXPECT_EQ(Write(*grow, BUFFER_U32, 1), BUFFER_BAD_TYPE) << "past 0x7FFFFFFF bytes";
    EXPECT_EQ(grow->m_size, 4);
}

TEST(IBuffer, EachTypeReadsBackAsItsKind)
{
    struct TypeCase {
        int32_t type;
        double written;
        uint32_t kind;
        double read;
    };
    // Integers keep their low bits: 300 - 256 = 44 and 70000 - 65536 = 4464. A u32 reads back as a
    // 64-bit value because 4294967295 is too large for an int32, and a bool turns 5 into 1.
    const TypeCase cases[] = {
        {BUFFER_U8, 300, VALUE_INT32, 44},
        {BUFFER_S8, -1, VALUE_INT32, -1},
        {BUFFER_U16, 70000, VALUE_INT32, 4464},
        {BUFFER_S16, -2, VALUE_INT32, -2},
        {BUFFER_U32, -1, VALUE_INT64, 4294967295.0},
        {BUFFER_S32, -5, VALUE_INT32, -5},
        {BUFFER_F16, 1.5, VALUE_NUMBER, 1.5},
        {BUFFER_F32, 0.1, VALUE_NUMBER, double(0.1f)},
        {BUFFER_F64, 0.1, VALUE_NUMBER, 0.1},
        {BUFFER_BOOL, 5, VALUE_INT32, 1},
        {BUFFER_U64, 1099511627776.0, VALUE_INT64, 1099511627776.0},
    };
    for (const TypeCase& c : cases) {
        auto buffer = Make(BUFFER_GROW, 0, 1);
        ASSERT_EQ(Write(*buffer, c.type, c.written), BUFFER_OK) << c.type;
        // Each buffer starts empty with alignment 1, so the position after one write is the size
        // of the type.
        EXPECT_EQ(buffer->m_position, Buffer_SizeOfType(c.type)) << c.type;
        buffer->Seek(BUFFER_SEEK_START, 0);
        const ReadResult r = Read(*buffer, c.type);
        EXPECT_EQ(r.code, BUFFER_OK) << c.type;
        EXPECT_EQ(r.kind, c.kind) << c.type;
        EXPECT_EQ(r.number, c.read) << c.type;
    }
    auto texts = Make(BUFFER_GROW, 0, 1);
    RValue hi = String("hi"), yo = String("yo");
    // "hi" takes three bytes with its NUL and "yo" two, which makes the used size 5.
    texts->Write(BUFFER_STRING, &hi);
    texts->Write(BUFFER_TEXT, &yo);
    // These are plain values without a scope guard, so the test frees them itself, once the buffer
    // has taken their bytes.
    RValue_Free(&hi);
    RValue_Free(&yo);
    EXPECT_EQ(texts->m_usedSize, 5) << "a string keeps its NUL, a text does not";
    texts->Seek(BUFFER_SEEK_START, 0);
    EXPECT_EQ(Read(*texts, BUFFER_STRING).text, "hi");
    EXPECT_EQ(Read(*texts, BUFFER_TEXT).text, "yo");
    // Texts have no fixed length, so their size is 0, the same answer as for an unknown type.
    EXPECT_EQ(Buffer_SizeOfType(BUFFER_STRING), 0);
    EXPECT_EQ(Buffer_SizeOfType(99), 0);
}

TEST(IBuffer, ReadsOutsideTheBufferFailWithMinusThree)
{
    auto fixed = Make(BUFFER_FIXED, 4, 1);
    fixed->Seek(BUFFER_SEEK_START, 2);
    // The u32 would end at 6. The read gives -3 as its value as well as a failing code, and the
    // position stays at 2.
    ReadResult r = Read(*fixed, BUFFER_U32);
    EXPECT_EQ(r.code, BUFFER_BAD_TYPE);
    EXPECT_EQ(r.number, -3);
    EXPECT_EQ(fixed->m_position, 2);
    r = Read(*fixed, 99);
    EXPECT_EQ(r.code, BUFFER_BAD_TYPE);
    EXPECT_EQ(r.number, 0) << "an unknown type gives 0";

    // A string without NUL takes the bytes to the end; the position goes one past it and the next read fails.
    auto text = Make(BUFFER_FIXED, 3, 1);
    std::memcpy(text->m_data, "abc", 3);
    r = Read(*text, BUFFER_STRING);
    EXPECT_EQ(r.text, "abc");
    // Three bytes and one more for the NUL that was not there. This puts the position past the
    // size of 3, so the next reads fail.
    EXPECT_EQ(text->m_position, 4);
    r = Read(*text, BUFFER_U8);
    EXPECT_EQ(r.code, BUFFER_BAD_TYPE);
    EXPECT_EQ(r.number, -3);

    // The position is still 4, outside the buffer, so there is no text at all and nothing to free.
    char* none = text->ReadString();
    EXPECT_EQ(none, nullptr);
    text->Seek(BUFFER_SEEK_START, 1);
    char* bc = text->ReadString();
    EXPECT_STREQ(bc, "bc");
    // ReadString gives the caller a block of its own, to be freed through MemoryManager.
    MemoryManager::Free(bc);
}

TEST(IBuffer, PeekReadsWithoutMovingOrAligning)
{
    auto wrap = Make(BUFFER_WRAP, 4, 4);
    std::memcpy(wrap->m_data, "\x01\x02\x03\x04", 4);
    wrap->Seek(BUFFER_SEEK_START, 1);
    RValueLocal v;
    // 7 modulo 4 is 3, so the low byte is the 4 at offset 3 and the high byte the 1 at offset 0.
    // Aligning the offset to 4 first would have given another value.
    wrap->Peek(7, BUFFER_U16, &v.v);
    EXPECT_EQ(v.v.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(v.v.v32, 0x0104) << "offset 3, then round to 0";
    EXPECT_EQ(wrap->m_position, 1);

    auto fixed = Make(BUFFER_FIXED, 4, 1);
    // A text the peeks below could not produce, so finding it again shows that the out value was
    // not touched.
    RValue_SetString(&v.v, "kept");
    fixed->Peek(3, BUFFER_U16, &v.v);
    EXPECT_EQ(Text(v.v), "kept") << "a value that does not fit leaves the out value";
    fixed->Peek(-1, BUFFER_U8, &v.v);
    EXPECT_EQ(Text(v.v), "kept");
    // An unknown type differs from a value that does not fit: here the out value is overwritten.
    fixed->Peek(0, 42, &v.v);
    EXPECT_EQ(v.v.Kind(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(v.v.val, 0) << "an unknown type gives the number 0";
}

TEST(IBuffer, SeekBases)
{
    struct SeekCase {
        // from is set straight into m_position, so each row tests one seek from a known place.
        int32_t kind, size, alignment, from, base, offset;
        int32_t position, phase;
    };
    // From the end the offset counts backwards: 10 - 3 = 7. Results below 0 stop at 0, while those
    // past a fixed buffer's end stand, as with 24; the unknown base 7 leaves the position. In the
    // wrap of 6, going from 1 back by 3 gives -2, or 4 one round earlier, and the phase becomes -6
    // modulo 4 = 2. Thirteen forward is two rounds, 12 modulo 4, so the phase is 0.
    const SeekCase cases[] = {
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_END, 0, 10, 0},
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_END, 3, 7, 0},
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_END, 50, 0, 0},
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_START, -5, 0, 0},
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_START, 100, 100, 0},
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_RELATIVE, -7, 0, 0},
        {BUFFER_FIXED, 10, 1, 4, BUFFER_SEEK_RELATIVE, 20, 24, 0},
        {BUFFER_FIXED, 10, 1, 4, 7, 3, 4, 0},
        {BUFFER_WRAP, 6, 4, 1, BUFFER_SEEK_RELATIVE, -3, 4, 2},
        {BUFFER_WRAP, 6, 4, 0, BUFFER_SEEK_RELATIVE, 7, 1, 2},
        {BUFFER_WRAP, 6, 4, 0, BUFFER_SEEK_RELATIVE, 13, 1, 0},
    };
    for (const SeekCase& c : cases) {
        auto buffer = Make(c.kind, c.size, c.alignment);
        buffer->m_position = c.from;
        EXPECT_EQ(buffer->Seek(c.base, c.offset), c.position) << c.base << " " << c.offset;
        EXPECT_EQ(buffer->m_wrapPhase, c.phase) << c.base << " " << c.offset;
    }
}

TEST(IBuffer, FastBuffersTakeBytesOnlyAndReadNumbers)
{
    auto fast = Make(BUFFER_FAST, 2, 8);
    EXPECT_EQ(fast->m_alignment, 1);
    EXPECT_EQ(Write(*fast, BUFFER_U16, 1), BUFFER_BYTES_ONLY);
    // 0x107 is cut to its low byte, which reads back as 7 below.
    EXPECT_EQ(Write(*fast, BUFFER_U8, 0x107), BUFFER_OK);
    EXPECT_EQ(Write(*fast, BUFFER_U8, 8), BUFFER_OK);
    EXPECT_EQ(Write(*fast, BUFFER_U8, 9), BUFFER_NO_ROOM);
    EXPECT_EQ(fast->m_usedSize, 2);
    fast->Seek(BUFFER_SEEK_START, 0);
    ReadResult r = Read(*fast, BUFFER_U8);
    // A fast buffer gives a u8 as a number; a standard one gives it as an int32.
    EXPECT_EQ(r.kind, uint32_t(VALUE_NUMBER));
    EXPECT_EQ(r.number, 7);
    // Read for its step alone: it takes the position past the second byte, so the next read has
    // nothing left.
    Read(*fast, BUFFER_U8);
    r = Read(*fast, BUFFER_U8);
    EXPECT_EQ(r.code, BUFFER_NO_ROOM);
    EXPECT_EQ(r.number, 0) << "a fast read past the end gives 0, not -3";
    RValueLocal v;
    fast->Peek(1, BUFFER_U8, &v.v);
    EXPECT_EQ(v.v.val, 8);
    // The same byte as another type gives 0 instead of 8, since a fast buffer knows u8 alone here.
    fast->Peek(1, BUFFER_S8, &v.v);
    EXPECT_EQ(v.v.val, 0);
    // Offset 5 is outside the two bytes and changes nothing; the poke after it stores 0xFE.
    Poke(*fast, 5, BUFFER_U8, 1);
    Poke(*fast, 0, BUFFER_U8, 0xFE);
    EXPECT_EQ(Content(*fast), (Bytes{0xFE, 8}));
}

// Mended: requests from 513 to 1024 round up to a power of two, not to 1; so does 512.
TEST(IBuffer, AlignmentRequestsRoundUpToAPowerOfTwoUpTo1024_Mended)
{
    // Pairs of the alignment asked for and the one expected.
    const int32_t cases[][2] = {{0, 1}, {1, 1}, {3, 4}, {5, 8}, {512, 512}, {513, 1024}, {600, 1024}, {1024, 1024}};
    for (const auto& c : cases) {
        auto buffer = Make(BUFFER_FIXED, 8, c[0]);
        EXPECT_EQ(buffer->m_alignment, c[1]) << c[0];
        // The rounded value alone would not show that the memory obeys it, so the address itself
        // is tested too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->m_data) % uintptr_t(c[1]), 0u) << c[0];
    }
}

// Mended: a wrap buffer of size 0 fails every operation instead of dividing by zero.
TEST(IBuffer, AnEmptyWrapBufferFailsEveryOperation_Mended)
{
    auto wrap = Make(BUFFER_WRAP, 0, 4);
    EXPECT_EQ(Write(*wrap, BUFFER_U8, 1), BUFFER_NO_ROOM);
    const ReadResult r = Read(*wrap, BUFFER_U8);
    EXPECT_EQ(r.code, BUFFER_BAD_TYPE);
    EXPECT_EQ(r.number, -3);
    RValueLocal v;
    // The text has to survive the peek, which finds no byte to read at any offset.
    RValue_SetString(&v.v, "kept");
    wrap->Peek(3, BUFFER_U8, &v.v);
    EXPECT_EQ(Text(v.v), "kept");
    Poke(*wrap, 3, BUFFER_U8, 1);
    Fill(*wrap, 0, 8, BUFFER_U8, 1, -1, true);
    EXPECT_EQ(wrap->Seek(BUFFER_SEEK_RELATIVE, -5), 0);
    uint8_t bytes[4] = {};
    EXPECT_EQ(wrap->ReadBytes(bytes, 4, 1), 0);
    EXPECT_EQ(wrap->WriteBytes(bytes, 4, 1), 0);
    // With no bytes the usual CRC is 0, and the buffer gives its complement, 0xFFFFFFFF.
    wrap->CRC32(&v.v, 0, -1);
    EXPECT_EQ(v.v.val, double(0xFFFFFFFFu)) << "the CRC of no bytes";
    wrap->SHA1(&v.v, 0, -1);
    EXPECT_EQ(Text(v.v), "da39a3ee5e6b4b0d3255bfef95601890afd80709") << "the SHA-1 of no bytes";
    EXPECT_EQ(wrap->m_usedSize, 0);
}

// Mended: in live-wallpaper mode a buffer over given memory clears only that memory when it frees it.
TEST(IBuffer, AClearingFreeStaysInsideGivenMemory_Mended)
{
    // A global switch, which must still be on when the buffer is destroyed and is turned off
    // afterwards for the other tests.
    Buffer_SetClearOnFree(true);
    auto* memory = static_cast<uint8_t*>(MemoryManager::Alloc(600, __FILE__, __LINE__, false));
    auto buffer = std::make_unique<Buffer_Standard>(memory, 600, BUFFER_FIXED, 1024, true);
    // The alignment of 1024 adds nothing to the block size: it is the 600 bytes handed in, and
    // clearing more than that would run past them.
    EXPECT_EQ(buffer->m_blockSize, 600);
    // Destroys the buffer while clearing is on. The memory goes with it, so the test does not free
    // it.
    buffer.reset();
    Buffer_SetClearOnFree(false);
}

TEST(IBuffer, CopyMemoryGrowsWrapsAndRefuses)
{
    const uint8_t source[] = {1, 2, 3, 4, 5};
    struct CopyCase {
        const char* what;
        int32_t kind, size;
        int32_t sourceOffset, count, destinationOffset;
        bool mayGrow, destinationWraps, sourceWraps;
        // The destination offset after the last byte, taken round when the destination wraps, or
        // -1 for a refused copy.
        int32_t result;
        Bytes bytes;
        int32_t used;
    };
    // A count of -1 takes the rest of the source. In the wrapping destination of 3, the bytes 1 to
    // 4 go to 2, 0, 1, 2, so the 4 replaces the 1, and the result is 6 modulo 3 = 0. The wrapping
    // source of 5 is read at 3, 4, 0, 1.
    const CopyCase cases[] = {
        {"a grow destination grows to exactly the end", BUFFER_GROW, 2, 1, -1, 1, true, false, false, 5,
         {0, 2, 3, 4, 5}, 5},
        {"a fixed destination cuts at its end", BUFFER_FIXED, 3, 0, -1, 1, true, false, false, 3, {0, 1, 2}, 3},
        {"a wrapping destination runs round (the last byte over the first)", BUFFER_WRAP, 3, 0, 4, 2, true, true,
         false, 0, {2, 3, 4}, 3},
        {"a wrapping source runs round its own end", BUFFER_FIXED, 4, 3, 4, 0, false, false, true, 4, {4, 5, 1, 2},
         4},
        {"a negative destination offset starts at 0", BUFFER_FIXED, 2, 0, 1, -3, false, false, false, 1, {1, 0}, 1},
        {"an offset past a fixed destination is refused", BUFFER_FIXED, 2, 0, 1, 2, false, false, false, -1, {0, 0},
         0},
        {"a source offset past the source is refused", BUFFER_FIXED, 2, 5, 1, 0, false, false, false, -1, {0, 0}, 0},
        {"without may-grow a grow buffer is cut like a fixed one", BUFFER_GROW, 2, 0, -1, 0, false, false, false, 2,
         {1, 2}, 2},
    };
    for (const CopyCase& c : cases) {
        auto destination = Make(c.kind, c.size, 1);
        EXPECT_EQ(IBuffer_CopyMemory(destination.get(), source, 5, c.sourceOffset, c.count, c.destinationOffset,
                                     c.mayGrow, c.destinationWraps, c.sourceWraps),
                  c.result)
            << c.what;
        EXPECT_EQ(Content(*destination), c.bytes) << c.what;
        EXPECT_EQ(destination->m_usedSize, c.used) << c.what;
    }
    uint8_t plain[3] = {};
    EXPECT_EQ(IBuffer_CopyMemoryRange(plain, 3, source, 5, 7, 4, 2, true, true), 0);
    EXPECT_EQ(Bytes(plain, plain + 3), (Bytes{4, 5, 1})) << "source 3, 4, 5, 1 from offset 7 (2), to 2, 0, 1, 2";
    // A source of no bytes is refused, like an offset past the end.
    EXPECT_EQ(IBuffer_CopyMemoryRange(plain, 3, source, 0, 0, 1, 0, false, false), -1);
}

TEST(IBuffer, CopyToSkipsWhenNothingUsedLiesAtOrAfterTheOffset)
{
    auto source = Make(BUFFER_FIXED, 4, 1);
    std::memcpy(source->m_data, "\x01\x02\x03\x04", 4);
    // Only two of the four bytes count as used, which is what the two copies below turn on.
    source->m_usedSize = 2;
    auto destination = Make(BUFFER_GROW, 0, 1);
    // Offset 2 is already at the used size, so nothing is copied and the destination does not
    // grow.
    source->CopyTo(2, 2, destination.get(), 0, true);
    EXPECT_EQ(destination->m_size, 0);
    // Offset 1 is below the used size, so the copy goes ahead and takes all three bytes, 1 to 3,
    // although only the first of them is used. The destination grows to 1 + 3 = 4.
    source->CopyTo(1, 3, destination.get(), 1, true);
    EXPECT_EQ(Content(*destination), (Bytes{0, 2, 3, 4})) << "the range runs over the whole size, not the used bytes";
}

TEST(Half, FromFloatRoundsSaturatesAndFlushes)
{
    // 65504 is the largest finite half; 65520 lies halfway to the next step and rounds up to
    // infinity. 2 to the -14 is the smallest normal half and 2 to the -24 the smallest of all,
    // while 2 to the -26 is flushed to 0.
    const struct {
        double value;
        uint16_t half;
    } cases[] = {
        {1.0, 0x3C00},          {-2.0, 0xC000},           {65504.0, 0x7BFF},     {65520.0, 0x7C00},
        {70000.0, 0x7C00},      {std::ldexp(1.0, -24), 0x0001}, {std::ldexp(1.0, -26), 0},
        {1e-15, 0},             {INFINITY, 0x7C00},       {-INFINITY, 0xFC00},   {NAN, 0x7E00},
        {std::ldexp(1.0, -14), 0x0400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Half_FromFloat(c.value), c.half) << c.value;
}

TEST(Half, EveryNonNaNPatternGoesBackAndForthUnchanged)
{
    // The counter is wider than the pattern, because a 16-bit one would go from 0xFFFF back to 0
    // and the loop would not end.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const uint16_t half = uint16_t(bits);
        const float f = Half_ToFloat(half);
        // NaN patterns are left out because the way back does not keep their payload bits.
        if (std::isnan(f))
            continue;
        // Compares bit patterns, not floats, so a lost sign on minus zero, 0x8000, would be
        // noticed.
        ASSERT_EQ(Half_FromFloat(f), half) << std::hex << bits;
    }
    EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E01)));
    EXPECT_EQ(Half_ToFloat(0x0001), std::ldexp(1.0f, -24));
}

} // namespace
