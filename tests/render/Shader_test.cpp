// Game shaders from an SHDR fixture: the chunk writer's bytes, loading, a working and a broken pair, uniform
// writes into the program's shadows.
#include "support/BuiltinCaller.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"

#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_STRG.h"
#include "data/Buffer_Manager.h"
#include "datafile/Writer.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/Shader.h"
#include "render/ShaderM.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a small game image in memory, loads its shaders on a headless device and drives them
// through the script builtins. The image has three slots: 0 holds a working shader, 1 is absent
// and 2 has a fragment stage that doesn't compile. shader_set makes a slot current, uniform
// handles index that program's uniform list, and writes land in the shadow copy of a constant
// buffer, where the tests read them back. SetUp loads the image anew for each fixture test, after
// the builtins are registered.
const char* const kVertex = R"(#version 330 core
layout(std140) uniform Transform { mat4 tq_Matrices[5]; };
in vec3 in_Position;
void main() { gl_Position = tq_Matrices[4] * vec4(in_Position, 1.0); }
)";

// The terms multiplied by 0.0 use the other two members without changing the colour, so a drawn
// pixel shows u_colour alone. Under std140 each vec2 element and each mat3 column occupies 16
// bytes, which causes the gaps seen in the register checks below.
const char* const kFragment = R"(#version 330 core
layout(std140) uniform Tint { vec4 u_colour; vec2 u_pairs[3]; mat3 u_turn; };
out vec4 o_colour;
void main() { o_colour = u_colour + vec4(u_pairs[0], 0.0, 0.0) * 0.0 + vec4(u_turn[0], 0.0) * 0.0; }
)";

std::vector<uint8_t> Fixture(uint32_t type)
{
    datafile::Writer writer;
    datafile::ShaderEntry good{"shd_good", type, kVertex, kFragment, {"in_Position"}};
    // The vertex source is the working one, so the failure can only come from the fragment stage.
    datafile::ShaderEntry broken{"shd_broken", type, kVertex, "#version 330 core\nvoid main() { nonsense; }\n",
                                 {"in_Position"}};
    // nullopt leaves slot 1 empty but still counted, which is why the broken shader has index 2.
    datafile::WriteSHDR(writer, {good, std::nullopt, broken});
    datafile::WriteSTRG(writer);
    return writer.Finish();
}

class ShaderTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is drawn
        // without a device.
        ASSERT_TRUE(m_session.Started());
        Function_Free();
        Shader_RegisterBuiltins();
        Load(1);
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the shaders are released
        // while the session still exists.
        Shader_FreeAll();
        Function_Free();
    }

    void Load(uint32_t type)
    {
        m_image = Fixture(type);
        std::string error;
        // The chunk's contents begin at 16, after the 8-byte FORM header and the chunk's own tag
        // and length; that length is the word at 12.
        ASSERT_TRUE(Shader_Load(m_image.data(), uint32_t(m_image.size()), 16, datafile::ReadU32(m_image, 12), &error))
            << error;
    }

    std::vector<uint8_t> m_image;
    RenderSession m_session{RenderSession::Device::Headless, 32, 32};
};

TEST(ShaderChunk, WriterLaysOutTheEntry)
{
    datafile::Writer writer;
    // The final true asks for the extended layout, which shows up as the top bit of the type word
    // and as the version at entry + 48.
    datafile::WriteSHDR(writer, {datafile::ShaderEntry{"s", 2, "v", "f", {"in_Position"}, true}});
    datafile::WriteSTRG(writer);
    const std::vector<uint8_t> bytes = writer.Finish();
    // FORM header, SHDR tag and length at 8, count at 16, the entry's position at 20, the entry at 24.
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "SHDR", 4), 0);
    EXPECT_EQ(datafile::ReadU32(bytes, 16), 1u);
    // 24 is 16 plus 4 bytes for the count and 4 for the single entry position.
    EXPECT_EQ(datafile::ReadU32(bytes, 20), 24u);
    EXPECT_EQ(datafile::ReadU32(bytes, 28), 0x80000002u); // type with the extended-layout bit
    EXPECT_EQ(datafile::ReadU32(bytes, 24 + 36), 0u);    // Direct3D 11 pixel entry
    EXPECT_EQ(datafile::ReadU32(bytes, 24 + 40), 1u);    // attribute count
    EXPECT_EQ(datafile::ReadU32(bytes, 24 + 48), 1u);    // extended version
    // Text positions count from the start of the image, not of the chunk, and lead straight to
    // zero-terminated characters.
    const uint32_t vertex = datafile::ReadU32(bytes, 24 + 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + vertex), "v");
}

TEST_F(ShaderTest, GoodShaderDrawsItsUniformColour)
{
    EXPECT_EQ(Call("shader_is_compiled", {0}), 1);
    EXPECT_EQ(Call("shader_is_compiled", {2}), 0);
    Start_Frame();
    GR_Draw_Clear(0xFF000000);
    // The uniform write below names no shader and goes to the current one, so the shader has to be
    // set first.
    Call("shader_set", {0});
    ASSERT_EQ(error, "");
    RValue nameArgs[2];
    RValue_InitReal(&nameArgs[0], 0);
    RValue_InitString(&nameArgs[1], "u_colour");
    const double handle = CallWith("shader_get_uniform", nameArgs, 2);
    RValue_Free(&nameArgs[1]);
    ASSERT_GE(handle, 0);
    // The four values after the handle are red, green, blue and alpha: opaque green, read back as
    // 0xFF00FF00.
    Call("shader_set_uniform_f", {handle, 0, 1, 0, 1});
    // Without a draw offset the rectangle covers the target exactly, including the pixel that is
    // read.
    GR_GetDrawState().offsetX = GR_GetDrawState().offsetY = 0;
    GR_Draw_Rectangle(0, 0, 32, 32, false);
    Call("shader_reset", {0});
    GR_Draw_SetColour(0xFFFFFF);
    EXPECT_EQ(ReadFrame(16, 16, 1, 1).at(0), 0xFF00FF00u);
    GR_Draw_Rectangle(0, 0, 32, 32, false);
    GR_Batch_Flush();
    EXPECT_EQ(ReadFrame(16, 16, 1, 1).at(0), 0xFFFFFFFFu); // the built-in shaders again, in the draw colour
}

TEST_F(ShaderTest, BrokenShaderRaisesItsLogAtEveryApply)
{
    // Two rounds show that the compile log is raised again on a later apply; setting -1 in between
    // deselects the shader.
    for (int i = 0; i < 2; ++i) {
        Call("shader_set", {2});
        EXPECT_NE(error.find("pixel shader"), std::string::npos) << error;
        EXPECT_TRUE(Shader_Data(2)->errorInPixelStage);
        Call("shader_set", {-1});
    }
    // Index 7 lies beyond the three slots and gives a different message from a shader that failed
    // to compile.
    Call("shader_set", {7});
    EXPECT_EQ(error, "Illegal shader handle");
}

TEST_F(ShaderTest, TruncatedChunkFailsWithItsOffset)
{
    std::vector<uint8_t> image = Fixture(1);
    // The word at 20 is the first entry's position. Moved to 8 bytes before the end, the entry
    // can't fit: its fields reach at least offset 48.
    datafile::WriteU32(image, 20, uint32_t(image.size() - 8)); // the first entry runs past the end
    std::string error;
    EXPECT_FALSE(Shader_Load(image.data(), uint32_t(image.size()), 16, datafile::ReadU32(image, 12), &error));
    EXPECT_NE(error.find("chunk \"SHDR\" at offset"), std::string::npos) << error;
    // The shaders that SetUp loaded are gone as well; a failed load leaves none behind.
    EXPECT_EQ(Shader_Count(), 0);
}

// The chunk walk hands the reader the SHDR chunk of the loaded image; a bad one is reported on the diagnostics
// console and fails the load.
TEST_F(ShaderTest, ChunkWalkReaderReadsTheImagesChunkAndReportsABadOne)
{
    // The count from SetUp's direct load is the reference for the same fixture read through the
    // chunk walk.
    const int32_t count = Shader_Count();
    Shader_FreeAll();
    std::vector<uint8_t> image = Fixture(1);
    EXPECT_TRUE(Shader_LoadChunk(ChunkOf(image, "SHDR")));
    EXPECT_EQ(Shader_Count(), count);
    Shader_FreeAll();
    datafile::WriteU32(image, 20, uint32_t(image.size() - 8));
    ConsoleCapture console;
    EXPECT_FALSE(Shader_LoadChunk(ChunkOf(image, "SHDR")));
    EXPECT_NE(console.Text().find("Data file error: chunk \"SHDR\" at offset"), std::string::npos) << console.Text();
    EXPECT_EQ(Shader_Count(), 0);
    // The image is local to this test, so the game data must let go of it before its bytes are
    // freed.
    GameData_SetImage(nullptr, 0);
}

TEST_F(ShaderTest, ArrayAndSquareMatrixWritesByteForByte)
{
    Call("shader_set", {0});
    ShaderProgram* program = Shader_CurrentProgram();
    ASSERT_NE(program, nullptr);
    const int32_t pairs = Shader_FindUniform(Shader_Current(), "u_pairs");
    const int32_t turn = Shader_FindUniform(Shader_Current(), "u_turn");
    ASSERT_GE(pairs, 0);
    ASSERT_GE(turn, 0);
    // A uniform names its constant buffer by index and its place in that buffer's shadow by byte
    // offset.
    const ShaderUniform& p = program->uniforms[size_t(pairs)];
    const uint8_t* shadow = program->constantBuffers[size_t(p.buffer)].shadow.data();
    const float five[5] = {1, 2, 3, 4, 5};
    // Five floats fill two and a half elements of the vec2 array. Each element starts a new
    // register of four floats, so 3 lands at float 4 and 5 at float 8.
    EXPECT_TRUE(Shader_SetUniformFArray(pairs, 5, five));
    float registers[12];
    std::memcpy(registers, shadow + p.offset, sizeof registers);
    EXPECT_EQ(std::vector<float>(registers, registers + 9), (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0, 5}));
    const ShaderUniform& t = program->uniforms[size_t(turn)];
    ASSERT_EQ(t.typeClass, kClassMatrix) << t.rows << " " << t.columns << " " << t.size;
    const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_TRUE(Shader_SetUniformFloats(turn, 0, nine)); // nothing yet: 0 floats
    // 36 is the size of nine floats in bytes. The matrix is turned on the way in: the first
    // register takes inputs 1, 4 and 7, the next 2, 5 and 8, and the fourth float of each is 0.
    ShaderProgram_WriteUniform(program, turn, nine, 36, true);
    float rows[12];
    std::memcpy(rows, shadow + t.offset, sizeof rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 12), (std::vector<float>{1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0}));
}

TEST_F(ShaderTest, FloatUniformsComeFromAByteBuffer)
{
    Call("shader_set", {0});
    ShaderProgram* program = Shader_CurrentProgram();
    ASSERT_NE(program, nullptr);
    const int32_t pairs = Shader_FindUniform(Shader_Current(), "u_pairs");
    ASSERT_GE(pairs, 0);
    const int32_t id = Buffer_Create(24, 0, 1);
    const float values[5] = {1, 2, 3, 4, 5};
    // The floats start at byte 4, so they end exactly at the buffer's 24 bytes.
    std::memcpy(Buffer_Get(id)->m_data + 4, values, sizeof values);
    struct Case {
        double offset, count;
        const char* error;
    };
    // Offset 4 plus 5 * 4 bytes is 24 and just fits; offset 5 would reach 25. A count of 0 is
    // refused with the same text as a read past the end.
    const Case cases[] = {
        {4, 5, ""},
        {5, 5, "Illegal Buffer Count 5. Trying to read outside of the buffer."},
        {-1, 1, "Illegal Buffer Offset -1"},
        {0, 0, "Illegal Buffer Count 0. Trying to read outside of the buffer."},
    };
    for (const Case& c : cases) {
        RValue args[4];
        RValue_InitReal(&args[0], pairs);
        RValue_InitUnset(&args[1]);
        args[1].kind = VALUE_REF;
        // A reference keeps its type in the upper 32 bits and the id in the lower. The id must not
        // be negative, or its sign bits would overwrite the type.
        args[1].v64 = int64_t(REFTYPE_BUFFER) << 32 | id;
        RValue_InitReal(&args[2], c.offset);
        RValue_InitReal(&args[3], c.count);
        CallWith("shader_set_uniform_f_buffer", args, 4);
        EXPECT_EQ(error, c.error);
    }
    // Read after all four cases: the refused calls left what the first one wrote.
    const ShaderUniform& p = program->uniforms[size_t(pairs)];
    float registers[9];
    std::memcpy(registers, program->constantBuffers[size_t(p.buffer)].shadow.data() + p.offset, sizeof registers);
    EXPECT_EQ(std::vector<float>(registers, registers + 9), (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0, 5}));
    Buffer_Delete(id);
    // Here the buffer is passed as a plain number instead of a reference, and a deleted id is
    // reported by its index.
    Call("shader_set_uniform_f_buffer", {double(pairs), double(id), 0, 1});
    EXPECT_EQ(error, "Illegal Buffer Index " + std::to_string(id));
}

} // namespace
