// The buffer table and the buffer_* built-ins, called by name as compiled code calls them.
#include "BufferTest.h"

#include "core/MemoryManager.h"
#include "support/ConsoleCapture.h"

#include <cmath>
#include <cstring>

namespace {

using BufferBuiltins = BufferSandbox;
using Bytes = std::vector<uint8_t>;

// SetUp empties the function table and registers this group alone, so index i in the table is row
// i of the group. Adding, removing or moving a row needs the same change in this list.
TEST_F(BufferBuiltins, TheGroupRegistersItsRowsInOrder)
{
    const char* const names[] = {
        "buffer_create", "buffer_delete", "buffer_write", "buffer_read", "buffer_poke", "buffer_peek", "buffer_seek",
        "buffer_save", "buffer_save_ext", "buffer_load", "buffer_load_ext", "buffer_load_partial",
        "buffer_save_async", "buffer_load_async", "buffer_async_group_begin", "buffer_async_group_end",
        "buffer_async_group_option", "buffer_copy", "buffer_copy_stride", "buffer_exists", "buffer_get_type",
        "buffer_get_alignment", "buffer_fill", "buffer_get_size", "buffer_tell", "buffer_resize", "buffer_md5",
        "buffer_sha1", "buffer_crc32", "buffer_base64_encode", "buffer_base64_decode", "buffer_base64_decode_ext",
        "buffer_sizeof", "buffer_get_address", "buffer_get_surface", "buffer_get_surface_depth",
        "buffer_set_surface", "buffer_set_surface_depth", "buffer_get_used_size", "buffer_set_used_size",
        "buffer_create_from_vertex_buffer", "buffer_create_from_vertex_buffer_ext", "buffer_copy_from_vertex_buffer",
        "buffer_compress", "buffer_decompress"};
    // This has to be an ASSERT: the loop runs to the table's count and indexes names with it, so a
    // longer table would read past the array.
    ASSERT_EQ(Function_Count(), int32_t(std::size(names)));
    for (int32_t i = 0; i < Function_Count(); ++i) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        Function_Get(i, &name, &handler, &argc);
        EXPECT_STREQ(name, names[i]) << i;
    }
}

// Slots are handed out by the lowest free index, and growth happens when no slot is left. Buffers
// are made here until the table is full, then one more.
TEST_F(BufferBuiltins, IdsAreTakenLowestFirstAndTheTableDoublesFrom32)
{
    const int32_t first = Create(16, BUFFER_FIXED, 1);
    EXPECT_EQ(first, 0);
    Do("buffer_delete", Ref(0));
    EXPECT_EQ(Create(16, BUFFER_GROW, 1), 0) << "the freed id is taken again";

    // Fill every slot; the next buffer doubles the table and takes the first new slot.
    const int32_t capacity = Buffer_Capacity();
    // The table keeps its capacity between tests of one process, so 32 itself can't be expected.
    // Doubling from 32 gives 64, 128 and so on, which all divide by 32.
    EXPECT_EQ(capacity % 32, 0);
    // Id 0 is still held by the grow buffer, so filling starts at 1. With 32 slots the loop makes
    // ids 1 to 31, and the next creation has to take 32.
    for (int32_t id = 1; id < capacity; ++id)
        ASSERT_EQ(Create(1, BUFFER_FIXED, 1), id);
    EXPECT_EQ(Create(1, BUFFER_FIXED, 1), capacity);
    EXPECT_EQ(Buffer_Capacity(), 2 * capacity) << "32 slots make 64 for the 33rd buffer";
    // The order of the two deletions matters: a table that reused the last freed slot first would
    // answer 5 before 2.
    Do("buffer_delete", Ref(2));
    Do("buffer_delete", Ref(5));
    EXPECT_EQ(Create(1, BUFFER_FIXED, 1), 2) << "the lowest freed id first";
    EXPECT_EQ(Create(1, BUFFER_FIXED, 1), 5);
    int32_t highest = 0, slots = 0;
    // Ids 0 to capacity are all live again, which makes capacity + 1 buffers with capacity as the
    // highest id.
    EXPECT_EQ(Buffer_CountLive(&highest, &slots), capacity + 1);
    EXPECT_EQ(highest, capacity);
    Buffer_FreeAll();
    EXPECT_EQ(Buffer_CountLive(&highest, &slots), 0);
    // With no live buffer the highest id is -1, since 0 would name a slot.
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(slots, 2 * capacity) << "the table keeps its capacity";
}

TEST_F(BufferBuiltins, CreationRefusesUnknownKindsSizesAndAlignments)
{
    struct Refusal {
        double size, kind, alignment;
        const char* message;
    };
    // Each row spoils a single argument and leaves the other two valid, so the message can come
    // from that argument alone.
    const Refusal cases[] = {
        {16, 7, 1, "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                   "buffer_vbuffer"},
        {16, BUFFER_GROW, 0, "buffer_create: Illegal alignment size 0"},
        {16, BUFFER_GROW, 1025, "buffer_create: Illegal alignment size 1025"},
        {-1, BUFFER_FIXED, 1, "buffer_create: Illegal size -1"},
    };
    for (const Refusal& c : cases) {
        // Call is used directly because the Create helper expects an empty error and would fail
        // the test on these refusals.
        EXPECT_EQ(Call("buffer_create", {c.size, c.kind, c.alignment}), -1) << c.message;
        EXPECT_EQ(error, c.message);
    }
    // The table is empty when a test starts, so getting id 0 after four refusals shows that none
    // of them kept a slot.
    EXPECT_EQ(Create(16, BUFFER_FAST, 1), 0) << "no id stays taken by a refused creation";
    EXPECT_EQ(Buffer_Get(0)->m_type, BUFFER_FAST);
}

TEST_F(BufferBuiltins, ABufferInUseIsNotDeleted)
{
    const int32_t id = Create(8, BUFFER_FIXED, 1);
    // The use count is set by hand to play another holder of the buffer. While it isn't 0 a
    // deletion is refused, the buffer stays in its slot, and the message quotes the count.
    Buffer_Get(id)->m_inUseCount = 1;
    Do("buffer_delete", Ref(id));
    EXPECT_EQ(error, "Cannot delete buffer, it's in use by 1 others");
    ASSERT_NE(Buffer_Get(id), nullptr);
    Buffer_Get(id)->m_inUseCount = 0;
    Do("buffer_delete", Ref(id));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Buffer_Get(id), nullptr);
    Do("buffer_delete", Ref(id));
    EXPECT_EQ(error, "") << "an empty slot is no error";
    // The table only grows (an earlier test may have grown it): the first id past it names no slot.
    const int32_t outside = Buffer_Capacity();
    // The message gives the capacity as the maximum, though the highest valid id is one less: with
    // 32 slots it reads "requested 32 max is 32".
    Do("buffer_delete", Ref(outside));
    EXPECT_EQ(error, "buffer_delete argument 1 invalid reference to (buffer) - requested " + std::to_string(outside) +
                         " max is " + std::to_string(Buffer_Capacity()));
}

TEST_F(BufferBuiltins, WritesReadsAndTheirErrors)
{
    // Of the 4 bytes the U16 takes two and leaves the position at 2. The U32 would need bytes 2 to
    // 5, so it is refused with a result code.
    const int32_t fixed = Create(4, BUFFER_FIXED, 1);
    EXPECT_EQ(Do("buffer_write", Ref(fixed), Number(BUFFER_U16), Number(0x1234)), 0);
    EXPECT_EQ(Do("buffer_write", Ref(fixed), Number(BUFFER_U32), Number(1)), BUFFER_NO_ROOM);
    EXPECT_EQ(Do("buffer_write", Ref(fixed), Number(BUFFER_U8), Undefined()), -1);
    EXPECT_EQ(error, "buffer_write: argument 3 incorrect type (undefined) expecting a Number (ZZGR)");
    // Still 2: neither the write without room nor the one with an undefined value moved the
    // position.
    EXPECT_EQ(Do("buffer_tell", Ref(fixed)), 2);
    EXPECT_EQ(Do("buffer_seek", Ref(fixed), Number(BUFFER_SEEK_START), Number(0)), 0);
    EXPECT_TRUE(std::isnan(Do("buffer_read", Ref(fixed), Number(BUFFER_U16)))) << "an int32, not a number";
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(LastResult().v32, 0x1234);
    // Seeking 0 from the end leaves no byte to read. A fixed buffer then gives 0 and raises a
    // message, so the result alone doesn't tell a failed read from a stored 0.
    Do("buffer_seek", Ref(fixed), Number(BUFFER_SEEK_END), Number(0));
    EXPECT_EQ(Do("buffer_read", Ref(fixed), Number(BUFFER_U8)), 0);
    EXPECT_EQ(error, "Attempting to read from outside the buffer, returning 0");

    const int32_t fast = Create(1, BUFFER_FAST, 1);
    Do("buffer_seek", Ref(fast), Number(BUFFER_SEEK_END), Number(0));
    EXPECT_EQ(Do("buffer_read", Ref(fast), Number(BUFFER_U8)), 0);
    EXPECT_EQ(error, "") << "a fast buffer answers 0 without a message";

    // A U16 at offset 3 needs bytes 3 and 4, and the buffer ends at 3. Unlike a read, a peek out
    // of range gives undefined instead of 0.
    Do("buffer_peek", Ref(fixed), Number(3), Number(BUFFER_U16));
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_UNDEFINED)) << "nothing read";
    // Offset 2 is the last place where a U16 fits in 4 bytes. The value comes back as 0xBEEF, not
    // as a negative number, so the type is read unsigned.
    Do("buffer_poke", Ref(fixed), Number(2), Number(BUFFER_U16), Number(0xBEEF));
    Do("buffer_peek", Ref(fixed), Number(2), Number(BUFFER_U16));
    EXPECT_EQ(LastResult().v32, 0xBEEF);

    // The id stays inside the table but its slot is now empty, which gives the "Illegal Buffer
    // Index" message and not the one for ids past the table.
    Buffer_Delete(fixed);
    EXPECT_EQ(Do("buffer_get_size", Ref(fixed)), -1);
    EXPECT_EQ(error, "Illegal Buffer Index " + std::to_string(fixed));
    RValue vertexRef;
    RValue_InitUnset(&vertexRef);
    vertexRef.kind = VALUE_REF;
    // Same layout as Ref: the reference type in the upper 32 bits, the id, here 0, in the lower.
    // The complaint is about the type even though slot 0 is empty by now, so the type is checked
    // before the slot.
    vertexRef.v64 = int64_t(0x8000002) << 32;
    Do("buffer_tell", std::move(vertexRef));
    EXPECT_EQ(error, "buffer_tell argument 1 incorrect type (vertex_buffer) expecting a buffer");
}

// Small buffers deleted and made again in a row (a message each) are made over the memory of those before them:
// each new one is what a new buffer is, whatever the one before held.
TEST_F(BufferBuiltins, ABufferMadeAfterADeletedOneIsNew)
{
    // The first of each pair is dirtied and deleted, the second is made in its place. The pairs
    // change kind, size and alignment between them, so a value left over from the first would
    // show.
    const struct {
        int32_t kind, size, alignment;
    } cases[][2] = {
        {{BUFFER_FIXED, 64, 1}, {BUFFER_FIXED, 64, 1}},
        {{BUFFER_GROW, 60, 1}, {BUFFER_WRAP, 32, 4}},
        {{BUFFER_FIXED, 16, 1}, {BUFFER_FIXED, 40, 8}},
        {{BUFFER_WRAP, 100, 2}, {BUFFER_GROW, 90, 3}},
        {{BUFFER_FAST, 64, 1}, {BUFFER_FIXED, 64, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0].kind) + " then " + std::to_string(c[1].kind));
        const int32_t before = Create(c[0].size, c[0].kind, c[0].alignment);
        // The bytes and the position are both made nonzero before the deletion, otherwise the
        // checks for 0 below would pass on leftovers too.
        Do("buffer_fill", Ref(before), Number(0), Number(BUFFER_U8), Number(0xAB), Number(c[0].size));
        Do("buffer_seek", Ref(before), Number(BUFFER_SEEK_START), Number(c[0].size / 2));
        Do("buffer_delete", Ref(before));
        const int32_t id = Create(c[1].size, c[1].kind, c[1].alignment);
        EXPECT_EQ(id, before);
        EXPECT_EQ(Do("buffer_get_size", Ref(id)), c[1].size);
        EXPECT_EQ(Do("buffer_get_type", Ref(id)), c[1].kind);
        // An alignment of 3 is answered as 4. The other alignments asked for here, 1, 4 and 8,
        // come back as given.
        const int32_t alignment = c[1].alignment == 3 ? 4 : c[1].alignment;
        EXPECT_EQ(Do("buffer_get_alignment", Ref(id)), alignment);
        EXPECT_EQ(Do("buffer_tell", Ref(id)), 0);
        EXPECT_EQ(Do("buffer_get_used_size", Ref(id)), 0);
        EXPECT_EQ(Content(id), Bytes(size_t(c[1].size), 0));
        // A fill of single bytes puts one at each aligned place.
        Do("buffer_fill", Ref(id), Number(0), Number(BUFFER_U8), Number(7), Number(c[1].size));
        Bytes filled(size_t(c[1].size), 0);
        // With size 32 and alignment 4 the sevens land at 0, 4, 8 and so on to 28, and the bytes
        // between them keep their 0.
        for (size_t at = 0; at < filled.size(); at += size_t(alignment))
            filled[at] = 7;
        EXPECT_EQ(Content(id), filled);
        // The position has to be still near the start here: had the fill moved it to the end, the
        // fixed buffers would answer that there is no room.
        EXPECT_EQ(Do("buffer_write", Ref(id), Number(BUFFER_U16), Number(1)), BUFFER_OK) << "a standard buffer";
        Do("buffer_delete", Ref(id));
    }
}

TEST_F(BufferBuiltins, QueriesOfIdsThatNameNoBuffer)
{
    const int32_t id = Create(8, BUFFER_WRAP, 4);
    // A reference and a plain number both name the buffer. For an undefined value or an unknown id
    // the answer is 0 and no error, so scripts can use this call to test an id.
    EXPECT_EQ(Do("buffer_exists", Ref(id)), 1);
    EXPECT_EQ(Do("buffer_exists", Number(id)), 1);
    EXPECT_EQ(Do("buffer_exists", Undefined()), 0);
    EXPECT_EQ(Do("buffer_exists", Number(999)), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Do("buffer_get_type", Ref(id)), BUFFER_WRAP);
    EXPECT_EQ(Do("buffer_get_alignment", Ref(id)), 4);
    EXPECT_EQ(Do("buffer_get_type", Number(id + 1)), -1);
    EXPECT_EQ(error, "") << "an empty slot answers -1 quietly";
    // An id past the table is treated differently from an empty slot inside it: the answer is -1
    // in both cases, but this one raises an error as well.
    const int32_t outside = Buffer_Capacity();
    EXPECT_EQ(Do("buffer_get_type", Number(outside)), -1);
    EXPECT_NE(error.find("invalid reference to (buffer) - requested " + std::to_string(outside)), std::string::npos);
    EXPECT_EQ(Do("buffer_sizeof", Number(BUFFER_F64)), 8);
    Do("buffer_get_address", Ref(id));
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_PTR));
    // The pointer is the buffer's own storage, not a copy.
    EXPECT_EQ(LastResult().ptr, Buffer_Get(id)->m_data);
}

TEST_F(BufferBuiltins, EngineWritesByIdNameAMissingBuffer)
{
    const int32_t id = Create(2, BUFFER_FIXED, 1);
    const uint8_t bytes[] = {7, 8, 9};
    // The 3 bytes are refused whole: the 2-byte write after it still fits and fills the buffer
    // from the start, so nothing was stored and the position didn't move.
    EXPECT_EQ(Buffer_WriteBytesById(id, bytes, 3), BUFFER_NO_ROOM);
    EXPECT_EQ(Buffer_WriteBytesById(id, bytes, 2), BUFFER_OK);
    EXPECT_EQ(Content(id), (Bytes{7, 8}));
    RValue one = Number(1);
    EXPECT_EQ(Buffer_WriteById(id, BUFFER_U8, &one), BUFFER_NO_ROOM);
    // These calls don't go through a built-in, so ScriptErrorOf picks up the error that the
    // missing buffer raises.
    error = ScriptErrorOf([&] { Buffer_WriteById(id + 1, BUFFER_U8, &one); });
    EXPECT_EQ(error, "Illegal Buffer Index " + std::to_string(id + 1));
    // With errors suppressed the call returns and its -1 can be checked. The pending error is
    // cleared and the former setting put back so that neither reaches later tests.
    const bool suppressed = Error_SetSuppressed(true);
    EXPECT_EQ(Buffer_WriteBytesById(-1, bytes, 1), -1);
    Error_ClearPending();
    Error_SetSuppressed(suppressed);
}

// A smaller value is ignored and a larger one is cut to the buffer's size: from 10, asking for 0
// leaves 10 and asking for 50 gives 20. A negative value is an error.
TEST_F(BufferBuiltins, TheUsedSizeOnlyRises)
{
    const int32_t id = Create(20, BUFFER_FIXED, 1);
    Buffer_Get(id)->m_usedSize = 10;
    Do("buffer_set_used_size", Ref(id), Number(0));
    EXPECT_EQ(Do("buffer_get_used_size", Ref(id)), 10);
    Do("buffer_set_used_size", Ref(id), Number(50));
    EXPECT_EQ(Do("buffer_get_used_size", Ref(id)), 20);
    Do("buffer_set_used_size", Ref(id), Number(-1));
    EXPECT_EQ(error, "Illegal size passed to buffer_set_used_size -1");
}

TEST_F(BufferBuiltins, CopiesAndStridedCopies)
{
    const int32_t source = Create(10, BUFFER_FIXED, 1);
    for (int i = 0; i < 10; ++i)
        Buffer_Get(source)->m_data[i] = uint8_t(i);
    // Storing straight into m_data bypasses the write path, so the used size has to be set by
    // hand.
    Buffer_Get(source)->m_usedSize = 10;
    const int32_t packed = Create(0, BUFFER_GROW, 1);
    // Three blocks of 2 bytes are read at 0, 4 and 8 and packed at 0, 2 and 4. The last ends at 6,
    // which becomes both the size and the used size of the empty grow buffer.
    Do("buffer_copy_stride", Ref(source), Number(0), Number(2), Number(4), Number(3), Ref(packed), Number(0),
       Number(2));
    EXPECT_EQ(Content(packed), (Bytes{0, 1, 4, 5, 8, 9})) << "the grow buffer grows to the last block's end";
    EXPECT_EQ(Buffer_Get(packed)->m_usedSize, 6);

    const int32_t wrap = Create(4, BUFFER_WRAP, 1);
    // Source offset -1 counts back from the end of the 10 bytes, so the first byte read is the 9
    // at index 9, and it goes to destination 3. The next index, 10, is past the source, so the
    // wrapped destinations 0 and 1 stay 0.
    Do("buffer_copy_stride", Ref(source), Number(-1), Number(3), Number(0), Number(1), Ref(wrap), Number(3),
       Number(0));
    EXPECT_EQ(Content(wrap), (Bytes{0, 0, 0, 9})) << "a source index past a fixed buffer ends the copy";

    struct Refusal {
        double sourceId, size, count, destinationId;
        const char* message;
    };
    const Refusal refusals[] = {
        {77, 1, 1, double(packed), "Illegal Source Buffer Index 77"},
        {double(source), -1, 1, double(packed), "Size cannot be a negative number"},
        {double(source), 1, -1, double(packed), "Count cannot be a negative number"},
        {double(source), 1, 1, -2, "Illegal Destination Buffer Index -2"},
        {double(source), 1, 1, double(source), "Source and Destination buffers can't be the same"},
    };
    for (const Refusal& r : refusals) {
        // The offsets are 0 and both strides 1 in each case, so only the ids, the block size and
        // the count vary.
        Call("buffer_copy_stride", {r.sourceId, 0, r.size, 1, r.count, r.destinationId, 0, 1});
        EXPECT_EQ(error, r.message);
    }

    const int32_t destination = Create(0, BUFFER_GROW, 1);
    // A size of -1 takes the rest of the source: from offset 8 that is the bytes 8 and 9. Written
    // at offset 1 of an empty grow buffer they leave a 0 in front.
    Do("buffer_copy", Ref(source), Number(8), Number(-1), Ref(destination), Number(1));
    EXPECT_EQ(Content(destination), (Bytes{0, 8, 9}));
    Do("buffer_copy", Ref(source), Number(0), Number(4), Ref(source), Number(0));
    EXPECT_EQ(error, "Source and Destination buffers can't be the same");
    Buffer_Delete(destination);
    Do("buffer_copy", Ref(source), Number(0), Number(4), Ref(destination), Number(0));
    EXPECT_EQ(error, "Illegal Destination Buffer Index " + std::to_string(destination));
}

TEST_F(BufferBuiltins, FillsDigestsAndBase64)
{
    const int32_t id = Create(6, BUFFER_FIXED, 1);
    // The text is laid down without a terminator, so 3 characters repeat exactly twice in 6 bytes.
    Do("buffer_fill", Ref(id), Number(0), Number(BUFFER_TEXT), String("abc"), Number(6));
    EXPECT_EQ(Content(id), (Bytes{'a', 'b', 'c', 'a', 'b', 'c'}));
    Do("buffer_crc32", Ref(id), Number(0), Number(3));
    // This is the bitwise complement of the usual CRC-32 of "abc", 0x352441C2, so the final
    // inversion isn't applied. The value is above the int32 range and comes back as a positive
    // double.
    EXPECT_EQ(LastResult().val, double(0xCADBBE3Du));
    // Offset 3 with size -1 covers the second "abc", so the digest is the well-known MD5 of those
    // three letters.
    Do("buffer_md5", Ref(id), Number(3), Number(-1));
    EXPECT_EQ(Text(LastResult()), "900150983cd24fb0d6963f7d28e17f72");
    Do("buffer_sha1", Ref(id), Number(0), Number(3));
    EXPECT_EQ(Text(LastResult()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    Do("buffer_base64_encode", Ref(id), Number(0), Number(3));
    EXPECT_EQ(Text(LastResult()), "YWJj");
    Do("buffer_base64_decode", String("aGk="));
    const int32_t decoded = ResultId();
    EXPECT_EQ(Content(decoded), (Bytes{'h', 'i'}));
    // The character isn't in the base64 alphabet. ResultId gives -1 only for a real reference
    // holding -1; a plain number would give -99.
    Do("buffer_base64_decode", String("!"));
    EXPECT_EQ(ResultId(), -1) << "a failed decode gives the reference -1";
    // This form decodes into an existing buffer: the two bytes of "hi" replace those at offsets 4
    // and 5, and the first four stay.
    Do("buffer_base64_decode_ext", Ref(id), String("aGk="), Number(4));
    EXPECT_EQ(Content(id), (Bytes{'a', 'b', 'c', 'a', 'h', 'i'}));
}

TEST_F(BufferBuiltins, LoadsAndSavesThroughTheSandbox)
{
    PutBundle("level.bin", {7, 8, 9});
    Do("buffer_load", String("level.bin"));
    const int32_t id = ResultId();
    EXPECT_EQ(Content(id), (Bytes{7, 8, 9}));
    EXPECT_EQ(Buffer_Get(id)->m_type, BUFFER_GROW);
    EXPECT_EQ(Do("buffer_save", Ref(id), String("copy.bin")), 1);
    EXPECT_EQ(Saved("copy.bin"), (Bytes{7, 8, 9}));
    // Five bytes are asked for from offset 1, but two are left, so the file gets those two.
    Do("buffer_save_ext", Ref(id), String("tail.bin"), Number(1), Number(5));
    EXPECT_EQ(Saved("tail.bin"), (Bytes{8, 9}));
    // One byte is taken from offset 2 of the file, the 9, and put at offset 0 of the buffer. The
    // other bytes are untouched.
    Do("buffer_load_partial", Ref(id), String("level.bin"), Number(2), Number(1), Number(0));
    EXPECT_EQ(Content(id), (Bytes{9, 8, 9}));
    // Loading 3 bytes at offset 2 needs 5, so the grow buffer grows from 3 and keeps its first two
    // bytes.
    Do("buffer_load_ext", Ref(id), String("level.bin"), Number(2));
    EXPECT_EQ(Content(id), (Bytes{9, 8, 7, 8, 9}));

    ConsoleCapture console;
    // A missing file is reported on the console and raises no script error. The -1 is a plain
    // number here, since Do would give NaN for a reference.
    EXPECT_EQ(Do("buffer_load", String("nothing.bin")), -1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(console.Text(), "ERROR!!! :: Failed to open file: nothing.bin for buffer_load()\n");
    int32_t highest = 0, slots = 0;
    EXPECT_EQ(Buffer_CountLive(&highest, &slots), 1) << "the failed load's buffer is gone";
}

// buffer_save answers 0 when nothing was saved, where its table gives 0 whatever happened.
TEST_F(BufferBuiltins, BufferSaveAnswersWhetherItSaved_Mended)
{
    PutBundle("two.bin", {1, 2});
    Do("buffer_load", String("two.bin"));
    const int32_t id = ResultId();
    std::filesystem::create_directories(m_save + "taken");
    // The outside folder is made in SetUp and the path leads to it from the save area, so that
    // save can't fail merely because the folder is missing.
    const struct {
        const char* name;
        double result;
    } cases[] = {
        {"saved.bin", 1},
        {"../../outside/x.bin", 0}, // refused by the sandbox
        {"taken", 0},               // a folder in the file's place
    };
    // Stdout is captured to keep the failed saves' output out of the test log; its text isn't
    // checked.
    testing::internal::CaptureStdout();
    for (const auto& c : cases)
        EXPECT_EQ(Do("buffer_save", Ref(id), String(c.name)), c.result) << c.name;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Saved("saved.bin"), (Bytes{1, 2}));
    EXPECT_TRUE(std::filesystem::is_directory(m_save + "taken"));
}

TEST_F(BufferBuiltins, CompressionKeepsTheSourcesKindAndMendsNothingItCannotRead)
{
    const int32_t fast = Create(64, BUFFER_FAST, 1);
    std::memset(Buffer_Get(fast)->m_data, 'z', 64);
    Buffer_Get(fast)->m_usedSize = 64;
    Do("buffer_compress", Ref(fast), Number(0), Number(-1));
    const int32_t packed = ResultId();
    // A failed compression gives -1, for which there is no buffer to look into below, so the test
    // has to stop here.
    ASSERT_GE(packed, 0);
    const IBuffer* compressed = Buffer_Get(packed);
    EXPECT_EQ(compressed->m_type, BUFFER_FAST);
    EXPECT_EQ(compressed->m_position, compressed->m_size) << "a fast copy leaves its position at the end";
    // The whole content comes back although the packed buffer's position is at its end, so
    // decompression doesn't start from the position.
    Do("buffer_decompress", Ref(packed));
    EXPECT_EQ(Content(ResultId()), Bytes(64, 'z'));

    const int32_t garbage = Create(4, BUFFER_FIXED, 1);
    // A zlib stream's first two bytes, read as one big-endian number, must divide by 31. "ju" is
    // 0x6A75, or 27253, which leaves 4, so inflate stops at the header with -3, its data error.
    std::memcpy(Buffer_Get(garbage)->m_data, "junk", 4);
    Buffer_Get(garbage)->m_usedSize = 4;
    ConsoleCapture console;
    Do("buffer_decompress", Ref(garbage));
    EXPECT_EQ(ResultId(), -1);
    EXPECT_EQ(console.Text(), "inflate failed with error:-3 incorrect header check\n");
    EXPECT_EQ(Content(garbage), (Bytes{'j', 'u', 'n', 'k'}));
    Buffer_Delete(garbage);
    Do("buffer_compress", Ref(garbage), Number(0), Number(-1));
    EXPECT_EQ(error, "Error in buffer_compress(): Illegal Buffer Index");
}

// The inflate stops where its limit is reached: a stream of more output gives no buffer and a line that says why,
// one of exactly the limit inflates whole.
TEST_F(BufferBuiltins, DecompressStopsAtTheInflateLimit)
{
    // The limit outlives the test, so a destructor restores it. That also covers the ASSERT below,
    // which leaves the test early.
    struct LimitScope {
        LimitScope() { IBuffer_SetInflateLimit(100000); }
        ~LimitScope() { IBuffer_SetInflateLimit(kInflateLimit); }
    } limit;
    struct Case {
        int32_t bytes;
        bool inflated;
    };
    for (const Case& c : {Case{100000, true}, Case{100001, false}, Case{5000000, false}}) {
        const int32_t zeros = Create(c.bytes, BUFFER_FIXED, 1);
        // Zeros pack into far fewer bytes than the limit, so a refusal can only come from the size
        // of the output.
        std::memset(Buffer_Get(zeros)->m_data, 0, size_t(c.bytes));
        Buffer_Get(zeros)->m_usedSize = c.bytes;
        Do("buffer_compress", Ref(zeros), Number(0), Number(-1));
        const int32_t packed = ResultId();
        // Made anew on each pass and after the compression, so that it holds just what this
        // decompression prints.
        ConsoleCapture console;
        Do("buffer_decompress", Ref(packed));
        if (c.inflated) {
            ASSERT_GE(ResultId(), 0) << c.bytes;
            EXPECT_EQ(Content(ResultId()), Bytes(size_t(c.bytes), 0));
            EXPECT_EQ(console.Text(), "");
        } else {
            EXPECT_EQ(ResultId(), -1) << c.bytes;
            EXPECT_EQ(console.Text(), "inflate refused: the output is larger than 100000 bytes\n");
        }
    }
}

TEST_F(BufferBuiltins, SurfaceAndVertexRowsFindNothingWithoutTheRenderer)
{
    const int32_t id = Create(8, BUFFER_FIXED, 1);
    // Reading from a missing surface raises an error, while setting the depth of one answers 0.
    Do("buffer_get_surface", Ref(id), Number(3), Number(0));
    EXPECT_EQ(error, "surface does not exist 3");
    EXPECT_EQ(Do("buffer_set_surface_depth", Ref(id), Number(3), Number(0)), 0);
    Do("buffer_create_from_vertex_buffer", Number(0), Number(BUFFER_FIXED), Number(1));
    EXPECT_EQ(error, "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
    EXPECT_EQ(ResultId(), -1);
    Do("buffer_copy_from_vertex_buffer", Number(0), Number(0), Number(1), Ref(id), Number(0));
    EXPECT_EQ(error, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
}

// A vertex buffer of 3 vertices of 4 bytes as the renderer would offer it.
TEST_F(BufferBuiltins, VertexRowsCopyTheVerticesBytesAsTheyAre)
{
    // Ids 0 and 1 offer the same 12 bytes and differ in one flag, which marks id 1 as frozen. The
    // array is static because the pointer to it is used after the lookup returns.
    Buffer_SetVertexLookup([](int32_t id, BufferVertexSource* out) {
        static const uint8_t bytes[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
        if (id != 0 && id != 1)
            return false;
        *out = BufferVertexSource{bytes, 12, 3, id == 1, true, 4};
        return true;
    });
    Do("buffer_create_from_vertex_buffer", Number(0), Number(BUFFER_GROW), Number(1));
    EXPECT_EQ(Content(ResultId()), (Bytes{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    // Starting at vertex 2 of 3, one vertex is left of the five asked for, which makes 4 bytes.
    Do("buffer_create_from_vertex_buffer_ext", Number(0), Number(BUFFER_FIXED), Number(1), Number(2), Number(5));
    EXPECT_EQ(Content(ResultId()), (Bytes{3, 3, 3, 3})) << "the count is cut at the end";
    const int32_t wrap = Create(6, BUFFER_WRAP, 1);
    // Vertices 1 and 2 are 8 bytes for 6 places. The twos go to 4, 5, 0 and 1, then the threes to
    // 2, 3, 4 and 5, over the first two twos.
    Do("buffer_copy_from_vertex_buffer", Number(0), Number(1), Number(2), Ref(wrap), Number(4));
    EXPECT_EQ(Content(wrap), (Bytes{2, 2, 3, 3, 3, 3})) << "8 bytes from offset 4, round the destination";

    struct Refusal {
        const char* name;
        std::vector<double> args;
        std::string message;
    };
    // The last two rows show the two kinds of bad destination: wrap + 1 is an empty slot inside
    // the table, while the capacity is past its end and gets the general reference message.
    const Refusal refusals[] = {
        {"buffer_create_from_vertex_buffer", {1, 0, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer", {0, 0, 2000}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer", {0, 9, 1},
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {0, 0, 1, 3, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {1, 0, 1, double(wrap), 0},
         "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {0, 0, 1, double(wrap + 1), 0},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {0, 0, 1, double(Buffer_Capacity()), 0},
         "buffer_copy_from_vertex_buffer argument 4 invalid reference to (buffer) - requested " +
             std::to_string(Buffer_Capacity()) + " max is " + std::to_string(Buffer_Capacity())},
    };
    for (const Refusal& r : refusals) {
        Call(r.name, r.args);
        EXPECT_EQ(error, r.message);
    }
    // The lookup isn't tied to the fixture, so it has to be removed here; otherwise tests that
    // expect no vertex buffers would find these.
    Buffer_SetVertexLookup(nullptr);
}

TEST_F(BufferBuiltins, TheAsynchronousRowsAnswerMinusOneUntilTheirModuleTakesThemOver)
{
    ConsoleCapture console;
    // The row is registered and can be called by a script: it prints a line to the console and
    // answers -1.
    EXPECT_EQ(Call("buffer_async_group_end", {}), -1);
    EXPECT_EQ(console.Text(), "buffer_async_group_end: asynchronous buffer saves and loads are unavailable in this "
                              "runner\n");
}

} // namespace
