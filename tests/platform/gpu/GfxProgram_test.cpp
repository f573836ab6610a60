// Programs headless: compile and link logs, reflection, slots, input layouts and refused draws.
#include "GfxTestSupport.h"

#include <algorithm>
#include <functional>

namespace {

constexpr uint32_t kProgramRed = Rgba(255, 0, 0);
constexpr uint32_t kProgramGreen = Rgba(0, 255, 0);
constexpr uint32_t kProgramBlue = Rgba(0, 0, 255);

// The shader writes nothing but gl_Position, so a pixel shader paired with it has to manage
// without inputs from the vertex stage, as the one in the reflection test does.
const char* kPositionOnlyShader = R"(#version 330 core
layout(std140) uniform Transform { mat4 worldViewProj; };
in vec3 in_Position;
void main() { gl_Position = worldViewProj * vec4(in_Position, 1.0); }
)";

// Fixture for tests that draw into a 4x4 target. Programs made through Create are collected in
// m_programs, and a test that uses Create ends with ReleasePrograms, because TearDown releases
// only the target.
class GfxProgramTest : public GfxDrawTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since MakeTarget and Context() below rely on what it sets
        // up.
        GfxDrawTest::SetUp();
        m_target = MakeTarget(4, 4);
        Bind(m_target, 4, 4);
        Context().SetRasterizerState(m_noCull);
        Context().SetDepthStencilState(m_noDepth, 0);
        // No test draws in blue, so a pixel that is still blue after a draw was not written.
        Clear(m_target, kProgramBlue);
    }

    void TearDown() override
    {
        Release(m_target);
        GfxDrawTest::TearDown();
    }

    // Stores the handle whatever the result, so program must not be null. Tests that expect
    // CreateProgram to fail call the device directly and keep nothing here.
    GfxResult Create(const GfxProgramDesc& desc, GfxProgram* program, GfxProgramInfo* info)
    {
        GfxResult result = Device().CreateProgram(desc, program, info);
        m_programs.push_back(*program);
        return result;
    }

    // The list is not emptied afterwards, so call this once per test: a second call would pass the
    // same handles to Release again.
    void ReleasePrograms()
    {
        for (GfxProgram program : m_programs) {
            Device().Release(program);
        }
    }

    TestTarget m_target;
    std::vector<GfxProgram> m_programs;
};

// Each case breaks one step of building a program. The error text has to start with the name of
// that step and go on with a log that mentions the culprit.
TEST_F(GfxProgramTest, CompileAndLinkFailuresGiveTheLogBehindTheStage)
{
    struct Case {
        const char* vertex;
        const char* pixel;
        GfxShaderStage stage;
        const char* prefix;
        const char* inLog;
    };
    const char* brokenVertex = "#version 330 core\nvoid main() { gl_Position = undefinedThing; }\n";
    // The stray "+;" is a syntax error. Compilers word those differently, so the case below looks
    // only for "error" in the log.
    const char* brokenPixel = "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(1.0) +; }\n";
    // This shader is valid by itself. The fault appears only at link time, where GLSL wants an
    // input to have the same type as the vertex output of that name, so the stage reported is
    // Link.
    const char* mismatchedPixel = "#version 330 core\nin vec3 v_texcoord;\nout vec4 o;\nvoid main() { o = vec4(v_texcoord, 1.0); }\n";
    const Case cases[] = {
        {brokenVertex, kTestColourShader, GfxShaderStage::Vertex, "vertex shader: ", "undefinedThing"},
        {kTestVertexShader, brokenPixel, GfxShaderStage::Pixel, "pixel shader: ", "error"},
        {kTestVertexShader, mismatchedPixel, GfxShaderStage::Link, "link: ", "v_texcoord"},
    };
    for (const Case& test : cases) {
        // The handle starts as 7 so that the check for an empty one proves a failed create clears
        // it, not merely that it was never written.
        GfxProgram program{7};
        GfxProgramInfo info;
        EXPECT_EQ(Device().CreateProgram({test.vertex, test.pixel, TestInputs(), {}, {}}, &program, &info), kGfxFail);
        EXPECT_FALSE(program);
        EXPECT_EQ(info.failedStage, test.stage);
        const std::string& log = Device().LastError();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "begins with" test.
        EXPECT_EQ(log.rfind(test.prefix, 0), 0u) << log;
        EXPECT_NE(log.find(test.inLog), std::string::npos) << log;
    }
}

// Checks what CreateProgram reports about a linked program: blocks with their slots and stages,
// the place of every block member, the samplers, and the vertex inputs.
TEST_F(GfxProgramTest, ReflectionGivesBlocksUniformsSamplersAndInputs)
{
    // Both samplers are read in main because a linker may drop a uniform that nothing uses, and
    // then it would be missing from the reflection. The members mix sizes and arrays so that
    // std140 has to insert padding between them.
    const char* pixel = R"(#version 330 core
layout(std140) uniform Material {
    float alphaRef; vec2 offset; vec3 fog; mat4 world; float weights[3]; vec2 pairs[2]; mat3 normal; bool enabled;
};
uniform sampler2D first;
uniform sampler2D second;
out vec4 o;
void main()
{
    vec4 sum = texture(first, offset) + texture(second, pairs[1]) + world[2] + vec4(fog, weights[2]);
    o = enabled && sum.x > alphaRef ? vec4(normal[1], 1.0) : sum;
}
)";
    // Only Transform and second are given slots. Material and first are left out on purpose and
    // are expected at slot 0 below.
    GfxProgramDesc desc{kPositionOnlyShader, pixel, {{"in_Position", "POSITION", 0}}, {{"Transform", 5}},
                        {{"second", 3}}};
    GfxProgram program;
    GfxProgramInfo info;
    ASSERT_EQ(Create(desc, &program, &info), kGfxOk) << Device().LastError();

    ASSERT_EQ(info.constantBuffers.size(), 2u);
    EXPECT_EQ(info.constantBuffers[0].name, "Transform");
    EXPECT_EQ(info.constantBuffers[0].slot, 5);
    EXPECT_EQ(info.constantBuffers[0].size, 64);
    EXPECT_EQ(info.constantBuffers[0].stages, uint32_t(kGfxStageVertex));
    EXPECT_EQ(info.constantBuffers[1].name, "Material");
    EXPECT_EQ(info.constantBuffers[1].slot, 0);
    // The last member, enabled, starts at 224 and takes 4 bytes, so 228 is the least the block can
    // have. A driver may round the size up, for example to 240, so an exact value would not be
    // portable.
    EXPECT_GE(info.constantBuffers[1].size, 228);
    EXPECT_EQ(info.constantBuffers[1].stages, uint32_t(kGfxStagePixel));

    struct Expected {
        const char* name;
        // The buffer field is an index into info.constantBuffers, not a slot: worldViewProj has
        // buffer 0 although Transform sits at slot 5.
        int32_t buffer, offset, size;
        GfxUniformClass typeClass;
        int32_t columns, rows, elements;
    };
    using C = GfxUniformClass;
    // Offsets follow std140. The vec2 offset aligns to 8 and the vec3 fog to 16. Array elements
    // and matrix columns are 16 bytes apart, so weights starts at 96 and pairs at 96 + 3 * 16 =
    // 144. Sizes leave out the padding after the last element: weights is 2 * 16 + 4 = 36, pairs
    // 16 + 8 = 24, normal 2 * 16 + 12 = 44. An elements value of 0 marks a member that is not an
    // array.
    const Expected expected[] = {
        {"worldViewProj", 0, 0, 64, C::Matrix, 4, 4, 0}, {"alphaRef", 1, 0, 4, C::Scalar, 1, 1, 0},
        {"offset", 1, 8, 8, C::Vector, 2, 1, 0},         {"fog", 1, 16, 12, C::Vector, 3, 1, 0},
        {"world", 1, 32, 64, C::Matrix, 4, 4, 0},        {"weights", 1, 96, 36, C::Scalar, 1, 1, 3},
        {"pairs", 1, 144, 24, C::Vector, 2, 1, 2},       {"normal", 1, 176, 44, C::Matrix, 3, 3, 0},
        {"enabled", 1, 224, 4, C::Scalar, 1, 1, 0},
    };
    // The equal count shows that samplers are not listed among the uniforms; they have their own
    // list, checked below.
    ASSERT_EQ(info.uniforms.size(), std::size(expected));
    for (const Expected& want : expected) {
        // Lookup is by name, so the order in which the driver lists uniforms does not matter. GL
        // itself reports arrays as "weights[0]"; the names expected here have no such suffix.
        auto found = std::find_if(info.uniforms.begin(), info.uniforms.end(),
                                  [&](const GfxUniformInfo& uniform) { return uniform.name == want.name; });
        ASSERT_NE(found, info.uniforms.end()) << want.name;
        EXPECT_EQ(found->buffer, want.buffer) << want.name;
        EXPECT_EQ(found->offset, want.offset) << want.name;
        EXPECT_EQ(found->size, want.size) << want.name;
        EXPECT_EQ(found->typeClass, want.typeClass) << want.name;
        EXPECT_EQ(found->columns, want.columns) << want.name;
        EXPECT_EQ(found->rows, want.rows) << want.name;
        EXPECT_EQ(found->elements, want.elements) << want.name;
    }

    ASSERT_EQ(info.samplers.size(), 2u);
    for (const GfxSamplerInfo& sampler : info.samplers) {
        EXPECT_EQ(sampler.slot, sampler.name == "second" ? 3 : 0) << sampler.name;
    }
    ASSERT_EQ(info.inputs.size(), 1u);
    EXPECT_EQ(info.inputs[0].semantic, "POSITION");
    EXPECT_EQ(info.inputs[0].components, 3);
    EXPECT_FALSE(info.inputs[0].integer);
    ReleasePrograms();
}

// Shows that slot numbers in the program description decide what a draw reads, for constant
// buffers and textures alike.
TEST_F(GfxProgramTest, DrawsReadTheSlotsTheProgramWasGiven)
{
    GfxProgramDesc desc{kTestVertexShader, kTestTextureShader, TestInputs(), {{"Transform", 5}}, {{"baseTexture", 3}}};
    GfxProgram program;
    GfxProgramInfo info;
    ASSERT_EQ(Create(desc, &program, &info), kGfxOk) << Device().LastError();
    GfxShaderResourceView redView, greenView;
    GfxTexture red = MakeTexture(1, 1, {kProgramRed}, &redView);
    GfxTexture green = MakeTexture(1, 1, {kProgramGreen}, &greenView);
    // Red sits at slot 0 and green at slot 3, where baseTexture was put. A program that ignored
    // its binding and read slot 0 would paint red.
    Context().SetShaderResource(0, redView);
    Context().SetShaderResource(3, greenView);
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 4, 4, Rgba(255, 255, 255));
    DrawVertices(vertices, 4, 4, false);  // uploads the transform and binds it at slot 0
    // Only the program changes; vertices, layout and textures stay as DrawVertices left them. The
    // new program wants its transform at slot 5, which is still empty, so the draw is refused.
    Context().SetProgram(program);
    EXPECT_EQ(Context().Draw(6, 0), kGfxInvalidCall);
    EXPECT_NE(Context().LastError().find("'Transform' needs 64 bytes at slot 5"), std::string::npos)
        << Context().LastError();
    // The same buffer that is already bound at slot 0 is now bound at slot 5 too, and that alone
    // makes the identical draw succeed.
    ASSERT_EQ(Context().SetConstantBuffer(5, m_transform), kGfxOk);
    ASSERT_EQ(Context().Draw(6, 0), kGfxOk) << Context().LastError();
    // Index 5 is row 1, column 1 of the 4x4 target, a pixel away from the edges.
    EXPECT_EQ(Pixels(m_target.texture, 4, 4)[5], kProgramGreen);
    // Slots 5 and 3 are emptied before their resources are released, and the views go before the
    // textures they were made from.
    Context().SetConstantBuffer(5, {});
    Context().SetShaderResource(3, {});
    Device().Release(redView);
    Device().Release(greenView);
    Device().Release(red);
    Device().Release(green);
    ReleasePrograms();
}

// The expected reasons speak of blocks, semantics and slots, which are rules of this layer and not
// of GLSL. Such refusals are still reported as the Link stage.
TEST_F(GfxProgramTest, ProgramsTheLayerCannotFeedAreRefused)
{
    struct Case {
        const char* vertex;
        std::vector<GfxProgramInput> inputs;
        std::vector<GfxSlotBinding> blocks;
        const char* reason;
    };
    const char* loose = "#version 330 core\nuniform float loose;\nin vec3 in_Position;\n"
                        "void main() { gl_Position = vec4(in_Position * loose, 1.0); }\n";
    const char* normal = "#version 330 core\nin vec3 in_Position;\nin vec3 in_Normal;\n"
                         "void main() { gl_Position = vec4(in_Position + in_Normal, 1.0); }\n";
    const char* matrix = "#version 330 core\nin mat4 in_Matrix;\nvoid main() { gl_Position = in_Matrix[0]; }\n";
    // Only many[1] is read, but the reason names many[0], because GL reports an array of uniforms
    // under its first element.
    const char* samplers = "#version 330 core\nuniform sampler2D many[2];\nin vec3 in_Position;\n"
                           "void main() { gl_Position = textureLod(many[1], in_Position.xy, 0.0); }\n";
    const std::vector<GfxProgramInput> position = {{"in_Position", "POSITION", 0}};
    const Case cases[] = {
        {loose, position, {}, "uniform 'loose' is neither in a uniform block nor a single sampler"},
        {normal, position, {}, "vertex input 'in_Normal' has no semantic"},
        {matrix, {{"in_Matrix", "TEXCOORD", 0}}, {}, "vertex input 'in_Matrix' is not a float, int or uint"},
        {samplers, position, {}, "uniform 'many[0]' is neither"},
        {kPositionOnlyShader, position, {{"Transform", 40}}, "'Transform' given slot 40"},
    };
    for (const Case& test : cases) {
        GfxProgram program;
        GfxProgramInfo info;
        EXPECT_EQ(Device().CreateProgram({test.vertex, kTestColourShader, test.inputs, test.blocks, {}}, &program, &info),
                  kGfxFail)
            << test.reason;
        EXPECT_EQ(info.failedStage, GfxShaderStage::Link);
        EXPECT_NE(Device().LastError().find(test.reason), std::string::npos) << Device().LastError();
    }
}

// A layout is checked against the program's inputs when it is created. Name, index and kind of
// data must all fit, and elements the program does not read are allowed.
TEST_F(GfxProgramTest, InputLayoutsMatchInputsBySemantic)
{
    const char* shader = R"(#version 330 core
layout(std140) uniform Transform { mat4 worldViewProj; };
in vec3 in_Position;
in uvec4 in_Indices;
out vec4 v_colour;
out vec2 v_texcoord;
void main()
{
    gl_Position = worldViewProj * vec4(in_Position, 1.0);
    v_colour = vec4(in_Indices) / 255.0;
    v_texcoord = vec2(0.0);
}
)";
    // The inputs are listed in the opposite order to their declaration in the shader, since they
    // are matched by name. Transform has no slot given, so it lands at slot 0, where DrawVertices
    // binds the matrix.
    GfxProgramDesc desc{shader, kTestColourShader, {{"in_Indices", "BLENDINDICES", 0}, {"in_Position", "POSITION", 0}}, {}, {}};
    GfxProgram program;
    GfxProgramInfo info;
    ASSERT_EQ(Create(desc, &program, &info), kGfxOk) << Device().LastError();
    struct Case {
        std::vector<GfxInputElement> elements;
        GfxResult result;
        const char* reason;
    };
    const GfxInputElement position{"position", 0, GfxFormat::R32G32B32_FLOAT, 0};  // semantics ignore case
    // In order: the element is missing; it has index 1 where the input wants 0; UNORM would
    // deliver floats to a uvec4; a block-compressed format cannot describe a vertex; and the last
    // is a match with an unused NORMAL besides.
    const Case cases[] = {
        {{position}, kGfxInvalidArg, "'in_Indices' (BLENDINDICES0) and the layout has no element"},
        {{position, {"BLENDINDICES", 1, GfxFormat::R8G8B8A8_UINT, 12}}, kGfxInvalidArg, "has no element"},
        {{position, {"BLENDINDICES", 0, GfxFormat::R8G8B8A8_UNORM, 12}}, kGfxInvalidArg, "reads integers"},
        {{position, {"BLENDINDICES", 0, GfxFormat::BC1_UNORM, 12}}, kGfxInvalidArg, "BC1_UNORM is not a vertex element"},
        {{position, {"BLENDINDICES", 0, GfxFormat::R8G8B8A8_UINT, 12}, {"NORMAL", 0, GfxFormat::R32G32B32_FLOAT, 16}},
         kGfxOk, ""},
    };
    // One handle is shared by all cases. The case that succeeds has to stay last, because the draw
    // after the loop uses the layout it leaves here.
    GfxInputLayout layout;
    for (const Case& test : cases) {
        EXPECT_EQ(Device().CreateInputLayout(test.elements.data(), uint32_t(test.elements.size()), program, &layout),
                  test.result)
            << test.reason;
        if (test.result != kGfxOk) {
            EXPECT_FALSE(layout);
            EXPECT_NE(Device().LastError().find(test.reason), std::string::npos) << Device().LastError();
        }
    }
    // The integer input arrives as the bytes' values.
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 4, 4, Rgba(200, 100, 50, 255));
    // This call uploads the vertices and binds its own program and layout, so the ones under test
    // must be set after it.
    DrawVertices(vertices, 4, 4, false);
    Context().SetProgram(program);
    Context().SetInputLayout(layout);
    ASSERT_EQ(Context().Draw(6, 0), kGfxOk) << Context().LastError();
    // The colour bytes at offset 12 reach the shader as 200, 100, 50 and 255. Dividing by 255 and
    // storing in an 8-bit target gives the same bytes back; normalised input would be divided
    // twice and come out almost black.
    EXPECT_EQ(Pixels(m_target.texture, 4, 4)[0], Rgba(200, 100, 50, 255));
    Device().Release(layout);
    ReleasePrograms();
}

TEST_F(GfxProgramTest, ALayoutServesEveryProgramWithItsInputs)
{
    // The same inputs listed in another order sit at other locations.
    std::vector<GfxProgramInput> reordered = {TestInputs()[2], TestInputs()[0], TestInputs()[1]};
    GfxProgram program;
    GfxProgramInfo info;
    ASSERT_EQ(Create({kTestVertexShader, kTestColourShader, reordered, {}, {}}, &program, &info), kGfxOk);
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 2, 4, kProgramGreen);
    DrawVertices(vertices, 4, 4, false);
    Context().SetProgram(program);
    // No layout is set in this test. The one DrawVertices bound is used with a program it was not
    // created for, so its elements must be matched again to that program's inputs.
    ASSERT_EQ(Context().Draw(6, 0), kGfxOk) << Context().LastError();
    EXPECT_EQ(Pixels(m_target.texture, 4, 4)[0], kProgramGreen);

    const char* normalShader = R"(#version 330 core
layout(std140) uniform Transform { mat4 worldViewProj; };
in vec3 in_Position;
in vec3 in_Normal;
out vec4 v_colour;
out vec2 v_texcoord;
void main() { gl_Position = worldViewProj * vec4(in_Position, 1.0); v_colour = vec4(in_Normal, 1.0); v_texcoord = vec2(0.0); }
)";
    GfxProgram needsNormal;
    ASSERT_EQ(Create({normalShader, kTestColourShader, {{"in_Position", "POSITION", 0}, {"in_Normal", "NORMAL", 0}}, {}, {}},
                     &needsNormal, &info),
              kGfxOk);
    // Creating this program succeeds, as no layout is involved yet. The missing NORMAL element is
    // found only when program and layout meet in a draw.
    Context().SetProgram(needsNormal);
    EXPECT_EQ(Context().Draw(6, 0), kGfxInvalidCall);
    EXPECT_NE(Context().LastError().find("'in_Normal' (NORMAL0)"), std::string::npos) << Context().LastError();
    ReleasePrograms();
}

// Each case starts from a state that draws correctly, spoils one thing, and expects the draw to
// fail with a matching reason and leave the target untouched.
TEST_F(GfxProgramTest, DrawsThatWouldReadBadDataAreRefused)
{
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 4, 4, kProgramRed);
    void* data = nullptr;
    GfxBuffer small;
    // A mat4 needs 64 bytes, so 16 are too few for the Transform block.
    ASSERT_EQ(Device().CreateBuffer({16, GfxUsage::Default, kGfxBindConstantBuffer, 0}, nullptr, &small), kGfxOk);
    struct Case {
        const char* reason;
        std::function<void()> arrange;
        GfxResult result;
        uint32_t startVertex = 0;
    };
    // Missing or unusable state gives kGfxInvalidCall, and vertex ranges outside the buffer give
    // kGfxInvalidArg. The fourth case leaves room for 3 vertices where the draw wants 6. In the
    // last, 4294967295 + 5 = 4294967300 does not fit in 32 bits; a 32-bit sum would wrap to 4 and
    // look valid.
    const Case cases[] = {
        {"no program is set", [&] { Context().SetProgram({}); }, kGfxInvalidCall},
        {"no primitive topology", [&] { Context().SetPrimitiveTopology(GfxTopology::Undefined); }, kGfxInvalidCall},
        {"vertex buffer is mapped", [&] { Context().Map(m_vertices, GfxMap::WriteNoOverwrite, &data); }, kGfxInvalidCall},
        {"read past the end of the 65536-byte vertex buffer",
         [&] { Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), kVertexBytes - 3 * sizeof(TestVertex)); },
         kGfxInvalidArg},
        {"'Transform' needs 64 bytes at slot 0 and the slot holds 16 bytes", [&] { Context().SetConstantBuffer(0, small); },
         kGfxInvalidCall},
        {"vertices 4294967295 to 4294967300 read past the end", [] {}, kGfxInvalidArg, 0xFFFFFFFFu},
    };
    for (const Case& test : cases) {
        // Draws the quad properly first, which also puts back whatever the previous case spoiled.
        DrawVertices(vertices, 4, 4, false);
        // The proper draw has just painted the target red, so it must be cleared for the blue
        // check below to mean anything.
        Clear(m_target, kProgramBlue);
        test.arrange();
        EXPECT_EQ(Context().Draw(6, test.startVertex), test.result) << test.reason;
        EXPECT_NE(Context().LastError().find(test.reason), std::string::npos) << Context().LastError();
        // Only the third case maps the buffer, but it has to be unmapped before DrawVertices fills
        // it again in the next round.
        Context().Unmap(m_vertices);
        EXPECT_EQ(Pixels(m_target.texture, 4, 4)[0], kProgramBlue) << test.reason;
    }
    Device().Release(small);
}

} // namespace
