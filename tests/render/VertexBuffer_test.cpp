// Vertex formats and vertex buffers: building, writing, submitting through the batch, freezing.
#include "support/BuiltinCaller.h"
#include "support/RenderFrame.h"

#include "render/GR_Primitives.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"

#include <gtest/gtest.h>

namespace {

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
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Function_Free();
    }

    // A format of the named additions; its id.
    uint32_t Format(std::initializer_list<const char*> additions)
    {
        Call("vertex_format_begin", {});
        for (const char* addition : additions)
            Call(addition, {});
        Call("vertex_format_end", {});
        return uint32_t(LastResult().v32);
    }

    RValue Ref(int32_t type, uint32_t id)
    {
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
        ASSERT_EQ(error, "");
    }
};

TEST_F(VertexTest, FormatOfPositionColourTexcoord)
{
    const uint32_t id = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    EXPECT_TRUE(id & kVertexFormatIdBit);
    const VertexFormat* format = VertexFormat_Find(id);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->stride, 20u);
    EXPECT_EQ(format->usageBits, 22u);
    EXPECT_EQ(format->elementBits, 7u);
    EXPECT_EQ(format->elements[1].offset, 8);
    EXPECT_EQ(format->elements[2].offset, 12);
    const uint32_t twin = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    EXPECT_NE(twin, id);
    EXPECT_TRUE(VertexFormat_Equal(*VertexFormat_Find(id), *VertexFormat_Find(twin)));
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
    Call("vertex_format_begin", {});
    EXPECT_EQ(error, "vertex_format_begin(): Can't start a new format, still creating another one.");
    for (int i = 0; i < 32; ++i)
        Call("vertex_format_add_normal", {});
    Call("vertex_format_add_normal", {});
    EXPECT_EQ(error, "vertex_format_add_normal(): Too many elements");
    Call("vertex_format_add_custom", {1, 1});
    EXPECT_EQ(error, "vertex_format_add_custom(): Too many elements");
    Call("vertex_format_end", {});
}

TEST_F(VertexTest, ColourAlphaIsClampedTruncatedAndWrittenWhereTheFormatSaysSo)
{
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    Call("vertex_create_buffer_ext", {10});
    const int32_t id = LastResult().v32;
    EXPECT_EQ(VertexBuffer_Get(id)->capacity, 256u);
    Begin(id, format);
    const double alphas[] = {1.0, 2.0, -0.5, 0.5};
    const uint32_t expected[] = {255, 255, 0, 127};
    for (double alpha : alphas) {
        RValue args[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
        RValue_InitReal(&args[1], 0x112233);
        RValue_InitReal(&args[2], alpha);
        CallWith("vertex_colour", args, 3);
        RValue position[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
        RValue_InitReal(&position[1], 1);
        RValue_InitReal(&position[2], 2);
        CallWith("vertex_position", position, 3);
        ASSERT_EQ(error, "");
    }
    const VertexBuffer* buffer = VertexBuffer_Get(id);
    EXPECT_EQ(buffer->vertexCount, 4);
    for (int v = 0; v < 4; ++v) {
        uint32_t word;
        std::memcpy(&word, buffer->data + 12 * v + 8, 4);
        EXPECT_EQ(word, expected[v] << 24 | 0x112233) << v;
    }
    RValue again[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
    RValue_InitReal(&again[1], 1);
    RValue_InitReal(&again[2], 2);
    CallWith("vertex_position", again, 3);
    CallWith("vertex_position", again, 3);
    EXPECT_EQ(error, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    RValue end = Ref(kRefVertexBuffer, uint32_t(id));
    CallWith("vertex_end", &end, 1);
    EXPECT_EQ(error, "Must finish writing vertex before end.");
}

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
        GR_Batch_Flush();
        VertexTest::TearDown();
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
};

TEST_F(VertexDrawTest, LargeListsGoInBatchSizedRequestsAndStripsDoNot)
{
    const uint32_t format = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                                    "vertex_format_add_colour", "vertex_format_add_texcoord"});
    ASSERT_EQ(VertexFormat_Find(format)->stride, 36u);
    const int32_t id = VertexBuffer_Create(36 * 20000);
    VertexBuffer_Begin(id, format);
    VertexBuffer_End(id);
    VertexBuffer_Get(id)->vertexCount = 20000;
    GR_Batch_Flush();
    const int32_t before = GR_Batch_Counters().requests;
    VertexBuffer_Submit(id, kPrimTriangleList, -1, 0, -1);
    EXPECT_EQ(GR_Batch_Counters().requests - before, 2);
    EXPECT_EQ(GR_Batch_PendingCount(), 20000); // 16383 + 3617, joined in one draw by the batch
    GR_Batch_Flush();
    VertexBuffer_Submit(id, kPrimTriangleStrip, -1, 0, -1);
    EXPECT_EQ(GR_Batch_PendingCount(), 0);
    VertexBuffer_Submit(id, kPrimTriangleList, -1, 19990, 100);
    EXPECT_EQ(GR_Batch_PendingCount(), 10);
}

TEST_F(VertexDrawTest, FrozenBufferDrawsAndRefusesFans)
{
    GR_Draw_Clear(0xFF000000);
    const uint32_t format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int32_t id = VertexBuffer_Create(256);
    VertexBuffer_Begin(id, format);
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
    EXPECT_EQ(CallWith("vertex_freeze", &freeze, 1), 0);
    RValue submit[3] = {Ref(kRefVertexBuffer, uint32_t(id))};
    RValue_InitReal(&submit[1], kPrimTriangleFan);
    RValue_InitReal(&submit[2], -1);
    CallWith("vertex_submit", submit, 3);
    EXPECT_EQ(error, "vertex_submit: Primitive type error.");
    RValue_InitReal(&submit[1], kPrimTriangleList);
    CallWith("vertex_submit", submit, 3);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFrame(8, 8, 1, 1).at(0), 0xFF00FF00u);
    EXPECT_EQ(ReadFrame(60, 60, 1, 1).at(0), 0xFF000000u);
}

} // namespace
