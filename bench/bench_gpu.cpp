// Frames per second of 10 000 textured, blended 16 x 16 quads from one texture: through the
// graphics layer headless (one dynamic vertex buffer, one draw), and through SDL2's own OpenGL
// renderer (SDL_RenderCopy per quad) on SDL's off-screen video driver, in the same process.
// Each frame ends with a one-pixel read-back so that both count finished frames. Repetitions of the
// two run interleaved, and the ratio is that of their medians, so that a load that comes and goes
// on the machine weighs on both alike.
#include "platform/gpu/GfxDevice.h"
#include "support/GfxTestShaders.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kQuads = 10000;
constexpr int kQuadSize = 16;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kTextureSize = 64;

// The console report, keeping the median frame rates of the two for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto fps = run.counters.find("fps");
            if (run.aggregate_name == "median" && fps != run.counters.end()) {
                (run.run_name.function_name == "BM_LayerQuads" ? m_layer : m_sdl) = fps->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double m_layer = 0.0;
    double m_sdl = 0.0;
};

struct Quad {
    float x, y;
};

// The same quads for both paths.
std::vector<Quad> MakeQuads()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, float(kWidth - kQuadSize));
    std::uniform_real_distribution<float> y(0.0f, float(kHeight - kQuadSize));
    std::vector<Quad> quads(kQuads);
    for (Quad& quad : quads) {
        quad = {x(random), y(random)};
    }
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

void WriteQuads(const std::vector<Quad>& quads, Vertex* out)
{
    for (const Quad& quad : quads) {
        float x0 = quad.x, y0 = quad.y, x1 = quad.x + kQuadSize, y1 = quad.y + kQuadSize;
        Vertex a{0, 0, 0xFFFFFFFF, x0, y0, 0}, b{1, 0, 0xFFFFFFFF, x1, y0, 0};
        Vertex c{0, 1, 0xFFFFFFFF, x0, y1, 0}, d{1, 1, 0xFFFFFFFF, x1, y1, 0};
        *out++ = a, *out++ = b, *out++ = c, *out++ = c, *out++ = b, *out++ = d;
    }
}

#define BENCH_CHECK(call)                                                           \
    if ((call) != kGfxOk) {                                                         \
        state.SkipWithError((std::string(#call) + ": " + device->LastError()).c_str()); \
        return;                                                                     \
    }

void BM_LayerQuads(benchmark::State& state)
{
    std::unique_ptr<GfxDevice> device;
    std::string error;
    if (Gfx_CreateDevice({}, &device, &error) != kGfxOk) {
        state.SkipWithError(error.c_str());
        return;
    }
    GfxContext& context = device->ImmediateContext();
    std::unique_ptr<GfxSwapChain> swapChain;
    BENCH_CHECK(device->CreateSwapChain({kWidth, kHeight}, &swapChain));
    GfxRenderTargetView backBuffer;
    BENCH_CHECK(device->CreateRenderTargetView(swapChain->GetBuffer(), &backBuffer));

    GfxProgram program;
    GfxProgramInfo info;
    GfxProgramDesc programDesc{kTestVertexShader, kTestTextureShader,
                               {{"in_TexCoord", "TEXCOORD", 0}, {"in_Colour", "COLOR", 0}, {"in_Position", "POSITION", 0}},
                               {},
                               {}};
    BENCH_CHECK(device->CreateProgram(programDesc, &program, &info));
    const GfxInputElement elements[] = {{"TEXCOORD", 0, GfxFormat::R32G32_FLOAT, 0},
                                        {"COLOR", 0, GfxFormat::R8G8B8A8_UNORM, 8},
                                        {"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 12}};
    GfxInputLayout layout;
    BENCH_CHECK(device->CreateInputLayout(elements, 3, program, &layout));

    std::vector<uint32_t> texels = MakeTexels();
    GfxTexture texture;
    GfxShaderResourceView textureView;
    BENCH_CHECK(device->CreateTexture2D({kTextureSize, kTextureSize}, &texture));
    BENCH_CHECK(context.UpdateSubresource(texture, 0, nullptr, texels.data(), kTextureSize * 4));
    BENCH_CHECK(device->CreateShaderResourceView(texture, &textureView));

    const float transform[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    GfxBuffer constants;
    GfxBuffer vertices;
    BENCH_CHECK(device->CreateBuffer({64, GfxUsage::Default, kGfxBindConstantBuffer, 0}, transform, &constants));
    BENCH_CHECK(device->CreateBuffer({kQuads * 6 * sizeof(Vertex), GfxUsage::Dynamic, kGfxBindVertexBuffer,
                                      kGfxCpuAccessWrite},
                                     nullptr, &vertices));
    GfxBlendState blend;
    GfxRasterizerState raster;
    GfxDepthStencilState depth;
    BENCH_CHECK(device->CreateBlendState({true, GfxBlend::SrcAlpha, GfxBlend::InvSrcAlpha, GfxBlendOp::Add,
                                          GfxBlend::SrcAlpha, GfxBlend::InvSrcAlpha, GfxBlendOp::Add, kGfxColourWriteAll},
                                         &blend));
    BENCH_CHECK(device->CreateRasterizerState({GfxFill::Solid, GfxCull::None, false, true, false}, &raster));
    GfxDepthStencilDesc depthDesc;
    depthDesc.depthEnable = false;
    BENCH_CHECK(device->CreateDepthStencilState(depthDesc, &depth));
    GfxTexture pixel;
    BENCH_CHECK(device->CreateTexture2D({1, 1, 1, GfxFormat::B8G8R8A8_UNORM, 1, GfxUsage::Staging, 0, kGfxCpuAccessRead},
                                        &pixel));

    context.SetRenderTargets(1, &backBuffer, {});
    context.SetViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    context.SetBlendState(blend, nullptr);
    context.SetRasterizerState(raster);
    context.SetDepthStencilState(depth, 0);
    context.SetProgram(program);
    context.SetInputLayout(layout);
    context.SetPrimitiveTopology(GfxTopology::TriangleList);
    context.SetVertexBuffer(vertices, sizeof(Vertex), 0);
    context.SetConstantBuffer(0, constants);
    context.SetShaderResource(0, textureView);

    const std::vector<Quad> quads = MakeQuads();
    const float black[4] = {0, 0, 0, 1};
    const GfxBox corner{0, 0, 1, 1};
    for (auto _ : state) {
        context.ClearRenderTargetView(backBuffer, black);
        void* data = nullptr;
        BENCH_CHECK(context.Map(vertices, GfxMap::WriteDiscard, &data));
        WriteQuads(quads, static_cast<Vertex*>(data));
        context.Unmap(vertices);
        BENCH_CHECK(context.Draw(kQuads * 6, 0));
        swapChain->Present(0, 0);
        BENCH_CHECK(context.CopySubresourceRegion(pixel, 0, 0, swapChain->GetBuffer(), 0, &corner));
        GfxMapped mapped;
        context.Map(pixel, GfxMap::Read, &mapped);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(mapped.data));
        context.Unmap(pixel);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // The swap chain goes before the device, which takes every object with it.
}

void BM_SDLRendererQuads(benchmark::State& state)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) {
        state.SkipWithError((std::string("no SDL OpenGL renderer: ") + SDL_GetError()).c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    std::vector<uint32_t> texels = MakeTexels();
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kTextureSize, kTextureSize);
    SDL_UpdateTexture(texture, nullptr, texels.data(), kTextureSize * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);

    const std::vector<Quad> quads = MakeQuads();
    const SDL_Rect corner{0, 0, 1, 1};
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Quad& quad : quads) {
            SDL_FRect rect{quad.x, quad.y, float(kQuadSize), float(kQuadSize)};
            SDL_RenderCopyF(renderer, texture, nullptr, &rect);
        }
        SDL_RenderPresent(renderer);
        uint32_t pixel = 0;
        SDL_RenderReadPixels(renderer, &corner, SDL_PIXELFORMAT_ABGR8888, &pixel, 4);
        benchmark::DoNotOptimize(pixel);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

BENCHMARK(BM_LayerQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SDLRendererQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.m_layer > 0.0 && reporter.m_sdl > 0.0) {
        std::printf("10000 quads, medians: graphics layer %.1f fps, SDL2 OpenGL renderer %.1f fps, ratio %.2f\n",
                    reporter.m_layer, reporter.m_sdl, reporter.m_layer / reporter.m_sdl);
    }
    return 0;
}
