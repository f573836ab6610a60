// Sprites per second: 10 000 textured 16 x 16 sprites per frame through the renderer's vertex batch and its frame
// (GR_Batch_Alloc per sprite, End_Frame presenting), headless, against SDL2's own OpenGL renderer (SDL_RenderCopy
// per sprite) on SDL's off-screen video driver, in the same process. Before timing, one frame of each is read back
// and compared pixel for pixel. Repetitions of the two run interleaved, and the ratio is that of their medians.
#include "BenchMedianCounter.h"
#include "BenchStartup.h"

#include "assets/TexturePages.h"
#include "core/MemoryManager.h"
#include "render/FramePacing.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/SharedRunnerBlock.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSprites = 10000;
constexpr int kSpriteSize = 16;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The console report, keeping the median rates of the two for the ratio.
struct Sprite {
    int x, y;
};

std::vector<Sprite> MakeSprites()
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(0, kWidth - kSpriteSize);
    std::uniform_int_distribution<int> y(0, kHeight - kSpriteSize);
    std::vector<Sprite> sprites(kSprites);
    for (Sprite& sprite : sprites)
        sprite = {x(random), y(random)};
    return sprites;
}

// An opaque pattern, so that both blends give the texel itself.
std::vector<uint32_t> MakeTexels()
{
    std::vector<uint32_t> texels(kSpriteSize * kSpriteSize);
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x)
            texels[y * kSpriteSize + x] = 0xFF000000u | uint32_t(x * 16) | uint32_t(y * 16) << 8 | 0x800000u;
    }
    return texels;
}

// --- The renderer

class Engine {
public:
    Engine()
    {
        SharedRunnerBlock_Reset();
        g_SharedRunnerBlock.canvasWidth = kWidth;
        g_SharedRunnerBlock.canvasHeight = kHeight;
        TexturePages_InstallHooks();
        m_ready = GR_D3D_Init(nullptr, kWidth, kHeight, 0);
        // Presenting at once: the benchmark measures drawing, not the frame pacing.
        g_FramePacing.timingMethod = 0;
        g_Sync = false;
        std::vector<uint32_t> texels = MakeTexels();
        m_texture = GR_D3D_CreateTextureFromPixels(texels.data(), uint32_t(texels.size() * 4), kSpriteSize,
                                                   kSpriteSize, nullptr, kFormatRGBA8, 0);
    }

    ~Engine()
    {
        GR_D3D_FreeTexture(m_texture);
        GR_FreeWhiteTexture();
    }

    bool Ready() const { return m_ready; }

    void Frame(const std::vector<Sprite>& sprites)
    {
        Start_Frame();
        GR_Clear(0xFF000000u, 1.0f, 0, kClearColour);
        for (const Sprite& sprite : sprites) {
            auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, m_texture, kFormatTCP, 6));
            float x0 = float(sprite.x), y0 = float(sprite.y);
            float x1 = x0 + kSpriteSize, y1 = y0 + kSpriteSize;
            v[0] = {0, 0, 0xFFFFFFFF, x0, y0, 0};
            v[1] = {1, 0, 0xFFFFFFFF, x1, y0, 0};
            v[2] = {0, 1, 0xFFFFFFFF, x0, y1, 0};
            v[3] = v[2];
            v[4] = v[1];
            v[5] = {1, 1, 0xFFFFFFFF, x1, y1, 0};
        }
        End_Frame(true);
    }

    std::vector<uint32_t> Read(int32_t width, int32_t height)
    {
        uint32_t format = 0;
        uint8_t* bytes = GR_ReadFrameRect(0, 0, width, height, &format);
        std::vector<uint32_t> pixels;
        if (bytes) {
            pixels.resize(size_t(width) * height);
            std::memcpy(pixels.data(), bytes, pixels.size() * 4);
            MemoryManager::Free(bytes);
        }
        return pixels;
    }

private:
    bool m_ready = false;
    GPUTexture* m_texture = nullptr;
};

// --- SDL2's OpenGL renderer

class SDLSide {
public:
    SDLSide()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_error = SDL_GetError();
            return;
        }
        m_window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info{};
        if (!m_renderer || SDL_GetRendererInfo(m_renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) {
            m_error = std::string("no SDL OpenGL renderer: ") + SDL_GetError();
            return;
        }
        std::vector<uint32_t> texels = MakeTexels();
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSpriteSize,
                                      kSpriteSize);
        SDL_UpdateTexture(m_texture, nullptr, texels.data(), kSpriteSize * 4);
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_BLEND);
    }

    ~SDLSide()
    {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const std::string& Error() const { return m_error; }

    void Frame(const std::vector<Sprite>& sprites)
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        for (const Sprite& sprite : sprites) {
            SDL_Rect rect{sprite.x, sprite.y, kSpriteSize, kSpriteSize};
            SDL_RenderCopy(m_renderer, m_texture, nullptr, &rect);
        }
        SDL_RenderPresent(m_renderer);
    }

    // Read before the present: the off-screen driver keeps the back buffer as it was drawn.
    std::vector<uint32_t> DrawAndRead(const std::vector<Sprite>& sprites, int32_t width, int32_t height)
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        for (const Sprite& sprite : sprites) {
            SDL_Rect rect{sprite.x, sprite.y, kSpriteSize, kSpriteSize};
            SDL_RenderCopy(m_renderer, m_texture, nullptr, &rect);
        }
        std::vector<uint32_t> pixels(size_t(width) * height);
        SDL_Rect area{0, 0, width, height};
        SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4);
        return pixels;
    }

    uint32_t Corner()
    {
        uint32_t pixel = 0;
        const SDL_Rect corner{0, 0, 1, 1};
        SDL_RenderReadPixels(m_renderer, &corner, SDL_PIXELFORMAT_ABGR8888, &pixel, 4);
        return pixel;
    }

private:
    std::string m_error;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
};

// Both draw the same frame before either is timed; red, green and blue must agree everywhere.
bool SameFrames()
{
    const std::vector<Sprite> sprites = MakeSprites();
    std::vector<uint32_t> engine;
    {
        Engine side;
        if (!side.Ready())
            return false;
        side.Frame(sprites);
        engine = side.Read(kWidth, kHeight);
    }
    std::vector<uint32_t> sdl;
    {
        SDLSide side;
        if (!side.Error().empty()) {
            std::fprintf(stderr, "%s\n", side.Error().c_str());
            return false;
        }
        sdl = side.DrawAndRead(sprites, kWidth, kHeight);
    }
    if (engine.size() != sdl.size())
        return false;
    for (size_t i = 0; i < engine.size(); ++i) {
        if ((engine[i] & 0xFFFFFF) != (sdl[i] & 0xFFFFFF)) {
            std::fprintf(stderr, "frames differ at %zu, %zu: engine 0x%08x, SDL2 0x%08x\n", i % kWidth, i / kWidth,
                         engine[i], sdl[i]);
            return false;
        }
    }
    return true;
}

void BM_EngineSprites(benchmark::State& state)
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    const std::vector<Sprite> sprites = MakeSprites();
    for (auto _ : state) {
        engine.Frame(sprites);
        benchmark::DoNotOptimize(engine.Read(1, 1));
    }
    state.counters["sprites_per_second"] =
        benchmark::Counter(double(state.iterations()) * kSprites, benchmark::Counter::kIsRate);
}

void BM_SDLSprites(benchmark::State& state)
{
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    const std::vector<Sprite> sprites = MakeSprites();
    for (auto _ : state) {
        sdl.Frame(sprites);
        benchmark::DoNotOptimize(sdl.Corner());
    }
    state.counters["sprites_per_second"] =
        benchmark::Counter(double(state.iterations()) * kSprites, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineSprites)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SDLSprites)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!SameFrames()) {
        std::fprintf(stderr, "bench_render: the two renderers drew different frames\n");
        return 1;
    }
    BenchMedianCounterReporter reporter("sprites_per_second", "BM_EngineSprites");
    Bench_RunInterleaved(argc, argv, reporter);
    if (reporter.m_ours > 0.0 && reporter.m_peer > 0.0) {
        std::printf("10000 sprites a frame, medians: renderer %.0f sprites/s, SDL2 OpenGL renderer %.0f sprites/s\n",
                    reporter.m_ours, reporter.m_peer);
        std::printf("ratio %.2f\n", reporter.m_ours / reporter.m_peer);
    }
    return 0;
}
