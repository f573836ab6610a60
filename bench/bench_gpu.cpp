// Frames per second of 1 000, 10 000 and 100 000 textured, blended 16 x 16 quads from one texture: through the
// graphics layer headless (one dynamic vertex buffer of four corners per quad, drawn through the static quad index
// pattern), and through SDL2's renderer at full strength (BenchSDLPeer: SDL chooses its driver, batched;
// SDL_RenderCopy per quad), in the same process. Before any timing, one frame of each is read back whole and the
// two compared. Each timed frame ends with a one-pixel read-back, so that both count finished frames. Repetitions
// run interleaved and the ratios are those of the medians.
#include "BenchRatios.h"
#include "BenchSDLPeer.h"
#include "platform/gpu/GfxDevice.h"
#include "support/GfxTestShaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kQuadSize = 16;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kTextureSize = 64;
const int kQuadCounts[] = {1000, 10000, 100000};

struct Quad {
    float x, y;
};

// The same quads for both paths, on whole pixels so that both rasterise them alike.
std::vector<Quad> MakeQuads(int count)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kWidth - kQuadSize);
    std::uniform_int_distribution<int> y(0, kHeight - kQuadSize);
    std::vector<Quad> quads(static_cast<size_t>(count));
    for (Quad& quad : quads)
        quad = {float(x(random)), float(y(random))};
    return quads;
}

std::vector<uint32_t> MakeTexels()
{
    std::vector<uint32_t> texels(kTextureSize * kTextureSize);
    for (int i = 0; i < kTextureSize * kTextureSize; ++i) {
        uint32_t alpha = (i % kTextureSize) * 4;
        texels[i] = 0x00FFFFFFu | (alpha << 24);
    }
    return texels;
}

// The renderer's textured vertex: texture coordinates, colour, position.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Four corners per quad in the pattern's order: top-left, top-right, bottom-right, bottom-left.
void WriteQuads(const std::vector<Quad>& quads, Vertex* out)
{
    for (const Quad& quad : quads) {
        float x0 = quad.x, y0 = quad.y, x1 = quad.x + kQuadSize, y1 = quad.y + kQuadSize;
        *out++ = {0, 0, 0xFFFFFFFF, x0, y0, 0};
        *out++ = {1, 0, 0xFFFFFFFF, x1, y0, 0};
        *out++ = {1, 1, 0xFFFFFFFF, x1, y1, 0};
        *out++ = {0, 1, 0xFFFFFFFF, x0, y1, 0};
    }
}

// --- the graphics layer

class LayerScene {
public:
    // Empty error: ready.
    std::string Start(int quadCount)
    {
        m_quads = MakeQuads(quadCount);
        std::string error;
        if (Gfx_CreateDevice({}, &m_device, &error) != kGfxOk)
            return error;
        GfxContext& context = m_device->ImmediateContext();
        GfxProgramInfo info;
        GfxProgramDesc programDesc{
            kTestVertexShader,
            kTestTextureShader,
            {{"in_TexCoord", "TEXCOORD", 0}, {"in_Colour", "COLOR", 0}, {"in_Position", "POSITION", 0}},
            {},
            {}};
        const GfxInputElement elements[] = {{"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 0},
                                            {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 8},
                                            {"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 12}};
        std::vector<uint32_t> texels = MakeTexels();
        const float transform[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        GfxDepthStencilDesc depthDesc;
        depthDesc.depthEnable = false;
        bool made =
            m_device->CreateSwapChain({kWidth, kHeight}, &m_swapChain) == kGfxOk &&
            m_device->CreateRenderTargetView(m_swapChain->GetBuffer(), &m_backBuffer) == kGfxOk &&
            m_device->CreateProgram(programDesc, &m_program, &info) == kGfxOk &&
            m_device->CreateInputLayout(elements, 3, m_program, &m_layout) == kGfxOk &&
            m_device->CreateTexture2D({kTextureSize, kTextureSize}, &m_texture) == kGfxOk &&
            context.UpdateSubresource(m_texture, 0, nullptr, texels.data(), kTextureSize * 4) == kGfxOk &&
            m_device->CreateShaderResourceView(m_texture, &m_textureView) == kGfxOk &&
            m_device->CreateBuffer({64, GfxUsage::Default, kGfxBindConstantBuffer, 0}, transform, &m_constants) ==
                kGfxOk &&
            m_device->CreateBuffer({uint32_t(m_quads.size() * 4 * sizeof(Vertex)), GfxUsage::Dynamic,
                                    kGfxBindVertexBuffer, kGfxCpuAccessWrite},
                                   nullptr, &m_vertices) == kGfxOk &&
            Gfx_CreateQuadIndexBuffer(*m_device, &m_indices) == kGfxOk &&
            // SDL's blend mode: colour over by alpha, alpha added over what is there.
            m_device->CreateBlendState({true, GfxBlend::SrcAlpha, GfxBlend::InvSrcAlpha, GfxBlendOp::Add,
                                        GfxBlend::One, GfxBlend::InvSrcAlpha, GfxBlendOp::Add, kGfxColourWriteAll},
                                       &m_blend) == kGfxOk &&
            m_device->CreateRasterizerState({GfxFill::Solid, GfxCull::None, false, true, false}, &m_raster) == kGfxOk &&
            m_device->CreateDepthStencilState(depthDesc, &m_depth) == kGfxOk &&
            m_device->CreateTexture2D({kWidth, kHeight, 1, GfxFormat::B8G8R8A8_UNORM, 1, GfxUsage::Staging, 0,
                                       kGfxCpuAccessRead},
                                      &m_frameCopy) == kGfxOk &&
            m_device->CreateTexture2D({1, 1, 1, GfxFormat::B8G8R8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                      &m_pixelCopy) == kGfxOk;
        if (!made)
            return m_device->LastError();
        context.SetRenderTargets(1, &m_backBuffer, {});
        context.SetViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
        context.SetBlendState(m_blend, nullptr);
        context.SetRasterizerState(m_raster);
        context.SetDepthStencilState(m_depth, 0);
        context.SetProgram(m_program);
        context.SetInputLayout(m_layout);
        context.SetPrimitiveTopology(GfxTopology::TriangleList);
        context.SetIndexBuffer(m_indices, 0);
        context.SetConstantBuffer(0, m_constants);
        context.SetShaderResource(0, m_textureView);
        return {};
    }

    // One frame, read back whole (pixels) or one pixel (null).
    bool Frame(std::vector<uint32_t>* pixels)
    {
        GfxContext& context = m_device->ImmediateContext();
        const float black[4] = {0, 0, 0, 1};
        context.ClearRenderTargetView(m_backBuffer, black);
        void* data = nullptr;
        if (context.Map(m_vertices, GfxMap::WriteDiscard, &data) != kGfxOk)
            return false;
        WriteQuads(m_quads, static_cast<Vertex*>(data));
        context.Unmap(m_vertices);
        // One draw per 16384 quads, the most the 16-bit pattern names.
        for (size_t first = 0; first < m_quads.size(); first += kGfxQuadIndexQuads) {
            uint32_t quads = uint32_t(std::min<size_t>(kGfxQuadIndexQuads, m_quads.size() - first));
            context.SetVertexBuffer(m_vertices, sizeof(Vertex), uint32_t(first * 4 * sizeof(Vertex)));
            if (context.DrawIndexed(quads * 6, 0, 0) != kGfxOk)
                return false;
        }
        m_swapChain->Present(0, 0);
        GfxTexture copy = pixels ? m_frameCopy : m_pixelCopy;
        GfxBox box{0, 0, pixels ? uint32_t(kWidth) : 1u, pixels ? uint32_t(kHeight) : 1u};
        if (context.CopySubresourceRegion(copy, 0, 0, m_swapChain->GetBuffer(), 0, &box) != kGfxOk)
            return false;
        GfxMapped mapped;
        if (context.Map(copy, GfxMap::Read, &mapped) != kGfxOk)
            return false;
        if (pixels) {
            // The back buffer holds B, G, R, A; the comparison reads R, G, B, A.
            pixels->resize(size_t(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(mapped.data) +
                                                                    size_t(y) * mapped.rowPitch);
                for (int x = 0; x < kWidth; ++x) {
                    uint32_t bgra = row[x];
                    (*pixels)[size_t(y) * kWidth + x] =
                        (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
                }
            }
        }
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(mapped.data));
        context.Unmap(copy);
        return true;
    }

    const std::string& LastError() const { return m_device->LastError(); }

    ~LayerScene()
    {
        m_swapChain.reset(); // before the device, which takes every object with it
    }

private:
    std::vector<Quad> m_quads;
    std::unique_ptr<GfxDevice> m_device;
    std::unique_ptr<GfxSwapChain> m_swapChain;
    GfxRenderTargetView m_backBuffer;
    GfxProgram m_program;
    GfxInputLayout m_layout;
    GfxTexture m_texture;
    GfxShaderResourceView m_textureView;
    GfxBuffer m_constants;
    GfxBuffer m_vertices;
    GfxBuffer m_indices;
    GfxBlendState m_blend;
    GfxRasterizerState m_raster;
    GfxDepthStencilState m_depth;
    GfxTexture m_frameCopy; // the whole frame, for the comparison
    GfxTexture m_pixelCopy; // one pixel, for the timed frames
};

// --- SDL2's renderer at full strength

class SDLScene {
public:
    std::string Start(int quadCount)
    {
        m_quads = MakeQuads(quadCount);
        m_peer = std::make_unique<BenchSDLPeer>(kWidth, kHeight);
        if (!m_peer->Error().empty())
            return m_peer->Error();
        std::vector<uint32_t> texels = MakeTexels();
        // The layer's default sampler filters linearly.
        m_texture = m_peer->Texture(texels.data(), kTextureSize, kTextureSize, SDL_ScaleModeLinear);
        return m_texture ? std::string() : std::string("SDL made no texture: ") + SDL_GetError();
    }

    bool Frame(std::vector<uint32_t>* pixels)
    {
        SDL_Renderer* renderer = m_peer->Renderer();
        m_peer->ClearBlack();
        for (const Quad& quad : m_quads) {
            SDL_FRect rect{quad.x, quad.y, float(kQuadSize), float(kQuadSize)};
            SDL_RenderCopyF(renderer, m_texture, nullptr, &rect);
        }
        SDL_RenderPresent(renderer);
        std::vector<uint32_t> read = m_peer->Read(pixels ? kWidth : 1, pixels ? kHeight : 1);
        if (read.empty())
            return false;
        benchmark::DoNotOptimize(read[0]);
        if (pixels)
            *pixels = std::move(read);
        return true;
    }

    const char* RendererName() const { return m_peer ? m_peer->DriverName() : "none"; }

private:
    std::vector<Quad> m_quads;
    std::unique_ptr<BenchSDLPeer> m_peer;
    SDL_Texture* m_texture = nullptr;
};

template <typename Scene>
void BM_Quads(benchmark::State& state)
{
    Scene scene;
    std::string error = scene.Start(int(state.range(0)));
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!scene.Frame(nullptr)) {
            state.SkipWithError("a frame failed");
            return;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

using LayerQuads = LayerScene;
using SDLQuads = SDLScene;
// Each side at each count, its processor time the whole process's (the rasteriser's threads draw the quads).
void QuadRuns(benchmark::internal::Benchmark* runs)
{
    runs->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_Quads<LayerQuads>)->Apply(QuadRuns);
BENCHMARK(BM_Quads<SDLQuads>)->Apply(QuadRuns);

// Both sides draw the same picture: every pixel within 2 of the other in each channel, but for a few edge pixels
// the two rasterisers may round apart.
bool CheckSamePicture()
{
    std::vector<uint32_t> ours;
    std::vector<uint32_t> theirs;
    std::string name;
    {
        LayerScene layer;
        std::string error = layer.Start(kQuadCounts[1]);
        if (!error.empty() || !layer.Frame(&ours)) {
            std::fprintf(stderr, "bench_gpu: the graphics layer drew no frame: %s\n",
                         error.empty() ? layer.LastError().c_str() : error.c_str());
            return false;
        }
    }
    {
        SDLScene sdl;
        std::string error = sdl.Start(kQuadCounts[1]);
        if (!error.empty() || !sdl.Frame(&theirs)) {
            std::fprintf(stderr, "bench_gpu: SDL drew no frame: %s\n", error.c_str());
            return false;
        }
        name = sdl.RendererName();
    }
    size_t different = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        for (int channel = 0; channel < 4; ++channel) {
            int a = int((ours[i] >> (8 * channel)) & 0xFF);
            int b = int((theirs[i] >> (8 * channel)) & 0xFF);
            if (std::abs(a - b) > 2) {
                ++different;
                break;
            }
        }
    }
    std::printf("SDL's default renderer: \"%s\"; pixels that differ between the two pictures: %zu of %zu\n",
                name.c_str(), different, ours.size());
    if (different * 200 > ours.size()) {
        std::fprintf(stderr, "bench_gpu: the two sides draw different pictures\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!Bench_InitComparing(argc, argv) || !CheckSamePicture())
        return 1;
    std::vector<BenchRatioReporter::Pair> pairs;
    for (int quads : kQuadCounts) {
        std::string n = std::to_string(quads);
        pairs.push_back({n + " textured quads / SDL2 batched", "BM_Quads<LayerQuads>/" + n + "/process_time/real_time",
                         "BM_Quads<SDLQuads>/" + n + "/process_time/real_time"});
    }
    Bench_RunAndCompare(pairs);
    return 0;
}
