/*
 * Checks the binary form of script values: a 32-bit kind word, low byte first, then a payload that
 * depends on the kind, with an array stored as a count and its elements in the same form. Small
 * helpers build the values, one turns a value into bytes and another reads bytes back, so the
 * tests can compare either direction with literal bytes or join both into a round trip. The later
 * tests cover cycles, the nesting limit, and input that is damaged or too short.
 */
#include "data/RValue_Buffer.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/IBuffer.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class BinaryForm : public testing::Test {
protected:
    GCTestGame m_game;
};

// Starts from an unset value so that the half of the payload that v32 does not cover is defined;
// the round trip test compares all 64 bits.
RValue Int32(int32_t n)
{
    RValue v;
    RValue_InitUnset(&v);
    v.v32 = n;
    v.kind = VALUE_INT32;
    return v;
}

// Puts raw bits under any kind, which also allows values that are odd on purpose, such as an array
// without a record. A true bool is given as 0x3FF0000000000000, the bits of the double 1.0.
RValue Payload(uint32_t kind, int64_t payload)
{
    RValue v;
    RValue_InitUnset(&v);
    v.v64 = payload;
    v.kind = kind;
    return v;
}

// A string value whose text is null, which is not the same as an empty text: it is written as the
// single character 0x04.
RValue NoText()
{
    RValue v;
    RValue_InitString(&v, nullptr);
    return v;
}

// Gives up the caller's hold on the element after appending it, so the caller must not use or free
// it again.
void AppendTaken(RValue& array, RValue& element)
{
    array.arr->Append(&element);
    RValue_Free(&element);
}

// The fold over the comma operator appends from left to right, so the elements keep the order of
// the arguments. Values passed in are released as AppendTaken does.
template <typename... Elements>
RValue NewArray(Elements&&... elements)
{
    RValue v;
    ArrayValue(&v, Array_Create());
    (AppendTaken(v, elements), ...);
    return v;
}

Bytes Written(const RValue& value)
{
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    RValue_ToBuffer(&value, &buffer);
    // Copies only the used part, since a growing buffer may have more room than content, and does
    // so before the buffer is destroyed.
    return Bytes(buffer.m_data, buffer.m_data + buffer.m_usedSize);
}

// whole is the reader's own verdict, and value is filled in even when it is false. Whoever
// receives the pair releases the value.
struct ReadBack {
    bool whole;
    RValue value;
};

ReadBack Read(const Bytes& bytes)
{
    Buffer_Standard buffer(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), BUFFER_GROW, 1, false);
    ReadBack r;
    // The reader fills an existing value and keeps its flags word, so the target has to be
    // initialised first.
    RValue_InitUndefined(&r.value);
    r.whole = RValue_FromBuffer(&r.value, &buffer);
    return r;
}

// The text of the string the bytes read back as; the string is released.
std::string ReadText(const Bytes& bytes)
{
    ReadBack r = Read(bytes);
    std::string text = Text(r.value);
    RValue_Free(&r.value);
    return text;
}

// Takes over the string it is given and frees it after the round trip.
std::string RoundTripText(RValue string)
{
    std::string text = ReadText(Written(string));
    RValue_Free(&string);
    return text;
}

TEST_F(BinaryForm, EachKindHasTheBytesOfItsRow)
{
    struct Case {
        const char* what;
        RValue value;
        Bytes bytes;
    };
    // Bytes run from low to high: 2.5 is 0x4004000000000000, so its row ends in 04 40. The sprite
    // reference puts 3 in the low word and 0x1000001 in the high one, giving 3 0 0 0 1 0 0 1. The
    // array of two int32 takes 8 bytes of header and 8 for each element, 24 in all.
    Case cases[] = {
        {"number 2.5: kind, then f64", Number(2.5), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40}},
        {"bool: its payload as f64", Payload(VALUE_BOOL, 0x3FF0000000000000), {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"string hello: kind, text, NUL", String("hello"), {1, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0}},
        {"string without text: 0x04", NoText(), {1, 0, 0, 0, 4, 0}},
        {"ptr: u64 payload", Payload(VALUE_PTR, 0x1122334455667788),
         {3, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"int64", Payload(VALUE_INT64, -2), {10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ref to sprite 3", Payload(VALUE_REF, (int64_t(0x1000001) << 32) | 3), {15, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 1}},
        {"int32", Int32(-3), {7, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}},
        {"undefined: the kind alone", Payload(VALUE_UNDEFINED, 0), {5, 0, 0, 0}},
        {"struct: the kind alone", Payload(VALUE_OBJECT, 0), {6, 0, 0, 0}},
        {"vec3, accessor, null, iterator, unset: the kind alone", Payload(VALUE_UNSET, 0), {0xFF, 0xFF, 0xFF, 0}},
        {"a kind word with a marker bit writes nothing after it", Payload(0x80000000u | VALUE_NUMBER, 0),
         {0, 0, 0, 0x80}},
        {"array of int32 1 and 2: 4 + 4 + 2 x (4 + 4)", NewArray(Int32(1), Int32(2)),
         {2, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0}},
        {"empty array", NewArray(), {2, 0, 0, 0, 0, 0, 0, 0}},
        {"array value without a record: count 0", Payload(VALUE_ARRAY, 0), {2, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Written(c.value), c.bytes) << c.what;
        RValue_Free(&c.value);
    }
}

TEST_F(BinaryForm, ValuesComeBackWithKindAndPayload)
{
    const RValue values[] = {
        Number(-0.125), Payload(VALUE_BOOL, 0x3FF0000000000000), Payload(VALUE_PTR, 0x1234),
        Payload(VALUE_INT64, INT64_MIN), Payload(VALUE_REF, (int64_t(0x1000001) << 32) | 3), Int32(INT32_MIN),
        Payload(VALUE_UNDEFINED, 0), Payload(VALUE_NULL, 0),
    };
    for (const RValue& v : values) {
        ReadBack r = Read(Written(v));
        EXPECT_TRUE(r.whole);
        EXPECT_EQ(r.value.kind, v.kind);
        // Comparing the 64-bit view covers each kind in the list at once; for kinds that write no
        // payload both sides must be 0.
        EXPECT_EQ(r.value.v64, v.v64) << RValue_KindName(&v);
    }
    EXPECT_EQ(RoundTripText(String("hello")), "hello");
    // A string without text does not come back as one: the written 0x04 is read as an ordinary
    // text of one character.
    EXPECT_EQ(RoundTripText(NoText()), "\x04");
}

TEST_F(BinaryForm, ObjectsComeBackAsTheirKindWithoutObject)
{
    RValue object;
    // Only the kind word of a struct is written, so the reader has nothing from which to restore
    // the object.
    RValue_InitObject(&object, NewTestStruct());
    ReadBack r = Read(Written(object));
    EXPECT_EQ(r.value.kind, VALUE_OBJECT);
    EXPECT_EQ(r.value.obj, nullptr);
}

TEST_F(BinaryForm, NestedArraysComeBackWhole)
{
    RValue object;
    RValue_InitObject(&object, NewTestStruct());
    // Four elements: a number, a text, the array [2, [3], []] and a struct. The reader must find
    // the end of the inner arrays exactly, or the struct after them would be misread.
    RValue nested = NewArray(Number(1), String("a"), NewArray(Int32(2), NewArray(Number(3)), NewArray()), object);
    ReadBack r = Read(Written(nested));
    ASSERT_TRUE(r.whole);
    ASSERT_EQ(r.value.Kind(), VALUE_ARRAY);
    RefArray* top = r.value.arr;
    ASSERT_EQ(top->length, 4);
    EXPECT_EQ(top->items[0].val, 1);
    EXPECT_EQ(Text(top->items[1]), "a");
    EXPECT_EQ(top->items[3].Kind(), VALUE_OBJECT);
    ASSERT_EQ(top->items[2].Kind(), VALUE_ARRAY);
    RefArray* middle = top->items[2].arr;
    ASSERT_EQ(middle->length, 3);
    EXPECT_EQ(middle->items[0].v32, 2);
    ASSERT_EQ(middle->items[1].arr->length, 1);
    EXPECT_EQ(middle->items[1].arr->items[0].val, 3);
    EXPECT_EQ(middle->items[2].arr->length, 0);
    EXPECT_EQ(middle->items[2].arr->capacity, 0) << "an empty array reads back with capacity 0";
}

TEST_F(BinaryForm, AnArrayMetAgainInsideItselfIsWrittenAsUndefined)
{
    RValue self = NewArray(Number(1));
    // Appended directly, not through AppendTaken, because the array stays in use here. The result
    // is [1, itself]; the inner appearance becomes the kind word 5 with no payload.
    self.arr->Append(&self);
    Bytes expected = {2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 5, 0, 0, 0};
    EXPECT_EQ(Written(self), expected);

    // a = [b], b = [a]: the cycle is cut where a appears the second time.
    RValue a = NewArray();
    RValue b = NewArray();
    a.arr->Append(&b);
    b.arr->Append(&a);
    EXPECT_EQ(Written(a), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}));

    // The same array twice side by side is no cycle: both copies are written.
    RValue shared = NewArray(Int32(7));
    RValue pair = NewArray();
    pair.arr->Append(&shared);
    pair.arr->Append(&shared);
    ReadBack r = Read(Written(pair));
    ASSERT_EQ(r.value.arr->length, 2);
    EXPECT_EQ(r.value.arr->items[1].arr->items[0].v32, 7);
}

// Depth 1 is a single empty array, and depth 3 gives [[[]]]. NewArray releases v, so v is
// overwritten with the new outer array right away.
RValue NestedArrays(int depth)
{
    RValue v = NewArray();
    for (int i = 1; i < depth; ++i) {
        RValue outer = NewArray(v);
        v = outer;
    }
    return v;
}

// Arrays along the first elements.
int Depth(const RValue& v)
{
    int depth = 0;
    for (const RValue* p = &v; p && p->Kind() == VALUE_ARRAY; p = p->arr->length > 0 ? &p->arr->items[0] : nullptr)
        ++depth;
    return depth;
}

TEST_F(BinaryForm, NestingDeeperThanTheReaderTakesIsCutOnWriting)
{
    ReadBack within = Read(Written(NestedArrays(RVALUE_BUFFER_MAX_DEPTH)));
    EXPECT_TRUE(within.whole);
    EXPECT_EQ(Depth(within.value), RVALUE_BUFFER_MAX_DEPTH);

    // The writer stops at the limit that the reader accepts. If it wrote all the levels, its own
    // output would be refused, as the hand-made bytes in the next test are.
    ReadBack cut = Read(Written(NestedArrays(RVALUE_BUFFER_MAX_DEPTH + 50)));
    EXPECT_TRUE(cut.whole);
    EXPECT_EQ(Depth(cut.value), RVALUE_BUFFER_MAX_DEPTH);
}

TEST_F(BinaryForm, FormsNoWriterMakesAreRefusedWithoutCrashing)
{
    Bytes deep;
    // The loop includes the limit itself, so it makes one level more than is allowed: each round
    // adds an array header with count 1, and the undefined after the loop closes the innermost.
    for (int i = 0; i <= RVALUE_BUFFER_MAX_DEPTH; ++i)
        deep.insert(deep.end(), {2, 0, 0, 0, 1, 0, 0, 0});
    deep.insert(deep.end(), {5, 0, 0, 0});
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The second count is 0x7FFFFFFF with 4 bytes left, while each element needs at least a 4-byte
    // kind word. In the last case the outer array is sound, but its inner one has the count -2,
    // and that fails the whole read.
    const Case cases[] = {
        {"negative count", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"a count the bytes left cannot hold", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 5, 0, 0, 0}},
        {"nesting deeper than the reader takes", deep},
        {"a bad element inside", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        ReadBack r = Read(c.bytes);
        EXPECT_FALSE(r.whole) << c.what;
        // A refused read still leaves a value of array kind, so callers must go by the returned
        // flag, not by the kind.
        EXPECT_EQ(r.value.Kind(), VALUE_ARRAY) << c.what;
    }
}

TEST_F(BinaryForm, ShortOrStrangeInputGivesDefaultsAndEnds)
{
    // Kind 99 counts as a complete read, although the four bytes after it are not used.
    ReadBack unknown = Read({99, 0, 0, 0, 1, 2, 3, 4});
    EXPECT_TRUE(unknown.whole);
    EXPECT_EQ(unknown.value.kind, 99u);
    EXPECT_EQ(unknown.value.v64, 0) << "a kind outside 0..15 ends the read with a null payload";

    // Two of the eight payload bytes are there; the number becomes 0 instead of being built from
    // the part.
    ReadBack shortNumber = Read({0, 0, 0, 0, 1, 2});
    EXPECT_EQ(shortNumber.value.Kind(), VALUE_NUMBER);
    EXPECT_EQ(shortNumber.value.val, 0);
    EXPECT_EQ(ReadText({1, 0, 0, 0, 'a', 'b'}), "ab") << "a text without NUL runs to the end of the buffer";
    ReadBack empty = Read({});
    EXPECT_EQ(empty.value.Kind(), VALUE_NUMBER) << "a kind read past the end is 0";
}

TEST_F(BinaryForm, ReadingKeepsTheFlagsWord)
{
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    RValue hello = String("hi");
    RValue_ToBuffer(&hello, &buffer);
    // Writing left the position behind the text, so it goes back to the start before reading.
    buffer.Seek(BUFFER_SEEK_START, 0);
    RValue into;
    RValue_InitUnset(&into);
    // Set before the read, to show that only the kind and the payload are replaced.
    into.flags = ATTR_WRITABLE;
    RValue_FromBuffer(&into, &buffer);
    EXPECT_EQ(into.flags, uint32_t(ATTR_WRITABLE));
    EXPECT_EQ(Text(into), "hi");
    RValue_Free(&into);
    RValue_Free(&hello);
}

} // namespace
