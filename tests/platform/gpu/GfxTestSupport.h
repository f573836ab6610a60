// What the graphics tests share: a headless device per test suite, a small GLSL program that draws
// coloured or textured quads given in pixels, and read-back of texels.
#pragma once

#include "platform/gpu/GfxDevice.h"
#include "platform/gpu/GfxFormat.h"
#include "support/GfxTestShaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// ColourWord byte order: R, G, B, A in memory.
constexpr uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return r | (g << 8) | (b << 16) | (uint32_t(a) << 24);
}

// The vertex every test program reads: position in pixels, colour, texture coordinates.
struct TestVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct TestTarget {
    GfxTexture texture;
    GfxRenderTargetView view;
    GfxShaderResourceView resource;
};

inline std::vector<GfxProgramInput> TestInputs()
{
    return {{"in_Position", "POSITION", 0}, {"in_Colour", "COLOR", 0}, {"in_TexCoord", "TEXCOORD", 0}};
}

inline std::vector<GfxInputElement> TestElements()
{
    return {{"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0},
            {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 12},
            {"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 16}};
}

// Base of the fixtures that draw: one headless device for the suite.
class GfxHeadlessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_EQ(Gfx_CreateDevice({}, &s_device, &error), kGfxOk) << error;
    }

    static void TearDownTestSuite() { s_device.reset(); }

    void SetUp() override { ASSERT_NE(s_device, nullptr); }

    GfxDevice& Device() { return *s_device; }
    GfxContext& Context() { return s_device->ImmediateContext(); }

    // A colour target (render target and shader resource) with its two views.
    TestTarget MakeTarget(int32_t width, int32_t height, GfxFormat format = GfxFormat::R8G8B8A8_UNORM,
                          int32_t samples = 1)
    {
        TestTarget target;
        GfxTexture2DDesc desc{width, height, 1, format, samples, GfxUsage::Default,
                              kGfxBindRenderTarget | (samples == 1 ? kGfxBindShaderResource : 0u), 0};
        EXPECT_EQ(Device().CreateTexture2D(desc, &target.texture), kGfxOk) << Device().LastError();
        EXPECT_EQ(Device().CreateRenderTargetView(target.texture, &target.view), kGfxOk) << Device().LastError();
        if (samples == 1) {
            EXPECT_EQ(Device().CreateShaderResourceView(target.texture, &target.resource), kGfxOk);
        }
        return target;
    }

    void Release(const TestTarget& target)
    {
        Device().Release(target.resource);
        Device().Release(target.view);
        Device().Release(target.texture);
    }

    // Binds the target alone with a viewport over all of it.
    void Bind(const TestTarget& target, int32_t width, int32_t height, GfxDepthStencilView depth = {})
    {
        ASSERT_EQ(Context().SetRenderTargets(1, &target.view, depth), kGfxOk) << Context().LastError();
        Context().SetViewport({0, 0, width, height, 0.0f, 1.0f});
    }

    // A texture of 32-bit texels made from the given rows.
    GfxTexture MakeTexture(int32_t width, int32_t height, const std::vector<uint32_t>& texels,
                           GfxShaderResourceView* view, int32_t mipLevels = 1)
    {
        GfxTexture texture;
        GfxTexture2DDesc desc{width, height, mipLevels, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Default,
                              kGfxBindShaderResource, 0};
        EXPECT_EQ(Device().CreateTexture2D(desc, &texture), kGfxOk) << Device().LastError();
        EXPECT_EQ(Context().UpdateSubresource(texture, 0, nullptr, texels.data(), width * 4), kGfxOk);
        EXPECT_EQ(Device().CreateShaderResourceView(texture, view), kGfxOk);
        return texture;
    }

    // The bytes of a rectangle of a texture level, rows top to bottom, tightly packed.
    std::vector<uint8_t> ReadBack(GfxTexture texture, GfxFormat format, const GfxBox& box, uint32_t level = 0)
    {
        GfxTexture staging;
        auto width = static_cast<int32_t>(box.right - box.left);
        auto height = static_cast<int32_t>(box.bottom - box.top);
        GfxTexture2DDesc desc{width, height, 1, format, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead};
        EXPECT_EQ(Device().CreateTexture2D(desc, &staging), kGfxOk) << Device().LastError();
        EXPECT_EQ(Context().CopySubresourceRegion(staging, 0, 0, texture, level, &box), kGfxOk) << Context().LastError();
        GfxMapped mapped;
        EXPECT_EQ(Context().Map(staging, GfxMap::Read, &mapped), kGfxOk);
        std::vector<uint8_t> bytes(Gfx_LevelBytes(format, width, height));
        if (mapped.data != nullptr) {
            std::memcpy(bytes.data(), mapped.data, bytes.size());
        }
        Context().Unmap(staging);
        Device().Release(staging);
        return bytes;
    }

    // 32-bit texels of a whole RGBA8 target, rows top to bottom.
    std::vector<uint32_t> Pixels(GfxTexture texture, int32_t width, int32_t height)
    {
        std::vector<uint8_t> bytes = ReadBack(texture, GfxFormat::R8G8B8A8_UNORM, {0, 0, uint32_t(width), uint32_t(height)});
        std::vector<uint32_t> pixels(bytes.size() / 4);
        std::memcpy(pixels.data(), bytes.data(), bytes.size());
        return pixels;
    }

    void Clear(const TestTarget& target, uint32_t colour)
    {
        float rgba[4];
        for (int i = 0; i < 4; ++i) {
            rgba[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
        }
        ASSERT_EQ(Context().ClearRenderTargetView(target.view, rgba), kGfxOk);
    }

    static inline std::unique_ptr<GfxDevice> s_device;
};

// The test program and what it needs to draw quads in pixel coordinates into a target of a size.
class GfxDrawTest : public GfxHeadlessTest {
protected:
    void SetUp() override
    {
        GfxHeadlessTest::SetUp();
        GfxProgramInfo info;
        GfxProgramDesc desc{kTestVertexShader, kTestColourShader, TestInputs(), {}, {}};
        ASSERT_EQ(Device().CreateProgram(desc, &m_colourProgram, &info), kGfxOk) << Device().LastError();
        desc.pixelSource = kTestTextureShader;
        ASSERT_EQ(Device().CreateProgram(desc, &m_textureProgram, &info), kGfxOk) << Device().LastError();
        std::vector<GfxInputElement> elements = TestElements();
        ASSERT_EQ(Device().CreateInputLayout(elements.data(), uint32_t(elements.size()), m_textureProgram, &m_layout),
                  kGfxOk)
            << Device().LastError();
        ASSERT_EQ(Device().CreateBuffer({64, GfxUsage::Default, kGfxBindConstantBuffer, 0}, nullptr, &m_transform),
                  kGfxOk);
        ASSERT_EQ(Device().CreateBuffer({kVertexBytes, GfxUsage::Dynamic, kGfxBindVertexBuffer, kGfxCpuAccessWrite},
                                        nullptr, &m_vertices),
                  kGfxOk);
        GfxRasterizerDesc raster;
        raster.cull = GfxCull::None;
        ASSERT_EQ(Device().CreateRasterizerState(raster, &m_noCull), kGfxOk);
        GfxDepthStencilDesc depth;
        depth.depthEnable = false;
        ASSERT_EQ(Device().CreateDepthStencilState(depth, &m_noDepth), kGfxOk);
    }

    void TearDown() override
    {
        Context().SetBlendState({}, nullptr);
        Context().SetDepthStencilState({}, 0);
        Context().SetRasterizerState({});
        Device().Release(m_noDepth);
        Device().Release(m_noCull);
        Device().Release(m_vertices);
        Device().Release(m_transform);
        Device().Release(m_layout);
        Device().Release(m_textureProgram);
        Device().Release(m_colourProgram);
    }

    // Pixel coordinates of a width x height target to clip space, as a row-major matrix for row
    // vectors (the engine's convention): x' = 2x/w - 1, y' = 1 - 2y/h, z' = z.
    void SetPixelTransform(int32_t width, int32_t height)
    {
        float matrix[16] = {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        ASSERT_EQ(Context().UpdateSubresource(m_transform, nullptr, matrix), kGfxOk);
        ASSERT_EQ(Context().SetConstantBuffer(0, m_transform), kGfxOk);
    }

    // The two triangles of a rectangle in pixels, with texture coordinates 0..1 over it.
    static void AppendQuad(std::vector<TestVertex>* vertices, float x0, float y0, float x1, float y1, uint32_t colour,
                           float z = 0.0f)
    {
        TestVertex a{x0, y0, z, colour, 0, 0}, b{x1, y0, z, colour, 1, 0};
        TestVertex c{x0, y1, z, colour, 0, 1}, d{x1, y1, z, colour, 1, 1};
        vertices->insert(vertices->end(), {a, b, c, c, b, d});
    }

    // Draws the vertices with the current states into the bound target of the given size.
    void DrawVertices(const std::vector<TestVertex>& vertices, int32_t width, int32_t height, bool textured,
                      GfxTopology topology = GfxTopology::TriangleList)
    {
        SetPixelTransform(width, height);
        void* data = nullptr;
        ASSERT_EQ(Context().Map(m_vertices, GfxMap::WriteDiscard, &data), kGfxOk);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(TestVertex));
        Context().Unmap(m_vertices);
        Context().SetProgram(textured ? m_textureProgram : m_colourProgram);
        Context().SetInputLayout(m_layout);
        Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), 0);
        Context().SetPrimitiveTopology(topology);
        ASSERT_EQ(Context().Draw(uint32_t(vertices.size()), 0), kGfxOk) << Context().LastError();
    }

    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t colour, int32_t width, int32_t height,
                  bool textured = false)
    {
        std::vector<TestVertex> vertices;
        AppendQuad(&vertices, x0, y0, x1, y1, colour);
        DrawVertices(vertices, width, height, textured);
    }

    static constexpr uint32_t kVertexBytes = 64 * 1024;
    GfxProgram m_colourProgram;
    GfxProgram m_textureProgram;
    GfxInputLayout m_layout;
    GfxBuffer m_transform;
    GfxBuffer m_vertices;
    GfxRasterizerState m_noCull;
    GfxDepthStencilState m_noDepth;
};
