// Frames per second of a 9-tap blur filter in default mode over a 1280 x 720 layer, headless: the engine's filter
// pass (the FX object's "layer_begin" and "layer_end" as the layer drawing calls them: the shader pass into a pooled
// scratch surface, then the copy back onto the layer's target) against the same GLSL drawn through the graphics
// layer alone, the floor (one render-to-texture, one full-screen quad), in the same process. Both sides use the one
// device the renderer made, as a process has only one. Both start from the same layer pixels; one pass of each is
// read back whole and compared before timing, and every timed frame ends with a one-pixel read-back so that both
// count finished frames. Repetitions run interleaved and the ratio is that of the medians (engine / graphics layer).
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchStartup.h"

#include "core/RValue_Local.h"
#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "render/Shader.h"
#include "render/StateManagerM.h"
#include "rooms/EffectsManager.h"
#include "script/Code_Event.h"
#include "support/ChunkFixture.h"
#include "support/FilterShaders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A 3 x 3 binomial blur: nine taps one texel apart, weights 1 2 1 / 2 4 2 / 1 2 1 over 16.
const char* const kBlur = R"(#version 330 core
layout(std140) uniform Filter { vec2 tq_pSurfaceTexelSize; };
uniform sampler2D tq_BaseTexture;
in vec2 v_texcoord;
out vec4 o_colour;
void main()
{
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texture(tq_BaseTexture, v_texcoord + vec2(x, y) * tq_pSurfaceTexelSize)
                 * float((2 - abs(x)) * (2 - abs(y)));
    o_colour = sum / 16.0;
}
)";

// The peer's copy back: the texture as it is.
const char* const kCopy = R"(#version 330 core
uniform sampler2D tq_BaseTexture;
in vec2 v_texcoord;
out vec4 o_colour;
void main() { o_colour = texture(tq_BaseTexture, v_texcoord); }
)";

// The layer: a black target with 2 000 coloured rectangles, drawn once by the engine; the peer uploads its pixels.
int32_t g_layer = -1;
std::vector<uint8_t> g_layerPixels;

std::vector<uint8_t> ReadSurface(int32_t surface, int32_t width, int32_t height)
{
    uint8_t* bytes = GR_Surface_Screenshot_Part(surface, 0, 0, width, height);
    std::vector<uint8_t> pixels;
    if (bytes) {
        pixels.assign(bytes, bytes + size_t(width) * size_t(height) * 4);
        MemoryManager::Free(bytes);
    }
    return pixels;
}

void DrawLayer()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kWidth - 40), y(0, kHeight - 40), size(2, 40), colour(0, 0xFFFFFF);
    GR_Surface_SetTarget(0, g_layer, -1);
    GR_Draw_Clear(0xFF000000u);
    for (int i = 0; i < 2000; ++i) {
        const float left = float(x(random)), top = float(y(random)), side = float(size(random));
        GR_Draw_SetColour(uint32_t(colour(random)));
        GR_Draw_Rectangle(left, top, left + side - 0.01f, top + side - 0.01f, false);
    }
    GR_Surface_ResetTarget();
    GR_Batch_Flush();
}

// The renderer, the blur as an SHDR shader, the layer's surface and its pixels.
bool StartEngine()
{
    if (!BenchRenderer_Start(kWidth, kHeight))
        return false;
    Bench_MakeGlobalObject();
    GR_GetDrawState().offsetX = GR_GetDrawState().offsetY = 0;
    static std::vector<uint8_t> file;
    datafile::Writer w;
    const std::vector<std::string> attributes = {datafile::kShaderAttributePosition, datafile::kShaderAttributeColour,
                                                 datafile::kShaderAttributeTexCoord};
    datafile::WriteSHDR(w, {datafile::ShaderEntry{"blur_shader", datafile::kShaderTypeGLSL, kFilterVertexShader, kBlur,
                                                  attributes}});
    datafile::WriteSTRG(w);
    file = w.Finish();
    if (!Shader_LoadChunk(ChunkOf(file, "SHDR")))
        return false;
    g_layer = GR_Surface_Create(kWidth, kHeight, -1, kFormatRGBA8);
    if (g_layer < 0)
        return false;
    DrawLayer();
    g_layerPixels = ReadSurface(g_layer, kWidth, kHeight);
    return g_layerPixels.size() == size_t(kWidth) * kHeight * 4;
}

// --- The engine: the FX object of the "blur" filter, called as the layer drawing calls it.

class EngineSide {
public:
    EngineSide()
    {
        m_fx = g_EffectsManager.CreateInstance("blur");
        if (!m_fx)
            return;
        RValue_InitObject(&m_value.v, m_fx);
        // Another side may have bound its own objects on the shared device since the renderer last drew.
        GR_D3D_MarkAllDirty();
    }

    bool Ready() const { return m_fx != nullptr; }

    void Frame()
    {
        const CurrentEvent saved = g_CurrentEvent;
        g_CurrentEvent.type = 8;
        g_CurrentEvent.subtype = 0;
        GR_Surface_SetTarget(0, g_layer, -1);
        RValue id;
        RValue_InitInt32(&id, 1);
        Effect_CallEvent(m_fx->m_pHost, "layer_begin", 1, &id);
        Effect_CallEvent(m_fx->m_pHost, "layer_end", 1, &id);
        GR_Surface_ResetTarget();
        g_CurrentEvent = saved;
    }

    void ReadPixel()
    {
        uint8_t* pixel = GR_Surface_Screenshot_Part(g_layer, 0, 0, 1, 1);
        benchmark::DoNotOptimize(pixel[0]);
        MemoryManager::Free(pixel);
    }

private:
    EffectInstance* m_fx = nullptr;
    RValueLocal m_value;
};

// --- The graphics layer alone on the same device.

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class PeerSide {
public:
    // Empty: ready.
    std::string Start()
    {
        GfxDevice& device = *GR_D3D_Device;
        GfxContext& context = device.ImmediateContext();
        const std::vector<GfxProgramInput> inputs = {
            {"in_Position", "POSITION", 0}, {"in_Colour", "COLOR", 0}, {"in_TextureCoord", "TEXCOORD", 0}};
        const GfxInputElement elements[] = {{"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0},
                                            {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 12},
                                            {"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 16}};
        // Two triangles over the whole target, texture row 0 at the top (clip y = +1).
        const Vertex quad[6] = {{-1, 1, 0, ~0u, 0, 0},  {1, 1, 0, ~0u, 1, 0},  {1, -1, 0, ~0u, 1, 1},
                                {-1, 1, 0, ~0u, 0, 0},  {1, -1, 0, ~0u, 1, 1}, {-1, -1, 0, ~0u, 0, 1}};
        float matrices[5 * 16] = {};
        for (int m = 0; m < 5; ++m)
            for (int i = 0; i < 4; ++i)
                matrices[m * 16 + i * 5] = 1;
        const float texel[4] = {1.0f / kWidth, 1.0f / kHeight, 0, 0};
        GfxTexture2DDesc target{kWidth, kHeight};
        target.bindFlags = kGfxBindShaderResource | kGfxBindRenderTarget;
        GfxDepthStencilDesc depth;
        depth.depthEnable = false;
        depth.depthWrite = false;
        GfxSamplerDesc point;
        point.filter = kGfxFilterPoint;
        GfxRasterizerDesc raster;
        raster.cull = GfxCull::None;
        raster.scissorEnable = false;
        const bool made =
            device.CreateProgram({kFilterVertexShader, kBlur, inputs, {}, {}}, &m_blur, &m_blurInfo) == kGfxOk &&
            device.CreateProgram({kFilterVertexShader, kCopy, inputs, {}, {}}, &m_copy, &m_copyInfo) == kGfxOk &&
            device.CreateInputLayout(elements, 3, m_blur, &m_layout) == kGfxOk &&
            device.CreateBuffer({sizeof quad, GfxUsage::Default, kGfxBindVertexBuffer, 0}, quad, &m_quad) == kGfxOk &&
            device.CreateBuffer({sizeof matrices, GfxUsage::Default, kGfxBindConstantBuffer, 0}, matrices,
                                &m_matrices) == kGfxOk &&
            device.CreateBuffer({sizeof texel, GfxUsage::Default, kGfxBindConstantBuffer, 0}, texel, &m_texel) ==
                kGfxOk &&
            device.CreateTexture2D(target, &m_source) == kGfxOk &&
            context.UpdateSubresource(m_source, 0, nullptr, g_layerPixels.data(), kWidth * 4) == kGfxOk &&
            device.CreateTexture2D(target, &m_scratch) == kGfxOk &&
            device.CreateShaderResourceView(m_source, &m_sourceView) == kGfxOk &&
            device.CreateShaderResourceView(m_scratch, &m_scratchView) == kGfxOk &&
            device.CreateRenderTargetView(m_source, &m_sourceTarget) == kGfxOk &&
            device.CreateRenderTargetView(m_scratch, &m_scratchTarget) == kGfxOk &&
            device.CreateSamplerState(point, &m_sampler) == kGfxOk &&
            device.CreateBlendState({}, &m_blend) == kGfxOk &&
            device.CreateDepthStencilState(depth, &m_depth) == kGfxOk &&
            device.CreateRasterizerState(raster, &m_raster) == kGfxOk &&
            device.CreateTexture2D({kWidth, kHeight, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0,
                                    kGfxCpuAccessRead},
                                   &m_frameCopy) == kGfxOk &&
            device.CreateTexture2D({1, 1, 1, GfxFormat::R8G8B8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                   &m_pixelCopy) == kGfxOk;
        if (!made)
            return device.LastError();
        return {};
    }

    ~PeerSide()
    {
        GfxDevice& device = *GR_D3D_Device;
        device.Release(m_blur);
        device.Release(m_copy);
        device.Release(m_layout);
        device.Release(m_quad);
        device.Release(m_matrices);
        device.Release(m_texel);
        device.Release(m_sourceView);
        device.Release(m_scratchView);
        device.Release(m_sourceTarget);
        device.Release(m_scratchTarget);
        device.Release(m_source);
        device.Release(m_scratch);
        device.Release(m_sampler);
        device.Release(m_blend);
        device.Release(m_depth);
        device.Release(m_raster);
        device.Release(m_frameCopy);
        device.Release(m_pixelCopy);
        // The renderer's cached bindings no longer say what the device holds.
        GR_D3D_MarkAllDirty();
    }

    // The blur into the scratch texture, then the scratch copied back onto the source.
    bool Frame()
    {
        GfxContext& context = GR_D3D_Device->ImmediateContext();
        context.SetViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
        context.SetScissorRect({0, 0, kWidth, kHeight});
        context.SetBlendState(m_blend, nullptr);
        context.SetDepthStencilState(m_depth, 0);
        context.SetRasterizerState(m_raster);
        context.SetInputLayout(m_layout);
        context.SetVertexBuffer(m_quad, sizeof(Vertex), 0);
        context.SetPrimitiveTopology(GfxTopology::TriangleList);
        return Pass(m_scratchTarget, m_sourceView, m_blur, m_blurInfo) &&
               Pass(m_sourceTarget, m_scratchView, m_copy, m_copyInfo);
    }

    // The source texture whole (pixels) or one pixel (null).
    bool Read(std::vector<uint8_t>* pixels)
    {
        GfxContext& context = GR_D3D_Device->ImmediateContext();
        const GfxTexture copy = pixels ? m_frameCopy : m_pixelCopy;
        const GfxBox box{0, 0, pixels ? uint32_t(kWidth) : 1u, pixels ? uint32_t(kHeight) : 1u};
        GfxMapped mapped;
        if (context.CopySubresourceRegion(copy, 0, 0, m_source, 0, &box) != kGfxOk ||
            context.Map(copy, GfxMap::Read, &mapped) != kGfxOk)
            return false;
        if (pixels) {
            pixels->resize(size_t(kWidth) * kHeight * 4);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(pixels->data() + size_t(y) * kWidth * 4,
                            static_cast<uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch, size_t(kWidth) * 4);
        }
        benchmark::DoNotOptimize(*static_cast<uint8_t*>(mapped.data));
        context.Unmap(copy);
        return true;
    }

private:
    bool Pass(GfxRenderTargetView target, GfxShaderResourceView source, GfxProgram program,
              const GfxProgramInfo& info)
    {
        GfxContext& context = GR_D3D_Device->ImmediateContext();
        context.SetRenderTargets(1, &target, {});
        context.SetProgram(program);
        for (const GfxConstantBufferInfo& block : info.constantBuffers)
            context.SetConstantBuffer(uint32_t(block.slot), block.name == "Matrices" ? m_matrices : m_texel);
        for (const GfxSamplerInfo& sampler : info.samplers) {
            context.SetShaderResource(uint32_t(sampler.slot), source);
            context.SetSampler(uint32_t(sampler.slot), m_sampler);
        }
        return context.Draw(6, 0) == kGfxOk;
    }

    GfxProgram m_blur, m_copy;
    GfxProgramInfo m_blurInfo, m_copyInfo;
    GfxInputLayout m_layout;
    GfxBuffer m_quad, m_matrices, m_texel;
    GfxTexture m_source, m_scratch, m_frameCopy, m_pixelCopy;
    GfxShaderResourceView m_sourceView, m_scratchView;
    GfxRenderTargetView m_sourceTarget, m_scratchTarget;
    GfxSamplerState m_sampler;
    GfxBlendState m_blend;
    GfxDepthStencilState m_depth;
    GfxRasterizerState m_raster;
};

// One pass of each over the same layer: every channel of every pixel the same, but for rounding by one.
bool SamePasses()
{
    std::vector<uint8_t> ours, theirs;
    {
        EngineSide engine;
        if (!engine.Ready()) {
            std::fprintf(stderr, "bench_filter: the engine made no blur FX object\n");
            return false;
        }
        engine.Frame();
        ours = ReadSurface(g_layer, kWidth, kHeight);
    }
    {
        PeerSide peer;
        const std::string error = peer.Start();
        if (!error.empty() || !peer.Frame() || !peer.Read(&theirs)) {
            std::fprintf(stderr, "bench_filter: the graphics layer drew no pass: %s\n",
                         error.empty() ? GR_D3D_Device->LastError().c_str() : error.c_str());
            return false;
        }
    }
    if (ours.size() != theirs.size() || ours == g_layerPixels) {
        std::fprintf(stderr, "bench_filter: the engine's pass changed nothing\n");
        return false;
    }
    size_t different = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        different += std::abs(int(ours[i]) - int(theirs[i])) > 1;
    if (different != 0)
        std::fprintf(stderr, "bench_filter: %zu channels differ by more than 1\n", different);
    return different == 0;
}

void BM_EngineFilter(benchmark::State& state)
{
    EngineSide engine;
    if (!engine.Ready()) {
        state.SkipWithError("no blur FX object");
        return;
    }
    for (auto _ : state) {
        engine.Frame();
        engine.ReadPixel();
    }
}

void BM_GraphicsLayerFilter(benchmark::State& state)
{
    PeerSide peer;
    const std::string error = peer.Start();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!peer.Frame() || !peer.Read(nullptr)) {
            state.SkipWithError("a pass failed");
            return;
        }
    }
}

BENCHMARK(BM_EngineFilter)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GraphicsLayerFilter)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    if (!StartEngine()) {
        std::fprintf(stderr, "bench_filter: the renderer, the blur shader or the layer did not start\n");
        return 1;
    }
    if (!SamePasses()) {
        std::fprintf(stderr, "bench_filter: the two passes differ\n");
        return 1;
    }
    Bench_RunAndCompare({{"9-tap blur over 1280 x 720, default mode / the graphics layer alone",
                          "BM_EngineFilter/min_time:1.000/process_time/real_time",
                          "BM_GraphicsLayerFilter/min_time:1.000/process_time/real_time"}});
    return 0;
}
