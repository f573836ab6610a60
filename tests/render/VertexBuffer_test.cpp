// Vertex formats and vertex buffers: building, writing, submitting through the batch, freezing.
#include "support/BuiltinCaller.h"
#include "support/RenderFrame.h"

#include "data/Buffer_Builtins.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Primitives.h"
#include "render/Render_BufferHooks.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"

#include <gtest/gtest.h>

namespace {

// Tests vertex formats and vertex buffers, from building a layout to drawing with it, mainly
// through the script built-ins. A test gets a format id from Format, ties it to a buffer with
// Begin, writes the elements vertex by vertex, ends the buffer and then inspects its bytes or
// submits it. This base fixture needs no graphics device; one derived fixture adds a headless
// session and frame for drawing, the other the byte-buffer table and its hooks. Buffers and
// formats live in tables outside the fixture, so each teardown empties them.
class VertexTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        Function_Free();
        VertexFormat_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
    }
    void TearDown() override
    {
        // Buffers go first, then the formats they were begun with.
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Function_Free();
    }

    // A format of the named additions; its id.
    uint32_t Format(std::initializer_list<const char*> additions)
    {
        // Only one format can be under construction at a time, so each call here must run from
        // begin to end before the next starts.
        Call("vertex_format_begin", {});
        for (const char* addition : additions)
            Call(addition, {});
        Call("vertex_format_end", {});
        // The id is the result of vertex_format_end, so it has to be read before another built-in
        // is called.
        return uint32_t(LastResult().v32);
    }

    RValue Ref(int32_t type, uint32_t id)
    {
        // The type fills the upper 32 bits and the id the lower. The id is taken unsigned because
        // a signed one with its top bit set would spread ones over the type when widened.
        RValue value;
        RValue_InitUnset(&value);
        value.kind = VALUE_REF;
        value.v64 = (int64_t(type) << 32) | id;
        return value;
    }

    void Begin(int32_t buffer, uint32_t format)
    {
        RValue args[2] = {Ref(kRefVertexBuffer, uint32_t(buffer)), Ref(kRefVertexFormat, format)};
        CallWith("vertex_begin", args, 2);
        // A failure leaves only this helper; the test that called it goes on.
        ASSERT_EQ(error, "");
    }
};

TEST_F(VertexTest, FormatOfPositionColourTexcoord)
{
    const uint32_t id = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    EXPECT_TRUE(id & kVertexFormatIdBit);
    const VertexFormat* format = VertexFormat_Find(id);
    ASSERT_NE(format, nullptr);
    // The position takes two floats, 8 bytes, the colour 4 and the texcoord 8: 20 in all, which
    // puts the later elements at offsets 8 and 12.
    EXPECT_EQ(format->stride, 20u);
    EXPECT_EQ(format->usageBits, 22u);
    EXPECT_EQ(format->elementBits, 7u);
    EXPECT_EQ(format->elements[1].offset, 8);
    EXPECT_EQ(format->elements[2].offset, 12);
    // Building the same layout twice gives two ids, not a shared one; sameness is a matter of
    // comparing the contents.
    const uint32_t twin = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    EXPECT_NE(twin, id);
    EXPECT_TRUE(VertexFormat_Equal(*VertexFormat_Find(id), *VertexFormat_Find(twin)));
    // Ids travel as doubles here, which hold any 32-bit value exactly.
    Call("vertex_format_delete", {double(twin)});
    EXPECT_EQ(Call("vertex_format_exists", {double(twin)}), 0);
}

// add_custom without a format being built, or with a full one, reports as the named additions do (mended).
TEST_F(VertexTest, AdditionsRefuseWithoutABuilderOrPastThirtyTwo)
{
    Call("vertex_format_add_custom", {5, 6});
    EXPECT_EQ(error, "vertex_format_add_custom(): haven't started a new format.");
    Call("vertex_format_end", {});
    EXPECT_EQ(error, "vertex_format_end(): Can't end format, you haven't started one yet.");
    Call("vertex_format_begin", {});
    // The second begin is refused but the first build stays open, and the additions below go into
    // it.
    Call("vertex_format_begin", {});
    EXPECT_EQ(error, "vertex_format_begin(): Can't start a new format, still creating another one.");
    // Fills the format to its limit of 32, so that the next addition of either sort is one too
    // many.
    for (int i = 0; i < 32; ++i)
        Call("vertex_format_add_normal", {});
    Call("vertex_format_add_normal", {});
    EXPECT_EQ(error, "vertex_format_add_normal(): Too many elements");
    Call("vertex_format_add_custom", {1, 1});
    EXPECT_EQ(error, "vertex_format_add_custom(): Too many elements");
    // Closes the build opened by the first begin, so it isn't left under way.
    Call("vertex_format_end", {});
}

TEST_F(VertexTest, ColourAlphaIsClampedTruncatedAndWrittenWhereTheFormatSaysSo)
{
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    Call("vertex_create_buffer_ext", {10});
    const int32_t id = LastResult().v32;
    // A request for 10 bytes is raised to 256.
    EXPECT_EQ(VertexBuffer_Get(id)->capacity, 256u);
    Begin(id, format);
    // Alpha is held to the range 0 to 1 before scaling, so 2.0 gives 255 and -0.5 gives 0. The
    // scaled value is then cut, not rounded: 0.5 * 255 = 127.5 becomes 127.
    const double alphas[] = {1.0, 2.0, -0.5, 0.5};
    const uint32_t expected[] = {255, 255, 0, 127};
    for (double alpha : alphas) {
        RValue args[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
        RValue_InitReal(&args[1], 0x112233);
        RValue_InitReal(&args[2], alpha);
        // The colour is written ahead of the position although the format lists it second. The
        // place in the vertex comes from the format, not from the order of the calls.
        CallWith("vertex_colour", args, 3);
        RValue position[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
        RValue_InitReal(&position[1], 1);
        RValue_InitReal(&position[2], 2);
        // This fills the last open element, so the vertex is complete and the next write starts a
        // new one.
        CallWith("vertex_position", position, 3);
        ASSERT_EQ(error, "");
    }
    const VertexBuffer* buffer = VertexBuffer_Get(id);
    EXPECT_EQ(buffer->vertexCount, 4);
    for (int v = 0; v < 4; ++v) {
        uint32_t word;
        // Each vertex is 12 bytes with its colour at 8, so the words lie at 8, 20, 32 and 44.
        std::memcpy(&word, buffer->data + 12 * v + 8, 4);
        // Alpha is the top byte: the last vertex holds 0x7F112233.
        EXPECT_EQ(word, expected[v] << 24 | 0x112233) << v;
    }
    RValue again[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
    RValue_InitReal(&again[1], 1);
    RValue_InitReal(&again[2], 2);
    // Starts a fifth vertex that never gets its colour. A second position for it is refused, and
    // so is ending the buffer while it is half written.
    CallWith("vertex_position", again, 3);
    CallWith("vertex_position", again, 3);
    EXPECT_EQ(error, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    RValue end = Ref(kRefVertexBuffer, uint32_t(id));
    CallWith("vertex_end", &end, 1);
    EXPECT_EQ(error, "Must finish writing vertex before end.");
}

// Adds a device and an open frame to the base fixture. The session is a member, so it exists
// before SetUp runs and outlasts TearDown.
class VertexDrawTest : public VertexTest {
protected:
    void SetUp() override
    {
        VertexTest::SetUp();
        ASSERT_TRUE(m_session.Started());
        Start_Frame();
    }
    void TearDown() override
    {
        // Flushed before the base teardown frees the vertex buffers, so no batched draw is still
        // waiting when they go.
        GR_Batch_Flush();
        VertexTest::TearDown();
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(VertexDrawTest, LargeListsGoInBatchSizedRequestsAndStripsDoNot)
{
    const uint32_t format = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                                    "vertex_format_add_colour", "vertex_format_add_texcoord"});
    // Position 12, normal 12, colour 4 and texcoord 8 bytes make 36.
    ASSERT_EQ(VertexFormat_Find(format)->stride, 36u);
    const int32_t id = VertexBuffer_Create(36 * 20000);
    VertexBuffer_Begin(id, format);
    VertexBuffer_End(id);
    // The count is set by hand, with no vertices written: the test looks only at how the list is
    // divided, not at what it draws.
    VertexBuffer_Get(id)->vertexCount = 20000;
    // Empties the batch, so that the pending counts below start from zero.
    GR_Batch_Flush();
    const int32_t before = GR_Batch_Counters().requests;
    // The last two arguments are the first vertex and the count, where -1 takes all that follow. A
    // list can be divided because 16383 is a multiple of 3 and cuts no triangle.
    VertexBuffer_Submit(id, kPrimTriangleList, -1, 0, -1);
    EXPECT_EQ(GR_Batch_Counters().requests - before, 2);
    EXPECT_EQ(GR_Batch_PendingCount(), 20000); // 16383 + 3617, joined in one draw by the batch
    GR_Batch_Flush();
    VertexBuffer_Submit(id, kPrimTriangleStrip, -1, 0, -1);
    // The strip leaves nothing pending, as it doesn't go into the batch.
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
    // Asks for 100 vertices from 19990, but only 10 remain before the end at 20000; the count is
    // cut to fit.
    VertexBuffer_Submit(id, kPrimTriangleList, -1, 19990, 100);
    EXPECT_EQ(GR_Batch_PendingCount(), 10);
}

TEST_F(VertexDrawTest, FrozenBufferDrawsAndRefusesFans)
{
    GR_Draw_Clear(0xFF000000);
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int32_t id = VertexBuffer_Create(256);
    VertexBuffer_Begin(id, format);
    // A triangle over the top-left half of the 64 by 64 frame: a pixel is inside when x + y is
    // below 64.
    const float corners[3][2] = {{0, 0}, {64, 0}, {0, 64}};
    for (const auto& corner : corners) {
        RValue position[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
        RValue_InitReal(&position[1], corner[0]);
        RValue_InitReal(&position[2], corner[1]);
        CallWith("vertex_position", position, 3);
        RValue colour[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
        RValue_InitReal(&colour[1], 0x00FF00);
        RValue_InitReal(&colour[2], 1);
        CallWith("vertex_colour", colour, 3);
    }
    VertexBuffer_End(id);
    RValue freeze = Ref(kRefVertexBuffer, uint32_t(id));
    // Freezing answers 0 when it works. From here the buffer can be drawn, but not as a fan.
    EXPECT_EQ(CallWith("vertex_freeze", &freeze, 1), 0);
    RValue submit[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
    RValue_InitReal(&submit[1], kPrimTriangleFan);
    RValue_InitReal(&submit[2], -1);
    CallWith("vertex_submit", submit, 3);
    EXPECT_EQ(error, "vertex_submit: Primitive type error.");
    // Only the primitive type changes, so the earlier refusal was due to the fan and left the
    // buffer usable.
    RValue_InitReal(&submit[1], kPrimTriangleList);
    CallWith("vertex_submit", submit, 3);
    EXPECT_EQ(error, "");
    // (8, 8) is inside the triangle and green; (60, 60) is outside and keeps the black of the
    // clear, which also shows the draw didn't cover the whole frame.
    EXPECT_EQ(ReadFrame(8, 8, 1, 1).at(0), 0xFF00FF00u);
    EXPECT_EQ(ReadFrame(60, 60, 1, 1).at(0), 0xFF000000u);
}

TEST_F(VertexDrawTest, ALargeBufferSubmittedAgainUnchangedDrawsInPlaceAndAChangeIsDrawnAtOnce)
{
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int32_t id = VertexBuffer_Create(256);
    // One triangle over the top-left half, then enough degenerate ones to make the buffer large.
    auto fill = [&](uint32_t colour) {
        // Beginning again on the same buffer writes it from the start, so the second colour
        // replaces the first instead of following it.
        Begin(id, format);
        for (int v = 0; v < 1500; ++v) {
            const float corner[3][2] = {{0, 0}, {64, 0}, {0, 64}};
            RValue position[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
            // From the fourth vertex on, every position is (0, 0), so the other 499 triangles have
            // no area. At 12 bytes each the 1500 vertices take 18000 bytes, far past the 256 the
            // buffer was created with.
            RValue_InitReal(&position[1], v < 3 ? corner[v][0] : 0);
            RValue_InitReal(&position[2], v < 3 ? corner[v][1] : 0);
            CallWith("vertex_position", position, 3);
            RValue tint[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
            RValue_InitReal(&tint[1], colour);
            RValue_InitReal(&tint[2], 1);
            CallWith("vertex_colour", tint, 3);
        }
        VertexBuffer_End(id);
        ASSERT_EQ(error, "");
    };
    // Each submit over a black frame: the colour it drew and whether it went through the batch.
    auto submit = [&](uint32_t* drawn, bool* batched) {
        GR_Draw_Clear(0xFF000000);
        // The clear is flushed before the counter is read, so a change in it can come only from
        // the submit.
        GR_Batch_Flush();
        const int32_t requests = GR_Batch_Counters().requests;
        VertexBuffer_Submit(id, kPrimTriangleList, -1, 0, -1);
        *batched = GR_Batch_Counters().requests != requests;
        *drawn = ReadFrame(8, 8, 1, 1).at(0);
    };
    uint32_t drawn = 0;
    bool batched = false;
    // The second round refills the buffer after it has been drawn in place. It must go through the
    // batch again and show the new colour, not the contents kept from the first round.
    for (uint32_t colour : {0x00FF00u, 0x0000FFu}) {
        fill(colour);
        submit(&drawn, &batched);
        EXPECT_TRUE(batched);
        EXPECT_EQ(drawn, 0xFF000000u | colour);
        // From the second submit of unchanged contents on, the batch is bypassed; the pixel must
        // be the same either way.
        for (int again = 0; again < 2; ++again) {
            submit(&drawn, &batched);
            EXPECT_FALSE(batched) << again;
            EXPECT_EQ(drawn, 0xFF000000u | colour) << again;
        }
    }
    EXPECT_EQ(ReadFrame(60, 60, 1, 1).at(0), 0xFF000000u);
}

// Vertex buffers and the byte buffers of the buffer table, both ways.
class VertexByteBufferTest : public VertexTest {
protected:
    void SetUp() override
    {
        // The base goes first because it empties the function table; built-ins registered before
        // it would be lost.
        VertexTest::SetUp();
        Buffer_RegisterBuiltins();
        Render_InstallBufferHooks();
    }
    void TearDown() override
    {
        Buffer_FreeAll();
        VertexTest::TearDown();
    }

    // A byte buffer of the kind whose bytes count up from 0; its id.
    static int32_t Counting(int32_t kind, int32_t size)
    {
        const int32_t id = Buffer_Create(size, kind, 1);
        IBuffer* buffer = Buffer_Get(id);
        // The value is cut to a byte, so a buffer longer than 256 would start over at 0; the tests
        // here use at most 29.
        for (int32_t i = 0; i < size; ++i)
            buffer->m_data[i] = uint8_t(i);
        // Writing through m_data doesn't move the used size, and it is the used bytes that vertex
        // buffers are made from.
        buffer->m_usedSize = size;
        return id;
    }

    static std::vector<uint8_t> VertexBytes(int32_t id)
    {
        const VertexBuffer* buffer = VertexBuffer_Get(id);
        // Takes the whole capacity rather than the vertex count times the stride, so bytes left
        // over after the last full vertex are compared too.
        return std::vector<uint8_t>(buffer->data, buffer->data + buffer->capacity);
    }

    static std::vector<uint8_t> Counted(std::initializer_list<std::pair<int, int>> runs)
    {
        std::vector<uint8_t> bytes;
        // Each run includes its start but not its end: {10, 16} gives the six bytes 10 to 15.
        for (auto [from, to] : runs)
            for (int i = from; i < to; ++i)
                bytes.push_back(uint8_t(i));
        return bytes;
    }
};

TEST_F(VertexByteBufferTest, VertexBuffersAreMadeFromTheUsedBytesOrFromARangeThatWraps)
{
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // 29 is 2 * 12 + 5. The five odd bytes make no vertex but are copied all the same.
    const int32_t grow = Counting(BUFFER_GROW, 29);
    RValue args[4] = {Ref(REFTYPE_BUFFER, uint32_t(grow)), Ref(kRefVertexFormat, format)};
    CallWith("vertex_create_buffer_from_buffer", args, 2);
    ASSERT_EQ(error, "");
    const int32_t whole = LastResult().v32;
    EXPECT_EQ(VertexBuffer_Get(whole)->vertexCount, 2) << "29 bytes hold two whole vertices of 12";
    EXPECT_EQ(VertexBytes(whole), Counted({{0, 29}}));

    const int32_t wrap = Counting(BUFFER_WRAP, 16);
    args[0] = Ref(REFTYPE_BUFFER, uint32_t(wrap));
    // The third argument is the byte offset in the source, the fourth the number of vertices. Two
    // vertices need 24 bytes: 6 up to the end at 16, a full round of 16, then 2 more.
    RValue_InitReal(&args[2], 10);
    RValue_InitReal(&args[3], 2);
    CallWith("vertex_create_buffer_from_buffer_ext", args, 4);
    ASSERT_EQ(error, "");
    const int32_t ranged = LastResult().v32;
    EXPECT_EQ(VertexBuffer_Get(ranged)->vertexCount, 2);
    EXPECT_EQ(VertexBytes(ranged), Counted({{10, 16}, {0, 16}, {0, 2}})) << "24 bytes from 10, round the end";

    // No byte buffer has the id 20; besides the error, the result is -1 in place of an id.
    args[0] = Ref(REFTYPE_BUFFER, 20);
    CallWith("vertex_create_buffer_from_buffer", args, 2);
    EXPECT_EQ(error, "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    EXPECT_EQ(LastResult().v32, -1);
}

TEST_F(VertexByteBufferTest, UpdatesFromAByteBufferKeepToTheElements)
{
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int32_t bytes = Counting(BUFFER_FIXED, 24);
    RValue make[2] = {Ref(REFTYPE_BUFFER, uint32_t(bytes)), Ref(kRefVertexFormat, format)};
    CallWith("vertex_create_buffer_from_buffer", make, 2);
    const int32_t vertices = LastResult().v32;
    struct Update {
        double destination, sourceOffset, size;
        const char* error;
    };
    // In each 12-byte vertex the elements start at 0 and 8. An offset of 2 or a size of 6 would
    // fall within the position, so both are refused.
    const Update refused[] = {
        {2, 0, -1, "vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element"},
        {0, 0, 6, "vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element"},
        {-4, 0, -1, "vertex_update_buffer_from_buffer: destination offset must be a positive number"},
        {0, -1, -1, "vertex_update_buffer_from_buffer: source offset must be a positive number"},
    };
    for (const Update& u : refused) {
        RValue args[5] = {Ref(kRefVertexBuffer, uint32_t(vertices))};
        RValue_InitReal(&args[1], u.destination);
        args[2] = Ref(REFTYPE_BUFFER, uint32_t(bytes));
        RValue_InitReal(&args[3], u.sourceOffset);
        RValue_InitReal(&args[4], u.size);
        CallWith("vertex_update_buffer_from_buffer", args, 5);
        EXPECT_EQ(error, u.error);
    }
    RValue args[5] = {Ref(kRefVertexBuffer, uint32_t(vertices))};
    // 24 is the end of the two vertices already there, so the copy is added after them and the
    // buffer has to grow.
    RValue_InitReal(&args[1], 24);
    args[2] = Ref(REFTYPE_BUFFER, uint32_t(bytes));
    RValue_InitReal(&args[3], 12);
    // Only four arguments are passed, leaving the size out. The copy then runs from byte 12 to the
    // end of the source, 12 bytes or one vertex.
    CallWith("vertex_update_buffer_from_buffer", args, 4);
    ASSERT_EQ(error, "");
    EXPECT_EQ(VertexBuffer_Get(vertices)->vertexCount, 3) << "the copy's end lies at 36: three vertices";
    EXPECT_EQ(VertexBytes(vertices), Counted({{0, 24}, {12, 24}}));
}

TEST_F(VertexByteBufferTest, ByteBuffersAreMadeFromVertexBuffersUntilTheyFreeze)
{
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int32_t bytes = Counting(BUFFER_FIXED, 24);
    RValue make[2] = {Ref(REFTYPE_BUFFER, uint32_t(bytes)), Ref(kRefVertexFormat, format)};
    CallWith("vertex_create_buffer_from_buffer", make, 2);
    const int32_t vertices = LastResult().v32;
    RValue args[3] = {Ref(kRefVertexBuffer, uint32_t(vertices))};
    // The second argument is the kind of the new byte buffer, the third its alignment.
    RValue_InitReal(&args[1], BUFFER_GROW);
    RValue_InitReal(&args[2], 4);
    CallWith("buffer_create_from_vertex_buffer", args, 3);
    ASSERT_EQ(error, "");
    const IBuffer* copy = Buffer_Get(LastResult().v32);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_alignment, 4);
    // The new buffer is exactly as large as the vertex data, 24 bytes, even though its kind can
    // grow.
    EXPECT_EQ(std::vector<uint8_t>(copy->m_data, copy->m_data + copy->m_size), Counted({{0, 24}}));
    VertexBuffer_Freeze(VertexBuffer_Get(vertices));
    // Repeats the call that worked above with the same arguments, so the freeze alone makes the
    // difference.
    CallWith("buffer_create_from_vertex_buffer", args, 3);
    EXPECT_EQ(error, "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
}

} // namespace
